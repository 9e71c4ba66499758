#include "search/kernels.h"
#include "search/bridge_vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "control/feature.h"
#include "control/settings.h"
#include "input/letters.h"
#include "reference/band_oracle.h"

namespace {

std::vector<uint8_t> letters(const std::string& text) {
  std::vector<uint8_t> out;
  for (char c : text) out.push_back(static_cast<uint8_t>(letter_code_of_byte[static_cast<unsigned char>(c)]));
  return out;
}

std::vector<uint8_t> reversed(std::vector<uint8_t> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

constexpr int64_t kNoDrop = 1000000000000;  // an X or V that no score ever reaches

class Kernels : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_settings();
    gv_delta = 2;
    initialise_aligment(4194304, &f);
  }
  Feature f;
};

// The outcome of one extension call: best and the two reported positions.
struct Ext {
  int64_t best, out1, out2;
  bool operator==(const Ext&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Ext& e) {
  return os << "{best " << e.best << ", " << e.out1 << ", " << e.out2 << "}";
}

Ext left_banded(const std::vector<uint8_t>& a, int64_t p1, int64_t l1, const std::vector<uint8_t>& b, int64_t p2,
                int64_t l2, int64_t X, Feature* f, Ext start = {0, -7, -7}) {
  left_extend_banded(a.data(), p1, l1, b.data(), p2, l2, X, start.best, start.out1, start.out2, f);
  return start;
}
Ext right_banded(const std::vector<uint8_t>& a, int64_t p1, int64_t l1, const std::vector<uint8_t>& b, int64_t p2,
                 int64_t l2, int64_t X, Feature* f, Ext start = {0, -7, -7}) {
  right_extend_banded(a.data(), p1, l1, b.data(), p2, l2, X, start.best, start.out1, start.out2, f);
  return start;
}
Ext left_shift(const std::vector<uint8_t>& a, int64_t p1, int64_t l1, const std::vector<uint8_t>& b, int64_t p2,
               int64_t l2, int64_t X, Ext start = {0, -7, -7}) {
  left_extend_shift(a.data(), p1, l1, b.data(), p2, l2, X, start.best, start.out1, start.out2);
  return start;
}
Ext right_shift(const std::vector<uint8_t>& a, int64_t p1, int64_t l1, const std::vector<uint8_t>& b, int64_t p2,
                int64_t l2, int64_t X, Ext start = {0, -7, -7}) {
  right_extend_shift(a.data(), p1, l1, b.data(), p2, l2, X, start.best, start.out1, start.out2);
  return start;
}

// An asymmetric matrix: the segment score reads the first sequence's letter as the row, as
// the extensions do, in both builds (the vector one from sixteen letters on).
TEST_F(Kernels, SegmentScoreReadsTheFirstLetterAsRow) {
  gv_score_matrix[kCodeA][kCodeC] = 7;   // row A (first), column C
  gv_score_matrix[kCodeC][kCodeA] = -2;  // row C, column A
  const auto a = letters("AACGT"), c = letters("CACGT");
  const auto as = letters(std::string(24, 'A') + "CCCCCCCC"), cs = letters(std::string(24, 'C') + "AAAAAAAA");
  for (auto score : {segment_score, segment_score_plain, segment_score_vector}) {
    EXPECT_EQ(score(a.data(), 0, c.data(), 0, 5), 7 + 5 * 4);  // A facing C, then four matches
    EXPECT_EQ(score(a.data(), 1, c.data(), 1, 4), 20);
    EXPECT_EQ(score(a.data(), 2, c.data(), 1, 2), -2 + -4);  // C facing A, G facing C
    EXPECT_EQ(score(a.data(), 0, c.data(), 0, 0), 0);
    EXPECT_EQ(score(a.data(), 0, c.data(), 0, -3), 0);
    EXPECT_EQ(score(as.data(), 0, cs.data(), 0, 32), 24 * 7 + 8 * -2);
  }
}

// Identical stretches of k letters before (or after) the start: the banded extension takes
// them all, 5k, ending on the sequence starts; with every delta, including the 3-cell band.
TEST_F(Kernels, BandedExtensionTakesAnIdenticalStretchWhole) {
  const std::string unit = "ACGGTCATTGCAGTCCATGA";
  for (int64_t delta : {0, 2, 5}) {
    for (int64_t k : {1, 7, 20}) {
      SCOPED_TRACE("delta " + std::to_string(delta) + ", k " + std::to_string(k));
      gv_delta = delta;
      const auto a = letters(unit.substr(0, k) + "TTTT");
      const auto b = letters(unit.substr(0, k) + "GGGG");
      EXPECT_EQ(left_banded(a, k, k, b, k, k, 25, &f), (Ext{5 * k, 0, 0}));
      const auto ra = reversed(letters("TTTT" + unit.substr(0, k)));
      const auto rb = reversed(letters("GGGG" + unit.substr(0, k)));
      EXPECT_EQ(right_banded(ra, 0, k, rb, 0, k, 25, &f), (Ext{5 * k, k, k}));
    }
  }
}

// delta = 0: the band has one cell on each side of the start diagonal, so one inserted
// letter can be crossed and two cannot; the shifted extension walks shift 0 alone, for
// n = the smaller limit steps rightward and n - 1 leftward.
TEST_F(Kernels, DeltaZeroBandAndShift) {
  gv_delta = 0;
  const std::string P = "ACGGTCATTG", S = "ACGTACGTAC";
  const auto first = letters(P + S);
  EXPECT_EQ(right_banded(first, 0, 20, letters(P + "T" + S), 0, 21, 25, &f), (Ext{50 - 16 + 50, 20, 21}));
  EXPECT_EQ(right_banded(first, 0, 20, letters(P + "TT" + S), 0, 22, 25, &f), (Ext{50, 10, 10}));

  const auto p = letters(P), p_copy = p;
  EXPECT_EQ(right_shift(p, 0, 10, p_copy, 0, 10, 25), (Ext{50, 10, 10}));
  EXPECT_EQ(left_shift(p, 10, 10, p_copy, 10, 10, 25), (Ext{45, 1, 1}));
  // an indel is never crossed by shift 0
  EXPECT_EQ(right_shift(first, 0, 20, letters(P + "T" + S), 0, 21, 1000), (Ext{50, 10, 10}));
}

// Edge trimming: an edge cell dies when its match scores of this layer and the last are
// both below -X (not below best - X); once both edges reach the centre the extension stops,
// however well the centre does. delta = 0: the first layer's edge cells score -16 - 4.
TEST_F(Kernels, BandStopsWhenBothEdgesFallBelowMinusX) {
  gv_delta = 0;
  const auto a = letters("ACGGTCATTG"), b = a;
  EXPECT_EQ(right_banded(a, 0, 10, b, 0, 10, 19, &f), (Ext{5, 1, 1}));
  EXPECT_EQ(right_banded(a, 0, 10, b, 0, 10, 20, &f), (Ext{50, 10, 10}));  // -20 is not below -20
  EXPECT_EQ(left_banded(a, 10, 10, b, 10, 10, 19, &f), (Ext{5, 9, 9}));
  // the bridge dies the same way and returns -V
  EXPECT_EQ(bridge_banded(a.data(), 0, 10, b.data(), 0, 10, 19, &f), -19);
  EXPECT_EQ(bridge_banded(a.data(), 0, 10, b.data(), 0, 10, 20, &f), 50);
}

// A kernel that never rises above the caller's best leaves best and both positions as set.
TEST_F(Kernels, NoImprovementChangesNothing) {
  const auto a = letters("AAAAAAAAAAAA"), c = letters("CCCCCCCCCCCC");
  const Ext start{0, 5, 6};
  EXPECT_EQ(left_banded(a, 6, 6, c, 6, 6, 25, &f, start), start);
  EXPECT_EQ(right_banded(a, 6, 6, c, 6, 6, 25, &f, start), start);
  EXPECT_EQ(left_shift(a, 6, 6, c, 6, 6, 25, start), start);
  EXPECT_EQ(right_shift(a, 6, 6, c, 6, 6, 25, start), start);
  // a caller's best that the letters cannot beat
  const auto g = letters("GATTACA");
  const Ext high{100, 1, 2};
  EXPECT_EQ(right_banded(g, 0, 7, g, 0, 7, 25, &f, high), high);
  // limits of zero or less: no step at all
  EXPECT_EQ(left_banded(g, 3, 0, g, 3, 3, 25, &f, start), start);
  EXPECT_EQ(right_banded(g, 3, -1, g, 3, 3, 25, &f, start), start);
  EXPECT_EQ(right_shift(g, 0, 2, g, 0, 7, 25, start), start);  // n = 2 - delta = 0
}

// Two cells of one layer reach the same new maximum: the first in visiting order (the short
// sequence ahead, then the centre, then the long sequence ahead) is recorded. With equal
// limits the second sequence is the short one.
TEST_F(Kernels, TieGoesToTheFirstCellVisited) {
  gv_delta = 1;
  gp_gap_open = 0;
  gp_gap_extend = 0;
  const auto a = letters("AC"), b = letters("CA");
  // cell "second ahead": A/A, first 1, second 2; cell "first ahead": C/C, first 2, second 1
  EXPECT_EQ(right_banded(a, 0, 2, b, 0, 2, 25, &f), (Ext{5, 1, 2}));
  // the first sequence with the smaller limit is the short one: its cell comes first
  const auto a3 = letters("ACT"), b3 = letters("CA");
  EXPECT_EQ(right_banded(b3, 0, 2, a3, 0, 3, 25, &f), (Ext{5, 2, 1}));
}

// One array compared with itself: a letter never faces itself at the same address. The
// banded extension must leave the start diagonal; the shifted one skips it whole.
TEST_F(Kernels, SameMemoryExcludesALetterFacingItself) {
  gv_delta = 1;
  const auto s = letters(std::string(20, 'A'));
  const auto copy = s;
  EXPECT_EQ(right_banded(s, 10, 10, copy, 10, 10, 25, &f), (Ext{50, 20, 20}));
  // one gap (-16) to reach a neighbouring diagonal, then 9 matches; the short (second)
  // sequence ahead is visited first
  EXPECT_EQ(right_banded(s, 10, 10, s, 10, 10, 25, &f), (Ext{-16 + 45, 19, 20}));
  EXPECT_EQ(left_banded(s, 10, 10, s, 10, 10, 25, &f), (Ext{-16 + 45, 1, 0}));
  // n = 10 - 1 = 9 steps; shift 0 is skipped, shift +1 starts at -16 - 4
  EXPECT_EQ(right_shift(copy, 10, 10, s, 10, 10, 25), (Ext{45, 19, 19}));
  EXPECT_EQ(right_shift(s, 10, 10, s, 10, 10, 25), (Ext{-20 + 45, 19, 20}));
  EXPECT_EQ(left_shift(s, 10, 10, s, 10, 10, 25), (Ext{-20 + 40, 2, 1}));
}

// The shifted extension: a walk stops below -X (strictly), the next shift restarts from
// the best run paying open + |shift| * ext, rightward re-pairing the best run's last
// first-sequence letter; leftward the step limit n - 1 ends the whole extension.
TEST_F(Kernels, ShiftedExtensionRestartsFromTheBest) {
  gv_delta = 1;
  const auto a = letters("ACTGATGA"), b = letters("ACCTGATGA");
  // shift 0: 5 10 7 3 0 -4 -8 (stop); shift +1 from step 1: -10 -5 0 5 10 15 20, n = 7
  EXPECT_EQ(right_shift(a, 0, 8, b, 0, 9, 5), (Ext{20, 7, 8}));
  // mirrored: shift 0 reaches the step limit after 6 steps, before any drop
  EXPECT_EQ(left_shift(reversed(a), 8, 8, reversed(b), 9, 9, 5), (Ext{10, 6, 7}));
  // "below -X": a running score of exactly -X goes on
  EXPECT_EQ(right_shift(a, 0, 8, b, 0, 9, 8), (Ext{10, 2, 2}));  // shift 0 walks to the limit
}

TEST_F(Kernels, BridgeScores) {
  struct Case {
    const char* x;  // the letters of the gap on the first sequence
    const char* y;  // and on the second
    int64_t V;
    int64_t expected;
  };
  const Case cases[] = {
      {"ACG", "", 100, -16 + 2 * -4},  // no layer: the start value of the target cell
      {"", "ACG", 100, -24},
      {"", "", 100, 0},
      {"A", "", 100, -16},
      {"ACGT", "ACGT", 100, 20},
      {"ACGT", "AGT", 100, 5 - 16 + 10},
      {"AAAAAA", "CCCCCC", 1000, -24},
      {"AAAAAA", "CCCCCC", 5, -5},  // both edges trimmed in the first layer: -V
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x) + " / " + c.y);
    const auto x = letters(std::string("GG") + c.x), y = letters(std::string("TT") + c.y);
    const int64_t g1 = static_cast<int64_t>(std::string(c.x).size());
    const int64_t g2 = static_cast<int64_t>(std::string(c.y).size());
    EXPECT_EQ(bridge_banded(x.data(), 2, g1, y.data(), 2, g2, c.V, &f), c.expected);
  }
}

// A gap much longer on one side than the band is wide still fits: the bridge band grows
// with |g1 - g2| and the working buffer with it. Such a band is beyond the vector bridge,
// so the 64-bit programme runs it; a narrower one that the vector bridge holds gives the
// same score on both.
TEST_F(Kernels, WideBridgeFitsItsBand) {
  gv_delta = 1;
  initialise_aligment(3, &f);  // a buffer smaller than any band
  const BridgeScores scores;   // the vector bridge is ready, as in a pass
  const auto x = letters(std::string(300, 'A') + "C"), y = letters("AC");
  int64_t vector = 0;
  EXPECT_FALSE(bridge_vector(x.data(), 0, 301, y.data(), 0, 2, 1000, vector));
  EXPECT_EQ(bridge_banded(x.data(), 0, 301, y.data(), 0, 2, kNoDrop, &f), 10 - 16 - 298 * 4);
  EXPECT_GE(f.buffer01.size(), size_t{4 * (299 + 5)});

  // 21 letters against 2: A facing A, a gap of 19, C facing C
  const auto x21 = letters(std::string(20, 'A') + "C");
  if (shift_kernels_use_avx2()) {
    ASSERT_TRUE(bridge_vector(x21.data(), 0, 21, y.data(), 0, 2, 1000, vector));
    EXPECT_EQ(vector, 10 - 16 - 18 * 4);
  }
  EXPECT_EQ(bridge_banded(x21.data(), 0, 21, y.data(), 0, 2, 1000, &f), 10 - 16 - 18 * 4);
  use_bridge_vector(false);  // the 64-bit programme in the feature's buffer
  EXPECT_EQ(bridge_banded(x21.data(), 0, 21, y.data(), 0, 2, 1000, &f), 10 - 16 - 18 * 4);
  use_bridge_vector(true);
}

// Random pairs against the full-matrix oracle, with X and V never reached; a two-letter
// alphabet makes ties frequent. Same-memory cases use one array for both sequences.
TEST_F(Kernels, BandedKernelsMatchTheFullMatrixOracle) {
  std::mt19937_64 rng(20261222);
  auto uniform = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  const char alphabet[] = "ACGT";
  auto random_letters = [&](int64_t n, int64_t kinds) {
    std::string s;
    for (int64_t i = 0; i < n; ++i) s += alphabet[uniform(0, kinds - 1)];
    return letters(s);
  };
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    gv_delta = uniform(0, 4);
    gp_gap_open = -uniform(0, 20);
    gp_gap_extend = -uniform(0, 6);
    const int64_t kinds = round % 3 == 0 ? 4 : 2;
    const bool self = round % 4 == 3;
    const int64_t l1 = uniform(0, 24), l2 = uniform(0, 24);
    const auto A = random_letters(60, kinds);
    const auto Bown = random_letters(60, kinds);
    const auto& B = self ? A : Bown;
    // start points with room for both limits on each side
    const int64_t p1 = uniform(25, 35), p2 = self ? p1 + uniform(-3, 3) : uniform(25, 35);
    const ScoreMatrix mat = gv_score_matrix;
    auto score = [&](int64_t i1, int64_t i2) {
      return &A[i1] == &B[i2] ? kMinusInfinity : mat[A[i1]][B[i2]];
    };

    // rightward extension
    {
      const OracleBand band{l1, l2, gv_delta, 0};
      const auto m = oracle_fill(band, [&](int64_t i, int64_t j) { return score(p1 + i - 1, p2 + j - 1); },
                                 gp_gap_open, gp_gap_extend);
      const OracleBest want = oracle_best_cell(band, m, 0);
      const Ext got = right_banded(A, p1, l1, B, p2, l2, kNoDrop, &f);
      if (want.score > 0) EXPECT_EQ(got, (Ext{want.score, p1 + want.i, p2 + want.j}));
      else EXPECT_EQ(got, (Ext{0, -7, -7}));
    }
    // leftward extension
    {
      const OracleBand band{l1, l2, gv_delta, 0};
      const auto m = oracle_fill(band, [&](int64_t i, int64_t j) { return score(p1 - i, p2 - j); }, gp_gap_open,
                                 gp_gap_extend);
      const OracleBest want = oracle_best_cell(band, m, 0);
      const Ext got = left_banded(A, p1, l1, B, p2, l2, kNoDrop, &f);
      if (want.score > 0) EXPECT_EQ(got, (Ext{want.score, p1 - want.i, p2 - want.j}));
      else EXPECT_EQ(got, (Ext{0, -7, -7}));
    }
    // bridge to (p1 + l1, p2 + l2)
    {
      const OracleBand band{l1, l2, gv_delta, l1 > l2 ? l1 - l2 : l2 - l1};
      const auto m = oracle_fill(band, [&](int64_t i, int64_t j) { return score(p1 + i - 1, p2 + j - 1); },
                                 gp_gap_open, gp_gap_extend);
      const int64_t want = std::max(m.m(l1, l2), m.g(l1, l2));
      const int64_t got = bridge_banded(A.data(), p1, l1, B.data(), p2, l2, kNoDrop, &f);
      if (want > kMinusInfinity / 2) EXPECT_EQ(got, want);
      else EXPECT_LT(got, kMinusInfinity / 2);
    }
  }
}

// With a real X-drop and bridge bound, against the layer-by-layer programme that keeps
// every layer (cells a layer skips hold their value of two layers before; edges trimmed
// in both layers): extensions record the same best and positions, bridges return the same
// score or -V. Related letters (a copy with substitutions and indels) keep bands alive for
// many layers; some cases compare one array with itself.
TEST_F(Kernels, TrimmedBandsMatchTheLayeredOracle) {
  std::mt19937_64 rng(99);
  auto uniform = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  for (int round = 0; round < 5000; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    gv_delta = uniform(0, 4);
    gp_gap_open = -uniform(0, 20);
    gp_gap_extend = -uniform(0, 6);
    const int64_t kinds = round % 3 == 0 ? 2 : 4;
    std::string sa, sb;
    for (int i = 0; i < 90; ++i) sa += "ACGT"[uniform(0, kinds - 1)];
    for (int i = 0; sb.size() < 90; i = (i + 1) % 90) {
      const int64_t r = uniform(0, 19);
      if (r == 0) continue;
      if (r == 1) sb += "ACGT"[uniform(0, kinds - 1)];
      sb += r < 5 ? "ACGT"[uniform(0, kinds - 1)] : sa[i];
    }
    const auto A = letters(sa), Bown = letters(sb);
    const bool self = round % 5 == 4;
    const auto& B = self ? A : Bown;
    const int64_t l1 = uniform(0, 40), l2 = uniform(0, 40);
    const int64_t p1 = 45, p2 = self ? p1 + uniform(-3, 3) : 45;
    const int64_t X = uniform(0, 40);
    const ScoreMatrix mat = gv_score_matrix;
    auto score = [&](int64_t i1, int64_t i2) { return &A[i1] == &B[i2] ? kMinusInfinity : mat[A[i1]][B[i2]]; };
    auto right_pair = [&](int64_t i, int64_t j) { return score(p1 + i - 1, p2 + j - 1); };
    auto left_pair = [&](int64_t i, int64_t j) { return score(p1 - i, p2 - j); };
    const OracleBand band{l1, l2, gv_delta, 0};

    const OracleXdrop right = oracle_xdrop(band, right_pair, gp_gap_open, gp_gap_extend, -X, 0);
    const Ext want_right = right.best > 0 ? Ext{right.best, p1 + right.i, p2 + right.j} : Ext{0, -7, -7};
    EXPECT_EQ(right_banded(A, p1, l1, B, p2, l2, X, &f), want_right);
    const OracleXdrop left = oracle_xdrop(band, left_pair, gp_gap_open, gp_gap_extend, -X, 0);
    const Ext want_left = left.best > 0 ? Ext{left.best, p1 - left.i, p2 - left.j} : Ext{0, -7, -7};
    EXPECT_EQ(left_banded(A, p1, l1, B, p2, l2, X, &f), want_left);

    const int64_t V = uniform(0, 80);
    const OracleBand bridge_band{l1, l2, gv_delta, l1 > l2 ? l1 - l2 : l2 - l1};
    const OracleXdrop bridge = oracle_xdrop(bridge_band, right_pair, gp_gap_open, gp_gap_extend, -V, 0);
    EXPECT_EQ(bridge_banded(A.data(), p1, l1, B.data(), p2, l2, V, &f), bridge.collapsed ? -V : bridge.target);
  }
}

// With a real X-drop: the leftward kernel on reversed letters is the rightward kernel, and
// a larger X never lowers the best score.
TEST_F(Kernels, XDropProperties) {
  std::mt19937_64 rng(7);
  auto uniform = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    gv_delta = uniform(0, 4);
    const int64_t n = 40;
    std::string sa, sb;
    // related letters: a copy with substitutions and indels
    for (int64_t i = 0; i < n; ++i) sa += "ACGT"[uniform(0, 3)];
    for (int64_t i = 0; i < n; ++i) {
      const int64_t r = uniform(0, 9);
      if (r == 0) continue;
      if (r == 1) sb += "ACGT"[uniform(0, 3)];
      sb += r == 2 ? "ACGT"[uniform(0, 3)] : sa[i];
    }
    const auto a = letters(sa), b = letters(sb);
    const int64_t l1 = static_cast<int64_t>(a.size()), l2 = static_cast<int64_t>(b.size());
    const int64_t X = uniform(0, 40);
    const Ext right = right_banded(a, 0, l1, b, 0, l2, X, &f);
    const Ext left = left_banded(reversed(a), l1, l1, reversed(b), l2, l2, X, &f);
    if (right.best > 0) EXPECT_EQ(left, (Ext{right.best, l1 - right.out1, l2 - right.out2}));
    else EXPECT_EQ(left, right);
    EXPECT_GE(right_banded(a, 0, l1, b, 0, l2, X + uniform(1, 30), &f).best, right.best);
  }
}

}  // namespace
