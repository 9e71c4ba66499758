#include "reference/band_oracle.h"

#include <algorithm>

#include "control/settings.h"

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
  auto in = [&](int64_t i, int64_t j) { return i >= 0 && j >= 0 && oracle_in_band(band, i, j); };
  auto m_at = [&](int64_t i, int64_t j) { return in(i, j) ? M(i, j) : kMinusInfinity; };
  auto g_at = [&](int64_t i, int64_t j) { return in(i, j) ? G(i, j) : kMinusInfinity; };
  M(0, 0) = 0;
  for (int64_t i = 0; i <= band.l1; ++i) {
    for (int64_t j = 0; j <= band.l2; ++j) {
      if ((i == 0 && j == 0) || !in(i, j)) continue;
      if (i > 0 && j > 0) M(i, j) = std::max(m_at(i - 1, j - 1), g_at(i - 1, j - 1)) + pair(i, j);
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
  std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
    return a.layer != b.layer ? a.layer < b.layer : a.lead < b.lead;
  });
  OracleBest r{best, 0, 0};
  for (const Cell& c : cells) {
    if (m.m(c.i, c.j) > r.score) r = {m.m(c.i, c.j), c.i, c.j};
  }
  return r;
}
