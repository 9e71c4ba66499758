// The per-hit machinery shared by the three scans: the direct-mapped diagonal tables,
// the neighbour search, tuple growth, chain creation and the one-hit test.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "control/settings.h"
#include "search/records.h"
#include "search/slot_tuples.h"

struct Feature;
struct HashedKeys;
struct PendingExtensions;

enum class ScanVariant { kSelf, kReverse, kAssemble };

inline constexpr int64_t kTouchedSlotCapacity = 16384;

// The state of one scan call.
struct ScanState {
  Feature* f = nullptr;
  ScanVariant variant = ScanVariant::kAssemble;
  const uint8_t* s1 = nullptr;  // first (indexed) sequence
  int64_t len1 = 0;
  const uint8_t* s2 = nullptr;  // second (scanned) sequence: the current chunk
  int64_t len2 = 0;
  int64_t slots = 0;            // diagonal d lives in slot d mod slots (diagonal_slots)
  int64_t* occurrences[kMaxSeeds] = {};  // per seed, the occurrence list of the index
  int64_t occurrence_entries[kMaxSeeds] = {};  // its number of entries
  // the fast path's copies of the key offsets (first32, or first16 and its bases: see
  // narrow_offset; or nullptr)
  const int32_t* first32[kMaxSeeds] = {};
  const uint16_t* first16[kMaxSeeds] = {};
  const int32_t* first16_base[kMaxSeeds] = {};
  // and of the occurrences: in 24 bits (see occurrence24) when the first sequence is
  // shorter than kNoOccurrence24, else in 32
  const uint8_t* occurrences24[kMaxSeeds] = {};
  const int32_t* occurrences32[kMaxSeeds] = {};
  // the fast path's index of a heavy seed (its offsets index the occurrences), or nullptr
  const HashedKeys* hashed[kMaxSeeds] = {};
  // diagonal tables, slots entries each
  int64_t* last_tuple_pos_with_diag = nullptr;  // end of the last hit or tuple on the slot, -1 none
  // the same in 32 bits, used instead when every position the scan stores fits 30 bits
  int32_t* narrow_positions = nullptr;
  // or in 16 bits, the fast scans' form under the two-hit criterion: only positions the
  // scan can still read are kept (see make_short_room in the source)
  uint16_t* short_positions = nullptr;
  int64_t short_top = 0;  // no 16-bit entry exceeds it
  // the last tuple of each slot that has one: a handle a slot, or (compact tables) only
  // for the slots that may still be read
  TupleHandle* last_tuple_ptr_with_diag = nullptr;
  SlotTuples* slot_tuples = nullptr;
  bool compact_slots = false;  // allocate_diagonal_tables makes slot_tuples, not the handles
  // slots written while scanning the current second-file chunk (Assemble)
  int64_t* last_chunk_diag_used = nullptr;
  int64_t nb_diag_used = 0;
  // added to the positions stored in the slots; raised to clear them between chunks
  int64_t slot_base = 0;
  // per group of slots, a bound on the positions stored in them during the current
  // second-file chunk (fast path): 0 for none, else (position >> group_scale) + 1, the
  // scale chosen so that the longest chunk fits 16 bits
  uint16_t* group_max = nullptr;    // the bounds in use for the current chunk, or none
  uint16_t* group_table = nullptr;  // the bounds' table of the scan
  bool groups_written = false;      // whether bounds were kept since the table was cleared
  int64_t group_scale = 0;
  int64_t largest_position = -1;  // no position the scan stores exceeds it; -1: no bounds
  // the fast path: cached keys of the current second sequence and the bitmap of the keys
  // present in the index, per seed (nullptr: keys computed window by window)
  const uint32_t* cached_keys[kMaxSeeds] = {};  // keys of the whole cached letters
  const uint32_t* window_keys[kMaxSeeds] = {};
  const uint64_t* key_present[kMaxSeeds] = {};  // one bit past the keys, always clear
  bool keys_dense[kMaxSeeds] = {};               // the bitmap holds at least half the keys
  // chains handed over to other threads and not committed yet (nullptr: extended at once)
  PendingExtensions* pending = nullptr;
};

// The straightforward scan (every window's key computed letter by letter, no bitmap) when
// on; the results are the same either way (tests compare the two).
void use_reference_scan(bool on);
bool reference_scan();
// The fast path's copies of the index in 32 bits whatever their size, and its diagonal
// slots in 32 bits rather than 16, when on (the results are the same either way; tests
// compare the forms).
void use_wide_index_copies(bool on);
// 16-bit slot entries from least_slots diagonal slots on, in room values (at most 32767):
// tests ask for them on small tables, and with less room, so that the scan makes room for
// new positions far more often; use_default_short_slots restores the scan's own choice.
void use_short_slots(int64_t least_slots, int64_t room);
void use_default_short_slots();

// The key offsets of a direct index in 16 bits a key: each group of kOffsetGroup keys has
// a 32-bit base, the least offset of the group, and each key its offset above the base,
// kNoOffset for a negative offset (no block: every negative offset reads the same). Half
// the memory of 32-bit offsets, which a thread holds for each seed whatever the length of
// its first sequence; used when every group's offsets lie within 16 bits of its base.
inline constexpr int64_t kOffsetGroupShift = 8;
inline constexpr uint16_t kNoOffset = 0xFFFF;
inline int64_t narrow_offset(const uint16_t* offsets, const int32_t* bases, int64_t key) {
  const uint16_t v = offsets[key];
  return v == kNoOffset ? -1 : int64_t{bases[key >> kOffsetGroupShift]} + v;
}

// The occurrences of the fast index in 24 bits, three bytes an entry, lowest first (a byte
// of padding follows the last), kNoOccurrence24 for a negative one (every negative entry
// ends a reading the same way). Three quarters of the memory of 32-bit entries.
inline constexpr uint32_t kNoOccurrence24 = 0xFFFFFF;
inline int64_t occurrence24(const uint8_t* occurrences, int64_t idx) {
  const uint8_t* e = occurrences + 3 * idx;
  uint32_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, e, 4);  // one load, the padding byte making the last entry's safe
    v &= kNoOccurrence24;
  } else {
    v = uint32_t{e[0]} | uint32_t{e[1]} << 8 | uint32_t{e[2]} << 16;
  }
  return v == kNoOccurrence24 ? -1 : int64_t{v};
}

// Prepares what the fast path reads of the index of seed s: the bitmap of the keys with
// occurrences and copies of the key offsets (16 or 32 bits) and the occurrences (24 or 32
// bits). Without them
// (a seed heavier than the bitmaps allow, a first sequence beyond 32-bit positions) the
// scan takes the straightforward path.
void prepare_fast_index(ScanState& st, int64_t s);
// Fills the key cache for the letters data[0 .. size) that the scan's second sequences
// are taken from; point_window_keys then selects the sequence starting at data + offset.
void attach_key_cache(ScanState& st, const uint8_t* data, int64_t size);
void point_window_keys(ScanState& st, int64_t offset);

// The number of diagonal slots of a scan over a first sequence of len1 letters: above the
// widest range of diagonals whose slots may hold a recent position at once (the first
// sequence, a flush period, rho and delta), so that two such diagonals never share a
// slot. It is not rounded up to a power of two, which could nearly double the tables: the
// scan derives each hit's slot from its window's without a division.
int64_t diagonal_slots(int64_t len1);
// How far back of the scan a slot's position can still be read: rho, or a seed span for
// a growing tuple, and one more.
inline int64_t recent_horizon() { return std::max(gv_rho, gv_motif_span_max + 1) + 1; }
// The tuple of slot k (0: none), which holds a recent position with its tuple.
inline TupleHandle tuple_of_slot(const ScanState& st, int64_t k) {
  return st.slot_tuples != nullptr ? slot_tuple(*st.slot_tuples, k) : st.last_tuple_ptr_with_diag[k];
}
// Gives slot k, which has a tuple, the tuple h instead.
inline void replace_tuple_of_slot(ScanState& st, int64_t k, TupleHandle h) {
  if (st.slot_tuples != nullptr)
    replace_slot_tuple(*st.slot_tuples, k, h);
  else
    st.last_tuple_ptr_with_diag[k] = h;
}
// The bytes of a slot's position entry in the tables of st (allocated).
inline int64_t slot_entry_bytes(const ScanState& st) {
  return st.short_positions != nullptr ? 2 : st.narrow_positions != nullptr ? 4 : 8;
}
// Allocates the diagonal tables (and the written-slot record for Assemble), all clean.
void allocate_diagonal_tables(ScanState& st);
void release_diagonal_tables(ScanState& st);
// Undoes the slots written during the previous chunk (Assemble).
void reset_touched_diagonals(ScanState& st);
// Decides whether the chunk of st.len2 letters about to be scanned keeps slot-group bounds
// (Assemble): only when clearing their table costs little beside the chunk's own scan.
void select_group_bounds(ScanState& st);

// The chains are flushed after every position that is a multiple of this one.
inline constexpr int64_t kFlushPeriod = 32768;
// The first position from p on after which the chains are flushed.
inline int64_t flush_after(int64_t p) { return ((p + kFlushPeriod - 1) / kFlushPeriod) * kFlushPeriod; }
// Positions scanned between two looks at the chains handed over at the last flush: those
// already extended are committed, so that their chains do not wait for the next flush in
// memory. (Two complete genomes scanned in three parts a strand at 15 threads peaked at
// 252-261 MB with 1024, 260-286 MB with 4096.)
inline constexpr int64_t kCommitPeriod = 1024;

// Whether the scan takes the fast path (its own 32-bit copies of the index), which reads
// nothing of the search state but the scan's own tables.
bool fast_scan(const ScanState& st);

// A diagonal slot holding the position of a recent hit or tuple end.
struct RecentSlot {
  int64_t slot;
  int64_t position;
  TupleHandle tuple;  // the slot's tuple, 0 when its hit is pending
};
// The slots holding a position of at least from, in slot order.
void recent_slots(const ScanState& st, int64_t from, std::vector<RecentSlot>& out);

// Bit j of the mask: the cached key keys[j] (j < n <= 64) has its bit set in present, where
// a key above no_key_bit (no key) reads that bit, which is never set. Two builds with one
// result: the plain one runs everywhere, the AVX2 one where shift_kernels_use_avx2()
// (elsewhere it runs the plain build); the scan takes the one gv_vector_kernels names.
uint64_t present_mask_plain(const uint32_t* keys, int64_t n, const uint64_t* present, uint32_t no_key_bit);
uint64_t present_mask_avx2(const uint32_t* keys, int64_t n, const uint64_t* present, uint32_t no_key_bit);

// Every seed hit of the window position p of the second sequence.
void scan_position(ScanState& st, int64_t p);
// The same over the positions from .. to - 1.
void scan_positions(ScanState& st, int64_t from, int64_t to);
// One seed hit: occurrence end i on the first sequence, window end e on the second,
// window start p, seed span w.
void process_hit(ScanState& st, int64_t i, int64_t e, int64_t p, int64_t w);
