// Not built yet.
#include "output/realign.h"

bool realign_region(RegionKind, const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t,
                    const RegionNames&, std::vector<uint8_t>& codes) {
  codes.clear();
  return true;
}
