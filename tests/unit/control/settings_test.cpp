#include <gtest/gtest.h>

#include "control/settings.h"

TEST(ScoreMatrix, DefaultSchemeScoresMatchesAndMismatches) {
  set_default_settings();
  EXPECT_EQ(gv_score_matrix[0][0], 5);
}
