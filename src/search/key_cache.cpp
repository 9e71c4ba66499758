#include "search/key_cache.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include <cstring>
#include <string>
#include <vector>

#include "control/settings.h"
#include "input/letters.h"
#include "seeds/key_index.h"

namespace {

// Keys of all seeds take at most this many bytes; larger inputs compute keys on the fly.
constexpr int64_t kCacheBound = int64_t{1} << 30;

// The letters the keys belong to are known by their place, their size and a 64-bit
// fingerprint of their content rather than by a copy: a run scans the same second file in
// every pass, and a copy would cost as much memory as the letters themselves.
struct KeyCache {
  const uint8_t* letters = nullptr;         // the scanned letters the keys belong to
  int64_t size = -1;
  uint64_t fingerprint = 0;
  uint8_t masks[kLetterCodes] = {};         // letter masks in force when they were computed
  std::string patterns[kMaxSeeds];          // seed of each key array
  std::vector<uint32_t> keys[kMaxSeeds];
};

KeyCache cache;
bool frozen = false;

// A multiply-and-rotate hash of the letters, eight at a time.
uint64_t fingerprint_of(const uint8_t* data, int64_t size) {
  uint64_t h = 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(size);
  int64_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    h = (h ^ word) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 29;
  }
  for (; i < size; ++i) h = (h ^ data[i]) * 0xC4CEB9FE1A85EC53u;
  return h ^ (h >> 32);
}

// The letters at data, of size letters, under the letter masks in force, are where and as
// long as those the keys belong to.
bool same_place(const uint8_t* data, int64_t size) {
  return cache.letters == data && cache.size == size && std::memcmp(cache.masks, letter_masked, sizeof cache.masks) == 0;
}

}  // namespace

bool prepare_key_cache(const uint8_t* data, int64_t size) {
  if (size * 4 * gp_nb_motifs > kCacheBound) return false;
  // While frozen, the cached letters are the run's shared letters, which no one writes
  // while the passes read them: their place and size tell them, and the fingerprint, a
  // read of every letter, is not taken again at each pass (a millisecond a pass on a
  // bacterial genome, as much as the whole scan of a short record).
  if (frozen) return same_place(data, size);
  const uint64_t fingerprint = fingerprint_of(data, size);
  if (!same_place(data, size) || cache.fingerprint != fingerprint) {
    clear_key_cache();
    cache.letters = data;
    cache.size = size;
    cache.fingerprint = fingerprint;
    std::memcpy(cache.masks, letter_masked, sizeof cache.masks);
  }
  return true;
}

namespace {

// The keys of the windows starting at from .. to - 1 of letters under the compiled seed,
// written into keys (kNoCachedKey for a window without one). A window reads no letter
// before its start, so ranges can be done apart.
void compute_window_keys(const SeedCode& code, const uint8_t* letters, int64_t size, uint32_t* keys, int64_t from,
                         int64_t to) {
  to = std::min(to, size - code.span + 1);
  constexpr int64_t kPiece = 4096;  // windows read at once
  for (int64_t p = from; p < to; p += kPiece)
    window_keys(code, letters, size, p, std::min(kPiece, to - p), keys + p, kNoCachedKey);
}

// Letters per thread below which the keys are computed on one thread.
constexpr int64_t kLettersPerThread = int64_t{1} << 18;

// Fills keys for the cached letters, the ranges of positions on up to threads threads.
void fill_window_keys(const SeedCode& code, std::vector<uint32_t>& keys, int64_t threads) {
  keys.assign(static_cast<size_t>(cache.size), kNoCachedKey);
  const int64_t parts = std::max<int64_t>(1, std::min(threads, cache.size / kLettersPerThread));
  const int64_t step = (cache.size + parts - 1) / parts;
  std::vector<std::thread> helpers;
  int64_t at = step;
  for (; parts > 1 && at < cache.size; at += step) {
    try {
      helpers.emplace_back(compute_window_keys, std::cref(code), cache.letters, cache.size, keys.data(), at,
                           std::min(cache.size, at + step));
    } catch (const std::system_error&) {
      break;  // no thread: the rest here
    }
  }
  compute_window_keys(code, cache.letters, cache.size, keys.data(), 0, std::min(cache.size, step));
  if (at < cache.size && parts > 1) compute_window_keys(code, cache.letters, cache.size, keys.data(), at, cache.size);
  for (std::thread& h : helpers) h.join();
}

}  // namespace

const uint32_t* cached_window_keys(int64_t s, int64_t threads) {
  if (gv_motif_bitweight[s] > 31) return nullptr;
  const std::string& pattern = gp_motif[static_cast<size_t>(s)];
  std::vector<uint32_t>& keys = cache.keys[s];
  if (cache.patterns[s] != pattern || static_cast<int64_t>(keys.size()) != cache.size) {
    if (frozen) return nullptr;
    fill_window_keys(compile_seed(pattern), keys, threads);
    cache.patterns[s] = pattern;
  }
  return keys.data();
}

void freeze_key_cache(bool on) { frozen = on; }

void clear_key_cache() {
  cache.letters = nullptr;
  cache.size = -1;
  cache.fingerprint = 0;
  for (int64_t s = 0; s < kMaxSeeds; ++s) {
    cache.patterns[s].clear();
    cache.keys[s].clear();
    cache.keys[s].shrink_to_fit();
  }
}
