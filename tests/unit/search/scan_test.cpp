#include "search/scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "control/feature.h"
#include "control/messages.h"
#include "control/run_data.h"
#include "control/settings.h"
#include "input/letters.h"
#include "search/chain_order.h"
#include "search/extend.h"
#include "search/records.h"
#include "search/scan_core.h"
#include "seeds/key_index.h"
#include "stats/hit_stats.h"
#include "reference/seed_hits_oracle.h"

namespace {

struct TupleView {
  int64_t pos, diag, size;
  bool operator==(const TupleView&) const = default;
};
using ChainView = std::vector<TupleView>;

std::ostream& operator<<(std::ostream& os, const TupleView& t) {
  return os << "(" << t.pos << "," << t.diag << "," << t.size << ")";
}

std::vector<uint8_t> codes(const std::string& letters) {
  std::vector<uint8_t> out;
  for (char ch : letters) out.push_back(static_cast<uint8_t>(letter_code_of_byte[static_cast<uint8_t>(ch)]));
  return out;
}

std::string random_letters(std::mt19937& rng, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += "ACGT"[rng() % 4];
  return out;
}

std::string reverse_complement(const std::string& s) {
  std::string out(s.rbegin(), s.rend());
  for (char& ch : out) ch = ch == 'A' ? 'T' : ch == 'C' ? 'G' : ch == 'G' ? 'C' : 'A';
  return out;
}

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_settings();
    reset_letter_masks();
    reset_run_data();
    compute_seed_hit_windows();  // rho 135, delta 6 for the default seeds and rates
    f = std::unique_ptr<Feature>(InitFeature());
    f->tuple_list = f->tuple_list_last = CreateTupleList("tl");
  }
  void TearDown() override { release_diagonal_tables(st); }

  // A hand-driven scan state over a first sequence of len1 letters; with largest_position
  // at 0 or more the slot groups keep their bounds (coarse ones for a large value).
  void start(ScanVariant variant, int64_t len1, int64_t len2, int64_t diag_offset, int64_t largest_position = -1) {
    seq1.assign(static_cast<size_t>(len1), kCodeA);
    seq2.assign(static_cast<size_t>(len2), kCodeA);
    st.f = f.get();
    st.variant = variant;
    st.s1 = seq1.data();
    st.len1 = len1;
    st.s2 = seq2.data();
    st.len2 = len2;
    st.slots = diagonal_slots(len1);
    f->diag_offset = diag_offset;
    st.largest_position = largest_position;
    allocate_diagonal_tables(st);
  }

  // Hit of a seed of span w: occurrence end i, window end e.
  void hit(int64_t i, int64_t e, int64_t w = 12) { process_hit(st, i, e, e - w, w); }

  std::vector<ChainView> chains() const {
    std::vector<ChainView> out;
    for (TupleList* c = f->tuple_list->next; c != nullptr; c = c->next) {
      ChainView v;
      for (Tuple* t = c->tuples; t != nullptr; t = t->next) v.push_back({t->pos, t->diag, t->size});
      out.push_back(v);
    }
    return out;
  }

  std::unique_ptr<Feature> f;
  ScanState st;
  std::vector<uint8_t> seq1, seq2;
};

TEST_F(ScanTest, HitsGrowIntoTuplesAndChains) {
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, int64_t>> hits;  // (i, e), span 12 (the smallest span)
    std::vector<ChainView> chains;
  };
  const int64_t off = 1000;  // diag = e - i + off
  const Case cases[] = {
      {"a lone hit stays pending", {{20, 30}}, {}},
      // the pending hit becomes a tuple of the smallest span, which absorbs the second
      {"second hit on the diagonal", {{20, 30}, {30, 40}}, {{{40, 1010, 22}}}},
      {"touching windows still grow the tuple", {{20, 30}, {33, 43}}, {{{43, 1010, 25}}}},
      {"a gap beyond the span adds a tuple", {{20, 30}, {34, 44}}, {{{30, 1010, 12}, {44, 1010, 12}}}},
      {"a hit inside the tuple changes nothing", {{20, 30}, {30, 40}, {28, 38}}, {{{40, 1010, 22}}}},
      {"beyond rho no chain", {{20, 30}, {200, 210}}, {}},
      {"just within rho", {{20, 30}, {155, 165}}, {{{30, 1010, 12}, {165, 1010, 12}}}},
      // neighbour diagonals: d - 1 is tried before d + 1
      {"neighbour diagonal", {{20, 30}, {29, 40}}, {{{30, 1010, 12}, {40, 1011, 12}}}},
      {"three diagonals within delta", {{20, 30}, {18, 30}, {29, 40}},
       {{{30, 1010, 12}, {30, 1012, 12}, {40, 1011, 12}}}},
      {"delta is the widest shift", {{20, 30}, {24, 40}}, {{{30, 1010, 12}, {40, 1016, 12}}}},
      {"beyond delta no chain", {{20, 30}, {23, 40}}, {}},
      // the neighbourhood reaches as far on the other side (slots above the hit's)
      {"delta is the widest shift the other way", {{20, 30}, {36, 40}}, {{{30, 1010, 12}, {40, 1004, 12}}}},
      {"beyond delta the other way no chain", {{20, 30}, {37, 40}}, {}},
      {"two chains", {{20, 30}, {30, 40}, {520, 530}, {530, 540}},
       {{{40, 1010, 22}}, {{540, 1010, 22}}}},
  };
  // Without group bounds, with exact ones, and with bounds that count positions in steps
  // of 512: a bound may only let more hits through to the slots, never hide a neighbour.
  // Up to 2^30 - 2 the slots hold 32-bit entries, beyond 64-bit ones.
  for (const int64_t largest_position : {int64_t{-1}, int64_t{2000}, int64_t{1} << 24, int64_t{1} << 30}) {
    for (const Case& c : cases) {
      SetUp();
      start(ScanVariant::kAssemble, off, 2000, off, largest_position);
      for (auto [i, e] : c.hits) hit(i, e);
      EXPECT_EQ(chains(), c.chains) << c.name << ", largest position " << largest_position;
      EXPECT_EQ(f->nb_chains_built, static_cast<int64_t>(c.chains.size())) << c.name;
      TearDown();
    }
  }
}

// A periodic flush extends only the chains whose every tuple ends before the scan position
// less the border margin. The chain's latest end may be that of an earlier tuple that grew
// after a later one was added.
// A chunk of the second file never sees the slots of the chunk before it, even when the
// slot offset that clears them would carry positions beyond what 32-bit entries hold.
TEST_F(ScanTest, AChunkStartsFromClearedSlots) {
  const int64_t off = 1000;
  for (const int64_t largest_position : {int64_t{2000}, int64_t{1} << 30}) {
    for (const int64_t base : {int64_t{0}, (int64_t{1} << 30) - 2100, (int64_t{1} << 30) - 2010}) {
      SetUp();
      start(ScanVariant::kAssemble, off, 2000, off, largest_position);
      st.slot_base = base;
      hit(20, 30);  // pending in the first chunk
      reset_touched_diagonals(st);
      select_group_bounds(st);
      hit(20, 30);  // alone in the second: pending too, no chain
      EXPECT_EQ(chains(), std::vector<ChainView>{}) << "largest " << largest_position << ", base " << base;
      hit(30, 40);
      EXPECT_EQ(chains(), (std::vector<ChainView>{{{40, 1010, 22}}})) << "largest " << largest_position << ", base " << base;
      TearDown();
    }
  }
}

// The last slot of the table and the first hold neighbouring diagonals: a hit finds its
// neighbour across that seam, either way, as anywhere else (diagonal slots - 1 lives in
// the last slot, diagonal slots in slot 0).
TEST_F(ScanTest, NeighboursMeetAcrossTheEndOfTheSlotTable) {
  const int64_t off = 1000;  // diag = e - i + off
  for (const int64_t largest_position : {int64_t{-1}, int64_t{1} << 16, int64_t{1} << 30}) {
    const int64_t top = diagonal_slots(off) - 1;  // the diagonal of the last slot
    const int64_t e0 = top - off + 20;            // (20, e0) lies on it
    struct Case {
      const char* name;
      std::vector<std::pair<int64_t, int64_t>> hits;
      std::vector<ChainView> chains;
    };
    const Case cases[] = {
        // the second hit is on diagonal top + 1 (slot 0), its neighbour d - 1 in the last slot
        {"upward", {{20, e0}, {29, e0 + 10}}, {{{e0, top, 12}, {e0 + 10, top + 1, 12}}}},
        // the second hit is on diagonal top, its neighbour d + 1 in slot 0
        {"downward", {{20, e0 + 1}, {30, e0 + 10}}, {{{e0 + 1, top + 1, 12}, {e0 + 10, top, 12}}}},
        // delta away across the seam
        {"the widest shift", {{20, e0 - 3}, {24, e0 + 7}}, {{{e0 - 3, top - 3, 12}, {e0 + 7, top + 3, 12}}}},
    };
    for (const Case& c : cases) {
      SetUp();
      start(ScanVariant::kAssemble, off, 40000, off, largest_position);
      for (auto [i, e] : c.hits) hit(i, e);
      EXPECT_EQ(chains(), c.chains) << c.name << ", largest position " << largest_position;
      TearDown();
    }
  }
}

TEST_F(ScanTest, PeriodicFlushLeavesChainsThatStillGrow) {
  start(ScanVariant::kAssemble, 1000, 2000, 1000);
  hit(20, 30);
  hit(30, 40);      // the tuple (40, 1010, 22)
  hit(34, 45);      // a neighbour diagonal: (45, 1011, 12) appended
  hit(42, 52);      // the first tuple grows to end at 52
  hit(600, 900);    // the newest chain, never flushed here
  hit(610, 910);
  const std::vector<ChainView> both = {{{52, 1010, 34}, {45, 1011, 12}}, {{910, 1300, 22}}};
  ASSERT_EQ(chains(), both);
  f->scan_pos = 52 + gv_border_margin;  // the grown tuple still counts
  flush_chains(st.s1, st.len1, st.s2, st.len2, 0, f.get());
  EXPECT_EQ(chains(), both);
  f->scan_pos = 53 + gv_border_margin;
  flush_chains(st.s1, st.len1, st.s2, st.len2, 0, f.get());
  EXPECT_EQ(chains(), (std::vector<ChainView>{{{910, 1300, 22}}}));
}

// At the fifth active chain a periodic flush stops: a complete chain after four active ones
// is extended, after five it waits for the next flush.
TEST_F(ScanTest, PeriodicFlushStopsAtTheFifthActiveChain) {
  for (int64_t actives : {4, 5}) {
    SetUp();
    start(ScanVariant::kAssemble, 1000, 2000, 1000);
    for (int64_t k = 0; k < actives; ++k) {  // chains ending at 910 on diagonals 20 apart
      hit(100 + 20 * k, 900);
      hit(110 + 20 * k, 910);
    }
    hit(100, 300);  // a complete chain ending at 310
    hit(110, 310);
    hit(700, 950);  // the newest chain
    hit(710, 960);
    f->scan_pos = 500 + gv_border_margin;
    flush_chains(st.s1, st.len1, st.s2, st.len2, 0, f.get());
    const std::vector<ChainView> left = chains();
    EXPECT_EQ(static_cast<int64_t>(left.size()), actives == 4 ? 5 : 7) << actives << " active chains";
    bool complete_left = false;
    for (const ChainView& c : left) complete_left = complete_left || c.front().pos == 310;
    EXPECT_EQ(complete_left, actives == 5);
    // the next flush fetches the chains that stay in the order it meets them
    std::vector<TupleList*> in_list;
    for (TupleList* cell = f->tuple_list->next; cell != nullptr; cell = cell->next) in_list.push_back(cell);
    EXPECT_TRUE(chain_order(f.get()).valid);
    EXPECT_EQ(chain_order(f.get()).cells, in_list);
    TearDown();
  }
}

TEST_F(ScanTest, FirstTupleTakesTheSmallestSpanWhateverSeedMadeTheHit) {
  start(ScanVariant::kAssemble, 1000, 2000, 1000);
  hit(20, 35, 15);  // pending, from the seed of span 15
  hit(40, 55, 15);  // e - pos = 20 > w + 1: a second tuple
  EXPECT_EQ(chains(), (std::vector<ChainView>{{{35, 1015, 12}, {55, 1015, 15}}}));
}

TEST_F(ScanTest, CriterionOneExtendsALoneHitUngapped) {
  // Identical first and second sequences of 40 letters; a hit in the middle extends to
  // both ends: 20 matches each way, 5 each.
  std::mt19937 rng(3);
  const std::string letters = random_letters(rng, 40);
  struct Case {
    int64_t threshold;
    std::vector<ChainView> chains;
    int64_t exts;
  };
  const Case cases[] = {{199, {{{40, 1000, 40}}}, 1}, {200, {}, 0}};
  for (const Case& c : cases) {
    SetUp();
    gp_hit_criterion = 1;
    start(ScanVariant::kAssemble, 40, 40, 40);
    seq1 = codes(letters);
    seq2 = seq1;
    st.s1 = seq1.data();
    st.s2 = seq2.data();
    f->ungapped_threshold = c.threshold;
    f->diag_offset = 1000;
    hit(20, 20);
    EXPECT_EQ(chains(), c.chains) << c.threshold;
    EXPECT_EQ(f->nb_single_hit_tests, 1);
    EXPECT_EQ(f->nb_single_hit_exts, c.exts);
    TearDown();
  }
}

TEST_F(ScanTest, CriterionOneStopsBelowMinusXPlusBestNotBestMinusX) {
  // Rightward from the hit at 4: two matches (best 10 at end 6), eight transversions
  // (-32: the sum -22 is below 10 - 25 but not below -(25 + 10)), then seven matches
  // lift the sum to 13, a new best at end 21. Leftward: four matches, 20.
  const std::string first = "AAAAAACCCCCCCCAAAAAAA";
  const std::string second = "AAAAAAAAAAAAAAAAAAAAA";
  gp_hit_criterion = 1;
  start(ScanVariant::kAssemble, 21, 21, 1000);
  seq1 = codes(first);
  seq2 = codes(second);
  st.s1 = seq1.data();
  st.s2 = seq2.data();
  f->ungapped_threshold = 9;
  hit(4, 4);
  EXPECT_EQ(chains(), (std::vector<ChainView>{{{21, 1000, 21}}}));
}

// Number of seed hits of a scan over a fixture, with the default seeds.
int64_t self_hits(const std::string& letters, int64_t tandem) {
  set_default_settings();
  compute_seed_hit_windows();
  gp_tandem_distance = tandem;
  std::unique_ptr<Feature> f(InitFeature());
  const std::vector<uint8_t> seq = codes(letters);
  scan_self(seq.data(), static_cast<int64_t>(seq.size()), f.get());
  return f->nb_single_hits;
}

const std::vector<std::string> kDefaultSeeds = {"###-#@-##@##", "###--#-#--#-###"};

TEST_F(ScanTest, SelfScanKeepsOnlyHitsAboveTheTandemDistance) {
  // A block of 60 letters repeated: its copies lie on diagonal 60.
  std::mt19937 rng(11);
  const std::string block = random_letters(rng, 60);
  const std::string letters = block + random_letters(rng, 7) + block;
  for (int64_t tandem : {0, 16, 66, 67, 68}) {
    const int64_t expected =
        naive_hit_count(kDefaultSeeds, letters, letters, [&](int64_t i, int64_t e) { return i < e - tandem; });
    EXPECT_EQ(self_hits(letters, tandem), expected) << tandem;
    if (tandem == 66) {
      EXPECT_GT(expected, 80);  // the copy's hits are kept up to -T 66
    }
  }
}

TEST_F(ScanTest, ReverseScanKeepsOneOfEachMirrorPair) {
  // S = X Y rc(X): the reverse complement of S starts with X as S does (hits i + e < L),
  // and ends with rc(X) as S does (the mirror hits, i + e > L).
  std::mt19937 rng(5);
  const std::string x = random_letters(rng, 40), y = random_letters(rng, 40);
  const std::string s = x + y + reverse_complement(x);
  const std::string r = reverse_complement(s);
  const int64_t L = static_cast<int64_t>(s.size());
  std::unique_ptr<Feature> rf(InitFeature());
  const std::vector<uint8_t> first = codes(r), second = codes(s);
  scan_reverse(first.data(), second.data(), L, rf.get());
  const int64_t kept = naive_hit_count(kDefaultSeeds, r, s, [&](int64_t i, int64_t e) { return i < L - e; });
  const int64_t all = naive_hit_count(kDefaultSeeds, r, s, [](int64_t, int64_t) { return true; });
  EXPECT_EQ(rf->nb_single_hits, kept);
  EXPECT_GT(kept, 40);
  EXPECT_GE(all, 2 * kept);  // every kept hit has its mirror
}

TEST_F(ScanTest, AssembleCountsEveryChunkEvenWithoutHits) {
  std::mt19937 rng(9);
  const std::string a = random_letters(rng, 300);
  const std::string data2 = a + "ACG" + a;  // chunks of 300, 3 and 300 letters
  const std::vector<uint8_t> first = codes(a), second = codes(data2);
  const int64_t sizes[] = {300, 3, 300}, starts[] = {0, 300, 303};
  std::unique_ptr<Feature> af(InitFeature());
  Assemble(first.data(), 300, second.data(), 603, 3, sizes, starts, af.get());
  EXPECT_EQ(af->chunk, 3);
  EXPECT_EQ(af->nb_single_hits,
            naive_hit_count(kDefaultSeeds, a, a, [](int64_t, int64_t) { return true; }) * 2);
  // each copy is one chain; the chains never span two chunks
  EXPECT_EQ(af->nb_chains_built, 2);
  ASSERT_NE(af->MA_list, nullptr);
  EXPECT_EQ(af->MA_list->chunk, 0);
  ASSERT_NE(af->MA_list->next, nullptr);
  EXPECT_EQ(af->MA_list->next->chunk, 2);
  EXPECT_EQ(af->MA_list->next->next, nullptr);
}

}  // namespace

namespace {

// Everything a pass leaves behind that later stages read.
struct PassResult {
  std::vector<std::vector<int64_t>> alignments;  // coordinates, scores, chunk, then the tuples
  std::vector<int64_t> counters;
  bool operator==(const PassResult&) const = default;
};

PassResult pass_result(const Feature& f) {
  PassResult r;
  for (const MA* ma = f.MA_list; ma != nullptr; ma = ma->next) {
    std::vector<int64_t> v = {ma->begin1, ma->begin2, ma->end1, ma->end2, ma->left_score, ma->right_score,
                              ma->score, ma->chunk};
    for (const Tuple* t = ma->tuples; t != nullptr; t = t->next) v.insert(v.end(), {t->pos, t->diag, t->size});
    r.alignments.push_back(v);
  }
  r.counters = {f.nb_keys_removed, f.nb_single_hits, f.nb_single_hit_tests, f.nb_single_hit_exts,
                f.nb_chains_built, f.nb_align_detected};
  return r;
}

// Sequences sharing mutated copies of each other's pieces, in several chunks.
struct Fixture {
  std::string first, second;
  std::vector<int64_t> sizes, starts;
};

Fixture related_pair(uint32_t seed) {
  std::mt19937 rng(seed);
  auto piece = [&](size_t n) { return random_letters(rng, n); };
  auto mutate = [&](std::string s) {
    for (char& ch : s)
      if (rng() % 10 == 0) ch = "ACGT"[rng() % 4];
    return s;
  };
  Fixture fx;
  fx.first = piece(20000);
  for (int c = 0; c < 4; ++c) {
    const size_t from = rng() % 15000;
    const std::string chunk = piece(3000 + rng() % 3000) + mutate(fx.first.substr(from, 4000)) +
                              (c % 2 ? reverse_complement(fx.first.substr(from / 2, 2000)) : piece(500)) +
                              "ACACACACACACACACACACACACAAAAAAAAAAAAAAAAAAAA" + piece(2000);
    fx.starts.push_back(static_cast<int64_t>(fx.second.size()));
    fx.sizes.push_back(static_cast<int64_t>(chunk.size()));
    fx.second += chunk;
  }
  return fx;
}

// A second sequence of one chunk holding copies of pieces of the first with substitutions
// and, at about one letter in twenty-five, an insertion or a deletion of one to six
// letters: the hits of a copy then continue on the diagonals on either side of the one
// they start on, as far as the neighbour search reaches.
Fixture gapped_pair(uint32_t seed) {
  std::mt19937 rng(seed);
  Fixture fx;
  fx.first = random_letters(rng, 20000);
  std::string second = random_letters(rng, 1500);
  for (int c = 0; c < 6; ++c) {
    const std::string source = fx.first.substr(rng() % 17000, 2500);
    std::string copy;
    for (size_t k = 0; k < source.size(); ++k) {
      const uint32_t draw = rng() % 100;
      if (draw < 2) {
        copy += random_letters(rng, 1 + rng() % 6);  // an insertion, then the letter
      } else if (draw < 4) {
        k += rng() % 6;  // a deletion of this letter and up to five more
        continue;
      }
      copy += rng() % 12 == 0 ? "ACGT"[rng() % 4] : source[k];
    }
    second += copy + random_letters(rng, 700);
  }
  fx.second = second;
  fx.starts = {0};
  fx.sizes = {static_cast<int64_t>(second.size())};
  return fx;
}

// A second file of many short records, some copied from the first with substitutions:
// the longer ones keep slot-group bounds (cleared at each record), the shortest go without.
Fixture short_records(uint32_t seed) {
  std::mt19937 rng(seed);
  Fixture fx;
  fx.first = random_letters(rng, 20000);
  for (int c = 0; c < 60; ++c) {
    std::string chunk = c % 3 == 0 ? random_letters(rng, 60 + rng() % 290)
                                   : fx.first.substr(rng() % 19000, 60 + rng() % 290);
    for (char& ch : chunk)
      if (rng() % 12 == 0) ch = "ACGT"[rng() % 4];
    fx.starts.push_back(static_cast<int64_t>(fx.second.size()));
    fx.sizes.push_back(static_cast<int64_t>(chunk.size()));
    fx.second += chunk;
  }
  return fx;
}

// One long second sequence of mutated copies of the first one's start: hits near the
// first letters all along it, so that the diagonals of some go round the slot table within
// a block of windows, twice over the sequence.
Fixture start_repeats(uint32_t seed) {
  std::mt19937 rng(seed);
  Fixture fx;
  fx.first = random_letters(rng, 20000);
  while (fx.second.size() < 120000) {
    std::string copy = fx.first.substr(0, 1500);
    for (char& ch : copy)
      if (rng() % 10 == 0) ch = "ACGT"[rng() % 4];
    fx.second += copy + random_letters(rng, 200 + rng() % 500);
  }
  fx.sizes = {static_cast<int64_t>(fx.second.size())};
  fx.starts = {0};
  return fx;
}

// The related pair with a first sequence of eight copies of its first 10000 letters: few
// distinct keys (one block each in the order they are met) and more entries than 16-bit
// key offsets reach within a group of keys, so the scan keeps those offsets in 32 bits.
Fixture repeated_first(uint32_t seed) {
  Fixture fx = related_pair(seed);
  const std::string piece = fx.first.substr(0, 10000);
  fx.first.clear();
  for (int copy = 0; copy < 8; ++copy) fx.first += piece;
  return fx;
}

// A first sequence long enough for its index to hold most keys of the default seeds.
Fixture dense_first(uint32_t seed) {
  Fixture fx = related_pair(seed);
  std::mt19937 rng(seed + 1);
  fx.first += random_letters(rng, 400000);
  return fx;
}

}  // namespace

TEST_F(ScanTest, FastScanGivesTheResultsOfTheStraightforwardScan) {
  struct Setting {
    const char* name;
    int64_t criterion;
    bool lowercase;
    std::vector<std::string> seeds;
    bool short_records = false;
    bool ambiguous = false;  // runs of N: windows without a key
    bool one_chunk = false;  // the second sequence as one chunk: its diagonals wrap round the slots
    bool repeated = false;   // a first sequence whose key offsets need 32 bits
    bool dense = false;      // a first sequence whose index holds most keys
    bool indels = false;     // copies with insertions and deletions: neighbours off the diagonal
  };
  const Setting settings[] = {
      {"defaults", 2, false, {}},
      {"one-hit criterion", 1, false, {}},
      {"lower case masked", 2, true, {}},
      {"other seeds", 2, false, {"##@#-#@##", "#@#RY-##-#", "###-##-#-###-#"}},
      // keys too wide for the key cache (the second seed's), as are all the keys of a second
      // file too large for it: the scan computes them block by block; the lighter seed
      // finds what the reverse scan has to find
      {"a seed of 32 bits", 2, false, {"###-#@-##@##", "################"}},
      {"a seed of 32 bits, runs of N", 2, false, {"###-#@-##@##", "################"}, false, true},
      {"a seed of 36 bits read letter by letter", 2, false, {"###-#@-##@##", "###R#######Y#######"}},
      {"short records", 2, false, {}, true},
      {"short records, one-hit criterion", 1, false, {}, true},
      {"runs of N", 2, false, {}, false, true},
      {"runs of N, short records", 2, false, {}, true, true},
      {"one chunk", 2, false, {}, false, false, true},
      {"one chunk, one-hit criterion", 1, false, {}, false, false, true},
      {"first sequence of repeats", 2, false, {}, false, false, false, true},
      {"an index holding most keys", 2, false, {}, false, false, false, false, true},
      {"insertions and deletions", 2, false, {}, false, false, false, false, false, true},
      {"insertions and deletions, one-hit criterion", 1, false, {}, false, false, false, false, false, true},
  };
  const Fixture pair = related_pair(17), records = short_records(23);
  const Fixture whole = start_repeats(29), repeats = repeated_first(17), dense = dense_first(17);
  const Fixture gapped = gapped_pair(41);
  for (const Setting& s : settings) {
    const Fixture& fx = s.short_records ? records
                        : s.one_chunk   ? whole
                        : s.repeated    ? repeats
                        : s.dense       ? dense
                        : s.indels      ? gapped
                                        : pair;
    // the straightforward scan, then the fast one with its index and slots in the forms it
    // chooses, in 32 bits, and with 16-bit slots whatever the table's size, given so little
    // room that it is made every 1500 positions or so, and at record changes
    PassResult results[4][3];
    for (int mode = 0; mode < 4; ++mode) {
      set_default_settings();
      reset_letter_masks();
      if (!s.seeds.empty()) {
        gp_motif = s.seeds;
        gp_nb_motifs = static_cast<int64_t>(s.seeds.size());
        for (size_t k = 0; k < s.seeds.size(); ++k) {
          int64_t weight = 0;
          for (char ch : s.seeds[k]) weight += ch == '#' ? 2 : (ch == '@' || ch == 'R' || ch == 'Y') ? 1 : 0;
          gv_motif_bitweight[k] = weight;
          gv_motif_span[k] = static_cast<int64_t>(s.seeds[k].size());
        }
        gv_motif_span_min = gv_motif_span[0];
      }
      compute_seed_hit_windows();
      gp_hit_criterion = s.criterion;
      std::string first = fx.first, second = fx.second;
      if (s.lowercase) {
        mask_lowercase_letters();
        for (size_t k = 100; k < first.size(); k += 997) first[k] = static_cast<char>(std::tolower(first[k]));
        for (size_t k = 50; k < second.size(); k += 1009) second[k] = static_cast<char>(std::tolower(second[k]));
      }
      if (s.ambiguous) {
        for (size_t k = 300; k + 25 < first.size(); k += 1511) first.replace(k, 25, 25, 'N');
        for (size_t k = 40; k + 7 < second.size(); k += 257) second.replace(k, 7, 7, 'N');
      }
      use_reference_scan(mode == 0);
      use_wide_index_copies(mode == 2);
      if (mode == 3)
        use_short_slots(0, 2048);
      else
        use_default_short_slots();
      const std::vector<uint8_t> a = codes(first), b = codes(second);
      std::unique_ptr<Feature> fa(InitFeature()), fs(InitFeature()), fr(InitFeature());
      fa->ungapped_threshold = fs->ungapped_threshold = fr->ungapped_threshold = 60;
      Assemble(a.data(), static_cast<int64_t>(a.size()), b.data(), static_cast<int64_t>(b.size()),
               static_cast<int64_t>(fx.sizes.size()), fx.sizes.data(), fx.starts.data(), fa.get());
      scan_self(b.data(), static_cast<int64_t>(b.size()), fs.get());
      const std::string rc = reverse_complement(second);
      const std::vector<uint8_t> r = codes(rc);
      scan_reverse(r.data(), b.data(), static_cast<int64_t>(b.size()), fr.get());
      results[mode][0] = pass_result(*fa);
      results[mode][1] = pass_result(*fs);
      results[mode][2] = pass_result(*fr);
    }
    use_reference_scan(false);
    use_wide_index_copies(false);
    use_default_short_slots();
    for (int v = 0; v < 3; ++v) {
      EXPECT_EQ(results[1][v], results[0][v]) << s.name << ", scan " << v;
      EXPECT_EQ(results[2][v], results[0][v]) << s.name << ", scan " << v << ", 32-bit index and slots";
      EXPECT_EQ(results[3][v], results[0][v]) << s.name << ", scan " << v << ", 16-bit slots short of room";
      EXPECT_GT(results[0][v].alignments.size(), 0u) << s.name << ", scan " << v;
    }
  }
}

TEST_F(ScanTest, ProgressDotsFollowTheBarWidth) {
  struct Case {
    int64_t selected_chunk, strands;
    std::vector<int64_t> dots_table;
    int64_t first_chunk, position, total;
    std::string dots;
  };
  const Case cases[] = {
      {1, 2, {}, 0, 50, 100, std::string(20, '.')},   // 40 wide with both strands
      {1, 2, {}, 0, 100, 100, std::string(40, '.')},
      {1, 0, {}, 0, 50, 100, std::string(40, '.')},   // 80 wide with one strand
      {1, 2, {}, 0, 0, 100, ""},
      {0, 2, {3, 7}, 1, 50, 100, std::string(4, '.')},  // the chunk's own budget: 3.5 -> 4
      {0, 2, {3, 7}, 1, 100, 100, std::string(7, '.')},
  };
  for (const Case& c : cases) {
    gp_selected_chunk = c.selected_chunk;
    gp_strands = c.strands;
    dots = c.dots_table;
    f->first_chunk = c.first_chunk;
    f->dots_printed = 0;
    gv_progress_open = 0;
    testing::internal::CaptureStderr();
    show_progress(c.position, c.total, f.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.dots) << c.position << "/" << c.total;
    EXPECT_EQ(gv_progress_open, c.dots.empty() ? 0 : 1);
  }
  gv_progress_open = 0;
}

namespace {

// One setting of the index comparison: seeds, criterion, trimming and first sequences.
struct IndexSetting {
  const char* name;
  std::vector<std::string> seeds;  // empty: the defaults
  int64_t criterion = 2;
  double trim = 0.001;
  bool short_then_long = false;  // four passes on one record: a short first sequence, a long one, in turn
};

void use_seeds(const std::vector<std::string>& seeds) {
  if (seeds.empty()) return;
  gp_motif = seeds;
  gp_nb_motifs = static_cast<int64_t>(seeds.size());
  for (size_t k = 0; k < seeds.size(); ++k) {
    int64_t weight = 0;
    for (char ch : seeds[k]) weight += ch == '#' ? 2 : (ch == '@' || ch == 'R' || ch == 'Y') ? 1 : 0;
    gv_motif_bitweight[k] = weight;
    gv_motif_span[k] = static_cast<int64_t>(seeds[k].size());
  }
  gv_motif_span_min = gv_motif_span[0];
}

}  // namespace

// The index of the keys present gives what the direct key tables give, including what
// those tables carry from one index call to the next within a strand: the low-complexity
// marks gone after a full-layout call, and the entry after the last key (every bit set,
// a run of T) kept from it, which ends that key's walk in a later sparse call. Calls of
// both kinds in turn on one search state give the same too (the direct tables reset what
// their own last call wrote).
TEST_F(ScanTest, HashedIndexGivesTheResultsOfTheDirectTables) {
  const IndexSetting settings[] = {
      {"defaults", {}},
      {"one-hit criterion", {}, 1},
      {"other seeds", {"##@#-#@##", "#@#RY-##-#", "###-##-#-###-#"}},
      {"frequent keys trimmed", {"###-##-#-##"}, 2, 60.0},
      {"short and long first sequences in turn", {}, 2, 0.001, true},
      {"short and long first sequences in turn, trimmed", {"###-#@-##@##"}, 2, 40.0, true},
  };
  const Fixture pair = related_pair(29);
  std::mt19937 rng(31);
  // The long first sequence holds just over 16383 distinct keys: its full-layout call
  // leaves an entry after the last key a little above its 17.5 thousand positions. The short
  // one repeats a piece seven times (about two thousand distinct keys, a sparse call) before
  // a long run of T: the block of the last key then starts below that entry and ends above
  // it, so the entry cuts its walk short.
  const std::string long_first = pair.first.substr(0, 17600);
  std::string short_first;
  const std::string piece = random_letters(rng, 2000);
  for (int k = 0; k < 7; ++k) short_first += piece;
  short_first += std::string(3000, 'T') + random_letters(rng, 500);
  std::string second = pair.second;
  for (size_t k = 500; k + 30 < second.size(); k += 2500) second.replace(k, 30, 30, 'T');
  for (const IndexSetting& s : settings) {
    PassResult results[3][2];  // [direct, hashed, the two in turn][reference]
    for (int hashed = 0; hashed < 3; ++hashed) {
      for (int reference = 0; reference < 2; ++reference) {
        set_default_settings();
        reset_letter_masks();
        use_seeds(s.seeds);
        compute_seed_hit_windows();
        gp_hit_criterion = s.criterion;
        gp_trim = s.trim;
        const IndexChoice choices[3] = {IndexChoice::kDirect, IndexChoice::kHashed, IndexChoice::kAlternate};
        index_choice = choices[hashed];
        use_reference_scan(reference == 1);
        const std::vector<uint8_t> a = codes(s.short_then_long ? long_first : pair.first), b = codes(second),
                                   c = codes(short_first);
        std::unique_ptr<Feature> pass(InitFeature());
        pass->ungapped_threshold = 60;
        const int64_t size = static_cast<int64_t>(b.size());
        const int64_t start = 0;
        if (s.short_then_long)
          Assemble(c.data(), static_cast<int64_t>(c.size()), b.data(), size, 1, &size, &start, pass.get());
        Assemble(a.data(), static_cast<int64_t>(a.size()), b.data(), size, 1, &size, &start, pass.get());
        if (s.short_then_long) {
          Assemble(c.data(), static_cast<int64_t>(c.size()), b.data(), size, 1, &size, &start, pass.get());
          Assemble(a.data(), static_cast<int64_t>(a.size()), b.data(), size, 1, &size, &start, pass.get());
        }
        results[hashed][reference] = pass_result(*pass);
      }
    }
    index_choice = IndexChoice::kBySize;
    use_reference_scan(false);
    EXPECT_GT(results[0][0].alignments.size(), 0u) << s.name;
    EXPECT_EQ(results[1][0], results[0][0]) << s.name << ", fast scan";
    EXPECT_EQ(results[1][1], results[0][1]) << s.name << ", straightforward scan";
    EXPECT_EQ(results[2][0], results[0][0]) << s.name << ", the two kinds in turn";
    EXPECT_EQ(results[2][1], results[0][1]) << s.name << ", the two kinds in turn, straightforward scan";
    EXPECT_EQ(results[0][1], results[0][0]) << s.name;
  }
}

namespace {

// Both builds of the window test against a test of each key on its own, for block lengths
// that fill no, some or all of the eight-window steps, on bitmaps from sparse to full.
TEST(PresentMask, BothBuildsTellTheKeysInTheIndex) {
  constexpr uint32_t kNoKeyBit = 1024;  // keys 0 .. 1023; the bit after them is never set
  std::mt19937 rng(41);
  for (double density : {0.01, 0.5, 1.0}) {
    std::vector<uint64_t> present(kNoKeyBit / 64 + 1, 0);
    for (uint32_t k = 0; k < kNoKeyBit; ++k)
      if (std::uniform_real_distribution<double>(0, 1)(rng) < density) present[k >> 6] |= uint64_t{1} << (k & 63);
    for (int64_t n : {0, 1, 7, 8, 9, 31, 57, 63, 64}) {
      SCOPED_TRACE("density " + std::to_string(density) + ", " + std::to_string(n) + " windows");
      std::vector<uint32_t> keys(64);
      // keys at the edges of the bitmap's words, at random, and without a key
      const uint32_t edges[] = {0, 31, 32, 63, 64, 1023, kNoKeyBit, 0xFFFFFFFFu};
      for (size_t j = 0; j < keys.size(); ++j)
        keys[j] = j % 3 == 0 ? edges[(j / 3) % 8] : std::uniform_int_distribution<uint32_t>(0, kNoKeyBit - 1)(rng);
      uint64_t expected = 0;
      for (int64_t j = 0; j < n; ++j) {
        const uint32_t k = keys[static_cast<size_t>(j)];
        if (k < kNoKeyBit && ((present[k >> 6] >> (k & 63)) & 1) != 0) expected |= uint64_t{1} << j;
      }
      EXPECT_EQ(present_mask_plain(keys.data(), n, present.data(), kNoKeyBit), expected);
      EXPECT_EQ(present_mask_avx2(keys.data(), n, present.data(), kNoKeyBit), expected);
    }
  }
}

}  // namespace
