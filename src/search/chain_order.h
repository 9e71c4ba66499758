// The chains of a search state's list in list order, kept beside the list so that the
// flushes can fetch the chains ahead of their walk. A walk of the list follows one pointer
// after the other, and by the time of a flush the chains built since the last one have
// left the caches: each step would wait for memory in turn.
//
// Only a guide: the list itself decides. A walk checks that each chain it reaches is the
// one the order expects; when one is not (the list was changed elsewhere), the order is
// dropped until the list is next emptied.
#pragma once

#include <cstddef>
#include <vector>

#include "search/records.h"

struct Feature;

struct ChainOrder {
  std::vector<TupleList*> cells;  // the list's chains, first to last, while valid
  bool valid = true;
};

// The order of f's list.
ChainOrder& chain_order(Feature* f);

// A chain appended to the end of f's list.
void note_appended_chain(Feature* f, TupleList* cell);
// Once f's list is empty, its order is known again (nothing in it) if it was dropped.
void restart_order_if_empty(Feature* f);

// One walk of f's list from its first chain: the chains it reaches, in order, and those of
// them that stay in the list. done() gives the order what the walk left: the chains kept,
// then every chain from the first one not reached on.
class ChainWalk {
 public:
  explicit ChainWalk(Feature* f);
  ChainWalk(const ChainWalk&) = delete;
  ChainWalk& operator=(const ChainWalk&) = delete;
  // The walk reached cell: the chains some way after it are fetched.
  void reach(const TupleList* cell) {
    if (!order_.valid) return;
    if (next_ >= order_.cells.size() || order_.cells[next_] != cell) {
      lose_order();
      return;
    }
    ++next_;
    if (next_ + kAhead - 1 < order_.cells.size()) __builtin_prefetch(order_.cells[next_ + kAhead - 1]);
  }
  // A chain reached that stays in the list.
  void keep(TupleList* cell);
  // The walk ends; the chains not reached stay, and none was added meanwhile.
  void done();

 private:
  // Chains fetched ahead of the walk: a flush reads sixteen at once to prepare their first
  // bridges side by side.
  static constexpr size_t kAhead = 32;
  void lose_order();
  ChainOrder& order_;
  std::vector<TupleList*> kept_;
  size_t next_ = 0;  // the entry of the next chain the walk should reach
};
