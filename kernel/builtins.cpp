// Every built-in word, in the order of its chain, newest first: this is the
// order `words` lists them in before anything is defined. Each word's stack
// effect is written here and nowhere else; a macro's is that of the code it
// compiles. The two programs share the forth chain down to `h` and the
// console variables at its end; between them each has its own order of the
// console and back-end words.
#include "kernel/builtins.hpp"

#include "backend-svga/svga_backend.hpp"
#include "console/drawing.hpp"
#include "kernel/runtime.hpp"
#include "kernel/words.hpp"

namespace forth {

namespace {

using K = Builtin::Kind;

}  // namespace

// forth-svga's back-end defines setmode; forth-sdl, which never builds
// forth-svga's chain, is linked without it and the reference stays empty.
namespace words {
[[gnu::weak]] void setmode();
}

namespace {

constexpr Builtin cpp(std::string_view name, std::string_view effect, void (*fn)()) {
  return {name, effect, K::cpp, fn, nullptr};
}
constexpr Builtin code(std::string_view name, std::string_view effect, void (*routine)()) {
  return {name, effect, K::machine, routine, nullptr};
}
constexpr Builtin var(std::string_view name, CellOf cell_of) {
  return {name, "( -- addr )", K::variable, nullptr, cell_of};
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
    code("bytes", "( x1 .. xk k -- )", prim_bytes),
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

// The console and back-end words, each program listing them in its order.
constexpr Builtin kCr = cpp("cr", "( -- )", words::cr);
constexpr Builtin kAt = cpp("at", "( y x -- )", words::at);
constexpr Builtin kEmit = cpp("emit", "( c -- )", words::emit);
constexpr Builtin kRect = cpp("rect", "( w h -- )", words::rect);
constexpr Builtin kBlit = cpp("blit", "( w h y x -- )", words::blit);
constexpr Builtin kKey = cpp("key", "( -- c )", words::key);
constexpr Builtin kBye = cpp("bye", "( -- )", words::bye);
constexpr Builtin kSetmode = cpp("setmode", "( mode -- )", words::setmode);

constexpr Builtin kSdlWords[] = {kCr, kAt, kBye, kEmit, kRect, kBlit, kKey};
constexpr Builtin kSvgaWords[] = {kSetmode, kRect, kEmit, kCr, kBlit, kAt, kKey, kBye};

// The console variables, last in both programs.
constexpr Builtin kConsoleVariables[] = {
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
    cpp(";", "( -- )", words::semicolon),
    cpp(";;", "( -- )", words::exit),
    cpp("[", "( -- )", words::left_bracket),
    cpp("does>", "( -- )", words::does),
    cpp("then", "( -- )", words::then),
    cpp("if", "( flag -- )", words::if_),
};

}  // namespace

BuiltinChains builtin_chains(Program program) {
  const std::span<const Builtin> own = program == Program::svga ? std::span<const Builtin>(kSvgaWords) : kSdlWords;
  return {kForthChain, own, kConsoleVariables, kMacroChain};
}

}  // namespace forth
