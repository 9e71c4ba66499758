// The block columns of a PSL line: block count, block sizes, query starts and target
// starts of the gap-free blocks of an alignment.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct MA;

// The list kinds of display_PSL_blocks.
inline constexpr int kPslQueryStarts = 1;
inline constexpr int kPslTargetStarts = 2;
inline constexpr int kPslBlockSizes = 3;
inline constexpr int kPslBlockCount = 4;

// Walks the alignment and prints one block column to the results stream: "%ld" for the
// count, "%ld," per block for the others. s1 = the first-file chunk on the alignment's
// strand, s2 = the second-file chunk.
void display_PSL_blocks(const uint8_t* s1, const uint8_t* s2, const MA* ma, int kind);

// One gap-free block: its starts on the alignment's strand of the query (first sequence)
// and on the target (second sequence), and its length.
struct PslBlock {
  int64_t q_start, t_start, size;
};

// Every block of the alignment in sequence order, from one walk.
std::vector<PslBlock> PSL_blocks(const uint8_t* s1, const uint8_t* s2, const MA* ma);

// The inserts between consecutive blocks: the gap runs that skip query letters and those
// that skip target letters (a run that holds letters of both counts on both sides).
int64_t PSL_query_inserts(const std::vector<PslBlock>& blocks);
int64_t PSL_target_inserts(const std::vector<PslBlock>& blocks);

// The four block columns, as the four calls in the order 4, 3, 1, 2 would print them,
// separated by tabs and ended by a newline.
void print_PSL_block_columns(FILE* out, const std::vector<PslBlock>& blocks);
void display_PSL_block_columns(const uint8_t* s1, const uint8_t* s2, const MA* ma);
