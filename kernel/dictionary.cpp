#include "kernel/dictionary.hpp"

#include <cstring>

#include "kernel/emitter.hpp"
#include "kernel/interpreter.hpp"
#include "kernel/runtime.hpp"

namespace forth {

cell find_header(cell head, const byte* name, cell len) {
  const byte wanted = static_cast<byte>(len);
  for (cell h = head; h != 0; h = header::link(h)) {
    if (header::length(h) == wanted && std::memcmp(header::name(h), name, len) == 0) return h;
  }
  return 0;
}

cell find(const byte* name, cell len) {
  cell h = find_header(*vm.forth_head, name, len);
  return h ? header::code(h) : 0;
}

cell find_macro(const byte* name, cell len) {
  cell h = find_header(*vm.macro_head, name, len);
  return h ? header::code(h) : 0;
}

void link_header(cell& at, cell* chain, const byte* name, cell len, cell code) {
  *ptr<cell>(at + header::kLink) = *chain;
  *chain = at;
  *ptr<cell>(at + header::kCode) = code;
  *ptr(at + header::kLength) = static_cast<byte>(len);  // names past 255 keep the low byte
  std::memcpy(ptr(at + header::kName), name, len);
  at += header::kName + len;
}

void create() {
  Word w = parse_word(' ');
  link_header(*vm.d, ptr<cell>(*vm.current), w.addr, w.len, *vm.h);
  here().call(code_addr(&do_var));
}

}  // namespace forth
