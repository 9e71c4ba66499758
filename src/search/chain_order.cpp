/*
 * Appends extend the vector of chain pointers, and a finished walk rebuilds it from what stayed. A
 * failed allocation marks it invalid, and appends and walks then skip it until a restart finds the
 * list empty.
 */
#include "search/chain_order.h"

#include <new>

#include "control/feature.h"
#include "search/search_scratch.h"

namespace {

void drop(ChainOrder& order) {
  order.valid = false;
  order.cells.clear();
}

}  // namespace

ChainOrder& chain_order(Feature* f) { return search_scratch(f).chain_order; }

void note_appended_chain(Feature* f, TupleList* cell) {
  ChainOrder& order = chain_order(f);
  if (!order.valid) return;
  try {
    order.cells.push_back(cell);
  } catch (const std::bad_alloc&) {
    drop(order);  // only a guide: the walks go without it
  }
}

void restart_order_if_empty(Feature* f) {
  // The first cell is a head that flushes step over, so a null next already means no chains.
  if (f->tuple_list != nullptr && f->tuple_list->next != nullptr) return;
  ChainOrder& order = chain_order(f);
  order.cells.clear();
  order.valid = true;
}

ChainWalk::ChainWalk(Feature* f) : order_(chain_order(f)) {
  if (!order_.valid) return;
  // Covers the first kAhead entries; reach() then fetches one more per step.
  for (size_t k = 0; k < kAhead && k < order_.cells.size(); ++k) __builtin_prefetch(order_.cells[k]);
}

void ChainWalk::lose_order() { drop(order_); }

void ChainWalk::keep(TupleList* cell) {
  if (!order_.valid) return;
  try {
    kept_.push_back(cell);
  } catch (const std::bad_alloc&) {
    drop(order_);
  }
}

void ChainWalk::done() {
  if (!order_.valid) return;
  try {
    // With A B C D, A kept, B removed and next_ at 2, kept_ becomes A C D.
    kept_.insert(kept_.end(), order_.cells.begin() + static_cast<std::ptrdiff_t>(next_), order_.cells.end());
  } catch (const std::bad_alloc&) {
    drop(order_);
    return;
  }
  order_.cells.swap(kept_);
}
