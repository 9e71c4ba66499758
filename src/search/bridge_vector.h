// The bridge between two tuples on 16-bit cells, sixteen at a time (AVX2), held in
// registers. It computes the same cells, start values and recurrences as the 64-bit band
// programme and returns the same score for every bridge it accepts; it declines (returns
// false) when the run does not use the vector kernels (a processor without AVX2, or
// KIVO_KERNELS=plain), when no pass has its scores ready, when the band is
// wider than it holds, or when the scores could leave the range in which 16-bit sums equal
// the 64-bit ones. The caller then runs the 64-bit band.
#pragma once

#include <cstdint>

// While a BridgeScores lives, the bridges read a byte copy of gv_score_matrix taken when it
// was created: the matrix must not change meanwhile (it doesn't during a strand pass).
// Outside of one, bridge_vector declines.
struct BridgeScores {
  BridgeScores();
  ~BridgeScores();
  // an enclosing one's copy (the same matrix) stays in force after it
  bool was_ready;
  uint8_t acgt_before;
  BridgeScores(const BridgeScores&) = delete;
  BridgeScores& operator=(const BridgeScores&) = delete;
};

// A bridge: from (p1, p2) across the gaps g1, g2 (both >= 0) with the bound -V.
struct BridgeQuery {
  const uint8_t* s1;
  int64_t p1, g1;
  const uint8_t* s2;
  int64_t p2, g2, V;
  bool operator==(const BridgeQuery&) const = default;
};

// On success, result = the bridge score from (p1, p2) across the gaps g1, g2 (both >= 0)
// with the bound -V, as bridge_banded defines it. The caller has checked that no letter
// faces itself in the band.
bool bridge_vector(const uint8_t* s1, int64_t p1, int64_t g1, const uint8_t* s2, int64_t p2, int64_t g2,
                   int64_t V, int64_t& result);

// Bridges run side by side: for each q[i] it can take, done[i] is true and result[i] is
// what bridge_vector gives. It takes those that run on 16-bit cells in at most two
// registers, over letter codes below 16, and at most kMaxLaneBridges of them; the caller
// runs the others. The caller has checked that no letter faces itself in their bands.
inline constexpr int kMaxLaneBridges = 16;
void bridge_vector_lanes(const BridgeQuery* q, int n, int64_t* result, bool* done);

// Off: bridge_vector always declines (tests compare the two programmes).
void use_bridge_vector(bool on);
