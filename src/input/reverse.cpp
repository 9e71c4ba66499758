// Not built yet.
#include "input/reverse.h"

std::vector<uint8_t> CreateDataReverseComplement(const uint8_t*, int64_t size, int64_t, const int64_t*,
                                                 const int64_t*) {
  return std::vector<uint8_t>(size);
}
std::vector<int64_t> ComputeDotsTable(int64_t nbchunks, const int64_t*) { return std::vector<int64_t>(nbchunks); }
