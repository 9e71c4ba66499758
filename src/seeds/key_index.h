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

#include <algorithm>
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
  // The key of a window of unmasked A, C, G, T read four letters at a time: packed[256 * j
  // + byte] holds the key bits of letters 4j .. 4j + 3 of the window (the first letter in
  // the byte's two highest bits). packed_bytes is 0 (no such reading) when the seed is
  // longer than 32 letters or some position refuses one of the four letters.
  std::vector<uint64_t> packed;
  int packed_bytes = 0;
};

// Compiles a normalised pattern.
SeedCode compile_seed(const std::string& pattern);
// The compiled form of seed s of gp_motif (rebuilt when the pattern changes).
const SeedCode& seed_code(int64_t s);

// Key of the window starting at start under the compiled seed, or kNoKey. A masked
// letter anywhere in the window, joker positions included, leaves it without a key.
inline int64_t seed_key_coded(const SeedCode& code, const uint8_t* seq, int64_t start);

// The keys of the n windows starting at from .. from + n - 1 of seq (len letters, every
// window within them) into out[0 .. n), none for a window without a key: the keys
// seed_key_coded gives, most of them read from the letters packed two bits each.
template <class Key>
inline void window_keys(const SeedCode& code, const uint8_t* seq, int64_t len, int64_t from, int64_t n, Key* out,
                        Key none);

// Key of the window starting at start under seed s, or kNoKey.
int64_t seed_key(const uint8_t* seq, int64_t start, int64_t s);

// An index call builds either direct key tables of 2^weight entries or a table of the keys
// present (HashedKeys), whose memory and reset follow the sequence indexed, not 2^weight;
// the results are the same either way. Up to kDirectKeyWeight bits the direct tables are
// the faster (by a tenth or more at 18 and 20 bits on an 87-kb record, whose small bitmap
// of keys stays near the core). Above, they are filled and copied whole for every record,
// however few keys it has, and each thread holds a set: at 22 bits the keys present run
// a third faster on an 87-kb record, a whole draft genome in a third of the memory, and a
// 2.8-Mb chromosome faster too. At kHashedKeyWeight bits the keys present are taken when
// 2^weight is more than 16 times the letters indexed; above, always.
inline constexpr int64_t kDirectKeyWeight = 20;
inline constexpr int64_t kHashedKeyWeight = 21;
// kBySize in a run; tests force one kind, or the two in turn for each seed (kAlternate,
// starting with the keys present), to compare them.
enum class IndexChoice { kBySize, kDirect, kHashed, kAlternate };
extern IndexChoice index_choice;
bool hashed_index(int64_t weight, int64_t len);

// The index of a heavy seed: each key present, with the offset of its block in the
// occurrence list (the sparse layout: one block per key in the order the keys were first
// met, its positions then -1), in an open-addressing table of at most half-full slots.
// The walk of a key reads its block up to the -1, as with direct tables; the last key
// (every bit set) stops where entry 2^weight of the direct key_first table would stop it:
// a sparse index call keeps that entry from the strand's last full-layout call.
struct HashedKeys {
  struct Slot {
    uint64_t key;
    int64_t offset;  // -1: empty
  };
  std::vector<Slot> slots;
  uint64_t mask = 0;
  int shift = 64;  // the slot of a key: the top bits of its hash
  uint64_t last_key = 0;
  int64_t last_key_next = -1;  // what follows the last key's offset in the direct table
  int64_t entries = 0;         // of the occurrence list
  // A bit per eight slots' worth of keys, set for the keys present under a second hash: a
  // clear bit tells most absent keys without reading the slots.
  std::vector<uint64_t> filter;
  int filter_shift = 64;
  // the codes of the low-complexity words of the seed, sorted, made at the first index
  // call that keeps them out
  std::vector<int64_t> marked;
  std::vector<uint64_t> marked_filter;  // a bit per code under a hash: clear, not marked
  bool marked_ready = false;
};

inline uint64_t filter_bit(const HashedKeys& h, uint64_t key) {
  return (key * 0xC2B2AE3D27D4EB4Full) >> h.filter_shift;
}
inline bool may_hold(const HashedKeys& h, uint64_t key) {
  const uint64_t bit = filter_bit(h, key);
  return (h.filter[bit >> 6] >> (bit & 63)) & 1;
}

// The slot where the probe for key starts.
inline uint64_t hashed_home(const HashedKeys& h, uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> h.shift; }

// The offset of key's block, or -1 when the index has no block for it.
inline int64_t hashed_offset(const HashedKeys& h, uint64_t key) {
  if (h.slots.empty()) return -1;
  for (uint64_t at = hashed_home(h, key);; at = (at + 1) & h.mask) {
    const HashedKeys::Slot& slot = h.slots[at];
    if (slot.offset < 0 || slot.key == key) return slot.offset;
  }
}

// Indexes seq[0..len) with seed s into f's key tables; returns the occurrence list (owned
// by the caller, released with delete[]) and its size in bytes (8 * total + 8).
int64_t* CreateKeyList(const uint8_t* seq, int64_t len, int64_t s, int64_t* size_in_bytes, Feature* f);

// The entries of the occurrence list CreateKeyList made for seed s holding total positions
// (f->index_hashed[s] tells which kind of index the call built).
int64_t occurrence_entries(int64_t s, int64_t total, const Feature* f);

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

// A letter the packed reading takes: A, C, G or T, unmasked.
inline bool packed_letter(uint8_t c) { return c < 4 && !letter_masked[c]; }

// The key of the window at p read letter by letter, none for no key.
template <class Key>
inline Key coded_window_key(const SeedCode& code, const uint8_t* seq, int64_t p, Key none) {
  const int64_t key = seed_key_coded(code, seq, p);
  return key == kNoKey ? none : static_cast<Key>(key);
}

// The packed reading of window_keys with the seed's bytes known (kBytes of them).
template <int kBytes, class Key>
inline void packed_window_keys(const SeedCode& code, const uint8_t* seq, int64_t len, int64_t from, int64_t n,
                               Key* out, Key none) {
  // word holds the two bits of letters p .. p + 4 * kBytes - 1, letter p highest; those
  // beyond the sequence read as A (the tables give them no bits: they lie beyond the span).
  // A window holding a letter the packed reading does not take is read letter by letter.
  constexpr int64_t kLetters = 4 * kBytes;
  constexpr uint64_t kMask = kLetters == 32 ? ~uint64_t{0} : (uint64_t{1} << (2 * kLetters)) - 1;
  const int64_t span = code.span;
  const uint64_t* const table = code.packed.data();
  auto two_bits = [&](int64_t q) { return q < len ? static_cast<uint64_t>(seq[q] & 3) : uint64_t{0}; };
  uint64_t word = 0;
  for (int64_t q = from; q < from + kLetters; ++q) word = (word << 2) | two_bits(q);
  int64_t refused = -1;  // the last letter up to the current window's end that is not taken
  for (int64_t q = from; q + 1 < from + span; ++q)
    if (!packed_letter(seq[q])) refused = q;
  // the windows whose word lies within the sequence, then the last ones
  const int64_t inside = std::max<int64_t>(0, std::min(n, len - kLetters - from));
  auto window = [&](int64_t i, uint64_t next) {
    const int64_t p = from + i;
    if (!packed_letter(seq[p + span - 1])) refused = p + span - 1;
    if (refused >= p) {
      out[i] = coded_window_key(code, seq, p, none);
    } else {
      uint64_t key = 0;
      for (int j = 0; j < kBytes; ++j) key |= table[256 * j + ((word >> (2 * kLetters - 8 * (j + 1))) & 255)];
      out[i] = static_cast<Key>(key);
    }
    word = ((word << 2) | next) & kMask;
  };
  int64_t i = 0;
  for (; i < inside; ++i) window(i, seq[from + i + kLetters] & 3);
  for (; i < n; ++i) window(i, two_bits(from + i + kLetters));
}

template <class Key>
inline void window_keys(const SeedCode& code, const uint8_t* seq, int64_t len, int64_t from, int64_t n, Key* out,
                        Key none) {
  if (n <= 0) return;  // no window: no letter to read
  switch (code.packed_bytes) {
    case 1: return packed_window_keys<1>(code, seq, len, from, n, out, none);
    case 2: return packed_window_keys<2>(code, seq, len, from, n, out, none);
    case 3: return packed_window_keys<3>(code, seq, len, from, n, out, none);
    case 4: return packed_window_keys<4>(code, seq, len, from, n, out, none);
    case 5: return packed_window_keys<5>(code, seq, len, from, n, out, none);
    case 6: return packed_window_keys<6>(code, seq, len, from, n, out, none);
    case 7: return packed_window_keys<7>(code, seq, len, from, n, out, none);
    case 8: return packed_window_keys<8>(code, seq, len, from, n, out, none);
    default:
      for (int64_t i = 0; i < n; ++i) out[i] = coded_window_key(code, seq, from + i, none);
  }
}
