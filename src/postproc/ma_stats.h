// Alignment statistics and the low-complexity filter of a pass's alignment list.
//
// The statistics walk visits an alignment's columns in sequence order: the realigned left
// border, each ungapped segment and the realigned region after it, the realigned right
// border. It counts mismatches by codon position, transitions, transversions, gap columns
// and openings, and the trinucleotides read on each sequence, in runs of matching columns
// and as aligned pairs (scratch tables of the Feature).
#pragma once

#include <cstdint>
#include <vector>

struct Feature;
struct MA;

// The three trinucleotide trackers of one walk (first sequence, second sequence, runs of
// matching columns); they carry over from piece to piece of the walk.
struct StatsTrackers {
  uint32_t first, second, match;
};

// Keeps the alignments of f's list above min_score and the entropy threshold, with their
// statistics filled; frees the others. measured, when given, says in list order which
// alignments already have their statistics (measure_MA_stats on any thread's scratch).
void filter_MA_list(Feature* f, const uint8_t* first_seq, const uint8_t* second_data,
                    const int64_t* second_chunkstart, const std::vector<char>* measured = nullptr);
// The statistics block, entropy and mutual information of one alignment, measured with
// scratch's tables.
void measure_MA_stats(Feature* scratch, MA* ma, const uint8_t* s1, const uint8_t* s2);
// Statistics of one alignment; true when it is to be removed. s2 = the letters of the
// alignment's second-file chunk.
bool compute_MA_stats(Feature* f, MA* ma, const uint8_t* s1, const uint8_t* s2);
// Redoes the statistics block, entropy and mutual information of an alignment whose
// tuple chain grew by a merge (no removal): the entropy becomes the smallest of its
// current value and the three table entropies of the new walk.
void recompute_MA_stats_after_merge(Feature* f, MA* ma, const uint8_t* s1, const uint8_t* s2);
// Entropy of a 64-entry count table, bits.
double table_entropy(const uint64_t* counts);
// Mutual information of the trinucleotide pair table, bits.
double trinucleotide_mutual_info(int64_t* const* tri_pair_count);

// ---- the column walk and its pieces (statistics block and tables must be zeroed) ------
void stats_walk_MA(const uint8_t* s1, const uint8_t* s2, MA* ma, Feature* f);
// Each piece takes the region's start and length on both sequences.
void stats_ungapped_segment(const uint8_t* s1, int64_t b1, int64_t k1, const uint8_t* s2,
                            int64_t b2, int64_t k2, StatsTrackers& tr, MA* ma, Feature* f);
void left_alignment_SG_stats_Border(const uint8_t* s1, int64_t b1, int64_t k1, const uint8_t* s2,
                                    int64_t b2, int64_t k2, StatsTrackers& tr, MA* ma, Feature* f);
void alignment_SG_stats_Border(const uint8_t* s1, int64_t b1, int64_t k1, const uint8_t* s2,
                               int64_t b2, int64_t k2, StatsTrackers& tr, MA* ma, Feature* f);
void right_alignment_SG_stats_Border(const uint8_t* s1, int64_t b1, int64_t k1, const uint8_t* s2,
                                     int64_t b2, int64_t k2, StatsTrackers& tr, MA* ma, Feature* f);
