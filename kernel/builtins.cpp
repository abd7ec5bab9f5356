// Every built-in word of the kernel, in the order of its chain, newest first:
// this is the order `words` lists them in before anything is defined. Each
// word's stack effect is written where its entry is made and nowhere else:
// here for the kernel's words, in kernel/builtins.hpp for `key` and `bye`, in
// console/drawing.hpp for the console's. Every program shares the forth
// chain down to `h` and the console variables at its end; between them comes
// its back-end's table (its *_words.cpp), which places the console and
// back-end words in that program's order. The words that --std adds or
// gives their standard meaning are in one table of their own, linked in only
// under --std: kernel/standard_words.cpp.
#include "kernel/builtins.hpp"

#include "kernel/runtime.hpp"
#include "kernel/words.hpp"

namespace forth {

namespace {

using builtin::code;
using builtin::cpp;
using builtin::var;

// The forth chain down to `h`, the same in every program.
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
    cpp(":", "( \"name\" -- )", words::colon),
    cpp("]", "( -- )", words::right_bracket),
    cpp("create", "( \"name\" -- )", words::create),
    cpp("x,", "( x n -- )", words::x_comma),
    cpp("find", "( addr len -- xt | addr len )", words::find),
    var("source", &Machine::source),
    var("base", &Machine::base),
    var("d", &Machine::d),
    var("h", &Machine::h),
};

// The console variables, last in every program.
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

BuiltinChains builtin_chains(std::span<const Builtin> program_words) {
  return {kForthChain, program_words, kConsoleVariables, kMacroChain};
}

}  // namespace forth
