/*
 * Computes the probabilities of sums of k scores for k = 1 to 19, folds them into sigma, and
 * combines sigma with lambda and H.
 */
#include "reference/karlin_oracle.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "control/settings.h"

double naive_karlin_K(const double* pair_freq, double lambda) {
  int64_t max = 0, min = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      max = std::max(max, gv_score_matrix[i][j]);
      min = std::min(min, gv_score_matrix[i][j]);
    }
  // With scores from -4 to 5, N is 201 and zero is 80. The loop's x runs from 4 to 195, so x plus
  // a score stays within 0 to 200.
  const int64_t N = 20 * (max - min) + 21;
  const int64_t zero = 20 * -min;
  std::vector<double> previous(N, 0.0), current(N, 0.0);
  previous[zero] = 1.0;
  double sigma = 0.0;
  for (int64_t k = 1; k <= 19; ++k) {
    for (int64_t x = -min; x <= -min + 19 * (max - min) + 20; ++x)
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
          current[x + gv_score_matrix[i][j]] += pair_freq[4 * i + j] * previous[x];
    // The old distribution is cleared before the swap because it becomes the next step's current,
    // which is only added to.
    std::fill(previous.begin(), previous.end(), 0.0);
    double neg = 0.0, pos = 0.0;
    for (int64_t index = 0; index < zero; ++index)
      neg += std::exp(lambda * static_cast<double>(index - zero)) * current[index];
    for (int64_t index = zero; index < N; ++index) pos += current[index];
    sigma += (neg + pos) / static_cast<double>(k);
    std::swap(previous, current);
  }
  double H = 0.0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const double s = static_cast<double>(gv_score_matrix[i][j]);
      H += pair_freq[4 * i + j] * s * std::exp(lambda * s);
    }
  return std::exp(-2.0 * sigma) / (lambda * H) * lambda / (1.0 - std::exp(-lambda));
}
