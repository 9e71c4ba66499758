// The byte copies of the scores that the vector kernels read, made once a pass on each
// thread by a living BridgeScores (search/bridge_vector.h), since gv_score_matrix cannot
// change during a pass. Outside of a pass nothing is copied and the kernels work from
// gv_score_matrix itself.
#pragma once

#include <cstdint>

// Whether the vector builds are compiled for this processor family at all; elsewhere only
// the plain kernels exist.
#if defined(__x86_64__) || defined(__i386__)
#define KIVO_X86 1
#else
#define KIVO_X86 0
#endif

struct ScoreBytes {
  bool ready = false;   // every one of the 32 x 32 scores fits a byte: row and column hold them
  int64_t largest = 0;  // largest |score|
  alignas(16) int8_t row[32][32];     // row[a][b] = score(a, b)
  alignas(16) int8_t column[32][32];  // column[b][a] = score(a, b)
  // The sixteen scores of A, C, G, T as bytes, cell 4 * first letter + second letter.
  enum AcgtState : uint8_t { kAcgtUncopied, kAcgtInBytes, kAcgtTooWide } acgt_state = kAcgtUncopied;
  alignas(16) int8_t acgt[16];
};

// This thread's copy.
ScoreBytes& pass_score_bytes();
