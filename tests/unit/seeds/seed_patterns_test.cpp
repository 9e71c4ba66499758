/*
 * Checks how seed patterns are read from global settings: the text is normalised in place, each
 * seed gets a bit weight and a span, and the list is ordered by span. The tests go through
 * read_seeds, which loads the globals, runs the reader and returns its standard error, so warnings
 * and results are checked together. The fixture restores the defaults first, because these globals
 * outlive a test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/settings.h"
#include "seeds/seed_patterns.h"

namespace {

// Compared byte for byte, so the backslashes before the single quotes and the space before the
// newline belong to the message.
const std::string kInvalid =
    "* Warning : \"some Invalid chars in the seed : Silently replaced by \\'-\\'\" \n";
const std::string kPosition =
    "* Warning : \"chars Other than Full Matches ('#'/'1'/'N') or Partial Matches "
    "('@'/'R'/'Y'/'S'/'W'/'M'/'K') at first or last position of the Seeds are Strongly "
    "Discouraged!!\" \n";

// Reads the seeds and returns what the reader wrote on standard error.
std::string read_seeds(const std::vector<std::string>& seeds) {
  gp_motif = seeds;
  gp_nb_motifs = static_cast<int64_t>(seeds.size());
  testing::internal::CaptureStderr();
  read_seed_patterns();
  return testing::internal::GetCapturedStderr();
}

class SeedPatterns : public testing::Test {
 protected:
  void SetUp() override { set_default_settings(); }
};

struct OneSeedCase {
  std::string pattern;
  std::string written;
  int64_t weight;
  std::string messages;
};

TEST_F(SeedPatterns, NormalisesWeighsAndWarnsPerSeed) {
  // A full match adds 2 bits and a partial match 1, so ##1X weighs 2 + 2 + 2 + 1 = 7; gaps and the
  // lower-case letters that are kept add 0.
  const std::vector<OneSeedCase> cases = {
      {"##1X", "###@", 7, ""},
      {"##-", "##-", 4, kPosition},
      {"-#-", "-#-", 2, kPosition + kPosition},
      {"#?.#", "#--#", 4, kInvalid + kInvalid},
      {"RYNNNNNnnnNNNN", "RYNNNNNnnnNNNN", 20, ""},
      {"acgt#", "acgt#", 2, kPosition},
      {"_*0SWMK", "---SWMK", 4, kPosition},
      {"ryswmkn", "ryswmkn", 0, kPosition + kPosition},
      // One character is one position, tested once; the invalid-character warning first.
      {"?", "-", 0, kInvalid + kPosition},
      {"#", "#", 2, ""},
      // Lower-case x and U are not pattern characters.
      {"#xU#", "#--#", 4, kInvalid + kInvalid},
  };
  for (const OneSeedCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(read_seeds({c.pattern}), c.messages);
    EXPECT_EQ(gp_motif[0], c.written);
    EXPECT_EQ(gv_motif_bitweight[0], c.weight);
    EXPECT_EQ(gv_motif_span[0], static_cast<int64_t>(c.pattern.size()));
    // Defaults are not restored between cases, so a span of 14 after one of 4 also shows that the
    // minimum is recomputed on each read.
    EXPECT_EQ(gv_motif_span_min, gv_motif_span[0]);
    EXPECT_EQ(gv_motif_span_max, gv_motif_span[0]);
  }
}

TEST_F(SeedPatterns, OrdersSeedsBySpanThroughExchanges) {
  EXPECT_EQ(read_seeds({"#####", "###", "####"}), "");
  EXPECT_EQ(gp_motif, (std::vector<std::string>{"###", "####", "#####"}));
  EXPECT_EQ(gv_motif_bitweight[0], 6);
  EXPECT_EQ(gv_motif_bitweight[1], 8);
  EXPECT_EQ(gv_motif_bitweight[2], 10);
  EXPECT_EQ(gv_motif_span_min, 3);
  EXPECT_EQ(gv_motif_span_max, 5);

  // Spans 2, 2, 1 as a, b, c come out c, b, a: the weights travel with their patterns.
  read_seeds({"##", "@@", "#"});
  // A stable sort would give #, ##, @@ instead; this order comes from exchanging the first and
  // last entries.
  EXPECT_EQ(gp_motif, (std::vector<std::string>{"#", "@@", "##"}));
  EXPECT_EQ(gv_motif_bitweight[0], 2);
  EXPECT_EQ(gv_motif_bitweight[1], 2);
  EXPECT_EQ(gv_motif_bitweight[2], 4);
  EXPECT_EQ(gv_motif_span[1], 2);
}

TEST_F(SeedPatterns, DefaultSeedsReadAsTheirBuiltInValues) {
  EXPECT_EQ(read_seeds({"###-#@-##@##", "###--#-#--#-###"}), "");
  EXPECT_EQ(gv_motif_bitweight[0], 18);
  EXPECT_EQ(gv_motif_bitweight[1], 18);
  EXPECT_EQ(gv_motif_span[0], 12);
  EXPECT_EQ(gv_motif_span[1], 15);
  EXPECT_EQ(gv_motif_span_min, 12);
  EXPECT_EQ(gv_motif_span_max, 15);
}

}  // namespace
