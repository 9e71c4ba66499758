// Karlin-Altschul K computed the plain way: every step convolves the whole index range
// of the arrays, zero entries included. Reads the A/C/G/T scores of gv_score_matrix.
#pragma once

double naive_karlin_K(const double* pair_freq, double lambda);
