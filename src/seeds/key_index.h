// The seed key of a window and the per-seed index of key occurrences over the first
// sequence of a pass.
#pragma once

#include <cstdint>

struct Feature;

inline constexpr int64_t kNoKey = -1;

// Key of the window starting at start under seed s, or kNoKey.
int64_t seed_key(const uint8_t* seq, int64_t start, int64_t s);

// Indexes seq[0..len) with seed s into f's key tables; returns the occurrence list (owned
// by the caller, released with delete[]) and its size in bytes.
int64_t* CreateKeyList(const uint8_t* seq, int64_t len, int64_t s, int64_t* size_in_bytes, Feature* f);
