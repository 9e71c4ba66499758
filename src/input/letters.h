// The 32-letter code of every sequence: codes 0..15 are A C G T R Y N U K W S M V H D B,
// 16..31 the same letters in lower case (upper-case code + 16).
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kLetterCodes = 32;
inline constexpr uint8_t kCodeA = 0, kCodeC = 1, kCodeG = 2, kCodeT = 3, kCodeN = 6, kCodeU = 7;
inline constexpr uint8_t kLowerCaseBit = 16;

// Code -> printed letter: "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb".
extern const char letter_code_to_char[kLetterCodes + 1];
// Nucleotide value of a code: A 0, C 1, G 2, T and U 3, every other letter 0.
extern const int64_t letter_value[kLetterCodes];
// Code of the complementary letter, in the same case.
extern const uint8_t letter_complement[kLetterCodes];
// 1 for a letter that stops a seed window (ambiguous letters; lower case under -l).
extern uint8_t letter_masked[kLetterCodes];

// Byte -> letter code, or -1 for a byte that is not one of the 32 letters.
extern const std::array<int8_t, 256> letter_code_of_byte;

// Restores letter_masked to its built-in state (no lower-case masking).
void reset_letter_masks();
// Masks the sixteen lower-case codes (option -l).
void mask_lowercase_letters();

// Code modulo 16 with U folded to T: two letters match when their folded codes are equal.
inline uint8_t folded_code(uint8_t code) {
  uint8_t f = code & 15;
  return f == kCodeU ? kCodeT : f;
}
