// Seed-hit windows: rho (distance between hits of one chain), delta (diagonal drift) and
// the order in which neighbouring diagonals are tried.
#pragma once

#include <cstdint>
#include <vector>

// p^k by binary exponentiation.
double power_by_squaring(double p, int64_t k);
// Positions within which a run of k matches (match probability p) occurs with
// probability at least 1 - alpha.
int64_t waiting_time_distrib_2(int64_t k, double p, double alpha);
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
