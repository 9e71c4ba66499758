#include "input/reverse.h"

#include <new>

#include "control/messages.h"
#include "control/settings.h"
#include "input/letters.h"

std::vector<uint8_t> CreateDataReverseComplement(const uint8_t* data, int64_t size, int64_t nbchunks,
                                                 const int64_t* chunksize, const int64_t* chunkstart) {
  std::vector<uint8_t> data_rev;
  try {
    data_rev.assign(static_cast<size_t>(size), kCodeN);
  } catch (const std::bad_alloc&) {
    allocation_failed("data_rev", "CreateDataReverseComplement()");
  }
  // Each chunk is reversed within its own range, so chunk k keeps its offset.
  for (int64_t k = 0; k < nbchunks; ++k) {
    const int64_t n = chunksize[k];
    if (n <= 0) continue;
    const uint8_t* in = data + chunkstart[k];
    uint8_t* out = data_rev.data() + chunkstart[k];
    for (int64_t i = 0; i < n; ++i) out[i] = letter_complement[in[n - 1 - i]];
  }
  return data_rev;
}

std::vector<int64_t> ComputeDotsTable(int64_t nbchunks, const int64_t* chunksize) {
  std::vector<int64_t> dots;
  try {
    dots.assign(static_cast<size_t>(nbchunks), 0);
  } catch (const std::bad_alloc&) {
    allocation_failed("dots", "ComputeDotsTable()");
  }
  int64_t total = 0;
  for (int64_t j = 0; j < nbchunks; ++j) total += chunksize[j];
  const int64_t width = gp_strands == 2 ? 40 : 80;
  // After chunk j the bar holds the smallest p with total * p >= width * (sizes so far).
  int64_t given = 0, so_far = 0;
  for (int64_t j = 0; j < nbchunks; ++j) {
    so_far += chunksize[j];
    while (total * given < width * so_far) {
      ++given;
      ++dots[j];
    }
  }
  return dots;
}
