// Not built yet.
#include "seeds/key_index.h"

int64_t seed_key(const uint8_t*, int64_t, int64_t) { return kNoKey; }
int64_t* CreateKeyList(const uint8_t*, int64_t, int64_t, int64_t* size_in_bytes, Feature*) {
  *size_in_bytes = 0;
  return nullptr;
}
