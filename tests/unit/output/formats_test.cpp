/*
 * Compares the result file with exact text for the six output modes, then checks the score and
 * probability formulas. The fixture fills the global settings, file descriptions and letter data,
 * and links two hand-built alignments, one per strand, into a list. Its write method picks a mode,
 * lets display_MA_list write to a temporary file and reads that file back. The writer works from
 * these globals as well as from its argument, so they are set up anew for each test.
 */
#include "output/formats.h"

#include <gtest/gtest.h>

#include "expected_headers.h"
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/run_data.h"
#include "control/settings.h"
#include "unit/output/ma_builder.h"

namespace {

// Two first-file chunks (chrA of 400 letters, chrB of 600) and one second-file chunk
// (seq2, 3000 letters). Lambda = ln 2 and K = 1 make the bit score equal to the score and
// the e-value m n 2^-S, with m = 1000 and n = 3000.
//
// Forward alignment: chrA 10..22 against seq2 100..112, one mismatch T/C at 13/103, one n
// facing N at 20/110. Reverse alignment: positions 0..10 of the reverse complement of chrB
// (GATTA CAGAT) against seq2 200..212 (GATTA CC CAGAG): two letters inserted, one
// transversion T/G at 9/211.
class Formats : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_settings();
    reset_run_data();
    gv_delta = 3;
    gp_lambda = std::log(2.0);
    gp_K = 1.0;

    std::string chrA(400, 'A');
    chrA.replace(10, 12, "ACGTACGTACnT");
    std::string chrB_reverse = "GATTACAGAT" + std::string(590, 'C');
    first_letters = codes_of(chrA + reverse_complement(chrB_reverse));
    data_rev = codes_of(reverse_complement(chrA) + chrB_reverse);
    // A raw pointer into the fixture's vector: a test may change letters in place, but resizing
    // the vector could leave the pointer dangling.
    first_file.data = first_letters.data();
    first_file.size = 1000;
    first_file.nbchunks = 2;
    first_file.chunkname = {"chrA", "chrB"};
    first_file.chunksize = {400, 600};
    first_file.chunkstart = {0, 400};

    std::string seq2(3000, 'T');
    seq2.replace(100, 12, "ACGCACGTACNT");
    seq2.replace(200, 12, "GATTACCCAGAG");
    second_letters = codes_of(seq2);
    second_file.data = second_letters.data();
    second_file.size = 3000;
    second_file.nbchunks = 1;
    second_file.chunkname = {"seq2"};
    second_file.chunksize = {3000};
    second_file.chunkstart = {0};

    forward = build_MA(10, 100, 22, 112, {{10, 100, 12}}, 20, 1.5f);
    // The index is the position modulo 3: the mismatch at 13/103 counts under 1 on both sides,
    // while the reverse one at 9/211 counts under 0 on the first sequence and under 1 on the
    // second.
    forward->mutations1[1] = 1;
    forward->mutations2[1] = 1;
    forward->ts = 1;

    reverse = build_MA(0, 200, 10, 212, {{0, 200, 5}, {5, 207, 5}}, 30, 2.25f);
    reverse->first_chunk = 1;
    reverse->reverse = 1;
    reverse->mutations1[0] = 1;
    reverse->mutations2[1] = 1;
    reverse->tv = 1;
    reverse->gap_columns = 2;
    // The suffix tells whose letters face the gap: the two extra letters CC belong to the second
    // sequence. They form one run, hence a single opening.
    reverse->gap_columns2 = 2;
    reverse->gap_opens2 = 1;
    forward->next = reverse;

    char name[] = "/tmp/kivo_formats_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    output_path = name;
    gp_output = output_path;
  }
  void TearDown() override {
    // free_MA is called once for each record although forward links to reverse, so a test that
    // appends another record has to unlink and free it itself.
    free_MA(forward);
    free_MA(reverse);
    std::remove(output_path.c_str());
    reset_run_data();
  }

  static std::string reverse_complement(const std::string& s) {
    std::string out;
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
      const uint8_t code =
          static_cast<uint8_t>(letter_code_of_byte[static_cast<unsigned char>(*it)]);
      out += letter_code_to_char[letter_complement[code]];
    }
    return out;
  }
  // Writes the list in a mode and returns what the -o file holds.
  std::string write(int64_t mode, MA* head) {
    gp_display = mode;
    display_MA_list(head);
    std::ifstream in(output_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::vector<uint8_t> first_letters, second_letters;
  MA* forward = nullptr;
  MA* reverse = nullptr;
  std::string output_path;
};


TEST_F(Formats, EveryModeWritesItsExactLines) {
  struct Case {
    int64_t mode;
    std::string expected;
  };
  // The modes count differently. For the reverse alignment, positions 0 to 10 of chrB's 600
  // letters, modes 0 and 1 print 600-591; mode 2 prints 591 600 and swaps the second sequence to
  // 212 201; mode 3 keeps both ascending; modes 4 and 5 print 590 600, counting from 0 with the
  // end excluded. The block starts 0 and 5 in mode 5 stay in reverse-strand positions. Identity is
  // taken over all columns, gaps included: 9 of 12 is 75.00.
  const Case cases[] = {
      {0,
       "*(11-22)(101-112) Ev: 2.86102 s: 12/12 f\n"
       "*(600-591)(201-212) Ev: 0.00279397 s: 10/12 r\n"},
      {1,
       "*(11-22)(101-112) Ev: 2.86102 s: 12/12 f\n"
       "* \"chrA\" (400 bp) / \"seq2\" (3000 bp)\n"
       "* score = 20 : bitscore = 20.00\n"
       "* mutations per triplet 0, 1, 0 (3.33e-01) | ts : 1 tv : 0 | entropy : 1.5\n\n"
       "         |20\n"
       "ACGTACGTACnT\n"
       "|||:||||||||\n"
       "ACGCACGTACNT\n"
       "        \n"
       "\n"
       "*(600-591)(201-212) Ev: 0.00279397 s: 10/12 r\n"
       "* \"chrB\" (600 bp) / \"seq2\" (3000 bp)\n"
       "* score = 30 : bitscore = 30.00\n"
       "* mutations per triplet 1, 0, 0 (3.33e-01) | ts : 0 tv : 1 | entropy : 2.25\n\n"
       "|600        \n"
       "GATTA--CAGAT\n"
       "|||||  ||||.\n"
       "GATTACCCAGAG\n"
       "        \n"
       "\n"},
      {2, std::string(kBlastHeader) +
              "chrA\tseq2\t91.67\t12\t1\t0\t11\t22\t101\t112\t2.9\t20\n"
              "chrB\tseq2\t75.00\t12\t1\t1\t591\t600\t212\t201\t0.0028\t30\n"},
      {3, std::string(kLightHeader) + "11\t22\t101\t112\t12\t12\tf\t20\t2.86102\n"
                                      "591\t600\t201\t212\t10\t12\tr\t30\t0.00279397\n"},
      {4, std::string(kBedHeader) + "track name=\"chrA\" description=\"empty\"\n"
                                    "chrA\t10\t22\t+\t100\t112\t20\t2.9\t91.67\n"
                                    "track name=\"chrB\" description=\"empty\"\n"
                                    "chrB\t590\t600\t-\t200\t212\t30\t0.0028\t75.00\n"},
      {5,
       "track name=\"chrA\" description=\"empty\"\n"
       "11\t1\t1\t1\t0\t0\t0\t0\t+\tchrA\t400\t10\t22\tseq2\t3000\t100\t112\t1\t12,\t10,\t100,\n"
       "track name=\"chrB\" description=\"empty\"\n"
       "9\t1\t0\t0\t0\t0\t1\t2\t-\tchrB\t600\t590\t600\tseq2\t3000\t200\t212\t2\t5,5,\t0,5,\t200,"
       "207,\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(write(c.mode, forward), c.expected) << "mode " << c.mode;
}

// An alignment that ends in a gap column: chrA 10..22 against seq2 100..111, the last
// letter of chrA (T) facing a gap after its last block. The PSL line ends with that
// block: qEnd 21 and no base insert, while matches and misMatches are those of the whole
// alignment ((12 + 11 - 1) / 2 = 11 aligned columns, one of them the T/C at 13/103).
TEST_F(Formats, PslLineEndsWithItsLastBlock) {
  // The segment covers ten columns and leaves GT against G to be aligned. G/G and then T facing a
  // gap scores 5 - 16 = -11, the gap first and then T/G -16 - 4 = -20, so the block grows to 11
  // columns.
  MA* ending_in_gap = build_MA(10, 100, 22, 111, {{10, 100, 10}}, 20, 1.5f);
  second_letters[110] = second_letters[111] = codes_of("G")[0];
  first_letters[20] = codes_of("G")[0];
  first_letters[21] = codes_of("T")[0];
  ending_in_gap->gap_columns = 1;
  ending_in_gap->gap_columns1 = 1;
  ending_in_gap->gap_opens1 = 1;
  ending_in_gap->ts = 1;
  EXPECT_EQ(write(5, ending_in_gap),
            "track name=\"chrA\" description=\"empty\"\n"
            "10\t1\t0\t0\t0\t0\t0\t0\t+\tchrA\t400\t10\t21\tseq2\t3000\t100\t111\t1\t11,\t10,\t100,\n");
  free_MA(ending_in_gap);
}

TEST_F(Formats, EmptyListWritesOnlyTheHeaders) {
  const std::string expected[] = {"", "", kBlastHeader, kLightHeader, kBedHeader, ""};
  for (int64_t mode = 0; mode <= 5; ++mode)
    EXPECT_EQ(write(mode, nullptr), expected[mode]) << "mode " << mode;
}

TEST_F(Formats, RecordLimitCapsTheRecords) {
  gp_ungapped_limit = 1;
  EXPECT_EQ(write(0, forward), "*(11-22)(101-112) Ev: 2.86102 s: 12/12 f\n");
  // Zero means no record at all, not the absence of a limit; the header is still written.
  gp_ungapped_limit = 0;
  EXPECT_EQ(write(2, forward), kBlastHeader);
}

TEST_F(Formats, TrackLineComesBackWithItsChunk) {
  // The statistics stay zeroed although A faces T here, which is why the last line below reports
  // 100.00: the percentage comes from the counters, not from the letters.
  MA* again = build_MA(30, 300, 42, 312, {{30, 300, 12}}, 20);
  reverse->next = again;
  const std::string out = write(4, forward);
  reverse->next = nullptr;
  free_MA(again);
  EXPECT_EQ(out, std::string(kBedHeader) +
                     "track name=\"chrA\" description=\"empty\"\n"
                     "chrA\t10\t22\t+\t100\t112\t20\t2.9\t91.67\n"
                     "track name=\"chrB\" description=\"empty\"\n"
                     "chrB\t590\t600\t-\t200\t212\t30\t0.0028\t75.00\n"
                     "track name=\"chrA\" description=\"empty\"\n"
                     "chrA\t30\t42\t+\t300\t312\t20\t2.9\t100.00\n");
}

// The selection counts from 1, while first_chunk counts from 0: 2 is chrB. The e-value becomes 600
// * 3000 / 2^30 = 0.00167638.
TEST_F(Formats, SelectedChunkIsTheSearchSpace) {
  // m = 600, the size of chrB, instead of the 1000 letters of the file.
  gp_selected_chunk = 2;
  forward->next = nullptr;
  EXPECT_EQ(write(0, reverse), "*(600-591)(201-212) Ev: 0.00167638 s: 10/12 r\n");
  forward->next = reverse;
}

TEST_F(Formats, OutputFileIsReplacedWhenTheResultsAreWritten) {
  std::ofstream(output_path) << "results of an earlier run\n";
  EXPECT_EQ(write(3, nullptr), kLightHeader);
}

TEST_F(Formats, FailedWriteIsReported) {
  // On Linux /dev/full can be opened, but writes to it fail as on a full disk, so the error arises
  // only while writing. The process then exits, which is why the call runs in the child process of
  // EXPECT_EXIT.
  gp_output = "/dev/full";
  gp_display = 2;
  EXPECT_EXIT(display_MA_list(forward), ::testing::ExitedWithCode(1),
              "\\* Error : \"unable to write the results\"");
}

TEST(ScoreConversions, EvalueAndBitScore) {
  // K m n e^(-Lambda S)
  EXPECT_DOUBLE_EQ(score_to_evalue(10, 20, 0, 0.5, 0.3), 100.0);
  EXPECT_NEAR(score_to_evalue(1000, 1000, 10, 0.1, std::log(10.0)), 1e-5, 1e-18);
  // (S Lambda - ln K) / ln 2
  EXPECT_NEAR(score_to_bitscore(10, 0.5, std::log(2.0)), 11.0, 1e-12);
  EXPECT_NEAR(score_to_bitscore(0, 0.25, 1.0), 2.0, 1e-12);
}

TEST(TripletProbability, MultinomialOfTheThreeCodonPositions) {
  struct Case {
    int64_t m1, m2, m3;
    double expected;
  };
  // Each mutation falls on one of three positions with probability 1/3: for 2, 1, 0 there are 3! /
  // (2! 1!) = 3 orders out of 3^3 = 27.
  const Case cases[] = {{0, 0, 0, 1.0},      {1, 0, 0, 1.0 / 3},   {0, 0, 1, 1.0 / 3},
                        {1, 1, 1, 6.0 / 27}, {2, 0, 0, 1.0 / 9},   {3, 0, 0, 1.0 / 27},
                        {2, 1, 0, 3.0 / 27}, {2, 2, 2, 90.0 / 729}};
  for (const Case& c : cases)
    EXPECT_NEAR(triplet_probability(c.m1, c.m2, c.m3), c.expected, 1e-15)
        << c.m1 << "," << c.m2 << "," << c.m3;
}

TEST(TripletProbability, LargeCountsStayWithinRange) {
  // 1800! alone overflows a double; the product of the factors must not.
  const double p = triplet_probability(600, 600, 600);
  // lgamma(n + 1) is ln n!, so the reference value is built from logarithms. Ratios are compared,
  // because the skewed value is so small that an absolute tolerance such as 1e-15 would accept
  // even 0.
  const double expected =
      std::exp(std::lgamma(1801.0) - 3 * std::lgamma(601.0) - 1800 * std::log(3.0));
  EXPECT_NEAR(p / expected, 1.0, 1e-9);
  const double skewed = triplet_probability(500, 10, 0);
  const double skewed_expected =
      std::exp(std::lgamma(511.0) - std::lgamma(501.0) - std::lgamma(11.0) - 510 * std::log(3.0));
  EXPECT_NEAR(skewed / skewed_expected, 1.0, 1e-9);
  // 3^-5000 lies far below the smallest double, so 0 is an acceptable result; the two checks rule
  // out a negative value and NaN.
  const double tiny = triplet_probability(5000, 0, 0);
  EXPECT_GE(tiny, 0.0);
  EXPECT_LE(tiny, 1.0);
}

}  // namespace
