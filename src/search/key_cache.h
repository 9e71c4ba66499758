// The seed keys of every window of a scanned sequence, computed once and reused by every
// pass that scans the same letters (each first-file chunk, both strands).
#pragma once

#include <cstdint>

inline constexpr uint32_t kNoCachedKey = 0xFFFFFFFFu;

// Makes the cache hold the keys of data[0 .. size) (kept when the letters, known by their
// place, size and content fingerprint, and the letter masks are those of the previous
// call; the letters stay in place while their keys are in use). Returns false when the
// keys would exceed the cache's memory bound; the scan then computes keys window by window.
bool prepare_key_cache(const uint8_t* data, int64_t size);

// Keys of seed s for the window starts 0 .. size - 1 of the prepared letters
// (kNoCachedKey for a window without a key or running past the end), or nullptr when the
// seed's keys do not fit 32 bits; computed, when they are not cached yet, on up to threads
// threads. Valid until the next prepare_key_cache.
const uint32_t* cached_window_keys(int64_t s, int64_t threads = 1);

// While frozen, the cache is only read (passes on several threads share it): letters or
// seeds other than those it holds are not cached, and their keys are computed window by
// window instead.
void freeze_key_cache(bool frozen);

// Drops every cached key (tests).
void clear_key_cache();
