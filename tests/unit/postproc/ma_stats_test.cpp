/*
 * Checks the statistics gathered over an alignment (mismatches, gaps, trinucleotide tables,
 * entropy, mutual information) and the removal decisions based on them. Most tests build an
 * alignment from segments, pass it with two texts through the fixture's measure(), then read the
 * results from the alignment and from the tables in the Feature. A derived fixture chains
 * alignments into the feature's list and filters the whole list. Thresholds and scoring settings
 * are globals, so they are set before the call that reads them.
 */
#include "postproc/ma_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "control/feature.h"
#include "control/settings.h"
#include "unit/output/ma_builder.h"

namespace {

// Trinucleotide codes 16*first + 4*second + third (A 0, C 1, G 2, T 3).
constexpr int kACG = 6, kCGT = 27, kGTA = 44, kTAC = 49, kGTC = 45, kCAT = 19, kATG = 14;

// Owns the Feature, the encoded letters and each alignment given to measure(). SetUp restores the
// global defaults because tests overwrite values such as gp_entropy.
class MAStats : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_settings();
    gv_delta = 3;
    f = std::make_unique<Feature>();
    f->tri_pair_count = int_directtable(64, 64, 0);
  }
  void TearDown() override {
    free_directtable(f->tri_pair_count);
    for (MA* ma : owned) free_MA(ma);
  }
  // Runs the statistics of an alignment over the two texts; true when it is removed.
  bool measure(MA* ma, const std::string& first, const std::string& second) {
    s1 = codes_of(first);
    s2 = codes_of(second);
    // The fixture takes ownership here: a test may read ma until TearDown, but must not free it or
    // pass it in twice, which would free it twice.
    owned.push_back(ma);
    return compute_MA_stats(f.get(), ma, s1.data(), s2.data());
  }
  uint64_t pair(int i, int j) const { return static_cast<uint64_t>(f->tri_pair_count[i][j]); }

  std::unique_ptr<Feature> f;
  std::vector<uint8_t> s1, s2;
  std::vector<MA*> owned;
};

TEST_F(MAStats, UngappedAlignmentCountsEveryTrinucleotideOfBothSequences) {
  MA* ma = build_MA(0, 0, 8, 8, {{0, 0, 8}});
  measure(ma, "ACGTACGT", "ACGTACGT");
  EXPECT_EQ(ma->ts + ma->tv + ma->gap_columns + ma->mutations1[0] + ma->mutations2[0], 0u);
  for (const uint64_t* table : {f->tri_count_match, f->tri_count1, f->tri_count2}) {
    EXPECT_EQ(table[kACG], 2u);
    EXPECT_EQ(table[kCGT], 2u);
    EXPECT_EQ(table[kGTA], 1u);
    EXPECT_EQ(table[kTAC], 1u);
    // Six trinucleotides with counts 2, 2, 1, 1 give 2 * (1/3) log2 3 + 2 * (1/6) log2 6 = 1.0566
    // + 0.8617 = 1.9183 bits.
    EXPECT_NEAR(table_entropy(table), 1.918296, 1e-6);
  }
  EXPECT_EQ(pair(kACG, kACG), 2u);
  EXPECT_EQ(pair(kCGT, kCGT), 2u);
  EXPECT_EQ(pair(kGTA, kGTA), 1u);
  EXPECT_EQ(pair(kTAC, kTAC), 1u);
  EXPECT_EQ(ma->entropy, static_cast<float>(table_entropy(f->tri_count1)));
  // Every pair lies on the diagonal: the sum of f ln f over the observed frequencies.
  EXPECT_NEAR(ma->mutual_info, -1.918296, 1e-6);
}

TEST_F(MAStats, MismatchCountsCodonPositionsAndItsKind) {
  struct Case {
    char x, y;
    uint64_t ts, tv;
  };
  // R against N counts as a transition because ambiguous codes fold to a base first: N reads as A,
  // so R has to read as G.
  const Case cases[] = {{'A', 'G', 1, 0}, {'C', 'T', 1, 0}, {'R', 'N', 1, 0},
                        {'A', 'C', 0, 1}, {'G', 'T', 0, 1}, {'A', 'T', 0, 1}};
  for (const Case& c : cases) {
    // First-sequence position 10 faces second-sequence position 14.
    std::string first(20, 'C'), second(24, 'C');
    first[10] = c.x;
    second[14] = c.y;
    MA* ma = build_MA(0, 4, 20, 24, {{0, 4, 20}});
    measure(ma, first, second);
    SCOPED_TRACE(std::string(1, c.x) + "/" + c.y);
    EXPECT_EQ(ma->ts, c.ts);
    EXPECT_EQ(ma->tv, c.tv);
    // The codon position is the zero-based sequence position modulo 3, taken separately on each
    // side: 10 % 3 = 1 and 14 % 3 = 2.
    EXPECT_EQ(ma->mutations1[1], 1u);
    EXPECT_EQ(ma->mutations1[0] + ma->mutations1[2], 0u);
    EXPECT_EQ(ma->mutations2[2], 1u);
    EXPECT_EQ(ma->mutations2[0] + ma->mutations2[1], 0u);
  }
}

TEST_F(MAStats, LettersThatFoldTogetherMatch) {
  // U against T, a lower-case letter against its upper case, N against N (read as A).
  MA* ma = build_MA(0, 0, 6, 6, {{0, 0, 6}});
  measure(ma, "ACNTUg", "aCNTTG");
  EXPECT_EQ(ma->ts + ma->tv, 0u);
  // Both texts fold to ACATTG, whose four trinucleotides are ACA, CAT, ATT and TTG; for example
  // TTG is 16*3 + 4*3 + 2 = 62.
  const int kACA = 4, kCAT_ = kCAT, kATT = 15, kTTG = 62;
  for (int code : {kACA, kCAT_, kATT, kTTG}) EXPECT_EQ(f->tri_count_match[code], 1u) << code;
}

TEST_F(MAStats, AAAEntersTheLetterTablesButNotThePairTable) {
  MA* ma = build_MA(0, 0, 4, 4, {{0, 0, 4}});
  measure(ma, "AAAA", "AAAA");
  EXPECT_EQ(f->tri_count1[0], 2u);
  EXPECT_EQ(f->tri_count2[0], 2u);
  EXPECT_EQ(f->tri_count_match[0], 2u);
  EXPECT_EQ(pair(0, 0), 0u);
  EXPECT_EQ(ma->mutual_info, 0.0f);
}

TEST_F(MAStats, GapBetweenSegmentsJoinsTheLettersAroundIt) {
  // ACGT, then GGG of the first sequence facing nothing, then CATG on both.
  MA* ma = build_MA(0, 0, 11, 8, {{0, 0, 4}, {7, 4, 4}});
  measure(ma, "ACGTGGGCATG", "ACGTCATG");
  EXPECT_EQ(ma->gap_columns, 3u);
  EXPECT_EQ(ma->gap_columns1, 3u);
  EXPECT_EQ(ma->gap_opens1, 1u);
  EXPECT_EQ(ma->gap_columns2 + ma->gap_opens2 + ma->ts + ma->tv, 0u);
  // GTC is read across the gap on both sequences, but the match run restarts after it.
  EXPECT_EQ(f->tri_count1[kGTC], 1u);
  EXPECT_EQ(f->tri_count2[kGTC], 1u);
  EXPECT_EQ(pair(kGTC, kGTC), 1u);
  EXPECT_EQ(f->tri_count_match[kGTC], 0u);
  EXPECT_EQ(f->tri_count_match[kCAT], 1u);
  EXPECT_EQ(f->tri_count_match[kATG], 1u);
}

TEST_F(MAStats, InsertionInTheSecondSequenceCountsOnItsSide) {
  MA* ma = build_MA(0, 0, 8, 10, {{0, 0, 4}, {4, 6, 4}});
  measure(ma, "ACGTCATG", "ACGTTTCATG");
  EXPECT_EQ(ma->gap_columns, 2u);
  EXPECT_EQ(ma->gap_columns2, 2u);
  EXPECT_EQ(ma->gap_opens2, 1u);
  EXPECT_EQ(ma->gap_columns1 + ma->gap_opens1, 0u);
}

TEST_F(MAStats, ScoreNotAboveTheMinimumIsRemovedWithoutWalking) {
  f->min_score = 100;
  MA* ma = build_MA(0, 0, 8, 8, {{0, 0, 8}}, 100);
  // A marker value: finding it unchanged shows that the walk, which would overwrite ts, never ran.
  // The score of 100 equals min_score, so equality is already too low.
  ma->ts = 77;
  EXPECT_TRUE(measure(ma, "ACGTACGT", "ACGTACGT"));
  EXPECT_EQ(ma->ts, 77u);
}

TEST_F(MAStats, EntropyThresholdDecidesRemoval) {
  // The lowest table entropy of ACGTACGT is 1.918 bits.
  struct Case {
    double threshold;
    bool removed;
  };
  for (const Case& c : {Case{0.0, false}, Case{1.9, false}, Case{2.0, true}, Case{6.0, true}}) {
    gp_entropy = c.threshold;
    EXPECT_EQ(measure(build_MA(0, 0, 8, 8, {{0, 0, 8}}), "ACGTACGT", "ACGTACGT"), c.removed)
        << c.threshold;
  }
  // An entropy equal to the threshold survives.
  MA* probe = build_MA(0, 0, 8, 8, {{0, 0, 8}});
  measure(probe, "ACGTACGT", "ACGTACGT");
  // Taking the threshold from the stored float makes the two exactly equal; a rounded decimal such
  // as 1.918296 could land on either side.
  gp_entropy = static_cast<double>(probe->entropy);
  EXPECT_FALSE(measure(build_MA(0, 0, 8, 8, {{0, 0, 8}}), "ACGTACGT", "ACGTACGT"));
}

TEST_F(MAStats, EntropyKeepsASmallerValueFromCreation) {
  // The alignment starts with entropy 1.25, below the measured 1.918, and the smaller of the two
  // is kept.
  MA* ma = build_MA(0, 0, 8, 8, {{0, 0, 8}}, 100, 1.25f);
  gp_entropy = 0.0;
  measure(ma, "ACGTACGT", "ACGTACGT");
  EXPECT_EQ(ma->entropy, 1.25f);
}

TEST_F(MAStats, RecomputeAfterMergeRedoesTheBlockAndNeverRemoves) {
  MA* ma = build_MA(0, 0, 8, 8, {{0, 0, 8}}, 1, 0.5f);
  // The score of 1 is far below this minimum, yet the statistics must still be redone, unlike in
  // compute_MA_stats.
  f->min_score = 1000;
  s1 = codes_of("ACGAACGT");
  s2 = codes_of("ACGTACGT");
  owned.push_back(ma);
  // Stale counts that must be replaced, not added to: the only mismatch is A against T at position
  // 3, so tv becomes 1 and not 10.
  ma->tv = 9;
  ma->gap_columns = 4;
  recompute_MA_stats_after_merge(f.get(), ma, s1.data(), s2.data());
  EXPECT_EQ(ma->tv, 1u);
  EXPECT_EQ(ma->gap_columns, 0u);
  EXPECT_EQ(ma->entropy, 0.5f);
}

TEST(MutualInformation, CellWithoutBackgroundContributesNothing) {
  set_default_settings();
  int64_t** table = int_directtable(64, 64, 0);
  table[kACG][kACG] = 1;  // observed frequency 1/3
  table[kACG][kCGT] = 1;  // background 1/4
  table[kCGT][kACG] = 1;  // background 0: contributes 0
  // The background table is flat, row * 64 + column. An off-diagonal cell contributes through this
  // frequency, whereas a diagonal cell uses its own observed share of the table total, here 1 of
  // 3.
  gv_trinucleotide_pair_freq[64 * kACG + kCGT] = 0.25;
  const double mi = trinucleotide_mutual_info(table);
  // (1/3) log2(1/3) + (1/4) log2(1/4)
  EXPECT_NEAR(mi, std::log2(1.0 / 3.0) / 3.0 - 0.5, 1e-12);
  free_directtable(table);
}

TEST(TableEntropy, EmptyUniformAndSingleTables) {
  uint64_t counts[64] = {};
  EXPECT_EQ(table_entropy(counts), 0.0);
  // A single occupied cell has frequency 1, and log2 1 = 0; the uniform table below reaches the
  // maximum, log2 64 = 6.
  counts[5] = 7;
  EXPECT_EQ(table_entropy(counts), 0.0);
  for (uint64_t& c : counts) c = 3;
  EXPECT_NEAR(table_entropy(counts), 6.0, 1e-12);
}

// Here the alignments belong to the feature's list, and TearDown frees just those still linked
// after filtering. It does not walk owned, so tests of this fixture use append() and run() rather
// than measure().
class MAFilter : public MAStats {
 protected:
  // Appends an ACGTACGT alignment of the given score to the feature's list.
  MA* append(int64_t score) {
    MA* ma = build_MA(0, 0, 8, 8, {{0, 0, 8}}, score);
    if (f->MA_list == nullptr)
      f->MA_list = ma;
    else
      f->MA_list_last->next = ma;
    f->MA_list_last = ma;
    return ma;
  }
  void run() {
    s1 = codes_of("ACGTACGT");
    s2 = codes_of("TTACGTACGT");  // the second file: chunk 0 starts at offset 2
    // Alignment coordinates are relative to the chunk, so position 0 of the second sequence is
    // s2[2]. Without the offset, A would face T and the survivors would show mismatches.
    const int64_t chunk_starts[] = {2};
    filter_MA_list(f.get(), s1.data(), s2.data(), chunk_starts);
  }
  void TearDown() override {
    for (MA* ma = f->MA_list; ma != nullptr;) {
      MA* next = ma->next;
      free_MA(ma);
      ma = next;
    }
    free_directtable(f->tri_pair_count);
  }
};

TEST_F(MAFilter, KeepsSurvivorsInOrderAndSetsTheTail) {
  // Scores 10, 50 and 20 fall, 50 because equality is not enough, so removals happen at the head,
  // in the middle and at the tail of the list.
  f->min_score = 50;
  gp_entropy = 1.0;
  append(10);
  MA* a = append(60);
  append(50);
  MA* b = append(70);
  append(20);
  run();
  ASSERT_EQ(f->MA_list, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, nullptr);
  EXPECT_EQ(f->MA_list_last, b);
  // The statistics of a survivor were read from its second-file chunk.
  EXPECT_EQ(a->ts + a->tv, 0u);
  EXPECT_NEAR(a->entropy, 1.918296, 1e-6);
}

TEST_F(MAFilter, EverythingRemovedLeavesAnEmptyList) {
  f->min_score = 50;
  // The two alignments go for different reasons: 10 fails the score, while 90 passes it but its
  // entropy of 1.918 is below 6.
  gp_entropy = 6.0;
  append(10);
  append(90);
  run();
  EXPECT_EQ(f->MA_list, nullptr);
  EXPECT_EQ(f->MA_list_last, nullptr);
}

}  // namespace
