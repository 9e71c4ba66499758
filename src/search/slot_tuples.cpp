#include "search/slot_tuples.h"

#include <algorithm>
#include <new>

namespace {

constexpr int kLeastBits = 12;

// Keeps the entries last written from oldest on, in a table grown until they fill at most
// a quarter of it, so that filling it up again costs a few entries an insertion. The
// entries kept wait in spare, which the next call reuses. False when there is no memory.
bool make_room(SlotTuples& t, int64_t oldest) {
  std::vector<SlotTuple>& kept = t.spare;
  kept.clear();
  try {
    for (const SlotTuple& e : t.entries)
      if (e.slot >= 0 && e.seen >= oldest) kept.push_back(e);
    int bits = t.bits;
    while (4 * (kept.size() + 1) > (size_t{1} << bits)) ++bits;
    if (bits != t.bits) {
      std::vector<SlotTuple>(size_t{1} << bits).swap(t.entries);
      t.bits = bits;
    } else {
      std::fill(t.entries.begin(), t.entries.end(), SlotTuple{});
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (const SlotTuple& e : kept) *slot_tuple_entry(t, e.slot) = e;
  t.used = kept.size();
  return true;
}

}  // namespace

bool clear_slot_tuples(SlotTuples& t) {
  try {
    t.entries.assign(size_t{1} << kLeastBits, SlotTuple{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  t.bits = kLeastBits;
  t.used = 0;
  return true;
}

void empty_slot_tuples(SlotTuples& t) {
  std::fill(t.entries.begin(), t.entries.end(), SlotTuple{});
  t.used = 0;
}

bool set_slot_tuple(SlotTuples& t, int64_t slot, TupleHandle h, int64_t seen, int64_t oldest) {
  if (2 * (t.used + 1) > t.entries.size() && !make_room(t, oldest)) return false;
  SlotTuple* e = slot_tuple_entry(t, slot);
  if (e->slot < 0) {
    e->slot = slot;
    ++t.used;
  }
  e->seen = seen;
  e->tuple = h;
  return true;
}
