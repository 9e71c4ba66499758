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
// Trinucleotide entropy of seq[begin .. begin+n), bits.
double trinucleotide_entropy(const uint8_t* seq, int64_t begin, int64_t n);
