// The shifted extension and the segment score, in both builds, against the straightforward
// oracle on seeded random inputs: two- and four-letter alphabets for ties, lower case, N
// and every other code, one array compared with itself, limits 0..200, both directions,
// several bands, drops, gap costs, matrices (some beyond a byte) and starting bests.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "control/settings.h"
#include "input/letters.h"
#include "reference/shift_oracle.h"
#include "search/kernels.h"

namespace {

using ShiftKernel = void (*)(const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t, int64_t, int64_t&,
                             int64_t&, int64_t&);

struct Build {
  const char* name;
  ShiftKernel left, right;
  bool runs;
};

std::vector<Build> builds() {
  return {{"entry", left_extend_shift, right_extend_shift, true},
          {"plain", left_extend_shift_plain, right_extend_shift_plain, true},
          {"avx2", left_extend_shift_avx2, right_extend_shift_avx2, shift_kernels_use_avx2()}};
}

class ShiftKernels : public ::testing::Test {
 protected:
  void SetUp() override { set_default_settings(); }
};

// Letters drawn from one of the alphabets; "*" draws any of the 32 codes.
uint8_t draw_letter(std::mt19937_64& rng, const std::string& alphabet) {
  if (alphabet == "*") return static_cast<uint8_t>(rng() % kLetterCodes);
  const char c = alphabet[rng() % alphabet.size()];
  return static_cast<uint8_t>(letter_code_of_byte[static_cast<unsigned char>(c)]);
}

// Fills the matrix with one of the kinds of scores the program meets or allows.
void draw_matrix(std::mt19937_64& rng, int kind) {
  if (kind == 0) return;  // the default scheme
  for (int i = 0; i < kLetterCodes; ++i) {
    for (int j = 0; j < kLetterCodes; ++j) {
      int64_t v = 0;
      switch (kind) {
        case 1: v = static_cast<int64_t>(rng() % 13) - 6; break;                   // small, asymmetric
        case 2: v = static_cast<int64_t>(rng() % 261) - 130; break;                // around a byte's edge
        case 3: v = static_cast<int64_t>(static_cast<int32_t>(rng())); break;      // any 32-bit cost
        default: v = (i & 15) == (j & 15) ? 120 : -128; break;                     // a byte's extremes
      }
      gv_score_matrix[i][j] = v;
    }
  }
}

struct Setting {
  int64_t open, ext;
};
constexpr Setting kGaps[] = {{-16, -4}, {0, 0}, {-1, -1}, {-3, 0}, {0, -5}, {-30, -2}, {-100000, -100000}};
constexpr int64_t kDeltas[] = {0, 1, 2, 3, 6, 7, 8, 11};
constexpr int64_t kDrops[] = {0, 3, 10, 25, 60, 100};
const char* const kAlphabets[] = {"AC", "ACGT", "ACGT", "ACGTacgtN", "ACGTRYNU", "*"};

TEST_F(ShiftKernels, EveryBuildMatchesTheOracle) {
  std::mt19937_64 rng(20240611);
  for (int round = 0; round < 30000; ++round) {
    set_default_settings();
    draw_matrix(rng, static_cast<int>(rng() % 8) < 4 ? 0 : static_cast<int>(rng() % 5));
    const Setting gaps = kGaps[rng() % std::size(kGaps)];
    gp_gap_open = gaps.open;
    gp_gap_extend = gaps.ext;
    gv_delta = kDeltas[rng() % std::size(kDeltas)];
    const int64_t X = kDrops[rng() % std::size(kDrops)];
    const std::string alphabet = kAlphabets[rng() % std::size(kAlphabets)];
    const bool leftward = rng() % 2 == 0;
    const int64_t lim1 = static_cast<int64_t>(rng() % 201);
    const int64_t lim2 = rng() % 3 == 0 ? lim1 : static_cast<int64_t>(rng() % 201);
    const bool same_memory = rng() % 4 == 0;
    const int64_t delta = gv_delta;

    // The arrays hold exactly the letters that a walk may read, so that a read beyond them
    // shows under the address sanitizer; a related second sequence gives long walks.
    std::vector<uint8_t> first, second;
    int64_t p1 = 0, p2 = 0;
    const int64_t reach = std::max(lim1, lim2) + delta + 2;
    if (same_memory) {
      p1 = reach;
      p2 = p1 + static_cast<int64_t>(rng() % (2 * delta + 3)) - (delta + 1);
      first.resize(static_cast<size_t>(2 * reach + delta + 2));
      for (auto& c : first) c = draw_letter(rng, alphabet);
    } else {
      p1 = leftward ? lim1 : 0;
      p2 = leftward ? lim2 : delta;
      first.resize(static_cast<size_t>(std::max<int64_t>(lim1, 1)));
      second.resize(static_cast<size_t>(std::max<int64_t>(lim2 + delta, 1)));
      for (auto& c : first) c = draw_letter(rng, alphabet);
      const bool related = rng() % 2 == 0;
      for (size_t k = 0; k < second.size(); ++k) {
        // the letter paired with first[k] on the start diagonal, or a new one
        const int64_t mate = leftward ? static_cast<int64_t>(k) - (lim2 - lim1) : static_cast<int64_t>(k) - delta;
        const bool copy = related && mate >= 0 && mate < static_cast<int64_t>(first.size()) && rng() % 10 != 0;
        second[k] = copy ? first[static_cast<size_t>(mate)] : draw_letter(rng, alphabet);
      }
    }
    const uint8_t* s1 = first.data();
    const uint8_t* s2 = same_memory ? first.data() : second.data();
    const ShiftOracleResult start{rng() % 4 == 0 ? static_cast<int64_t>(rng() % 101) - 50 : 0, -7, -9};
    const ShiftOracleResult want = oracle_extend_shift(leftward, s1, p1, lim1, s2, p2, lim2, X, delta, gp_gap_open,
                                                       gp_gap_extend, gv_score_matrix, start);
    for (const Build& build : builds()) {
      if (!build.runs) continue;
      int64_t best = start.best, out1 = start.out1, out2 = start.out2;
      (leftward ? build.left : build.right)(s1, p1, lim1, s2, p2, lim2, X, best, out1, out2);
      ASSERT_TRUE(best == want.best && out1 == want.out1 && out2 == want.out2)
          << build.name << (leftward ? " leftward" : " rightward") << " round " << round << ": got {" << best
          << ", " << out1 << ", " << out2 << "}, want {" << want.best << ", " << want.out1 << ", " << want.out2
          << "}; lim " << lim1 << "/" << lim2 << " delta " << delta << " X " << X << " gaps " << gp_gap_open << ","
          << gp_gap_extend << " alphabet " << alphabet << (same_memory ? " same memory" : "");
    }
  }
}

// Long identical stretches: the walks reach the step limit or improve in every block,
// with the best far above the running score of a restarted shift.
TEST_F(ShiftKernels, LongMatchesReachTheLimitAlike) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 2000; ++round) {
    gv_delta = kDeltas[rng() % std::size(kDeltas)];
    const int64_t lim = 150 + static_cast<int64_t>(rng() % 51);
    std::vector<uint8_t> first(static_cast<size_t>(lim + 2 * gv_delta + 2));
    for (auto& c : first) c = static_cast<uint8_t>(rng() % 4);
    std::vector<uint8_t> second = first;
    for (int k = 0; k < static_cast<int>(rng() % 6); ++k) second[rng() % second.size()] = static_cast<uint8_t>(rng() % 4);
    const int64_t p = gv_delta + 1;
    for (bool leftward : {false, true}) {
      const int64_t q = leftward ? lim : p;
      const ShiftOracleResult want = oracle_extend_shift(leftward, first.data(), q, lim, second.data(), q, lim, 25,
                                                         gv_delta, gp_gap_open, gp_gap_extend, gv_score_matrix,
                                                         {0, -7, -7});
      for (const Build& build : builds()) {
        if (!build.runs) continue;
        int64_t best = 0, out1 = -7, out2 = -7;
        (leftward ? build.left : build.right)(first.data(), q, lim, second.data(), q, lim, 25, best, out1, out2);
        ASSERT_TRUE(best == want.best && out1 == want.out1 && out2 == want.out2)
            << build.name << " round " << round << (leftward ? " leftward" : " rightward");
      }
    }
  }
}

TEST_F(ShiftKernels, SegmentScoreMatchesTheOracle) {
  std::mt19937_64 rng(99);
  for (int round = 0; round < 3000; ++round) {
    set_default_settings();
    draw_matrix(rng, static_cast<int>(rng() % 5));
    const std::string alphabet = kAlphabets[rng() % std::size(kAlphabets)];
    const int64_t n = static_cast<int64_t>(rng() % 300) - 5;
    const size_t size = static_cast<size_t>(std::max<int64_t>(n, 1));
    std::vector<uint8_t> a(size), b(size);
    for (auto& c : a) c = draw_letter(rng, alphabet);
    for (auto& c : b) c = draw_letter(rng, alphabet);
    const int64_t want = oracle_segment_score(a.data(), 0, b.data(), 0, n, gv_score_matrix);
    EXPECT_EQ(segment_score(a.data(), 0, b.data(), 0, n), want) << "round " << round;
    EXPECT_EQ(segment_score_plain(a.data(), 0, b.data(), 0, n), want) << "round " << round;
    EXPECT_EQ(segment_score_vector(a.data(), 0, b.data(), 0, n), want) << "round " << round;
  }
}

}  // namespace
