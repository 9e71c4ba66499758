// A straightforward oracle of the shifted ungapped extension: every shift walked pair by
// pair in its order, with every rule written out at its place and nothing kept between
// shifts but the best so far, its shift and its step.
#pragma once

#include <cstdint>

struct ShiftOracleResult {
  int64_t best, out1, out2;
};

// The extension from (p1, p2) with the limits lim1, lim2, drop bound X, band delta, gap
// costs open and ext and the 32 x 32 scores score[row = first letter][column = second]; it
// starts from the caller's best, out1 and out2 in start.
ShiftOracleResult oracle_extend_shift(bool leftward, const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2,
                                      int64_t p2, int64_t lim2, int64_t X, int64_t delta, int64_t open, int64_t ext,
                                      const int64_t* const* score, ShiftOracleResult start);

// The sum of score[s1[b1 + i]][s2[b2 + i]] for i < n (row = first letter).
int64_t oracle_segment_score(const uint8_t* s1, int64_t b1, const uint8_t* s2, int64_t b2, int64_t n,
                             const int64_t* const* score);
