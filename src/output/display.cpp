#include "output/display.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "control/run_data.h"
#include "input/letters.h"
#include "output/formats.h"
#include "output/realign.h"
#include "search/records.h"

namespace {

// The five lines of the current block, in print order, and the columns in use (each
// thread that writes records draws its own).
enum Line { kMarks1 = 0, kLetters1, kSymbols, kLetters2, kMarks2, kLines };
thread_local char g_lines[kLines][kDisplayColumns + 1];
thread_local int64_t g_col = 0;

const RegionNames kDisplayNames = {"display_left_alignment_SG_Border_noflush()",
                                   "display_alignment_SG_Border_noflush()",
                                   "display_right_alignment_SG_Border_noflush()"};

// The column codes of the region being drawn; kept between regions to spare allocations.
thread_local std::vector<uint8_t> g_codes;

// A mark "|<position>" where it fits within the 80 columns, else a blank unless an earlier
// mark already runs through this column.
void put_mark(char* line, char letter, int64_t position) {
  if (letter != '-' && position % 10 == 0 &&
      number_width(position) + g_col <= kDisplayColumns - 1) {
    std::snprintf(line + g_col, static_cast<size_t>(kDisplayColumns + 1 - g_col), "|%ld",
                  static_cast<long>(position));
  } else if (line[g_col] == 0) {
    line[g_col] = ' ';
  }
}

// The position a first-sequence letter shows: forward-strand and 1-based.
int64_t shown_first_position(int64_t reverse, int64_t L1, int64_t p) {
  return reverse ? L1 - p : p + 1;
}

int64_t first_chunk_size(int64_t c1) { return first_file.chunksize[c1]; }

// Adds the columns of a realigned region in sequence order.
void draw_codes(int64_t c1, int64_t reverse, const uint8_t* s1, int64_t b1, const uint8_t* s2,
                int64_t b2) {
  const int64_t L1 = reverse ? first_chunk_size(c1) : 0;
  for_each_region_column(
      g_codes, b1, b2,
      [&](int64_t i, int64_t j) {
        display_add_column(letter_code_to_char[s1[i]], shown_first_position(reverse, L1, i),
                           match_symbol(s1[i], s2[j]), letter_code_to_char[s2[j]], j + 1);
      },
      [&](uint8_t, int64_t i) {
        display_add_column(letter_code_to_char[s1[i]], shown_first_position(reverse, L1, i), ' ', '-', 0);
      },
      [&](uint8_t, int64_t j) { display_add_column('-', 0, ' ', letter_code_to_char[s2[j]], j + 1); });
}

// Realigns and draws one region; a traceback that lost its way ends the region where its
// warning was written.
void draw_region(RegionKind kind, int64_t c1, int64_t reverse, const uint8_t* s1, int64_t b1,
                 int64_t k1, const uint8_t* s2, int64_t b2, int64_t k2) {
  // Abutting segments leave nothing to realign; overlapping ones (never built by the
  // extension) leave no region either.
  if (k1 < 0 || k2 < 0 || (k1 == 0 && k2 == 0)) return;
  realign_region(kind, s1, b1, k1, s2, b2, k2, kDisplayNames, g_codes);
  draw_codes(c1, reverse, s1, b1, s2, b2);
}

}  // namespace

int64_t number_width(int64_t v) {
  if (v == 0) return 1;
  int64_t width = v < 0 ? 1 : 0;
  for (; v != 0; v /= 10) ++width;
  return width;
}

char match_symbol(uint8_t x, uint8_t y) {
  const uint8_t fx = folded_code(x), fy = folded_code(y);
  if (fx == fy) return '|';
  return (fx ^ fy) == 2 ? ':' : '.';
}

void display_add_column(char first, int64_t first_pos, char symbol, char second,
                        int64_t second_pos) {
  put_mark(g_lines[kMarks1], first, first_pos);
  put_mark(g_lines[kMarks2], second, second_pos);
  g_lines[kLetters1][g_col] = first;
  g_lines[kSymbols][g_col] = symbol;
  g_lines[kLetters2][g_col] = second;
  if (++g_col == kDisplayColumns) display_flush();
}

void display_flush() {
  if (g_col == 0) return;
  // A mark begun near the end of the last block runs past it: cut it off together with
  // the blank before it.
  for (int line : {kMarks1, kMarks2}) {
    char* text = g_lines[line];
    if (text[g_col] == 0) continue;
    int64_t cut = 0;
    for (int64_t k = g_col - 1; k >= 1; --k) {
      if (text[k] == ' ') {
        cut = k;
        break;
      }
    }
    text[cut] = 0;
  }
  FILE* out = results_stream();
  for (auto& text : g_lines) {
    text[g_col] = 0;
    std::fputs(text, out);
    std::fputc('\n', out);
  }
  std::fputc('\n', out);
  std::memset(g_lines, 0, sizeof g_lines);
  g_col = 0;
}

void display_ungapped_segment(int64_t c1, int64_t reverse, const uint8_t* s1, int64_t b1,
                              const uint8_t* s2, int64_t b2, int64_t length) {
  const int64_t L1 = reverse ? first_chunk_size(c1) : 0;
  for (int64_t k = 0; k < length; ++k) {
    const uint8_t x = s1[b1 + k], y = s2[b2 + k];
    display_add_column(letter_code_to_char[x], shown_first_position(reverse, L1, b1 + k),
                       match_symbol(x, y), letter_code_to_char[y], b2 + k + 1);
  }
}

void display_left_alignment_SG_Border_noflush(int64_t c1, int64_t reverse, const uint8_t* s1,
                                              int64_t b1, int64_t k1, const uint8_t* s2, int64_t b2,
                                              int64_t k2) {
  draw_region(RegionKind::Left, c1, reverse, s1, b1, k1, s2, b2, k2);
}

void display_alignment_SG_Border_noflush(int64_t c1, int64_t reverse, const uint8_t* s1, int64_t b1,
                                         int64_t k1, const uint8_t* s2, int64_t b2, int64_t k2) {
  draw_region(RegionKind::Between, c1, reverse, s1, b1, k1, s2, b2, k2);
}

void display_right_alignment_SG_Border_noflush(int64_t c1, int64_t reverse, const uint8_t* s1,
                                               int64_t b1, int64_t k1, const uint8_t* s2,
                                               int64_t b2, int64_t k2) {
  draw_region(RegionKind::Right, c1, reverse, s1, b1, k1, s2, b2, k2);
}

void display_MA(const uint8_t* s1, const uint8_t* s2, const MA* ma) {
  const int64_t c1 = ma->first_chunk, reverse = ma->reverse;
  const Tuple* t = ma->tuples;
  if (t != nullptr) {
    const int64_t start1 = t->pos - t->diag - t->size, start2 = t->pos - t->size;
    if (ma->begin1 < start1 && ma->begin2 < start2)
      display_left_alignment_SG_Border_noflush(c1, reverse, s1, ma->begin1, start1 - ma->begin1, s2,
                                               ma->begin2, start2 - ma->begin2);
  }
  for (; t != nullptr; t = t->next) {
    const int64_t end1 = t->pos - t->diag, end2 = t->pos;
    display_ungapped_segment(c1, reverse, s1, end1 - t->size, s2, end2 - t->size, t->size);
    if (const Tuple* n = t->next) {
      const int64_t next1 = n->pos - n->diag - n->size, next2 = n->pos - n->size;
      display_alignment_SG_Border_noflush(c1, reverse, s1, end1, next1 - end1, s2, end2,
                                          next2 - end2);
    } else if (end2 < ma->end2 && end1 < ma->end1) {
      display_right_alignment_SG_Border_noflush(c1, reverse, s1, end1, ma->end1 - end1, s2, end2,
                                                ma->end2 - end2);
    }
  }
  display_flush();
}
