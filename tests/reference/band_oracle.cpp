/*
 * Computes gapped alignment scores in a band in two independent ways, written for plainness rather
 * than speed. In the first, oracle_fill builds the full match and gap matrices, and
 * oracle_best_cell and oracle_traceback then read them. In the second, oracle_xdrop needs no
 * matrix from the others: it stores cells by layer and diagonal and narrows the band as scores
 * fall below a bound. Both use the same band limits and treat a cell that cannot be reached as
 * kMinusInfinity.
 */
#include "reference/band_oracle.h"

#include <algorithm>

#include "control/settings.h"

// With l1 = 10, l2 = 8, delta = 2 and extra = 1 the lead runs from -3 to 4: (5, 1) is inside, (6,
// 1) is outside.
bool oracle_in_band(const OracleBand& band, int64_t i, int64_t j) {
  const bool first_long = band.l1 >= band.l2;
  const int64_t lead = first_long ? i - j : j - i;  // long minus short
  return lead >= -(band.delta + 1) && lead <= band.delta + 1 + band.extra;
}

OracleMatrices oracle_fill(const OracleBand& band, const OraclePair& pair, int64_t open, int64_t ext) {
  OracleMatrices r;
  r.l1 = band.l1;
  r.l2 = band.l2;
  const int64_t cols = band.l2 + 1;
  r.M.assign(static_cast<size_t>((band.l1 + 1) * cols), kMinusInfinity);
  r.G = r.M;
  auto M = [&](int64_t i, int64_t j) -> int64_t& { return r.M[i * cols + j]; };
  auto G = [&](int64_t i, int64_t j) -> int64_t& { return r.G[i * cols + j]; };
  // The sign test comes first, so the readers below may ask for row or column -1 and get
  // kMinusInfinity instead of indexing outside the vectors.
  auto in = [&](int64_t i, int64_t j) { return i >= 0 && j >= 0 && oracle_in_band(band, i, j); };
  auto m_at = [&](int64_t i, int64_t j) { return in(i, j) ? M(i, j) : kMinusInfinity; };
  auto g_at = [&](int64_t i, int64_t j) { return in(i, j) ? G(i, j) : kMinusInfinity; };
  M(0, 0) = 0;
  for (int64_t i = 0; i <= band.l1; ++i) {
    for (int64_t j = 0; j <= band.l2; ++j) {
      if ((i == 0 && j == 0) || !in(i, j)) continue;
      if (i > 0 && j > 0) M(i, j) = std::max(m_at(i - 1, j - 1), g_at(i - 1, j - 1)) + pair(i, j);
      // open already pays for the first letter of a gap, so G(0, 3) is open + 2 * ext. Row order
      // guarantees that the three neighbours are final.
      G(i, j) = std::max({m_at(i - 1, j) + open, m_at(i, j - 1) + open, g_at(i - 1, j) + ext,
                          g_at(i, j - 1) + ext});
    }
  }
  return r;
}

OracleBest oracle_best_cell(const OracleBand& band, const OracleMatrices& m, int64_t best) {
  struct Cell {
    int64_t layer, lead, i, j;
  };
  std::vector<Cell> cells;
  const bool first_long = band.l1 >= band.l2;
  for (int64_t i = 1; i <= band.l1; ++i) {
    for (int64_t j = 1; j <= band.l2; ++j) {
      if (oracle_in_band(band, i, j)) cells.push_back({std::min(i, j), first_long ? i - j : j - i, i, j});
    }
  }
  // Layer and lead together identify one cell, so no two compare equal and the unstable sort still
  // gives one fixed order.
  std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
    return a.layer != b.layer ? a.layer < b.layer : a.lead < b.lead;
  });
  OracleBest r{best, 0, 0};
  for (const Cell& c : cells) {
    // The strict comparison keeps the first cell visited on a tie; i and j stay 0 when nothing
    // beats best.
    if (m.m(c.i, c.j) > r.score) r = {m.m(c.i, c.j), c.i, c.j};
  }
  return r;
}

// Predecessors are found by exact equality, so pair, open and ext must be those the matrices were
// filled with.
bool oracle_traceback(const OracleMatrices& m, const OraclePair& pair, int64_t open, int64_t ext,
                      bool start_in_gap, std::vector<uint8_t>& codes) {
  codes.clear();
  const bool first_long = m.l1 >= m.l2;
  int64_t i = m.l1, j = m.l2;
  bool gap = start_in_gap;
  while (i > 0 && j > 0) {
    if (!gap) {
      const int64_t p = pair(i, j);
      if (m.m(i - 1, j - 1) + p == m.m(i, j)) {
        codes.push_back(1);
      } else if (m.g(i - 1, j - 1) + p == m.m(i, j)) {
        // Code 2 is a pair whose predecessor ends in a gap; the walk still steps diagonally, then
        // goes on in the gap state.
        codes.push_back(2);
        gap = true;
      } else {
        return false;
      }
      --i, --j;
      continue;
    }
    const int64_t v = m.g(i, j);
    // (di, code of an opening) for the neighbour consuming the longer, then the shorter
    const int64_t long_i = first_long ? i - 1 : i, long_j = first_long ? j : j - 1;
    const int64_t short_i = first_long ? i : i - 1, short_j = first_long ? j - 1 : j;
    const uint8_t long_code = first_long ? 3 : 4, short_code = first_long ? 4 : 3;
    if (m.m(long_i, long_j) + open == v) {
      codes.push_back(long_code), i = long_i, j = long_j, gap = false;
    } else if (m.m(short_i, short_j) + open == v) {
      codes.push_back(short_code), i = short_i, j = short_j, gap = false;
    } else if (m.g(long_i, long_j) + ext == v) {
      // Adding 2 turns an opening code into its extension, 3 to 5 or 4 to 6, and the walk stays in
      // the gap state.
      codes.push_back(long_code + 2), i = long_i, j = long_j;
    } else if (m.g(short_i, short_j) + ext == v) {
      codes.push_back(short_code + 2), i = short_i, j = short_j;
    } else {
      return false;
    }
  }
  // At least one of i and j is 0 here, so a single run is written. The opening comes last because
  // the walk ends at the anchor: i = 3 gives 5, 5, 3.
  for (int64_t k = 1; k < i; ++k) codes.push_back(5);
  if (i > 0) codes.push_back(3);
  for (int64_t k = 1; k < j; ++k) codes.push_back(6);
  if (j > 0) codes.push_back(4);
  return true;
}

OracleXdrop oracle_xdrop(const OracleBand& band, const OraclePair& pair, int64_t open, int64_t ext, int64_t bound,
                         int64_t best) {
  const bool first_long = band.l1 >= band.l2;
  const int64_t S = std::min(band.l1, band.l2), L = std::max(band.l1, band.l2);
  const int64_t dmin = -(band.delta + 1), dmax = band.delta + 1 + band.extra;
  const int64_t width = dmax - dmin + 1;
  // layers -1 (the initial second pair of rows, all dead), 0, 1, ..., S
  std::vector<std::vector<int64_t>> M(static_cast<size_t>(S + 2), std::vector<int64_t>(width, kMinusInfinity));
  auto G = M;
  // Rows are shifted by one so that layer -1 has a place, and columns by dmin so that negative
  // leads do.
  auto m = [&](int64_t B, int64_t d) -> int64_t& { return M[B + 1][d - dmin]; };
  auto g = [&](int64_t B, int64_t d) -> int64_t& { return G[B + 1][d - dmin]; };
  auto m_at = [&](int64_t B, int64_t d) { return d < dmin || d > dmax ? kMinusInfinity : m(B, d); };
  auto g_at = [&](int64_t B, int64_t d) { return d < dmin || d > dmax ? kMinusInfinity : g(B, d); };
  for (int64_t d = dmin; d <= dmax; ++d) {
    m(0, d) = d == 0 ? 0 : kMinusInfinity;
    g(0, d) = d == 0 ? kMinusInfinity : open + ((d < 0 ? -d : d) - 1) * ext;
  }
  // A layer is the smaller of the two consumed counts: B = 5 with d = -2 means 7 short and 5 long
  // letters, with d = 3 it means 5 and 8.
  auto consumed = [&](int64_t B, int64_t d, int64_t& i, int64_t& j) {
    const int64_t s = d < 0 ? B - d : B, l = d > 0 ? B + d : B;
    i = first_long ? l : s;
    j = first_long ? s : l;
  };
  OracleXdrop r;
  r.best = best;
  int64_t lo = dmin, hi = dmax;
  for (int64_t B = 1; B <= S; ++B) {
    M[B + 1] = M[B - 1];  // what the layer does not compute stays as two layers before
    G[B + 1] = G[B - 1];
    std::vector<int64_t> order;
    // Leads that would consume more than S short or L long letters are left out: with S = 10 and B
    // = 8, d starts at -2 or later.
    for (int64_t d = std::max(lo, B - S); d < 0; ++d) order.push_back(d);
    for (int64_t d = 0; d <= std::min(hi, L - B); ++d) order.push_back(d);
    for (int64_t d : order) {
      int64_t i, j;
      consumed(B, d, i, j);
      m(B, d) = std::max(m(B - 1, d), g(B - 1, d)) + pair(i, j);
      if (m(B, d) > r.best) r.best = m(B, d), r.i = i, r.j = j;
    }
    // Both layers are cleared because the gap step below reads them both and the next layer starts
    // as a copy of B - 1; a trimmed cell thus stays dead.
    auto kill = [&](int64_t d) { m(B, d) = m(B - 1, d) = g(B, d) = g(B - 1, d) = kMinusInfinity; };
    while (lo < 0 && m(B, lo) < bound && m(B - 1, lo) < bound) kill(lo++);
    while (hi > 0 && m(B, hi) < bound && m(B - 1, hi) < bound) kill(hi--);
    // Trimming stops each edge at 0, so this holds only when both have reached the centre; target
    // then keeps its 0.
    if (lo >= hi) {
      r.collapsed = true;
      return r;
    }
    auto gap = [&](int64_t same_layer, int64_t prev_layer) {
      return std::max({ext + g(B, same_layer), open + m(B, same_layer), ext + g_at(B - 1, prev_layer),
                       open + m_at(B - 1, prev_layer)});
    };
    // On the centre diagonal both gap predecessors lie in the layer before, so this cell can be
    // computed first.
    g(B, 0) = std::max({ext + g_at(B - 1, -1), ext + g_at(B - 1, 1), open + m_at(B - 1, -1), open + m_at(B - 1, 1)});
    // Going outward from the centre is required, since each cell reads its inner neighbour in the
    // same layer: B = 5, d = -2 reads lead -1 of layer 5 and lead -3 of layer 4.
    for (int64_t d = -1; d > lo; --d) g(B, d) = gap(d + 1, d - 1);
    if (lo < 0) g(B, lo) = std::max(ext + g(B, lo + 1), open + m(B, lo + 1));
    for (int64_t d = 1; d < hi; ++d) g(B, d) = gap(d - 1, d + 1);
    if (hi > 0) g(B, hi) = std::max(ext + g(B, hi - 1), open + m(B, hi - 1));
  }
  // The far corner has consumed S and L letters, hence layer S and lead L - S; a lead beyond dmax
  // is outside the band.
  const int64_t d_target = L - S;
  r.target = d_target <= dmax ? std::max(m(S, d_target), g(S, d_target)) : kMinusInfinity;
  return r;
}
