#include "kernel/code_shapes.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/emitter.hpp"
#include "kernel/runtime.hpp"
#include "kernel/standard.hpp"

namespace forth::shapes {

namespace {

// Longest code copied in place of a call: longer code gains little over its
// call and return, and costs room in every definition that uses it.
constexpr cell kMaxInline = 48;

// The operations the optimiser knows by their code, whichever name they go
// by: the kernel's primitives and the --fast library's words, byte for byte.
enum class Op {
  none,
  swap,
  rot,
  divide,
  plus,
  minus,
  and_,
  or_,
  xor_,
  mul,
  eq,
  ne,
  lt,
  gt,
  fetch,
  store,
  cfetch,
  cstore,
  add_store,
  incr,
  decr,
  cells,
  drop,
  dup,
  over,
  nip,
  tuck,
  two_dup,
  two_drop,
  minus_rot,
  not_,
  neg,
  cell_plus,
  char_plus,
  chars,
  // not words: a number, the `if` that ends a run, and a branch target
  lit,
  if_,
  then_,
  settle,  // the end of a run that goes on in the next
  loop,    // the definition's own name before its `;;`: back to its head
  // --std's own: division and remainder that round toward minus infinity,
  // the logical shifts, pick, and 0= 0<> (comparisons with 0)
  floored_divide,
  floored_mod,
  lshift,
  rshift,
  pick,
  zero_eq,
  zero_ne
};

struct Known {
  Op op;
  std::initializer_list<byte> code;  // up to and with the final C3
};

const Known kKnown[] = {
    {Op::swap, {0x87, 0x06, 0xC3}},                            // XCHG [ESI],EAX
    {Op::rot, {0x87, 0x06, 0x87, 0x46, 0x04, 0xC3}},           // XCHG [ESI],EAX / XCHG [ESI+4],EAX
    {Op::divide, {0x89, 0xC3, 0xAD, 0x99, 0xF7, 0xFB, 0xC3}},  // MOV EBX,EAX / LODSD / CDQ / IDIV EBX
    {Op::plus, {0x03, 0x06, 0x83, 0xC6, 0x04, 0xC3}},          // ADD EAX,[ESI] / ADD ESI,4
    {Op::minus, {0x29, 0x06, 0xAD, 0xC3}},                     // SUB [ESI],EAX / LODSD
    {Op::and_, {0x23, 0x06, 0x83, 0xC6, 0x04, 0xC3}},          // AND EAX,[ESI] / ...
    {Op::or_, {0x0B, 0x06, 0x83, 0xC6, 0x04, 0xC3}},           // OR EAX,[ESI] / ...
    {Op::xor_, {0x33, 0x06, 0x83, 0xC6, 0x04, 0xC3}},          // XOR EAX,[ESI] / ...
    {Op::mul, {0xF7, 0x26, 0x83, 0xC6, 0x04, 0xC3}},           // MUL DWORD [ESI] / ...
    {Op::eq, {0x2B, 0x06, 0x83, 0xE8, 0x01, 0x19, 0xC0, 0x83, 0xC6, 0x04, 0xC3}},  // SUB / SUB 1 / SBB
    {Op::ne, {0x2B, 0x06, 0xF7, 0xD8, 0x19, 0xC0, 0x83, 0xC6, 0x04, 0xC3}},        // SUB / NEG / SBB
    {Op::lt,
     {0x3B,
      0x06,
      0x7C,
      0x06,
      0x31,
      0xC0,
      0x83,
      0xC6,
      0x04,
      0xC3,
      0xB8,
      0xFF,
      0xFF,
      0xFF,
      0xFF,
      0x83,
      0xC6,
      0x04,
      0xC3}},  // CMP EAX,[ESI] / JL
    {Op::gt, {0x39, 0x06, 0x0F, 0x9C, 0xC0, 0x0F, 0xB6, 0xC0, 0xF7, 0xD8, 0x83, 0xC6, 0x04, 0xC3}},  // CMP / SETL
    {Op::fetch, {0x8B, 0x00, 0xC3}},                                                                 // MOV EAX,[EAX]
    {Op::store, {0x8B, 0x16, 0x89, 0x10, 0x8B, 0x46, 0x04, 0x83, 0xC6, 0x08, 0xC3}},                 // MOV [EAX],EDX
    {Op::cfetch, {0x0F, 0xB6, 0x00, 0xC3}},                                               // MOVZX EAX,BYTE [EAX]
    {Op::cstore, {0x8B, 0x16, 0x88, 0x10, 0x8B, 0x46, 0x04, 0x83, 0xC6, 0x08, 0xC3}},     // MOV [EAX],DL
    {Op::add_store, {0x8B, 0x16, 0x01, 0x10, 0x8B, 0x46, 0x04, 0x83, 0xC6, 0x08, 0xC3}},  // ADD [EAX],EDX
    {Op::incr, {0xFF, 0x00, 0xAD, 0xC3}},                                                 // INC DWORD [EAX]
    {Op::decr, {0xFF, 0x08, 0xAD, 0xC3}},                                                 // DEC DWORD [EAX]
    {Op::cells, {0xC1, 0xE0, 0x02, 0xC3}},                                                // SHL EAX,2
    {Op::drop, {0xAD, 0xC3}},                                                             // LODSD
    {Op::dup, {0x83, 0xEE, 0x04, 0x89, 0x06, 0xC3}},
    {Op::over, {0x83, 0xEE, 0x04, 0x89, 0x06, 0x8B, 0x46, 0x04, 0xC3}},
    {Op::nip, {0x83, 0xC6, 0x04, 0xC3}},
    {Op::tuck, {0x8B, 0x16, 0x89, 0x06, 0x83, 0xEE, 0x04, 0x89, 0x16, 0xC3}},
    {Op::two_dup, {0x8B, 0x16, 0x83, 0xEE, 0x08, 0x89, 0x46, 0x04, 0x89, 0x16, 0xC3}},
    {Op::two_drop, {0x8B, 0x46, 0x04, 0x83, 0xC6, 0x08, 0xC3}},
    {Op::minus_rot, {0x8B, 0x16, 0x8B, 0x4E, 0x04, 0x89, 0x46, 0x04, 0x89, 0x0E, 0x89, 0xD0, 0xC3}},
    {Op::not_, {0xF7, 0xD0, 0xC3}},
    {Op::neg, {0xF7, 0xD8, 0xC3}},
    {Op::cell_plus, {0x83, 0xC0, 0x04, 0xC3}},
    {Op::char_plus, {0x40, 0xC3}},
    {Op::chars, {0xC3}},  // nothing at all: chars, and any word with an empty body
};

// --std's words that do what one of the operations above does in other
// bytes, and its own operations: looked for only under --std, so that the
// dialect's code is read as it always was. Its comparisons take the second
// item (EDX) against the top: its `a b <` is the dialect's `a b >`.
#define FORTH_STD_COMPARE(cc) \
  0x8B, 0x16, 0x83, 0xC6, 0x04, 0x39, 0xC2, 0x0F, cc, 0xC0, 0x0F, 0xB6, 0xC0, 0xF7, 0xD8, 0xC3
#define FORTH_STD_FLOOR 0x85, 0xD2, 0x74, 0x09, 0x89, 0xD3, 0x31, 0xCB, 0x79, 0x03, 0x48, 0x01, 0xCA
const Known kStandardKnown[] = {
    {Op::eq, {FORTH_STD_COMPARE(0x94)}},
    {Op::ne, {FORTH_STD_COMPARE(0x95)}},
    {Op::gt, {FORTH_STD_COMPARE(0x9C)}},                    // a b <: SETL
    {Op::lt, {FORTH_STD_COMPARE(0x9F)}},                    // a b >: SETG
    {Op::minus, {0x89, 0xC2, 0xAD, 0x29, 0xD0, 0xC3}},      // MOV EDX,EAX / LODSD / SUB EAX,EDX
    {Op::mul, {0x0F, 0xAF, 0x06, 0x83, 0xC6, 0x04, 0xC3}},  // IMUL EAX,[ESI] / ADD ESI,4
    {Op::floored_divide, {0x89, 0xC1, 0xAD, 0x99, 0xF7, 0xF9, FORTH_STD_FLOOR, 0xC3}},  // IDIV ECX, floored
    {Op::floored_mod, {0x89, 0xC1, 0xAD, 0x99, 0xF7, 0xF9, FORTH_STD_FLOOR, 0x89, 0xD0, 0xC3}},
    {Op::lshift, {0x89, 0xC1, 0xAD, 0xD3, 0xE0, 0xC3}},  // MOV ECX,EAX / LODSD / SHL EAX,CL
    {Op::rshift, {0x89, 0xC1, 0xAD, 0xD3, 0xE8, 0xC3}},  // MOV ECX,EAX / LODSD / SHR EAX,CL
    {Op::pick, {0x8B, 0x04, 0x86, 0xC3}},                // MOV EAX,[ESI+EAX*4]
    // TEST EAX,EAX / SETE or SETNE / MOVZX / NEG
    {Op::zero_eq, {0x85, 0xC0, 0x0F, 0x94, 0xC0, 0x0F, 0xB6, 0xC0, 0xF7, 0xD8, 0xC3}},
    {Op::zero_ne, {0x85, 0xC0, 0x0F, 0x95, 0xC0, 0x0F, 0xB6, 0xC0, 0xF7, 0xD8, 0xC3}},
};
#undef FORTH_STD_COMPARE
#undef FORTH_STD_FLOOR

// The push of a number: SUB ESI,4 / MOV [ESI],EAX, then MOV EAX,n.
constexpr byte kPush[] = {0x83, 0xEE, 0x04, 0x89, 0x06};
constexpr cell kPushSize = sizeof(kPush);

// Where the definition being compiled begins: it is never copied into
// itself.
cell definition = 0;

Op known(cell code) {
  for (const Known& k : kKnown) {
    if (std::memcmp(ptr(code), k.code.begin(), k.code.size()) == 0) return k.op;
  }
  if (standard_mode()) {
    for (const Known& k : kStandardKnown) {
      if (std::memcmp(ptr(code), k.code.begin(), k.code.size()) == 0) return k.op;
    }
  }
  return Op::none;
}

bool in_code_space(cell a) {
  const cell begin = addr_of(vm.code_space);
  if (a >= begin && a < begin + kCodeSpaceSize) return true;
  // --std's definitions lie in a space of their own, at the end of the
  // Forth memory: there too nothing at or past h is code yet, and nothing
  // past the space's end can be read
  const cell end = addr_of(memory_areas().forth.end);
  return standard_mode() && a < end && a >= end - kStandardSpaceSize;
}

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
  void copy(cell from, cell n) {
    std::memcpy(&code.bytes[code.size], ptr(from), n);
    code.size += n;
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

// The ModRM (and SIB and displacement) bytes at p: their length, or 0 when
// they name ESP, as a register or as a base: inlined code has no return
// address on the stack, so it must neither look there nor move ESP. `reg`
// tells whether the ModRM's middle field is a register (else an opcode's
// extension).
cell modrm_length(const byte* p, bool reg) {
  const byte m = p[0];
  const byte mod = m >> 6, r = (m >> 3) & 7, rm = m & 7;
  if (reg && r == 4) return 0;
  if (mod == 3) return rm == 4 ? 0 : 1;
  cell n = 1;
  if (rm == 4) {
    const byte sib = p[1];
    if ((sib & 7) == 4) return 0;
    ++n;
    if (mod == 0 && (sib & 7) == 5) n += 4;
  } else if (mod == 0 && rm == 5) {
    n += 4;
  }
  if (mod == 1) n += 1;
  if (mod == 2) n += 4;
  return n;
}

// The length of the one instruction at p and, for a jump, where it goes
// (relative to its end) in *jump; 0 for an instruction that is not plain
// straight-line code, or the end of the code (C3), told by *end.
cell instruction(const byte* p, bool* end, std::int32_t* jump, bool* has_jump) {
  *end = false;
  *has_jump = false;
  const byte op = p[0];
  if (op == opcode::kRet) {
    *end = true;
    return 1;
  }
  // one byte: INC/DEC r32 (not ESP), XCHG EAX,r32 (not ESP), NOP, CWDE,
  // CDQ, LODSD
  if ((op >= 0x40 && op <= 0x4F && op != 0x44 && op != 0x4C) || (op >= 0x90 && op <= 0x97 && op != 0x94) ||
      op == 0x98 || op == 0x99 || op == 0xAD) {
    return 1;
  }
  if (op >= 0xB8 && op <= 0xBF && op != 0xBC) return 5;  // MOV r32,imm32
  if (op == 0xA1 || op == 0xA3) return 5;                // MOV EAX,[m] / MOV [m],EAX
  if (op == 0xA8) return 2;                              // TEST AL,imm8
  if (op == 0xA9) return 5;                              // TEST EAX,imm32
  // the eight ALU operations: r/m,r r,r/m (8 and 32 bits), AL,imm8 EAX,imm32
  if (op < 0x40 && (op & 7) < 6) {
    if ((op & 7) == 4) return 2;
    if ((op & 7) == 5) return 5;
    const cell n = modrm_length(p + 1, true);
    return n ? 1 + n : 0;
  }
  auto with = [&](bool reg, cell imm) -> cell {
    const cell n = modrm_length(p + 1, reg);
    return n ? 1 + n + imm : 0;
  };
  const byte digit = (p[1] >> 3) & 7;
  switch (op) {
    case 0x84:
    case 0x85:
    case 0x86:
    case 0x87:
    case 0x88:
    case 0x89:
    case 0x8A:
    case 0x8B:
    case 0x8D:
      return with(true, 0);  // TEST, XCHG, MOV, LEA
    case 0x69:
      return with(true, 4);  // IMUL r,r/m,imm32
    case 0x6B:
      return with(true, 1);  // IMUL r,r/m,imm8
    case 0x80:
    case 0x83:
    case 0xC0:
    case 0xC1:
      return with(false, 1);  // ALU and shifts with imm8
    case 0x81:
      return with(false, 4);
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3:
      return with(false, 0);  // shifts by 1, by CL
    case 0xC6:
      return digit == 0 ? with(false, 1) : 0;  // MOV r/m8,imm8
    case 0xC7:
      return digit == 0 ? with(false, 4) : 0;  // MOV r/m32,imm32
    case 0xF6:
    case 0xF7:  // TEST, NOT, NEG, MUL, IMUL, DIV, IDIV
      if (digit == 1) return 0;
      return with(false, digit == 0 ? (op == 0xF6 ? 1 : 4) : 0);
    case 0xFE:
    case 0xFF:
      return digit <= 1 ? with(false, 0) : 0;  // INC, DEC: no call, jump or push
    case 0x0F: {
      const byte op2 = p[1];
      auto two = [&](bool reg) -> cell {
        const cell n = modrm_length(p + 2, reg);
        return n ? 2 + n : 0;
      };
      if (op2 >= 0x80 && op2 <= 0x8F) {  // Jcc rel32
        std::memcpy(jump, p + 2, 4);
        *has_jump = true;
        return 6;
      }
      if (op2 >= 0x90 && op2 <= 0x9F) return two(false);  // SETcc r/m8
      if ((op2 >= 0x40 && op2 <= 0x4F) || op2 == 0xAF || op2 == 0xB6 || op2 == 0xB7 || op2 == 0xBE || op2 == 0xBF)
        return two(true);  // CMOVcc, IMUL r,r/m, MOVZX, MOVSX
      return 0;
    }
    default:
      break;
  }
  // short jumps: Jcc rel8, JMP rel8, LOOP, JECXZ; JMP rel32
  if ((op >= 0x70 && op <= 0x7F) || op == 0xEB || op == 0xE2 || op == 0xE3) {
    *jump = static_cast<std::int8_t>(p[1]);
    *has_jump = true;
    return 2;
  }
  if (op == opcode::kJmp) {
    std::memcpy(jump, p + 1, 4);
    *has_jump = true;
    return 5;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Register runs. A run is a stretch of shapes the optimiser knows by what
// they do (numbers, addresses, the stack words, arithmetic, memory,
// comparisons, and definitions made of them alone): instead of each laying
// its own push and pop through [ESI], the run is compiled as one piece in
// which the items it works on stay in registers (EAX, EDX, ECX, EBX, EDI:
// scratch for every word) and numbers stay operands. Every run ends in the
// ordinary form, TOS in EAX and the rest at ESI: the code after it, a call,
// a branch, a branch target, `;` and the other compiler all find the stack
// as always. Within a run ESI stays put; an item below the ones the run has
// in hand is read at [ESI+4k] when it is needed, and the run's end writes
// back what it leaves and moves ESI once. Each new shape joins the run by
// laying the whole run again from where it began.

// One thing a run does: a word's operation, or a number.
struct IrOp {
  Op op;
  cell n = 0;
};
using Ops = std::vector<IrOp>;

// A run longer than this is laid as two.
constexpr std::size_t kRunOps = 64;
constexpr cell kRunBytes = 400;
static_assert(kRunBytes + 16 <= std::tuple_size_v<decltype(Code::bytes)>);

constexpr byte kEax = 0, kEcx = 1, kEdx = 2, kEbx = 3, kEsi = 6, kEdi = 7;
// The scratch registers, in the order they are taken.
constexpr byte kRegs[] = {kEax, kEdx, kEcx, kEbx, kEdi};

// Condition codes: the low nibble of Jcc and SETcc; cc ^ 1 is its opposite.
constexpr byte kE = 0x4, kNE = 0x5, kL = 0xC, kG = 0xF;

bool is_compare(Op op) { return op == Op::eq || op == Op::ne || op == Op::lt || op == Op::gt; }

// An item of the stack while a run has it in hand.
struct Item {
  // sum: register r plus v, added only where it is used (an address's
  // displacement, or one LEA)
  // flag: register r holds 0 or 1 and the item is its negation, a flag
  // made whole (NEG) only where its value is used as a number
  enum class K : byte { reg, imm, mem, sum, flag } k = K::reg;
  byte r = kEax;
  cell v = 0;  // imm: the value; mem: where it lies, from ESI in bytes; sum: what is added
  // mem: it became the top, and the words read it then: whatever becomes
  // of it, the run reads it too, so that a stack that runs under its base
  // faults where it faulted before.
  bool must_read = false;
};

class Gen {
 public:
  std::array<byte, kRunBytes> buf{};
  cell size = 0;
  bool ok = true;
  cell open_if = 0;  // where the rel32 of an if left open lies
  bool if_open = false;
  // A loop: the definition's first if keeps the run's registers for its
  // body, and a `loop` op at the end tests the head again and jumps back.
  bool loops = false;

  // Lays the run; `whole`: a definition's ops, every if closed, then the
  // ordinary form. Else the last op may be an if left open.
  bool run(const Ops& ops, bool whole) {
    for (std::size_t i = 0; i < ops.size() && ok && !ended; ++i) {
      const bool last = i + 1 == ops.size();
      if (loops && !head_done) head_count = i;
      own_if = false;
      if (selects(ops, i)) {
        compare(ops[i].op, Use::select, ops[i + 3].op, ops[i + 2].n);
        i += 4;
      } else if (is_compare(ops[i].op) && !last && ops[i + 1].op == Op::if_) {
        own_if = ops[i + 1].n == 0;
        compare(ops[i].op, Use::branch);
        ++i;
        if (i + 1 == ops.size()) if_open = !whole;
      } else if (ops[i].op == Op::if_) {
        own_if = ops[i].n == 0;
        if_(ops[i]);
        if (last) if_open = !whole;
      } else if (ops[i].op == Op::loop) {
        loop_back(ops);
      } else {
        one(ops[i]);
      }
    }
    if (!ok) return false;
    if (ended) {
      if (pending_n != 0) return false;
      open_if = stub_jump;
      return true;
    }
    if (if_open) {
      if (pending_n != 1) return false;
      open_if = pending[0];
      return true;
    }
    spill();
    return ok && pending_n == 0;
  }

 private:
  // `a b < if n + then` and the like: the number added (subtracted, xored,
  // ored) or not by a mask made of the flag, with no branch to mispredict.
  // Only for an if of a definition taken in (its op marked 1): the
  // definition's own code keeps its jump, which is what its ops are
  // checked against.
  static bool selects(const Ops& ops, std::size_t i) {
    if (i + 4 >= ops.size()) return false;
    const Op op = ops[i + 3].op;
    return is_compare(ops[i].op) && ops[i + 1].op == Op::if_ && ops[i + 1].n == 1 && ops[i + 2].op == Op::lit &&
           (op == Op::plus || op == Op::minus || op == Op::xor_ || op == Op::or_) && ops[i + 4].op == Op::then_;
  }
  enum class Use { value, branch, select, loop };

  static constexpr std::size_t kMaxItems = 12;
  Item items[kMaxItems];
  std::size_t n = 1;        // items[0] is the deepest in hand, items[n-1] the top
  cell mem_top = 0;         // cells below ESI's the run has taken in hand
  bool keep_flags = false;  // between a compare and its jump
  cell pending[8] = {};     // rel32s of ifs waiting for their then
  std::size_t pending_n = 0;

  void b(byte x) {
    if (size < kRunBytes) {
      buf[size++] = x;
    } else {
      ok = false;
    }
  }
  void bs(std::initializer_list<byte> xs) {
    for (byte x : xs) b(x);
  }
  void d32(cell x) {
    for (int i = 0; i < 4; ++i) b(static_cast<byte>(x >> (8 * i)));
  }
  static bool imm8(cell v) {
    const auto s = static_cast<std::int32_t>(v);
    return s >= -128 && s <= 127;
  }
  void rr(byte reg, byte rm) { b(static_cast<byte>(0xC0 | (reg << 3) | rm)); }
  // ModRM for [ESI+off], `reg` in its middle field
  void at_esi(byte reg, cell off) {
    if (off == 0) {
      b(static_cast<byte>((reg << 3) | kEsi));
    } else if (imm8(off)) {
      b(static_cast<byte>(0x40 | (reg << 3) | kEsi));
      b(static_cast<byte>(off));
    } else {
      b(static_cast<byte>(0x80 | (reg << 3) | kEsi));
      d32(off);
    }
  }
  // ModRM for the memory an address item names: [r], [r+disp] or [disp32]
  void at_address(byte reg, const Item& a) {
    if (a.k == Item::K::imm) {
      b(static_cast<byte>((reg << 3) | 5));
      d32(a.v);
    } else if (a.k == Item::K::sum) {
      if (imm8(a.v)) {
        b(static_cast<byte>(0x40 | (reg << 3) | a.r));
        b(static_cast<byte>(a.v));
      } else {
        b(static_cast<byte>(0x80 | (reg << 3) | a.r));
        d32(a.v);
      }
    } else {
      b(static_cast<byte>((reg << 3) | a.r));
    }
  }
  // ModRM for an operand item: a register or its cell at ESI
  void operand(byte reg, const Item& it) {
    if (it.k == Item::K::reg) {
      rr(reg, it.r);
    } else {
      at_esi(reg, it.v);
    }
  }
  void mov_rr(byte to, byte from) {
    b(0x89);
    rr(from, to);
  }
  void mov_imm(byte r, cell v) {
    if (v == 0 && !keep_flags) {
      b(0x31);
      rr(r, r);  // XOR r,r
    } else {
      b(static_cast<byte>(0xB8 + r));
      d32(v);
    }
  }
  // An ALU operation (/digit) on r with an immediate.
  void alu_imm(byte digit, byte r, cell v) {
    if (imm8(v)) {
      b(0x83);
      rr(digit, r);
      b(static_cast<byte>(v));
    } else if (r == kEax) {
      b(static_cast<byte>(0x05 | (digit << 3)));
      d32(v);
    } else {
      b(0x81);
      rr(digit, r);
      d32(v);
    }
  }
  void adjust_esi(cell d) {
    if (d == 0) return;
    const auto s = static_cast<std::int32_t>(d);
    if (keep_flags) {
      b(0x8D);
      at_esi(kEsi, d);  // LEA ESI,[ESI+d]
    } else if (imm8(d)) {
      bs({0x83, static_cast<byte>(s < 0 ? 0xEE : 0xC6), static_cast<byte>(s < 0 ? -s : s)});  // SUB/ADD ESI,imm8
    } else {
      b(0x81);
      rr(0, kEsi);
      d32(d);
    }
  }

  bool used(byte r, std::size_t except) const {
    for (std::size_t i = 0; i < n; ++i)
      if (i != except && (items[i].k == Item::K::reg || items[i].k == Item::K::sum || items[i].k == Item::K::flag) &&
          items[i].r == r)
        return true;
    return false;
  }
  byte alloc(bool byte_reg = false) {
    for (byte r : kRegs) {
      if (byte_reg && r == kEdi) continue;
      if (!used(r, kMaxItems)) return r;
    }
    ok = false;
    return kEax;
  }
  void push(const Item& it) {
    if (n == kMaxItems) {
      ok = false;
      return;
    }
    items[n++] = it;
  }
  void insert(std::size_t at, Item it) {  // a copy: `it` may be one of the items it moves
    if (n == kMaxItems) {
      ok = false;
      return;
    }
    for (std::size_t i = n; i > at; --i) items[i] = items[i - 1];
    items[at] = it;
    ++n;
  }
  void remove(std::size_t at) {
    for (std::size_t i = at; i + 1 < n; ++i) items[i] = items[i + 1];
    --n;
  }
  // At least k items in hand: the cells below come in as they are needed.
  void need(std::size_t k) {
    while (n < k && ok) {
      insert(0, Item{Item::K::mem, 0, 4 * mem_top});
      ++mem_top;
    }
  }
  // The words read the cell that becomes the top when nothing is above it.
  void expose() {
    if (n > 0) return;
    need(1);
    items[0].must_read = true;
  }
  void dead_read(const Item& it) {
    if (it.k != Item::K::mem || !it.must_read) return;
    b(0x8B);
    at_esi(alloc(), it.v);
  }
  void discard(std::size_t at) {
    const Item it = items[at];
    remove(at);
    dead_read(it);
  }
  // Item i in a register (a byte register if asked).
  byte load(std::size_t i, bool byte_reg = false) {
    Item& it = items[i];
    if (it.k == Item::K::flag) {  // NEG r, in place when r is its alone
      const byte r = used(it.r, i) ? alloc() : it.r;
      if (r != it.r) mov_rr(r, it.r);
      b(0xF7);
      rr(3, r);
      it = Item{Item::K::reg, r};
    }
    if (it.k == Item::K::sum) {  // LEA r,[r+v], in place when r is its alone
      const byte r = used(it.r, i) ? alloc() : it.r;
      b(0x8D);
      at_address(r, it);
      it = Item{Item::K::reg, r};
    }
    if (it.k == Item::K::reg) {
      if (byte_reg && it.r == kEdi) {
        const byte r = alloc(true);
        mov_rr(r, kEdi);
        it.r = r;
      }
      return it.r;
    }
    const byte r = alloc(byte_reg);
    if (it.k == Item::K::imm) {
      mov_imm(r, it.v);
    } else {
      b(0x8B);
      at_esi(r, it.v);
    }
    items[i] = Item{Item::K::reg, r};
    return r;
  }
  // Item i in a register no other item holds, to be changed in place.
  byte own(std::size_t i) {
    const byte r = load(i);
    if (!used(r, i)) return r;
    const byte r2 = alloc();
    mov_rr(r2, r);
    items[i].r = r2;
    return r2;
  }
  // Before a store: every cell taken in hand is read first, as the words
  // read them before it.
  void read_all() {
    for (std::size_t i = 0; i < n; ++i)
      if (items[i].k == Item::K::mem) load(i);
  }

  // Every flag made whole, before an instruction whose flags must last.
  void settle_flags(std::size_t except) {
    for (std::size_t i = 0; i < n; ++i)
      if (i != except && items[i].k == Item::K::flag) load(i);
  }

  // Back to the ordinary form: what lies below the top to its cells, the
  // top to EAX, ESI moved once.
  void spill() {
    const auto final_esi = static_cast<std::int32_t>(4 * mem_top) - static_cast<std::int32_t>(4 * (n - 1));
    auto dest = [&](std::size_t i) { return final_esi + static_cast<std::int32_t>(4 * (n - 2 - i)); };
    if (n == 1 && items[0].k == Item::K::mem && static_cast<std::int32_t>(items[0].v) == final_esi - 4) {
      adjust_esi(static_cast<cell>(final_esi - 4));
      b(0xAD);  // LODSD
    } else {
      for (std::size_t i = 0; i < n; ++i)
        if ((items[i].k == Item::K::sum && i + 1 < n) || items[i].k == Item::K::flag) load(i);
      for (std::size_t i = 0; i < n; ++i) {
        if (items[i].k != Item::K::mem) continue;
        if (i + 1 < n && static_cast<std::int32_t>(items[i].v) == dest(i)) {
          dead_read(items[i]);
          items[i].must_read = false;
          continue;
        }
        load(i);
      }
      const std::int32_t base = final_esi < 0 ? final_esi : 0;
      if (final_esi < 0) adjust_esi(static_cast<cell>(final_esi));
      for (std::size_t i = 0; i + 1 < n; ++i) {
        const Item& it = items[i];
        const auto off = static_cast<cell>(dest(i) - base);
        if (it.k == Item::K::reg) {
          b(0x89);
          at_esi(it.r, off);
        } else if (it.k == Item::K::imm) {
          b(0xC7);
          at_esi(0, off);
          d32(it.v);
        }
      }
      const Item& top = items[n - 1];
      if (top.k == Item::K::reg && top.r != kEax) mov_rr(kEax, top.r);
      if (top.k == Item::K::sum) {
        b(0x8D);
        at_address(kEax, top);  // LEA EAX,[r+v]
      }
      if (top.k == Item::K::imm) mov_imm(kEax, top.v);
      if (final_esi > 0) adjust_esi(static_cast<cell>(final_esi));
    }
    n = 1;
    items[0] = Item{};
    mem_top = 0;
  }

  // The loop's head, its first if: the top two items in registers, a jump
  // into the body when the flag holds, else a stub that puts the stack in
  // order and jumps to the `then` (its rel32 the if left open). The body
  // goes on with the registers as they are.
  struct Saved {
    Item items[kMaxItems];
    std::size_t n;
    cell mem_top;
  };
  Saved save() const {
    Saved v{};
    std::copy(items, items + n, v.items);
    v.n = n;
    v.mem_top = mem_top;
    return v;
  }
  void restore(const Saved& v) {
    std::copy(v.items, v.items + v.n, items);
    n = v.n;
    mem_top = v.mem_top;
  }
  bool head_done = false, ended = false;
  bool own_if = false;  // the if at hand is the definition's own
  cell stub_jump = 0;   // the rel32 of the stub's jump to the then
  std::size_t head_count = 0;
  Op head_compare = Op::none;  // the head's comparison before its if, or none
  Saved body{};
  cell body_at = 0, stub_at = 0;

  void head_if(byte cc) {
    keep_flags = true;
    need(2);
    for (std::size_t i = 0; i < n; ++i)
      if (items[i].k != Item::K::reg) load(i);
    keep_flags = false;
    bs({0x0F, static_cast<byte>(0x80 | cc)});
    const cell into_body = size;
    d32(0);
    stub_at = size;
    body = save();
    spill();
    restore(body);
    b(opcode::kJmp);
    stub_jump = size;
    d32(0);
    body_at = size;
    patch(into_body, body_at);
    head_done = true;
  }
  void patch(cell at, cell to) {
    if (!ok) return;
    const cell rel = to - (at + 4);
    for (int i = 0; i < 4; ++i) buf[at + i] = static_cast<byte>(rel >> (8 * i));
  }
  // The body's state made what the head's jump left: same depth, the same
  // registers, the cells below in memory; by moves, which keep the flags.
  void become(const Saved& to) {
    if (n - mem_top != to.n - to.mem_top) {
      ok = false;
      return;
    }
    keep_flags = true;
    const std::size_t k = to.n;
    auto pos = [&](std::size_t j) { return n - 1 - j; };  // from the top
    auto slot = [&](std::size_t j) { return static_cast<cell>(4 * (to.mem_top + pos(j) - k)); };
    for (std::size_t j = 0; j < n; ++j) {
      Item& it = items[j];
      if (it.k == Item::K::mem && pos(j) >= k && it.v == slot(j)) {
        dead_read(it);
        it.must_read = false;
        continue;
      }
      if (it.k != Item::K::reg && it.k != Item::K::imm) load(j);
    }
    for (std::size_t j = 0; j < n; ++j) {
      if (pos(j) < k) continue;
      const Item& it = items[j];
      if (it.k == Item::K::reg) {
        b(0x89);
        at_esi(it.r, slot(j));
      } else if (it.k == Item::K::imm) {
        b(0xC7);
        at_esi(0, slot(j));
        d32(it.v);
      }
    }
    // the registers: moves into registers no other move still reads, an
    // exchange where they go round
    struct Move {
      byte to, from;
    };
    Move moves[kMaxItems];
    std::size_t m = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (pos(j) >= k || items[j].k != Item::K::reg) continue;
      const byte dst = to.items[k - 1 - pos(j)].r;
      if (dst != items[j].r) moves[m++] = Move{dst, items[j].r};
    }
    while (m > 0 && ok) {
      bool moved = false;
      for (std::size_t a = 0; a < m && !moved; ++a) {
        bool read = false;
        for (std::size_t c = 0; c < m; ++c)
          if (c != a && moves[c].from == moves[a].to) read = true;
        if (read) continue;
        mov_rr(moves[a].to, moves[a].from);
        moves[a] = moves[--m];
        moved = true;
      }
      if (moved) continue;
      const Move x = moves[0];  // XCHG to,from
      b(0x87);
      rr(x.to, x.from);
      moves[0] = moves[--m];
      for (std::size_t c = 0; c < m; ++c) {
        if (moves[c].from == x.to) {
          moves[c].from = x.from;
        } else if (moves[c].from == x.from) {
          moves[c].from = x.to;
        }
      }
      for (std::size_t c = 0; c < m; ++c)
        if (moves[c].to == moves[c].from) moves[c--] = moves[--m];
    }
    for (std::size_t j = 0; j < n; ++j)
      if (pos(j) < k && items[j].k == Item::K::imm) mov_imm(to.items[k - 1 - pos(j)].r, items[j].v);
    keep_flags = false;
    restore(to);
  }
  // The head again, then back into the body while its flag holds; else
  // into the stub, which takes the stack to the `then`.
  void loop_back(const Ops& ops) {
    if (!head_done) {
      ok = false;
      return;
    }
    for (std::size_t j = 0; j < head_count && ok; ++j) one(ops[j]);
    if (head_compare != Op::none) {
      compare(head_compare, Use::loop);
    } else {
      need(1);
      settle_flags(n - 1);
      const byte r = items[n - 1].k == Item::K::flag ? items[n - 1].r : load(n - 1);
      b(0x85);
      rr(r, r);
      --n;
      loop_jump(kNE);
    }
    ended = true;
  }
  void loop_jump(byte cc) {
    expose();
    become(body);
    bs({0x0F, static_cast<byte>(0x80 | cc)});
    d32(body_at - (size + 4));
    b(opcode::kJmp);
    d32(stub_at - (size + 4));
  }

  void jump_if_not(byte cc) {
    expose();
    if (loops && !head_done && own_if) {
      head_if(cc);
      return;
    }
    keep_flags = true;
    spill();
    keep_flags = false;
    bs({0x0F, static_cast<byte>(0x80 | (cc ^ 1))});
    if (pending_n == std::size(pending)) ok = false;
    if (ok) pending[pending_n++] = size;
    d32(0);
  }
  void if_(const IrOp&) {
    need(1);
    settle_flags(n - 1);
    const byte r = items[n - 1].k == Item::K::flag ? items[n - 1].r : load(n - 1);
    b(0x85);
    rr(r, r);  // TEST r,r
    --n;
    jump_if_not(kNE);
  }
  void then_() {
    spill();
    if (pending_n == 0) return;
    const cell at = pending[--pending_n];
    const cell rel = size - (at + 4);
    for (int i = 0; i < 4; ++i) buf[at + i] = static_cast<byte>(rel >> (8 * i));
  }

  // a b op: a below, b on top. In this dialect `a b <` is true when a > b
  // and `a b >` when a < b.
  void compare(Op op, Use use, Op with = Op::none, cell number = 0) {
    need(2);
    if (use != Use::value) settle_flags(kMaxItems);
    const bool fused = use == Use::branch;
    if (fused && loops && !head_done && own_if) head_compare = op;
    if (items[n - 2].k == Item::K::sum || items[n - 2].k == Item::K::flag) load(n - 2);
    if (items[n - 1].k == Item::K::sum || items[n - 1].k == Item::K::flag) load(n - 1);
    if (!ok) return;
    const Item a = items[n - 2], bb = items[n - 1];
    byte cc = op == Op::eq ? kE : op == Op::ne ? kNE : op == Op::lt ? kG : kL;
    const auto swapped = [](byte c) { return c == kG ? kL : c == kL ? kG : c; };
    if (a.k == Item::K::imm && bb.k == Item::K::imm) {
      const auto x = static_cast<std::int32_t>(a.v), y = static_cast<std::int32_t>(bb.v);
      const bool t = op == Op::eq ? x == y : op == Op::ne ? x != y : op == Op::lt ? x > y : x < y;
      n -= 2;
      if (use == Use::select) {
        if (t) {
          push(Item{Item::K::imm, 0, number});
          alu(with);
        }
        return;
      }
      push(Item{Item::K::imm, 0, t ? ~cell{0} : 0});
      if (fused) if_(IrOp{Op::if_});
      if (use == Use::loop) {
        const byte r = load(n - 1);
        b(0x85);
        rr(r, r);
        --n;
        loop_jump(kNE);
      }
      return;
    }
    if (a.k == Item::K::reg) {
      if (bb.k == Item::K::imm) {
        alu_imm(7, a.r, bb.v);
      } else {
        b(0x3B);
        operand(a.r, bb);  // CMP a,b
      }
    } else if (bb.k == Item::K::reg) {
      if (a.k == Item::K::mem) {
        b(0x39);
        at_esi(bb.r, a.v);  // CMP [a],b
      } else {
        alu_imm(7, bb.r, a.v);  // CMP b,a
        cc = swapped(cc);
      }
    } else if (a.k == Item::K::mem && bb.k == Item::K::imm) {
      b(imm8(bb.v) ? 0x83 : 0x81);
      at_esi(7, a.v);
      if (imm8(bb.v)) {
        b(static_cast<byte>(bb.v));
      } else {
        d32(bb.v);
      }
    } else if (a.k == Item::K::imm) {  // b in memory
      b(imm8(a.v) ? 0x83 : 0x81);
      at_esi(7, bb.v);
      if (imm8(a.v)) {
        b(static_cast<byte>(a.v));
      } else {
        d32(a.v);
      }
      cc = swapped(cc);
    } else {  // both in memory
      const byte r = load(n - 2);
      b(0x3B);
      at_esi(r, bb.v);
    }
    n -= 2;
    if (fused) {
      jump_if_not(cc);
      return;
    }
    if (use == Use::loop) {
      loop_jump(cc);
      return;
    }
    if (use == Use::select) {
      // SETcc t / MOVZX t,t / NEG t / AND t,n / op r,t
      need(1);
      keep_flags = true;
      const byte r = own(n - 1);
      const byte t = alloc(true);
      keep_flags = false;
      bs({0x0F, static_cast<byte>(0x90 | cc)});
      rr(0, t);
      bs({0x0F, 0xB6});
      rr(t, t);
      b(0xF7);
      rr(3, t);
      alu_imm(4, t, number);
      const byte digit = with == Op::plus ? 0 : with == Op::or_ ? 1 : with == Op::minus ? 5 : 6;
      b(static_cast<byte>(0x03 | (digit << 3)));
      rr(r, t);
      return;
    }
    const byte r = alloc(true);
    bs({0x0F, static_cast<byte>(0x90 | cc)});
    rr(0, r);  // SETcc r8
    bs({0x0F, 0xB6});
    rr(r, r);  // MOVZX r,r8: the flag's NEG comes where it is needed
    push(Item{Item::K::flag, r});
  }

  void alu(Op op) {
    need(2);
    if (!ok) return;
    Item& a = items[n - 2];
    const Item bb = items[n - 1];
    if (a.k == Item::K::imm && bb.k == Item::K::imm) {
      const cell x = a.v, y = bb.v;
      a.v = op == Op::plus    ? x + y
            : op == Op::minus ? x - y
            : op == Op::and_  ? (x & y)
            : op == Op::or_   ? (x | y)
            : op == Op::xor_  ? (x ^ y)
                              : x * y;
      --n;
      return;
    }
    const auto regish = [](const Item& it) { return it.k == Item::K::reg || it.k == Item::K::sum; };
    if ((op == Op::plus || op == Op::minus) && bb.k == Item::K::imm && regish(a)) {
      a = Item{Item::K::sum, a.r, (a.k == Item::K::sum ? a.v : 0) + (op == Op::plus ? bb.v : 0 - bb.v)};
      if (a.v == 0) a.k = Item::K::reg;
      --n;
      return;
    }
    if (op == Op::plus && a.k == Item::K::imm && regish(bb)) {
      a = Item{Item::K::sum, bb.r, (bb.k == Item::K::sum ? bb.v : 0) + a.v};
      if (a.v == 0) a.k = Item::K::reg;
      --n;
      return;
    }
    if (op == Op::and_ && a.k == Item::K::flag && bb.k == Item::K::flag) {  // AND of 0/1s
      byte r = a.r;
      if (used(r, n - 2)) {
        r = alloc();
        mov_rr(r, a.r);
      }
      b(0x23);
      rr(r, bb.r);
      items[n - 2] = Item{Item::K::flag, r};
      --n;
      return;
    }
    if (op == Op::and_ && ((a.k == Item::K::flag && bb.k == Item::K::imm && bb.v == 1) ||
                           (bb.k == Item::K::flag && a.k == Item::K::imm && a.v == 1))) {
      items[n - 2] = Item{Item::K::reg, a.k == Item::K::flag ? a.r : bb.r};  // flag 1 and: the 0 or 1 itself
      --n;
      return;
    }
    if (bb.k == Item::K::sum || bb.k == Item::K::flag) load(n - 1);
    const bool commutes = op != Op::minus;
    std::size_t dst = n - 2, src = n - 1;
    if (commutes && (items[dst].k == Item::K::imm || (items[dst].k == Item::K::mem && items[src].k == Item::K::reg)))
      std::swap(dst, src);
    const byte r = own(dst);
    const Item s = items[src];
    const byte digit = op == Op::plus ? 0 : op == Op::or_ ? 1 : op == Op::and_ ? 4 : op == Op::minus ? 5 : 6;
    if (op == Op::mul) {
      if (s.k == Item::K::imm) {
        b(imm8(s.v) ? 0x6B : 0x69);
        rr(r, r);
        if (imm8(s.v)) {
          b(static_cast<byte>(s.v));
        } else {
          d32(s.v);
        }
      } else {
        bs({0x0F, 0xAF});
        operand(r, s);  // IMUL r,s: the low cell, as MUL's
      }
    } else if (s.k == Item::K::imm) {
      alu_imm(digit, r, s.v);
    } else {
      b(static_cast<byte>(0x03 | (digit << 3)));
      operand(r, s);
    }
    items[n - 2] = Item{Item::K::reg, r};
    --n;
  }

  void unary(Op op) {
    need(1);
    if (!ok) return;
    Item& t = items[n - 1];
    if (t.k == Item::K::imm) {
      t.v = op == Op::cells       ? t.v * 4
            : op == Op::cell_plus ? t.v + 4
            : op == Op::char_plus ? t.v + 1
            : op == Op::not_      ? ~t.v
                                  : 0 - t.v;
      return;
    }
    if ((op == Op::cell_plus || op == Op::char_plus) && (t.k == Item::K::reg || t.k == Item::K::sum)) {
      t = Item{Item::K::sum, t.r, (t.k == Item::K::sum ? t.v : 0) + (op == Op::cell_plus ? 4 : 1)};
      return;
    }
    const byte r = own(n - 1);
    switch (op) {
      case Op::cells:
        b(0xC1);
        rr(4, r);
        b(2);  // SHL r,2
        break;
      case Op::cell_plus:
        alu_imm(0, r, 4);
        break;
      case Op::char_plus:
        b(static_cast<byte>(0x40 + r));  // INC r
        break;
      case Op::not_:
        b(0xF7);
        rr(2, r);
        break;
      default:
        b(0xF7);
        rr(3, r);  // NEG r
        break;
    }
  }

  // The divisor on top, when it is a number 2^k (k >= 0): taken off, with
  // k; any other divisor refuses the run, and the division is laid as the
  // word divides.
  bool take_power_of_two(cell& d, byte& k) {
    need(2);
    if (!ok) return false;
    const Item top = items[n - 1];
    if (top.k != Item::K::imm || static_cast<std::int32_t>(top.v) < 1 || (top.v & (top.v - 1)) != 0) {
      ok = false;
      return false;
    }
    --n;
    d = top.v;
    k = 0;
    while ((cell{1} << k) != d) ++k;
    return true;
  }

  // By 2^k, rounding toward 0 as IDIV does; any other divisor is refused
  // and the division laid as it is.
  void divide() {
    cell d = 0;
    byte k = 0;
    if (!take_power_of_two(d, k) || d == 1) return;
    const auto s = static_cast<std::int32_t>(d);
    Item& a = items[n - 1];
    if (a.k == Item::K::imm) {
      a.v = static_cast<cell>(static_cast<std::int32_t>(a.v) / s);
      return;
    }
    const byte r = own(n - 1);
    const byte t = alloc();
    mov_rr(t, r);
    bs({0xC1});
    rr(7, t);
    b(31);  // SAR t,31
    bs({0xC1});
    rr(5, t);
    b(static_cast<byte>(32 - k));  // SHR t,32-k: 2^k-1 for a negative number
    b(0x01);
    rr(t, r);  // ADD r,t
    bs({0xC1});
    rr(7, r);
    b(k);  // SAR r,k
  }

  // --std's floored / and mod by 2^k: SAR r,k and AND r,2^k-1 (two's
  // complement rounds toward minus infinity, as floored division does); any
  // other divisor ends the run and is divided as the word divides.
  void floored(bool mod) {
    cell d = 0;
    byte k = 0;
    if (!take_power_of_two(d, k)) return;
    if (mod && d == 1) {  // the remainder by 1: 0, the dividend read as the word reads it
      discard(n - 1);
      push(Item{Item::K::imm, 0, 0});
      return;
    }
    if (!mod && d == 1) return;
    Item& a = items[n - 1];
    if (a.k == Item::K::imm) {
      a.v = mod ? (a.v & (d - 1)) : static_cast<cell>(static_cast<std::int32_t>(a.v) >> k);
      return;
    }
    const byte r = own(n - 1);
    if (mod) {
      alu_imm(4, r, d - 1);
    } else {
      b(0xC1);
      rr(7, r);
      b(k);  // SAR r,k
    }
  }

  // --std's lshift and rshift by a number below 32: SHL or SHR r,n; a count
  // in a register, or of 32 or more, ends the run.
  void shift(Op op) {
    need(2);
    if (!ok) return;
    const Item c = items[n - 1];
    if (c.k != Item::K::imm || c.v >= 32) {
      ok = false;
      return;
    }
    --n;
    Item& a = items[n - 1];
    if (a.k == Item::K::imm) {
      a.v = op == Op::lshift ? a.v << c.v : a.v >> c.v;
      return;
    }
    if (c.v == 0) return;
    const byte r = own(n - 1);
    b(0xC1);
    rr(op == Op::lshift ? 4 : 5, r);
    b(static_cast<byte>(c.v));
  }

  // --std's `u pick` with a number u: a copy of the item u below, taken in
  // hand as dup and over take theirs; a count in a register, or one deeper
  // than a run holds, ends the run.
  void pick() {
    need(1);
    if (!ok) return;
    const Item u = items[n - 1];
    if (u.k != Item::K::imm || u.v > kMaxItems - 4) {
      ok = false;
      return;
    }
    --n;
    need(u.v + 1);
    Item copy = items[n - 1 - u.v];
    if (copy.k == Item::K::mem) copy.must_read = true;  // the word reads it, whatever becomes of the copy
    push(copy);
  }

  void fetch(bool byte_wide) {
    need(1);
    if (!ok) return;
    const std::size_t i = n - 1;
    const Item a = items[i];
    byte rd;
    if (a.k == Item::K::imm) {
      rd = alloc();
      if (!byte_wide && rd == kEax) {
        b(0xA1);
        d32(a.v);
        items[i] = Item{Item::K::reg, rd};
        return;
      }
    } else {
      if (a.k == Item::K::mem || a.k == Item::K::flag) load(i);
      const byte rs = items[i].r;
      rd = used(rs, i) ? alloc() : rs;
    }
    if (byte_wide)
      bs({0x0F, 0xB6});  // MOVZX rd,BYTE [a]
    else
      b(0x8B);  // MOV rd,[a]
    at_address(rd, items[i]);
    items[i] = Item{Item::K::reg, rd};
  }

  // x a !, x a c!, x a +!
  void store(Op op) {
    need(2);
    read_all();
    if (!ok) return;
    if (items[n - 2].k == Item::K::sum || items[n - 2].k == Item::K::flag) load(n - 2);
    if (items[n - 1].k == Item::K::flag) load(n - 1);
    if (op == Op::cstore && items[n - 2].k == Item::K::reg) load(n - 2, true);
    const Item x = items[n - 2], a = items[n - 1];
    if (x.k == Item::K::imm) {
      if (op == Op::cstore) {
        b(0xC6);
        at_address(0, a);
        b(static_cast<byte>(x.v));
      } else if (op == Op::add_store) {
        b(imm8(x.v) ? 0x83 : 0x81);
        at_address(0, a);
        if (imm8(x.v)) {
          b(static_cast<byte>(x.v));
        } else {
          d32(x.v);
        }
      } else {
        b(0xC7);
        at_address(0, a);
        d32(x.v);
      }
    } else {
      b(op == Op::cstore ? 0x88 : op == Op::add_store ? 0x01 : 0x89);
      at_address(x.r, a);
    }
    n -= 2;
    expose();
  }
  void step(Op op) {  // ++ --
    need(1);
    read_all();
    if (items[n - 1].k == Item::K::flag) load(n - 1);
    if (!ok) return;
    b(0xFF);
    at_address(op == Op::incr ? 0 : 1, items[n - 1]);
    --n;
    expose();
  }

  void one(const IrOp& x) {
    switch (x.op) {
      case Op::lit:
        push(Item{Item::K::imm, 0, x.n});
        break;
      case Op::dup:
        need(1);
        push(items[n - 1]);
        break;
      case Op::over:
        need(2);
        push(items[n - 2]);
        break;
      case Op::swap:
        need(2);
        std::swap(items[n - 1], items[n - 2]);
        break;
      case Op::rot: {
        need(3);
        const Item a = items[n - 3];
        remove(n - 3);
        push(a);
        break;
      }
      case Op::minus_rot: {
        need(3);
        const Item c = items[n - 1];
        --n;
        insert(n - 2, c);
        break;
      }
      case Op::nip:
        need(2);
        discard(n - 2);
        break;
      case Op::tuck:
        need(2);
        insert(n - 2, items[n - 1]);
        break;
      case Op::two_dup:
        need(2);
        push(items[n - 2]);
        push(items[n - 2]);
        break;
      case Op::drop:
        need(1);
        discard(n - 1);
        expose();
        break;
      case Op::two_drop:
        need(2);
        discard(n - 1);
        discard(n - 1);
        expose();
        break;
      case Op::plus:
      case Op::minus:
      case Op::and_:
      case Op::or_:
      case Op::xor_:
      case Op::mul:
        alu(x.op);
        break;
      case Op::eq:
      case Op::ne:
      case Op::lt:
      case Op::gt:
        compare(x.op, Use::value);
        break;
      case Op::cells:
      case Op::cell_plus:
      case Op::char_plus:
      case Op::not_:
      case Op::neg:
        unary(x.op);
        break;
      case Op::divide:
        divide();
        break;
      case Op::floored_divide:
      case Op::floored_mod:
        floored(x.op == Op::floored_mod);
        break;
      case Op::lshift:
      case Op::rshift:
        shift(x.op);
        break;
      case Op::pick:
        pick();
        break;
      case Op::fetch:
      case Op::cfetch:
        fetch(x.op == Op::cfetch);
        break;
      case Op::store:
      case Op::cstore:
      case Op::add_store:
        store(x.op);
        break;
      case Op::incr:
      case Op::decr:
        step(x.op);
        break;
      case Op::chars:
        break;
      case Op::then_:
        then_();
        break;
      case Op::settle:
        spill();
        break;
      case Op::zero_eq:  // never in a run: ops_of() gives 0= and 0<> as a 0 and a comparison
      case Op::zero_ne:
      case Op::if_:
      case Op::loop:
      case Op::none:
        ok = false;
        break;
    }
  }
};

// The runs of the definition being compiled, and the definitions made of
// runs alone, which a later run takes in as ops instead of as bytes.
struct Runs {
  bool active = false;  // the code that ends at `end` is a run from `from`
  cell from = 0, end = 0;
  Ops ops;
  // What the last Code handed out holds, until laid() says it is there.
  Ops offered;
  bool offered_run = false;
  bool offered_closes = false;  // it ends with an if
  bool offered_fresh = false;   // a run of its own, not the last one made longer
  // The definition: while all of it is runs, its ops before the run.
  bool whole = false;
  cell def_start = 0, def_end = 0;
  Ops def_ops;
  // A call of the definition itself right after its runs: their ops, and
  // where the call ends (0 for none), for `;;` to make a loop of.
  Ops self_ops;
  cell self_end = 0;
};
Runs runs;
std::unordered_map<cell, Ops> recorded;

// The run ends here: the definition's ops go on after it.
void close_run(Op marker) {
  if (runs.active && runs.whole) {
    runs.def_ops.insert(runs.def_ops.end(), runs.ops.begin(), runs.ops.end());
    runs.def_end = runs.end;
    if (marker != Op::none) runs.def_ops.push_back(IrOp{marker});
    if (runs.def_ops.size() > kRunOps) runs.whole = false;
  } else if (runs.whole && marker == Op::then_) {
    runs.def_ops.push_back(IrOp{marker});
  }
  runs.active = false;
  runs.ops.clear();
}

void keep_record() {
  close_run(Op::settle);
  // its end is the end of the run that takes it in
  while (!runs.def_ops.empty() && runs.def_ops.back().op == Op::settle) runs.def_ops.pop_back();
  if (runs.whole && runs.def_end > runs.def_start) recorded[runs.def_start] = runs.def_ops;
  runs.whole = false;
  runs.def_ops.clear();
}

// The ops of a definition made of runs alone, when its code is still what
// they lay followed by a return.
Ops recorded_ops(cell xt, cell h) {
  const auto it = recorded.find(xt);
  if (it == recorded.end() || xt == runs.def_start) return {};
  Gen g;
  if (!g.run(it->second, true) || xt + g.size >= h) return {};
  if (std::memcmp(ptr(xt), g.buf.data(), g.size) != 0 || *ptr(xt + g.size) != opcode::kRet) return {};
  Ops ops = it->second;
  for (IrOp& op : ops)
    if (op.op == Op::if_) op.n = 1;  // taken in
  return ops;
}

// What a reference to xt does, as ops, when a run can take it.
Ops ops_of(cell xt, cell h) {
  const byte first = *ptr(xt);
  if (first == opcode::kCall) {
    const cell target = call_target(xt);
    if (target == code_addr(&do_var)) return {IrOp{Op::lit, data_field(xt)}};  // a variable, a created word
    return {};
  }
  cell code = xt;
  if (first == opcode::kJmp) code = call_target(xt);
  if (const Op op = known(code); op != Op::none) {
    // --std's 0= and 0<>: a comparison with the number 0, so that `0= if`
    // is a compare and a jump, and `dup 0= if` compares in place
    if (op == Op::zero_eq || op == Op::zero_ne) return {IrOp{Op::lit, 0}, IrOp{op == Op::zero_eq ? Op::eq : Op::ne}};
    return {IrOp{op}};
  }
  // a --fast variable or constant: push, MOV EAX,n or MOV EAX,[n], return
  const byte* p = ptr(code);
  if (std::memcmp(p, kPush, kPushSize) == 0 && (p[5] == 0xB8 || p[5] == 0xA1) && p[10] == opcode::kRet) {
    cell n;
    std::memcpy(&n, p + 6, sizeof n);
    if (p[5] == 0xB8) return {IrOp{Op::lit, n}};
    return {IrOp{Op::lit, n}, IrOp{Op::fetch}};
  }
  return recorded_ops(xt, h);
}

// The run that ends at h with `more` after it, or a new run of `more` at h;
// false when no run can take it.
bool offer(const Ops& more, cell h, bool closes, Code& out) {
  auto try_run = [&](const Ops& ops, cell from) {
    if (ops.size() > kRunOps) return false;
    Gen g;
    if (!g.run(ops, false) || g.if_open != closes) return false;
    out = Code{};
    out.from = from;
    out.size = g.size;
    std::memcpy(out.bytes.data(), g.buf.data(), g.size);
    out.branch_at = g.open_if;
    out.run = true;
    runs.offered = ops;
    runs.offered_run = true;
    runs.offered_closes = closes;
    return true;
  };
  if (runs.active && runs.end == h) {
    Ops ops = runs.ops;
    ops.insert(ops.end(), more.begin(), more.end());
    if (try_run(ops, runs.from)) {
      runs.offered_fresh = false;
      return true;
    }
  }
  close_run(Op::settle);
  runs.offered_fresh = true;
  return try_run(more, h);
}

}  // namespace

cell inlinable(cell code, cell limit, cell max) {
  cell pos = code;
  std::int32_t targets[16];
  cell jumps = 0;
  while (pos < limit && pos - code <= max) {
    bool end = false, has_jump = false;
    std::int32_t rel = 0;
    const cell n = instruction(ptr(pos), &end, &rel, &has_jump);
    if (n == 0 || pos + n > limit) return 0;
    if (end) {
      const cell length = pos - code;
      if (length > max) return 0;
      // every jump lands inside the code or right after it, where the code
      // that follows the copy takes the return's place
      for (cell i = 0; i < jumps; ++i) {
        if (targets[i] < 0 || static_cast<cell>(targets[i]) > length) return 0;
      }
      return length;
    }
    if (has_jump) {
      if (jumps == 16) return 0;
      targets[jumps++] = static_cast<std::int32_t>(pos + n - code) + rel;
    }
    pos += n;
  }
  return 0;
}

namespace {

// A library word that checks before it works (>r r> r@): its few
// instructions up to a return, then MOV EDX,word / JMP EDX, where its
// checks send what they do not take, to the prelude's word of that name.
// In place of its call: the checks, the last one turned round to jump into
// the work when it passes, else falling into a call of the prelude's word
// (MOV EDX,word / CALL EDX) and a jump past the work:
//
//   checks... / Jcc' work / MOV EDX,word / CALL EDX / JMP end / work: ... end:
bool checked_path(cell code, cell limit, Out& o) {
  cell pos = code;
  struct Jump {
    cell at, end;  // its displacement and the instruction's end, from code
    bool wide;
    std::int32_t target;  // from code
  } jumps[8];
  cell count = 0;
  while (pos < limit && pos - code <= kMaxInline) {
    bool end = false, has_jump = false;
    std::int32_t rel = 0;
    const cell n = instruction(ptr(pos), &end, &rel, &has_jump);
    if (n == 0 || pos + n > limit) return false;
    if (end) break;
    if (has_jump) {
      if (count == std::size(jumps)) return false;
      const bool wide = n >= 5;
      const cell at = pos + n - (wide ? 4 : 1) - code;
      jumps[count++] = {at, pos + n - code, wide, static_cast<std::int32_t>(pos + n - code) + rel};
    }
    pos += n;
  }
  const cell k = pos - code;
  if (k == 0 || k > kMaxInline || count == 0 || pos + 8 > limit + 8) return false;
  const byte* p = ptr(pos);
  if (p[0] != opcode::kRet || p[1] != 0xBA || p[6] != 0xFF || p[7] != 0xE2) return false;
  // the last check: a short Jcc to the prelude's word, the work after it
  const Jump& last = jumps[count - 1];
  const byte last_op = *ptr(code + last.at - 1);
  if (last.wide || static_cast<cell>(last.target) != k + 1 || last_op < 0x70 || last_op > 0x7F) return false;
  const cell split = last.end;  // where the work begins
  constexpr cell kStub = 9;     // MOV EDX,word / CALL EDX / JMP rel8
  if (k - split > 127) return false;
  auto moved = [&](std::int32_t t) -> std::int32_t {
    if (t >= 0 && static_cast<cell>(t) < split) return t;
    if (static_cast<cell>(t) >= split && static_cast<cell>(t) <= k) return t + kStub;  // the work, or its end
    if (static_cast<cell>(t) == k + 1) return static_cast<std::int32_t>(split);        // the prelude's word
    return -1;
  };
  const cell base = o.code.size;
  o.copy(code, split);
  o.b({0xBA});
  o.copy(pos + 2, 4);                                     // MOV EDX,word
  o.b({0xFF, 0xD2, 0xEB, static_cast<byte>(k - split)});  // CALL EDX / JMP end
  o.copy(code + split, k - split);
  for (cell i = 0; i < count; ++i) {
    const Jump& j = jumps[i];
    std::int32_t to = moved(j.target);
    const bool turned = i == count - 1;
    if (turned) to = static_cast<std::int32_t>(split + kStub);
    if (to < 0) {
      o.code.size = base;
      return false;
    }
    const cell shift = j.at < split ? 0 : kStub;
    const std::int32_t d = to - static_cast<std::int32_t>(j.end + shift);
    byte* at = &o.code.bytes[base + j.at + shift];
    if (turned) at[-1] = static_cast<byte>(last_op ^ 1);
    if (j.wide) {
      std::memcpy(at, &d, 4);
    } else if (d >= -128 && d <= 127) {
      *at = static_cast<byte>(d);
    } else {
      o.code.size = base;
      return false;
    }
  }
  return true;
}

}  // namespace

bool optimising_on = false;

void set_optimising(bool on) {
  definition = 0;
  runs = Runs{};
  recorded.clear();
  optimising_on = on;
}

void begin_definition(cell start) {
  keep_record();
  forget();
  definition = start;
  runs.whole = true;
  runs.def_start = start;
  runs.def_end = start;
}

void forget() {
  runs.self_end = 0;
  close_run(Op::then_);
}

bool loop_back(cell h, Code& code) {
  if (runs.self_end == 0 || runs.self_end != h) return false;
  runs.self_end = 0;
  // one if of its own, and no then of its own: the ifs and thens of
  // definitions taken in are marked 1
  std::size_t ifs = 0;
  long thens = 0;
  for (const IrOp& op : runs.self_ops) {
    if (op.op == Op::if_ && op.n == 0) ++ifs;
    if (op.op == Op::if_ && op.n != 0) ++thens;
    if (op.op == Op::then_) --thens;
  }
  if (ifs != 1 || thens != 0 || runs.self_ops.size() + 1 > kRunOps) return false;
  Ops ops = runs.self_ops;
  ops.push_back(IrOp{Op::loop});
  Gen g;
  g.loops = true;
  if (!g.run(ops, false)) return false;
  code = Code{};
  code.from = runs.def_start;
  code.size = g.size;
  std::memcpy(code.bytes.data(), g.buf.data(), g.size);
  code.branch_at = g.open_if;
  return true;
}

Code literal(cell n, cell h) {
  runs.self_end = 0;
  Code code;
  if (offer({IrOp{Op::lit, n}}, h, false, code)) return code;
  // a run of one number always fits; the ordinary push all the same
  Out o = start(h);
  o.push(n);
  runs.offered_run = false;
  return o.code;
}

Code reference(cell xt, cell h) {
  runs.self_end = 0;
  if (xt == definition && runs.whole && runs.active && runs.end == h) {
    runs.self_ops = runs.def_ops;
    runs.self_ops.insert(runs.self_ops.end(), runs.ops.begin(), runs.ops.end());
    runs.self_end = h + kCallSize;
  }
  if (const Ops ops = ops_of(xt, h); !ops.empty()) {
    Code code;
    if (offer(ops, h, false, code)) return code;
  }
  close_run(Op::settle);
  runs.offered_run = false;
  Out o = start(h);
  const byte first = *ptr(xt);
  if (first == opcode::kCall) {
    const cell target = call_target(xt);
    if (*ptr(target) == opcode::kCall && call_target(target) == code_addr(&does_enter)) {
      // a does> word: its address, then the defining word's body
      o.push(data_field(xt));
      const cell body = data_field(target);
      const cell limit = in_code_space(body) ? std::min(h, body + kMaxInline + 1) : body + kMaxInline + 1;
      if (const cell n = body < definition || body >= h ? inlinable(body, limit, kMaxInline) : 0; n != 0) {
        o.copy(body, n);
      } else {
        o.call(body);
      }
      return o.code;
    }
  }
  // a word in the --fast library whose code is a jump to its few
  // instructions: those instructions
  cell code = xt;
  if (first == opcode::kJmp) code = call_target(xt);
  const bool own = code >= definition && code < h;  // the definition being made
  const cell limit = in_code_space(code) ? std::min(h, code + kMaxInline + 1) : code + kMaxInline + 1;
  const cell n = own ? 0 : inlinable(code, limit, kMaxInline);
  if (n != 0) {
    o.copy(code, n);
  } else if (!own && checked_path(code, limit, o)) {
  } else {
    o.call(xt);
  }
  return o.code;
}

Code if_branch(cell h) {
  runs.self_end = 0;
  Code code;
  if (offer({IrOp{Op::if_}}, h, true, code)) return code;
  // TEST EAX,EAX / LODSD / JZ rel32, should even a run of one if not fit
  Out o = start(h);
  o.b({0x85, 0xC0, 0xAD, 0x0F, 0x84});
  o.code.branch_at = o.code.size;
  o.cell32(0);
  runs.offered_run = false;
  return o.code;
}

void laid(const Code& code) {
  if (!code.run || !runs.offered_run) {
    close_run(Op::settle);
    runs.whole = false;
    return;
  }
  runs.offered_run = false;
  if (runs.offered_fresh && runs.whole && code.from != runs.def_end) runs.whole = false;
  runs.active = true;
  runs.from = code.from;
  runs.end = code.from + code.size;
  runs.ops = std::move(runs.offered);
  runs.offered.clear();
  if (runs.offered_closes) close_run(Op::none);
}

}  // namespace forth::shapes
