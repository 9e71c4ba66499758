// The tuple of each diagonal slot that holds one, for the slots that may still be read,
// in far less memory than a table of every slot.
//
// A slot's tuple is looked up only while the slot's position is recent: for a neighbour
// of a hit, within rho of it; for a growing tuple, within a seed span; for the state at a
// split, within the horizon the parts compare. So an open-addressing table can hold only
// the slots given a tuple lately, with the last position written to each while it had its
// tuple; when it fills up, the entries whose position is too old to be read again go. A
// scan split in parts holds one set of diagonal tables a part: with this table instead of
// one handle a slot, each set takes half the memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/records.h"

struct SlotTuple {
  int64_t slot = -1;  // -1: empty
  int64_t seen = 0;   // the last position written to the slot with this tuple
  TupleHandle tuple = 0;
};

struct SlotTuples {
  std::vector<SlotTuple> entries;  // a power of two of them
  int bits = 0;                    // log2 of their number
  size_t used = 0;
  std::vector<SlotTuple> spare;    // room for the entries kept when the table fills up
};

// The entry where the search for slot starts. Neighbouring slots (the diagonals around a
// hit) get neighbouring entries; the higher bits folded in keep slots a table's size apart
// from piling up on one entry.
inline size_t slot_tuple_home(const SlotTuples& t, int64_t slot) {
  const uint64_t s = static_cast<uint64_t>(slot);
  return static_cast<size_t>((s ^ (s >> t.bits)) & (t.entries.size() - 1));
}

// The index of slot's entry, or of the empty one where it would go.
inline size_t slot_tuple_index(const SlotTuples& t, int64_t slot) {
  const size_t mask = t.entries.size() - 1;
  size_t i = slot_tuple_home(t, slot);
  while (t.entries[i].slot != slot && t.entries[i].slot >= 0) i = (i + 1) & mask;
  return i;
}
inline SlotTuple* slot_tuple_entry(SlotTuples& t, int64_t slot) { return &t.entries[slot_tuple_index(t, slot)]; }

// The tuple given to slot last (0: none since the table dropped it).
inline TupleHandle slot_tuple(const SlotTuples& t, int64_t slot) { return t.entries[slot_tuple_index(t, slot)].tuple; }

// Empties the table, at its least size, for a new scan; false when there is no memory.
bool clear_slot_tuples(SlotTuples& t);

// Empties the table, keeping its size.
void empty_slot_tuples(SlotTuples& t);

// Gives slot the tuple h, last written at position seen. When the table must make room,
// the entries last written before oldest go (the caller knows that none of those slots is
// read again). False when there is no memory for it.
bool set_slot_tuple(SlotTuples& t, int64_t slot, TupleHandle h, int64_t seen, int64_t oldest);

// Notes a new position written to a slot that keeps its tuple.
inline void slot_tuple_seen(SlotTuples& t, int64_t slot, int64_t seen) {
  SlotTuple* e = slot_tuple_entry(t, slot);
  if (e->slot >= 0) e->seen = seen;
}

// Replaces the tuple of a slot that has an entry.
inline void replace_slot_tuple(SlotTuples& t, int64_t slot, TupleHandle h) {
  SlotTuple* e = slot_tuple_entry(t, slot);
  if (e->slot >= 0) e->tuple = h;
}
