// Alignment statistics and the low-complexity filter of a pass's alignment list.
#pragma once

#include <cstdint>

struct Feature;
struct MA;

// Keeps the alignments of f's list above min_score and the entropy threshold, with their
// statistics filled; frees the others.
void filter_MA_list(Feature* f, const uint8_t* first_seq, const uint8_t* second_data,
                    const int64_t* second_chunkstart);
// Statistics of one alignment; true when it is to be removed. s2 = the letters of the
// alignment's second-file chunk.
bool compute_MA_stats(Feature* f, MA* ma, const uint8_t* s1, const uint8_t* s2);
// Redoes the statistics block, entropy and mutual information of an alignment whose
// tuple chain grew by a merge (no removal).
void recompute_MA_stats_after_merge(Feature* f, MA* ma, const uint8_t* s1, const uint8_t* s2);
// Entropy of a 64-entry count table, bits.
double table_entropy(const uint64_t* counts);
// Mutual information of the trinucleotide pair table, bits.
double trinucleotide_mutual_info(int64_t* const* tri_pair_count);
