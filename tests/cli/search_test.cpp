// End-to-end search cases on fixtures generated here with a fixed-seed generator: what
// the positions format (-d 0) reports for copies, reverse-complement copies, mutated
// copies, repeats and unrelated sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_harness.h"

namespace {

struct Hit {
  long b1, e1, b2, e2;  // as printed: 1-based, the first pair high to low on the reverse strand
  double evalue;
  char strand;
};

std::vector<Hit> positions_lines(const std::string& out) {
  std::vector<Hit> hits;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    Hit h{};
    long l1 = 0, l2 = 0;
    if (std::sscanf(line.c_str(), "*(%ld-%ld)(%ld-%ld) Ev: %lf s: %ld/%ld %c", &h.b1, &h.e1, &h.b2, &h.e2,
                    &h.evalue, &l1, &l2, &h.strand) == 8)
      hits.push_back(h);
  }
  return hits;
}

class Letters {
 public:
  explicit Letters(uint32_t seed) : rng_(seed) {}
  std::string random(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "ACGT"[rng_() % 4];
    return s;
  }
  // About rate substitutions per letter, each to another letter, and a few short indels.
  std::string mutate(const std::string& s, double rate, int indels) {
    std::string out = s;
    std::uniform_real_distribution<double> u(0, 1);
    for (char& ch : out)
      if (u(rng_) < rate) {
        const size_t v = std::string("ACGT").find(ch);
        ch = "ACGT"[(v + 1 + rng_() % 3) % 4];
      }
    for (int k = 0; k < indels; ++k) {
      const size_t at = (k + 1) * out.size() / static_cast<size_t>(indels + 1);
      const size_t len = 1 + rng_() % 3;
      if (k % 2 == 0)
        out.erase(at, len);
      else
        out.insert(at, random(len));
    }
    return out;
  }

 private:
  std::mt19937 rng_;
};

std::string reverse_complement(const std::string& s) {
  std::string out(s.rbegin(), s.rend());
  for (char& ch : out) ch = ch == 'A' ? 'T' : ch == 'C' ? 'G' : ch == 'G' ? 'C' : 'A';
  return out;
}

std::string fasta(const std::string& name, const std::string& letters) {
  std::string out = ">" + name + "\n";
  for (size_t i = 0; i < letters.size(); i += 60) out += letters.substr(i, 60) + "\n";
  return out;
}

// Runs kivo -d 0 on the files and returns its positions lines.
std::vector<Hit> search(const TempDir& dir, const std::string& first, const std::string& second,
                        bool two_files = true) {
  std::vector<std::string> args = {"-d", "0", dir.write("first.fa", fasta("first", first))};
  if (two_files) args.push_back(dir.write("second.fa", fasta("second", second)));
  const CliResult r = run_kivo(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return positions_lines(r.out);
}

// Chance matches may carry a gapped extension some letters past the end of a copy.
constexpr long kSlack = 30;

// The lines of one strand; the lines of the other strand must be chance hits (such as a
// short palindrome of the copy, which matches on both strands).
std::vector<Hit> strand_lines(const std::vector<Hit>& hits, char strand) {
  std::vector<Hit> out;
  for (const Hit& h : hits) {
    if (h.strand == strand)
      out.push_back(h);
    else
      EXPECT_GT(h.evalue, 1e-3) << "a significant hit on the other strand";
  }
  return out;
}

TEST(Search, ExactCopyIsFoundOnceOverItsWholeLength) {
  Letters g(101);
  const std::string a = g.random(3000);
  const std::string b = g.random(1000) + a.substr(1000, 1000) + g.random(1000);
  TempDir dir;
  const std::vector<Hit> hits = strand_lines(search(dir, a, b), 'f');
  ASSERT_EQ(hits.size(), 1u);
  const Hit& h = hits[0];
  EXPECT_TRUE(h.b1 <= 1001 && h.b1 > 1001 - kSlack && h.e1 >= 2000 && h.e1 < 2000 + kSlack) << h.b1 << "-" << h.e1;
  EXPECT_TRUE(h.b2 <= 1001 && h.b2 > 1001 - kSlack && h.e2 >= 2000 && h.e2 < 2000 + kSlack) << h.b2 << "-" << h.e2;
  EXPECT_EQ(h.evalue, 0.0);
}

TEST(Search, ReverseComplementCopyIsFoundOnTheReverseStrand) {
  Letters g(202);
  const std::string a = g.random(3000);
  const std::string b = g.random(1000) + reverse_complement(a.substr(1000, 1000)) + g.random(1000);
  TempDir dir;
  const std::vector<Hit> hits = strand_lines(search(dir, a, b), 'r');
  ASSERT_EQ(hits.size(), 1u);
  const Hit& h = hits[0];
  // the first file's pair reads high to low on its forward strand
  EXPECT_TRUE(h.b1 >= 2000 && h.b1 < 2000 + kSlack && h.e1 <= 1001 && h.e1 > 1001 - kSlack) << h.b1 << "-" << h.e1;
  EXPECT_TRUE(h.b2 <= 1001 && h.b2 > 1001 - kSlack && h.e2 >= 2000 && h.e2 < 2000 + kSlack) << h.b2 << "-" << h.e2;
}

TEST(Search, MutatedCopyIsFoundOverNearlyItsWholeLength) {
  Letters g(303);
  const std::string a = g.random(4000);
  const std::string copy = g.mutate(a.substr(1000, 2000), 0.10, 4);
  const std::string b = g.random(1000) + copy + g.random(1000);
  TempDir dir;
  const std::vector<Hit> hits = strand_lines(search(dir, a, b), 'f');
  ASSERT_FALSE(hits.empty());
  // Letters 1001 .. 3000 of the first file covered by forward alignments.
  std::vector<bool> covered(4001, false);
  for (const Hit& h : hits) {
    for (long p = std::max(h.b1, 1001L); p <= std::min(h.e1, 3000L); ++p) covered[static_cast<size_t>(p)] = true;
    EXPECT_TRUE(h.b2 > 1000 - kSlack && h.e2 <= 1000 + static_cast<long>(copy.size()) + kSlack);
  }
  const long count = std::count(covered.begin(), covered.end(), true);
  EXPECT_GE(count, 1900) << "covered " << count << " of 2000";
}

TEST(Search, RepeatWithinOneSequenceIsFoundByTheSelfComparison) {
  Letters g(404);
  const std::string x = g.random(800);
  const std::string s = x + g.random(1200) + x;
  TempDir dir;
  const std::vector<Hit> hits = strand_lines(search(dir, s, "", false), 'f');
  ASSERT_EQ(hits.size(), 1u);
  const Hit& h = hits[0];
  EXPECT_TRUE(h.b1 <= 1 && h.e1 >= 800 && h.e1 < 800 + kSlack) << h.b1 << "-" << h.e1;
  EXPECT_TRUE(h.b2 <= 2001 && h.b2 > 2001 - kSlack && h.e2 >= 2800) << h.b2 << "-" << h.e2;
}

TEST(Search, UnrelatedSequencesGiveNothing) {
  Letters g(505);
  TempDir dir;
  EXPECT_TRUE(search(dir, g.random(5000), g.random(5000)).empty());
}

}  // namespace
