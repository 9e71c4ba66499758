#include "output/realign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "control/settings.h"
#include "input/letters.h"
#include "reference/band_oracle.h"

namespace {

const RegionNames kNames = {"left_test()", "between_test()", "right_test()"};

std::vector<uint8_t> letters(const std::string& text) {
  std::vector<uint8_t> out;
  for (char c : text) out.push_back(static_cast<uint8_t>(letter_code_of_byte[static_cast<unsigned char>(c)]));
  return out;
}

const char* kind_name(RegionKind kind) {
  return kind == RegionKind::Left ? "left" : kind == RegionKind::Between ? "between" : "right";
}

class Realign : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_settings();
    gv_delta = 2;
  }
};

// Column codes of hand-traced regions (default scores: match 5, transition -3,
// transversion -4, gaps -16 and -4).
TEST_F(Realign, HandTracedRegions) {
  using Codes = std::vector<uint8_t>;
  struct Case {
    RegionKind kind;
    const char* x;  // first-sequence letters of the region
    const char* y;  // second-sequence letters
    Codes codes;
  };
  const Case cases[] = {
      // match and gap state tie at the far corner: the match state wins, the gap falls next
      // to the preceding segment
      {RegionKind::Between, "AA", "A", {3, 2}},
      {RegionKind::Between, "", "ACG", {4, 6, 6}},  // a pure insertion: one gap run
      {RegionKind::Between, "ACG", "", {3, 5, 5}},
      {RegionKind::Between, "", "", {}},
      {RegionKind::Between, "ACGT", "ACGT", {1, 1, 1, 1}},
      {RegionKind::Between, "ACGT", "AGT", {1, 3, 2, 1}},
      // the gap state is strictly greater at the far corner: the region ends with a gap,
      // opened from the match state of the neighbour that consumes a first-sequence letter
      {RegionKind::Between, "AC", "G", {1, 3}},
      {RegionKind::Right, "AC", "G", {1, 3}},
      {RegionKind::Right, "CA", "G", {3, 2}},
      // the left border's first column is aligned even where the gap state is greater
      {RegionKind::Left, "CA", "G", {2, 3}},
      {RegionKind::Left, "AC", "G", {2, 3}},
      {RegionKind::Left, "GATTACA", "GATTACA", {1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kind_name(c.kind)) + " " + c.x + " / " + c.y);
    const auto x = letters(std::string("TT") + c.x + "GG"), y = letters(std::string("CC") + c.y + "AA");
    const int64_t k1 = static_cast<int64_t>(std::string(c.x).size());
    const int64_t k2 = static_cast<int64_t>(std::string(c.y).size());
    Codes codes = {9};
    EXPECT_TRUE(realign_region(c.kind, x.data(), 2, k1, y.data(), 2, k2, kNames, codes));
    EXPECT_EQ(codes, c.codes);
  }
}

// Rescores a list of codes along the region: pair scores of the aligned columns, the
// opening for codes 3 and 4, the extension for 5 and 6. Counts the letters used.
struct Rescore {
  int64_t score = 0, used1 = 0, used2 = 0;
};
Rescore rescore(const std::vector<uint8_t>& codes, const uint8_t* s1, int64_t b1, const uint8_t* s2, int64_t b2) {
  Rescore r;
  for (uint8_t code : codes) {
    if (code == 1 || code == 2) {
      const uint8_t* x = s1 + b1 + r.used1++;
      const uint8_t* y = s2 + b2 + r.used2++;
      r.score += x == y ? kMinusInfinity : gv_score_matrix[*x][*y];
    } else {
      r.score += code <= 4 ? gp_gap_open : gp_gap_extend;
      if (code == 3 || code == 5) ++r.used1;
      else ++r.used2;
    }
  }
  return r;
}

// Random regions of every kind: the traced columns use each letter once and rescore to
// the region's optimum within the band (the full-matrix oracle's value at the far corner;
// the match state alone for the left border, whose first column is aligned). A two-letter
// alphabet makes ties frequent; some regions compare one array with itself.
TEST_F(Realign, TracedPathRescoresToTheOptimum) {
  std::mt19937_64 rng(5150);
  auto uniform = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  std::vector<uint8_t> codes;
  for (int round = 0; round < 900; ++round) {
    const RegionKind kind = static_cast<RegionKind>(round % 3);
    SCOPED_TRACE(std::string(kind_name(kind)) + " round " + std::to_string(round));
    gv_delta = uniform(0, 4);
    gp_gap_open = -uniform(0, 20);
    gp_gap_extend = -uniform(0, 6);
    const int64_t kinds = round % 5 == 0 ? 4 : 2;
    std::string sa, sb;
    for (int i = 0; i < 60; ++i) sa += "ACGT"[uniform(0, kinds - 1)];
    for (int i = 0; i < 60; ++i) sb += "ACGT"[uniform(0, kinds - 1)];
    const auto A = letters(sa), Bown = letters(sb);
    const bool self = round % 7 == 6;
    const auto& B = self ? A : Bown;
    const int64_t k1 = uniform(0, 20);
    // borders mostly within the band, now and then beyond it
    const int64_t reach = kind == RegionKind::Between || round % 11 == 0 ? 20 : gv_delta + 1;
    const int64_t k2 = std::clamp<int64_t>(k1 + uniform(-reach, reach), 0, 20);
    if (kind != RegionKind::Between && (k1 == 0 || k2 == 0)) continue;  // borders have both
    const int64_t b1 = uniform(5, 30), b2 = self ? b1 + uniform(-3, 3) : uniform(5, 30);

    ASSERT_TRUE(realign_region(kind, A.data(), b1, k1, B.data(), b2, k2, kNames, codes));
    const Rescore r = rescore(codes, A.data(), b1, B.data(), b2);
    EXPECT_EQ(r.used1, k1);
    EXPECT_EQ(r.used2, k2);

    const int64_t d = k1 > k2 ? k1 - k2 : k2 - k1;
    const int64_t extra = kind == RegionKind::Between ? d : std::max<int64_t>(0, d - gv_delta - 1);
    const OracleBand band{k1, k2, gv_delta, extra};
    const bool backward = kind == RegionKind::Left;
    const ScoreMatrix mat = gv_score_matrix;
    auto pair = [&](int64_t i, int64_t j) {
      const uint8_t* x = backward ? &A[b1 + k1 - i] : &A[b1 + i - 1];
      const uint8_t* y = backward ? &B[b2 + k2 - j] : &B[b2 + j - 1];
      return x == y ? kMinusInfinity : mat[*x][*y];
    };
    const OracleMatrices m = oracle_fill(band, pair, gp_gap_open, gp_gap_extend);
    const int64_t want = backward ? m.m(k1, k2) : std::max(m.m(k1, k2), m.g(k1, k2));
    if (want > kMinusInfinity / 2) {
      EXPECT_EQ(r.score, want);
      // the same columns as the traceback on the full matrices, tie-breaks included
      std::vector<uint8_t> expected;
      const bool start_in_gap = !backward && m.g(k1, k2) > m.m(k1, k2);
      ASSERT_TRUE(oracle_traceback(m, pair, gp_gap_open, gp_gap_extend, start_in_gap, expected));
      if (!backward) std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(codes, expected);
    }
  }
}

// A long region is realigned within its band: every layer kept, no quadratic matrix.
TEST_F(Realign, LongIdenticalRegion) {
  std::string s;
  for (int i = 0; i < 200000; ++i) s += "ACGT"[(i * 7 + i / 3) % 4];
  const auto x = letters(s), y = x;
  std::vector<uint8_t> codes;
  ASSERT_TRUE(realign_region(RegionKind::Between, x.data(), 0, 200000, y.data(), 0, 200000, kNames, codes));
  EXPECT_EQ(codes, std::vector<uint8_t>(200000, 1));
  ASSERT_TRUE(realign_region(RegionKind::Left, x.data(), 0, 200000, y.data(), 0, 200000, kNames, codes));
  EXPECT_EQ(codes, std::vector<uint8_t>(200000, 1));
}

}  // namespace
