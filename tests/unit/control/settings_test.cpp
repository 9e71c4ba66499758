/*
 * Checks how schemes, costs and gap costs become the global score matrix, and how the matrix
 * treats letters outside A, C, G and T. The setters change shared globals, so the fixture restores
 * the defaults before each test, and the table of cost cases does so again before each case.
 * Scores are read through cell, which goes from letters to codes to the matrix. The last test
 * covers the table allocator by itself.
 */
#include "control/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "input/letters.h"

namespace {

// The cast keeps a byte above 127 from becoming a negative index where char is signed.
int code(char letter) { return letter_code_of_byte[static_cast<unsigned char>(letter)]; }
int64_t cell(char row, char col) { return gv_score_matrix[code(row)][code(col)]; }

class ScoringScheme : public ::testing::Test {
 protected:
  void SetUp() override { set_default_settings(); }
};

TEST_F(ScoringScheme, DefaultMatrixCells) {
  struct Case {
    char row, col;
    int64_t score;
  };
  // By default a match scores 5, a transition -3 and everything else -4. R scores -3 against A and
  // G, and Y does so against C and T. Other ambiguous letters score -4 even against themselves, as
  // K with K shows. Case makes no difference, and U scores like T.
  const Case cases[] = {
      {'A', 'A', 5},  {'c', 'C', 5},  {'G', 'g', 5},  {'t', 't', 5},  {'R', 'R', 5},  {'y', 'Y', 5},
      {'A', 'G', -3}, {'C', 'T', -3}, {'R', 'A', -3}, {'G', 'R', -3}, {'Y', 'c', -3}, {'t', 'Y', -3},
      {'A', 'C', -4}, {'A', 'T', -4}, {'C', 'G', -4}, {'G', 'T', -4}, {'R', 'Y', -4}, {'a', 'y', -4},
      {'N', 'N', -4}, {'A', 'N', -4}, {'K', 'K', -4}, {'B', 'A', -4}, {'w', 's', -4}, {'M', 'V', -4},
      {'U', 'A', -4}, {'U', 'U', 5},  {'u', 'T', 5},  {'G', 'u', -4}, {'C', 'U', -3}, {'u', 'u', 5},
      {'U', 'N', -4}, {'h', 'd', -4},
  };
  for (const Case& c : cases) EXPECT_EQ(cell(c.row, c.col), c.score) << c.row << c.col;
  EXPECT_EQ(gv_max_abs_score, 5);
  EXPECT_EQ(gv_full_matrix, 0);
}

TEST_F(ScoringScheme, UAndLowerCaseRowsRepeatTheTRows) {
  for (int j = 0; j < 32; ++j) {
    EXPECT_EQ(gv_score_matrix[kCodeU][j], gv_score_matrix[kCodeT][j]) << j;
    EXPECT_EQ(gv_score_matrix[j][kCodeU], gv_score_matrix[j][kCodeT]) << j;
    // Adding 16 to a code gives its lower-case form.
    EXPECT_EQ(gv_score_matrix[kCodeU + 16][j], gv_score_matrix[kCodeT][j]) << j;
    EXPECT_EQ(gv_score_matrix[j][kCodeU + 16], gv_score_matrix[j][kCodeT]) << j;
  }
}

// apply is a plain function pointer, so the lambdas cannot capture and each builds its own cost
// array. The other fields give the whole state expected afterwards, including the exact warning
// text.
struct CostCase {
  const char* name;
  void (*apply)();
  int64_t costs[4];
  int64_t gap_open, gap_extend;
  std::string warnings;
};

const char* const kMatchWarning = "* Warning : \"match costs are converted into positive value\" \n";
const char* const kMismatchWarning =
    "* Warning : \"mismatch costs (transition/transversion/other) are converted into negative values\" \n";
const char* const kGapWarning = "* Warning : \"gaps costs are converted into negative values\" \n";

TEST_F(ScoringScheme, SchemeCostAndGapSteps) {
  // Missing costs are filled in from those given: {2} becomes 2, -2, -2, -2, and with three costs
  // the fourth comes out equal to the second. Order matters between the setters: a cost set after
  // scheme 0 keeps that scheme's gaps of -8 and -2, while a scheme chosen after a cost overwrites
  // the cost.
  const CostCase cases[] = {
      {"one cost", [] { const int64_t v[] = {2}; set_costs(v, 1); }, {2, -2, -2, -2}, -16, -4, ""},
      {"signs fixed", [] { const int64_t v[] = {-3, 4}; set_costs(v, 2); }, {3, -4, -4, -4}, -16, -4,
       std::string(kMatchWarning) + kMismatchWarning},
      {"three costs", [] { const int64_t v[] = {1, -1, 2}; set_costs(v, 3); }, {1, -1, -2, -1}, -16, -4,
       kMismatchWarning},
      {"scheme then cost", [] { select_scheme(0); const int64_t v[] = {3}; set_costs(v, 1); }, {3, -3, -3, -3}, -8,
       -2, ""},
      {"cost then scheme", [] { const int64_t v[] = {3}; set_costs(v, 1); select_scheme(0); }, {1, -3, -2, -3}, -8,
       -2, ""},
      {"positive gaps", [] { set_gap_costs(10, -2); }, {5, -4, -3, -4}, -10, -2, kGapWarning},
      {"gap extremes", [] { set_gap_costs(-100000, 100000); }, {5, -4, -3, -4}, -100000, -100000, kGapWarning},
      {"old positive costs", [] { const int64_t v[] = {5, -4, 3, 2}; set_costs(v, 4); const int64_t w[] = {6}; set_costs(w, 1); },
       {6, -6, -6, -6}, -16, -4, kMismatchWarning},
  };
  for (const CostCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this reset a case would inherit the costs and gaps of the one before it.
    set_default_settings();
    ::testing::internal::CaptureStderr();
    c.apply();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warnings);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(gp_costs[i], c.costs[i]) << i;
    EXPECT_EQ(gp_gap_open, c.gap_open);
    EXPECT_EQ(gp_gap_extend, c.gap_extend);
    // The matrix follows the costs (gaps are not in it).
    EXPECT_EQ(cell('A', 'A'), c.costs[0]);
    // The order of the costs is match, transversion, transition, other.
    EXPECT_EQ(cell('A', 'C'), c.costs[1]);
    EXPECT_EQ(cell('A', 'G'), c.costs[2]);
    EXPECT_EQ(cell('A', 'N'), c.costs[3]);
  }
}

TEST_F(ScoringScheme, SixteenValuesLoadTheMatrix) {
  int64_t v[16];
  for (int i = 0; i < 16; ++i) v[i] = 10 + i;  // value number k (1-based) is 9 + k
  load_full_matrix(v);
  EXPECT_EQ(gv_full_matrix, 1);
  EXPECT_EQ(cell('A', 'G'), 12);  // third value
  EXPECT_EQ(cell('T', 'A'), 22);  // thirteenth
  EXPECT_EQ(cell('R', 'T'), 13);  // fourth: R reads as A
  EXPECT_EQ(cell('Y', 'Y'), 15);  // sixth: Y reads as C
  EXPECT_EQ(cell('u', 'A'), 22);  // thirteenth: u scores as T
  EXPECT_EQ(cell('A', 'u'), 13);  // fourth
  // Row G, column C is index 4 * 2 + 1 = 9, hence 10 + 9.
  EXPECT_EQ(cell('g', 'c'), 19);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(gp_costs[i], v[i]);
  // Outside the nucleotide set: minus the largest absolute score reached when written.
  // Row A's N column comes after A-T (13): max is 13 then; rows after T see 25.
  EXPECT_EQ(cell('A', 'N'), -13);
  // Row C holds 14 to 17, so the maximum has grown to 17 when its N column is written.
  EXPECT_EQ(cell('C', 'N'), -17);
  EXPECT_EQ(cell('N', 'A'), -25);
  EXPECT_EQ(cell('N', 'N'), -25);
  EXPECT_EQ(gv_max_abs_score, 25);
  select_scheme(2);
  EXPECT_EQ(gv_full_matrix, 0);
  EXPECT_EQ(cell('A', 'A'), 3);
}

TEST_F(ScoringScheme, LargestScoreNeverDecreases) {
  // The costs of scheme 0 reach only 3 in absolute value, so the 5 must come from the earlier
  // matrix.
  select_scheme(0);
  EXPECT_EQ(gv_max_abs_score, 5);  // the start-up matrix of scheme 3 counts
  const int64_t v[] = {9};
  set_costs(v, 1);
  EXPECT_EQ(gv_max_abs_score, 9);
}

TEST(DirectTable, OneBlockOfRowsOverCells) {
  int64_t** t = int_directtable(3, 5, -7);
  for (int i = 0; i < 3; ++i) {
    // The cells start right after the three row pointers, in the same block, with row i at cell 5
    // * i. The table is therefore released as one piece through t.
    EXPECT_EQ(t[i], reinterpret_cast<int64_t*>(t + 3) + 5 * i);
    for (int j = 0; j < 5; ++j) EXPECT_EQ(t[i][j], -7);
  }
  free_directtable(t);
}

}  // namespace
