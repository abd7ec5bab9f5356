// Every built-in word, in the order of its chain, newest first: this is the
// order `words` lists them in before anything is defined. The two programs
// share the forth chain down to `h`; after it each has its own order of the
// console and back-end words.
#include "kernel/builtins.hpp"

#include "console/drawing.hpp"
#include "kernel/runtime.hpp"
#include "kernel/words.hpp"

namespace forth {

namespace {

using K = Builtin::Kind;

constexpr Builtin cpp(std::string_view name, std::string_view effect, void (*fn)()) {
  return {name, effect, K::cpp, fn, nullptr};
}
constexpr Builtin code(std::string_view name, std::string_view effect, void (*routine)()) {
  return {name, effect, K::machine, routine, nullptr};
}
constexpr Builtin var(std::string_view name, cell* Machine::*cell_of) {
  return {name, "( -- addr )", K::variable, nullptr, cell_of};
}
constexpr Builtin macro(std::string_view name, std::string_view effect, void (*fn)()) {
  return cpp(name, effect, fn);
}

// The forth chain down to `h`, the same in both programs.
constexpr Builtin kForthChain[] = {
    cpp("words", "( -- )", words::words),
    cpp(".s", "( -- )", words::dot_s),
    cpp("depth", "( -- n )", words::depth),
    cpp("word", "( delim -- addr len )", words::word),
    cpp("type", "( addr len -- )", words::type),
    code("c@", "( addr -- c )", prim_cfetch),
    code("c!", "( c addr -- )", prim_cstore),
    code("!", "( x addr -- )", prim_store),
    cpp("s", "( addr -- addr len )", words::s),
    code("rot", "( a b c -- b c a )", prim_rot),
    cpp(".", "( n -- )", words::dot),
    code("+", "( a b -- a+b )", prim_plus),
    code("@", "( addr -- x )", prim_fetch),
    cpp("cmove", "( src dst n -- )", words::cmove),
    code("call,", "( i*x addr -- j*x )", prim_call),
    cpp("bytes", "( x1 .. xk k -- )", words::bytes),
    code("sp@", "( -- addr )", prim_sp_fetch),
    cpp(":", "( -- ) name", words::colon),
    cpp("]", "( -- )", words::right_bracket),
    cpp("create", "( -- ) name", words::create),
    cpp("x,", "( x n -- )", words::x_comma),
    cpp("find", "( addr len -- xt | addr len )", words::find),
    var("source", &Machine::source),
    var("base", &Machine::base),
    var("d", &Machine::d),
    var("h", &Machine::h),
};

// The rest of forth-sdl's forth chain.
constexpr Builtin kSdlTail[] = {
    cpp("cr", "( -- )", words::cr),
    cpp("at", "( y x -- )", words::at),
    cpp("bye", "( -- )", words::bye),
    cpp("emit", "( c -- )", words::emit),
    cpp("rect", "( w h -- )", words::rect),
    cpp("blit", "( w h y x -- )", words::blit),
    cpp("key", "( -- c )", words::key),
    var("frame", &Machine::frame),
    var("vc", &Machine::vc),
    var("hc", &Machine::hc),
    var("vp", &Machine::vp),
    var("hp", &Machine::hp),
    var("xy", &Machine::xy),
    var("color", &Machine::color),
};

// The rest of forth-svga's forth chain.
constexpr Builtin kSvgaTail[] = {
    cpp("setmode", "( mode -- )", words::setmode),
    cpp("rect", "( w h -- )", words::rect),
    cpp("emit", "( c -- )", words::emit),
    cpp("cr", "( -- )", words::cr),
    cpp("blit", "( w h y x -- )", words::blit),
    cpp("at", "( y x -- )", words::at),
    cpp("key", "( -- c )", words::key),
    cpp("bye", "( -- )", words::bye),
    var("frame", &Machine::frame),
    var("vc", &Machine::vc),
    var("hc", &Machine::hc),
    var("vp", &Machine::vp),
    var("hp", &Machine::hp),
    var("xy", &Machine::xy),
    var("color", &Machine::color),
};

// Run at compile time by the compile loop; never seen by the interpreter.
constexpr Builtin kMacroChain[] = {
    macro(";", "( -- )", words::semicolon),
    macro(";;", "( -- )", words::exit),
    macro("[", "( -- )", words::left_bracket),
    macro("does>", "( -- )", words::does),
    macro("then", "( -- )", words::then),
    macro("if", "( flag -- )", words::if_),
};

}  // namespace

BuiltinChains builtin_chains(Program program) {
  return {kForthChain, program == Program::svga ? std::span<const Builtin>(kSvgaTail) : kSdlTail, kMacroChain};
}

}  // namespace forth
