// The chains a flush hands over, when the list starts with borrowed chains: the chains a
// later part of a split scan made before its own part, which stand for the earlier part's
// chains and are only counted; and the order of the chains that stay, which the next flush
// walks by.
#include "search/handover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "control/feature.h"
#include "control/settings.h"
#include "search/chain_order.h"
#include "search/records.h"

namespace {

struct Case {
  const char* what;
  std::vector<int64_t> last_ends;  // of the chains in list order
  size_t borrowed;                 // the first chains borrowed
  int final;
  std::vector<size_t> taken;  // the chains handed over, in order
  int64_t actives;            // the growing borrowed chains counted, at most 5
};

TEST(HandOver, BorrowedChainsAreCountedAndNeverTaken) {
  // The flush after position 1000 with a border margin of 10: a chain whose last end is
  // 990 or more still grows.
  const std::vector<Case> cases = {
      {"growing borrowed chains count towards the fifth", {995, 100, 996, 100, 999, 100, 1000}, 3, 0, {3, 5}, 2},
      {"five growing borrowed chains stop the flush before the scan's own chains",
       {991, 992, 100, 993, 994, 995, 996, 100, 100},
       7,
       0,
       {},
       5},
      {"the fifth growing chain among the scan's own", {995, 996, 100, 997, 100, 998, 999, 100, 100}, 2, 0, {2, 4}, 2},
      {"the final flush takes every own chain and no borrowed one", {995, 100, 999, 100}, 2, 1, {2, 3}, 0},
      {"no borrowed chain: the newest is never taken", {100, 999, 100, 100}, 0, 0, {0, 2}, 0},
  };
  const int64_t margin = gv_border_margin;
  gv_border_margin = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Feature* f = InitFeature();
    f->tuple_list = f->tuple_list_last = CreateTupleList("tl");
    std::vector<TupleList*> cells;
    for (int64_t end : c.last_ends) {
      TupleList* cell = CreateTupleList();
      cell->next = nullptr;
      cell->tuples = CreateTuple(end, 0, 5);
      cell->last_end = end;
      f->tuple_list_last->next = cell;
      f->tuple_list_last = cell;
      note_appended_chain(f, cell);  // as the scan appends its chains
      cells.push_back(cell);
    }
    f->borrowed_last = c.borrowed > 0 ? cells[c.borrowed - 1] : nullptr;
    f->scan_pos = 1000;
    std::vector<TupleList*> taken;
    const ExtensionHelp help{[&taken](ExtensionJob* job) { taken.insert(taken.end(), job->cells.begin(), job->cells.end()); },
                             [](ExtensionJob*) { return true; },
                             [](ExtensionJob*) {},
                             [](ExtensionJob*) {},
                             [](ExtensionJob*) { return false; },
                             [](ExtensionJob*) { return uint64_t{0}; },
                             [] { return int64_t{1}; },
                             [] { return int64_t{0}; },
                             1};
    f->extension_help = &help;
    std::vector<TupleList*> left;
    {
      PendingExtensions pending;
      hand_over_chains(nullptr, 0, nullptr, 0, c.final, f, pending);
      std::vector<size_t> indices;
      for (TupleList* cell : taken) indices.push_back(static_cast<size_t>(std::find(cells.begin(), cells.end(), cell) - cells.begin()));
      EXPECT_EQ(indices, c.taken);
      EXPECT_EQ(f->borrowed_actives, c.actives);
      // what stays in the list, in order: every chain not taken
      for (TupleList* cell = f->tuple_list->next; cell != nullptr; cell = cell->next) left.push_back(cell);
      std::vector<TupleList*> expected;
      for (size_t k = 0; k < cells.size(); ++k)
        if (std::find(c.taken.begin(), c.taken.end(), k) == c.taken.end()) expected.push_back(cells[k]);
      EXPECT_EQ(left, expected);
      EXPECT_EQ(f->tuple_list_last, left.empty() ? f->tuple_list : left.back());
      // the order the next flush fetches the chains by is still the list's
      const ChainOrder& order = chain_order(f);
      EXPECT_TRUE(order.valid);
      EXPECT_EQ(order.cells, left);
    }  // the pending jobs free the chains taken
    for (TupleList* cell : left) free_tuple_list_cell(cell);
    free_tuple_list_cell(f->tuple_list);
    f->extension_help = nullptr;
    free_feature(f);
  }
  gv_border_margin = margin;
}

}  // namespace
