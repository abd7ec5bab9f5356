#include "kernel/code_shapes.hpp"

#include <cstring>
#include <initializer_list>

#include "kernel/emitter.hpp"
#include "kernel/runtime.hpp"

namespace forth::shapes {

namespace {

// The push of a number: SUB ESI,4 / MOV [ESI],EAX, then MOV EAX,n.
constexpr byte kPush[] = {0x83, 0xEE, 0x04, 0x89, 0x06};

struct State {
  bool on = false;
  cell definition = 0;  // where the definition being compiled begins
};

State state;

// A builder of one piece of code.
struct Out {
  Code code;
  void b(std::initializer_list<byte> bytes) {
    for (byte x : bytes) code.bytes[code.size++] = x;
  }
  void cell32(cell x) {
    std::memcpy(&code.bytes[code.size], &x, sizeof x);
    code.size += sizeof x;
  }
  // Where the code laid so far will lie.
  cell at() const { return code.from + code.size; }
  void call(cell target) {
    b({opcode::kCall});
    cell32(target - (at() + sizeof(cell)));
    code.ends_in_call = true;
  }
  void push(cell n) {
    for (byte x : kPush) b({x});
    if (n == 0) {
      b({0x31, 0xC0});  // XOR EAX,EAX
    } else {
      b({0xB8});  // MOV EAX,n
      cell32(n);
    }
  }
};

Out start(cell from) {
  Out o;
  o.code.from = from;
  return o;
}

}  // namespace

bool optimising() { return state.on; }
void set_optimising(bool on) {
  state = State{};
  state.on = on;
}

void begin_definition(cell start) {
  forget();
  state.definition = start;
}

void forget() {}

Code literal(cell n, cell h) {
  Out o = start(h);
  o.push(n);
  o.code.kind = Code::Kind::number;
  return o.code;
}

Code reference(cell xt, cell h) {
  Out o = start(h);
  if (*ptr(xt) == opcode::kCall) {
    const cell target = call_target(xt);
    if (target == code_addr(&do_var)) {  // a variable, a created word: its address
      o.push(data_field(xt));
      o.code.kind = Code::Kind::number;
      return o.code;
    }
    if (*ptr(target) == opcode::kCall && call_target(target) == code_addr(&does_enter)) {
      // a does> word: its address, then the defining word's body
      o.push(data_field(xt));
      o.call(data_field(target));
      return o.code;
    }
  }
  o.call(xt);
  return o.code;
}

Code if_branch(cell h) {
  Out o = start(h);
  o.b({0x85, 0xC0, 0xAD, 0x0F, 0x84});  // TEST EAX,EAX / LODSD / JZ rel32
  o.code.branch_at = o.code.size;
  o.cell32(0);
  return o.code;
}

void laid(const Code&) {}

}  // namespace forth::shapes
