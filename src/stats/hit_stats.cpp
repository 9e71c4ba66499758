#include "stats/hit_stats.h"

#include <algorithm>
#include <new>
#include <string>

#include "control/messages.h"
#include "control/settings.h"

namespace {

// A zero-filled array of doubles, or the allocation failure of the named variable.
std::vector<double> zero_array(int64_t size, const char* variable, const char* function) {
  try {
    return std::vector<double>(static_cast<size_t>(size), 0.0);
  } catch (const std::bad_alloc&) {
    allocation_failed(variable, function);
  }
}

// Entry u of a (*) b over j in [j_first, j_last], added in increasing j.
double convolution_entry(const double* a, const double* b, int64_t u, int64_t j_first,
                         int64_t j_last) {
  double sum = 0.0;
  for (int64_t j = j_first; j <= j_last; ++j) sum += a[u - j] * b[j];
  return sum;
}

// out = a (*) b cut to out.size() entries, where a is non-zero only on [0, a_support) and
// b only on [0, b_support): entry u is the sum over j of a[u - j] * b[j] in increasing j.
// Only the products that can be non-zero are visited; the others would add an exact
// +0.0, so the sums are the same doubles as over the whole range. Returns the support of
// out.
//
// Each entry's sum is one chain of dependent additions, which cannot be reordered
// without changing its rounding. Eight neighbouring entries are therefore summed side by
// side: over the range of j that all eight share, lane l adds a[u0 + l - j] * b[j], the
// same terms in the same order as its own sum, while the lanes hide each other's latency.
int64_t convolve_supported(const std::vector<double>& a_vec, int64_t a_support,
                           const std::vector<double>& b_vec, int64_t b_support,
                           std::vector<double>& out) {
  constexpr int64_t kLanes = 8;
  const double* a = a_vec.data();
  const double* b = b_vec.data();
  const int64_t size = static_cast<int64_t>(out.size());
  const int64_t out_support = std::min(size, a_support + b_support - 1);
  auto j_first_of = [&](int64_t u) { return std::max<int64_t>(0, u - a_support + 1); };
  auto j_last_of = [&](int64_t u) { return std::min(u, b_support - 1); };
  int64_t u0 = 0;
  for (; u0 + kLanes <= out_support; u0 += kLanes) {
    const int64_t shared_first = j_first_of(u0 + kLanes - 1);
    const int64_t shared_last = j_last_of(u0);
    if (shared_first > shared_last) {
      for (int64_t u = u0; u < u0 + kLanes; ++u)
        out[u] = convolution_entry(a, b, u, j_first_of(u), j_last_of(u));
      continue;
    }
    double acc[kLanes];
    for (int64_t l = 0; l < kLanes; ++l)
      acc[l] = convolution_entry(a, b, u0 + l, j_first_of(u0 + l), shared_first - 1);
    for (int64_t j = shared_first; j <= shared_last; ++j) {
      const double bj = b[j];
      const double* aj = a + (u0 - j);
      for (int64_t l = 0; l < kLanes; ++l) acc[l] += aj[l] * bj;
    }
    for (int64_t l = 0; l < kLanes; ++l) {
      const int64_t u = u0 + l;
      for (int64_t j = shared_last + 1; j <= j_last_of(u); ++j) acc[l] += a[u - j] * b[j];
      out[u] = acc[l];
    }
  }
  for (int64_t u = u0; u < out_support; ++u)
    out[u] = convolution_entry(a, b, u, j_first_of(u), j_last_of(u));
  std::fill(out.begin() + out_support, out.end(), 0.0);
  return out_support;
}

}  // namespace

double power_by_squaring(double p, int64_t k) {
  double result = 1.0;
  double factor = p;
  for (uint64_t bits = static_cast<uint64_t>(k); bits != 0; bits >>= 1) {
    if (bits & 1) result *= factor;
    factor *= factor;
  }
  return result;
}

int64_t waiting_time_distrib_2(int64_t k, double p, double alpha, int64_t limit) {
  if (!(1.0 - alpha > 0.0)) return 0;
  const double w = power_by_squaring(p, k);
  double* last_k_prob = new (std::nothrow) double[k + 1];
  KIVO_CHECK_ALLOC(last_k_prob, "waiting_time_distrib_2()");
  // Ring of the last k + 1 terms: the term of position i - k - 1 leaves the ring into S
  // just before the term of position i takes its slot.
  double S = 0.0;
  double T = 0.0;
  int64_t i = 0;
  while (T < 1.0 - alpha && i <= limit) {
    const int64_t r = i % (k + 1);
    double term;
    if (i < k) {
      term = 0.0;
    } else if (i == k) {
      term = w;
    } else {
      S += last_k_prob[r];
      term = (1.0 - S) * ((1.0 - p) * w);
    }
    last_k_prob[r] = term;
    T += term;
    ++i;
  }
  delete[] last_k_prob;
  return i;
}

std::vector<double> randomwalk_probability_of_pos3(int64_t n, double x) {
  const int64_t size = 2 * n + 1;
  const char* function = "randomwalk_probability_of_pos3()";
  std::vector<double> u = zero_array(size, "u", function);
  std::vector<double> f = zero_array(size, "f", function);
  std::vector<double> t = zero_array(size, "t", function);
  // u: the distribution of the steps taken so far (base^m for the bits m of n used so
  // far, non-zero on 2m + 1 entries); f: the base, squared once per bit (one step at
  // first, non-zero on 3 entries, then on 2^(j+1) + 1 after j squarings).
  u[0] = 1.0;
  int64_t u_support = 1;
  f[0] = x / 2.0;
  if (size > 1) f[1] = 1.0 - x;
  if (size > 2) f[2] = x / 2.0;
  int64_t f_support = std::min<int64_t>(3, size);
  for (uint64_t bits = static_cast<uint64_t>(n); bits != 0; bits >>= 1) {
    if (bits & 1) {
      u_support = convolve_supported(f, f_support, u, u_support, t);
      std::swap(u, t);
    }
    // The square after the last bit would not be used.
    if ((bits >> 1) != 0) {
      f_support = convolve_supported(f, f_support, f, f_support, t);
      std::swap(f, t);
    }
  }
  return u;
}

int64_t delta_summary(int64_t n, double x, double alpha) {
  const std::vector<double> R = randomwalk_probability_of_pos3(n, x);
  double v = R[n];
  if (v < 1.0 - alpha && n > 0) {
    int64_t j = 1;
    for (;; ++j) {
      v = (R[n - j] + R[n + j]) + v;
      if (v >= 1.0 - alpha || j == n) break;
    }
    return j;
  }
  return 0;
}

void initialise_deltashift() {
  const int64_t count = 2 * gv_delta + 2;
  try {
    gv_delta_shift.assign(static_cast<size_t>(count), 0);
  } catch (const std::bad_alloc&) {
    allocation_failed("gv_delta_shift", "\"initialise_deltashift\"()");
  }
  // 0, -1, 1, -2, 2, ..., -delta, delta, -(delta + 1): nearer diagonals first.
  for (int64_t i = 0; i < count; ++i) {
    const int64_t s = (i % 2 == 0) ? 1 : -1;
    gv_delta_shift[i] = (i + 1) * s / 2;
  }
}

void compute_seed_hit_windows() {
  gv_mutation_fraction = static_cast<double>(gp_mutation_rate) / 100.0;
  gv_indel_fraction = static_cast<double>(gp_indel_rate) / 100.0;
  gv_alpha_fraction = static_cast<double>(gp_alpha) / 100.0;
  const int64_t k = gv_motif_bitweight[0] / 2;
  gv_rho = waiting_time_distrib_2(k, 1.0 - gv_mutation_fraction, gv_alpha_fraction, kMaxRho);
  if (gv_rho > kMaxRho)
    fatal("the seed-hit window rho would exceed " + std::to_string(kMaxRho) +
          " positions with these settings, so start-up would take too long : please lower the "
          "mutation rate (-m), raise alpha (-a) or use a lighter first seed (-p)");
  gv_delta = delta_summary(gv_rho, gv_indel_fraction, gv_alpha_fraction);
  gv_border_margin = gv_delta + gv_rho + 1;
  initialise_deltashift();
}
