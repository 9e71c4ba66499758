#include "stats/score_stats.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "control/messages.h"
#include "control/settings.h"
#include "input/letters.h"

namespace {

constexpr int kLower = 16;  // the case bit of a letter code

// The score of upper-case letters i and j (A, C, G, T = 0..3).
int64_t acgt_score(int i, int j) { return gv_score_matrix[i][j]; }

double expected_score(const double* pair_freq) {
  double sum = 0.0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) sum += pair_freq[4 * i + j] * static_cast<double>(acgt_score(i, j));
  return sum;
}

// f(lambda) = sum of p(i, j) exp(lambda s(i, j)), i then j.
double moment(const double* pair_freq, double lambda) {
  double sum = 0.0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      sum += pair_freq[4 * i + j] * std::exp(lambda * static_cast<double>(acgt_score(i, j)));
  return sum;
}

[[noreturn]] void lambda_error() {
  fatal(
      "Lambda value cannot be computed : a common reason is a strong AT/GC sequence bias, so "
      "please fix it with the \\'-L\\' option, or change the scoring system with the \\'-C\\' "
      "parameter");
}

// Nearest integer of a rescaled score, halves away from zero, kept inside the range of
// a signed 64-bit integer.
int64_t truncate_score(double value) {
  constexpr double kLimit = 9.2e18;
  if (!(value > -kLimit)) return static_cast<int64_t>(-kLimit);
  if (!(value < kLimit)) return static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(value);
}

// After rescaling the A/C/G/T cells of one case block, U scores as T again.
void copy_u_from_t_in_block(int row_case, int col_case) {
  int64_t** m = gv_score_matrix;
  const int tr = kCodeT + row_case, tc = kCodeT + col_case;
  const int ur = kCodeU + row_case, uc = kCodeU + col_case;
  for (int x = kCodeA; x <= kCodeG; ++x) m[x + row_case][uc] = m[x + row_case][tc];
  for (int y = kCodeA; y <= kCodeT; ++y) m[ur][y + col_case] = m[tr][y + col_case];
  m[tr][uc] = m[tr][tc];
  m[ur][uc] = m[tr][tc];
}

}  // namespace

void computeTrinucleotidePairFrequencies(const uint64_t* counts1, const uint64_t* counts2) {
  uint64_t sum1 = 0, sum2 = 0;
  for (int i = 0; i < 64; ++i) {
    sum1 += counts1[i];
    sum2 += counts2[i];
  }
  gv_trinucleotide_pair_freq.assign(4096, 0.0);
  // A file without any counted trinucleotide has no trinucleotide background: the table
  // stays all zeros rather than dividing by zero.
  if (sum1 == 0 || sum2 == 0) return;
  const double total = static_cast<double>(sum1) * static_cast<double>(sum2);
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j)
      gv_trinucleotide_pair_freq[64 * i + j] =
          static_cast<double>(counts2[j]) * static_cast<double>(counts1[i]) / total;
}

void computeBaseFrequencies(uint64_t* counts1, uint64_t* counts2) {
  uint64_t* counts[2] = {counts1, counts2};
  for (int file = 0; file < 2; ++file) {
    uint64_t* c = counts[file];
    uint64_t sum = c[0] + c[1] + c[2] + c[3];
    // A file without any A, C, G or T reads as equal frequencies, counts included.
    if (sum == 0) {
      c[0] = c[1] = c[2] = c[3] = 1;
      sum = 4;
    }
    for (int b = 0; b < 4; ++b)
      gv_base_freq[4 * file + b] = static_cast<double>(c[b]) / static_cast<double>(sum);
  }
}

void computePairFrequencies() {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) gv_pair_freq[4 * i + j] = gv_base_freq[i] * gv_base_freq[4 + j];
}

bool rescaleMatrixForComposition() {
  const double q = -std::log(16.0);
  bool changed = false;
  int64_t** m = gv_score_matrix;
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 4; ++y) {
      const double L = std::log(gv_pair_freq[4 * x + y] + 0.01);
      // A frequent pair gets a smaller reward or a larger penalty, a rare pair the opposite.
      const double factor = x == y ? std::fabs(L / q) : std::fabs(q / L);
      const double rounding = x == y ? 0.5 : -0.5;
      for (int row_case = 0; row_case <= kLower; row_case += kLower) {
        for (int col_case = 0; col_case <= kLower; col_case += kLower) {
          int64_t& cell = m[x + row_case][y + col_case];
          const int64_t rescaled =
              truncate_score(static_cast<double>(cell) * factor + rounding);
          if (rescaled != cell) changed = true;
          cell = rescaled;
        }
      }
    }
  }
  for (int row_case = 0; row_case <= kLower; row_case += kLower)
    for (int col_case = 0; col_case <= kLower; col_case += kLower)
      copy_u_from_t_in_block(row_case, col_case);
  return changed;
}

double computeLambda(const double* pair_freq) {
  if (expected_score(pair_freq) >= 0.0) lambda_error();
  // Without a positive score of non-zero probability f never reaches 1 again and the
  // bracket would grow forever.
  bool has_positive = false;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (pair_freq[4 * i + j] > 0.0 && acgt_score(i, j) > 0) has_positive = true;
  if (!has_positive) lambda_error();

  double lo = 0.0, hi = 1.0;
  if (moment(pair_freq, 1.0) < 1.0) {
    lo = 1.0;
    for (;;) {
      hi = 2.0 * lo;
      if (moment(pair_freq, hi) >= 1.0) break;
      lo = hi;
    }
  }
  double mid = (lo + hi) * 0.5;
  while (hi - lo > 1e-9) {
    mid = (lo + hi) * 0.5;
    // A value of exactly 1 moves the lower end.
    if (moment(pair_freq, mid) > 1.0)
      hi = mid;
    else
      lo = mid;
  }
  return mid;
}

double computeK(const double* pair_freq, double lambda) {
  int64_t max = 0, min = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (acgt_score(i, j) > max) max = acgt_score(i, j);
      if (acgt_score(i, j) < min) min = acgt_score(i, j);
    }
  }
  const int64_t range = max - min;
  // Compared before the product, so that huge scores cannot overflow it.
  if (range > (4194304 - 21) / 20)
    fatal("compute K is not possible, because the scores given (-C parameter) are too large");
  const int64_t N = 20 * range + 21;
  const int64_t zero = 20 * -min;  // the index of the score sum 0
  double* pr = static_cast<double*>(std::calloc(static_cast<size_t>(N), sizeof(double)));
  KIVO_CHECK_ALLOC(pr, "computeK()");
  double* pr_new = static_cast<double*>(std::calloc(static_cast<size_t>(N), sizeof(double)));
  KIVO_CHECK_ALLOC(pr_new, "computeK()");
  pr[zero] = 1.0;

  double* previous = pr;
  double* current = pr_new;
  double sigma = 0.0;
  for (int64_t k = 1; k <= 19; ++k) {
    // The sums of k - 1 scores lie in [zero + (k-1) min, zero + (k-1) max]; the other
    // entries are zero and would only add +0.0, so the visited range gives the same sums.
    const int64_t x_first = zero + (k - 1) * min;
    const int64_t x_last = zero + (k - 1) * max;
    for (int64_t x = x_first; x <= x_last; ++x) {
      const double px = previous[x];
      if (px == 0.0) continue;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) current[x + acgt_score(i, j)] += pair_freq[4 * i + j] * px;
    }
    for (int64_t x = 0; x < N; ++x) previous[x] = 0.0;

    double neg = 0.0;
    for (int64_t index = 0; index < zero; ++index) {
      const double e = std::exp(lambda * static_cast<double>(index - zero));
      if (e > 1e17) fatal("compute K,  exponent is too large");
      neg += e * current[index];
    }
    double pos = 0.0;
    for (int64_t index = zero; index < N; ++index) pos += current[index];
    sigma += (neg + pos) / static_cast<double>(k);
    double* swap = previous;
    previous = current;
    current = swap;
  }
  std::free(pr);
  std::free(pr_new);

  double H = 0.0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const double s = static_cast<double>(acgt_score(i, j));
      H += pair_freq[4 * i + j] * s * std::exp(lambda * s);
    }
  return std::exp(-2.0 * sigma) / (lambda * H) * lambda / (1.0 - std::exp(-lambda));
}

int64_t computeScoreThreshold(int64_t m, int64_t n, double K, double lambda, double E) {
  const double product = K * static_cast<double>(m) * static_cast<double>(n);
  const double score = std::floor((1.0 / lambda) * (std::log(product) - std::log(E)));
  // An empty sequence gives minus infinity (every score passes) and a wild -L plus
  // infinity; the threshold is kept at half the 64-bit range, so that it converts
  // defined and leaves room for the score arithmetic it meets.
  constexpr int64_t kBound = std::numeric_limits<int64_t>::max() / 2;
  if (!(score > static_cast<double>(-kBound))) return -kBound;
  if (!(score < static_cast<double>(kBound))) return kBound;
  return static_cast<int64_t>(score);
}
