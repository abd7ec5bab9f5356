#include "kernel/code_shapes.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>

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
  // --std's own: division and remainder that round toward minus infinity,
  // and the logical shifts
  floored_divide,
  floored_mod,
  lshift,
  rshift,
  pick,
  zero_eq,  // 0=
  zero_ne   // 0<>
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

// What dup and over lay down: SUB ESI,4 / MOV [ESI],EAX, and for over
// MOV EAX,[ESI+4].
enum class Copy { none, dup, over };
constexpr byte kOver[] = {0x83, 0xEE, 0x04, 0x89, 0x06, 0x8B, 0x46, 0x04};

struct State {
  cell definition = 0;  // where the definition being compiled begins
  // The number laid last, when nothing came after it: from..end.
  bool literal = false;
  cell literal_from = 0, literal_end = 0, literal_value = 0;
  // The comparison laid last, when nothing came after it, and its operand
  // when it was a number.
  Op compare = Op::none;
  cell compare_from = 0, compare_end = 0;
  bool compare_literal = false;
  cell compare_value = 0;
  // The copy laid last (dup, over), when only a number came after it: the
  // comparison of that copy with the number needs no copy at all.
  Copy copy = Copy::none;
  cell copy_from = 0, copy_end = 0;
  Copy compare_copy = Copy::none;
};

State state;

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
  // CMP DWORD [ESI],n
  void cmp_second(cell n) {
    const auto s = static_cast<std::int32_t>(n);
    if (s >= -128 && s <= 127) {
      b({0x83, 0x3E, static_cast<byte>(n)});
    } else {
      b({0x81, 0x3E});
      cell32(n);
    }
  }
  // An ALU operation on EAX with an immediate: /digit of 83 ib or 81 id,
  // and the one-byte form for EAX with id.
  void alu(byte digit, cell n) {
    const auto s = static_cast<std::int32_t>(n);
    if (s >= -128 && s <= 127) {
      b({0x83, static_cast<byte>(0xC0 | (digit << 3)), static_cast<byte>(n)});
    } else {
      b({static_cast<byte>(0x05 | (digit << 3))});
      cell32(n);
    }
  }
};

Out start(cell from) {
  Out o;
  o.code.from = from;
  return o;
}

bool literal_before(cell h) { return state.literal && state.literal_end == h; }

// A number followed by `op`: the shape that takes the number as its operand
// instead of pushing it, laid from where the number began. False when there
// is none for this operation.
bool fold(Op op, cell n, Out& o) {
  switch (op) {
    case Op::plus:
      o.alu(0, n);
      return true;  // ADD EAX,n
    case Op::minus:
      o.alu(5, n);
      return true;  // SUB EAX,n
    case Op::and_:
      o.alu(4, n);
      return true;  // AND EAX,n
    case Op::or_:
      o.alu(1, n);
      return true;  // OR EAX,n
    case Op::xor_:
      o.alu(6, n);
      return true;  // XOR EAX,n
    case Op::mul:
      o.b({0x69, 0xC0});
      o.cell32(n);
      return true;  // IMUL EAX,EAX,n
    case Op::eq:
      o.alu(5, n);
      o.b({0x83, 0xE8, 0x01, 0x19, 0xC0});
      return true;  // SUB / SUB 1 / SBB
    case Op::ne:
      o.alu(5, n);
      o.b({0xF7, 0xD8, 0x19, 0xC0});
      return true;  // SUB / NEG / SBB
    // a n <: n < a, a n >: n > a; CMP EAX,n / SETG or SETL / MOVZX / NEG
    case Op::lt:
      o.alu(7, n);
      o.b({0x0F, 0x9F, 0xC0, 0x0F, 0xB6, 0xC0, 0xF7, 0xD8});
      return true;
    case Op::gt:
      o.alu(7, n);
      o.b({0x0F, 0x9C, 0xC0, 0x0F, 0xB6, 0xC0, 0xF7, 0xD8});
      return true;
    case Op::fetch:  // push, MOV EAX,[n]
      for (byte x : kPush) o.b({x});
      o.b({0xA1});
      o.cell32(n);
      return true;
    case Op::cfetch:  // push, MOVZX EAX,BYTE [n]
      for (byte x : kPush) o.b({x});
      o.b({0x0F, 0xB6, 0x05});
      o.cell32(n);
      return true;
    case Op::store:
      o.b({0xA3});
      o.cell32(n);
      o.b({0xAD});
      return true;  // MOV [n],EAX / LODSD
    case Op::cstore:
      o.b({0x88, 0x05});
      o.cell32(n);
      o.b({0xAD});
      return true;  // MOV [n],AL / LODSD
    case Op::add_store:
      o.b({0x01, 0x05});
      o.cell32(n);
      o.b({0xAD});
      return true;  // ADD [n],EAX / LODSD
    case Op::incr:
      o.b({0xFF, 0x05});
      o.cell32(n);
      return true;  // INC DWORD [n]
    case Op::decr:
      o.b({0xFF, 0x0D});
      o.cell32(n);
      return true;  // DEC DWORD [n]
    case Op::cells:
      o.push(n * 4);
      return true;
    case Op::divide: {
      // by 2^k, rounding toward 0 as IDIV does: CDQ / AND EDX,2^k-1 / ADD
      // EAX,EDX / SAR EAX,k; any other divisor (0 faults) is divided
      const auto s = static_cast<std::int32_t>(n);
      if (s < 2 || (n & (n - 1)) != 0) return false;
      byte k = 0;
      while ((cell{1} << k) != n) ++k;
      o.b({0x99, 0x81, 0xE2});
      o.cell32(n - 1);
      o.b({0x01, 0xD0, 0xC1, 0xF8, k});
      return true;
    }
    case Op::drop:
      return true;  // nothing at all
    case Op::floored_divide:
    case Op::floored_mod: {
      // by 2^k (k >= 1), rounding toward minus infinity: SAR EAX,k, and the
      // remainder AND EAX,2^k-1; any other divisor is divided
      const auto s = static_cast<std::int32_t>(n);
      if (s < 2 || (n & (n - 1)) != 0) return false;
      if (op == Op::floored_mod) {
        o.alu(4, n - 1);
        return true;
      }
      byte k = 0;
      while ((cell{1} << k) != n) ++k;
      o.b({0xC1, 0xF8, k});
      return true;
    }
    case Op::lshift:
    case Op::rshift:
      // SHL or SHR EAX,n; a count of 32 or more is shifted as the
      // instruction with CL shifts it, by its low five bits
      if (n >= 32) return false;
      o.b({0xC1, static_cast<byte>(op == Op::lshift ? 0xE0 : 0xE8), static_cast<byte>(n)});
      return true;
    case Op::pick:
      // the push, then MOV EAX,[ESI+4n]: the item n below the old top, as
      // the index would find it; a count past the stack reads there too
      if (n > 31) return false;
      for (byte x : kPush) o.b({x});
      o.b({0x8B, 0x46, static_cast<byte>(4 * n)});
      return true;
    case Op::swap:
    case Op::rot:
    case Op::zero_eq:
    case Op::zero_ne:
    case Op::none:
      break;
  }
  return false;
}

bool is_compare(Op op) { return op == Op::eq || op == Op::ne || op == Op::lt || op == Op::gt; }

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

bool optimising_on = false;

void set_optimising(bool on) {
  state = State{};
  optimising_on = on;
}

void begin_definition(cell start) {
  forget();
  state.definition = start;
}

void forget() {
  state.literal = false;
  state.compare = Op::none;
  state.copy = Copy::none;
}

Code literal(cell n, cell h) {
  Out o = start(h);
  o.push(n);
  o.code.kind = Code::Kind::number;
  return o.code;
}

Code reference(cell xt, cell h) {
  Out o = start(h);
  const byte first = *ptr(xt);
  if (first == opcode::kCall) {
    const cell target = call_target(xt);
    if (target == code_addr(&do_var)) {  // a variable, a created word: its address
      o.push(data_field(xt));
      o.code.kind = Code::Kind::number;
      return o.code;
    }
    if (*ptr(target) == opcode::kCall && call_target(target) == code_addr(&does_enter)) {
      // a does> word: its address, then the defining word's body
      o.push(data_field(xt));
      const cell body = data_field(target);
      const cell limit = in_code_space(body) ? std::min(h, body + kMaxInline + 1) : body + kMaxInline + 1;
      if (const cell n = body < state.definition || body >= h ? inlinable(body, limit, kMaxInline) : 0; n != 0) {
        o.copy(body, n);
      } else {
        o.call(body);
      }
      return o.code;
    }
  }
  // a word in the --fast library whose code is a jump to its few
  // instructions (variables, constants): those instructions
  cell code = xt;
  if (first == opcode::kJmp) code = call_target(xt);
  const Op op = known(code);
  if (op != Op::none && literal_before(h)) {
    Out f = start(state.literal_from);
    if (fold(op, state.literal_value, f)) {
      if (is_compare(op)) {
        state.compare = op;
        state.compare_from = state.literal_from;
        state.compare_literal = true;
        state.compare_value = state.literal_value;
        state.compare_copy = Copy::none;
        if (state.copy != Copy::none && state.copy_end == state.literal_from) {
          state.compare_copy = state.copy;
          state.compare_from = state.copy_from;  // the copy goes too, if an `if` follows
        }
      }
      f.code.kind = is_compare(op) ? Code::Kind::comparison : op == Op::cells ? Code::Kind::number : Code::Kind::other;
      return f.code;
    }
  }
  if (op == Op::swap) {
    // An XCHG with memory locks the bus, at a cost of tens of cycles: the
    // same by moves, MOV EDX,[ESI] / MOV [ESI],EAX / MOV EAX,EDX
    o.b({0x8B, 0x16, 0x89, 0x06, 0x89, 0xD0});
  } else if (op == Op::rot) {  // MOV EDX,[ESI+4] / MOV ECX,[ESI] / MOV [ESI+4],ECX / MOV [ESI],EAX / MOV EAX,EDX
    o.b({0x8B, 0x56, 0x04, 0x8B, 0x0E, 0x89, 0x4E, 0x04, 0x89, 0x06, 0x89, 0xD0});
  } else if (op == Op::lt) {  // CMP EAX,[ESI] / SETL / MOVZX / NEG / ADD ESI,4
    o.b({0x3B, 0x06, 0x0F, 0x9C, 0xC0, 0x0F, 0xB6, 0xC0, 0xF7, 0xD8, 0x83, 0xC6, 0x04});
  } else {
    const bool own = code >= state.definition && code < h;  // the definition being made
    const cell limit = in_code_space(code) ? std::min(h, code + kMaxInline + 1) : code + kMaxInline + 1;
    const cell n = own ? 0 : inlinable(code, limit, kMaxInline);
    if (n == 0) {
      o.call(xt);
      return o.code;
    }
    o.copy(code, n);
    // the few instructions of a --fast variable push its address as a number does
    if (n == kPushSize + 5 && std::memcmp(o.code.bytes.data(), kPush, kPushSize) == 0 &&
        o.code.bytes[kPushSize] == 0xB8)
      o.code.kind = Code::Kind::number;
  }
  if (is_compare(op)) {
    state.compare = op;
    state.compare_from = h;
    state.compare_literal = false;
    o.code.kind = Code::Kind::comparison;
  }
  if (op == Op::zero_eq || op == Op::zero_ne) {
    // --std's 0= and 0<>: a comparison with the number 0, which a dup
    // right before leaves to be compared in place
    state.compare = op == Op::zero_eq ? Op::eq : Op::ne;
    state.compare_from = h;
    state.compare_literal = true;
    state.compare_value = 0;
    state.compare_copy = Copy::none;
    if (state.copy == Copy::dup && state.copy_end == h) {
      state.compare_copy = Copy::dup;
      state.compare_from = state.copy_from;
    }
    o.code.kind = Code::Kind::comparison;
  }
  return o.code;
}

Code if_branch(cell h) {
  if (state.compare != Op::none && state.compare_end == h) {
    Out o = start(state.compare_from);
    // The jump over the body when the flag would be 0.
    byte jcc = 0;
    if (state.compare_literal) {
      if (state.compare_copy == Copy::dup) {
        o.alu(7, state.compare_value);  // CMP EAX,n: the value stays
      } else if (state.compare_copy == Copy::over) {
        o.cmp_second(state.compare_value);  // CMP DWORD [ESI],n: the same
      } else {
        o.alu(7, state.compare_value);  // CMP EAX,n
        o.b({0xAD});                    // LODSD
      }
      // a n =: a = n; a n <: n < a, so a > n; a n >: a < n
      jcc = state.compare == Op::eq ? 0x85 : state.compare == Op::ne ? 0x84 : state.compare == Op::lt ? 0x8E : 0x8D;
    } else {
      // CMP EAX,[ESI] / MOV EAX,[ESI+4] / LEA ESI,[ESI+8]: a b with b in EAX
      o.b({0x3B, 0x06, 0x8B, 0x46, 0x04, 0x8D, 0x76, 0x08});
      // a b <: b < a; a b >: b > a
      jcc = state.compare == Op::eq ? 0x85 : state.compare == Op::ne ? 0x84 : state.compare == Op::lt ? 0x8D : 0x8E;
    }
    o.b({0x0F, jcc});
    o.code.branch_at = o.code.size;
    o.cell32(0);
    return o.code;
  }
  if (state.copy == Copy::dup && state.copy_end == h) {
    Out o = start(state.copy_from);
    o.b({0x85, 0xC0, 0x0F, 0x84});  // dup if: TEST EAX,EAX / JZ rel32, the value stays
    o.code.branch_at = o.code.size;
    o.cell32(0);
    return o.code;
  }
  Out o = start(h);
  o.b({0x85, 0xC0, 0xAD, 0x0F, 0x84});  // TEST EAX,EAX / LODSD / JZ rel32
  o.code.branch_at = o.code.size;
  o.cell32(0);
  return o.code;
}

void laid(const Code& code) {
  const cell end = code.from + code.size;
  state.literal = code.kind == Code::Kind::number;
  if (state.literal) {
    // the number is the cell after MOV EAX (B8), or 0 (XOR EAX,EAX)
    state.literal_from = code.from;
    state.literal_end = end;
    state.literal_value = 0;
    if (code.size == kPushSize + 5) std::memcpy(&state.literal_value, &code.bytes[kPushSize + 1], 4);
  }
  if (code.kind == Code::Kind::comparison) {
    state.compare_end = end;
  } else {
    state.compare = Op::none;
  }
  if (code.kind != Code::Kind::number) {
    state.copy = Copy::none;
    if (code.size == kPushSize && std::memcmp(code.bytes.data(), kPush, kPushSize) == 0) state.copy = Copy::dup;
    if (code.size == sizeof kOver && std::memcmp(code.bytes.data(), kOver, sizeof kOver) == 0) state.copy = Copy::over;
    state.copy_from = code.from;
    state.copy_end = end;
  }
}

}  // namespace forth::shapes
