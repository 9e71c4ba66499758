/*
 * Checks how FASTA text becomes letter codes, chunks and base and triplet counts. Text goes in
 * either from memory through CreateDataFromBytes or from a plain or gzip file through CreateData,
 * and both ways must give the same data. Bad input either draws a warning and is skipped or ends
 * the run with status 1; the latter is tested in a child process. The fixture restores the default
 * settings before each test.
 */
#include "input/fasta.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>
#include <zlib.h>

#include "control/settings.h"
#include "input/letters.h"

namespace {

// The default name matters: it appears in the expected messages and names the chunk when the text
// has no header.
SequenceData load(const std::string& text, const std::string& name = "in.fa") {
  SequenceData d;
  CreateDataFromBytes(name, reinterpret_cast<const uint8_t*>(text.data()), text.size(), d);
  return d;
}

// The same text through a file, where the letters are decoded over the input copy.
SequenceData load_through_file(const std::string& text) {
  const std::string path = ::testing::TempDir() + "/kivo_fasta_in_place.fa";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  SequenceData d;
  CreateData(path, d);
  // The file is gone before the caller compares anything, so the comparison rests on what d holds.
  std::remove(path.c_str());
  return d;
}

// Turns codes back into text with their case kept, so that expected chunks can be written as plain
// strings.
std::string letters_of(const SequenceData& d, int64_t chunk) {
  std::string s;
  for (int64_t i = 0; i < d.chunksize[chunk]; ++i) s += letter_code_to_char[d.data[d.chunkstart[chunk] + i]];
  return s;
}

// size is the total number of letters, which can exceed the sum over the chunks: with letters
// before the first header it is 6 while chunk x has 4. names and letters run in parallel, one
// entry per chunk.
struct ChunkCase {
  const char* text;
  int64_t size;
  std::vector<std::string> names;
  std::vector<std::string> letters;
};

class FastaReader : public ::testing::Test {
 protected:
  void SetUp() override { set_default_settings(); }
};

TEST_F(FastaReader, CutsRecordsIntoChunks) {
  // Blanks and tabs in a header become underscores, while in sequence lines they are skipped along
  // with empty lines and carriage returns. In the last case b is empty and gives its slot to c,
  // and the empty d at the end is dropped.
  const ChunkCase cases[] = {
      {"ACGT\nAC\n", 6, {"in.fa"}, {"ACGTAC"}},                  // no header: one chunk named after the file
      {">a\n>b\nACGT\n", 4, {"b"}, {"ACGT"}},                    // empty record a gives its slot to b
      {">a\nAC\n>b\n", 2, {"a"}, {"AC"}},                        // empty last record dropped
      {"GG\n>x\nACGT\n", 6, {"x"}, {"ACGT"}},                    // letters before the first header: no chunk
      {"GG\n>x\n", 2, {"in.fa"}, {"GG"}},                        // letters then one empty record
      {">chr 1\tdesc\nAC\n>y\r\nGT\r\n", 4, {"chr_1_desc", "y"}, {"AC", "GT"}},
      {">a\nAC GT\tN\n\n>b\nacgu\n", 9, {"a", "b"}, {"ACGTN", "acgu"}},
      {">a\nA\n>b\n>c\nCC\n>d\n", 3, {"a", "c"}, {"A", "CC"}},
  };
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.text);
    const SequenceData d = load(c.text);
    EXPECT_EQ(d.size, c.size);
    // The loop below indexes the tables by the expected count, so a wrong number of chunks has to
    // stop the test here.
    ASSERT_EQ(d.nbchunks, static_cast<int64_t>(c.names.size()));
    ASSERT_EQ(d.chunkname.size(), c.names.size());
    int64_t offset = 0;
    for (size_t k = 0; k < c.names.size(); ++k) {
      EXPECT_EQ(d.chunkname[k], c.names[k]);
      EXPECT_EQ(d.chunkstart[k], offset);  // chunks follow each other without gaps
      EXPECT_EQ(letters_of(d, static_cast<int64_t>(k)), c.letters[k]);
      offset += d.chunksize[k];
    }
    // Read from a file the letters are decoded in place: every byte and table the same
    // (the one-chunk fallback names the chunk after the file).
    const SequenceData f = load_through_file(c.text);
    // Equal sizes are required before the two byte ranges are compared.
    ASSERT_EQ(f.size, d.size);
    EXPECT_EQ(std::vector<uint8_t>(f.data, f.data + f.size), std::vector<uint8_t>(d.data, d.data + d.size));
    EXPECT_EQ(f.chunksize, d.chunksize);
    EXPECT_EQ(f.chunkstart, d.chunkstart);
    if (d.chunkname[0] != "in.fa") {
      EXPECT_EQ(f.chunkname, d.chunkname);
    }
    for (int i = 0; i < 64; ++i) EXPECT_EQ(f.trinucleotide_count[i], d.trinucleotide_count[i]);
  }
}

TEST_F(FastaReader, CodesLowerCaseAndU) {
  const SequenceData d = load(">s\nacguACGU\n");
  // A, C, G and U have codes 0, 1, 2 and 7, and lower case adds 16, so u is 23.
  const std::vector<uint8_t> expected = {16, 17, 18, 23, 0, 1, 2, 7};
  EXPECT_EQ(std::vector<uint8_t>(d.data, d.data + d.size), expected);
}

TEST_F(FastaReader, KeepsTheFirst1024BytesOfAName) {
  const std::string long_name(1500, 'n');
  const SequenceData d = load(">" + long_name + "\nACGT\n");
  EXPECT_EQ(d.chunkname[0], std::string(1024, 'n'));
}

TEST_F(FastaReader, CountsAreStrandSymmetric) {
  // ACG alone: A+T, C+G, G+C, T+A; ACG counts its reverse complement CGT and back.
  const SequenceData d = load("ACG");
  EXPECT_EQ(d.base_count[0], 1u);
  EXPECT_EQ(d.base_count[1], 2u);
  EXPECT_EQ(d.base_count[2], 2u);
  EXPECT_EQ(d.base_count[3], 1u);
  // A triplet's code is 16 * first + 4 * second + third, which gives 6 for ACG and 27 for CGT.
  const int acg = 16 * 0 + 4 * 1 + 2, cgt = 16 * 1 + 4 * 2 + 3;
  for (int code = 0; code < 64; ++code)
    EXPECT_EQ(d.trinucleotide_count[code], (code == acg || code == cgt) ? 1u : 0u) << code;
}

TEST_F(FastaReader, TripletsSpanAmbiguousLettersButNotHeaders) {
  // A N C G counts ACG (N changes nothing); AC | header | GT counts none, since the
  // triplet restarts at a header.
  const SequenceData spanning = load("ANCG");
  // Were the triplet carried across the header, AC followed by GT would count ACG and CGT.
  const SequenceData split = load(">a\nAC\n>b\nGT\n");
  uint64_t total_spanning = 0, total_split = 0;
  for (int code = 0; code < 64; ++code) {
    total_spanning += spanning.trinucleotide_count[code];
    total_split += split.trinucleotide_count[code];
  }
  EXPECT_EQ(total_spanning, 2u);  // ACG and its mirror CGT
  EXPECT_EQ(total_split, 0u);
  // U counts as T: base counts of "UUA" are A+T = 3 each side.
  const SequenceData u = load("uuA");
  EXPECT_EQ(u.base_count[0], 3u);
  EXPECT_EQ(u.base_count[3], 3u);
  // With U read as T the triplet is TTA, code 60, and its reverse complement is TAA, code 48.
  const int tta = 16 * 3 + 4 * 3 + 0, taa = 16 * 3 + 4 * 0 + 0;
  EXPECT_EQ(u.trinucleotide_count[tta], 1u);
  EXPECT_EQ(u.trinucleotide_count[taa], 1u);
}

TEST_F(FastaReader, AddsToTheCallersCounts) {
  SequenceData d;
  // The mirroring works on the totals, earlier counts included, so T ends at 11 and not at 1.
  d.base_count[0] = 10;
  const std::string text = "A";
  CreateDataFromBytes("x", reinterpret_cast<const uint8_t*>(text.data()), text.size(), d);
  // (10 + 1) A, then made symmetric with T = 0.
  EXPECT_EQ(d.base_count[0], 11u);
  EXPECT_EQ(d.base_count[3], 11u);
}

using FastaReaderDeathTest = FastaReader;

TEST_F(FastaReaderDeathTest, StopsOnBadInput) {
  struct ErrorCase {
    const char* text;
    const char* message;
  };
  const ErrorCase cases[] = {
      {"AC>GT\n", "^\\* Error : file \"in.fa\" : invalid header char '>' on Unix line 1 \\(Windows line 1\\), column 3\n$"},
      {"\r\n\r\n  #x\n", "invalid header char '#' on Unix line 5 \\(Windows line 3\\), column 3\n$"},
      {">a\n>b\n", "^\\* Error : empty file \"in.fa\"\n$"},
      {"", "^\\* Error : empty file \"in.fa\"\n$"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The child must exit with status 1, and its standard error must match the pattern; the
    // anchored patterns also exclude any further output.
    EXPECT_EXIT(load(c.text), ::testing::ExitedWithCode(1), c.message);
  }
}

TEST_F(FastaReader, WarnsOncePerInvalidByte) {
  ::testing::internal::CaptureStderr();
  // The second '1', at column 6 of the last line, gives no warning because that byte was already
  // reported. The '2' is a different byte and gets its own. All of them are left out of the
  // letters, so A1C2T1 adds ACT.
  const SequenceData d = load(">s\r\nAC*G\r\nA1C2T1\n");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "* Warning : file \"in.fa\" : invalid character '*' (\"0x2A\") on Unix line 3 (Windows line 2), column 3 "
            "(ignored and not reported anymore on this file)\n"
            "* Warning : file \"in.fa\" : invalid character '1' (\"0x31\") on Unix line 5 (Windows line 3), column 2 "
            "(ignored and not reported anymore on this file)\n"
            "* Warning : file \"in.fa\" : invalid character '2' (\"0x32\") on Unix line 5 (Windows line 3), column 4 "
            "(ignored and not reported anymore on this file)\n");
  EXPECT_EQ(letters_of(d, 0), "ACGACT");
}

TEST_F(FastaReader, ReadsPlainAndCompressedFilesAlike) {
  const std::string text = ">one\nACGTACGTNN\n>two\nggcc\n";
  const std::string dir = ::testing::TempDir();
  const std::string plain = dir + "/kivo_fasta_plain.fa", packed = dir + "/kivo_fasta_packed.fa.gz";
  {
    FILE* f = std::fopen(plain.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    gzFile g = gzopen(packed.c_str(), "wb");
    gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
    gzclose(g);
  }
  SequenceData a, b;
  CreateData(plain, a);
  CreateData(packed, b);
  // Ten letters in the first record and four in the second; headers and newlines are not counted.
  EXPECT_EQ(a.size, 14);
  ASSERT_EQ(b.size, a.size);
  EXPECT_EQ(std::vector<uint8_t>(a.data, a.data + a.size), std::vector<uint8_t>(b.data, b.data + b.size));
  EXPECT_EQ(b.chunkname, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(b.chunksize, (std::vector<int64_t>{10, 4}));
  // The name is kept as given, with its .gz ending.
  EXPECT_EQ(b.filename, packed);
  std::remove(plain.c_str());
  std::remove(packed.c_str());
}

// A compressed file cut short or with a wrong check value must stop the run: reading
// what could be decoded would lose the rest of the letters without a word.
TEST_F(FastaReaderDeathTest, StopsOnDamagedCompressedData) {
  std::string text = ">one\n";
  // The i / 13 term shifts the phase of the twelve-letter motif now and then, so the text is not
  // one plain repeat and packs less tightly.
  for (int i = 0; i < 2000; ++i) text += "ACGTTGCAAGCT"[(i * 7 + i / 13) % 12];
  text += "\n";
  const std::string whole = ::testing::TempDir() + "/kivo_fasta_whole.fa.gz";
  gzFile g = gzopen(whole.c_str(), "wb");
  gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
  gzclose(g);
  FILE* f = std::fopen(whole.c_str(), "rb");
  // The buffer is larger than the packed file, so a single read takes it whole, and the resize
  // trims it to the bytes read.
  std::string packed(1 << 16, '\0');
  packed.resize(std::fread(packed.data(), 1, packed.size(), f));
  std::fclose(f);
  // Above 40 bytes, a cut at half the size falls after the 10-byte gzip header and before the
  // 8-byte trailer, inside the compressed data.
  ASSERT_GT(packed.size(), 40u);

  struct DamageCase {
    const char* name;
    std::string bytes;
    const char* message;
  };
  std::string bad_check = packed;
  // The trailer holds the CRC in its first four bytes and the length in the last four, so size - 8
  // is the first CRC byte. The XOR with a nonzero value is certain to change it.
  bad_check[bad_check.size() - 8] ^= 0x55;  // the trailer's CRC
  // Cutting 3 bytes leaves the compressed data complete and only the trailer short, so the run
  // must stop even though every letter could be decoded.
  const DamageCase cases[] = {
      {"cut_in_data.fa.gz", packed.substr(0, packed.size() / 2), "unexpected end of file"},
      {"cut_in_trailer.fa.gz", packed.substr(0, packed.size() - 3), "unexpected end of file"},
      {"bad_check.fa.gz", bad_check, "incorrect data check"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = ::testing::TempDir() + "/" + c.name;
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), out);
    std::fclose(out);
    // The block runs in the child process, so the failed load leaves nothing behind in the test
    // program. The parentheses are escaped because the message is a regular expression.
    EXPECT_EXIT({ SequenceData d; CreateData(path, d); }, ::testing::ExitedWithCode(1),
                "^\\* Error : file \"" + path + "\" : damaged compressed data \\(" + c.message + "\\)\n$");
    std::remove(path.c_str());
  }
  std::remove(whole.c_str());
}

TEST_F(FastaReaderDeathTest, ReportsAMissingFileWithItsErrorNumber) {
  // Error number 2 is ENOENT, no such file or directory.
  EXPECT_EXIT({ SequenceData d; CreateData("/nonexistent/kivo.fa", d); }, ::testing::ExitedWithCode(1),
              "^\\* Error : unable to open \"/nonexistent/kivo.fa\": errno = 2 \n$");
}

TEST_F(FastaReader, ChecksOpeningWithoutConsumingPipes) {
  int error_number = 0;
  EXPECT_FALSE(input_file_can_be_opened("/nonexistent/kivo.fa", &error_number));
  EXPECT_EQ(error_number, 2);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The two bytes wait in the pipe before the check. Had the check consumed them, the read below
  // would block, because the write end is still open.
  ASSERT_EQ(write(fds[1], "AC", 2), 2);
  // Opening /dev/fd/N reaches the pipe through a path, as shell process substitution does.
  const std::string path = "/dev/fd/" + std::to_string(fds[0]);
  EXPECT_TRUE(input_file_can_be_opened(path, &error_number));
  char buffer[4];
  EXPECT_EQ(read(fds[0], buffer, sizeof buffer), 2);  // both bytes still there
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
