// The run report on standard error: parameters, score matrix, statistics, counters, times.
#pragma once

void display_parameters();
void display_score_matrix();
void display_statistics();
