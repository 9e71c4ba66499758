/*
 * Constant tables translate between bytes, letter codes, values and complements, while the
 * writable letter_masked starts in its built-in state and is switched by the two functions at the
 * end.
 */
#include "input/letters.h"

const char letter_code_to_char[kLetterCodes + 1] = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";

const int64_t letter_value[kLetterCodes] = {
    0, 1, 2, 3, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 2, 3, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0};

// A<->T, C<->G, R<->Y, K<->M, V<->B, H<->D; N, W, S are their own complements; U -> A.
const uint8_t letter_complement[kLetterCodes] = {
    3, 2, 1, 0, 5, 4, 6, 0, 11, 9, 10, 8, 15, 14, 13, 12,
    19, 18, 17, 16, 21, 20, 22, 16, 27, 25, 26, 24, 31, 30, 29, 28};

namespace {
// Must stay equal to the initializer of letter_masked, since reset_letter_masks copies it back.
constexpr uint8_t kBuiltinMasks[kLetterCodes] = {
    0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1,
    0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};

constexpr std::array<int8_t, 256> make_byte_table() {
  std::array<int8_t, 256> t{};
  // Zero is the code of A, so other bytes need -1.
  for (int i = 0; i < 256; ++i) t[i] = -1;
  // Same order as letter_code_to_char: 'a' at index 16 gets code 16, which is A's 0 plus
  // kLowerCaseBit.
  const char* letters = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";
  for (int c = 0; c < kLetterCodes; ++c) t[static_cast<unsigned char>(letters[c])] = static_cast<int8_t>(c);
  return t;
}
}  // namespace

uint8_t letter_masked[kLetterCodes] = {
    0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1,
    0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};

const std::array<int8_t, 256> letter_code_of_byte = make_byte_table();

void reset_letter_masks() {
  for (int c = 0; c < kLetterCodes; ++c) letter_masked[c] = kBuiltinMasks[c];
}

void mask_lowercase_letters() {
  // Upper-case entries keep their state; a later reset_letter_masks undoes this.
  for (int c = kLowerCaseBit; c < kLetterCodes; ++c) letter_masked[c] = 1;
}
