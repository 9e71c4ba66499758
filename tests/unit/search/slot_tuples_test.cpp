#include "search/slot_tuples.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

// What the table must give: the last tuple given to each slot, and the last position
// written to it with that tuple.
struct Given {
  TupleHandle tuple;
  int64_t seen;
};

// Every slot written at a position the scan can still read (from now - horizon on) gives
// its last tuple; the others may be gone, and leave what is checked.
void expect_recent_kept(const SlotTuples& t, std::map<int64_t, Given>& truth, int64_t now, int64_t horizon) {
  for (auto it = truth.begin(); it != truth.end();) {
    if (it->second.seen < now - horizon) {
      it = truth.erase(it);
      continue;
    }
    ASSERT_EQ(slot_tuple(t, it->first), it->second.tuple) << "slot " << it->first << " at " << now;
    ++it;
  }
}

// A scan-like walk: the position advances, slots get tuples (neighbouring diagonals,
// slots a table's size apart, bursts of thousands at one position that make the table
// grow), growing tuples note new positions; at every step each slot still readable gives
// what it was given last.
TEST(SlotTuples, RecentSlotsKeepTheirLastTupleThroughEveryRebuild) {
  struct Walk {
    const char* what;
    int64_t horizon;
    int64_t burst_every;  // positions between bursts of new tuples (0: none)
  };
  const Walk walks[] = {
      {"a short horizon, no bursts", 8, 0},
      {"a long horizon, no bursts", 300, 0},
      {"bursts that outgrow the table", 40, 2000},
  };
  for (const Walk& w : walks) {
    SCOPED_TRACE(w.what);
    std::mt19937_64 random(12345);
    SlotTuples table;
    ASSERT_TRUE(clear_slot_tuples(table));
    std::map<int64_t, Given> truth;
    TupleHandle next_tuple = 1;
    int64_t now = 0;
    for (int step = 0; step < 20000; ++step) {
      now += static_cast<int64_t>(random() % 3);
      const int64_t oldest = now - w.horizon;
      const int gives = w.burst_every > 0 && step % w.burst_every == 0 ? 6000 : 1;
      for (int k = 0; k < gives; ++k) {
        int64_t slot = static_cast<int64_t>(random() % 3000000);
        if (random() % 4 == 0) slot = (slot % 16) * 4096;  // slots a table's size apart
        if (random() % 4 == 0 && !truth.empty()) slot = truth.rbegin()->first + 1;  // a neighbour
        const int64_t at = now + static_cast<int64_t>(random() % 5);
        ASSERT_TRUE(set_slot_tuple(table, slot, next_tuple, at, oldest));
        truth[slot] = {next_tuple++, at};
      }
      // a tuple of a slot still readable grows
      const auto grown = truth.lower_bound(static_cast<int64_t>(random() % 3000000));
      if (grown != truth.end() && grown->second.seen >= oldest) {
        grown->second.seen = now;
        slot_tuple_seen(table, grown->first, now);
      }
      expect_recent_kept(table, truth, now, w.horizon);
    }
    expect_recent_kept(table, truth, now, w.horizon);
  }
}

TEST(SlotTuples, ReplacingAndEmptying) {
  SlotTuples table;
  ASSERT_TRUE(clear_slot_tuples(table));
  ASSERT_TRUE(set_slot_tuple(table, 77, 5, 100, 0));
  replace_slot_tuple(table, 77, 9);
  EXPECT_EQ(slot_tuple(table, 77), 9u);
  replace_slot_tuple(table, 78, 4);  // no entry: nothing is given
  EXPECT_EQ(slot_tuple(table, 78), 0u);
  empty_slot_tuples(table);
  EXPECT_EQ(slot_tuple(table, 77), 0u);
  ASSERT_TRUE(set_slot_tuple(table, 77, 3, 0, 0));
  EXPECT_EQ(slot_tuple(table, 77), 3u);
}

}  // namespace
