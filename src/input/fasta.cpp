#include "input/fasta.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "control/messages.h"
#include "input/letters.h"

namespace {

// What a byte of the file is to the reader.
enum ByteClass : uint8_t { kLetter, kEndOfLine, kHeader, kBlank, kOther };

constexpr std::array<uint8_t, 256> make_byte_classes() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = kOther;
  const char* letters = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";
  for (int c = 0; c < kLetterCodes; ++c) t[static_cast<unsigned char>(letters[c])] = kLetter;
  t['\n'] = t['\r'] = kEndOfLine;
  t['>'] = t['#'] = t[':'] = kHeader;
  t[' '] = t['\t'] = kBlank;
  return t;
}
constexpr std::array<uint8_t, 256> kByteClass = make_byte_classes();

// Nucleotide value of a letter code for the counts: A 0, C 1, G 2, T and U 3, any case;
// 4 for an ambiguous letter, which counts nowhere.
constexpr std::array<uint8_t, kLetterCodes> make_count_values() {
  std::array<uint8_t, kLetterCodes> t{};
  for (int code = 0; code < kLetterCodes; ++code) {
    const int upper = code & 15;
    t[code] = upper <= kCodeT ? upper : upper == kCodeU ? kCodeT : 4;
  }
  return t;
}
constexpr std::array<uint8_t, kLetterCodes> kCountValue = make_count_values();

constexpr size_t kMaxNameBytes = 1024;
constexpr size_t kReadBlock = size_t(1) << 22;

long windows_line(int64_t line) { return static_cast<long>((line + 1) / 2); }

// A growable byte buffer without the zero-fill of a vector: the blocks go straight in.
struct ByteBuffer {
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { std::free(data); }
  // Hands the block over to the caller, who frees it with std::free.
  uint8_t* release() {
    uint8_t* block = data;
    data = nullptr;
    size = capacity = 0;
    return block;
  }
  bool reserve(size_t wanted) {
    if (wanted <= capacity) return true;
    void* grown = std::realloc(data, wanted);
    if (grown == nullptr) return false;
    data = static_cast<uint8_t*>(grown);
    capacity = wanted;
    return true;
  }
};

// The plain size of a regular file, so that one reservation holds every block and the copy
// never moves: the file's size, or for a gzip file the size its trailer records (modulo
// 2^32, and only the last member's; the buffer still grows when the guess falls short).
// The trailer is only believed up to what deflate can expand the file to: a damaged or
// forged one would otherwise reserve gigabytes for a file of a few bytes and end the run
// with an allocation error instead of the damage.
// deflate stores at most about 1032 plain bytes per byte of compressed data
constexpr size_t kMostDeflateExpansion = 1032;

size_t expected_plain_size(const std::string& filename) {
  struct stat st;
  if (stat(filename.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  size_t guess = static_cast<size_t>(st.st_size);
  const int fd = open(filename.c_str(), O_RDONLY);
  if (fd < 0) return guess;
  unsigned char magic[2], trailer[4];
  if (st.st_size >= 18 && pread(fd, magic, 2, 0) == 2 && magic[0] == 0x1f && magic[1] == 0x8b &&
      pread(fd, trailer, 4, st.st_size - 4) == 4) {
    const size_t recorded = static_cast<size_t>(trailer[0]) | static_cast<size_t>(trailer[1]) << 8 |
                            static_cast<size_t>(trailer[2]) << 16 | static_cast<size_t>(trailer[3]) << 24;
    guess = std::max(guess, std::min(recorded, guess * kMostDeflateExpansion));
  }
  close(fd);
  return guess;
}

// Why an input could not be read: the system error number, or, for compressed data that
// is cut short or damaged, zlib's own description of the fault (errno is then 0).
struct ReadFailure {
  int error_number = 0;
  std::string damage;
  bool out_of_memory = false;  // zlib found no memory for its buffers: not a fault of the file
};

// Fills failure from the stream's state; true when the stream holds a fault. zlib puts
// the file name before its description, which the error line already names.
bool stream_failed(gzFile in, const std::string& filename, int read_errno, ReadFailure& failure) {
  int zerr = Z_OK;
  const char* text = gzerror(in, &zerr);
  if (zerr == Z_OK) return false;
  if (zerr == Z_MEM_ERROR) {
    failure.out_of_memory = true;
    return true;
  }
  if (zerr == Z_ERRNO) {
    failure.error_number = read_errno != 0 ? read_errno : EIO;
    return true;
  }
  std::string damage = text != nullptr ? text : "";
  const std::string prefix = filename + ": ";
  if (damage.compare(0, prefix.size(), prefix) == 0) damage.erase(0, prefix.size());
  failure.damage = damage.empty() ? "invalid compressed data" : damage;
  return true;
}

// The whole input in memory, read once through zlib (plain files pass through unchanged,
// so pipes and compressed files need no rewind). A compressed stream that ends early or
// fails its checks is a failure: its letters would otherwise be lost without a word.
bool read_whole_input(const std::string& filename, ByteBuffer& bytes, ReadFailure& failure) {
  errno = 0;
  gzFile in = gzopen(filename.c_str(), "rb");
  if (in == nullptr) {
    failure.error_number = errno != 0 ? errno : ENOMEM;
    failure.out_of_memory = failure.error_number == ENOMEM;
    return false;
  }
  gzbuffer(in, 1 << 20);
  if (!bytes.reserve(expected_plain_size(filename) + kReadBlock)) allocation_failed("data", "CreateData()");
  for (;;) {
    if (bytes.capacity - bytes.size < kReadBlock &&
        !bytes.reserve(std::max(bytes.capacity * 2, bytes.size + kReadBlock)))
      allocation_failed("data", "CreateData()");
    errno = 0;
    const int n = gzread(in, bytes.data + bytes.size, static_cast<unsigned>(kReadBlock));
    const int read_errno = errno;
    if (n < 0 || (n == 0 && stream_failed(in, filename, read_errno, failure))) {
      if (n < 0 && !stream_failed(in, filename, read_errno, failure)) failure.error_number = EIO;
      gzclose(in);
      return false;
    }
    if (n == 0) break;
    bytes.size += static_cast<size_t>(n);
  }
  if (gzclose(in) != Z_OK) {
    failure.damage = "unexpected end of file";
    return false;
  }
  return true;
}

struct FirstPassCounts {
  int64_t letters = 0;
  int64_t headers = 0;
};

// Checks the bytes and counts letters and header lines.
FirstPassCounts first_pass(const std::string& filename, const uint8_t* bytes, size_t length) {
  FirstPassCounts counts;
  int64_t line = 1, column = 1;
  bool reported[256] = {};
  size_t i = 0;
  while (i < length) {
    const uint8_t c = bytes[i++];
    switch (kByteClass[c]) {
      case kLetter: {
        // Sequence lines are long runs of letters: count a run in one go.
        const size_t run_start = i - 1;
        while (i < length && kByteClass[bytes[i]] == kLetter) ++i;
        counts.letters += static_cast<int64_t>(i - run_start);
        column += static_cast<int64_t>(i - run_start);
        break;
      }
      case kEndOfLine:
        ++line;
        column = 1;
        break;
      case kHeader:
        if (column != 1) {
          message_printf("* Error : file \"%s\" : invalid header char '%c' on Unix line %ld (Windows line %ld), column %ld\n",
                         filename.c_str(), c, static_cast<long>(line), windows_line(line), static_cast<long>(column));
          end_run(kExitFailure);
        }
        ++counts.headers;
        // The rest of a header line is its name: skip it with its end-of-line byte.
        while (i < length && kByteClass[bytes[i]] != kEndOfLine) ++i;
        if (i < length) ++i;
        ++line;
        column = 1;
        break;
      case kBlank:
        ++column;
        break;
      default:
        if (!reported[c]) {
          reported[c] = true;
          message_printf("* Warning : file \"%s\" : invalid character '%c' (\"0x%2X\") on Unix line %ld (Windows line %ld), "
                         "column %ld (ignored and not reported anymore on this file)\n",
                         filename.c_str(), c, static_cast<unsigned>(c), static_cast<long>(line), windows_line(line),
                         static_cast<long>(column));
        }
        ++column;
        break;
    }
  }
  return counts;
}

template <typename Vector>
void allocate_table(Vector& table, size_t entries, const char* name) {
  try {
    table.assign(entries, typename Vector::value_type());
  } catch (const std::bad_alloc&) {
    allocation_failed(name, "CreateData()");
  }
}

struct SecondPassResult {
  int64_t chunks;   // chunks found, 0 when the whole file is to be one chunk
  int64_t written;  // end of the positions ever written (the rest holds no letter)
};

// Fills the letters, the chunk tables and the raw counts. data may be bytes itself: a
// letter is written at or before the position it was read from, and header names are read
// ahead of every write, so the input can be decoded in place.
SecondPassResult second_pass(const uint8_t* bytes, size_t length, uint8_t* data, SequenceData& out) {
  int64_t j = 0, n = 0, start = 0;
  int64_t before_first_header = 0;  // letters written before the first header
  int triplet_values = 0;  // values held by the triplet, at most 3
  unsigned triplet = 0;    // the last three values, oldest in the high bits
  // Counted in locals (the letter stores could otherwise alias them), added at the end.
  // Entry 64 takes the pushes before a triplet is full.
  uint64_t bases[4] = {0, 0, 0, 0};
  uint64_t trinucleotides[65] = {};
  size_t i = 0;
  while (i < length) {
    const uint8_t c = bytes[i++];
    const uint8_t kind = kByteClass[c];
    if (kind == kLetter) {
      const uint8_t code = static_cast<uint8_t>(letter_code_of_byte[c]);
      data[j++] = code;
      const unsigned v = kCountValue[code];
      if (v < 4) {
        ++bases[v];
        triplet = ((triplet << 2) | v) & 63;
        triplet_values += triplet_values < 3;
        ++trinucleotides[triplet_values == 3 ? triplet : 64];
      }
    } else if (kind == kHeader) {
      int64_t k;
      if (n == 0) {
        k = 0;
        before_first_header = j;
        j = 0;  // letters before the first header belong to no chunk
      } else if (j > start) {
        out.chunksize[n - 1] = j - start;
        k = n;
      } else {
        k = n - 1;  // the previous record is empty: this header takes its slot
      }
      out.chunkstart[k] = j;
      const size_t name_begin = i;
      while (i < length && kByteClass[bytes[i]] != kEndOfLine) ++i;
      const size_t kept = std::min(i - name_begin, kMaxNameBytes);
      std::string name;
      try {
        name.assign(reinterpret_cast<const char*>(bytes + name_begin), kept);
      } catch (const std::bad_alloc&) {
        allocation_failed("chunkname[j]", "CreateData()");
      }
      for (char& ch : name)
        if (ch == ' ' || ch == '\t') ch = '_';
      out.chunkname[k] = std::move(name);
      n = k + 1;
      start = j;
      triplet_values = 0;
      triplet = 0;
    }
  }
  for (int b = 0; b < 4; ++b) out.base_count[b] += bases[b];
  for (int t = 0; t < 64; ++t) out.trinucleotide_count[t] += trinucleotides[t];
  const int64_t written = std::max(j, before_first_header);
  if (n > 0 && j > start) {
    out.chunksize[n - 1] = j - start;
    return {n, written};
  }
  if (n > 1) return {n - 1, written};  // an empty last record is dropped
  return {0, written};                 // no usable record: the whole file is one chunk
}

// Each count also counts its reverse complement, so that the tables describe both strands.
void make_strand_symmetric(SequenceData& out) {
  const uint64_t a = out.base_count[0], c = out.base_count[1], g = out.base_count[2], t = out.base_count[3];
  out.base_count[0] = a + t;
  out.base_count[1] = c + g;
  out.base_count[2] = g + c;
  out.base_count[3] = t + a;
  uint64_t before[64];
  std::memcpy(before, out.trinucleotide_count, sizeof before);
  for (int code = 0; code < 64; ++code) {
    const int b1 = code >> 4, b2 = (code >> 2) & 3, b3 = code & 3;
    const int reverse_complement = 16 * (3 - b3) + 4 * (3 - b2) + (3 - b1);
    out.trinucleotide_count[code] = before[code] + before[reverse_complement];
  }
}

}  // namespace

namespace {

// Compressed formats that zlib does not read: their bytes would otherwise be taken for
// letters (a screenful of invalid-character warnings, then a header error). Known by their
// first bytes; the message says how to read the file anyway.
struct OtherCompression {
  const char* magic;
  size_t length;
  const char* format;
  const char* reader;
};
constexpr OtherCompression kOtherCompressions[] = {
    {"BZh", 3, "bzip2", "bzcat"},
    {"\xFD" "7zXZ\x00", 6, "xz", "xzcat"},
    {"\x28\xB5\x2F\xFD", 4, "zstd", "zstdcat"},
};

void refuse_other_compression(const std::string& filename, const uint8_t* bytes, size_t length) {
  for (const OtherCompression& c : kOtherCompressions) {
    if (length < c.length || std::memcmp(bytes, c.magic, c.length) != 0) continue;
    message_printf("* Error : file \"%s\" : compressed with %s, which is not read : decompress it first, "
                   "for example with <(%s %s)\n",
                   filename.c_str(), c.format, c.reader, filename.c_str());
    end_run(kExitFailure);
  }
}

[[noreturn]] void empty_file(const std::string& filename) {
  message_printf("* Error : empty file \"%s\"\n", filename.c_str());
  end_run(kExitFailure);
}

// Everything but the ownership of data, which holds room for counts.letters codes.
void fill_sequence_data(const std::string& filename, const uint8_t* bytes, size_t length,
                        const FirstPassCounts& counts, uint8_t* data, SequenceData& out) {
  out.filename = filename;
  out.data = data;
  out.size = counts.letters;
  const size_t slots = static_cast<size_t>(counts.headers);
  allocate_table(out.chunkname, slots, "chunkname");
  allocate_table(out.chunksize, slots, "chunksize");
  allocate_table(out.chunkstart, slots, "chunkstart");

  const SecondPassResult result = second_pass(bytes, length, data, out);
  // Positions left over when letters before the first header are dropped hold N, which
  // no seed key covers.
  std::memset(data + result.written, kCodeN, static_cast<size_t>(counts.letters - result.written));
  if (result.chunks > 0) {
    out.nbchunks = result.chunks;
    out.chunkname.resize(static_cast<size_t>(result.chunks));
    out.chunksize.resize(static_cast<size_t>(result.chunks));
    out.chunkstart.resize(static_cast<size_t>(result.chunks));
  } else {
    allocate_table(out.chunkname, 1, "chunkname");
    allocate_table(out.chunksize, 1, "chunksize");
    allocate_table(out.chunkstart, 1, "chunkstart");
    out.chunkname[0] = filename;
    out.chunksize[0] = counts.letters;
    out.chunkstart[0] = 0;
    out.nbchunks = 1;
  }
  make_strand_symmetric(out);
}

std::shared_ptr<uint8_t[]> owned_by_free(uint8_t* block) {
  return std::shared_ptr<uint8_t[]>(block, [](uint8_t* p) { std::free(p); });
}

}  // namespace

void CreateDataFromBytes(const std::string& filename, const uint8_t* bytes, size_t length, SequenceData& out) {
  refuse_other_compression(filename, bytes, length);
  const FirstPassCounts counts = first_pass(filename, bytes, length);
  if (counts.letters == 0) empty_file(filename);
  uint8_t* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(counts.letters)));
  KIVO_CHECK_ALLOC(data, "CreateData()");
  out.storage = owned_by_free(data);
  fill_sequence_data(filename, bytes, length, counts, data, out);
}

void CreateData(const std::string& filename, SequenceData& out) {
  ByteBuffer bytes;
  ReadFailure failure;
  if (!read_whole_input(filename, bytes, failure)) {
    if (failure.out_of_memory) allocation_failed("data", "CreateData()");
    if (failure.damage.empty())
      message_printf("* Error : unable to open \"%s\": errno = %d \n", filename.c_str(), failure.error_number);
    else
      message_printf("* Error : file \"%s\" : damaged compressed data (%s)\n", filename.c_str(),
                     failure.damage.c_str());
    end_run(kExitFailure);
  }
  refuse_other_compression(filename, bytes.data, bytes.size);
  const FirstPassCounts counts = first_pass(filename, bytes.data, bytes.size);
  if (counts.letters == 0) empty_file(filename);
  // The letters are decoded over the input copy itself, which then shrinks to them: the
  // file is held in memory once.
  const size_t length = bytes.size;
  uint8_t* block = bytes.release();
  fill_sequence_data(filename, block, length, counts, block, out);
  if (void* shrunk = std::realloc(block, static_cast<size_t>(counts.letters))) block = static_cast<uint8_t*>(shrunk);
  out.storage = owned_by_free(block);
  out.data = block;
}

bool input_file_can_be_opened(const std::string& filename, int* error_number) {
  struct stat st;
  if (stat(filename.c_str(), &st) != 0) {
    if (error_number != nullptr) *error_number = errno;
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    // Opening and closing a regular file consumes nothing.
    FILE* f = std::fopen(filename.c_str(), "rb");
    if (f == nullptr) {
      if (error_number != nullptr) *error_number = errno;
      return false;
    }
    std::fclose(f);
    return true;
  }
  // A pipe or a device is checked without opening it, so that no byte of it is lost.
  if (access(filename.c_str(), R_OK) != 0) {
    if (error_number != nullptr) *error_number = errno;
    return false;
  }
  return true;
}
