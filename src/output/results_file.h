// The -o results file, written whole or not at all: the results go to a new file beside
// it, which replaces it only once its last byte is written and synced. A failure (a full
// disk, a write error, a signal that ends the run meanwhile) leaves the file as it was and
// removes the new one. FIFOs, terminals and devices are written directly.
#pragma once

#include <cstdio>
#include <string>

// Where the results named path go; nullptr when no file could be created there.
FILE* open_results_file(const std::string& path);

// Flushes, syncs and closes out and, for a regular file, puts the new file in place of the
// old one. False when any of it failed (the old file then stays as it was).
bool finish_results_file(FILE* out);
