// The random walk distribution computed the plain way: every convolution over the whole
// 2n + 1 entries, the base squared after every bit.
#pragma once

#include <cstdint>
#include <vector>

std::vector<double> naive_random_walk(int64_t n, double x);
