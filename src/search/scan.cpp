// Not built yet.
#include "search/scan.h"

void scan_self(const uint8_t*, int64_t, Feature*) {}
void scan_reverse(const uint8_t*, const uint8_t*, int64_t, Feature*) {}
void Assemble(const uint8_t*, int64_t, const uint8_t*, int64_t, int64_t, const int64_t*, const int64_t*, Feature*) {}
void show_progress(int64_t, int64_t, Feature*) {}
