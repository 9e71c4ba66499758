// The three scans of a strand pass: seed hits of the second sequence against the index of
// the first, under the one-hit or two-hit criterion, grown into tuples and chains.
#pragma once

#include <cstdint>

struct Feature;

// One sequence against itself (one file of one chunk, forward strand).
void scan_self(const uint8_t* seq, int64_t len, Feature* f);
// The reverse complement of a sequence (first) against the sequence (second).
void scan_reverse(const uint8_t* first, const uint8_t* second, int64_t len, Feature* f);
// The first sequence against every chunk of the second file.
void Assemble(const uint8_t* first, int64_t len1, const uint8_t* data2, int64_t size2, int64_t nbchunks2,
              const int64_t* chunksize2, const int64_t* chunkstart2, Feature* f);
// Progress dots for position out of total.
void show_progress(int64_t position, int64_t total, Feature* f);
