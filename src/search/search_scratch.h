// Working memory of the scans kept in a Feature between passes.
#pragma once

#include <cstdint>
#include <vector>

#include "control/settings.h"

struct Feature;

// A seed hit waiting for its turn: occurrence end i, window end e, window start p, span w.
struct PendingHit {
  int64_t i, e, p, w;
};

// A window of the second sequence going through the scan's stages: its key, then its
// range of occurrences (key = the range's first index, stop = its bound).
struct WindowStage {
  int64_t p, seed, key, stop;
};

struct SearchScratch {
  std::vector<WindowStage> windows;  // windows of a block whose key is in the index
  std::vector<PendingHit> batch;  // hits collected ahead of their processing
  // Per seed, one bit per key: the key has occurrences in the current index.
  std::vector<uint64_t> key_present[kMaxSeeds];
};

// The scratch of f, created on first use.
SearchScratch& search_scratch(Feature* f);
