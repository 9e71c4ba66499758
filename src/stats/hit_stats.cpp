// Not built yet.
#include "stats/hit_stats.h"

double power_by_squaring(double, int64_t) { return 1.0; }
int64_t waiting_time_distrib_2(int64_t, double, double) { return 0; }
std::vector<double> randomwalk_probability_of_pos3(int64_t n, double) { return std::vector<double>(2 * n + 1); }
int64_t delta_summary(int64_t, double, double) { return 0; }
void initialise_deltashift() {}
void compute_seed_hit_windows() {}
