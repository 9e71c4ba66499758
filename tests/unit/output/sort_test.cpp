/*
 * Checks how lists of alignments are put in order, from single sort keys up to the full chain of
 * stages in a run. Tests build alignments in the fixture's store, link them through next and hand
 * head and tail to the sorts and merges, which relink the same objects. The result is read back as
 * a string of letters, so one comparison shows both a wrong order and a lost alignment. The chosen
 * order lives in globals, so select_sort has to run before the calls whose chunk handling depends
 * on it.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "control/feature.h"
#include "control/run_data.h"
#include "control/settings.h"
#include "output/sort.h"
#include "search/records.h"

namespace {

// Alignments named by one letter, held by the fixture; lists are linked through next.
class Sorting : public testing::Test {
 protected:
  void SetUp() override {
    set_default_settings();
    reset_run_data();
    // The chunk-pair key is built with this count: the key test expects 2 * 1 + 1.
    second_file.nbchunks = 2;
  }
  void TearDown() override { reset_run_data(); }

  // The alignment and its letter are stored at the same index, which is how name_of finds the
  // letter again. Letters may repeat within a test, since the lookup goes by address.
  MA* make(char name, int64_t score, int64_t chunk = 0, int64_t first_chunk = 0,
           int8_t reverse = 0) {
    MA& ma = store_.emplace_back();
    ma = MA{};
    ma.score = score;
    ma.chunk = chunk;
    ma.first_chunk = first_chunk;
    ma.reverse = reverse;
    names_.push_back(name);
    return &ma;
  }

  // Links the alignments in order; returns the head and sets tail.
  static MA* link(const std::vector<MA*>& list, MA** tail) {
    // Comparing i + 1 with the size, rather than i with size - 1, keeps the unsigned bound from
    // wrapping on an empty list.
    for (size_t i = 0; i + 1 < list.size(); ++i) list[i]->next = list[i + 1];
    if (list.empty()) {
      *tail = nullptr;
      return nullptr;
    }
    list.back()->next = nullptr;
    *tail = list.back();
    return list.front();
  }

  char name_of(const MA* ma) const {
    for (size_t i = 0; i < store_.size(); ++i)
      if (&store_[i] == ma) return names_[i];
    return '?';
  }

  // The names along the list; checks that tail is its last alignment.
  std::string names(const MA* head, const MA* tail) const {
    std::string out;
    // Stays null for an empty list, so the tail has to be null as well.
    const MA* last = nullptr;
    for (const MA* ma = head; ma != nullptr; ma = ma->next) {
      out += name_of(ma);
      last = ma;
    }
    EXPECT_EQ(last, tail) << "tail of " << out;
    return out;
  }

  // Splits a two-digit order into its tens digit, for chunks, and its units digit, for alignments:
  // 70 gives chunk mode 7 with the second-chunk key, and alignment key 0, the score. All four
  // globals change together so that nothing from an earlier order remains.
  static void select_sort(int64_t s) {
    gp_sort = s;
    gp_sort_chunk_mode = s / 10;
    gp_sort_key = alignment_key_of_digit(s % 10);
    gp_sort_chunk_key = chunk_key_of_digit(s / 10);
  }

 private:
  // A deque, because adding at its back leaves earlier elements where they are; the linked lists
  // and name_of rely on those addresses.
  std::deque<MA> store_;
  std::vector<char> names_;
};

TEST_F(Sorting, AlignmentAndChunkKeys) {
  // Two different sizes show which one is read: the alignment is on chunk 1, so digit 4 gives 1000
  // - 300 = 700, where chunk 0 would give 200.
  first_file.chunksize = {500, 1000};
  MA* ma = make('a', 120, 1, 1);
  // Both fractions are exact in binary, so the keys 1500, -250 and 180 involve no rounding.
  ma->entropy = 1.5f;
  ma->mutual_info = -0.25f;
  // The spans are 300 - 100 = 200 and 142 - 47 = 95, the lengths in the divisors of digits 6 to 8.
  ma->begin1 = 100;
  ma->end1 = 300;
  ma->begin2 = 47;
  ma->end2 = 142;
  // ts + tv + gap_columns is 3 + 2 + 5 = 10, the count scaled by 1000 for digits 6 and 7.
  ma->ts = 3;
  ma->tv = 2;
  ma->gap_columns = 5;
  ma->gap_columns1 = 5;
  ma->gap_columns2 = 0;
  struct KeyCase {
    int64_t digit;
    int64_t key;
  };
  // Lists are sorted by decreasing key, so digit 5 subtracts begin2 from a large bound: an earlier
  // start gets the larger key and comes first.
  const std::vector<KeyCase> cases = {
      {0, 120},                  // score
      {1, 1500},                 // 1.5 * 1000
      {2, -250},                 // -0.25 * 1000
      {3, 180},                  // 120 * 1.5
      {4, 700},                  // forward: chunk size 1000 - end 300
      {5, 2147483600},           // 2147483647 - 47
      {6, 900},                  // 1000 - 10 * 1000 / (95 + 5)
      {7, 950},                  // 1000 - 10 * 1000 / 200
      {8, 948},                  // 1000 - 5 * 1000 / 95 = 1000 - 52
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.digit);
    EXPECT_EQ(alignment_key_of_digit(c.digit)(ma), c.key);
  }
  ma->reverse = 1;
  EXPECT_EQ(key_first_position(ma), 100);  // the start on the reverse-complemented chunk
  ma->end1 = 50;                           // the reverse strand may count downwards
  // The span is taken without its sign, 100 - 50 = 50, which gives 800; a negative span would push
  // the key above 1000.
  EXPECT_EQ(key_first_id(ma), 1000 - 10 * 1000 / 50);

  const SortKeyFunction none = nullptr;
  const std::vector<SortKeyFunction> chunk_keys = {
      none, none, none, none, key_first_chunk, key_second_chunk, key_second_chunk,
      key_second_chunk, key_chunk_pair};
  for (int64_t t = 0; t <= 8; ++t) EXPECT_EQ(chunk_key_of_digit(t), chunk_keys[t]) << t;
  ma->chunk = 1;
  ma->first_chunk = 1;
  EXPECT_EQ(key_first_chunk(ma), 1);
  EXPECT_EQ(key_second_chunk(ma), 1);
  EXPECT_EQ(key_chunk_pair(ma), 2 * 1 + 1);
}

TEST_F(Sorting, WholeSignedKeyDecreasingAndStable) {
  // The low 32 bits of 2^40 and -2^33 are all zero, so a sort reading only those bits would take g
  // and h for equals of b and e.
  MA* tail;
  MA* head = link({make('a', -5), make('b', 0), make('c', int64_t{1} << 31), make('d', 1),
                   make('e', 0), make('f', -5), make('g', int64_t{1} << 40),
                   make('h', -(int64_t{1} << 33))},
                  &tail);
  sort_MA_list(&head, &tail, 1073741824, 0);
  // 2^40 and 2^31 above 1; 0 before the negative keys; equal keys keep their order.
  EXPECT_EQ(names(head, tail), "gcdbeafh");

  MA* empty_tail = nullptr;
  MA* empty = nullptr;
  sort_MA_list(&empty, &empty_tail, 1073741824, 0);
  EXPECT_EQ(empty, nullptr);
  EXPECT_EQ(empty_tail, nullptr);
}

TEST_F(Sorting, BlockSortMovesRunsOfEqualChunkKey) {
  select_sort(70);
  MA* tail;
  // The runs are ab, cd and e. Only the first score of a run counts, so d with 10 still lands
  // before a with 50, because it travels behind c.
  MA* head = link({make('a', 50, 0), make('b', 40, 0), make('c', 80, 1), make('d', 10, 1),
                   make('e', 50, 2)},
                  &tail);
  sort_MA_list(&head, &tail, 1073741824, 1);
  // Blocks ordered by their first alignment: 80, then the two 50 in their order.
  EXPECT_EQ(names(head, tail), "cdabe");
}

TEST_F(Sorting, StrandPassSortsWholeListOrEachChunkRun) {
  Feature f;
  select_sort(0);
  f.MA_list = link({make('a', 10, 0), make('b', 30, 0), make('c', 20, 1), make('d', 40, 1),
                    make('e', 5, 0)},
                   &f.MA_list_last);
  sort_strand_MA_list(&f);
  EXPECT_EQ(names(f.MA_list, f.MA_list_last), "dbcae");

  // With a chunk key, each run of neighbours on one chunk is sorted by itself. The last alignment
  // is on chunk 0 again but not next to the first run, so it stays at the end.
  select_sort(70);
  f.MA_list = link({make('a', 10, 0), make('b', 30, 0), make('c', 20, 1), make('d', 40, 1),
                    make('e', 5, 0)},
                   &f.MA_list_last);
  sort_strand_MA_list(&f);
  EXPECT_EQ(names(f.MA_list, f.MA_list_last), "badce");
}

TEST_F(Sorting, ForwardReverseMergeTieRules) {
  Feature fwd, rev;
  MA* head;
  MA* tail;
  select_sort(0);
  fwd.MA_list = link({make('a', 50), make('b', 20), make('c', 10)}, &fwd.MA_list_last);
  rev.MA_list = link({make('X', 50), make('Y', 20)}, &rev.MA_list_last);
  MergeSort_forward_reverse(&fwd, &rev, &head, &tail);
  // On equal keys the reverse alignment goes first.
  EXPECT_EQ(names(head, tail), "XaYbc");

  // Runs are now matched by chunk before scores are compared: X with 30 and a with 10 precede both
  // alignments of score 90, which lie on chunk 1.
  select_sort(70);
  fwd.MA_list = link({make('a', 10, 0), make('b', 90, 1)}, &fwd.MA_list_last);
  rev.MA_list = link({make('X', 30, 0), make('Y', 90, 1), make('Z', 5, 1)}, &rev.MA_list_last);
  MergeSort_forward_reverse(&fwd, &rev, &head, &tail);
  EXPECT_EQ(names(head, tail), "XaYbZ");

  // One strand only: the other list unchanged.
  fwd.MA_list = link({make('a', 10, 1), make('b', 90, 0)}, &fwd.MA_list_last);
  rev.MA_list = rev.MA_list_last = nullptr;
  MergeSort_forward_reverse(&fwd, &rev, &head, &tail);
  EXPECT_EQ(names(head, tail), "ab");
  // Nothing is left to merge: the call above already handed the alignments of fwd over to its
  // result.
  MergeSort_forward_reverse(&rev, &fwd, &head, &tail);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(tail, nullptr);
}

TEST_F(Sorting, ChunkListInsertedAsBlockByFirstChunk) {
  struct BlockCase {
    const char* name;
    std::vector<int64_t> result_first_chunks;  // named A, B, ...
    std::vector<int64_t> block_first_chunks;   // named x, y, ...
    std::string merged;
  };
  // The block goes in whole before the first result alignment whose first_chunk is at least that
  // of the block's head. With {0, 2, 4} and head 2 that is B; the 3 of y is not compared.
  const std::vector<BlockCase> cases = {
      {"after the last", {0, 1}, {2, 2}, "ABxy"},
      {"before the first", {3, 4}, {1, 2}, "xyAB"},
      {"in the middle", {0, 2, 4}, {2, 3}, "AxyBC"},
      {"at the front when the head qualifies", {2, 2}, {1, 3}, "xyAB"},
      {"into an empty result", {}, {5}, "x"},
  };
  select_sort(70);
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MA*> result, block;
    for (size_t i = 0; i < c.result_first_chunks.size(); ++i)
      result.push_back(make(static_cast<char>('A' + i), 0, 0, c.result_first_chunks[i]));
    for (size_t i = 0; i < c.block_first_chunks.size(); ++i)
      block.push_back(make(static_cast<char>('x' + i), 0, 0, c.block_first_chunks[i]));
    MA* rtail;
    MA* rhead = link(result, &rtail);
    MA* btail;
    MA* bhead = link(block, &btail);
    MergeSort_MALists(bhead, btail, &rhead, &rtail);
    EXPECT_EQ(names(rhead, rtail), c.merged);
  }
}

// The sort stages of a run over two first-file chunks and two second-file chunks: each
// pass's list sorted, the strands merged, the chunk's list block-sorted (tens digit 5 or
// more) and merged into the result, and the final block sort of tens digits 4, 6 and 8.
TEST_F(Sorting, EverySortOrderOfARun) {
  struct RunCase {
    int64_t s;
    std::string order;
  };
  // For order 70 the first pass merges to ADB and CE, and its block sort puts CE first (50 against
  // 30). The second gives GH, then F. Appending by first chunk makes CEADBGHF.
  const std::vector<RunCase> cases = {
      {0, "GCFAHDEB"}, {10, "CADEBGFH"}, {20, "FADBGCHE"}, {30, "ADBCEFGH"},
      {40, "FGHADBCE"}, {50, "GCHFEADB"}, {60, "GHFCEADB"}, {70, "CEADBGHF"},
      {80, "GHCEFADB"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.s);
    select_sort(c.s);
    // Each pass lists its alignments in the order the second-file chunks were scanned.
    struct Pass {
      std::vector<MA*> forward, reverse;
    };
    // The index of a pass is its first_chunk. B is listed before A so that the strand sort has
    // something to reorder.
    const Pass passes[2] = {
        {{make('B', 10, 0, 0), make('A', 30, 0, 0), make('C', 50, 1, 0)},
         {make('D', 20, 0, 0, 1), make('E', 10, 1, 0, 1)}},
        {{make('F', 40, 0, 1), make('G', 60, 1, 1)}, {make('H', 30, 1, 1, 1)}},
    };
    MA* result_head = nullptr;
    MA* result_tail = nullptr;
    for (const Pass& pass : passes) {
      Feature fwd, rev;
      fwd.MA_list = link(pass.forward, &fwd.MA_list_last);
      rev.MA_list = link(pass.reverse, &rev.MA_list_last);
      sort_strand_MA_list(&fwd);
      sort_strand_MA_list(&rev);
      MA* head = nullptr;
      MA* tail = nullptr;
      MergeSort_forward_reverse(&fwd, &rev, &head, &tail);
      if (gp_sort_chunk_mode >= 5) sort_MA_list(&head, &tail, 1073741824, 1);
      MergeSort_MALists(head, tail, &result_head, &result_tail);
    }
    // Order 60 changes its key between stages: the passes were blocked by second chunk, the final
    // sort moves whole first-file chunks. The select_sort call of the next case sets the key anew.
    if (gp_sort_chunk_mode == 6) gp_sort_chunk_key = chunk_key_of_digit(4);
    if (gp_sort_chunk_mode == 4 || gp_sort_chunk_mode == 6 || gp_sort_chunk_mode == 8)
      sort_MA_list(&result_head, &result_tail, 1073741824, 1);
    EXPECT_EQ(names(result_head, result_tail), c.order);
  }
}

}  // namespace
