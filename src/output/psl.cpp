#include "output/psl.h"

#include <vector>

#include "output/formats.h"
#include "output/realign.h"
#include "search/records.h"

namespace {

const RegionNames kPslNames = {"left_alignment_SG_PSL_Border()", "alignment_SG_PSL_Border_noflush()",
                               "right_alignment_SG_PSL_Border()", "alignment_SG_PSL_Border()",
                               "right_alignment_SG_PSL_Border_noflush()"};

using Block = PslBlock;

// The walk over the columns: the current block, whether the last column was a gap, and
// the blocks already closed.
struct BlockWalk {
  Block current;
  bool in_gap = false;
  std::vector<Block> closed;
};

// The column codes of the region being walked; kept between regions to spare allocations
// (each thread that writes records has its own).
thread_local std::vector<uint8_t> g_codes;

// An aligned column at (i, j); after a gap run it opens the next block there.
void aligned_columns(BlockWalk& w, int64_t i, int64_t j, int64_t count) {
  if (count <= 0) return;
  if (w.in_gap) {
    w.current = Block{i, j, 0};
    w.in_gap = false;
  }
  w.current.size += count;
}

// The first gap column of a run closes the current block.
void gap_column(BlockWalk& w) {
  if (w.in_gap) return;
  w.closed.push_back(w.current);
  w.current.size = 0;
  w.in_gap = true;
}

void walk_region(BlockWalk& w, RegionKind kind, const uint8_t* s1, int64_t b1, int64_t k1,
                 const uint8_t* s2, int64_t b2, int64_t k2) {
  // Abutting segments leave nothing to realign; overlapping ones (never built by the
  // extension) leave no region either.
  if (k1 < 0 || k2 < 0 || (k1 == 0 && k2 == 0)) return;
  // A traceback that lost its way ends the region where its warning was written.
  realign_region(kind, s1, b1, k1, s2, b2, k2, kPslNames, g_codes);
  for_each_region_column(
      g_codes, b1, b2, [&](int64_t i, int64_t j) { aligned_columns(w, i, j, 1); },
      [&](uint8_t, int64_t) { gap_column(w); }, [&](uint8_t, int64_t) { gap_column(w); });
}

void left_alignment_SG_PSL_Border(const uint8_t* s1, int64_t b1, int64_t k1, const uint8_t* s2,
                                  int64_t b2, int64_t k2, BlockWalk& w) {
  walk_region(w, RegionKind::Left, s1, b1, k1, s2, b2, k2);
}

void alignment_SG_PSL_Border(const uint8_t* s1, int64_t b1, int64_t k1, const uint8_t* s2,
                             int64_t b2, int64_t k2, BlockWalk& w) {
  walk_region(w, RegionKind::Between, s1, b1, k1, s2, b2, k2);
}

void right_alignment_SG_PSL_Border(const uint8_t* s1, int64_t b1, int64_t k1, const uint8_t* s2,
                                   int64_t b2, int64_t k2, BlockWalk& w) {
  walk_region(w, RegionKind::Right, s1, b1, k1, s2, b2, k2);
}

}  // namespace

std::vector<PslBlock> PSL_blocks(const uint8_t* s1, const uint8_t* s2, const MA* ma) {
  BlockWalk w;
  w.current = Block{ma->begin1, ma->begin2, 0};
  const Tuple* t = ma->tuples;
  if (t != nullptr) {
    const int64_t start1 = t->pos - t->diag - t->size, start2 = t->pos - t->size;
    if (ma->begin1 < start1 && ma->begin2 < start2)
      left_alignment_SG_PSL_Border(s1, ma->begin1, start1 - ma->begin1, s2, ma->begin2,
                                   start2 - ma->begin2, w);
  }
  for (; t != nullptr; t = t->next) {
    const int64_t end1 = t->pos - t->diag, end2 = t->pos;
    aligned_columns(w, end1 - t->size, end2 - t->size, t->size);
    if (const Tuple* n = t->next) {
      const int64_t next1 = n->pos - n->diag - n->size, next2 = n->pos - n->size;
      alignment_SG_PSL_Border(s1, end1, next1 - end1, s2, end2, next2 - end2, w);
    } else if (end2 < ma->end2 && end1 < ma->end1) {
      right_alignment_SG_PSL_Border(s1, end1, ma->end1 - end1, s2, end2, ma->end2 - end2, w);
    }
  }
  // A walk that ends in a gap run has already closed its last block: the empty block
  // after it holds no column, and PSL readers refuse it.
  if (!w.in_gap) w.closed.push_back(w.current);
  return std::move(w.closed);
}

namespace {

void print_column(FILE* out, const std::vector<Block>& blocks, int kind) {
  if (kind == kPslBlockCount) {
    std::fprintf(out, "%ld", static_cast<long>(blocks.size()));
    return;
  }
  for (const Block& b : blocks) {
    const int64_t v = kind == kPslQueryStarts    ? b.q_start
                      : kind == kPslTargetStarts ? b.t_start
                                                 : b.size;
    std::fprintf(out, "%ld,", static_cast<long>(v));
  }
}

}  // namespace

void display_PSL_blocks(const uint8_t* s1, const uint8_t* s2, const MA* ma, int kind) {
  print_column(results_stream(), PSL_blocks(s1, s2, ma), kind);
}

int64_t PSL_query_inserts(const std::vector<PslBlock>& blocks) {
  int64_t inserts = 0;
  for (size_t k = 1; k < blocks.size(); ++k)
    if (blocks[k].q_start > blocks[k - 1].q_start + blocks[k - 1].size) ++inserts;
  return inserts;
}

int64_t PSL_target_inserts(const std::vector<PslBlock>& blocks) {
  int64_t inserts = 0;
  for (size_t k = 1; k < blocks.size(); ++k)
    if (blocks[k].t_start > blocks[k - 1].t_start + blocks[k - 1].size) ++inserts;
  return inserts;
}

void display_PSL_block_columns(const uint8_t* s1, const uint8_t* s2, const MA* ma) {
  print_PSL_block_columns(results_stream(), PSL_blocks(s1, s2, ma));
}

void print_PSL_block_columns(FILE* out, const std::vector<PslBlock>& blocks) {
  print_column(out, blocks, kPslBlockCount);
  std::fputc('\t', out);
  print_column(out, blocks, kPslBlockSizes);
  std::fputc('\t', out);
  print_column(out, blocks, kPslQueryStarts);
  std::fputc('\t', out);
  print_column(out, blocks, kPslTargetStarts);
  std::fputc('\n', out);
}
