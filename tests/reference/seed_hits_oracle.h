// A naive oracle of seed hits: every pair of windows compared letter by letter.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Whether the window of letters (A, C, G, T only, upper case) starting at start matches
// the window of other at other_start under the normalised pattern, and is indexed at all
// (not a low-complexity word for the pattern's weight).
bool naive_seed_match(const std::string& pattern, const std::string& a, size_t a_start, const std::string& b,
                      size_t b_start);

// Number of seed hits (seed, occurrence end i on first, window end e on second) over
// every pattern, kept when keep(i, e) holds.
int64_t naive_hit_count(const std::vector<std::string>& patterns, const std::string& first,
                        const std::string& second, const std::function<bool(int64_t, int64_t)>& keep);
