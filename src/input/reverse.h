// The reverse complement of the first file, chunk by chunk, and the progress budget
// (dots) of each of its chunks.
#pragma once

#include <cstdint>
#include <vector>

// Letters of every chunk reversed and complemented in place of the same offsets.
std::vector<uint8_t> CreateDataReverseComplement(const uint8_t* data, int64_t size, int64_t nbchunks,
                                                 const int64_t* chunksize, const int64_t* chunkstart);

// Shares a bar of 40 dots (both strands) or 80 dots among the chunks by their sizes.
std::vector<int64_t> ComputeDotsTable(int64_t nbchunks, const int64_t* chunksize);
