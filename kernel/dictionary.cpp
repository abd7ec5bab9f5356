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
  }

  cell find(cell head, const byte* name, cell len) {
    if (head != head_) rebuild(head);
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
    cell count = 0;
    for (cell h = head; h != 0; h = header::link(h)) ++count;
    if (used_ != 0) std::memset(slots_, 0, sizeof(cell) * size());
    used_ = 0;
    while (size() < kMaxSize && 2 * count > size()) mask_ = 2 * size() - 1;
    for (cell h = head; h != 0; h = header::link(h)) insert(h, false);
    head_ = head;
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
};

extern "C" {
ChainIndex forth_chain_index;
}

namespace {
ChainIndex& forth_index = forth_chain_index;
}  // namespace

cell find_header(cell head, const byte* name, cell len) {
  for (cell h = head; h != 0; h = header::link(h)) {
    if (name_is(h, name, len)) return h;
  }
  return 0;
}

cell find(const byte* name, cell len) {
  // A name longer than a length byte can say is compared by its low byte and
  // then in full, which only the chain itself can answer.
  const cell h = len <= 255 ? forth_index.find(*vm.forth_head, name, len) : find_header(*vm.forth_head, name, len);
  return h ? header::code(h) : 0;
}

cell find_macro(const byte* name, cell len) {
  cell h = find_header(*vm.macro_head, name, len);
  return h ? header::code(h) : 0;
}

void forget_index() { forth_index.clear(); }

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
  if (chain == vm.forth_head) forth_index.linked(h, previous);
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
