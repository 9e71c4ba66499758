// The data of a run that every stage reads: the two loaded files, the reverse complement
// of the first, the progress budget per first-file chunk and the two search states.
#pragma once

#include <cstdint>
#include <vector>

#include "input/fasta.h"

struct Feature;

// The first (indexed) file; with one input file a description sharing the second's letters.
extern SequenceData first_file;
// The second (scanned) file.
extern SequenceData second_file;
// Reverse complement of the first file's letters, chunk by chunk (built for reverse passes).
extern std::vector<uint8_t> data_rev;
// Progress dots per first-file chunk.
extern std::vector<int64_t> dots;
// The forward and reverse search states (created by the main flow).
extern Feature* forward_feature;
extern Feature* reverse_feature;
// Elapsed wall-clock seconds of the search and result writing.
extern int64_t elapsed_seconds;

// Empties all of the above (tests).
void reset_run_data();
