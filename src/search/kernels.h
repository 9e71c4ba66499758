// The extension kernels: shifted ungapped extension, banded gapped X-drop extension and
// the bridge score between two tuples. Scores come from gv_score_matrix; gap costs from
// gp_gap_open and gp_gap_extend; the band holds 2*gv_delta + 3 diagonals (search/band.h).
#pragma once

#include <cstdint>

struct Feature;

// Offset from the first start address to the second one, (s2 + p2) - (s1 + p1), in
// letters: the kernels' test for a letter facing itself (the same array compared with
// itself), which happens exactly where their walks meet on the same address.
inline int64_t address_offset(const uint8_t* s1, int64_t p1, const uint8_t* s2, int64_t p2) {
  const int64_t base = static_cast<int64_t>(reinterpret_cast<uintptr_t>(s2) - reinterpret_cast<uintptr_t>(s1));
  return base + p2 - p1;
}

// Sizes the banded kernels' working cells of f to the extension band (at most n + 1
// cells at first); the kernels grow them when a wider band needs more.
void initialise_aligment(int64_t n, Feature* f);

// Sum of the scores of (s1[b1+i], s2[b2+i]), i < n, read as every kernel reads them: row =
// first-sequence letter.
int64_t segment_score(const uint8_t* s1, int64_t b1, const uint8_t* s2, int64_t b2, int64_t n);

// Shifted ungapped extension from (p1, p2); best, out1, out2 change only on a strict
// improvement of best. Leftward: out = inclusive begins; rightward: exclusive ends.
void left_extend_shift(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2, int64_t p2,
                       int64_t lim2, int64_t X, int64_t& best, int64_t& out1, int64_t& out2);
void right_extend_shift(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2, int64_t p2,
                        int64_t lim2, int64_t X, int64_t& best, int64_t& out1, int64_t& out2);

// Chooses the kernel builds of the run, once at start-up (gv_vector_kernels): the AVX2 ones
// where the processor has them, unless the environment variable KIVO_KERNELS is "plain";
// "auto" or empty leaves the choice to the processor. Any other value ends the run with an
// error naming the variable. Both builds give the same bytes; the plain one is the
// reference a comparison of the two runs against.
void choose_kernels();

// The two builds behind segment_score and the shifted extension, with one result: the
// plain one runs everywhere, the AVX2 one where shift_kernels_use_avx2() (an x86 processor
// with AVX2; elsewhere the *_avx2 names run the plain build); the entry points above take
// the one gv_vector_kernels names. For tests and benchmarks.
bool shift_kernels_use_avx2();
int64_t segment_score_vector(const uint8_t* s1, int64_t b1, const uint8_t* s2, int64_t b2, int64_t n);
int64_t segment_score_plain(const uint8_t* s1, int64_t b1, const uint8_t* s2, int64_t b2, int64_t n);
void left_extend_shift_plain(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2, int64_t p2,
                             int64_t lim2, int64_t X, int64_t& best, int64_t& out1, int64_t& out2);
void right_extend_shift_plain(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2, int64_t p2,
                              int64_t lim2, int64_t X, int64_t& best, int64_t& out1, int64_t& out2);
void left_extend_shift_avx2(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2, int64_t p2,
                            int64_t lim2, int64_t X, int64_t& best, int64_t& out1, int64_t& out2);
void right_extend_shift_avx2(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2, int64_t p2,
                             int64_t lim2, int64_t X, int64_t& best, int64_t& out1, int64_t& out2);

// Banded gapped X-drop extension, same conventions.
void left_extend_banded(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2, int64_t p2,
                        int64_t lim2, int64_t X, int64_t& best, int64_t& out1, int64_t& out2, Feature* f);
void right_extend_banded(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2, int64_t p2,
                         int64_t lim2, int64_t X, int64_t& best, int64_t& out1, int64_t& out2, Feature* f);

// Best score of a gapped path from (p1, p2) to (p1 + g1, p2 + g2) within the band, or -V
// when the band dies out first.
int64_t bridge_banded(const uint8_t* s1, int64_t p1, int64_t g1, const uint8_t* s2, int64_t p2,
                      int64_t g2, int64_t V, Feature* f);

struct BridgeQuery;
// Bridges computed side by side, as many as the short vector cells take: done[i] tells
// whether score[i] holds what bridge_banded gives for q[i]; the others are left to it.
void bridge_banded_lanes(const BridgeQuery* q, int n, int64_t* score, bool* done);
