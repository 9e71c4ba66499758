#include "search/extend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "control/feature.h"
#include "control/messages.h"
#include "control/settings.h"
#include "input/letters.h"
#include "search/bridge_vector.h"
#include "search/records.h"
#include "stats/hit_stats.h"

namespace {

std::vector<uint8_t> codes(const std::string& letters) {
  std::vector<uint8_t> out;
  for (char ch : letters) out.push_back(static_cast<uint8_t>(letter_code_of_byte[static_cast<uint8_t>(ch)]));
  return out;
}

std::string random_letters(uint32_t seed, size_t n) {
  std::mt19937 rng(seed);
  std::string out;
  for (size_t i = 0; i < n; ++i) out += "ACGT"[rng() % 4];
  return out;
}

// A word of 66 letters holding each of the 64 trinucleotides once (a linear de Bruijn
// sequence of order 3 over ACGT, built from the Lyndon words).
std::string de_bruijn_order3() {
  std::vector<int> a(4 * 3, 0);
  std::vector<int> out;
  auto db = [&](auto&& self, int t, int p) -> void {
    if (t > 3) {
      if (3 % p == 0)
        for (int j = 1; j <= p; ++j) out.push_back(a[static_cast<size_t>(j)]);
      return;
    }
    a[static_cast<size_t>(t)] = a[static_cast<size_t>(t - p)];
    self(self, t + 1, p);
    for (int j = a[static_cast<size_t>(t - p)] + 1; j < 4; ++j) {
      a[static_cast<size_t>(t)] = j;
      self(self, t + 1, t);
    }
  };
  db(db, 1, 1);
  std::string s;
  for (int v : out) s += "ACGT"[v];
  return s + s.substr(0, 2);
}

struct TupleView {
  int64_t pos, diag, size;
  bool operator==(const TupleView&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TupleView& t) {
  return os << "(" << t.pos << "," << t.diag << "," << t.size << ")";
}

class ExtendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_settings();
    reset_letter_masks();
    compute_seed_hit_windows();  // rho 135, delta 6, border margin 142
    gv_progress_open = 0;
    f = std::unique_ptr<Feature>(InitFeature());
    f->ungapped_threshold = 0;
  }

  // Two distinct arrays holding the same letters.
  void use_sequences(const std::string& first, const std::string& second) {
    s1 = codes(first);
    s2 = codes(second);
  }

  // A chain cell holding the tuples (pos, diag, size) in order.
  TupleList* chain(const std::vector<TupleView>& tuples) {
    TupleList* cell = CreateTupleList();
    Tuple** link = &cell->tuples;
    for (const TupleView& t : tuples) {
      *link = CreateTuple(t.pos, t.diag, t.size);
      link = &(*link)->next;
    }
    return cell;
  }

  void extend(TupleList* cell) {
    extend_chain(cell, s1.data(), static_cast<int64_t>(s1.size()), s2.data(), static_cast<int64_t>(s2.size()),
                 f.get());
  }

  std::vector<const MA*> alignments() const {
    std::vector<const MA*> out;
    for (const MA* ma = f->MA_list; ma != nullptr; ma = ma->next) out.push_back(ma);
    return out;
  }

  static std::vector<TupleView> tuples_of(const MA* ma) {
    std::vector<TupleView> out;
    for (const Tuple* t = ma->tuples; t != nullptr; t = t->next) out.push_back({t->pos, t->diag, t->size});
    return out;
  }

  std::unique_ptr<Feature> f;
  std::vector<uint8_t> s1, s2;
};

TEST_F(ExtendTest, ResolveOverlapsTrimsBothTuplesByAtLeastTheSmallestSpan) {
  struct Case {
    const char* name;
    TupleView a, b;
    int64_t off;
    bool in_order;
    TupleView a_after, b_after;
  };
  // gv_motif_span_min is 12 for the default seeds.
  const Case cases[] = {
      {"overlap of 3 on both sequences", {50, 0, 20}, {67, 0, 20}, 0, true, {38, 0, 8}, {67, 0, 8}},
      {"earlier tuple shorter than the trim", {40, 0, 10}, {57, 0, 20}, 0, true, {30, 0, 0}, {57, 0, 8}},
      {"later tuple shorter than the trim", {50, 0, 20}, {55, 0, 8}, 0, true, {38, 0, 8}, {55, 0, 0}},
      {"overlap on the first sequence only", {50, 0, 20}, {70, 5, 20}, 0, true, {38, 0, 8}, {70, 5, 8}},
      {"overlap above the smallest span", {50, 0, 20}, {55, 0, 20}, 0, true, {35, 0, 5}, {55, 0, 5}},
      {"offset diagonals", {50, 1000, 20}, {67, 1000, 20}, 1000, true, {38, 1000, 8}, {67, 1000, 8}},
      {"touching tuples stay", {50, 0, 20}, {70, 0, 20}, 0, true, {50, 0, 20}, {70, 0, 20}},
      {"later tuple before the earlier", {100, 0, 20}, {70, 0, 20}, 0, false, {100, 0, 20}, {70, 0, 20}},
      {"before on the first sequence", {100, 0, 20}, {105, 40, 20}, 0, false, {100, 0, 20}, {105, 40, 20}},
  };
  for (const Case& c : cases) {
    Tuple a{.next = nullptr, .pos = c.a.pos, .diag = c.a.diag, .size = c.a.size};
    Tuple b{.next = nullptr, .pos = c.b.pos, .diag = c.b.diag, .size = c.b.size};
    EXPECT_EQ(resolve_overlaps(&a, &b, c.off), c.in_order) << c.name;
    EXPECT_EQ((TupleView{a.pos, a.diag, a.size}), c.a_after) << c.name;
    EXPECT_EQ((TupleView{b.pos, b.diag, b.size}), c.b_after) << c.name;
  }
}

TEST_F(ExtendTest, TrinucleotideEntropy) {
  struct Case {
    std::string letters;
    double bits;
  };
  // ACGACGACG: 7 trinucleotides in 3 classes of 3, 2 and 2
  const double acg = -(3.0 / 7 * std::log(3.0 / 7) + 2 * (2.0 / 7 * std::log(2.0 / 7))) / std::log(2.0);
  const std::string all64 = de_bruijn_order3();  // every trinucleotide once
  ASSERT_EQ(all64.size(), 66u);
  const Case cases[] = {
      {"ACGACGACG", acg}, {"acgacgacg", acg}, {"AC", 0.0}, {"", 0.0}, {"AAAAAAAA", 0.0}, {all64, 6.0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> seq = codes(c.letters);
    EXPECT_NEAR(trinucleotide_entropy(seq.data(), 0, static_cast<int64_t>(seq.size())), c.bits, 1e-12)
        << c.letters;
  }
  EXPECT_NEAR(acg, 1.5567, 1e-4);
}

TEST_F(ExtendTest, OLimitRaisesTheThresholdsOnceItsClassIsFull) {
  gp_ungapped_limit = 2;
  f->ungapped_threshold = 10;
  f->min_score = 20;
  testing::internal::CaptureStderr();
  check_O_limit(f.get(), 100);  // class 2^6 .. 2^7 - 1: two candidates allowed
  check_O_limit(f.get(), 64);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(f->TUcount[7], 2);

  testing::internal::CaptureStderr();
  check_O_limit(f.get(), 127);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n* Warning : \"-O limit reached => increasing score threshold\" \n"
            "  the ungapped score threshold is now set to 127, the minimal alignment score is 127\n");
  EXPECT_EQ(f->ungapped_threshold, 127);
  EXPECT_EQ(f->min_score, 127);

  testing::internal::CaptureStderr();
  check_O_limit(f.get(), 70);  // the threshold already covers the class
  check_O_limit(f.get(), 0);   // class 0
  check_O_limit(f.get(), -5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(f->TUcount[7], 4);
  EXPECT_EQ(f->TUcount[0], 2);
}

TEST_F(ExtendTest, NearEndCandidateStoresTheChainScoreAlone) {
  // Identical random sequences of 300 letters: a tuple of 30 letters ending at 50 lies
  // within the margin (142) of the start, so it is extended once, banded: 20 letters to
  // the left (100) and 142 to the right (710).
  const std::string letters = random_letters(1, 300);
  use_sequences(letters, letters);
  extend(chain({{50, 0, 30}}));
  const std::vector<const MA*> mas = alignments();
  ASSERT_EQ(mas.size(), 1u);
  EXPECT_EQ(mas[0]->score, 150);
  EXPECT_EQ(mas[0]->left_score, 100);
  EXPECT_EQ(mas[0]->right_score, 710);
  EXPECT_EQ(mas[0]->begin1, 0);
  EXPECT_EQ(mas[0]->begin2, 0);
  EXPECT_EQ(mas[0]->end1, 192);
  EXPECT_EQ(mas[0]->end2, 192);
}

TEST_F(ExtendTest, FarFromTheEndsTheStoredScoreIsTheBandedRedo) {
  const std::string letters = random_letters(2, 1000);
  use_sequences(letters, letters);
  extend(chain({{500, 0, 30}}));
  const std::vector<const MA*> mas = alignments();
  ASSERT_EQ(mas.size(), 1u);
  EXPECT_EQ(mas[0]->left_score, 710);
  EXPECT_EQ(mas[0]->right_score, 710);
  EXPECT_EQ(mas[0]->score, 710 + 150 + 710);
  EXPECT_EQ(mas[0]->begin1, 470 - 142);
  EXPECT_EQ(mas[0]->end2, 500 + 142);
}

TEST_F(ExtendTest, TuplesBridgedByMatchesLinkIntoOneAlignment) {
  // Two tuples on one diagonal with 40 identical letters between them: the bridge scores
  // 200, so the run holds both and its chain score is 100 + 200 + 100.
  const std::string letters = random_letters(3, 1000);
  use_sequences(letters, letters);
  f->diag_offset = 1000;
  extend(chain({{420, 1000, 20}, {480, 1000, 20}}));
  const std::vector<const MA*> mas = alignments();
  ASSERT_EQ(mas.size(), 1u);
  EXPECT_EQ(tuples_of(mas[0]), (std::vector<TupleView>{{420, 0, 20}, {480, 0, 20}}));
  EXPECT_EQ(mas[0]->score, 710 + 400 + 710);
}

TEST_F(ExtendTest, WeakOrLowComplexityCandidatesAreFreed) {
  struct Case {
    const char* name;
    std::string first, second;
    TupleView tuple;
  };
  const Case cases[] = {
      {"a head tuple of score 0 or less", std::string(400, 'A'), std::string(400, 'C'), {200, 0, 20}},
      // ACAC...: trinucleotide entropy 1 bit, below the default 2.8
      {"a low-complexity repeat", [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "AC";
         return s;
       }(),
       "", {200, 0, 40}},
  };
  for (const Case& c : cases) {
    SetUp();
    use_sequences(c.first, c.second.empty() ? c.first : c.second);
    TupleList* cell = chain({c.tuple});
    extend(cell);
    EXPECT_EQ(alignments().size(), 0u) << c.name;
    EXPECT_EQ(cell->tuples, nullptr) << c.name;
  }
}

TEST_F(ExtendTest, NegativeGapWarnsRemovesATupleAndReadsTheChainAgain) {
  // The second tuple lies wholly before the first. Without the overlap penalty of the
  // matrix the link pays off, so the order check runs, fails, and the later tuple goes.
  const std::string letters = random_letters(4, 1000);
  use_sequences(letters, letters);
  gv_max_abs_score = 0;
  testing::internal::CaptureStderr();
  extend(chain({{500, 0, 200}, {290, 0, 200}}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "* Warning : \"negative gap size in RESOLVE_OVERLAPS\" \n"
            "\t tuple : [(TBL:      300,TEL:      500),(TBR:      300,TBL:      500)] \t diag :         0 \t size :       200 \n"
            "\t tuple : [(TBL:       90,TEL:      290),(TBR:       90,TBL:      290)] \t diag :         0 \t size :       200 \n");
  const std::vector<const MA*> mas = alignments();
  ASSERT_EQ(mas.size(), 1u);
  EXPECT_EQ(tuples_of(mas[0]), (std::vector<TupleView>{{500, 0, 200}}));
}

// What a reading leaves: the alignments' ends and scores, in order.
struct Found {
  int64_t begin1, begin2, end1, end2, score;
  bool operator==(const Found&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Found& a) {
  return os << "[" << a.begin1 << "," << a.end1 << ")x[" << a.begin2 << "," << a.end2 << ") " << a.score;
}

// Chains whose first bridges were computed ahead, side by side, read into the alignments
// each gives when read alone: a mix of bridged pairs, bridges that die, overlapping tuples,
// heads that are dropped, single tuples and longer chains, near the sequence ends and far
// from them, read in batches. A batch computed on other letters at the same places is not
// taken.
TEST_F(ExtendTest, FirstBridgesComputedAheadChangeNoAlignment) {
  const BridgeScores scores;
  std::mt19937 rng(77);
  const std::string first = random_letters(21, 4000);
  std::string second = first;
  for (char& ch : second)
    if (rng() % 100 < 12) ch = "ACGT"[rng() % 4];
  std::string other = first;  // related letters too, that score otherwise
  for (char& ch : other)
    if (rng() % 100 < 12) ch = "ACGT"[rng() % 4];
  std::vector<std::vector<TupleView>> specs;
  for (int i = 0; i < 120; ++i) {
    std::vector<TupleView> spec;
    int64_t pos = 30 + static_cast<int64_t>(rng() % 3800);  // near the ends the stored score is the chain's
    int64_t diag = static_cast<int64_t>(rng() % 3) - 1;
    const int64_t tuples = 1 + static_cast<int64_t>(rng() % 3);
    for (int64_t t = 0; t < tuples && pos < 3900; ++t) {
      const int64_t size = 8 + static_cast<int64_t>(rng() % 14);
      spec.push_back({pos, diag, size});
      pos += size + static_cast<int64_t>(rng() % 70) - 6;  // gaps from -6 (overlap) to 63
      diag += static_cast<int64_t>(rng() % 5) - 2;
    }
    specs.push_back(spec);
  }
  auto read = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool ahead,
                  const std::vector<uint8_t>* batch_a = nullptr) {
    SetUp();
    std::vector<TupleList*> cells;
    for (const auto& spec : specs) cells.push_back(chain(spec));
    for (size_t at = 0; at < cells.size(); ++at) {
      const int n = static_cast<int>(std::min<size_t>(kMaxLaneBridges, cells.size() - at));
      if (ahead && at % kMaxLaneBridges == 0)
        prepare_first_bridges(cells.data() + at, n, (batch_a != nullptr ? *batch_a : a).data(), b.data(), f.get());
      extend_chain(cells[at], a.data(), static_cast<int64_t>(a.size()), b.data(), static_cast<int64_t>(b.size()),
                   f.get());
      free_tuple_list_cell(cells[at]);
    }
    std::vector<Found> out;
    for (const MA* ma : alignments()) out.push_back({ma->begin1, ma->begin2, ma->end1, ma->end2, ma->score});
    return out;
  };
  const auto A = codes(first), B = codes(second), O = codes(other);
  const std::vector<Found> alone = read(A, B, false);
  EXPECT_GT(alone.size(), 60u);
  EXPECT_EQ(read(A, B, true), alone);
  // the batch holds the bridges of other letters at the same places
  EXPECT_EQ(read(A, B, true, &O), alone);
}

}  // namespace
