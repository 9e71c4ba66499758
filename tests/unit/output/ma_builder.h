// Hand-built alignments for the tests of the statistics and the result writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/letters.h"
#include "search/records.h"

// The letter codes of a text such as "ACGTn".
inline std::vector<uint8_t> codes_of(const std::string& text) {
  std::vector<uint8_t> out;
  for (unsigned char c : text) out.push_back(static_cast<uint8_t>(letter_code_of_byte[c]));
  return out;
}

// One ungapped segment: first-sequence start b1, second-sequence start b2, length.
struct Segment {
  int64_t b1, b2, size;
};

// An alignment over the segments, from (begin1, begin2) to (end1, end2); the statistics
// block is zeroed. Freed with free_MA.
inline MA* build_MA(int64_t begin1, int64_t begin2, int64_t end1, int64_t end2,
                    const std::vector<Segment>& segments, int64_t score = 100,
                    float entropy = 6.0f) {
  MA* ma = new MA();
  ma->begin1 = begin1;
  ma->begin2 = begin2;
  ma->end1 = end1;
  ma->end2 = end2;
  ma->score = score;
  ma->entropy = entropy;
  Tuple** link = &ma->tuples;
  for (const Segment& s : segments) {
    // A tuple stores its end on the second sequence and the diagonal end2 - end1.
    *link = CreateTuple(s.b2 + s.size, s.b2 - s.b1, s.size);
    link = &(*link)->next;
  }
  return ma;
}
