#include "search/key_cache.h"

#include <cstring>
#include <string>
#include <vector>

#include "control/settings.h"
#include "input/letters.h"
#include "seeds/key_index.h"

namespace {

// Keys of all seeds take at most this many bytes; larger inputs compute keys on the fly.
constexpr int64_t kCacheBound = int64_t{1} << 30;

struct KeyCache {
  std::vector<uint8_t> letters;             // copy of the scanned letters the keys belong to
  uint8_t masks[kLetterCodes] = {};         // letter masks in force when they were computed
  std::string patterns[kMaxSeeds];          // seed of each key array
  std::vector<uint32_t> keys[kMaxSeeds];
};

KeyCache cache;

bool same_letters(const uint8_t* data, int64_t size) {
  return static_cast<int64_t>(cache.letters.size()) == size &&
         (size == 0 || std::memcmp(cache.letters.data(), data, static_cast<size_t>(size)) == 0) &&
         std::memcmp(cache.masks, letter_masked, sizeof cache.masks) == 0;
}

}  // namespace

bool prepare_key_cache(const uint8_t* data, int64_t size) {
  if (size * 4 * gp_nb_motifs > kCacheBound) return false;
  if (!same_letters(data, size)) {
    clear_key_cache();
    cache.letters.assign(data, data + size);
    std::memcpy(cache.masks, letter_masked, sizeof cache.masks);
  }
  return true;
}

const uint32_t* cached_window_keys(int64_t s) {
  if (gv_motif_bitweight[s] > 31) return nullptr;
  const std::string& pattern = gp_motif[static_cast<size_t>(s)];
  std::vector<uint32_t>& keys = cache.keys[s];
  const int64_t size = static_cast<int64_t>(cache.letters.size());
  if (cache.patterns[s] != pattern || static_cast<int64_t>(keys.size()) != size) {
    const SeedCode code = compile_seed(pattern);
    keys.assign(static_cast<size_t>(size), kNoCachedKey);
    for (int64_t p = 0; p + code.span <= size; ++p) {
      const int64_t key = seed_key_coded(code, cache.letters.data(), p);
      if (key != kNoKey) keys[static_cast<size_t>(p)] = static_cast<uint32_t>(key);
    }
    cache.patterns[s] = pattern;
  }
  return keys.data();
}

void clear_key_cache() {
  cache.letters.clear();
  for (int64_t s = 0; s < kMaxSeeds; ++s) {
    cache.patterns[s].clear();
    cache.keys[s].clear();
    cache.keys[s].shrink_to_fit();
  }
}
