#include "search/bridge_vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "control/feature.h"
#include "control/settings.h"
#include "input/letters.h"
#include "search/kernels.h"
#include "search/score_bytes.h"

namespace {

class BridgeVector : public ::testing::Test {
 protected:
  void SetUp() override {
#if KIVO_X86
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
#else
    GTEST_SKIP() << "the vector bridges are built for x86 processors only";
#endif
    set_default_settings();
    initialise_aligment(4194304, &f);
  }
  void TearDown() override { use_bridge_vector(true); }

  // The 64-bit band's score of the same bridge.
  int64_t wide(const std::vector<uint8_t>& a, int64_t p1, int64_t g1, const std::vector<uint8_t>& b, int64_t p2,
               int64_t g2, int64_t V) {
    use_bridge_vector(false);
    const int64_t score = bridge_banded(a.data(), p1, g1, b.data(), p2, g2, V, &f);
    use_bridge_vector(true);
    return score;
  }
  Feature f;
};

std::vector<uint8_t> letters(const std::string& text) {
  std::vector<uint8_t> out;
  for (char c : text) out.push_back(static_cast<uint8_t>(letter_code_of_byte[static_cast<unsigned char>(c)]));
  return out;
}

// Two random sequences of n letters of alphabet: the second copies the first, letter by
// letter with random substitutions and indels, when related (a random draw of 0..15 above
// copy_above keeps the letter, 0 drops it), and is drawn afresh otherwise.
template <typename Uniform>
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> random_letters(Uniform& uniform, const std::string& alphabet,
                                                                     int64_t n, bool related, int64_t copy_above) {
  auto any = [&] { return alphabet[static_cast<size_t>(uniform(0, static_cast<int64_t>(alphabet.size()) - 1))]; };
  std::string sa, sb;
  for (int64_t i = 0; i < n; ++i) sa += any();
  for (int64_t i = 0; sb.size() < static_cast<size_t>(n); i = (i + 1) % n) {
    const int64_t r = uniform(0, 15);
    if (related && r > copy_above) {
      sb += sa[static_cast<size_t>(i)];
    } else if (r != 0) {
      sb += any();
    }
  }
  return {letters(sa), letters(sb)};
}

// Seeded random bridges on related and unrelated letters, with every band shape the
// vector programme holds (one to four registers, both sequences long), ties (two-letter
// alphabets), lower-case and ambiguous codes, any bound: the same score as the 64-bit band
// whenever it takes the bridge, and it takes every bridge of the default scores.
TEST_F(BridgeVector, SameScoreAsTheWideBand) {
  std::mt19937_64 rng(2026);
  auto uniform = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  const std::string kinds[] = {"AC", "ACGT", "ACGTacgtN", "AaCcGgTtNnRyKm"};
  int64_t taken = 0;
  for (int round = 0; round < 20000; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    set_default_settings();
    gv_delta = uniform(0, 14);
    const bool default_scores = round % 4 != 0;
    if (!default_scores) {
      gp_gap_open = -uniform(0, 30);
      gp_gap_extend = -uniform(0, 8);
      for (int x = 0; x < 32; ++x)
        for (int y = 0; y < 32; ++y) gv_score_matrix[x][y] = uniform(-12, 9);
    }
    const BridgeScores scores;
    const std::string& alphabet = kinds[(round / 4) % 4];
    const int64_t n = 200;
    const auto [A, B] = random_letters(uniform, alphabet, n, round % 3 != 0, 2);
    const int64_t g1 = uniform(0, 120);
    const int64_t g2 = std::max<int64_t>(0, std::min<int64_t>(150, g1 + uniform(-40, 40)));
    const int64_t p1 = uniform(0, 30), p2 = uniform(0, 30);
    const int64_t V = round % 7 == 0 ? uniform(-40, 40) : uniform(0, 400);
    int64_t got = 0;
    if (bridge_vector(A.data(), p1, g1, B.data(), p2, g2, V, got)) {
      ++taken;
      EXPECT_EQ(got, wide(A, p1, g1, B, p2, g2, V)) << "g1 " << g1 << " g2 " << g2 << " delta " << gv_delta;
    } else {
      const int64_t W = (g1 > g2 ? g1 - g2 : g2 - g1) + 2 * gv_delta + 3;
      EXPECT_GT(W - gv_delta - 1, 32) << "a bridge within the registers was declined";
    }
  }
  EXPECT_GT(taken, 10000);
}

// Bands beyond the 16-bit registers (more than 32 cells on a side, or bridges too long for
// 16-bit sums) run on 32-bit cells: seeded random bridges of every width up to 256 cells a
// side, with gap lengths far apart, long bridges, ties, letters of both halves of the
// tables and any bound give the 64-bit band's score, and only what lies beyond 256 cells
// is declined.
TEST_F(BridgeVector, WideAndLongBandsOn32BitCells) {
  std::mt19937_64 rng(1225);
  auto uniform = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  const std::string kinds[] = {"AC", "ACGT", "ACGTacgtN", "AaCcGgTtNnRyKm"};
  int64_t wide_taken = 0, long_taken = 0;
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    set_default_settings();
    const bool long_bridge = round % 5 == 0;
    gv_delta = long_bridge ? uniform(0, 10) : uniform(20, 60);
    if (round % 4 == 1) {
      gp_gap_open = -uniform(0, 30);
      gp_gap_extend = -uniform(0, 8);
      for (int x = 0; x < 32; ++x)
        for (int y = 0; y < 32; ++y) gv_score_matrix[x][y] = uniform(-12, 9);
    }
    const BridgeScores scores;
    const std::string& alphabet = kinds[static_cast<size_t>(round / 4) % 4];
    const int64_t n = long_bridge ? 2600 : 700;
    const auto [A, B] = random_letters(uniform, alphabet, n, round % 3 != 0, 1);
    const int64_t g1 = long_bridge ? uniform(1200, 2500) : uniform(0, 500);
    const int64_t g2 = std::max<int64_t>(0, std::min<int64_t>(n - 60, g1 + uniform(-260, 260)));
    const int64_t p1 = uniform(0, 30), p2 = uniform(0, 30);
    const int64_t V = round % 7 == 0 ? uniform(-40, 40) : uniform(0, 3000);
    const int64_t W = (g1 > g2 ? g1 - g2 : g2 - g1) + 2 * gv_delta + 3;
    const int64_t half = std::max(gv_delta + 2, W - gv_delta - 1);
    int64_t got = 0;
    if (bridge_vector(A.data(), p1, g1, B.data(), p2, g2, V, got)) {
      (long_bridge ? long_taken : wide_taken) += half > 32 || long_bridge;
      EXPECT_EQ(got, wide(A, p1, g1, B, p2, g2, V)) << "g1 " << g1 << " g2 " << g2 << " delta " << gv_delta;
    } else {
      EXPECT_GT(half, 256) << "a bridge within the registers was declined";
    }
  }
  EXPECT_GT(wide_taken, 1500);
  EXPECT_GT(long_taken, 400);
}

// The 32-bit cells read the letters of a long bridge block by block: letters of the second
// half of the tables (lower case) that first appear far into the bridge, or only past
// its limit, give the 64-bit band's score all the same.
TEST_F(BridgeVector, LettersMetLateInALongBridge) {
  gv_delta = 31;
  // lower-case letters score apart from upper-case ones, so that reading them from the
  // wrong half of a table shows
  for (int x = 0; x < 32; ++x)
    for (int y = 0; y < 32; ++y)
      if (x >= 16 || y >= 16) gv_score_matrix[x][y] = x % 16 == y % 16 ? 2 : -6;
  const BridgeScores scores;
  std::mt19937_64 rng(77);
  std::string sa;
  for (int i = 0; i < 1600; ++i) sa += "ACGT"[rng() % 4];
  struct Case {
    int64_t from;  // the first lower-case letter and N
    int64_t g1, g2;
  };
  const Case cases[] = {{700, 1400, 1360}, {1000, 1300, 1300}, {1390, 1380, 1375}, {260, 1200, 1250}};
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.from) + " g1 " + std::to_string(c.g1) + " g2 " + std::to_string(c.g2));
    std::string late = sa;
    for (size_t i = static_cast<size_t>(c.from); i < late.size(); i += 3) late[i] = i % 2 ? 'n' : 'c';
    const auto a = letters(late), b = letters(sa);
    int64_t got = 0;
    ASSERT_TRUE(bridge_vector(a.data(), 5, c.g1, b.data(), 5, c.g2, 2000, got));
    EXPECT_EQ(got, wide(a, 5, c.g1, b, 5, c.g2, 2000));
  }
}

// The band's edges and collapse: a bound that kills the band at once, one that never
// trims, and a target cell trimmed away while the centre lives on.
TEST_F(BridgeVector, TrimmedBandsAndTheirResults) {
  gv_delta = 2;
  const BridgeScores scores;
  const auto a = letters("ACGTACGTACGTACGTACGTACGTACGTACGTACGT");
  const auto b = letters("ACGTACGTACGTTTTTTTTTTTTTTTTTTTACGTAC");
  struct Case {
    int64_t g1, g2, V;
  };
  const Case cases[] = {{20, 20, 0}, {20, 20, 1000000}, {30, 25, 10}, {25, 30, 10}, {0, 0, 5}, {3, 0, 5}, {0, 7, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE("g1 " + std::to_string(c.g1) + " g2 " + std::to_string(c.g2) + " V " + std::to_string(c.V));
    int64_t got = 0;
    ASSERT_TRUE(bridge_vector(a.data(), 0, c.g1, b.data(), 0, c.g2, c.V, got));
    EXPECT_EQ(got, wide(a, 0, c.g1, b, 0, c.g2, c.V));
  }
  int64_t got = 0;
  ASSERT_TRUE(bridge_vector(a.data(), 0, 3, b.data(), 0, 0, 5, got));
  EXPECT_EQ(got, -16 - 2 * 4);  // open + 2 ext, as the 64-bit band gives
}

// Queues of bridges side by side: every bridge taken scores what the 64-bit band gives it
// alone, whatever runs beside it and whenever it ends. The queues mix bridges that die in
// their first layers, that never start (no gap), that run long, that narrow from two
// registers to one at different layers, one alone, two, a full queue and more than a queue
// holds; those the lanes cannot hold (wider bands, letters of the second half of the
// tables) are left to the caller, and the others are still taken.
TEST_F(BridgeVector, LanesGiveEveryBridgeItsOwnScore) {
  std::mt19937_64 rng(1225);
  auto uniform = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  int64_t taken = 0, declined = 0, sizes_seen[3] = {};
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    set_default_settings();
    gv_delta = uniform(0, 14);
    if (round % 5 == 0) {
      gp_gap_open = -uniform(0, 30);
      gp_gap_extend = -uniform(0, 8);
    }
    const BridgeScores scores;
    const int sizes[] = {1, 2, 3, kMaxLaneBridges, kMaxLaneBridges + 5};
    const int n = sizes[round % 5];
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> letter_pairs;
    std::vector<BridgeQuery> q;
    for (int i = 0; i < n; ++i) {
      const bool odd = uniform(0, 9) == 0;  // ambiguous codes or a wide band
      letter_pairs.push_back(random_letters(uniform, odd ? "ACGTN" : "ACGT", 240, uniform(0, 2) != 0, 2));
      const int64_t kind = uniform(0, 3);
      const int64_t g1 = kind == 0 ? uniform(0, 3) : uniform(0, kind == 3 ? 200 : 70);
      const int64_t spread = odd ? 40 : 12;
      const int64_t g2 = std::max<int64_t>(0, g1 + uniform(-spread, spread));
      const int64_t V = kind == 1 ? uniform(-5, 30) : uniform(0, 400);
      q.push_back({letter_pairs.back().first.data(), uniform(0, 20), g1, letter_pairs.back().second.data(),
                   uniform(0, 20), g2, V});
    }
    std::vector<int64_t> got(static_cast<size_t>(n), -12345);
    std::unique_ptr<bool[]> done(new bool[static_cast<size_t>(n)]);
    bridge_vector_lanes(q.data(), n, got.data(), done.get());
    for (int i = 0; i < n; ++i) {
      const BridgeQuery& b = q[static_cast<size_t>(i)];
      const auto& [A, B] = letter_pairs[static_cast<size_t>(i)];
      SCOPED_TRACE("bridge " + std::to_string(i) + " g1 " + std::to_string(b.g1) + " g2 " + std::to_string(b.g2));
      int64_t alone = 0;
      const bool single = bridge_vector(b.s1, b.p1, b.g1, b.s2, b.p2, b.g2, b.V, alone);
      if (!done[static_cast<size_t>(i)]) {
        ++declined;
        // beyond the queue, or what the lanes leave out: wide bands, high codes, no vector
        const int64_t half = std::max(gv_delta + 2, (b.g1 > b.g2 ? b.g1 - b.g2 : b.g2 - b.g1) + gv_delta + 2);
        const bool high = std::find_if(A.begin(), A.end(), [](uint8_t c) { return c >= 16; }) != A.end() ||
                          std::find_if(B.begin(), B.end(), [](uint8_t c) { return c >= 16; }) != B.end();
        EXPECT_TRUE(i >= kMaxLaneBridges || half > 16 || high || !single);
        continue;
      }
      ++taken;
      ++sizes_seen[std::min(n, 3) - 1];
      EXPECT_EQ(got[static_cast<size_t>(i)], wide(A, b.p1, b.g1, B, b.p2, b.g2, b.V));
      ASSERT_TRUE(single);
      EXPECT_EQ(got[static_cast<size_t>(i)], alone);
    }
  }
  EXPECT_GT(taken, 10000);
  EXPECT_GT(declined, 1000);
  for (int64_t seen : sizes_seen) EXPECT_GT(seen, 0);
}

// What the 16-bit cells cannot hold goes to the 64-bit band: scores beyond a byte, gap
// costs beyond the path bound, no pass open.
TEST_F(BridgeVector, DeclinesWhatItCannotHold) {
  const auto a = letters("ACGTACGTACGTACGTACGT"), b = letters("ACGTACGTACGTACGTACGT");
  int64_t got = 0;
  EXPECT_FALSE(bridge_vector(a.data(), 0, 10, b.data(), 0, 10, 50, got));  // no scores copied
  {
    gv_score_matrix[0][0] = 300;
    const BridgeScores scores;
    EXPECT_FALSE(bridge_vector(a.data(), 0, 10, b.data(), 0, 10, 50, got));
  }
  set_default_settings();
  {
    gp_gap_extend = -600000000;  // beyond what 32-bit sums hold exactly
    const BridgeScores scores;
    EXPECT_FALSE(bridge_vector(a.data(), 0, 10, b.data(), 0, 10, 50, got));
  }
  {
    gv_delta = 300;  // more cells on a side than the registers hold
    const BridgeScores scores;
    EXPECT_FALSE(bridge_vector(a.data(), 0, 10, b.data(), 0, 10, 50, got));
  }
  // through bridge_banded all three still give the 64-bit score
  set_default_settings();
  gv_score_matrix[0][0] = 300;
  const BridgeScores scores;
  EXPECT_EQ(bridge_banded(a.data(), 0, 10, b.data(), 0, 10, 50, &f), 300 * 3 + 5 * 7);
}

}  // namespace
