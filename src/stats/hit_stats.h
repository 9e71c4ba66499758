// Seed-hit windows: rho (distance between hits of one chain), delta (diagonal drift) and
// the order in which neighbouring diagonals are tried.
#pragma once

#include <cstdint>
#include <vector>

// p^k by binary exponentiation.
double power_by_squaring(double p, int64_t k);
// The largest seed-hit window rho accepted at start-up: the random walk over rho steps
// costs about rho^2 multiply-adds: 0.6 s measured at rho 36569 (-m 63), so start-up
// stays under a second up to this bound (bench/startup_stats_bench).
inline constexpr int64_t kMaxRho = 40000;

// Positions within which a run of k matches (match probability p) occurs with
// probability at least 1 - alpha. The walk stops after position limit: a result above
// limit only says that the window is longer than limit.
int64_t waiting_time_distrib_2(int64_t k, double p, double alpha,
                               int64_t limit = INT64_MAX - 1);
// Distribution of a random walk of n steps (-1, 0, +1 with x/2, 1 - x, x/2): 2n + 1 entries,
// entry n + d = probability of final position d.
std::vector<double> randomwalk_probability_of_pos3(int64_t n, double x);
// Smallest half-width around 0 holding probability 1 - alpha, capped at n.
int64_t delta_summary(int64_t n, double x, double alpha);
// Fills gv_delta_shift from gv_delta.
void initialise_deltashift();
// Start-up: the three fractions, gv_rho, gv_delta, gv_border_margin and gv_delta_shift.
// Stops with an error when rho would make start-up too slow.
void compute_seed_hit_windows();
