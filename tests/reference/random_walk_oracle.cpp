/*
 * Raises the one-step distribution to the n-th power by repeated squaring; entry u of the result
 * is the probability of standing at u - n.
 */
#include "reference/random_walk_oracle.h"

#include <cstddef>

namespace {

// Terms past a's length are dropped; b must be at least as long as a.
std::vector<double> full_convolution(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out(a.size(), 0.0);
  for (std::size_t u = 0; u < out.size(); ++u) {
    double sum = 0.0;
    for (std::size_t j = 0; j <= u; ++j) sum += a[u - j] * b[j];
    out[u] = sum;
  }
  return out;
}

}  // namespace

std::vector<double> naive_random_walk(int64_t n, double x) {
  const std::size_t size = static_cast<std::size_t>(2 * n + 1);
  std::vector<double> result(size, 0.0), base(size, 0.0);
  result[0] = 1.0;
  base[0] = x / 2;
  // With n = 0 there is only one entry.
  if (size > 1) base[1] = 1 - x;
  if (size > 2) base[2] = x / 2;
  for (int64_t bits = n; bits != 0; bits >>= 1) {
    if (bits & 1) result = full_convolution(base, result);
    base = full_convolution(base, base);
  }
  return result;
}
