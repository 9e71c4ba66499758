#include "seeds/key_index.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "control/feature.h"
#include "control/settings.h"
#include "input/letters.h"

namespace {

std::vector<uint8_t> codes(const std::string& letters) {
  std::vector<uint8_t> out;
  for (char ch : letters) out.push_back(static_cast<uint8_t>(letter_code_of_byte[static_cast<uint8_t>(ch)]));
  return out;
}

class KeyIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_settings();
    reset_letter_masks();
    f = std::make_unique<Feature>();
  }
  void TearDown() override { reset_letter_masks(); }

  // One seed with its weight and span.
  void use_seed(const std::string& pattern, int64_t weight) {
    gp_motif = {pattern};
    gp_nb_motifs = 1;
    gv_motif_bitweight[0] = weight;
    gv_motif_span[0] = static_cast<int64_t>(pattern.size());
    gv_motif_span_min = gv_motif_span_max = gv_motif_span[0];
  }

  // Indexes letters and returns the occurrence list as a vector (total + listed entries
  // in the sparse layout, total + 1 in the full one).
  std::vector<int64_t> index(const std::string& letters, int64_t* bytes_out = nullptr) {
    seq = codes(letters);
    int64_t bytes = 0;
    int64_t* list = CreateKeyList(seq.data(), static_cast<int64_t>(seq.size()), 0, &bytes, f.get());
    const int64_t entries = f->keycode_first_list_count[0] >= kKeyListCapacity
                                ? bytes / 8
                                : bytes / 8 - 1 + f->keycode_first_list_count[0];
    std::vector<int64_t> out(list, list + entries);
    delete[] list;
    if (bytes_out != nullptr) *bytes_out = bytes;
    return out;
  }

  // The positions of key as the scan reads them.
  std::vector<int64_t> read_key(const std::vector<int64_t>& list, int64_t key) const {
    const std::vector<int64_t>& first = f->keycode_first[0];
    std::vector<int64_t> out;
    const int64_t o = first[static_cast<size_t>(key)];
    const int64_t o_next = first[static_cast<size_t>(key + 1)];
    if (o < 0 || o == o_next) return out;
    for (int64_t idx = o; idx < static_cast<int64_t>(list.size()); ++idx) {
      if (o_next > o && idx >= o_next) break;
      if (list[static_cast<size_t>(idx)] < 0) break;
      out.push_back(list[static_cast<size_t>(idx)]);
    }
    return out;
  }

  std::unique_ptr<Feature> f;
  std::vector<uint8_t> seq;
};

TEST_F(KeyIndexTest, KeyOfAWindowFollowsThePatternCharacters) {
  struct Case {
    const char* pattern;
    const char* window;
    int64_t key;
  };
  const Case cases[] = {
      {"##", "AC", 1},   {"##", "TG", 14},  {"@@", "AG", 0},   {"@@", "CT", 3},  {"R", "G", 1},
      {"R", "C", kNoKey}, {"Y", "T", 1},    {"S", "C", 1},     {"S", "G", 0},    {"W", "T", 1},
      {"M", "C", 1},     {"K", "T", 1},     {"K", "A", kNoKey}, {"A#", "AT", 3}, {"A#", "CT", kNoKey},
      {"a#", "AT", 3},   {"r#", "GT", 3},   {"r#", "CT", kNoKey}, {"-#", "CT", 3}, {"n#", "TT", 3},
      {"T#", "UA", 0},   {"#", "u", 3},     {"N#", "GA", 8},
      // a masked letter leaves the window without a key, even at a joker position
      {"-#", "NT", kNoKey}, {"n#", "RT", kNoKey}, {"##", "AY", kNoKey},
  };
  for (const Case& c : cases) {
    gp_motif = {c.pattern};
    const std::vector<uint8_t> w = codes(c.window);
    EXPECT_EQ(seed_key(w.data(), 0, 0), c.key) << c.pattern << " on " << c.window;
  }
}

// The keys of a run of windows, read from letters packed two bits each where the windows
// hold only unmasked A, C, G, T, are the keys of the windows read letter by letter: for
// windows that hold other letters, masked ones, the sequence's last windows (whose packed
// word runs past the end) and runs that start anywhere.
TEST_F(KeyIndexTest, WindowKeysReadFourLettersAtATimeAsOneByOne) {
  struct Case {
    const char* pattern;
    bool packed;  // read four letters at a time
  };
  const Case cases[] = {
      {"###-#@-##@##", true},
      {"###--#-#--#-###", true},
      {"#", true},
      {"@-", true},
      {"-#-", true},
      {"#@#@#@#@#@#@#@#@", true},
      {"################################", true},   // 32 letters: eight bytes
      {"#------------------------------#", true},   // 32 letters, most of them jokers
      {"#################################", false},  // 33 letters
      {"R#Y#", false},                              // positions that refuse a letter
      {"A#-#", false},
  };
  std::mt19937 random(20261227);
  std::string letters;
  for (int i = 0; i < 4000; ++i) {
    const uint32_t r = random() % 100;
    letters += r < 92 ? "ACGT"[r % 4] : "NacgtRYn"[r % 8];
  }
  seq = codes(letters);
  const int64_t len = static_cast<int64_t>(seq.size());
  for (const bool lower_masked : {false, true}) {
    if (lower_masked) mask_lowercase_letters();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.pattern) + (lower_masked ? ", lower case masked" : ""));
      const SeedCode code = compile_seed(c.pattern);
      EXPECT_EQ(code.packed_bytes > 0, c.packed);
      const int64_t windows = len - code.span + 1;
      const std::pair<int64_t, int64_t> runs[] = {{0, windows}, {windows - 1, 1}, {windows - 5, 5}, {17, 1}, {5, 40}};
      for (const auto& [from, n] : runs) {
        std::vector<int64_t> keys(static_cast<size_t>(n), 12345);
        window_keys(code, seq.data(), len, from, n, keys.data(), kNoKey);
        std::vector<uint32_t> narrow(static_cast<size_t>(n), 12345);
        window_keys(code, seq.data(), len, from, n, narrow.data(), uint32_t{0xFFFFFFFF});
        for (int64_t i = 0; i < n; ++i) {
          const int64_t expected = seed_key_coded(code, seq.data(), from + i);
          ASSERT_EQ(keys[static_cast<size_t>(i)], expected) << "window " << from + i;
          ASSERT_EQ(narrow[static_cast<size_t>(i)], expected == kNoKey ? 0xFFFFFFFF : static_cast<uint32_t>(expected));
        }
      }
    }
  }
}

TEST_F(KeyIndexTest, LowerCaseLettersAreMaskedOnlyUnderTheOption) {
  gp_motif = {"##"};
  const std::vector<uint8_t> w = codes("ac");
  EXPECT_EQ(seed_key(w.data(), 0, 0), 1);
  mask_lowercase_letters();
  EXPECT_EQ(seed_key(w.data(), 0, 0), kNoKey);
}

TEST_F(KeyIndexTest, SparseLayoutOfACGTACGT) {
  use_seed("##", 4);
  int64_t bytes = 0;
  const std::vector<int64_t> list = index("ACGTACGT", &bytes);
  // keys AC CG GT TA AC CG GT at ends 2..8, blocks in order of first use
  EXPECT_EQ(list, (std::vector<int64_t>{2, 6, -1, 3, 7, -1, 4, 8, -1, 5, -1}));
  EXPECT_EQ(bytes, 8 * 7 + 8);
  const int64_t AC = 1, CG = 6, GT = 11, TA = 12;
  EXPECT_EQ(f->keycode_first[0][AC], 0);
  EXPECT_EQ(f->keycode_first[0][CG], 3);
  EXPECT_EQ(f->keycode_first[0][GT], 6);
  EXPECT_EQ(f->keycode_first[0][TA], 9);
  EXPECT_EQ(f->keycode_count[0][AC], 2);
  EXPECT_EQ(f->keycode_bucket[0][AC], 6);
  EXPECT_EQ(f->keycode_first_list_count[0], 4);
  EXPECT_EQ(read_key(list, AC), (std::vector<int64_t>{2, 6}));
  EXPECT_EQ(read_key(list, 0), std::vector<int64_t>{});  // AA never seen
}

TEST_F(KeyIndexTest, MaskedWindowsAreNotIndexed) {
  struct Case {
    const char* letters;
    bool lowercase_masked;
    std::vector<int64_t> list;
  };
  const Case cases[] = {
      {"ACNTAC", false, {2, 6, -1, 5, -1}},
      {"ACgTAC", true, {2, 6, -1, 5, -1}},
      {"ACgTAC", false, {2, 6, -1, 3, -1, 4, -1, 5, -1}},
      {"A", false, {}},  // shorter than the span: nothing
  };
  use_seed("##", 4);
  for (const Case& c : cases) {
    reset_letter_masks();
    if (c.lowercase_masked) mask_lowercase_letters();
    EXPECT_EQ(index(c.letters), c.list) << c.letters;
  }
}

TEST_F(KeyIndexTest, LowComplexityKeysAreExcludedByWeight) {
  struct Case {
    const char* pattern;
    int64_t weight;
    const char* letters;
    int64_t total;
  };
  const Case cases[] = {
      {"#####@", 11, "AAAAAAA", 2},       // below 12 bits nothing is excluded
      {"######", 12, "AAAAAAA", 0},       // one-letter words from 12 bits
      {"######", 12, "ACACACA", 2},       // two-letter words only from 16 bits
      {"########", 16, "ACACACACA", 0},
      {"########", 16, "ACGACGACG", 2},
      // only the '#' and '@' positions count: C at the jokers, A and G elsewhere
      {"###-#@-##@##", 18, "AGACGACGAGGA", 0},
      {"###-#@-##@##", 18, "AGACGTCGAGGA", 1},
  };
  for (const Case& c : cases) {
    f = std::make_unique<Feature>();
    use_seed(c.pattern, c.weight);
    int64_t bytes = 0;
    index(c.letters, &bytes);
    EXPECT_EQ(bytes, 8 * c.total + 8) << c.pattern << " on " << c.letters;
  }
}

TEST_F(KeyIndexTest, TrimRemovesTheMostFrequentCountClasses) {
  struct Case {
    double trim;
    int64_t removed;
    std::vector<int64_t> list;
  };
  // AA occurs 8 times (class 3), AC once (class 0); n = 16, g = 16 (1 - t / 4)
  const Case cases[] = {
      {0.001, 0, {2, 3, 4, 5, 6, 7, 8, 9, -1, 10, -1}},
      {3.0, 0, {2, 3, 4, 5, 6, 7, 8, 9, -1, 10, -1}},  // g = 4: no class sum exceeds it
      {3.9, 1, {-1, 10, -1}},                         // g = 0.4: class 0 is the cut
  };
  for (const Case& c : cases) {
    f = std::make_unique<Feature>();
    use_seed("##", 4);
    gp_trim = c.trim;
    int64_t bytes = 0;
    EXPECT_EQ(index("AAAAAAAAAC", &bytes), c.list) << c.trim;
    EXPECT_EQ(f->nb_keys_removed, c.removed);
    EXPECT_EQ(f->keycode_count[0][0], 8);  // the count stays for a trimmed key
    EXPECT_EQ(bytes, 8 * (9 - 8 * c.removed) + 8);
  }
}

TEST_F(KeyIndexTest, SecondChunkFindsOnlyItsOwnKeys) {
  use_seed("##", 4);
  index("ACGTACGT");
  const std::vector<int64_t> list = index("TTTT");
  EXPECT_EQ(list, (std::vector<int64_t>{2, 3, 4, -1}));
  EXPECT_EQ(f->keycode_first[0][1], -1);  // AC of the first chunk
  EXPECT_EQ(f->keycode_count[0][1], 0);
  EXPECT_EQ(f->keycode_first[0][15], 0);
}

TEST_F(KeyIndexTest, MoreThan16383KeysSwitchToTheFullLayout) {
  use_seed("########", 16);
  std::mt19937 rng(7);
  std::string letters;
  for (int i = 0; i < 100000; ++i) letters += "ACGT"[rng() % 4];
  int64_t bytes = 0;
  const std::vector<int64_t> list = index(letters, &bytes);
  ASSERT_EQ(f->keycode_first_list_count[0], kKeyListCapacity);

  // Every window's key, computed letter by letter, two bits per letter.
  std::map<int64_t, std::vector<int64_t>> expected;
  int64_t total = 0;
  for (size_t j = 0; j + 8 <= letters.size(); ++j) {
    int64_t key = 0;
    for (size_t k = 0; k < 8; ++k) key = (key << 2) | letter_value[seq[j + k]];
    const std::string word = letters.substr(j, 8);
    int distinct = 0;
    for (char ch : std::string("ACGT")) distinct += word.find(ch) != std::string::npos;
    if (distinct <= 2) continue;  // excluded low-complexity word
    expected[key].push_back(static_cast<int64_t>(j + 8));
    total++;
  }
  EXPECT_EQ(bytes, 8 * total + 8);
  EXPECT_EQ(f->keycode_first[0][65536], total + 1);
  EXPECT_EQ(list.back(), -1);
  for (int64_t key = 0; key < 65536; ++key) {
    const auto it = expected.find(key);
    EXPECT_EQ(read_key(list, key), it == expected.end() ? std::vector<int64_t>{} : it->second) << key;
  }

  // The next call starts with a full reset: the earlier offsets and the low-complexity
  // marks are gone, so AAAAAAAA is indexed from now on.
  const std::vector<int64_t> next = index("AAAAAAAAACGTACGT");
  EXPECT_EQ(read_key(next, 0), (std::vector<int64_t>{8, 9}));
  EXPECT_EQ(f->keycode_first_list_count[0], 8);
  EXPECT_LT(f->keycode_first[0][expected.rbegin()->first], 0);  // a key of the earlier chunk only
}

}  // namespace
