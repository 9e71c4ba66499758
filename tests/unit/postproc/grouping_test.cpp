#include "postproc/grouping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/feature.h"
#include "control/messages.h"
#include "control/run_data.h"
#include "control/settings.h"
#include "postproc/containers.h"
#include "search/records.h"

namespace {

// A tuple by its end on the second sequence, diagonal (end2 - end1) and size.
struct T {
  int64_t pos, diag, size;
  bool operator==(const T&) const = default;
};

Tuple* chain_of(const std::vector<T>& tuples) {
  Tuple* head = nullptr;
  Tuple** link = &head;
  for (const T& t : tuples) {
    *link = CreateTuple(t.pos, t.diag, t.size);
    link = &(*link)->next;
  }
  return head;
}

std::vector<T> tuples_of(const MA* ma) {
  std::vector<T> out;
  for (const Tuple* t = ma->tuples; t != nullptr; t = t->next) out.push_back({t->pos, t->diag, t->size});
  return out;
}

std::ostream& operator<<(std::ostream& os, const T& t) {
  return os << "(" << t.pos << "," << t.diag << "," << t.size << ")";
}

std::string warning_line(const std::string& text) { return "* Warning : \"" + text + "\" \n"; }

// An alignment as the grouping sees it (no letters: the statistics are not redone).
struct Spec {
  int64_t begin1, begin2, end1, end2, score;
  std::vector<T> tuples;
  int64_t chunk = 0;
};

MA* make_ma(const Spec& s) {
  MA* ma = new MA();
  ma->begin1 = s.begin1;
  ma->begin2 = s.begin2;
  ma->end1 = s.end1;
  ma->end2 = s.end2;
  ma->score = s.score;
  ma->tuples = chain_of(s.tuples);
  ma->chunk = s.chunk;
  return ma;
}

class GroupingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_settings();
    reset_run_data();
    gv_progress_open = 0;
    gv_delta = 6;          // L = 131072 / 13 = 10082
    gv_max_abs_score = 5;  // default costs: open -16, extend -4
    second_file.size = 1000000;
    f = new Feature();
  }
  void TearDown() override {
    for (MA* ma = f->MA_list; ma != nullptr;) {
      MA* next = ma->next;
      free_MA(ma);
      ma = next;
    }
    avl_free_tree(f->diag_tree);
    delete f;
  }
  void set_list(const std::vector<Spec>& specs) {
    for (const Spec& s : specs) {
      MA* ma = make_ma(s);
      if (f->MA_list == nullptr)
        f->MA_list = ma;
      else
        f->MA_list_last->next = ma;
      f->MA_list_last = ma;
    }
  }
  std::vector<MA*> list() const {
    std::vector<MA*> out;
    for (MA* ma = f->MA_list; ma != nullptr; ma = ma->next) out.push_back(ma);
    return out;
  }
  Feature* f = nullptr;
};

// Y ends at 150 on both sequences (diagonal 0) with score 100.
const Spec kY = {100, 100, 150, 150, 100, {{150, 0, 50}}};

TEST_F(GroupingTest, LinkScoreOfTwoNeighbours) {
  const struct {
    const char* name;
    Spec x;
    bool links;
    int64_t score;
  } cases[] = {
      // 10 letters apart: 100 + 80 - 16 - 5 * 10 = 114 > 100
      {"ten apart", {160, 160, 200, 200, 80, {{200, 0, 40}}}, true, 114},
      // 50 apart: 180 - 16 - 250 < 100
      {"fifty apart", {200, 200, 240, 240, 80, {{240, 0, 40}}}, false, 0},
      // overlapping by 3: the overlap term is 2 * 5 * (-3) = -30
      {"overlap", {147, 147, 190, 190, 80, {{190, 0, 43}}}, true, 134},
      // diagonal shift 3 costs 12: 182 - 16 - 50 - 12 = 104
      {"shift three", {163, 160, 203, 200, 82, {{200, -3, 40}}}, true, 104},
      // shift 4: 100, not above the better score
      {"shift four", {164, 160, 204, 200, 82, {{200, -4, 40}}}, false, 0},
      // 10082 letters apart on the first sequence: beyond 131072 / 13
      {"too far", {10232, 160, 10272, 200, 100000, {{200, -10072, 40}}}, false, 0},
      // the first tuple of X lies far in: 13 * (19850 - 10) cells to realign
      {"band too large", {160, 160, 20000, 20000, 100000, {{20000, 0, 10}}}, false, 0},
      // the same with 13 * (4850 - 10) cells
      {"band within", {160, 160, 5000, 5000, 100000, {{5000, 0, 10}}}, true, 100000 + 100 - 66},
  };
  MA* y = make_ma(kY);
  for (const auto& c : cases) {
    MA* x = make_ma(c.x);
    int64_t v = 0;
    EXPECT_EQ(link_score(y, x, &v), c.links) << c.name;
    if (c.links) {
      EXPECT_EQ(v, c.score) << c.name;
    }
    free_MA(x);
  }
  free_MA(y);
}

TEST_F(GroupingTest, SpliceJoinsTheChainsAtTheSmallestRegion) {
  const struct {
    const char* name;
    std::vector<T> p, c;
    bool joined;
    std::vector<T> expected;
  } cases[] = {
      {"smallest region wins", {{100, 0, 20}, {150, 0, 20}}, {{120, 0, 10}, {170, 0, 15}}, true,
       {{100, 0, 20}, {150, 0, 20}, {170, 0, 15}}},
      {"overlap trimmed", {{150, 0, 50}}, {{190, 0, 43}}, true, {{150, 0, 50}, {190, 0, 40}}},
      {"overlap on one sequence", {{100, 0, 20}}, {{130, 28, 10}}, true, {{100, 0, 20}, {130, 28, 2}}},
      {"first tuple already beyond", {{130, 0, 30}}, {{120, 0, 20}, {200, 0, 30}}, true,
       {{130, 0, 30}, {200, 0, 30}}},
      {"nothing reaches beyond", {{130, 0, 30}}, {{120, 0, 20}}, false, {}},
      {"region too large", {{100, 0, 20}}, {{1000, 0, 10}}, false, {}},  // 890 * 890
  };
  for (const auto& c : cases) {
    MA* p = make_ma({0, 0, 0, 0, 0, c.p});
    MA* q = make_ma({0, 0, 0, 0, 0, c.c});
    EXPECT_EQ(splice_tuples(p, q), c.joined) << c.name;
    if (c.joined) {
      EXPECT_EQ(tuples_of(p), c.expected) << c.name;
      EXPECT_EQ(q->tuples, nullptr) << c.name;
    } else {
      EXPECT_EQ(tuples_of(p), c.p) << c.name;
      EXPECT_EQ(tuples_of(q), c.c) << c.name;
    }
    free_MA(p);
    free_MA(q);
  }
}

TEST_F(GroupingTest, NeighboursThatPayForTheGapAreMerged) {
  set_list({kY, {160, 160, 200, 200, 80, {{200, 0, 40}}}});
  regroup_MA_list(f);
  ASSERT_EQ(list().size(), 1u);
  const MA* m = f->MA_list;
  EXPECT_EQ(f->MA_list_last, m);
  EXPECT_EQ(m->next, nullptr);
  EXPECT_EQ(m->score, 114);
  EXPECT_EQ((std::vector<int64_t>{m->begin1, m->begin2, m->end1, m->end2}),
            (std::vector<int64_t>{100, 100, 200, 200}));
  EXPECT_EQ(tuples_of(m), (std::vector<T>{{150, 0, 50}, {200, 0, 40}}));
  // windows 64, 1024, 16384: two alignments, then the merged one twice; the second
  // entered and the merged one re-entered examine two and one cells
  EXPECT_EQ(f->nb_align_postpros, 4);
  EXPECT_EQ(f->nb_align_linked, 1);
  EXPECT_EQ(f->nb_grouping_tests, 6);
  EXPECT_EQ(f->end_queue.head, nullptr);
  EXPECT_EQ(f->diag_tree->root, nullptr);
}

TEST_F(GroupingTest, AlignmentsThatDoNotMergeStayAsTheyWere) {
  const struct {
    const char* name;
    double coef;
    Spec x;
    int64_t postpros;
  } cases[] = {
      {"grouping off", 0.0, {160, 160, 200, 200, 80, {{200, 0, 40}}}, 0},
      {"coefficient 1", 1.0, {160, 160, 200, 200, 80, {{200, 0, 40}}}, 0},
      {"too far apart", 16.0, {200, 200, 240, 240, 80, {{240, 0, 40}}}, 6},
      {"another chunk", 16.0, {160, 160, 200, 200, 80, {{200, 0, 40}}, 1}, 6},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    gp_window_coef = c.coef;
    set_list({kY, c.x});
    regroup_MA_list(f);
    const std::vector<MA*> got = list();
    ASSERT_EQ(got.size(), 2u) << c.name;
    EXPECT_EQ(got[0]->score, 100) << c.name;
    EXPECT_EQ(got[1]->score, 80) << c.name;
    EXPECT_EQ(got[0]->end2, 150) << c.name;
    EXPECT_EQ(tuples_of(got[1]), c.x.tuples) << c.name;
    EXPECT_EQ(f->MA_list_last, got[1]) << c.name;
    EXPECT_EQ(f->nb_align_linked, 0) << c.name;
    EXPECT_EQ(f->nb_align_postpros, c.postpros) << c.name;
  }
}

TEST_F(GroupingTest, WindowSequence) {
  const struct {
    int64_t min, max;
    double coef;
    int64_t sweeps;
  } cases[] = {
      {64, 65536, 16.0, 3},  // 64, 1024, 16384
      {64, 64, 16.0, 1},
      {1, 9, 1.5, 6},  // 1, 2 (trunc 1.5 = 1), 3, 4, 6, 9
      {0, 2, 16.0, 2},  // 0, 1 (trunc 0 = 0), then 16
      {65, 64, 16.0, 0},  // minimum above maximum: no sweep
      {2147483647, 2147483647, 1e16, 1},  // the next window would not fit any integer
      {2147483646, 2147483647, 1.0000000001, 2},  // W + 1, then 2^31 would exceed
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    gp_window_min = c.min;
    gp_window_max = c.max;
    gp_window_coef = c.coef;
    set_list({kY});
    regroup_MA_list(f);
    EXPECT_EQ(f->nb_align_postpros, c.sweeps) << c.min << "," << c.max << " " << c.coef;
    EXPECT_EQ(list().size(), 1u);
  }
  gp_window_max = 9;
  gp_window_coef = 1.5;
  std::vector<int64_t> windows;
  for (int64_t w = 1; w >= 0; w = next_window_size(w)) windows.push_back(w);
  EXPECT_EQ(windows, (std::vector<int64_t>{1, 2, 3, 4, 6, 9}));
}

TEST_F(GroupingTest, PartnerSearchStaysWithinTheRangeOfTheScore) {
  // X: score 80, start diagonal 0: R = 80 / 4 + 1 + 16 / 4 = 25. Y cannot link (it would
  // need a score above 80 + 16 + 50 + 4 * shift and below 80 at once); only the cells
  // examined count.
  const struct {
    int64_t y_diagonal;  // end1 - end2 of Y
    int64_t extend;
    int64_t tests;  // Y alone, then X with itself, and Y if within range
  } cases[] = {
      {-25, -4, 3}, {-26, -4, 2}, {25, -4, 3}, {26, -4, 2},
      {1000, 0, 3},   // a free extension bounds nothing
      {-1000, 0, 3},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    gp_window_min = gp_window_max = 64;
    gp_gap_extend = c.extend;
    const int64_t d = c.y_diagonal;
    set_list({{100 + d, 100, 150 + d, 150, 60, {{150, -d, 50}}}, {160, 160, 200, 200, 80, {{200, 0, 40}}}});
    regroup_MA_list(f);
    EXPECT_EQ(f->nb_grouping_tests, c.tests) << d << " " << c.extend;
    EXPECT_EQ(f->nb_align_linked, 0) << d;
  }
}

TEST_F(GroupingTest, AlignmentMissingFromTheTreeIsReportedAndSkipped) {
  f->diag_tree = avl_new_tree();
  MA* lone = make_ma(kY);
  testing::internal::CaptureStderr();
  EXPECT_EQ(tree_q_delete(f->diag_tree, lone), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            warning_line("tree_q_delete() searched element not found : data empty"));
  // in the end queue only: released with both warnings, and the queue empties
  queue_insert_and_sort_MA(&f->end_queue, lone, nullptr);
  testing::internal::CaptureStderr();
  window_deleter(1000, f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            warning_line("tree_q_delete() searched element not found : data empty") +
                warning_line("window_deleter : missing list_MA_left in T "));
  EXPECT_EQ(f->end_queue.head, nullptr);
  EXPECT_EQ(f->end_queue.tail, nullptr);
  free_MA(lone);
}

TEST_F(GroupingTest, EqualDistancesVisitTheLowerDiagonalFirst) {
  // Y1 ends on diagonal -5 and Y2 on +5, both 5 away from X's start diagonal and both
  // linking with 200 - 16 - 5 * 10 - 4 * 5 = 114: Y1 is examined first, so it stands first
  // among X's producers. Y2 ends first; X prefers Y1, so Y2 leaves without merging and
  // Y1 absorbs X.
  gp_window_min = gp_window_max = 64;
  set_list({{100, 105, 145, 150, 100, {{150, 5, 45}}},    // Y1
            {105, 100, 150, 145, 100, {{145, -5, 45}}},   // Y2
            {160, 160, 200, 200, 100, {{200, 0, 40}}}});  // X
  const std::vector<MA*> before = list();
  testing::internal::CaptureStderr();
  regroup_MA_list(f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(list(), (std::vector<MA*>{before[0], before[1]}));
  EXPECT_EQ(before[0]->score, 114);
  EXPECT_EQ(before[0]->end2, 200);
  EXPECT_EQ(before[1]->score, 100);
  EXPECT_EQ(tuples_of(before[1]), (std::vector<T>{{145, -5, 45}}));
}

TEST_F(GroupingTest, FirstAlignmentOfARunAbsorbedLaterLeavesTheListSound) {
  // A absorbs B when the window passes 1020; A, re-entered with B's end, is then the best
  // follower of P, which passes next and absorbs it: A, first of its run, disappears.
  // Z1 and Z2 lie far away and move the window to 1026 and 1036.
  const std::vector<Spec> run = {
      {1000, 1000, 1020, 1020, 1000, {{1020, 0, 20}}, 1},      // A
      {950, 971, 1000, 1021, 500, {{1021, 21, 50}}, 1},        // P
      {1030, 1030, 1100, 1100, 1000, {{1100, 0, 70}}, 1},      // B
      {50000, 1090, 50010, 1100, 100, {{1100, -48910, 10}}, 1},  // Z1
      {50000, 1100, 50010, 1110, 100, {{1110, -48900, 10}}, 1},  // Z2
  };
  for (bool after_another_run : {false, true}) {
    TearDown();
    SetUp();
    gp_window_min = gp_window_max = 64;
    std::vector<Spec> specs;
    if (after_another_run) specs.push_back({10, 10, 30, 30, 90, {{30, 0, 20}}, 0});
    specs.insert(specs.end(), run.begin(), run.end());
    set_list(specs);
    std::vector<MA*> before = list();
    MA* p = before[after_another_run ? 2 : 1];
    testing::internal::CaptureStderr();
    regroup_MA_list(f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warning_line("main_regroup() : prev_MA undefined"));
    std::vector<MA*> expected;
    if (after_another_run) expected.push_back(before[0]);
    expected.insert(expected.end(), {p, before.end()[-2], before.end()[-1]});
    EXPECT_EQ(list(), expected) << after_another_run;
    EXPECT_EQ(f->MA_list_last, expected.back());
    EXPECT_EQ(f->nb_align_linked, 2);
    // A + B: 1000 + 1000 - 16 - 50; then P + (A + B): 500 + 1934 - 16 - 2 * 5 * 21 - 4 * 21
    EXPECT_EQ(p->score, 2124);
    EXPECT_EQ((std::vector<int64_t>{p->begin1, p->begin2, p->end1, p->end2}),
              (std::vector<int64_t>{950, 971, 1100, 1100}));
    EXPECT_EQ(tuples_of(p), (std::vector<T>{{1021, 21, 50}, {1100, 0, 70}}));
  }
}

}  // namespace
