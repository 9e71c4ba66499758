/*
 * Draws small hand-built alignments as text and compares the picture line by line. The fixture's
 * draw method turns both sequences into codes, captures what display_MA prints to standard output
 * and cuts it into blocks of five lines: position marks of the first sequence, its letters, the
 * match symbols, the letters of the second sequence and its marks. The tests then look at where
 * marks fall or are dropped, how the reverse strand is numbered and where gaps are placed. Two
 * tests without the fixture check the symbol of a letter pair and the width of a number.
 */
#include "output/display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "control/run_data.h"
#include "control/settings.h"
#include "output/formats.h"
#include "unit/output/ma_builder.h"

namespace {

// "ACGTACGT..." of the given length.
std::string repeat_acgt(size_t n) {
  std::string s;
  while (s.size() < n) s += "ACGT";
  return s.substr(0, n);
}

// The five lines of every block written, in order (the empty line after each block is
// checked and dropped).
using Block = std::vector<std::string>;

class Display : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_settings();
    reset_run_data();
    gv_delta = 3;
    first_file.nbchunks = 1;
    first_file.chunksize = {1000};
    first_file.chunkstart = {0};
  }
  void TearDown() override {
    for (MA* ma : owned) free_MA(ma);
    reset_run_data();
  }
  // Takes over ma: it goes into owned before anything is drawn and TearDown frees it, so a test
  // can pass a fresh build_MA result and must not free it.
  std::vector<Block> draw(MA* ma, const std::string& first, const std::string& second) {
    owned.push_back(ma);
    const std::vector<uint8_t> s1 = codes_of(first), s2 = codes_of(second);
    ::testing::internal::CaptureStdout();
    display_MA(s1.data(), s2.data(), ma);
    std::fflush(stdout);
    std::istringstream text(::testing::internal::GetCapturedStdout());
    std::vector<Block> blocks;
    std::string line;
    while (true) {
      Block b;
      for (int k = 0; k < 5 && std::getline(text, line); ++k) b.push_back(line);
      // A complete text ends right after a block's empty line, so a read that yields no line at
      // all ends the loop; one to four lines fail the size check below.
      if (b.empty()) break;
      EXPECT_EQ(b.size(), 5u);
      EXPECT_TRUE(std::getline(text, line) && line.empty()) << "no empty line after a block";
      blocks.push_back(b);
    }
    return blocks;
  }
  std::vector<MA*> owned;
};

TEST_F(Display, EightyColumnsMakeOneBlockAndEightyOneMakeTwo) {
  const std::string letters = repeat_acgt(81);
  // Marks of the positions 10 to 70 start one column before them; 80 would need columns
  // 79 to 81 and gets none.
  std::string marks(80, ' ');
  for (int k = 1; k <= 7; ++k) marks.replace(10 * k - 1, 3, "|" + std::to_string(10 * k));

  auto one = draw(build_MA(0, 0, 80, 80, {{0, 0, 80}}), letters, letters);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (Block{marks, letters.substr(0, 80), std::string(80, '|'),
                           letters.substr(0, 80), marks}));

  auto two = draw(build_MA(0, 0, 81, 81, {{0, 0, 81}}), letters, letters);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], one[0]);
  EXPECT_EQ(two[1], (Block{" ", "A", "|", "A", " "}));
}

TEST_F(Display, MarkNeedsRoomBeforeTheLastColumn) {
  // The first-sequence letter shown as 130 falls in column 76 or 77.
  struct Case {
    int64_t begin1;
    std::string columns_76_to_79;
  };
  const std::string letters = repeat_acgt(300);
  // Position 130 is index 129, so begin1 53 puts it in column 129 - 53 = 76 and the four
  // characters of |130 just fill columns 76 to 79. With begin1 52 it moves to column 77, would
  // need column 80, and is not drawn.
  for (const Case& c : {Case{53, "|130"}, Case{52, "    "}}) {
    auto blocks =
        draw(build_MA(c.begin1, 0, c.begin1 + 80, 80, {{c.begin1, 0, 80}}), letters, letters);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0][0].substr(76), c.columns_76_to_79) << c.begin1;
  }
}

TEST_F(Display, OverrunningMarkIsRemovedWithTheBlankBeforeIt) {
  struct Case {
    int64_t length;
    std::string marks;
  };
  const std::string letters = repeat_acgt(20);
  // With 12 columns |10 fits in columns 9 to 11. With 11 it would run one past the end, so the
  // mark goes together with the blank in column 8, and the line keeps eight blanks above eleven
  // letters.
  for (const Case& c : {Case{12, "         |10"}, Case{11, "        "}}) {
    auto blocks = draw(build_MA(0, 0, c.length, c.length, {{0, 0, c.length}}), letters, letters);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0][0], c.marks) << c.length;
    EXPECT_EQ(blocks[0][4], c.marks) << c.length;
    EXPECT_EQ(blocks[0][1].size(), static_cast<size_t>(c.length));
  }
}

TEST_F(Display, ReverseStrandShowsDecreasingForwardPositions) {
  // The chunk size sets the numbering: column k shows position 100 - k, so 90 falls in column 10.
  first_file.chunksize = {100};
  MA* ma = build_MA(0, 20, 15, 35, {{0, 20, 15}});
  ma->reverse = 1;
  const std::string letters = repeat_acgt(40);
  auto blocks = draw(ma, letters, letters);
  ASSERT_EQ(blocks.size(), 1u);
  // First letters show 100 down to 86; second letters 21 to 35.
  EXPECT_EQ(blocks[0][0], "|100      |90  ");
  EXPECT_EQ(blocks[0][4], "         |30   ");
}

// Either placement of the gap scores 5 - 16 = -11 with the default costs, so only the tie-break
// decides the picture.
TEST_F(Display, TieBetweenSegmentsPutsTheGapNextToThePrecedingSegment) {
  // ACGT | AA against A | CGTC: the gap state and the match state tie at the far corner.
  auto blocks = draw(build_MA(0, 0, 10, 9, {{0, 0, 4}, {6, 5, 4}}), "ACGTAACGTC", "ACGTACGTC");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0][1], "ACGTAACGTC");
  EXPECT_EQ(blocks[0][2], "|||| |||||");
  EXPECT_EQ(blocks[0][3], "ACGT-ACGTC");
}

TEST_F(Display, InsertionBetweenSegmentsIsDrawnAsGapColumns) {
  auto blocks = draw(build_MA(0, 0, 8, 10, {{0, 0, 4}, {4, 6, 4}}), "ACGTCATG", "ACGTTTCATG");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0][1], "ACGT--CATG");
  EXPECT_EQ(blocks[0][2], "||||  ||||");
  EXPECT_EQ(blocks[0][3], "ACGTTTCATG");
  // The '-' columns take no first-sequence mark; the mark of the second sequence's last
  // letter (10) would run past the end and is cut off.
  EXPECT_EQ(blocks[0][0], "          ");
  EXPECT_EQ(blocks[0][4], "        ");
}

TEST(MatchSymbol, FoldedCodesDecideTheSymbol) {
  struct Case {
    char x, y, symbol;
  };
  // Case does not count and U counts as T. Equal letters give a bar, A/G and C/T a colon, and so
  // do the listed pairs of ambiguity letters such as R/N; the remaining pairs, A/N among them,
  // give a dot.
  const Case cases[] = {{'A', 'A', '|'}, {'a', 'A', '|'}, {'U', 'T', '|'}, {'u', 't', '|'},
                        {'A', 'G', ':'}, {'C', 'T', ':'}, {'R', 'N', ':'}, {'K', 'S', ':'},
                        {'W', 'M', ':'}, {'V', 'D', ':'}, {'H', 'B', ':'}, {'A', 'C', '.'},
                        {'G', 'T', '.'}, {'A', 'N', '.'}};
  for (const Case& c : cases) {
    const uint8_t x = static_cast<uint8_t>(letter_code_of_byte[static_cast<unsigned char>(c.x)]);
    const uint8_t y = static_cast<uint8_t>(letter_code_of_byte[static_cast<unsigned char>(c.y)]);
    EXPECT_EQ(match_symbol(x, y), c.symbol) << c.x << c.y;
  }
}

TEST(NumberWidth, CountsDigitsAndTheSign) {
  EXPECT_EQ(number_width(0), 1);
  EXPECT_EQ(number_width(9), 1);
  EXPECT_EQ(number_width(10), 2);
  EXPECT_EQ(number_width(130), 3);
  EXPECT_EQ(number_width(-7), 2);
  EXPECT_EQ(number_width(1000000), 7);
}

}  // namespace
