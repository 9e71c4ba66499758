#include "output/psl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "control/settings.h"
#include "unit/output/ma_builder.h"

namespace {

class PslBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_settings();
    gv_delta = 3;
  }
  // The four block columns of one alignment, each from its own call, in the order
  // count, sizes, query starts, target starts.
  std::vector<std::string> columns(MA* ma, const std::string& first, const std::string& second) {
    const std::vector<uint8_t> s1 = codes_of(first), s2 = codes_of(second);
    std::vector<std::string> out;
    for (int kind : {kPslBlockCount, kPslBlockSizes, kPslQueryStarts, kPslTargetStarts}) {
      ::testing::internal::CaptureStdout();
      display_PSL_blocks(s1.data(), s2.data(), ma, kind);
      std::fflush(stdout);
      out.push_back(::testing::internal::GetCapturedStdout());
    }
    // One walk for the four columns prints the same, tab-separated.
    ::testing::internal::CaptureStdout();
    display_PSL_block_columns(s1.data(), s2.data(), ma);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              out[0] + "\t" + out[1] + "\t" + out[2] + "\t" + out[3] + "\n");
    free_MA(ma);
    return out;
  }
};

TEST_F(PslBlocks, SingleSegmentIsOneBlock) {
  const std::string letters(40, 'C');
  EXPECT_EQ(columns(build_MA(10, 20, 22, 32, {{10, 20, 12}}), letters, letters),
            (std::vector<std::string>{"1", "12,", "10,", "20,"}));
}

TEST_F(PslBlocks, InsertionBetweenSegmentsSplitsTheBlocks) {
  // TT of the second sequence between ACGT and CATG.
  EXPECT_EQ(columns(build_MA(0, 0, 8, 10, {{0, 0, 4}, {4, 6, 4}}), "ACGTCATG", "ACGTTTCATG"),
            (std::vector<std::string>{"2", "4,4,", "0,4,", "0,6,"}));
}

TEST_F(PslBlocks, AbuttingSegmentsMakeOneBlock) {
  EXPECT_EQ(columns(build_MA(0, 0, 8, 8, {{0, 0, 4}, {4, 4, 4}}), "ACGTCATG", "ACGTCATG"),
            (std::vector<std::string>{"1", "8,", "0,", "0,"}));
}

TEST_F(PslBlocks, RegionEndingWithAGapStartsTheNextBlockAtTheSegment) {
  // ACGT | GT against G | CATG: G/G then T facing a gap scores -11, the other way -20.
  EXPECT_EQ(columns(build_MA(0, 0, 10, 9, {{0, 0, 4}, {6, 5, 4}}), "ACGTGTCATG", "ACGTGCATG"),
            (std::vector<std::string>{"2", "5,4,", "0,6,", "0,5,"}));
}

TEST_F(PslBlocks, RightBorderEndingWithAGapAddsNoEmptyBlock) {
  // ACGT, then GT against G: G/G then T facing a gap scores 5 - 16 = -11, the gap first
  // then T/G -16 - 4 = -20. The last column is a gap: the walk ends with the block of the
  // five aligned columns.
  EXPECT_EQ(columns(build_MA(0, 0, 6, 5, {{0, 0, 4}}), "ACGTGT", "ACGTG"),
            (std::vector<std::string>{"1", "5,", "0,", "0,"}));
}

TEST_F(PslBlocks, MismatchStaysInsideItsBlock) {
  // ACG, then AA inserted in the second sequence, then TCAGG facing TGAGG.
  EXPECT_EQ(columns(build_MA(2, 0, 10, 10, {{2, 0, 3}, {5, 5, 5}}), "TTACGTCAGG", "ACGAATGAGG"),
            (std::vector<std::string>{"2", "3,5,", "2,5,", "0,5,"}));
}

}  // namespace

namespace {

TEST(PslInserts, EveryGapRunCountsOnEachSideWhoseLettersItSkips) {
  struct Case {
    std::vector<PslBlock> blocks;
    int64_t query_inserts, target_inserts;
  };
  const Case cases[] = {
      {{{0, 0, 4}}, 0, 0},
      {{{0, 0, 4}, {7, 4, 4}}, 1, 0},              // query letters facing gaps
      {{{0, 0, 4}, {4, 6, 4}, {9, 11, 2}}, 1, 2},  // target, then both
      {{{0, 0, 4}, {6, 5, 4}}, 1, 1},              // one run holding letters of both sides
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PSL_query_inserts(c.blocks), c.query_inserts);
    EXPECT_EQ(PSL_target_inserts(c.blocks), c.target_inserts);
  }
}

}  // namespace
