// The usage text with the built-in defaults, written out by hand from its pieces.
#pragma once

#include <string>

// Returns the text as five blank separator lines set between hand-written blocks. Everything is
// literal, down to column padding, odd spellings and doubled quotes, so an edit to any space
// changes the result. The text is a plain string, not a printf format: signs such as the one in "%
// id" stand single, and it must not be passed on as a format. The defaults are part of the
// wording, as in "(default 25)" for -X, and a variant with another default is made by passing the
// result through replaced().
inline std::string expected_usage() {
  // A separator is 79 spaces and a newline, 80 characters in all, so it looks empty on a terminal
  // but is not equal to "\n". An editor that strips trailing blanks cannot damage it, because the
  // spaces are counted here rather than typed inside a literal.
  const std::string blank = std::string(79, ' ') + "\n";
  // Adjacent literals are joined by the compiler before any + is applied, so each block between
  // two separators is one operand. The sum runs from left to right and starts from a std::string,
  // which means every + has a string on its left; two bare literals could not be added. Each line
  // carries its own \n, and leaving one out would run two options together.
  return std::string("* Usage :\n"
                     "  kivo [options] { file.mfas | file1.mfas file2.mfas }\n"
                     "      -h       display this Help screen\n"
                     "      -d <int>    0 : Display alignment positions (kept for compatibility)\n"
                     "                  1 : Display alignment positions + alignments + stats (default)\n"
                     "                  2 : Display blast-like tabular output\n"
                     "                  3 : Display light tabular output (better for post-processing)\n"
                     "                  4 : Display BED file output\n"
                     "                  5 : Display PSL file output\n"
                     "      -r <int>    0 : process forward (query) strand\n"
                     "                  1 : process Reverse complement strand\n"
                     "                  2 : process both forward and Reverse complement strands (default)\n"
                     "      -o <str> Output file\n"
                     "      -l       mask Lowercase regions (seed algorithm only)\n"
                     "      -s <int> Sort according to\n"
                     "                  0 : alignment scores\n"
                     "                  1 : entropy\n"
                     "                  2 : mutual information (experimental)\n"
                     "                  3 : both entropy and score\n"
                     "                  4 : positions on the 1st file\n"
                     "                  5 : positions on the 2nd file\n"
                     "                  6 : alignment % id\n"
                     "                  7 : 1st file sequence % id\n"
                     "                  8 : 2nd file sequence % id\n"
                     "                  10-18 : (0-8) + sort by \"first fasta-chunk order\"\n"
                     "                  20-28 : (0-8) + sort by \"second fasta-chunk order\"\n"
                     "                  30-38 : (0-8) + sort by \"both first/second chunks order\"\n"
                     "                  40-48 : equivalent to (10-18) where \"best score for fst fasta-chunk\" replaces \"...\"\n"
                     "                  50-58 : equivalent to (20-28) where \"best score for snd fasta-chunk\" replaces \"...\"\n"
                     "                  60-68 : equivalent to (70-78), where \"sort by best score of fst fasta-chunk\" replaces \"...\"\n"
                     "                  70-78 : BLAST-like behavior : \"keep fst fasta-chunk order\", then trigger all hits for all good snd fasta-chunk\n"
                     "                  80-88 : equivalent to (30-38) where \"best score for fst/snd fasta-chunk\"\" replaces \"...\"\n"
                     "      -v       display the current Version\n") +
         blank +
         "      -M <int> select a scoring Matrix (default 3):\n"
         "               [Match,Transversion,Transition],(Gopen,Gext)\n"
         "                0 : [  1, -3, -2],( -8, -2)   1 : [  2, -3, -2],(-12, -4)\n"
         "                2 : [  3, -3, -2],(-16, -4)   3 : [  5, -4, -3],(-16, -4)\n"
         "                4 : [  5, -4, -2],(-16, -4)\n"
         "      -C <int>[,<int>[,<int>[,<int>]]]\n"
         "               reset match/mismatch/transistion/other Costs (penalties)\n"
         "               you can also give the 16 values of matrix (ACGT order)\n"
         "      -G <int>,<int> reset Gap opening/extension penalties\n"
         "      -L <real>,<real> reset Lambda and K parameters of Gumbel law\n"
         "      -X <int>  Xdrop threshold score (default 25)\n"
         "      -E <int>  E-value threshold (default 10)\n"
         "      -e <real> low complexity filter :\n"
         "                minimal allowed Entropy of trinucleotide distribution\n"
         "                ranging between 0 (no filter) and 6 (default 2.80)\n" +
         blank +
         "      -O <int> memory limit of the number of ungapped alignments (default 1000000)\n"
         "      -S <int> Select sequence from the first multi-fasta file (default 0)\n"
         "                 * use 0 to select the full first multi-fasta file\n"
         "      -T <int> forbid aligning too close regions (e.g. Tandem repeats)\n"
         "               valid for single sequence comparison only (default 16 bp)\n" +
         blank +
         "      -p <str> seed Pattern(s)\n"
         "                 * use '#' for match\n"
         "                 * use '@' for match or transition\n"
         "                 * use '-' or '_' for joker\n"
         "                 * use ',' for seed separator (max: 32 seeds)\n"
         "                 - example with one seed :\n"
         "                    kivo file.fas -p  \"#@#--##--#-##@#\"\n"
         "                 - example with two complementary seeds :\n"
         "                    kivo file.fas -p \"##-#-#@#-##@-##,##@#--@--##-#--###\"\n"
         "                 - example with a \"minimally overlapping word\" (for speed only) :\n"
         "                    kivo file.fas -p \"RYNNNNNnnnNNNN\"\n"
         "                 (default  \"###-#@-##@##,###--#-#--#-###\")\n"
         "      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default 2)\n" +
         blank +
         "      -t <real> Trim out over-represented seeds codes\n"
         "                ranging between 0.0 (no trim) and +inf (default 0.001)\n"
         "      -a <int> statistical tolerance Alpha (%) (default 5%)\n"
         "      -i <int> Indel rate (%)                  (default 8%)\n"
         "      -m <int> Mutation rate (%)               (default 25%)\n" +
         blank +
         "      -W <int>,<int> Window <min,max> range for post-processing and grouping\n"
         "                     alignments (default <64,65536>)\n"
         "      -w <real> Window size coefficient for post-processing and grouping\n"
         "                alignments (default 16)\n"
         "                NOTE : -w 0 disables post-processing\n";
}

// The text with the first occurrence of from replaced by to (a changed "default" entry).
inline std::string replaced(std::string u, const std::string& from, const std::string& to) {
  // Only the first match counts, so from must be long enough to single out its entry. "(default)"
  // finds the -d entry for 1 and leaves the later one of -r as it is; "(default 16" without its
  // closing parenthesis stops at "(default 16 bp)" of -T, before the -w entry "(default 16)". An
  // empty from matches at 0, and to is then put in front of the text.
  const size_t at = u.find(from);
  // The test is needed because replace() throws std::out_of_range when given npos as position. A
  // from that does not occur therefore returns the text unchanged, with no signal to the caller.
  // The two strings may differ in length, as the rest of the text moves along. The parameter u is
  // a copy, so the caller's own string keeps its content.
  if (at != std::string::npos) u.replace(at, from.size(), to);
  return u;
}
