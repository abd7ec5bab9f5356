/*
 * Compiles a number into nine bytes, call first.
 */
#include "kernel/emitter.hpp"

#include "kernel/runtime.hpp"

namespace forth {

void Emitter::literal(cell n) {
  call(code_addr(&do_lit));
  // The call's return address points at this cell.
  comma_cell(n);
}

}  // namespace forth
