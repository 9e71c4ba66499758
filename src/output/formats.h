// The result writer: the six formats, e-values, bit scores and the triplet probability.
#pragma once

#include <cstdint>
#include <cstdio>

struct MA;

// Writes the header of the -d mode and every record of the list (at most -O records) to
// the results stream; reports a failed write and exits with 1. With more than one thread,
// helper threads write the records into memory and the results stream takes them in
// order: the same bytes and messages.
void display_MA_list(MA* head, int64_t threads = 1);

double score_to_evalue(int64_t m, int64_t n, int64_t S, double K, double lambda);
double score_to_bitscore(int64_t S, double K, double lambda);
double triplet_probability(int64_t m1, int64_t m2, int64_t m3);

// The stream the results go to while display_MA_list runs (standard output or the -o file).
FILE* results_stream();
