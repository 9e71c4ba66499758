// The seed key of a window and the per-seed index of key occurrences over the first
// sequence of a pass.
//
// An occurrence is recorded by the end of its window (start + span). The occurrence list
// holds each key's positions in increasing order, in one of two layouts:
//  - sparse (at most 16383 distinct keys): one block per key seen, its positions then -1;
//    keycode_first[key] is the block's offset;
//  - full (more distinct keys): every key's positions back to back, one -1 after the last;
//    keycode_first[key] is where the key's range starts and keycode_first[n] = total + 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/letters.h"

struct Feature;

inline constexpr int64_t kNoKey = -1;

// A seed pattern compiled for key computation: per position, the key bits each letter
// code gives (-1 when the position rejects the letter) and how many bits it shifts in.
struct SeedCode {
  std::string pattern;
  int64_t span = 0;
  int64_t weight = 0;
  std::vector<int8_t> bits;     // span * 32 entries, position-major
  std::vector<uint8_t> shift;   // span entries: 0, 1 or 2
};

// Compiles a normalised pattern.
SeedCode compile_seed(const std::string& pattern);
// The compiled form of seed s of gp_motif (rebuilt when the pattern changes).
const SeedCode& seed_code(int64_t s);

// Key of the window starting at start under the compiled seed, or kNoKey. A masked
// letter anywhere in the window, joker positions included, leaves it without a key.
inline int64_t seed_key_coded(const SeedCode& code, const uint8_t* seq, int64_t start);

// Key of the window starting at start under seed s, or kNoKey.
int64_t seed_key(const uint8_t* seq, int64_t start, int64_t s);

// Indexes seq[0..len) with seed s into f's key tables; returns the occurrence list (owned
// by the caller, released with delete[]) and its size in bytes (8 * total + 8).
int64_t* CreateKeyList(const uint8_t* seq, int64_t len, int64_t s, int64_t* size_in_bytes, Feature* f);

// ---- inline definitions ---------------------------------------------------------------
inline int64_t seed_key_coded(const SeedCode& code, const uint8_t* seq, int64_t start) {
  const uint8_t* w = seq + start;
  const int8_t* bits = code.bits.data();
  int64_t key = 0;
  for (int64_t k = 0; k < code.span; ++k, bits += 32) {
    const uint8_t c = w[k];
    if (letter_masked[c]) return kNoKey;
    const int8_t b = bits[c];
    if (b < 0) return kNoKey;
    key = (key << code.shift[k]) | b;
  }
  return key;
}
