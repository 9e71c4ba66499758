#include "search/kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "control/feature.h"
#include "control/messages.h"
#include "control/settings.h"
#include "search/band.h"
#include "search/bridge_vector.h"

namespace {

// The four working arrays of a band of W cells, carved out of the feature's buffer, which
// grows when a band needs more than it holds (a bridge across very different gap lengths).
int64_t* band_cells(Feature* f, int64_t W, const char* function) {
  const size_t need = 4 * static_cast<size_t>(W);
  if (f->buffer01.size() < need) {
    try {
      f->buffer01.resize(need);
    } catch (const std::exception&) {
      allocation_failed("feature->buffer01", function);
    }
  }
  return f->buffer01.data();
}

// The band cell whose two letters sit at the same address, or -1. offset is
// address_offset of the start point; leftward the walks meet where the second sequence
// has consumed offset letters more than the first, rightward offset letters fewer.
int64_t same_memory_cell(const BandShape& b, int64_t offset, bool leftward) {
  const int64_t first_minus_second = leftward ? -offset : offset;
  const int64_t long_minus_short = b.first_is_long ? first_minus_second : -first_minus_second;
  if (long_minus_short < -b.Q || long_minus_short >= b.W - b.Q) return -1;
  return b.Q + long_minus_short;
}

struct BandedResult {
  bool collapsed = false;  // both edges were trimmed to the centre
  int64_t target = 0;      // max(M, G) of the target cell in the last layer (bridges)
  int64_t best = 0;        // the caller's best, or the best match score that beat it
  int64_t best_layer = 0;  // its layer and cell; layer 0 when nothing beat the caller's best
  int64_t best_cell = 0;
};

// The banded X-drop programme from (p1, p2), for a band b whose long sequence is the first
// one exactly when kFirstLong. Leftward the letters before the start are consumed,
// rightward the letters from the start on. The layers run up to the short limit; the edge
// cells are trimmed while both their current and previous match scores are below bound.
// Two pairs of arrays rotate, so a cell that a layer does not compute keeps the value of two
// layers before, which the trimming and the gap scores read unchanged.
// kRecord: the result's best follows each strict improvement of the match score over
// best, the first cell in visiting order winning a tie.
template <bool kLeft, bool kRecord, bool kFirstLong, bool kSelf>
BandedResult banded_programme(const BandShape& b, const uint8_t* s1, int64_t p1, const uint8_t* s2, int64_t p2,
                              int64_t same_cell, int64_t bound, int64_t best, Feature* f, const char* function) {
  const int64_t open = gp_gap_open;
  const int64_t ext = gp_gap_extend;
  const int64_t Q = b.Q;
  int64_t* const cells = band_cells(f, b.W, function);
  int64_t* Mp = cells;
  int64_t* Gp = cells + b.W;
  int64_t* Mc = cells + 2 * b.W;
  int64_t* Gc = cells + 3 * b.W;
  band_start_layer(b, open, ext, Mp, Gp);
  std::fill(Mc, Mc + 2 * b.W, kMinusInfinity);

  // The letter of the short (long) sequence after c letters is short_seq[short_start ± c].
  const uint8_t* const short_seq = kFirstLong ? s2 : s1;
  const uint8_t* const long_seq = kFirstLong ? s1 : s2;
  const int64_t short_start = (kFirstLong ? p2 : p1) - (kLeft ? 0 : 1);
  const int64_t long_start = (kFirstLong ? p1 : p2) - (kLeft ? 0 : 1);
  auto short_letter = [&](int64_t c) { return short_seq[kLeft ? short_start - c : short_start + c]; };
  auto long_letter = [&](int64_t c) { return long_seq[kLeft ? long_start - c : long_start + c]; };
  // The matrix row is the first sequence's letter; the 32 x 32 cells form one block after
  // the row addresses (int_directtable), so a fixed letter of one sequence gives a pointer
  // that a letter of the other indexes with a stride of 1 (a column) or 32 (a row).
  const int64_t* const scores = gv_score_matrix[0];
  constexpr int64_t kShortStride = kFirstLong ? 1 : 32;  // a short letter against a fixed long one
  constexpr int64_t kLongStride = kFirstLong ? 32 : 1;   // a long letter against a fixed short one

  int64_t lo = 0;
  int64_t hi = b.W - 1;
  BandedResult result;
  // kept in locals: the band arrays could alias anything written through a pointer
  int64_t best_score = best, best_layer = 0, best_cell = 0;
  for (int64_t B = 1; B <= b.short_lim; ++B) {
    // In a layer the sequence that is behind has consumed B letters: its letter is fixed on
    // each side of the centre.
    const int64_t* const against_long = scores + kLongStride * long_letter(B);
    const int64_t* const against_short = scores + kShortStride * short_letter(B);
    auto short_ahead = [&](int64_t t, int64_t cs) -> int64_t {
      if (kSelf && t == same_cell) return kMinusInfinity;  // a letter never faces itself
      return against_long[kShortStride * short_letter(cs)];
    };
    auto long_ahead = [&](int64_t t, int64_t cl) -> int64_t {
      if (kSelf && t == same_cell) return kMinusInfinity;
      return against_short[kLongStride * long_letter(cl)];
    };
    auto visit = [&](int64_t t, int64_t m) {
      if constexpr (kRecord) {
        if (m > best_score) {  // strict improvement only: the first cell in visiting order wins
          best_score = m;
          best_layer = B;
          best_cell = t;
        }
      }
    };
    band_match_layer(b, B, lo, hi, Mp, Gp, Mc, short_ahead, long_ahead, visit);

    // Edge trimming: an edge cell dies when its match scores of this layer and the last
    // are both below the bound (below -X, not below best - X).
    while (lo < Q && Mc[lo] < bound && Mp[lo] < bound) {
      Mp[lo] = Gp[lo] = Mc[lo] = Gc[lo] = kMinusInfinity;
      ++lo;
    }
    while (hi > Q && Mc[hi] < bound && Mp[hi] < bound) {
      Mp[hi] = Gp[hi] = Mc[hi] = Gc[hi] = kMinusInfinity;
      --hi;
    }
    if (lo >= hi) {
      result.collapsed = true;
      break;
    }

    band_gap_layer(b, lo, hi, open, ext, Mp, Gp, Mc, Gc);
    std::swap(Mp, Mc);
    std::swap(Gp, Gc);
  }
  const int64_t target = Q + (b.long_lim - b.short_lim);
  if (!result.collapsed && target < b.W) result.target = std::max(Mp[target], Gp[target]);
  result.best = best_score;
  result.best_layer = best_layer;
  result.best_cell = best_cell;
  return result;
}

// Chooses the programme for the band's long sequence and for a band that holds a letter
// facing itself (kSelf) or not.
template <bool kLeft, bool kRecord>
BandedResult run_band(const BandShape& b, const uint8_t* s1, int64_t p1, const uint8_t* s2, int64_t p2,
                      int64_t bound, int64_t best, Feature* f, const char* function) {
  const int64_t same = same_memory_cell(b, address_offset(s1, p1, s2, p2), kLeft);
  if (same >= 0) {
    if (b.first_is_long)
      return banded_programme<kLeft, kRecord, true, true>(b, s1, p1, s2, p2, same, bound, best, f, function);
    return banded_programme<kLeft, kRecord, false, true>(b, s1, p1, s2, p2, same, bound, best, f, function);
  }
  if (b.first_is_long)
    return banded_programme<kLeft, kRecord, true, false>(b, s1, p1, s2, p2, same, bound, best, f, function);
  return banded_programme<kLeft, kRecord, false, false>(b, s1, p1, s2, p2, same, bound, best, f, function);
}

// Moves best and the two positions to the best cell of an extension, if one beat best.
template <bool kLeft>
void record_extension(const BandedResult& r, int64_t delta, int64_t lim1, int64_t lim2, int64_t p1, int64_t p2,
                      int64_t& best, int64_t& out1, int64_t& out2) {
  if (r.best_layer == 0) return;
  const BandShape b = make_band(delta, lim1, lim2, 0);
  const int64_t c1 = band_first_consumed(b, r.best_layer, r.best_cell);
  const int64_t c2 = band_second_consumed(b, r.best_layer, r.best_cell);
  best = r.best;
  out1 = kLeft ? p1 - c1 : p1 + c1;
  out2 = kLeft ? p2 - c2 : p2 + c2;
}

}  // namespace

void choose_kernels() {
  const char* value = std::getenv("KIVO_KERNELS");
  const std::string text = value != nullptr ? value : "";
  if (text == "plain") {
    gv_vector_kernels = false;
  } else if (text.empty() || text == "auto") {
    gv_vector_kernels = shift_kernels_use_avx2();
  } else {
    fatal("KIVO_KERNELS=" + text + " : the kernels must be plain or auto");
  }
}

void initialise_aligment(int64_t n, Feature* f) {
  // The cells of the extension band (four arrays of 2 * delta + 3); bridges across very
  // different gap lengths grow the buffer when they need more. n caps the first size.
  const int64_t band = 4 * (2 * gv_delta + 3);
  const int64_t cells = std::max<int64_t>(1, std::min(n + 1, band));
  try {
    f->buffer01.assign(static_cast<size_t>(cells), kMinusInfinity);
  } catch (const std::exception&) {
    allocation_failed("feature->buffer01", "initialise_aligment()");
  }
}

void left_extend_banded(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2, int64_t p2,
                        int64_t lim2, int64_t X, int64_t& best, int64_t& out1, int64_t& out2, Feature* f) {
  if (std::min(lim1, lim2) <= 0) return;
  const BandShape b = make_band(gv_delta, lim1, lim2, 0);
  const BandedResult r = run_band<true, true>(b, s1, p1, s2, p2, -X, best, f, "left_extend_banded()");
  record_extension<true>(r, gv_delta, lim1, lim2, p1, p2, best, out1, out2);
}

void right_extend_banded(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2, int64_t p2,
                         int64_t lim2, int64_t X, int64_t& best, int64_t& out1, int64_t& out2, Feature* f) {
  if (std::min(lim1, lim2) <= 0) return;
  const BandShape b = make_band(gv_delta, lim1, lim2, 0);
  const BandedResult r = run_band<false, true>(b, s1, p1, s2, p2, -X, best, f, "right_extend_banded()");
  record_extension<false>(r, gv_delta, lim1, lim2, p1, p2, best, out1, out2);
}

int64_t bridge_banded(const uint8_t* s1, int64_t p1, int64_t g1, const uint8_t* s2, int64_t p2, int64_t g2,
                      int64_t V, Feature* f) {
  const BandShape b = bridge_band(gv_delta, g1, g2);
  // The 32-bit programme, eight cells at a time, gives the same score whenever it accepts
  // the bridge; it does not take a band in which a letter faces itself.
  int64_t score = 0;
  if (same_memory_cell(b, address_offset(s1, p1, s2, p2), false) < 0 &&
      bridge_vector(s1, p1, g1, s2, p2, g2, V, score))
    return score;
  const BandedResult r = run_band<false, false>(b, s1, p1, s2, p2, -V, 0, f, "bridge_banded()");
  return r.collapsed ? -V : r.target;
}

void bridge_banded_lanes(const BridgeQuery* q, int n, int64_t* score, bool* done) {
  // Bridges in which a letter faces itself are left to bridge_banded.
  BridgeQuery queries[kMaxLaneBridges] = {};
  int where[kMaxLaneBridges];
  int m = 0;
  for (int i = 0; i < n; ++i) {
    done[i] = false;
    const BandShape b = bridge_band(gv_delta, q[i].g1, q[i].g2);
    if (m == kMaxLaneBridges || same_memory_cell(b, address_offset(q[i].s1, q[i].p1, q[i].s2, q[i].p2), false) >= 0)
      continue;
    queries[m] = q[i];
    where[m++] = i;
  }
  int64_t scores[kMaxLaneBridges];
  bool computed[kMaxLaneBridges];
  bridge_vector_lanes(queries, m, scores, computed);
  for (int j = 0; j < m; ++j)
    if (computed[j]) {
      score[where[j]] = scores[j];
      done[where[j]] = true;
    }
}
