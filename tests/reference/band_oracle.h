// Naive full-matrix oracles of the banded gapped programme: every cell (i, j) of the
// (l1 + 1) x (l2 + 1) matrix, i and j the letters consumed from the start point, computed
// from the textbook affine recurrences with one gap state, restricted to the diagonals of
// the band. No X-drop: they agree with the kernels when the bound is never reached.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct OracleBand {
  int64_t l1 = 0, l2 = 0;  // letters that may be consumed on each sequence
  int64_t delta = 0;       // the band reaches delta + 1 diagonals on the short side
  int64_t extra = 0;       // and delta + 1 + extra on the long side
};

// Score of the pair made of the i-th consumed letter of the first sequence and the j-th of
// the second (both counted from 1).
using OraclePair = std::function<int64_t(int64_t i, int64_t j)>;

struct OracleMatrices {
  int64_t l1 = 0, l2 = 0;
  std::vector<int64_t> M, G;  // (l1 + 1) x (l2 + 1), row = first
  int64_t m(int64_t i, int64_t j) const { return M[i * (l2 + 1) + j]; }
  int64_t g(int64_t i, int64_t j) const { return G[i * (l2 + 1) + j]; }
};

// True when (i, j) lies within the band (short = the sequence of the smaller limit, the
// second when equal).
bool oracle_in_band(const OracleBand& band, int64_t i, int64_t j);

OracleMatrices oracle_fill(const OracleBand& band, const OraclePair& pair, int64_t open, int64_t ext);

// The best match-state cell beating best, in the order of the kernels' visits: by
// min(i, j), then by the lead of the long sequence over the short one, increasing.
struct OracleBest {
  int64_t score = 0, i = 0, j = 0;
};
OracleBest oracle_best_cell(const OracleBand& band, const OracleMatrices& m, int64_t best);

// The traceback of a region on the full matrices, from the far corner (l1, l2) toward the
// anchor (0, 0): codes in the order of the walk (1, 2 aligned; 3, 5 a first-sequence letter
// facing a gap, opening or extending it; 4, 6 the same for the second sequence). In the
// gap state the tests run: opening consuming the longer stretch, opening consuming the
// shorter, extension longer, extension shorter (the first is the longer on equal lengths).
// Letters left on reaching row or column 0 are one gap run, opened next to the anchor.
// Returns false when no predecessor fits.
bool oracle_traceback(const OracleMatrices& m, const OraclePair& pair, int64_t open, int64_t ext,
                      bool start_in_gap, std::vector<uint8_t>& codes);

// The X-drop programme written layer by layer with every layer kept, cells addressed by
// their lead d = (long consumed) - (short consumed). A cell a layer does not compute holds
// the value it had two layers before; the edge cells are trimmed (in the layer and the one
// before) while both their match scores are below bound; the programme stops when both
// edges reach the centre. Reports what an extension records (first best in visiting order
// above best) and what a bridge returns.
struct OracleXdrop {
  bool collapsed = false;
  int64_t best = 0, i = 0, j = 0;  // i, j: letters consumed at the best cell (0 when none)
  int64_t target = 0;              // max(M, G) at the far corner of the last layer
};
OracleXdrop oracle_xdrop(const OracleBand& band, const OraclePair& pair, int64_t open, int64_t ext, int64_t bound,
                         int64_t best);
