#include "kernel/dictionary.hpp"

#include <cstddef>
#include <cstring>

#include "kernel/compiler.hpp"
#include "kernel/emitter.hpp"
#include "kernel/faults.hpp"
#include "kernel/interpreter.hpp"
#include "kernel/runtime.hpp"

namespace forth {

namespace {

bool name_is(cell h, const byte* name, cell len) {
  return header::length(h) == static_cast<byte>(len) && std::memcmp(header::name(h), name, len) == 0;
}

}  // namespace

// An index of the forth chain, so that a look-up costs the same however many
// words there are: name -> newest header with that name. It describes the
// chain whose newest header is `head`; when the chain head holds anything
// else (a definition was rolled back, or the cell was stored into) it is
// built again from the chain itself, so the chain always has the last word.
// `bytes` searches it too, in runtime.S, at the offsets of layout.h.
class ChainIndex {
 public:
  void clear() {
    if (used_ != 0) std::memset(slots_, 0, sizeof(cell) * size());
    mask_ = kFirstSize - 1;
    used_ = 0;
    head_ = 0;
    unindexed_ = false;
  }

  cell find(cell head, const byte* name, cell len) {
    if (head != head_) rebuild(head);
    if (unindexed_) return find_header(head, name, len);
    for (cell i = hash(name, len) & mask();; i = (i + 1) & mask()) {
      const cell h = slots_[i];
      if (h == 0) return 0;
      if (name_is(h, name, len)) return h;
    }
  }

  // A header was linked at the head of the indexed chain.
  void linked(cell h, cell previous_head) {
    if (previous_head != head_ || 2 * (used_ + 1) > size()) return rebuild(h);
    insert(h, true);
    head_ = h;
  }

 private:
  // The table grows as the dictionary does (so a small one touches little
  // memory) and stays at most half full.
  static constexpr cell kFirstSize = 1024;
  static constexpr cell kMaxSize = 1u << 16;
  static_assert(kMaxSize / 2 > kHeaderSpaceSize / (header::kName + 1) + 256, "room for every header");

  static constexpr cell hash(const char* name, cell len) {
    cell x = 2166136261u;
    for (cell i = 0; i < len; ++i) x = (x ^ static_cast<byte>(name[i])) * 16777619u;
    return x;
  }
  static cell hash(const byte* name, cell len) { return hash(reinterpret_cast<const char*>(name), len); }
  cell mask() const { return mask_; }
  cell size() const { return mask_ + 1; }

  void insert(cell h, bool newer) {
    const byte len = header::length(h);
    for (cell i = hash(header::name(h), len) & mask();; i = (i + 1) & mask()) {
      if (slots_[i] == 0) {
        slots_[i] = h;
        ++used_;
        return;
      }
      if (name_is(slots_[i], header::name(h), len)) {
        if (newer) slots_[i] = h;
        return;
      }
    }
  }

  void rebuild(cell head) {
    const cell count = chain_length(head);
    if (used_ != 0) std::memset(slots_, 0, sizeof(cell) * size());
    used_ = 0;
    head_ = head;
    while (size() < kMaxSize && 2 * count > size()) mask_ = 2 * size() - 1;
    // Only headers that user code laid out by hand, beyond the header space,
    // can be more than the table holds; the chain then answers by itself
    // (and `bytes`, finding the table empty, hands over to find).
    unindexed_ = 2 * count > size();
    if (unindexed_) return;
    cell h = head;
    for (cell i = 0; i < count; ++i, h = header::link(h)) insert(h, false);
  }

  static void layout_checks() {
    static_assert(offsetof(ChainIndex, head_) == FORTH_INDEX_HEAD && offsetof(ChainIndex, mask_) == FORTH_INDEX_MASK &&
                      offsetof(ChainIndex, slots_) == FORTH_INDEX_SLOTS,
                  "runtime.S reads the index at the offsets of layout.h");
    static_assert(hash("db,", 3) == FORTH_DB_HASH, "runtime.S looks db, up by this hash");
  }

  cell head_ = 0;
  cell mask_ = kFirstSize - 1;  // slots less one
  cell used_ = 0;               // names in the table
  cell slots_[kMaxSize] = {};
  bool unindexed_ = false;
};

extern "C" {
ChainIndex forth_chain_index;
}

// A chain that user code turned into a cycle (by storing into a link) ends
// where it comes round again. The first headers are walked plainly (the
// macro chain, searched for every word compiled, has six); from there on
// with Brent's cycle detection, a header compared with one remembered at
// growing distances behind it.
cell find_header(cell head, const byte* name, cell len) {
  cell h = head;
  for (cell plain = 8; plain != 0; --plain) {
    for (int i = 0; i < 4; ++i, h = header::link(h)) {  // unrolled: no count for each header
      if (h == 0) return 0;
      if (name_is(h, name, len)) return h;
    }
  }
  cell remembered = 0, distance = 0, limit = 1;
  for (; h != 0; h = header::link(h)) {
    if (name_is(h, name, len)) return h;
    if (h == remembered) return 0;  // every header of the chain has been seen
    if (++distance == limit) {
      remembered = h;
      limit *= 2;
      distance = 0;
    }
  }
  return 0;
}

cell chain_length(cell head) {
  if (head == 0) return 0;
  // Brent: the hare runs ahead of a tortoise that jumps to it at every power
  // of two, until it reaches the end or meets the tortoise; cycle is then the
  // length of the cycle.
  cell tortoise = head, hare = header::link(head), count = 1, cycle = 1, limit = 1;
  while (hare != 0 && hare != tortoise) {
    if (cycle == limit) {
      tortoise = hare;
      limit *= 2;
      cycle = 0;
    }
    hare = header::link(hare);
    ++cycle;
    ++count;
  }
  if (hare == 0) return count;
  // The headers before the cycle: two walkers a cycle apart meet where it
  // begins.
  cell first = head, ahead = head, before = 0;
  for (cell i = 0; i < cycle; ++i) ahead = header::link(ahead);
  while (first != ahead) {
    first = header::link(first);
    ahead = header::link(ahead);
    ++before;
  }
  return before + cycle;
}

cell find(const byte* name, cell len) {
  // A name longer than a length byte can say is compared by its low byte and
  // then in full, which only the chain itself can answer.
  const cell h =
      len <= 255 ? forth_chain_index.find(*vm.forth_head, name, len) : find_header(*vm.forth_head, name, len);
  return h ? header::code(h) : 0;
}

cell find_forth_header(const byte* name, cell len) {
  return len <= 255 ? forth_chain_index.find(*vm.forth_head, name, len) : find_header(*vm.forth_head, name, len);
}

cell find_macro(const byte* name, cell len) {
  cell h = find_header(*vm.macro_head, name, len);
  return h ? header::code(h) : 0;
}

void forget_index() { forth_chain_index.clear(); }

void link_header(cell& at, cell* chain, const byte* name, cell len, cell code) {
  const cell h = at;
  const cell previous = *chain;
  // The whole header first, then the link: a write that faults leaves the
  // chain as it was.
  *ptr<cell>(h + header::kLink) = previous;
  *ptr<cell>(h + header::kCode) = code;
  *ptr(h + header::kLength) = static_cast<byte>(len);  // names past 255 keep the low byte
  std::memcpy(ptr(h + header::kName), name, len);
  *chain = h;
  at += header::kName + len;
  if (chain == vm.forth_head) forth_chain_index.linked(h, previous);
}

bool define(const byte* name, cell len) {
  const std::uint64_t header_end = addr_of(vm.header_space) + std::uint64_t{kHeaderSpaceSize};
  if (std::uint64_t{*vm.d} + header::kName + len > header_end || !compiler::code_fits(kCallSize)) return false;
  link_header(*vm.d, ptr<cell>(*vm.current), name, len, *vm.h);
  here().call(code_addr(&do_var));
  return true;
}

void create() {
  const bool outermost = compiler::remember_dictionary();
  const Word w = parse_word(' ');
  if (!define(w.addr, w.len)) faults::abandon_definition(w.addr, w.len);
  if (outermost) compiler::keep_definition();
}

}  // namespace forth
