#include "search/records.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "control/feature.h"
#include "control/settings.h"

namespace {

// A chain cell with tuples of the given positions (diag and size fixed).
TupleList* chain_of(const std::vector<int64_t>& positions, int64_t diag) {
  TupleList* cell = CreateTupleList();
  Tuple** link = &cell->tuples;
  for (int64_t p : positions) {
    *link = CreateTuple(p, diag, 10);
    link = &(*link)->next;
  }
  return cell;
}

std::vector<int64_t> positions(const Tuple* t) {
  std::vector<int64_t> out;
  for (; t != nullptr; t = t->next) out.push_back(t->pos);
  return out;
}

TEST(Records, DisplayTupleShowsBothSegments) {
  const Tuple t{.next = nullptr, .pos = 120, .diag = 20, .size = 15};
  testing::internal::CaptureStderr();
  display_tuple(&t);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\t tuple : [(TBL:       85,TEL:      100),(TBR:      105,TBL:      120)] \t diag :        20 \t size : "
            "       15 \n");
}

TEST(Records, CreateMACutsTheRunOutOfTheChainAndRemovesTheOffset) {
  struct Case {
    const char* name;
    int first, last;  // indices of the run in the chain 100, 200, 300, 400
    std::vector<int64_t> run, left;
  };
  const Case cases[] = {
      {"whole chain", 0, 3, {100, 200, 300, 400}, {}},
      {"head", 0, 1, {100, 200}, {300, 400}},
      {"middle", 1, 2, {200, 300}, {100, 400}},
      {"tail", 3, 3, {400}, {100, 200, 300}},
  };
  for (const Case& c : cases) {
    set_default_settings();
    std::unique_ptr<Feature> f = std::make_unique<Feature>();
    f->diag_offset = 1000;
    f->reverse = 1;
    f->first_chunk = 3;
    f->chunk = 5;
    TupleList* cell = chain_of({100, 200, 300, 400}, 1020);
    std::vector<Tuple*> t;
    for (Tuple* x = cell->tuples; x != nullptr; x = x->next) t.push_back(x);
    Tuple* before = c.first == 0 ? nullptr : t[static_cast<size_t>(c.first - 1)];
    MA* ma = CreateMA(1, 2, 3, 4, 5, 6, 2.0 / 3.0, cell, before, t[static_cast<size_t>(c.first)],
                      t[static_cast<size_t>(c.last)], 7, f.get());
    EXPECT_EQ(positions(ma->tuples), c.run) << c.name;
    EXPECT_EQ(positions(cell->tuples), c.left) << c.name;
    for (const Tuple* x = ma->tuples; x != nullptr; x = x->next) EXPECT_EQ(x->diag, 20) << c.name;
    for (const Tuple* x = cell->tuples; x != nullptr; x = x->next) EXPECT_EQ(x->diag, 1020) << c.name;
    EXPECT_EQ(ma->reverse, 1);
    EXPECT_EQ(ma->first_chunk, 3);
    EXPECT_EQ(ma->chunk, 5);
    EXPECT_EQ(ma->entropy, static_cast<float>(2.0 / 3.0));
    EXPECT_EQ(f->MA_list, ma);
    EXPECT_EQ(f->MA_list_last, ma);
    EXPECT_EQ(f->nb_align_detected, 1);
    free_MA(ma);
    free_tuple_chain(cell->tuples);
  }
}

TEST(Records, ReleaseAndCellRemovalKeepTheListsLinked) {
  TupleList* cell = chain_of({100, 200, 300}, 0);
  release_tuples(cell, cell->tuples, cell->tuples->next, cell->tuples->next);
  EXPECT_EQ(positions(cell->tuples), (std::vector<int64_t>{100, 300}));
  release_tuples(cell, nullptr, cell->tuples, cell->tuples);
  EXPECT_EQ(positions(cell->tuples), (std::vector<int64_t>{300}));

  // sentinel -> a -> b: removing the last cell moves the last-cell pointer back
  TupleList* sentinel = CreateTupleList("tl");
  TupleList* a = chain_of({1}, 0);
  sentinel->next = a;
  a->next = cell;
  TupleList* last = cell;
  TupleList* current = cell;
  remove_tuple_list_cell(current, a, last);
  EXPECT_EQ(current, nullptr);
  EXPECT_EQ(last, a);
  EXPECT_EQ(a->next, nullptr);
  current = a;
  remove_tuple_list_cell(current, sentinel, last);
  EXPECT_EQ(last, sentinel);
  EXPECT_EQ(sentinel->next, nullptr);
}

// The diagonal slots name tuples by handle. A tuple made on one thread may be released on
// another (an alignment's tuples go to the thread that releases the alignment) and taken
// again there: its handle must still name it, and no two live tuples share one.
TEST(Records, HandlesNameTheirTuplesAcrossThreads) {
  std::vector<Tuple*> made;
  std::thread maker([&made] {
    for (int64_t i = 0; i < 20000; ++i) made.push_back(CreateTuple(i, 0, 1));
  });
  maker.join();
  for (Tuple* t : made) EXPECT_EQ(tuple_of(t->handle), t);
  for (Tuple* t : made) free_tuple(t);  // into this thread's pool
  std::vector<Tuple*> again;
  std::set<TupleHandle> handles;
  for (int64_t i = 0; i < 30000; ++i) {
    Tuple* t = CreateTuple(i, 1, 2);
    ASSERT_NE(t->handle, TupleHandle{0});
    ASSERT_EQ(tuple_of(t->handle), t);
    EXPECT_TRUE(handles.insert(t->handle).second) << "handle " << t->handle << " given twice";
    EXPECT_EQ(t->pos, i);
    EXPECT_EQ(t->next, nullptr);
    again.push_back(t);
  }
  EXPECT_EQ(tuple_of(0), nullptr);
  for (Tuple* t : again) free_tuple(t);
}

// A chain built by one pass may be extended, and its tuples released, on another thread
// that builds none itself: the records must come back to the threads that take them
// rather than wait idle on the releasing thread while new blocks are made.
TEST(Records, TuplesReleasedOnAnotherThreadAreTakenAgain) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "every record is its own allocation under AddressSanitizer";
#endif
  constexpr int64_t kTuples = 40000;
  std::vector<Tuple*> made;
  std::thread maker([&made] {
    for (int64_t i = 0; i < kTuples; ++i) made.push_back(CreateTuple(i, 0, 1));
  });
  maker.join();
  std::thread releaser([&made] {
    for (Tuple* t : made) free_tuple(t);
  });
  releaser.join();
  const std::set<Tuple*> released(made.begin(), made.end());
  std::vector<Tuple*> again;
  std::thread taker([&again] {
    for (int64_t i = 0; i < kTuples; ++i) again.push_back(CreateTuple(i, 2, 3));
  });
  taker.join();
  int64_t reused = 0;
  for (Tuple* t : again) reused += released.count(t) != 0 ? 1 : 0;
  // the releasing thread may keep a few records at hand, never most of them
  EXPECT_GE(reused, kTuples * 9 / 10);
  for (Tuple* t : again) free_tuple(t);
}

// The chains a job extended elsewhere are released by the names of their tuples, which
// the job noted as it read them: every record must come back to the pool, none twice.
TEST(Records, ChainsReleasedByTheirTuplesNamesAreTakenAgain) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "every record is its own allocation under AddressSanitizer";
#endif
  constexpr int64_t kChains = 3000, kPerChain = 7;
  std::vector<TupleList*> cells;
  std::vector<TupleHandle> names;
  std::set<Tuple*> released;
  for (int64_t c = 0; c < kChains; ++c) {
    TupleList* cell = CreateTupleList();
    Tuple** tail = &cell->tuples;
    for (int64_t k = 0; k < kPerChain; ++k) {
      Tuple* t = CreateTuple(c, k, 1);
      *tail = t;
      tail = &t->next;
      names.push_back(t->handle);
      released.insert(t);
    }
    cells.push_back(cell);
  }
  const std::set<TupleList*> released_cells(cells.begin(), cells.end());
  std::thread reader([&] { free_read_cells(cells, names); });
  reader.join();
  std::vector<Tuple*> again;
  std::vector<TupleList*> again_cells;
  std::set<TupleHandle> handles;
  int64_t reused = 0, reused_cells = 0;
  std::thread taker([&] {
    for (int64_t i = 0; i < kChains * kPerChain; ++i) again.push_back(CreateTuple(i, 2, 3));
    for (int64_t c = 0; c < kChains; ++c) again_cells.push_back(CreateTupleList());
  });
  taker.join();
  for (Tuple* t : again) {
    EXPECT_TRUE(handles.insert(t->handle).second) << "handle " << t->handle << " given twice";
    EXPECT_EQ(tuple_of(t->handle), t);
    reused += released.count(t);
  }
  for (TupleList* cell : again_cells) reused_cells += released_cells.count(cell);
  EXPECT_GE(reused, kChains * kPerChain * 9 / 10);
  EXPECT_GE(reused_cells, kChains * 9 / 10);
  for (Tuple* t : again) free_tuple(t);
  for (TupleList* cell : again_cells) free_tuple_list_cell(cell);
}

}  // namespace
