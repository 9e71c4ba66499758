/*
 * Checks how chunked sequence data is turned into its reverse complement and how the dots of a bar
 * are divided among chunks. Letters are written as text, turned into codes for the call and turned
 * back for the comparison, so the expected strings can be read directly. Both tests walk a table
 * of cases and pass the chunk sizes as a plain array with its count.
 */
#include "input/reverse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/settings.h"
#include "input/letters.h"

namespace {

std::vector<uint8_t> codes(const std::string& letters) {
  std::vector<uint8_t> out;
  for (char c : letters) out.push_back(static_cast<uint8_t>(letter_code_of_byte[static_cast<unsigned char>(c)]));
  return out;
}

std::string text(const std::vector<uint8_t>& data, int64_t from, int64_t n) {
  std::string s;
  for (int64_t i = 0; i < n; ++i) s += letter_code_to_char[data[from + i]];
  return s;
}

TEST(ReverseComplement, ReversesEachChunkInPlaceOfItsOffsets) {
  struct Case {
    const char* letters;
    std::vector<int64_t> sizes;
    const char* expected;
  };
  const Case cases[] = {
      {"ACGTN", {5}, "NACGT"},
      {"acgRu", {5}, "aYcgt"},  // case kept, U complements to A
      {"KMWSkmws", {8}, "swkmSWKM"},
      {"VBHDvbhd", {8}, "hdvbHDVB"},
      {"AACGG", {3, 2}, "GTTCC"},  // chunks AAC and GG at offsets 0 and 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters);
    const std::vector<uint8_t> data = codes(c.letters);
    std::vector<int64_t> starts;
    int64_t offset = 0;
    for (int64_t s : c.sizes) {
      starts.push_back(offset);
      offset += s;
    }
    const std::vector<uint8_t> rev = CreateDataReverseComplement(
        data.data(), static_cast<int64_t>(data.size()), static_cast<int64_t>(c.sizes.size()), c.sizes.data(),
        starts.data());
    EXPECT_EQ(text(rev, 0, static_cast<int64_t>(rev.size())), c.expected);
  }
}

TEST(DotsTable, SharesTheBarBySize) {
  struct Case {
    int64_t strands;
    std::vector<int64_t> sizes;
    std::vector<int64_t> dots;
  };
  // Each row of dots adds up to 80, or to 40 when gp_strands is 2. Rounding must not add a dot:
  // with sizes 1 and 2 the second chunk gets the remaining 80 - 27 = 53, where rounding its own
  // share up would give 54.
  const Case cases[] = {
      {0, {7}, {80}},
      {2, {7}, {40}},
      {1, {1, 1, 2}, {20, 20, 40}},
      {0, {1, 2}, {27, 53}},  // smallest p with 3p >= 80 is 27
      {2, {1, 2}, {14, 26}},  // smallest p with 3p >= 40 is 14
      {0, {1000000, 1, 1}, {80, 0, 0}},
  };
  for (const Case& c : cases) {
    set_default_settings();
    gp_strands = c.strands;
    EXPECT_EQ(ComputeDotsTable(static_cast<int64_t>(c.sizes.size()), c.sizes.data()), c.dots);
  }
}

}  // namespace
