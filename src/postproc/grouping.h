// Grouping: neighbouring alignments on nearby diagonals are merged in sweeps of growing
// windows along the second sequence.
#pragma once

struct Feature;

// Groups the pass's alignment list of f.
void regroup_MA_list(Feature* f);
