// The band of the gapped dynamic programme, shared by the extension kernels and the region
// realignment: the cells, their positions, the start values and the two recurrences.
//
// From a start point, x and y letters are consumed on the first and second sequence. The
// short sequence is the one with the smaller limit (the second when the limits are equal),
// the long one the other. Cells t = 0 .. W-1 lie around the centre Q = delta + 1, the start
// diagonal: a cell t < Q has the short sequence ahead by Q - t letters, a cell t > Q the
// long sequence ahead by t - Q letters. Layer B holds the cells with min(x, y) = B; layer 0
// is the start point and the gap runs that leave it.
//
// Match state M: best score of a path ending with the pair of the cell. Gap state G: best
// score of a path ending with a gap at the cell (one gap state for both sequences):
//   M[B][t] = max(M[B-1][t], G[B-1][t]) + pair(t)
//   G[B][t] = max(ext + G of a neighbour, open + M of a neighbour), the neighbours being the
//             cell toward the centre in layer B and the cell away from it in layer B-1.
#pragma once

#include <algorithm>
#include <cstdint>

#include "control/settings.h"

struct BandShape {
  int64_t W = 0;            // cells of the band
  int64_t Q = 0;            // centre cell, the start diagonal
  int64_t short_lim = 0;    // letters the short sequence may consume (= the last layer)
  int64_t long_lim = 0;     // letters the long sequence may consume
  bool first_is_long = false;  // the first sequence is the long one
};

// A band of 2*delta + 3 + extra cells for the limits lim1 (first) and lim2 (second): extra
// widens the long side, so that a target |lim1 - lim2| cells from the centre fits.
inline BandShape make_band(int64_t delta, int64_t lim1, int64_t lim2, int64_t extra) {
  BandShape b;
  b.W = extra + 2 * delta + 3;
  b.Q = delta + 1;
  b.first_is_long = lim1 >= lim2;  // equal limits: the second is the short one
  b.short_lim = std::min(lim1, lim2);
  b.long_lim = std::max(lim1, lim2);
  return b;
}

// The band of a bridge across the gaps g1 (first) and g2 (second): widened on its long side
// so that the target, |g1 - g2| cells from the centre, fits.
inline BandShape bridge_band(int64_t delta, int64_t g1, int64_t g2) {
  return make_band(delta, g1, g2, g1 > g2 ? g1 - g2 : g2 - g1);
}

// Letters consumed by the short and the long sequence at cell t of layer B.
inline int64_t band_short_consumed(const BandShape& b, int64_t B, int64_t t) {
  return t < b.Q ? B + (b.Q - t) : B;
}
inline int64_t band_long_consumed(const BandShape& b, int64_t B, int64_t t) {
  return t > b.Q ? B + (t - b.Q) : B;
}
inline int64_t band_first_consumed(const BandShape& b, int64_t B, int64_t t) {
  return b.first_is_long ? band_long_consumed(b, B, t) : band_short_consumed(b, B, t);
}
inline int64_t band_second_consumed(const BandShape& b, int64_t B, int64_t t) {
  return b.first_is_long ? band_short_consumed(b, B, t) : band_long_consumed(b, B, t);
}

// The cell of (short consumed, long consumed) within its layer, possibly outside 0 .. W-1.
inline int64_t band_cell(const BandShape& b, int64_t short_consumed, int64_t long_consumed) {
  return b.Q + (long_consumed - short_consumed);
}

// Layer 0: the start point has M = 0 and G = minus infinity; every other cell is reached
// from it by one gap, open + (|t - Q| - 1) * ext, and has M = minus infinity.
inline void band_start_layer(const BandShape& b, int64_t open, int64_t ext, int64_t* M, int64_t* G) {
  for (int64_t t = 0; t < b.W; ++t) {
    M[t] = t == b.Q ? 0 : kMinusInfinity;
    const int64_t lead = t > b.Q ? t - b.Q : b.Q - t;
    G[t] = t == b.Q ? kMinusInfinity : open + (lead - 1) * ext;
  }
}

// Pair scores of layer B over the live cells lo .. hi, in the visiting order that decides
// ties: the short sequence ahead, from the farthest cell toward the centre, then the centre
// and the long sequence ahead, moving away. Cells beyond the limits are not computed and
// keep what they hold. Where the short sequence is ahead the long one has consumed B
// letters: short_ahead(t, short consumed) gives the pair score; from the centre on the short
// one has consumed B: long_ahead(t, long consumed). visit(t, M) sees each new value.
template <typename ShortAhead, typename LongAhead, typename Visit>
inline void band_match_layer(const BandShape& b, int64_t B, int64_t lo, int64_t hi, const int64_t* Mp,
                             const int64_t* Gp, int64_t* Mc, ShortAhead&& short_ahead, LongAhead&& long_ahead,
                             Visit&& visit) {
  const int64_t Q = b.Q;
  const int64_t first_short_ahead = std::max(lo, Q + B - b.short_lim);
  for (int64_t t = first_short_ahead; t < Q; ++t) {
    Mc[t] = std::max(Mp[t], Gp[t]) + short_ahead(t, B + (Q - t));
    visit(t, Mc[t]);
  }
  const int64_t last_long_ahead = std::min(hi, Q + b.long_lim - B);
  for (int64_t t = Q; t <= last_long_ahead; ++t) {
    Mc[t] = std::max(Mp[t], Gp[t]) + long_ahead(t, B + (t - Q));
    visit(t, Mc[t]);
  }
}

// Gap scores of layer B over lo .. hi, after its pair scores: each side is filled from the
// centre outward, since a gap at a cell extends the gap of the neighbour toward the centre
// in the same layer. The edge cells lo and hi have no neighbour in the band away from the
// centre.
inline void band_gap_layer(const BandShape& b, int64_t lo, int64_t hi, int64_t open, int64_t ext,
                           const int64_t* Mp, const int64_t* Gp, const int64_t* Mc, int64_t* Gc) {
  const int64_t Q = b.Q;
  Gc[Q] = std::max(ext + std::max(Gp[Q - 1], Gp[Q + 1]), open + std::max(Mp[Q - 1], Mp[Q + 1]));
  // Written as max(what does not depend on the neighbour's new gap score, ext + that score),
  // which keeps the chain from cell to cell short; the values are the same.
  int64_t g = Gc[Q];
  for (int64_t t = Q - 1; t > lo; --t) {
    const int64_t other = std::max(ext + Gp[t - 1], open + std::max(Mp[t - 1], Mc[t + 1]));
    g = std::max(other, ext + g);
    Gc[t] = g;
  }
  if (lo < Q) Gc[lo] = std::max(ext + Gc[lo + 1], open + Mc[lo + 1]);
  g = Gc[Q];
  for (int64_t t = Q + 1; t < hi; ++t) {
    const int64_t other = std::max(ext + Gp[t + 1], open + std::max(Mp[t + 1], Mc[t - 1]));
    g = std::max(other, ext + g);
    Gc[t] = g;
  }
  if (hi > Q) Gc[hi] = std::max(ext + Gc[hi - 1], open + Mc[hi - 1]);
}
