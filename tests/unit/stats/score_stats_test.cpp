/*
 * Checks the chain that turns base counts into score statistics: counts become base frequencies,
 * then pair frequencies, the score matrix may be rescaled to fit them, and Lambda and then K
 * follow from both. The order matters because the steps hand their results on through globals,
 * which the fixture resets. K is compared with a plain reference computation, and the score
 * threshold is tested apart from the chain with fixed K and Lambda.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control/settings.h"
#include "reference/karlin_oracle.h"
#include "stats/score_stats.h"

namespace {

class ScoreStatistics : public testing::Test {
 protected:
  void SetUp() override { set_default_settings(); }

  // Both files with the same A, C, G, T counts, through the frequency steps.
  void compose(uint64_t a, uint64_t c, uint64_t g, uint64_t t) {
    // Two separate arrays, because computeBaseFrequencies can rewrite the counts in place, as it
    // does when all four are zero.
    uint64_t first[4] = {a, c, g, t};
    uint64_t second[4] = {a, c, g, t};
    computeBaseFrequencies(first, second);
    computePairFrequencies();
  }
};

TEST_F(ScoreStatistics, FileWithoutBasesReadsAsEqualFrequencies) {
  uint64_t first[4] = {0, 0, 0, 0};
  uint64_t second[4] = {1, 3, 3, 1};
  computeBaseFrequencies(first, second);
  EXPECT_EQ(std::vector<uint64_t>(first, first + 4), (std::vector<uint64_t>{1, 1, 1, 1}));
  // Entries 0 to 3 belong to the first file and 4 to 7 to the second, each divided by its own
  // total: 1/8 = 0.125, 3/8 = 0.375.
  const std::vector<double> expected = {0.25, 0.25, 0.25, 0.25, 0.125, 0.375, 0.375, 0.125};
  EXPECT_EQ(std::vector<double>(gv_base_freq, gv_base_freq + 8), expected);
  computePairFrequencies();
  // Rows follow the first file: its A, 0.25, times the second file's C, 0.375.
  EXPECT_EQ(gv_pair_freq[4 * 0 + 1], 0.25 * 0.375);
}

TEST_F(ScoreStatistics, TrinucleotidePairTable) {
  uint64_t first[64] = {};
  uint64_t second[64] = {};
  first[0] = 1;
  first[1] = 3;
  second[5] = 2;
  computeTrinucleotidePairFrequencies(first, second);
  EXPECT_EQ(gv_trinucleotide_pair_freq[64 * 1 + 5], 0.75);
  EXPECT_EQ(gv_trinucleotide_pair_freq[64 * 0 + 5], 0.25);
  EXPECT_EQ(gv_trinucleotide_pair_freq[64 * 1 + 4], 0.0);

  // A file without any counted trinucleotide leaves the table all zeros.
  uint64_t none[64] = {};
  // The table still holds 0.75 and 0.25 from the call above, so this passes only if old entries
  // are cleared.
  computeTrinucleotidePairFrequencies(first, none);
  for (double p : gv_trinucleotide_pair_freq) ASSERT_EQ(p, 0.0);
  computeTrinucleotidePairFrequencies(none, second);
  for (double p : gv_trinucleotide_pair_freq) ASSERT_EQ(p, 0.0);
}

TEST_F(ScoreStatistics, EqualFrequenciesKeepTheDefaultScores) {
  compose(10, 10, 10, 10);
  EXPECT_FALSE(rescaleMatrixForComposition());
  EXPECT_EQ(gv_score_matrix[0][0], 5);
  EXPECT_EQ(gv_score_matrix[0][2], -3);
  EXPECT_EQ(gv_score_matrix[0][1], -4);
  const double lambda = computeLambda(gv_pair_freq);
  // Lambda is the positive root of sum(p * exp(Lambda * score)) = 1: here 0.25 * 2.430 for score
  // 5, 0.25 * 0.587 for -3 and 0.5 * 0.4915 for -4 add up to 1.
  EXPECT_NEAR(lambda, 0.17758, 5e-6);
  EXPECT_NEAR(computeK(gv_pair_freq, lambda), 0.1621, 5e-5);
}

TEST_F(ScoreStatistics, SkewedCompositionRescalesEveryCaseBlock) {
  compose(1, 4, 4, 1);
  EXPECT_TRUE(rescaleMatrixForComposition());
  // The frequencies are 0.1, 0.4, 0.4, 0.1, so a match of the rare A or T rises from 5 to 7 while
  // one of the common C or G falls to 3.
  const int64_t expected[4][4] = {
      {7, -4, -3, -3}, {-4, 3, -6, -3}, {-3, -6, 3, -4}, {-3, -3, -4, 7}};
  const int kT = 3, kU = 7;
  // The same scores repeat 16 rows and 16 columns further on, so a rescale has to write all four
  // blocks.
  for (int row_case : {0, 16}) {
    for (int col_case : {0, 16}) {
      SCOPED_TRACE(testing::Message() << "row case " << row_case << " column case " << col_case);
      for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
          EXPECT_EQ(gv_score_matrix[x + row_case][y + col_case], expected[x][y]) << x << "," << y;
      // U scores as the new T.
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(gv_score_matrix[x + row_case][kU + col_case], expected[x][kT]);
      for (int y = 0; y < 4; ++y)
        EXPECT_EQ(gv_score_matrix[kU + row_case][y + col_case], expected[kT][y]);
      EXPECT_EQ(gv_score_matrix[kU + row_case][kU + col_case], 7);
    }
  }
  // Letters outside A, C, G, T, U keep their scores, and the bound of the builds stays.
  EXPECT_EQ(gv_score_matrix[6][6], -4);
  EXPECT_EQ(gv_score_matrix[4][0], -3);
  EXPECT_EQ(gv_max_abs_score, 5);
}

// K visits only the score sums that can be reached; the doubles must be those of the
// plain computation over the whole arrays.
TEST_F(ScoreStatistics, KMatchesThePlainConvolution) {
  struct KCase {
    int64_t scheme;
    uint64_t a, c, g, t;
  };
  const std::vector<KCase> cases = {{3, 1, 1, 1, 1}, {3, 1, 4, 4, 1}, {0, 3, 2, 2, 3}, {4, 7, 1, 1, 7}};
  for (const KCase& k : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << k.scheme << " A " << k.a << " C " << k.c);
    set_default_settings();
    select_scheme(k.scheme);
    compose(k.a, k.c, k.g, k.t);
    rescaleMatrixForComposition();
    const double lambda = computeLambda(gv_pair_freq);
    // Exact equality without a tolerance, so even a changed order of additions that alters the
    // rounding would fail.
    EXPECT_EQ(computeK(gv_pair_freq, lambda), naive_karlin_K(gv_pair_freq, lambda));
  }
}

TEST_F(ScoreStatistics, LambdaErrorWhenTheExpectedScoreIsNotNegative) {
  const char* expected =
      "\\* Error : \"Lambda value cannot be computed : a common reason is a strong AT/GC "
      "sequence bias, so please fix it with the \\\\'-L\\\\' option, or change the scoring "
      "system with the \\\\'-C\\\\' parameter\" \n";
  compose(1, 1, 1, 1);
  // At equal frequencies, 5 on four of the sixteen pairs and -1 on the other twelve average (20 -
  // 12) / 16 = 0.5, and a mean above zero leaves no positive Lambda.
  const int64_t costs[4] = {5, -1, -1, -1};
  set_costs(costs, 4);
  EXPECT_EXIT(computeLambda(gv_pair_freq), testing::ExitedWithCode(1), expected);

  // No positive score at all: there is no Lambda either (and no endless bracket).
  int64_t all_negative[16];
  // The sum is then exp(-2 * Lambda), which reaches 1 only at 0, so a search for an upper bracket
  // would find none.
  for (int64_t& v : all_negative) v = -2;
  load_full_matrix(all_negative);
  EXPECT_EXIT(computeLambda(gv_pair_freq), testing::ExitedWithCode(1), expected);
}

TEST_F(ScoreStatistics, KRefusesTooLargeScoreRanges) {
  compose(1, 1, 1, 1);
  int64_t values[16];
  for (int64_t& v : values) v = 0;
  // max - min = 209714 gives N = 4194301, the largest accepted.
  values[0] = 209714;
  load_full_matrix(values);
  // Lambda is passed by hand: with no negative score the mean is above zero, and computeLambda
  // would exit.
  EXPECT_GT(computeK(gv_pair_freq, 0.001), 0.0);
  values[0] = 209715;
  load_full_matrix(values);
  EXPECT_EXIT(computeK(gv_pair_freq, 0.001), testing::ExitedWithCode(1),
              "\\* Error : \"compute K is not possible, because the scores given \\(-C "
              "parameter\\) are too large\" \n");
}

struct ThresholdCase {
  int64_t m, n;
  double E;
  int64_t threshold;
};

TEST(ScoreThreshold, FloorOfTheScoreWithThatEValue) {
  // The threshold is floor(ln(K * m * n / E) / Lambda): the first case gives ln(1.621e10) /
  // 0.17758 = 132.4, so 132. The last gives -21.16, floored to -22 where truncation would give
  // -21.
  const std::vector<ThresholdCase> cases = {
      {1000000, 1000000, 10.0, 132},
      {1000000, 1000000, 0.001, 184},
      {12, 12, 1000.0, -22},
  };
  for (const ThresholdCase& c : cases) {
    SCOPED_TRACE(c.E);
    EXPECT_EQ(computeScoreThreshold(c.m, c.n, 0.1621, 0.17758, c.E), c.threshold);
  }
  // An empty sequence lets every score through, without an undefined conversion.
  EXPECT_LT(computeScoreThreshold(0, 100, 0.1621, 0.17758, 10.0), -1000000000000);
}

}  // namespace
