// Working memory of the scans kept in a Feature between passes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "control/settings.h"
#include "search/chain_order.h"
#include "search/records.h"
#include "search/slot_tuples.h"

struct Feature;

// A seed hit waiting for its turn: occurrence end i, window end e, span w (the window
// starts at e - w) and the slot of its diagonal.
struct PendingHit {
  int64_t i, e, w;
  int64_t slot;
};

// A window of the second sequence going through the scan's stages: its key, then its
// range of occurrences (key = the range's first index, stop = its bound).
struct WindowStage {
  int64_t p, seed, key, stop;
};

// Memory for large tables read at random: from 2 MB on, aligned to 2 MB, so that a system
// that backs memory with huge pages wherever it has them free does so here. The tables do
// not ask for them (madvise): on a machine whose memory is fragmented, the kernel would
// then compact memory to find them on the first touch, which takes longer (0.6 s for 48 MB
// measured on a shared server) than the address-translation misses they spare in a whole
// scan. A smaller table gets plain pages: a huge page would hold it, resident, several
// times over (a thread's few tables, times the threads).
struct LargeFree {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using LargeArray = std::unique_ptr<T[], LargeFree>;

template <class T>
T* allocate_large(size_t n) {
  constexpr size_t kHuge = size_t{2} << 20;
  void* p = nullptr;
  if (n * sizeof(T) < kHuge) {
    if (posix_memalign(&p, 64, std::max<size_t>(n * sizeof(T), 64)) != 0) return nullptr;
    return static_cast<T*>(p);
  }
  const size_t bytes = ((n * sizeof(T) + kHuge - 1) / kHuge) * kHuge;
  if (posix_memalign(&p, kHuge, bytes) != 0) return nullptr;
  return static_cast<T*>(p);
}

// A large array that only grows.
template <class T>
struct GrowingArray {
  LargeArray<T> data;
  size_t capacity = 0;
  T* reserve(size_t n) {
    if (capacity < n) {
      data.reset(allocate_large<T>(n));
      capacity = data != nullptr ? n : 0;
    }
    return data.get();
  }
};

// The copies of the index read by the fast path.
struct FastIndex {
  GrowingArray<int32_t> first[kMaxSeeds];
  GrowingArray<uint16_t> first16[kMaxSeeds];
  GrowingArray<int32_t> first16_base[kMaxSeeds];
  GrowingArray<uint8_t> occurrences24[kMaxSeeds];
  GrowingArray<int32_t> occurrences[kMaxSeeds];
};

// The diagonal slots of the scan, kept from one scan to the next.
struct DiagonalTables {
  LargeArray<int64_t> slot_positions;     // 64-bit entries, or
  LargeArray<int32_t> narrow_positions;   // 32-bit ones, or
  LargeArray<uint16_t> short_positions;   // 16-bit ones: one of the three at a time
  LargeArray<TupleHandle> slot_tuples;  // one handle a slot, or
  SlotTuples recent_tuples;             // compact: only the slots that may be read
  LargeArray<uint16_t> slot_groups;
  size_t slot_capacity = 0;  // of the group bounds
  size_t handle_capacity = 0;  // of the handles
  size_t wide_capacity = 0, narrow_capacity = 0, short_capacity = 0;
};

struct SearchScratch {
  std::vector<WindowStage> windows;  // windows of a block whose key is in the index
  std::vector<PendingHit> batch;  // hits collected ahead of their processing
  std::vector<int64_t> block_keys;  // the window keys of a block, seed by seed, when not cached
  // Per seed, one bit per key: the key has occurrences in the current index.
  std::vector<uint64_t> key_present[kMaxSeeds];
  FastIndex fast_index;
  DiagonalTables diagonals;
  ChainOrder chain_order;  // the order of the feature's chain list
};

// The scratch of f, created on first use.
SearchScratch& search_scratch(Feature* f);
