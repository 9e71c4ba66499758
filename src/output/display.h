// The drawn alignment: the two aligned stretches letter by letter with a row of match
// symbols between them and a row of position marks above and below, in blocks of 80
// columns, written to the results stream.
#pragma once

#include <cstdint>

struct MA;

inline constexpr int64_t kDisplayColumns = 80;

// Draws one alignment and flushes the buffer. s1 = the letters of the alignment's
// first-file chunk on its strand, s2 = the letters of its second-file chunk.
void display_MA(const uint8_t* s1, const uint8_t* s2, const MA* ma);

// The pieces of the drawing (the buffer is shared by all of them).
void display_ungapped_segment(int64_t c1, int64_t reverse, const uint8_t* s1, int64_t b1,
                              const uint8_t* s2, int64_t b2, int64_t length);
void display_left_alignment_SG_Border_noflush(int64_t c1, int64_t reverse, const uint8_t* s1,
                                              int64_t b1, int64_t k1, const uint8_t* s2, int64_t b2,
                                              int64_t k2);
void display_alignment_SG_Border_noflush(int64_t c1, int64_t reverse, const uint8_t* s1, int64_t b1,
                                         int64_t k1, const uint8_t* s2, int64_t b2, int64_t k2);
void display_right_alignment_SG_Border_noflush(int64_t c1, int64_t reverse, const uint8_t* s1,
                                               int64_t b1, int64_t k1, const uint8_t* s2,
                                               int64_t b2, int64_t k2);

// Adds one column; positions are the 1-based positions shown in the marks (ignored on the
// side of a '-'). Flushes when the line is full.
void display_add_column(char first, int64_t first_pos, char symbol, char second,
                        int64_t second_pos);
// Prints the buffer (five lines and an empty line) and empties it; nothing when empty.
void display_flush();

// Characters of the decimal form of v.
int64_t number_width(int64_t v);
// '|' for equal folded codes, ':' for a transition-like pair, '.' otherwise.
char match_symbol(uint8_t x, uint8_t y);
