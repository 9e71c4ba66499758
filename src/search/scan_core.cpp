#include "search/scan_core.h"


#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include "control/feature.h"
#include "control/messages.h"
#include "search/chain_order.h"
#include "search/key_cache.h"
#include "search/records.h"
#include "search/score_bytes.h"
#include "search/search_scratch.h"
#include "seeds/key_index.h"

#if KIVO_X86
#include <immintrin.h>
#endif

namespace {

// A build with KIVO_REFERENCE_SCAN defined runs the straightforward scan, for comparing
// the outputs of the two paths on real data.
#ifdef KIVO_REFERENCE_SCAN
bool reference_mode = true;
#else
bool reference_mode = false;
#endif

// Whether the fast index keeps its key offsets and occurrences, and the fast scan its
// slot entries, in 32 bits whatever their size (a test compares the forms).
bool wide_copies = false;

// The largest value of a 16-bit slot entry's position field.
constexpr int64_t kShortTop = 0x7FFF;
// Tables of fewer slots than this keep 32-bit entries: in 32 bits they fit a core's
// second-level cache (1 MB) already, and would only pay for making room.
constexpr int64_t kShortLeastSlots = int64_t{1} << 18;
// What the scan uses of those two (tests ask for 16-bit entries with little room).
int64_t short_room = kShortTop, short_least_slots = kShortLeastSlots;

// How far back of a window start the 16-bit entries keep their positions: well beyond
// the oldest position the scan reads there (recent_horizon), which costs nothing.
int64_t short_keep() { return 2 * recent_horizon() + 64; }

// Window starts a scan of 16-bit entries takes at once: room is made before each piece.
int64_t short_piece() { return short_room - short_keep() - gv_motif_span_max - 1; }

// The fewest window starts a piece must take for 16-bit entries to pay: a long seed-hit
// window or seed leaves too little room for them, and the scan keeps 32-bit entries.
constexpr int64_t kLeastShortPiece = 256;

// The fast path keeps a bitmap of a seed's keys only up to this weight.
constexpr int64_t kBitmapMaxWeight = 28;

// A slot entry is kNone (no hit yet) or the position of the last hit or tuple plus the
// scan's slot_base, with the kind's tuple flag set when the slot has a tuple (its handle,
// or its entry in the compact table); without the flag the slot's hit is pending and its
// tuple is neither looked up nor given. An entry below slot_base was written for an
// earlier chunk and reads as none: raising slot_base clears every slot at once. The
// straightforward scan keeps 64-bit entries (last_tuple_pos_with_diag). The fast one keeps
// 16-bit entries under the two-hit criterion in a large table (half the memory of 32-bit
// ones, which a thread holds for each scan it runs: the neighbourhood of a hit then fits
// one cache line more often than not), else 32-bit ones whenever every position fits 30
// bits, else 64-bit ones.
//
// 16-bit entries hold only what the scan can still read. Under the two-hit criterion a
// slot's position is only ever compared with recent ones (a neighbour's within rho of the
// hit, a growing tuple's within a seed span, the state at a split within the horizon the
// parts compare): an older position reads as no position at all. So the entries hold a
// position plus slot_base in 15 bits, slot_base going down as the scan goes on; when the
// next positions would not fit, make_short_room takes the oldest positions out (the entry
// becomes 0, none) and moves the others down, with slot_base.
template <class Entry>
struct SlotKind;
template <>
struct SlotKind<int64_t> {
  static constexpr int64_t kTuple = int64_t{1} << 62;
  static constexpr int64_t kNone = -1;
  static int64_t* table(const ScanState& st) { return st.last_tuple_pos_with_diag; }
};
template <>
struct SlotKind<int32_t> {
  static constexpr int64_t kTuple = int64_t{1} << 30;
  static constexpr int64_t kNone = -1;
  static int32_t* table(const ScanState& st) { return st.narrow_positions; }
};
template <>
struct SlotKind<uint16_t> {
  static constexpr int64_t kTuple = int64_t{1} << 15;
  static constexpr int64_t kNone = 0;
  static uint16_t* table(const ScanState& st) { return st.short_positions; }
};
// Positions plus slot_base stay below this in 32-bit entries.
constexpr int64_t kNarrowLimit = SlotKind<int32_t>::kTuple;

// Calls fn with the SlotKind of the entries the scan's tables hold.
template <class Fn>
inline void with_slot_kind(const ScanState& st, Fn&& fn) {
  if (st.short_positions != nullptr)
    fn(SlotKind<uint16_t>{});
  else if (st.narrow_positions != nullptr)
    fn(SlotKind<int32_t>{});
  else
    fn(SlotKind<int64_t>{});
}

// The fast path keeps, for each group of 2^kGroupShift consecutive slots, a bound on the
// positions stored in them during the current chunk, in a table small enough to stay
// near the core: when the bounds of the groups around a hit are all too old, none of its
// neighbours can qualify and the slots themselves are not read. The bounds are coarse
// (positions divided by 2^group_scale, rounded down) so that they fit 16 bits; a group
// may then pass for recent when none of its slots is, never the reverse, and the slots
// decide.
constexpr int64_t kGroupShift = 4;
constexpr int64_t kGroupBoundMax = 0xFFFF;

// The group bounds of a scan, with the table and its scale held in registers: the scan
// writes only slots and bounds, which the compiler cannot tell from the scan state's fields.
struct GroupBounds {
  uint16_t* group_max;
  int64_t group_scale;

  // The group bound of a position, also the least bound of a group that may hold a
  // position of at least that one.
  uint16_t bound(int64_t position) const { return static_cast<uint16_t>((position >> group_scale) + 1); }
  // The highest bound of the groups of the slots k - delta .. k + delta (all within the
  // table), when those span two groups at most.
  uint16_t highest_of_two(int64_t k, int64_t delta) const {
    return std::max(group_max[(k - delta) >> kGroupShift], group_max[(k + delta) >> kGroupShift]);
  }
  // Whether the groups of the slots k - delta .. k + delta (all within the table) may hold
  // a position of at least least.
  bool may_be_recent(int64_t k, int64_t delta, int64_t least) const {
    const int64_t first = (k - delta) >> kGroupShift, last = (k + delta) >> kGroupShift;
    // a range no longer than a group spans two groups at most: the loop then reads nothing
    uint16_t highest = std::max(group_max[first], group_max[last]);
    for (int64_t g = first + 1; g < last; ++g) highest = std::max(highest, group_max[g]);
    return highest >= bound(least);
  }
  // Slot k now holds position.
  void raise(int64_t k, int64_t position) const {
    uint16_t& g = group_max[k >> kGroupShift];
    g = std::max(g, bound(position));
  }
};

inline GroupBounds group_bounds(const ScanState& st) { return {st.group_max, st.group_scale}; }

// Whether the groups around slot k may hold a position of at least max(0, e - rho), the
// least that the neighbour search of a hit ending at e accepts: when they cannot, the
// hit's neighbours need not be read.
inline bool groups_may_be_recent(const ScanState& st, int64_t k, int64_t e, int64_t delta) {
  return group_bounds(st).may_be_recent(k, delta, std::max<int64_t>(0, e - gv_rho));
}

// The pending write of the fast scan's common case (write_pending), with its tables in
// registers; the fast scan remembers no slot for a reset.
template <class Entry>
struct PendingWrites {
  Entry* slots;
  int64_t slot_base;
  GroupBounds groups;

  void write(int64_t k, int64_t position) const {
    slots[k] = static_cast<Entry>(position + slot_base);
    groups.raise(k, position);
  }
};

template <class Entry>
inline bool slot_empty(int64_t entry) {
  return SlotKind<Entry>::kNone < 0 ? entry < 0 : entry == SlotKind<Entry>::kNone;
}
template <class Entry>
inline int64_t slot_position(const ScanState& st, int64_t entry) {
  if (slot_empty<Entry>(entry)) return -1;
  const int64_t v = entry & ~SlotKind<Entry>::kTuple;
  return v < st.slot_base ? -1 : v - st.slot_base;
}
template <class Entry>
inline bool slot_has_tuple(const ScanState& st, int64_t entry) {
  return !slot_empty<Entry>(entry) && (entry & SlotKind<Entry>::kTuple) != 0 &&
         (entry & ~SlotKind<Entry>::kTuple) >= st.slot_base;
}

// Writes a slot entry; the straightforward Assemble remembers the slot for the next
// chunk's reset.
template <class Entry>
inline void write_slot(ScanState& st, int64_t slot, int64_t entry) {
  SlotKind<Entry>::table(st)[slot] = static_cast<Entry>(entry);
  if (st.group_max != nullptr) group_bounds(st).raise(slot, (entry & ~SlotKind<Entry>::kTuple) - st.slot_base);
  if (st.last_chunk_diag_used != nullptr && st.nb_diag_used < kTouchedSlotCapacity)
    st.last_chunk_diag_used[st.nb_diag_used++] = slot;
}
// A pending hit at position.
template <class Entry>
inline void write_pending(ScanState& st, int64_t slot, int64_t position) {
  write_slot<Entry>(st, slot, position + st.slot_base);
}
// Gives slot the tuple t, its position now at, while the scan is at window start now.
// From now on every slot whose tuple is looked up holds a position of at least
// now - recent_horizon(), written while it had its tuple: the compact table keeps those.
inline void give_slot_tuple(ScanState& st, int64_t slot, const Tuple* t, int64_t at, int64_t now) {
  if (st.slot_tuples == nullptr) {
    st.last_tuple_ptr_with_diag[slot] = t->handle;
  } else if (!set_slot_tuple(*st.slot_tuples, slot, t->handle, at, now - recent_horizon())) {
    allocation_failed("last_tuple_ptr_with_diag", "errmessage()");
  }
}
// A tuple ending at position, found at window start now.
template <class Entry>
inline void write_tuple(ScanState& st, int64_t slot, int64_t position, Tuple* t, int64_t now) {
  give_slot_tuple(st, slot, t, position, now);
  write_slot<Entry>(st, slot, (position + st.slot_base) | SlotKind<Entry>::kTuple);
}
// A new position that keeps the slot's tuple as it is (none for a cleared slot).
template <class Entry>
inline void write_position_only(ScanState& st, int64_t slot, int64_t position) {
  const bool tuple = slot_has_tuple<Entry>(st, SlotKind<Entry>::table(st)[slot]);
  if (tuple && st.slot_tuples != nullptr) slot_tuple_seen(*st.slot_tuples, slot, position);
  write_slot<Entry>(st, slot, (position + st.slot_base) | (tuple ? SlotKind<Entry>::kTuple : 0));
}

// Clamps a shifted diagonal into the range the variant can reach at window start p,
// window end e.
inline int64_t clamp_diagonal(const ScanState& st, int64_t d, int64_t p, int64_t e) {
  if (st.variant == ScanVariant::kSelf) {
    d = std::min(d, p);
    return d <= 0 ? 0 : d;
  }
  if (d < e) return e;
  if (d > p + st.len1) return p + st.len1;
  return d;
}

// A slot index in 0 .. 2 * slots - 1 brought into the table.
inline int64_t wrap_slot(int64_t k, int64_t slots) { return k >= slots ? k - slots : k; }
// The slot of the diagonal i below the one of slot e_slot (0 <= i < slots).
inline int64_t slot_below(int64_t e_slot, int64_t i, int64_t slots) {
  const int64_t k = e_slot - i;
  return k < 0 ? k + slots : k;
}
// The slot of the diagonal shift away from the one of slot k (|shift| < slots).
inline int64_t neighbour_slot(int64_t k, int64_t shift, int64_t slots) {
  const int64_t kj = k + shift;
  return kj < 0 ? kj + slots : wrap_slot(kj, slots);
}

// Appends a new chain cell holding t after the feature's last chain.
void append_chain(Feature* f, Tuple* t) {
  TupleList* _tl_tmp = CreateTupleList("_tl_tmp");
  _tl_tmp->tuples = t;
  _tl_tmp->last_end = t->pos;
  t->chain = _tl_tmp;
  f->tuple_list_last->next = _tl_tmp;
  f->tuple_list_last = _tl_tmp;
  note_appended_chain(f, _tl_tmp);
  f->nb_chains_built++;
}

// The one-hit ungapped test from the hit (i on the first sequence, e on the second):
// best rightward score from (i, e) plus best leftward score from (i - 1, e - 1). Returns
// the sum and the segment's bounds on the second sequence.
int64_t one_hit_score(const ScanState& st, int64_t i, int64_t e, int64_t& right_end, int64_t& left_begin) {
  int64_t* const* matrix = gv_score_matrix;
  const int64_t X = gp_xdrop;
  int64_t best_right = 0, sum = 0;
  right_end = e;
  for (int64_t a = i, b = e; a < st.len1 && b < st.len2; ++a, ++b) {
    sum += matrix[st.s1[a]][st.s2[b]];
    if (sum > best_right) {  // strict improvement only
      best_right = sum;
      right_end = b + 1;
    } else if (sum < -(X + best_right)) {  // below -(X + best), not below best - X
      break;
    }
  }
  int64_t best_left = 0;
  sum = 0;
  left_begin = e;
  for (int64_t a = i - 1, b = e - 1; a >= 0 && b >= 0; --a, --b) {
    sum += matrix[st.s1[a]][st.s2[b]];
    if (sum > best_left) {
      best_left = sum;
      left_begin = b;
    } else if (sum < -(X + best_left)) {
      break;
    }
  }
  return best_left + best_right;
}

}  // namespace

void use_reference_scan(bool on) { reference_mode = on; }
void use_wide_index_copies(bool on) { wide_copies = on; }
void use_short_slots(int64_t least_slots, int64_t room) {
  short_least_slots = least_slots;
  short_room = std::clamp<int64_t>(room, 1, kShortTop);
}
void use_default_short_slots() { use_short_slots(kShortLeastSlots, kShortTop); }
bool reference_scan() { return reference_mode; }

SearchScratch& search_scratch(Feature* f) {
  if (f->search_scratch == nullptr) f->search_scratch = new SearchScratch();
  return *f->search_scratch;
}

namespace {

// The 16-bit form of the key offsets first[0 .. count) of seed s, when every group fits
// (see narrow_offset); returns false, leaving the scan state as it was, when one does not.
bool narrow_key_offsets(ScanState& st, int64_t s, const int64_t* first, int64_t count) {
  if (wide_copies) return false;
  const int64_t group = int64_t{1} << kOffsetGroupShift;
  const int64_t groups = (count + group - 1) / group;
  FastIndex& copies = search_scratch(st.f).fast_index;
  int32_t* bases = copies.first16_base[s].reserve(static_cast<size_t>(groups));
  if (bases == nullptr) return false;
  for (int64_t g = 0; g < groups; ++g) {
    const int64_t from = g * group, to = std::min(count, from + group);
    int64_t least = INT64_MAX, most = -1;
    for (int64_t key = from; key < to; ++key) {
      if (first[key] < 0) continue;
      least = std::min(least, first[key]);
      most = std::max(most, first[key]);
    }
    if (most < 0) least = 0;
    if (most - least >= kNoOffset) return false;
    bases[g] = static_cast<int32_t>(least);
  }
  uint16_t* offsets = copies.first16[s].reserve(static_cast<size_t>(count));
  if (offsets == nullptr) return false;
  for (int64_t key = 0; key < count; ++key)
    offsets[key] = first[key] < 0 ? kNoOffset : static_cast<uint16_t>(first[key] - bases[key >> kOffsetGroupShift]);
  st.first16[s] = offsets;
  st.first16_base[s] = bases;
  return true;
}

// The copy of the occurrences occ[0 .. entries) of seed s that the fast path reads: 24
// bits an entry when every position fits (see occurrence24), else 32. False when there is
// no memory for it.
bool copy_occurrences(ScanState& st, int64_t s, const int64_t* occ, int64_t entries) {
  FastIndex& copies = search_scratch(st.f).fast_index;
  if (!wide_copies && st.len1 < int64_t{kNoOccurrence24}) {
    uint8_t* occ24 = copies.occurrences24[s].reserve(static_cast<size_t>(3 * entries + 1));
    if (occ24 == nullptr) return false;
    for (int64_t idx = 0; idx < entries; ++idx) {
      const uint32_t v = occ[idx] < 0 ? kNoOccurrence24 : static_cast<uint32_t>(occ[idx]);
      uint8_t* e = occ24 + 3 * idx;
      e[0] = static_cast<uint8_t>(v);
      e[1] = static_cast<uint8_t>(v >> 8);
      e[2] = static_cast<uint8_t>(v >> 16);
    }
    occ24[3 * entries] = 0;
    st.occurrences24[s] = occ24;
    return true;
  }
  int32_t* occ32 = copies.occurrences[s].reserve(static_cast<size_t>(std::max<int64_t>(entries, 1)));
  if (occ32 == nullptr) return false;
  for (int64_t idx = 0; idx < entries; ++idx) occ32[idx] = static_cast<int32_t>(occ[idx]);
  st.occurrences32[s] = occ32;
  return true;
}

}  // namespace

void prepare_fast_index(ScanState& st, int64_t s) {
  st.key_present[s] = nullptr;
  st.keys_dense[s] = false;
  st.first32[s] = nullptr;
  st.first16[s] = nullptr;
  st.first16_base[s] = nullptr;
  st.occurrences24[s] = nullptr;
  st.occurrences32[s] = nullptr;
  st.hashed[s] = nullptr;
  const int64_t weight = gv_motif_bitweight[s];
  const int64_t entries = st.occurrence_entries[s];
  if (reference_mode || entries >= INT32_MAX || st.len1 >= INT32_MAX) return;
  Feature* f = st.f;
  if (f->index_hashed[s]) {
    if (copy_occurrences(st, s, st.occurrences[s], entries)) st.hashed[s] = &f->hashed_keys[s];
    return;
  }
  if (weight > kBitmapMaxWeight) return;
  const int64_t n = int64_t{1} << weight;
  std::vector<uint64_t>& bits = search_scratch(f).key_present[s];
  bits.assign(static_cast<size_t>(n / 64 + 1), 0);  // bit n stays clear: no key
  const int64_t* first = f->keycode_first[s].data();
  const int64_t* occ = st.occurrences[s];
  // A key is present when its reading yields at least its first entry.
  auto mark = [&](int64_t key) {
    const int64_t o = first[key];
    if (o >= 0 && o != first[key + 1] && occ[o] >= 0) bits[static_cast<size_t>(key >> 6)] |= uint64_t{1} << (key & 63);
  };
  if (f->keycode_first_list_count[s] >= kKeyListCapacity) {
    for (int64_t key = 0; key < n; ++key) mark(key);
  } else {
    const int64_t* listed = f->keycode_first_list_pos[s].data();
    for (int64_t idx = 0; idx < f->keycode_first_list_count[s]; ++idx) mark(listed[idx]);
  }
  // Copies of the key offsets in 16 or 32 bits and of the occurrences in 24 or 32: far
  // less memory to reach at random.
  if (!copy_occurrences(st, s, occ, entries)) return;
  if (!narrow_key_offsets(st, s, first, n + 1)) {
    int32_t* first32 = search_scratch(f).fast_index.first[s].reserve(static_cast<size_t>(n + 1));
    if (first32 == nullptr) {
      st.occurrences24[s] = nullptr;
      st.occurrences32[s] = nullptr;
      return;
    }
    for (int64_t key = 0; key <= n; ++key) first32[key] = static_cast<int32_t>(first[key]);
    st.first32[s] = first32;
  }
  st.key_present[s] = bits.data();
  int64_t held = 0;
  for (const uint64_t word : bits) held += __builtin_popcountll(word);
  st.keys_dense[s] = 2 * held >= n;
}

void attach_key_cache(ScanState& st, const uint8_t* data, int64_t size) {
  for (int64_t s = 0; s < kMaxSeeds; ++s) st.cached_keys[s] = nullptr;
  if (reference_mode || !prepare_key_cache(data, size)) return;
  for (int64_t s = 0; s < gp_nb_motifs; ++s) st.cached_keys[s] = cached_window_keys(s);
}

void point_window_keys(ScanState& st, int64_t offset) {
  for (int64_t s = 0; s < gp_nb_motifs; ++s)
    st.window_keys[s] = st.cached_keys[s] != nullptr ? st.cached_keys[s] + offset : nullptr;
}

namespace {

// The positions table of the kind the scan keeps, of slots entries, all none.
template <class Entry>
Entry* clean_positions(LargeArray<Entry>& table, size_t& capacity, size_t slots) {
  if (capacity < slots) {
    table.reset();
    capacity = 0;
    table.reset(allocate_large<Entry>(slots));
    KIVO_CHECK_ALLOC(table.get(), "errmessage()");
    capacity = slots;
  }
  std::fill(table.get(), table.get() + slots, static_cast<Entry>(SlotKind<Entry>::kNone));
  return table.get();
}

}  // namespace

int64_t diagonal_slots(int64_t len1) {
  const int64_t bound = len1 + gv_rho + gv_delta + 32772;
  // Under the one-hit criterion a tuple's slot holds the end of its ungapped extension,
  // which may lie far ahead of the scan: those scans keep the power of two they always had.
  if (gp_hit_criterion == 1) {
    int64_t mask = 1;
    while (mask <= bound) mask = (mask << 1) | 1;
    return mask + 1;
  }
  // Every position a slot holds is then a hit's end at most the scan's position: any
  // table above the bound keeps the diagonals apart. Whole cache lines of 32-bit entries.
  constexpr int64_t kLine = 64;
  return (bound + 2 + kLine - 1) / kLine * kLine;
}

void allocate_diagonal_tables(ScanState& st) {
  // The tables stay from one scan to the next (grown when a first sequence needs more
  // slots), so that no pass pays for fresh pages: the search state that runs the passes of
  // a thread, forward and reverse, keeps them.
  DiagonalTables& scratch = search_scratch(st.f).diagonals;
  const size_t slots = static_cast<size_t>(st.slots);
  if (scratch.slot_capacity < slots) {
    scratch.slot_groups.reset();
    scratch.slot_capacity = 0;
    scratch.slot_groups.reset(allocate_large<uint16_t>((slots >> kGroupShift) + 1));
    scratch.slot_capacity = slots;
  }
  // A scan that may be split keeps its slots' tuples compact: each part holds its own
  // tables, and a handle a slot would be half of them. A scan on one thread keeps the
  // handles, which it reads and writes without a search.
  st.last_tuple_ptr_with_diag = nullptr;
  st.slot_tuples = nullptr;
  if (st.compact_slots) {
    scratch.slot_tuples.reset();
    scratch.handle_capacity = 0;
    if (!clear_slot_tuples(scratch.recent_tuples)) allocation_failed("last_tuple_ptr_with_diag", "errmessage()");
    st.slot_tuples = &scratch.recent_tuples;
  } else {
    scratch.recent_tuples = SlotTuples{};
    if (scratch.handle_capacity < slots) {
      scratch.slot_tuples.reset();
      scratch.handle_capacity = 0;
      TupleHandle* last_tuple_ptr_with_diag = allocate_large<TupleHandle>(slots);
      KIVO_CHECK_ALLOC(last_tuple_ptr_with_diag, "errmessage()");
      scratch.slot_tuples.reset(last_tuple_ptr_with_diag);
      std::fill(last_tuple_ptr_with_diag, last_tuple_ptr_with_diag + slots, TupleHandle{0});
      scratch.handle_capacity = slots;
    }
    st.last_tuple_ptr_with_diag = scratch.slot_tuples.get();
  }
  st.last_tuple_pos_with_diag = nullptr;
  st.narrow_positions = nullptr;
  st.short_positions = nullptr;
  st.short_top = 0;
  // one of the three kinds at a time
  const bool fast = !reference_mode && st.largest_position >= 0;
  if (fast && !wide_copies && gp_hit_criterion != 1 && st.slots >= short_least_slots &&
      short_piece() >= kLeastShortPiece) {
    st.short_positions = clean_positions(scratch.short_positions, scratch.short_capacity, slots);
  } else {
    scratch.short_positions.reset();
    scratch.short_capacity = 0;
  }
  if (st.short_positions == nullptr && fast && st.largest_position + 1 < kNarrowLimit) {
    st.narrow_positions = clean_positions(scratch.narrow_positions, scratch.narrow_capacity, slots);
  } else {
    scratch.narrow_positions.reset();
    scratch.narrow_capacity = 0;
  }
  if (st.short_positions == nullptr && st.narrow_positions == nullptr) {
    st.last_tuple_pos_with_diag = clean_positions(scratch.slot_positions, scratch.wide_capacity, slots);
  } else {
    scratch.slot_positions.reset();
    scratch.wide_capacity = 0;
  }
  // a 16-bit entry of 0 is none, so that position 0 takes 1
  st.slot_base = st.short_positions != nullptr ? 1 : 0;
  st.group_max = st.group_table = nullptr;
  st.groups_written = false;
  if (!reference_mode && st.largest_position >= 0 && scratch.slot_groups != nullptr) {
    st.group_scale = 0;
    while ((st.largest_position >> st.group_scale) + 1 > kGroupBoundMax) ++st.group_scale;
    st.group_max = st.group_table = scratch.slot_groups.get();
    std::fill(st.group_max, st.group_max + (slots >> kGroupShift) + 1, 0);
  }
  if (st.variant == ScanVariant::kAssemble && reference_mode) {
    int64_t* last_chunk_diag_used = new (std::nothrow) int64_t[kTouchedSlotCapacity];
    KIVO_CHECK_ALLOC(last_chunk_diag_used, "\"Assemble\"()");
    st.last_chunk_diag_used = last_chunk_diag_used;
    st.nb_diag_used = 0;
  }
}

void release_diagonal_tables(ScanState& st) {
  // The tables of a long first sequence go back to the system after its scan: threads
  // that run passes side by side would each keep the largest they ever met. Refilling
  // them costs little beside such a scan.
  constexpr size_t kKeptSlots = size_t{1} << 18;
  DiagonalTables* scratch = st.f != nullptr ? &search_scratch(st.f).diagonals : nullptr;
  if (scratch != nullptr && (scratch->slot_capacity > kKeptSlots || !st.f->keep_tables)) {
    scratch->slot_positions.reset();
    scratch->narrow_positions.reset();
    scratch->short_positions.reset();
    scratch->slot_tuples.reset();
    scratch->recent_tuples = SlotTuples{};
    scratch->slot_groups.reset();
    scratch->slot_capacity = scratch->wide_capacity = scratch->narrow_capacity = scratch->handle_capacity = 0;
    scratch->short_capacity = 0;
  }
  if (st.f != nullptr && !st.f->keep_tables) {
    search_scratch(st.f).fast_index = FastIndex{};
    for (std::vector<uint64_t>& bits : search_scratch(st.f).key_present) std::vector<uint64_t>().swap(bits);
  }
  delete[] st.last_chunk_diag_used;
  st.group_max = st.group_table = nullptr;
  st.last_tuple_pos_with_diag = nullptr;
  st.narrow_positions = nullptr;
  st.short_positions = nullptr;
  st.last_tuple_ptr_with_diag = nullptr;
  st.slot_tuples = nullptr;
  st.last_chunk_diag_used = nullptr;
  st.nb_diag_used = 0;
}

void reset_touched_diagonals(ScanState& st) {
  const size_t slots = static_cast<size_t>(st.slots);
  // the next chunk's positions start again from 0: the tuples of this one's go
  if (st.slot_tuples != nullptr) empty_slot_tuples(*st.slot_tuples);
  if (st.last_chunk_diag_used == nullptr) {
    // Every position of the previous chunk is at most its length. 32-bit entries are
    // cleared for real before slot_base could carry a position beyond them; 16-bit ones
    // are made room in before the next chunk's positions are written.
    st.slot_base += st.len2 + 1;
    if (st.narrow_positions != nullptr && st.slot_base + st.largest_position + 1 >= kNarrowLimit) {
      std::fill(st.narrow_positions, st.narrow_positions + slots, -1);
      st.slot_base = 0;
    }
    return;
  }
  if (st.nb_diag_used >= kTouchedSlotCapacity) {
    std::fill(st.last_tuple_pos_with_diag, st.last_tuple_pos_with_diag + slots, -1);
  } else {
    // Many slots: clear them in increasing order so that the sweep walks memory forward.
    if (st.nb_diag_used >= 256) std::sort(st.last_chunk_diag_used, st.last_chunk_diag_used + st.nb_diag_used);
    for (int64_t u = 0; u < st.nb_diag_used; ++u) st.last_tuple_pos_with_diag[st.last_chunk_diag_used[u]] = -1;
  }
  st.nb_diag_used = 0;
}

void select_group_bounds(ScanState& st) {
  if (st.group_table == nullptr) return;
  // The bounds count positions within a chunk, so a chunk that keeps them starts from a
  // cleared table. Short records scanned against a long first sequence would clear the
  // whole table once per record: those go without bounds, and the slots decide every hit.
  const int64_t groups = (st.slots >> kGroupShift) + 1;
  if (groups > 32 * (st.len2 + 1)) {
    st.group_max = nullptr;
    return;
  }
  if (st.groups_written) std::fill(st.group_table, st.group_table + groups, 0);
  st.group_max = st.group_table;
  st.groups_written = true;
}

namespace {

// Where the walk of key's positions starts (o) and the table entry after it (o_next), read
// from either kind of index; false when the key has no position to walk.
inline bool key_range(const Feature* f, int64_t s, int64_t key, int64_t& o, int64_t& o_next) {
  if (f->index_hashed[s]) {
    const HashedKeys& h = f->hashed_keys[s];
    o = hashed_offset(h, static_cast<uint64_t>(key));
    o_next = static_cast<uint64_t>(key) == h.last_key ? h.last_key_next : -1;
  } else {
    const int64_t* first = f->keycode_first[s].data();
    o = first[key];
    o_next = first[key + 1];
  }
  return o >= 0 && o != o_next;
}

}  // namespace

uint64_t present_mask_plain(const uint32_t* keys, int64_t n, const uint64_t* present, uint32_t no_key_bit) {
  uint64_t m = 0;
  for (int64_t j = 0; j < n; ++j) {
    const uint32_t bit = std::min(keys[j], no_key_bit);
    m |= ((present[bit >> 6] >> (bit & 63)) & 1) << j;
  }
  return m;
}

#if KIVO_X86
// Eight windows at a time: their bitmap words gathered, their bits moved to the sign and
// collected.
__attribute__((target("avx2"))) uint64_t present_mask_avx2(const uint32_t* keys, int64_t n, const uint64_t* present,
                                                           uint32_t no_key_bit) {
  const int* const words = reinterpret_cast<const int*>(present);
  const __m256i no_key = _mm256_set1_epi32(static_cast<int>(no_key_bit));
  uint64_t m = 0;
  int64_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keys + j));
    const __m256i bit = _mm256_min_epu32(k, no_key);
    const __m256i word = _mm256_i32gather_epi32(words, _mm256_srli_epi32(bit, 5), 4);
    const __m256i low = _mm256_and_si256(bit, _mm256_set1_epi32(31));
    // bit b of the word to the sign: shift left by 31 - b
    const __m256i sign = _mm256_sllv_epi32(word, _mm256_sub_epi32(_mm256_set1_epi32(31), low));
    m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(sign)))) << j;
  }
  if (j < n) m |= present_mask_plain(keys + j, n - j, present, no_key_bit) << j;
  return m;
}
#else
uint64_t present_mask_avx2(const uint32_t* keys, int64_t n, const uint64_t* present, uint32_t no_key_bit) {
  return present_mask_plain(keys, n, present, no_key_bit);
}
#endif

void scan_position(ScanState& st, int64_t p) {
  Feature* f = st.f;
  for (int64_t s = 0; s < gp_nb_motifs; ++s) {
    const int64_t w = gv_motif_span[s];
    if (p > st.len2 - w) continue;
    const int64_t key = seed_key_coded(seed_code(s), st.s2, p);
    if (key == kNoKey) continue;
    const int64_t e = p + w;
    int64_t o = 0, o_next = 0;
    if (!key_range(f, s, key, o, o_next)) continue;
    // The range ends at the block's -1, or at the next key's offset when that lies above o.
    const int64_t stop = o_next > o ? o_next : INT64_MAX;
    const int64_t* occ = st.occurrences[s];
    for (int64_t idx = o; idx < stop; ++idx) {
      const int64_t i = occ[idx];
      if (i < 0) break;
      if (st.variant == ScanVariant::kSelf && !(i < e - gp_tandem_distance)) break;
      if (st.variant == ScanVariant::kReverse && !(i < st.len1 - e)) break;
      process_hit(st, i, e, p, w);
      f->nb_single_hits++;
    }
  }
}

namespace {

inline uint64_t present_mask(const uint32_t* keys, int64_t n, const uint64_t* present, uint32_t no_key_bit) {
  return gv_vector_kernels ? present_mask_avx2(keys, n, present, no_key_bit)
                           : present_mask_plain(keys, n, present, no_key_bit);
}

// What the fast path needs of one seed, hoisted out of the position loop.
struct SeedScan {
  int64_t w;
  const HashedKeys* hashed;  // a heavy seed's index, or nullptr: first and present
  const int32_t* first;      // 32-bit key offsets, or nullptr: first16 and bases
  const uint16_t* first16;
  const int32_t* bases;
  const int32_t* occ;       // 32-bit occurrences, or nullptr: occ24
  const uint8_t* occ24;
  const uint32_t* keys;     // cached keys of the second sequence, or nullptr
  const uint64_t* present;  // bitmap of the keys in the index, one bit beyond them clear
  uint32_t no_key_bit;      // that last bit
  const SeedCode* code;
  bool cached;              // a direct index read through the bitmap with cached keys
  bool dense;               // cached, and the bitmap holds at least half the keys
};

}  // namespace

namespace {

template <class Entry>
void process_hit_kind(ScanState& st, int64_t i, int64_t e, int64_t p, int64_t w, int64_t k, bool groups_passed);

// The hits of the windows found, with what their collection reads hoisted out of the
// position loop.
template <class Entry>
struct HitCollector {
  const Entry* pos;
  const SlotTuples* recent;
  const TupleHandle* tuples;
  const uint16_t* group_max;
  int64_t tandem, len1, slots, slot_reach;

  // Appends the hits of window w (its occurrences, their diagonal ending at e, in slot
  // e_slot against letter 0) to batch. Without group bounds every hit reads its
  // neighbourhood of slots; with them, the hits that pass the bounds read it too, and
  // mostly the slot's tuple pointer (a growing tuple): both are fetched ahead, and so is
  // the group bound, far less often in the cache than its small table suggests when the
  // first sequence is long.
  template <ScanVariant kVariant>
  void window(const SeedScan& sc, const WindowStage& w, int64_t e, int64_t e_slot, std::vector<PendingHit>& batch) const {
    if (sc.occ != nullptr)
      this->template hits<kVariant>(w, e, e_slot, sc.w, batch, [&sc](int64_t idx) -> int64_t { return sc.occ[idx]; });
    else
      this->template hits<kVariant>(w, e, e_slot, sc.w, batch, [&sc](int64_t idx) { return occurrence24(sc.occ24, idx); });
  }

  template <ScanVariant kVariant, typename Occurrence>
  void hits(const WindowStage& w, int64_t e, int64_t e_slot, int64_t span, std::vector<PendingHit>& batch,
            Occurrence occurrence) const {
    // The neighbourhood's first and last slots, whose lines hold every slot between them
    // when it fits a line; fetched by address, so that those beyond the table's ends
    // (where the neighbourhood wraps) need no clamp: a fetch never faults.
    const uintptr_t table = reinterpret_cast<uintptr_t>(pos);
    const bool middle = static_cast<size_t>(2 * slot_reach + 1) * sizeof(Entry) > 64;
    for (int64_t idx = w.key; idx < w.stop; ++idx) {
      const int64_t i = occurrence(idx);
      if (i < 0) break;
      if (kVariant == ScanVariant::kSelf && !(i < e - tandem)) break;
      if (kVariant == ScanVariant::kReverse && !(i < len1 - e)) break;
      const int64_t slot = slot_below(e_slot, i, slots);
      __builtin_prefetch(reinterpret_cast<const void*>(table + static_cast<uintptr_t>(slot - slot_reach) * sizeof(Entry)));
      if (middle) __builtin_prefetch(&pos[slot]);
      __builtin_prefetch(reinterpret_cast<const void*>(table + static_cast<uintptr_t>(slot + slot_reach) * sizeof(Entry)));
      if (group_max != nullptr) {
        __builtin_prefetch(recent != nullptr ? static_cast<const void*>(&recent->entries[slot_tuple_home(*recent, slot)])
                                             : &tuples[slot]);
        __builtin_prefetch(&group_max[slot >> kGroupShift]);
      }
      batch.push_back({i, e, span, slot});
    }
  }
};

template <class Entry>
void scan_positions_kind(ScanState& st, int64_t from, int64_t to) {
  Feature* f = st.f;
  const int64_t nseeds = gp_nb_motifs;
  SeedScan seeds[kMaxSeeds];
  bool all_dense = true, all_cached = true;
  for (int64_t s = 0; s < nseeds; ++s) {
    const bool cached = st.hashed[s] == nullptr && st.window_keys[s] != nullptr;
    seeds[s] = {gv_motif_span[s], st.hashed[s], st.first32[s], st.first16[s], st.first16_base[s],
                st.occurrences32[s], st.occurrences24[s], st.window_keys[s],
                st.key_present[s], static_cast<uint32_t>(std::min<int64_t>(int64_t{1} << gv_motif_bitweight[s], kNoCachedKey)),
                &seed_code(s), cached, cached && st.keys_dense[s]};
    all_dense = all_dense && seeds[s].dense;
    all_cached = all_cached && cached;
  }
  const ScanVariant variant = st.variant;
  const int64_t tandem = gp_tandem_distance;
  const int64_t len1 = st.len1, len2 = st.len2;
  const int64_t slots = st.slots, diag_offset = f->diag_offset;
  const Entry* const pos = SlotKind<Entry>::table(st);
  const TupleHandle* const tuples = st.last_tuple_ptr_with_diag;
  const SlotTuples* const recent = st.slot_tuples;
  const int64_t slot_reach = gv_delta;
  const bool groups = st.group_max != nullptr;
  const bool pending_only = groups && gp_hit_criterion != 1;
  const int64_t rho = gv_rho;
  const GroupBounds bounds = group_bounds(st);
  const PendingWrites<Entry> pending{SlotKind<Entry>::table(st), st.slot_base, bounds};
  const HitCollector<Entry> collector{pos, recent, tuples, st.group_max, tandem, len1, slots, slot_reach};
  SearchScratch& scratch = search_scratch(f);
  constexpr int64_t kBlock = 64, kGroupBlocks = 8;
  std::vector<WindowStage>& windows = scratch.windows;
  windows.resize(static_cast<size_t>(kGroupBlocks * kBlock * nseeds));
  WindowStage* const staged = windows.data();
  std::vector<int64_t>& keys_of_block = scratch.block_keys;
  keys_of_block.resize(static_cast<size_t>(kBlock * nseeds));
  int64_t* const block_keys = keys_of_block.data();
  std::vector<PendingHit>& batch = scratch.batch;
  int64_t hits = 0;
  // The slot of diagonal block + diag_offset (position block of the second sequence
  // against letter 0 of the first), carried from group to group without a division.
  int64_t block_slot = (from + diag_offset) % slots;

  // The windows of positions start .. end - 1 (at most a block) whose key is in the index,
  // appended to staged from found on.
  auto emit_windows = [&](int64_t start, int64_t end, size_t& found) {
    if (all_dense) {
      // Most windows are in: whether one is, is a coin toss the processor cannot predict,
      // so every window is written and only those present are kept.
      for (int64_t p = start; p < end; ++p) {
        for (int64_t s = 0; s < nseeds; ++s) {
          const SeedScan& sc = seeds[s];
          if (p > len2 - sc.w) continue;
          const uint32_t k = sc.keys[p];
          const uint32_t bit = std::min(k, sc.no_key_bit);
          staged[found] = {p, s, k, 0};
          found += (sc.present[bit >> 6] >> (bit & 63)) & 1;
        }
      }
      return;
    }
    // Per seed, the positions whose window key is in the index, as bits of a mask: the test
    // of a window neither branches nor stores, and only the windows found are written out,
    // position by position, seed by seed.
    uint64_t masks[kMaxSeeds];
    uint64_t any = 0;
    for (int64_t s = 0; s < nseeds; ++s) {
      const SeedScan& sc = seeds[s];
      const int64_t n = std::max<int64_t>(0, std::min(end, len2 - sc.w + 1) - start);
      int64_t* const keys = block_keys + s * kBlock;
      uint64_t m = 0;
      if (sc.cached) {
        m = present_mask(sc.keys + start, n, sc.present, sc.no_key_bit);
      } else {
        // the block's keys, cached or (without cached keys) computed at once
        if (sc.keys == nullptr)
          window_keys(*sc.code, st.s2, len2, start, n, keys, kNoKey);
        else
          for (int64_t j = 0; j < n; ++j) keys[j] = sc.keys[start + j] == kNoCachedKey ? kNoKey : sc.keys[start + j];
        for (int64_t j = 0; j < n; ++j) {
          const int64_t key = keys[j];
          if (key == kNoKey) continue;
          // a heavy seed: the filter tells most absent keys, the others read their slot
          const bool in = sc.hashed != nullptr ? may_hold(*sc.hashed, static_cast<uint64_t>(key))
                                               : ((sc.present[key >> 6] >> (key & 63)) & 1) != 0;
          m |= uint64_t{in} << j;
        }
      }
      masks[s] = m;
      any |= m;
    }
    if (all_cached) {  // the common case, without the choices below
      for (; any != 0; any &= any - 1) {
        const int64_t j = __builtin_ctzll(any);
        for (int64_t s = 0; s < nseeds; ++s) {
          staged[found] = {start + j, s, seeds[s].keys[start + j], 0};
          found += (masks[s] >> j) & 1;
        }
      }
      return;
    }
    for (; any != 0; any &= any - 1) {
      const int64_t j = __builtin_ctzll(any);
      // Whether the other seeds' windows at j are in is as hard to predict: each is written
      // and kept by its bit.
      for (int64_t s = 0; s < nseeds; ++s) {
        const SeedScan& sc = seeds[s];
        const uint64_t in = (masks[s] >> j) & 1;
        const int64_t key = sc.cached ? sc.keys[start + j] : block_keys[s * kBlock + j];
        if (sc.hashed != nullptr && in != 0)
          __builtin_prefetch(&sc.hashed->slots[hashed_home(*sc.hashed, static_cast<uint64_t>(key))]);
        staged[found] = {start + j, s, key, 0};
        found += in;
      }
    }
  };

  // The index tables and the diagonal slots are far larger than the caches and are read
  // at random. A group of blocks goes through in stages, each stage fetching ahead what
  // the next one reads: the windows whose key is in the index (their index entries
  // fetched), then their occurrence ranges (fetched), then their hits (their diagonal
  // slots fetched), then the hits in window order, seed by seed, as one position after
  // the other would process them.
  for (int64_t block = from; block < to;) {
    // Blocks join a group until it holds a block's worth of windows: where the index holds
    // few keys, a block alone would leave its fetches no time to arrive.
    size_t found = 0;
    int64_t next = block;
    for (int64_t b = 0; b < kGroupBlocks && next < to && found < static_cast<size_t>(kBlock); ++b, next += kBlock)
      emit_windows(next, std::min(to, next + kBlock), found);
    for (size_t n = 0; n < found; ++n) {
      const SeedScan& sc = seeds[staged[n].seed];
      if (sc.first != nullptr)
        __builtin_prefetch(&sc.first[staged[n].key]);
      else if (sc.first16 != nullptr)
        __builtin_prefetch(&sc.first16[staged[n].key]);
    }
    size_t kept = 0;
    for (size_t n = 0; n < found; ++n) {
      const WindowStage w = staged[n];
      const SeedScan& sc = seeds[w.seed];
      int64_t o = 0, o_next = 0;
      if (sc.hashed != nullptr) {
        o = hashed_offset(*sc.hashed, static_cast<uint64_t>(w.key));
        o_next = static_cast<uint64_t>(w.key) == sc.hashed->last_key ? sc.hashed->last_key_next : -1;
      } else if (sc.first != nullptr) {
        o = sc.first[w.key];
        o_next = sc.first[w.key + 1];
      } else {
        o = narrow_offset(sc.first16, sc.bases, w.key);
        o_next = narrow_offset(sc.first16, sc.bases, w.key + 1);
      }
      if (o < 0 || o == o_next) continue;
      __builtin_prefetch(sc.occ != nullptr ? static_cast<const void*>(&sc.occ[o]) : &sc.occ24[3 * o]);
      // The range ends at the block's -1, or at the next key's offset when that lies above o.
      staged[kept++] = {w.p, w.seed, o, o_next > o ? o_next : INT64_MAX};
    }
    batch.clear();
    for (size_t n = 0; n < kept; ++n) {
      const WindowStage& w = staged[n];
      const SeedScan& sc = seeds[w.seed];
      const int64_t e = w.p + sc.w;
      const int64_t e_slot = wrap_slot(block_slot + (e - block), slots);  // e against letter 0
      switch (variant) {
        case ScanVariant::kSelf: collector.template window<ScanVariant::kSelf>(sc, w, e, e_slot, batch); break;
        case ScanVariant::kReverse: collector.template window<ScanVariant::kReverse>(sc, w, e, e_slot, batch); break;
        case ScanVariant::kAssemble: collector.template window<ScanVariant::kAssemble>(sc, w, e, e_slot, batch); break;
      }
    }
    if (pending_only && 2 * slot_reach < (int64_t{1} << kGroupShift)) {
      // The common case inline: under the two-hit criterion, a hit whose neighbourhood
      // holds no recent position only becomes pending (process_hit decides the same way),
      // written as write_pending writes it. Away from the table's ends the neighbourhood
      // lies in the hit's group and one beside it.
      const uint64_t inner = static_cast<uint64_t>(slots - 2 * slot_reach);
      for (const PendingHit& h : batch) {
        const int64_t k = h.slot;
        if (static_cast<uint64_t>(k - slot_reach) < inner &&
            bounds.highest_of_two(k, slot_reach) < bounds.bound(std::max<int64_t>(0, h.e - rho))) {
          pending.write(k, h.e);
          continue;
        }
        process_hit_kind<Entry>(st, h.i, h.e, h.e - h.w, h.w, h.slot, true);
      }
    } else {
      for (const PendingHit& h : batch) {
        if (pending_only) {
          const int64_t k = h.slot;
          if (k >= slot_reach && k + slot_reach < slots &&
              !bounds.may_be_recent(k, slot_reach, std::max<int64_t>(0, h.e - rho))) {
            pending.write(k, h.e);
            continue;
          }
        }
        process_hit_kind<Entry>(st, h.i, h.e, h.e - h.w, h.w, h.slot, pending_only);
      }
    }
    hits += static_cast<int64_t>(batch.size());
    block_slot = wrap_slot(block_slot + (next - block), slots);
    block = next;
  }
  f->nb_single_hits += hits;
}

}  // namespace

bool fast_scan(const ScanState& st) {
  bool fast = !reference_mode;
  for (int64_t s = 0; s < gp_nb_motifs; ++s)
    fast = fast && (st.first32[s] != nullptr || st.first16[s] != nullptr || st.hashed[s] != nullptr);
  return fast;
}

namespace {

template <class Entry>
void recent_slots_kind(const ScanState& st, int64_t from, std::vector<RecentSlot>& out) {
  const Entry* const table = SlotKind<Entry>::table(st);
  for (int64_t k = 0; k < st.slots; ++k) {
    const int64_t entry = table[k];
    const int64_t position = slot_position<Entry>(st, entry);
    if (position < from) continue;
    out.push_back({k, position, slot_has_tuple<Entry>(st, entry) ? tuple_of_slot(st, k) : TupleHandle{0}});
  }
}

// The 16-bit entries about to take the positions written while scanning the window
// starts from .. to - 1 (window ends up to to - 1 plus a seed span): when those would not
// fit, the positions older than short_keep() before from go, and the others move down to
// start from 1. The whole table is read for it, once per some 32000 positions scanned
// (about 2% of the scan's time on a bacterial genome).
void make_short_room(ScanState& st, int64_t from, int64_t to) {
  const int64_t highest = to - 1 + gv_motif_span_max + st.slot_base;
  if (highest <= short_room) {
    st.short_top = std::max(st.short_top, highest);
    return;
  }
  const int64_t shift = std::max<int64_t>(0, from - short_keep()) + st.slot_base - 1;
  uint16_t* const table = st.short_positions;
  const size_t slots = static_cast<size_t>(st.slots);
  if (shift >= st.short_top) {
    if (st.short_top > 0) std::fill(table, table + slots, uint16_t{0});  // nothing is kept
  } else {
    const uint16_t by = static_cast<uint16_t>(shift);
    constexpr uint16_t kPosition = static_cast<uint16_t>(~SlotKind<uint16_t>::kTuple);
    // the flag stays with a position that stays, and goes with one that goes
    for (size_t k = 0; k < slots; ++k) {
      const uint16_t v = table[k];
      table[k] = (v & kPosition) > by ? static_cast<uint16_t>(v - by) : uint16_t{0};
    }
  }
  st.slot_base -= shift;
  st.short_top = std::max(st.short_top, highest) - shift;
}

void scan_pieces(ScanState& st, int64_t from, int64_t to) {
  if (!fast_scan(st)) {
    for (int64_t p = from; p < to; ++p) scan_position(st, p);
    return;
  }
  with_slot_kind(st, [&]<class Entry>(SlotKind<Entry>) { scan_positions_kind<Entry>(st, from, to); });
}

}  // namespace

void recent_slots(const ScanState& st, int64_t from, std::vector<RecentSlot>& out) {
  out.clear();
  with_slot_kind(st, [&]<class Entry>(SlotKind<Entry>) { recent_slots_kind<Entry>(st, from, out); });
}

void scan_positions(ScanState& st, int64_t from, int64_t to) {
  if (st.short_positions == nullptr) {
    scan_pieces(st, from, to);
    return;
  }
  const int64_t piece = short_piece();
  for (int64_t q = from; q < to;) {
    const int64_t end = std::min(to, q + piece);
    make_short_room(st, q, end);
    scan_pieces(st, q, end);
    q = end;
  }
}

namespace {

// Whether any of the 8 to 16 entries from range on has a position field above below,
// compared in 16-byte vector registers (every processor of ours has them) that cover the
// first eight entries and the last eight, instead of one by one.
template <class Entry>
inline bool any_field_above(const Entry* range, int64_t n, int64_t below) {
  using Lane = std::make_signed_t<Entry>;
  typedef Lane Lanes __attribute__((vector_size(16)));
  constexpr int64_t kLanes = 16 / sizeof(Entry), kPerEight = 8 / kLanes;
  const Lane mask = static_cast<Lane>(~SlotKind<Entry>::kTuple), bound = static_cast<Lane>(below);
  Lanes found = {};
  for (int64_t j = 0; j < kPerEight; ++j) {
    Lanes first, last;
    std::memcpy(&first, range + j * kLanes, 16);
    std::memcpy(&last, range + n - 8 + j * kLanes, 16);
    found |= ((first & mask) > bound) | ((last & mask) > bound);
  }
  uint64_t words[2];
  std::memcpy(words, &found, 16);
  return (words[0] | words[1]) != 0;
}

// Whether any of the n entries from range on holds a position of at least least (>= 0,
// the tuple flags left out; an empty slot holds none). Between 8 and 16 entries (the
// default neighbourhood has 13) 16- and 32-bit entries are compared in vector registers.
template <class Entry>
inline bool any_entry_at_least(const Entry* range, int64_t n, int64_t least) {
  constexpr Entry kMask = static_cast<Entry>(~SlotKind<Entry>::kTuple);
  // a 16-bit entry of 0 is none: a least of 1 or less asks there for any entry that is not
  if constexpr (SlotKind<Entry>::kNone == 0) least = std::max<int64_t>(least, 1);
  if constexpr (sizeof(Entry) < 8) {
    // no position field reaches beyond its lanes
    if (least > std::numeric_limits<std::make_signed_t<Entry>>::max()) return false;
    if (n >= 8 && n <= 16) return any_field_above(range, n, least - 1);
  }
  for (int64_t x = 0; x < n; ++x)
    if ((range[x] & kMask) >= least) return true;
  return false;
}

// k is the slot of the hit's diagonal; groups_passed: the caller found that the group
// bounds around k (when it lies away from the table's ends) may hold a recent position.
template <class Entry>
void process_hit_kind(ScanState& st, int64_t i, int64_t e, int64_t p, int64_t w, int64_t k, bool groups_passed) {
  Feature* f = st.f;
  const int64_t slots = st.slots;
  const int64_t rho = gv_rho;
  const Entry* const pos = SlotKind<Entry>::table(st);
  constexpr int64_t kSlotTuple = SlotKind<Entry>::kTuple;
  const int64_t d = e - i + f->diag_offset;

  // Neighbour search: d itself, then d - 1, d + 1, d - 2, ... within delta. Every probe,
  // clamped or not, lies within d - delta .. d + delta and needs a position of at least
  // max(0, e - rho): when no slot of that range holds one, the search cannot succeed.
  const int64_t delta = gv_delta;
  const int64_t probes = 2 * delta + 1;
  bool neighbour = false;
  int64_t found = 0, kf = 0;
  bool possible = true;
  // away from the table's ends the slots of d - delta .. d + delta follow each other
  const bool inside = k >= delta && k + delta < slots;
  if (st.group_max != nullptr && inside && !groups_passed) possible = groups_may_be_recent(st, k, e, delta);
  if (possible && inside) {
    possible = any_entry_at_least(pos + (k - delta), probes, st.slot_base + std::max<int64_t>(0, e - rho));
  }
  for (int64_t j = 0; possible && j < probes; ++j) {
    const int64_t dj = j == 0 ? d : clamp_diagonal(st, d + gv_delta_shift[static_cast<size_t>(j)], p, e);
    const int64_t kj = inside ? k + (dj - d) : neighbour_slot(k, dj - d, slots);
    const int64_t q = slot_position<Entry>(st, pos[kj]);
    // The last hit on dj ended at most rho before this one on both sequences.
    if (q >= 0 && q >= e - rho && q - dj >= (e - d) - rho) {
      found = dj;
      kf = kj;
      neighbour = true;
      break;
    }
  }

  if (neighbour) {
    if (!slot_has_tuple<Entry>(st, pos[kf])) {
      // The pending hit on the neighbour becomes the first tuple of a new chain.
      const int64_t q = slot_position<Entry>(st, pos[kf]);
      Tuple* t = CreateTuple(q, found, gv_motif_span_min);
      append_chain(f, t);
      give_slot_tuple(st, kf, t, q, p);
      SlotKind<Entry>::table(st)[kf] = static_cast<Entry>((q + st.slot_base) | kSlotTuple);
    }
    Tuple* last = nullptr;
    for (Tuple* t = tuple_of(tuple_of_slot(st, kf)); t != nullptr; t = t->next) {
      last = t;
      if (t->diag == d && e - t->pos <= w + 1) {
        const int64_t grow = e - t->pos;
        if (grow >= 0) {  // a hit inside the tuple changes nothing
          t->size += grow;
          t->pos = e;
          if (t->chain != nullptr) t->chain->last_end = std::max(t->chain->last_end, e);
          write_position_only<Entry>(st, k, e);
        }
        return;
      }
    }
    Tuple* t = CreateTuple(e, d, w);
    last->next = t;
    t->chain = last->chain;
    if (t->chain != nullptr) t->chain->last_end = std::max(t->chain->last_end, e);
    write_tuple<Entry>(st, k, e, t, p);
    return;
  }

  const int64_t q = slot_position<Entry>(st, pos[k]);
  const int64_t recent_from = (st.variant == ScanVariant::kAssemble ? e : p) - rho;
  if (gp_hit_criterion != 1 || (q >= 0 && q >= recent_from)) {
    write_pending<Entry>(st, k, e);
    return;
  }

  f->nb_single_hit_tests++;
  int64_t right_end = 0, left_begin = 0;
  if (one_hit_score(st, i, e, right_end, left_begin) > f->ungapped_threshold) {
    f->nb_single_hit_exts++;
    Tuple* t = CreateTuple(right_end, d, right_end - left_begin);
    write_tuple<Entry>(st, k, right_end, t, p);
    append_chain(f, t);
    return;
  }
  write_pending<Entry>(st, k, e);
}

}  // namespace

void process_hit(ScanState& st, int64_t i, int64_t e, int64_t p, int64_t w) {
  const int64_t k = (e - i + st.f->diag_offset) % st.slots;  // every diagonal is at least 0
  with_slot_kind(st, [&]<class Entry>(SlotKind<Entry>) { process_hit_kind<Entry>(st, i, e, p, w, k, false); });
}
