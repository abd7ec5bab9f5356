// The dictionary: the layout of a header, the built-in chains and their
// order, shadowing, case-sensitive look-up, nameless words and names longer
// than a length byte can count.
#include "kernel/dictionary.hpp"

#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "backend-sdl/sdl_words.hpp"
#include "backend-svga/svga_words.hpp"
#include "kernel/builtins.hpp"
#include "kernel/emitter.hpp"
#include "kernel/runtime.hpp"
#include "tests/chains.hpp"
#include "tests/glossary.hpp"
#include "tests/harness.hpp"

namespace forth::testing {
namespace {

using Dictionary = Forth;
using Stack = std::vector<std::int32_t>;

std::string name_of(cell h) { return {reinterpret_cast<const char*>(header::name(h)), header::length(h)}; }

// The names of a chain, newest first.
std::vector<std::string> chain_names(cell head) {
  std::vector<std::string> names;
  for (cell h = head; h != 0 && names.size() < 10000; h = header::link(h)) names.push_back(name_of(h));
  return names;
}

// Headers of the forth chain carrying the name, newest first.
std::vector<cell> headers_named(const std::string& name) {
  std::vector<cell> found;
  for (cell h = *vm.forth_head; h != 0; h = header::link(h))
    if (name_of(h) == name) found.push_back(h);
  return found;
}

TEST_F(Dictionary, BuiltInChainsInTheirOrder) {
  for (System system : {System::sdl, System::svga}) {
    SCOPED_TRACE(system == System::sdl ? "forth-sdl" : "forth-svga");
    fresh(system);
    EXPECT_EQ(chain_names(*vm.forth_head), builtin_forth_chain(system));
    EXPECT_EQ(chain_names(*vm.macro_head), kBuiltinMacroChain);
    // The two heads and `current` are three cells in a row; `current` names
    // the forth chain.
    EXPECT_EQ(addr_of(vm.macro_head), addr_of(vm.forth_head) + 4);
    EXPECT_EQ(addr_of(vm.current), addr_of(vm.forth_head) + 8);
    EXPECT_EQ(*vm.current, addr_of(vm.forth_head));
    // `words` lists the forth chain, newest first, each name and a space.
    clear_stack();
    std::memset(screen(), 15, 640 * 480);
    *vm.xy = 0;
    eval("words");
    std::string listed;
    for (cell y = 0; y < 80; y += 8) {
      std::string row = text_at(y);
      row.resize(80, ' ');
      listed += row;
    }
    while (!listed.empty() && listed.back() == ' ') listed.pop_back();
    EXPECT_EQ(listed, joined(builtin_forth_chain(system)));
  }
}

// Each built-in word's stack effect is written beside its entry, for the
// reader of the code, and in the glossary, for the user: the two agree.
TEST(BuiltInEntries, GiveTheGlossarysStackEffects) {
  std::map<std::string, std::string> glossary;
  for (const GlossaryEntry& e : glossary_entries(file_text(FORTH_GLOSSARY))) glossary.emplace(e.name, e.effect);
  ASSERT_GT(glossary.size(), 100u) << "no glossary at " << FORTH_GLOSSARY;
  for (const std::span<const Builtin> program : {sdl::kWords, svga::kWords}) {
    const BuiltinChains chains = builtin_chains(program);
    for (const std::span<const Builtin> part : {chains.forth, chains.program, chains.variables, chains.macro}) {
      for (const Builtin& b : part) {
        const std::string name(b.name);
        const auto entry = glossary.find(name);
        ASSERT_NE(entry, glossary.end()) << "no entry for `" << name << "`";
        EXPECT_EQ(b.effect, entry->second) << "`" << name << "`";
      }
    }
  }
}

TEST_F(Dictionary, BuiltInVariablesCallDoVarRightBeforeTheirCell) {
  struct Case {
    const char* name;
    CellOf cell_of;
    cell initial;
  };
  const Case cases[] = {
      {"h", &Machine::h, addr_of(vm.code_space)},
      {"d", &Machine::d, addr_of(vm.header_space)},
      {"base", &Machine::base, 10},
      {"source", &Machine::source, 0},
      {"color", &Machine::color, 0},
      {"xy", &Machine::xy, 0},
      {"hp", &Machine::hp, 640},
      {"vp", &Machine::vp, 480},
      {"hc", &Machine::hc, 80},
      {"vc", &Machine::vc, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cell code = xt(c.name);
    ASSERT_NE(code, 0u);
    EXPECT_EQ(*ptr(code), opcode::kCall);
    EXPECT_EQ(call_target(code), code_addr(&do_var));
    EXPECT_EQ(addr_of(vm.*c.cell_of), data_field(code));
    EXPECT_EQ(*(vm.*c.cell_of), c.initial);
    clear_stack();
    eval(c.name);
    EXPECT_EQ(stack(), Stack{static_cast<std::int32_t>(data_field(code))});
  }
}

TEST_F(Dictionary, CreateLaysDownAHeaderAndACallToDoVar) {
  const std::string long255(255, 'q');
  std::string long300;
  for (int i = 0; i < 300; ++i) long300 += static_cast<char>('a' + i % 26);
  const std::string names[] = {"abc", "x", "a;b\"c'(", long255, std::string(256, 'z'), long300};
  for (const std::string& name : names) {
    SCOPED_TRACE("length " + std::to_string(name.size()) + ": " + name.substr(0, 12));
    clear_stack();
    const cell d0 = *vm.d, h0 = *vm.h, head0 = *vm.forth_head;
    eval("create " + name);
    EXPECT_EQ(header::link(d0), head0);
    EXPECT_EQ(header::code(d0), h0);
    EXPECT_EQ(header::length(d0), static_cast<byte>(name.size() & 0xFF));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header::name(d0)), name.size()), name);
    EXPECT_EQ(*vm.d, d0 + 9 + static_cast<cell>(name.size()));
    EXPECT_EQ(*vm.forth_head, d0);
    // The code: E8 and the displacement to do-var; h stops at the data field.
    EXPECT_EQ(*ptr(h0), opcode::kCall);
    EXPECT_EQ(call_target(h0), code_addr(&do_var));
    EXPECT_EQ(*vm.h, data_field(h0));
    // Found by its whole name; running it pushes the data field.
    EXPECT_EQ(xt(name), h0);
    eval(name);
    EXPECT_EQ(stack(), Stack{static_cast<std::int32_t>(data_field(h0))});
  }
}

TEST_F(Dictionary, LongNamesAreComparedInFull) {
  // Equal length bytes, equal first 255 characters: only the whole name
  // tells them apart.
  const std::string stem(299, 'n');
  const std::string first = stem + "1", second = stem + "2", third(44, 'n');
  eval("create " + first + "\ncreate " + second + "\ncreate " + third);
  const cell h_first = xt(first), h_second = xt(second), h_third = xt(third);
  EXPECT_NE(h_first, 0u);
  EXPECT_NE(h_second, 0u);
  EXPECT_NE(h_first, h_second);
  EXPECT_NE(h_third, h_second);
  eval(first + " " + second);
  EXPECT_EQ(stack(),
            (Stack{static_cast<std::int32_t>(data_field(h_first)), static_cast<std::int32_t>(data_field(h_second))}));
}

TEST_F(Dictionary, ColonDefinitionStartsAtItsBody) {
  const cell d0 = *vm.d, h0 = *vm.h;
  eval(": seven 7 ;");
  EXPECT_EQ(name_of(d0), "seven");
  EXPECT_EQ(header::code(d0), h0);
  EXPECT_EQ(*ptr(h0), opcode::kCall);  // the literal's call to do-lit, not to do-var
  EXPECT_NE(call_target(h0), code_addr(&do_var));
  eval("seven");
  EXPECT_EQ(stack(), Stack{7});
}

TEST_F(Dictionary, NamelessCreateAtTheEndOfALine) {
  struct Case {
    const char* what;
    bool typed;
    std::string text;
  };
  const Case cases[] = {
      {"evaluated", false, "create"},
      {"evaluated, trailing spaces", false, "create    \n"},
      {"typed", true, "create\n"},
      {"typed, trailing spaces", true, "create   \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh(System::sdl);
    const cell d0 = *vm.d, h0 = *vm.h, head0 = *vm.forth_head;
    if (c.typed) {
      type(c.text);
    } else {
      eval(c.text);
    }
    EXPECT_EQ(header::link(d0), head0);
    EXPECT_EQ(header::code(d0), h0);
    EXPECT_EQ(header::length(d0), 0);
    EXPECT_EQ(*vm.d, d0 + 9);
    EXPECT_EQ(*vm.h, data_field(h0));
    EXPECT_EQ(*vm.forth_head, d0);
    EXPECT_EQ(stack(), Stack{});
    // The interpreter and the compiler never look up the empty name: blank
    // lines, trailing spaces and a definition spread over lines find nothing.
    eval("\n   \n1   \n: two\n\n2 ;\ntwo  ");
    EXPECT_EQ(stack(), (Stack{1, 2}));
    if (c.typed) {
      type("  \n3 \n");
      EXPECT_EQ(stack(), (Stack{1, 2, 3}));
    }
  }
}

TEST_F(Dictionary, ShadowingBindsLaterCodeOnly) {
  eval(": five 5 ;\n: usefive five ;\n: five 6 ;\n: usenew five ;");
  eval("five usefive usenew");
  EXPECT_EQ(stack(), (Stack{6, 5, 6}));
  // Both definitions stay in the chain, the newer one first.
  const std::vector<cell> fives = headers_named("five");
  ASSERT_EQ(fives.size(), 2u);
  EXPECT_EQ(xt("five"), header::code(fives[0]));
  EXPECT_NE(header::code(fives[0]), header::code(fives[1]));

  // A built-in word is shadowed the same way.
  clear_stack();
  eval(": add + ;\n: + 99 ;");
  eval("2 3 add");
  EXPECT_EQ(stack(), Stack{5});
  clear_stack();
  eval("2 3 +");
  EXPECT_EQ(stack(), (Stack{2, 3, 99}));
  EXPECT_EQ(headers_named("+").size(), 2u);

  // A created word shadowed by another of the same name.
  clear_stack();
  eval("create v 1 4 x,\n: oldv v ;\ncreate v 2 4 x,");
  eval("v @ oldv @");
  EXPECT_EQ(stack(), (Stack{2, 1}));
}

TEST_F(Dictionary, FindDistinguishesCaseAndWholeNames) {
  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {
      {"emit", true},
      {"EMIT", false},
      {"Emit", false},
      {"emiT", false},
      {"emi", false},
      {"emitt", false},
      {"", false},
      {"CR", false},
      {"cr", true},
      {"X,", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cell h =
        find_header(*vm.forth_head, reinterpret_cast<const byte*>(c.name), static_cast<cell>(std::strlen(c.name)));
    EXPECT_EQ(h != 0, c.found);
    if (c.found) {
      EXPECT_EQ(name_of(h), c.name);
    }
    // `find` from Forth: the pair stays when nothing is found.
    if (*c.name == 0) continue;  // `word` cannot yield an empty name here
    clear_stack();
    eval(std::string("32 word ") + c.name + " find");
    const Stack s = stack();
    if (c.found) {
      EXPECT_EQ(s, Stack{static_cast<std::int32_t>(header::code(h))});
    } else {
      ASSERT_EQ(s.size(), 2u);
      EXPECT_EQ(s[1], static_cast<std::int32_t>(std::strlen(c.name)));
    }
  }
  // The interpreter drops a capitalised name and the rest of its line.
  clear_stack();
  std::memset(screen(), 15, 640 * 480);
  eval("1 CR 2 65 EMIT 3\n4");
  EXPECT_EQ(stack(), (Stack{1, 4}));
  EXPECT_EQ(*vm.xy, 0u);

  // A name defined in capitals is its own word.
  clear_stack();
  eval(": EMIT 77 ;");
  eval("EMIT");
  EXPECT_EQ(stack(), Stack{77});
  EXPECT_NE(xt("emit"), xt("EMIT"));
}

TEST_F(Dictionary, MacroWordsAreNotFoundByTheInterpreter) {
  for (const char* name : {";", ";;", "[", "does>", "then", "if"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(xt(name), 0u);
    EXPECT_NE(find_macro(reinterpret_cast<const byte*>(name), static_cast<cell>(std::strlen(name))), 0u);
    clear_stack();
    eval(std::string("1 ") + name + " 2");
    EXPECT_EQ(stack(), Stack{1});
  }
}

}  // namespace
}  // namespace forth::testing
