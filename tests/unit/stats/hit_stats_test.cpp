/*
 * Pins the window sizes that compute_seed_hit_windows derives from the mutation rate, the indel
 * rate, alpha and the first seed's weight. Half that weight is the run length k; rho is the wait
 * for such a run, and delta the spread of a random walk over rho steps. The helpers behind both
 * are also tested directly, the walk against a plain reference. Inputs and results pass through
 * globals, so the fixture restores the defaults before each of its tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control/settings.h"
#include "reference/random_walk_oracle.h"
#include "stats/hit_stats.h"

namespace {

class SeedHitWindows : public testing::Test {
 protected:
  void SetUp() override { set_default_settings(); }
};

struct RateCase {
  const char* name;
  int64_t first_seed_bits;
  int64_t mutation, indel, alpha;
  int64_t rho, delta;
};

TEST_F(SeedHitWindows, RhoAndDeltaFollowTheRates) {
  // Rho grows steeply as the run gets rarer: at 25 percent mutation a run of 9 has chance 0.75^9,
  // about 0.075, and rho is 135; at 50 percent the chance is 1/512 and rho is 3048.
  const std::vector<RateCase> cases = {
      {"defaults", 18, 25, 8, 5, 135, 6},
      {"no mutation: the run of k = 9 ends at once", 18, 0, 8, 5, 10, 2},
      {"no indel: the walk never moves", 18, 25, 0, 5, 135, 0},
      {"every step moves: odd rho leaves the centre empty", 18, 25, 100, 5, 135, 23},
      {"lighter first seed", 12, 25, 8, 5, 48, 4},
      {"alpha 0.99", 18, 25, 8, 99, 10, 0},
      {"alpha 0.01", 18, 25, 8, 1, 204, 10},
      {"high mutation rate", 18, 50, 8, 5, 3048, 31},
      {"odd weight halves toward zero", 19, 25, 8, 5, 135, 6},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Must precede the overrides, or the default rates would replace the values of the case.
    set_default_settings();
    gv_motif_bitweight[0] = c.first_seed_bits;
    gp_mutation_rate = c.mutation;
    gp_indel_rate = c.indel;
    gp_alpha = c.alpha;
    compute_seed_hit_windows();
    EXPECT_EQ(gv_mutation_fraction, c.mutation / 100.0);
    EXPECT_EQ(gv_indel_fraction, c.indel / 100.0);
    EXPECT_EQ(gv_alpha_fraction, c.alpha / 100.0);
    EXPECT_EQ(gv_rho, c.rho);
    EXPECT_EQ(gv_delta, c.delta);
    EXPECT_EQ(gv_border_margin, c.rho + c.delta + 1);
    // The shifts from -delta to delta plus a final -(delta + 1): delta 6 gives 13 + 1 = 14
    // entries.
    EXPECT_EQ(gv_delta_shift.size(), static_cast<size_t>(2 * c.delta + 2));
  }
}

TEST_F(SeedHitWindows, OnlyTheFirstSeedWeightCounts) {
  // If the lightest seed counted, k would drop to 1 and rho would fall far below 135.
  gv_motif_bitweight[1] = 2;
  compute_seed_hit_windows();
  EXPECT_EQ(gv_rho, 135);
}

TEST_F(SeedHitWindows, DiagonalShiftsAlternateAroundZero) {
  compute_seed_hit_windows();
  EXPECT_EQ(gv_border_margin, 142);
  EXPECT_EQ(gv_delta_shift,
            (std::vector<int64_t>{0, -1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7}));
  gp_indel_rate = 0;
  compute_seed_hit_windows();
  EXPECT_EQ(gv_delta_shift, (std::vector<int64_t>{0, -1}));
}

TEST(WaitingTime, EdgeCasesOfTheRun) {
  // k = 0: the empty run is there at position 0.
  EXPECT_EQ(waiting_time_distrib_2(0, 0.5, 0.05), 1);
  // p = 1: the first k positions complete the run.
  EXPECT_EQ(waiting_time_distrib_2(4, 1.0, 0.5), 5);
  // A bounded walk stops just past its limit.
  EXPECT_EQ(waiting_time_distrib_2(9, 0.01, 0.05, 1000), 1001);
}

// The walk visits only the entries that can be non-zero; the doubles must be those of the
// plain computation over every entry.
TEST(RandomWalk, SameDoublesAsTheFullConvolutions) {
  const std::vector<int64_t> steps = {0, 1, 2, 3, 7, 8, 9, 31, 64, 135, 200, 257};
  const std::vector<double> fractions = {0.0, 0.08, 0.33, 1.0};
  for (int64_t n : steps) {
    for (double x : fractions) {
      SCOPED_TRACE(testing::Message() << "n " << n << " x " << x);
      const std::vector<double> fast = randomwalk_probability_of_pos3(n, x);
      const std::vector<double> plain = naive_random_walk(n, x);
      // Stops on a length mismatch, since the memcmp below would read past the shorter vector. It
      // compares bits, so even 0.0 and -0.0 count as different.
      ASSERT_EQ(fast.size(), plain.size());
      EXPECT_EQ(std::memcmp(fast.data(), plain.data(), fast.size() * sizeof(double)), 0);
    }
  }
}

TEST(RandomWalk, DeltaIsCappedAtTheNumberOfSteps) {
  // With x = 1 and n odd the centre is empty; alpha 0.01 needs nearly the whole walk.
  EXPECT_EQ(delta_summary(0, 0.5, 0.05), 0);
  EXPECT_EQ(delta_summary(1, 1.0, 0.01), 1);
  EXPECT_EQ(delta_summary(3, 0.0, 0.05), 0);
}

TEST_F(SeedHitWindows, RhoTooLargeForStartUpStops) {
  // Matched as a regular expression, hence the escaped star and brackets. EXPECT_EXIT runs the
  // call in a child process, so the exit does not end the test program.
  const char* expected =
      "\\* Error : \"the seed-hit window rho would exceed 40000 positions with these settings, "
      "so start-up would take too long : please lower the mutation rate \\(-m\\), raise alpha "
      "\\(-a\\) or use a lighter first seed \\(-p\\)\" \n";
  // At 75 percent a run of 9 matches has chance 0.25^9, one in 262144, too rare to wait for within
  // 40000 positions.
  for (int64_t mutation : {75, 99}) {
    set_default_settings();
    gp_mutation_rate = mutation;
    EXPECT_EXIT(compute_seed_hit_windows(), testing::ExitedWithCode(1), expected);
  }
}

}  // namespace
