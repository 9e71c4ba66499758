// The multi-FASTA reader: one file (plain, gzip-compressed or a pipe) into one array of
// letter codes cut into chunks, with the file's base and trinucleotide composition.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One loaded multi-FASTA file. Positions are 0-based offsets into data.
struct SequenceData {
  std::string filename;                  // the name as typed on the command line
  std::shared_ptr<uint8_t[]> storage;    // owns the letters (shared by both files of a self-comparison)
  uint8_t* data = nullptr;               // size letter codes, chunk after chunk
  int64_t size = 0;                      // letters counted in the file (letters before the first header included)
  int64_t nbchunks = 0;                  // at least 1 once loaded
  std::vector<std::string> chunkname;    // each chunk's header line (blanks turned into '_', at most 1024 bytes)
  std::vector<int64_t> chunksize;        // letters of each chunk, at least 1
  std::vector<int64_t> chunkstart;       // offset of each chunk's first letter in data
  uint64_t base_count[4] = {0, 0, 0, 0};  // A C G T, strand-symmetric
  uint64_t trinucleotide_count[64] = {};  // by code 16*b1 + 4*b2 + b3, strand-symmetric
};

// Loads the file named filename into out (counts are added to out's tables).
// Ends the program with status 1 on an unreadable file, a misplaced header character or
// a file without any letter.
void CreateData(const std::string& filename, SequenceData& out);

// The same reader over bytes already in memory (filename is used in the messages).
void CreateDataFromBytes(const std::string& filename, const uint8_t* bytes, size_t length,
                         SequenceData& out);

// Whether a file can be opened for reading, without consuming it when it is a pipe.
bool input_file_can_be_opened(const std::string& filename, int* error_number);
