// Hit extension: complete chains become alignments (MA) under the score thresholds, the
// low-complexity filter and the -O limit.
//
// Tuple coordinates while in a chain, with off the pass's diag_offset: end2 = pos,
// begin2 = pos - size, end1 = pos - diag + off, begin1 = end1 - size.
#pragma once

#include <cstdint>

#include "search/records.h"

struct Feature;
struct TupleList;
struct Tuple;

// Extends the complete chains of f (every chain when final is 1).
void flush_chains(const uint8_t* s1, int64_t len1, const uint8_t* s2, int64_t len2, int final, Feature* f);
// Reads one chain into alignments.
void extend_chain(TupleList* cell, const uint8_t* s1, int64_t len1, const uint8_t* s2, int64_t len2, Feature* f);
// Before cells[0 .. count) are read, in this order (up to kMaxLaneBridges of them): their
// first bridges run side by side, and their readings take them as they come. Only a gain
// of time: a reading in any other order computes its bridges itself.
void prepare_first_bridges(const TupleList* const* cells, int count, const uint8_t* s1, const uint8_t* s2,
                           Feature* f);
// Extends the run first..last of cell's chain (before = the tuple preceding first, or
// nullptr; acc = the run's chain score), and stores it as an MA when it passes the
// threshold and the entropy filter; otherwise frees the run.
void emit_alignment(TupleList* cell, Tuple* first, Tuple* last, Tuple* before, int64_t acc, const uint8_t* s1,
                    int64_t len1, const uint8_t* s2, int64_t len2, Feature* f);
// Order check of b following a in a run (off = the pass's diag_offset): false when b
// lies before a on either sequence (nothing changes); otherwise tuples overlapping on
// either sequence are trimmed by the overlap, at least the smallest seed span: b loses
// letters at its begin, a at its end (a tuple never shrinks below 0 letters).
bool resolve_overlaps(Tuple* a, Tuple* b, int64_t off);
// The -O limit: may raise the thresholds of f.
void check_O_limit(Feature* f, int64_t score);

// Whether work that counted local[k] candidates in each score class k, starting from the
// counters ran_from and the ungapped threshold threshold, did under the -O limit what it
// does from the counters true_from: for each class, as many of its candidates found it
// below the limit L, min(max(0, L - start_k), local_k). A class whose bound 2^k - 1 does
// not exceed the threshold never raises it (thresholds only grow) and is left out.
bool same_limit_behaviour(const int64_t* ran_from, const int64_t* true_from, const int64_t* local, int64_t threshold);

// Whether any tuple of the chain ends at or after from: the scan keeps the largest end of
// a listed chain, so that a long chain along a similarity the scan is still reading is not
// walked tuple by tuple at every flush.
inline bool chain_active(const TupleList* cell, int64_t from) { return cell->last_end >= from; }
// A hint that the line holding p is read soon. Written as an instruction of its own: the
// compiler's prefetch builtin, under the null checks below, was removed as dead code (GCC
// 12 at -O1 and above), and nothing reached the processor.
inline void prefetch_line(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 (%0)" : : "r"(p));
#elif defined(__aarch64__)
  asm volatile("prfm pldl1keep, [%0]" : : "r"(p));
#else
  __builtin_prefetch(p);
#endif
}

// The same hint for the line holding the address p + by, which may lie outside the
// letters: a prefetch never faults, and the address is only computed, never read.
inline void prefetch_line_at(const uint8_t* p, int64_t by) {
  prefetch_line(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(by)));
}

// Asks early for what reading the next chains first touches: the letters of a chain's head
// tuple on the first sequence lie far from where the scan reads, and neither they nor the
// records are likely still in cache when the chain is flushed. Given the three chains after
// the one about to be read (any may be nullptr), it asks for the first's letters, the
// second's head tuple and the third's cell, so that each step reads only what an earlier
// step asked for (the flushes of the S. aureus pair took 15% less time). The first's letters
// are those its reading and its extensions start on: the head's, the line before them (the
// leftward extension walks back from the head) and the line after the head (where the
// rightward extension of a run of the head alone starts). Reading the first-sequence
// letters of the extensions had waited on memory for a sixth of their time. The tuple after
// the head is not read for its letters: it may not be in cache yet, and the flush would
// wait for it instead. Only a hint.
inline void prefetch_chains_ahead(const TupleList* n1, const TupleList* n2, const TupleList* n3, const uint8_t* s1,
                                  int64_t off) {
  if (n3 != nullptr) prefetch_line(n3);
  if (n2 != nullptr && n2->tuples != nullptr) prefetch_line(n2->tuples);
  if (n1 != nullptr && n1->tuples != nullptr) {
    const Tuple* t = n1->tuples;
    const uint8_t* head = s1 + (t->pos - t->diag + off - t->size);
    prefetch_line(head);
    prefetch_line_at(head, -48);
    prefetch_line_at(head, t->size + 16);
  }
}
// The same for the chains that follow cell in its list.
inline void prefetch_chains_after(const TupleList* cell, const uint8_t* s1, int64_t off) {
  const TupleList* n1 = cell->next;
  const TupleList* n2 = n1 != nullptr ? n1->next : nullptr;
  prefetch_chains_ahead(n1, n2, n2 != nullptr ? n2->next : nullptr, s1, off);
}
// Trinucleotide entropy of seq[begin .. begin+n), bits.
double trinucleotide_entropy(const uint8_t* seq, int64_t begin, int64_t n);
