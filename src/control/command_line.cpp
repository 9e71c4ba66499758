/*
 * Turns the argument vector into the global settings, going from left to right and stopping the
 * run at the first argument it can't accept. An argument without a leading dash is taken as an
 * input file; the others are looked up in a constant table whose row gives the kind of value, the
 * globals to write and the accepted limits. The kind then picks a shared reader or a handler for
 * sorting, costs, seeds or the results file. Numbers are parsed and range-checked before the
 * setting changes, and the error helpers don't return, so the code after a check can rely on it.
 * The usage text is printed from the same globals.
 */
#include "control/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "control/messages.h"
#include "control/settings.h"
#include "input/fasta.h"
#include "output/sort.h"
#include "seeds/seed_patterns.h"

namespace {

// Serves as the upper limit of several integer options and, with its negative, as the limit of a
// cost, so that both a cost and its absolute value fit in a signed 32-bit integer.
constexpr int64_t kMaxInt32 = 2147483647;
// 2^30 is 1073741824, which a signed 32-bit integer still holds; a weight of 31 would already need
// 2147483648.
constexpr int64_t kMaxSeedWeight = 30;

// How an option reads its value (the error family follows from it).
enum class ValueKind {
  kHelp,       // prints the usage and stops
  kVersion,    // prints the version and stops
  kFlag,       // sets its target to 1
  kInteger,    // one integer in [imin, imax]
  kSort,       // an integer of 0..89 whose units digit is at most 8, with its companions
  kScheme,     // a predefined scheme number
  kOutput,     // a results file name
  kCostList,   // 1 to 4 costs or the 16 matrix values
  kIntPair,    // "<int>,<int>", each in [imin, imax]
  kGapPair,    // "<int>,<int>" gap costs, each in [imin, imax]
  kReal,       // one real in [rmin, rmax]
  kRealPair,   // "<real>,<real>", each in [rmin, rmax]
  kSeedList,   // comma-separated seed patterns
};

// One row ties the two spellings of an option to its reader, its targets and its limits. Kinds
// with a handler of their own, such as the cost list or the seed list, can leave the targets null,
// because apply_option doesn't write through them.
struct OptionRow {
  const char* short_name;
  const char* long_name;
  ValueKind kind;
  // The second pointer of each pair is used by the pair kinds alone. A row of a kind that stores
  // through these pointers must fill them, since apply_option dereferences them without a test.
  int64_t* int_target[2];
  double* real_target[2];
  // Both ends belong to the accepted range. Rows whose kind has no integer limit hold 0 here, and
  // the same goes for the real limits below.
  int64_t imin, imax;
  double rmin, rmax;
};

// The 25 options. Names are matched exactly: no prefixes, no "--name=value".
const OptionRow kOptions[] = {
    {"-h", "--help", ValueKind::kHelp, {}, {}, 0, 0, 0, 0},
    {"-v", "--version", ValueKind::kVersion, {}, {}, 0, 0, 0, 0},
    {"-d", "--display", ValueKind::kInteger, {&gp_display}, {}, 0, 5, 0, 0},
    {"-r", "--reverse", ValueKind::kInteger, {&gp_strands}, {}, 0, 2, 0, 0},
    {"-l", "--lowercase", ValueKind::kFlag, {&gp_lowercase}, {}, 0, 0, 0, 0},
    {"-s", "--sort", ValueKind::kSort, {&gp_sort}, {}, 0, 89, 0, 0},
    {"-o", "--output", ValueKind::kOutput, {}, {}, 0, 0, 0, 0},
    {"-T", "--Tandems", ValueKind::kInteger, {&gp_tandem_distance}, {}, 0, kMaxInt32, 0, 0},
    {"-O", "--nbO", ValueKind::kInteger, {&gp_ungapped_limit}, {}, 1, kMaxInt32, 0, 0},
    {"-S", "--nbs", ValueKind::kInteger, {&gp_selected_chunk}, {}, 0, kMaxInt32, 0, 0},
    {"-M", "--Matrix", ValueKind::kScheme, {&gp_matrix}, {}, 0, 4, 0, 0},
    {"-C", "--Costs", ValueKind::kCostList, {}, {}, 0, 0, 0, 0},
    {"-G", "--Gaps", ValueKind::kGapPair, {&gp_gap_open, &gp_gap_extend}, {}, -100000, 100000, 0, 0},
    {"-X", "--Xdrop", ValueKind::kInteger, {&gp_xdrop}, {}, 0, 100, 0, 0},
    {"-E", "--Expectation", ValueKind::kReal, {}, {&gp_evalue}, 0, 0, 1e-100, 1e10},
    {"-L", "--Lambda", ValueKind::kRealPair, {}, {&gp_lambda, &gp_K}, 0, 0, 1e-9, 1e9},
    {"-W", "--Windows", ValueKind::kIntPair, {&gp_window_min, &gp_window_max}, {}, 0, kMaxInt32, 0, 0},
    {"-w", "--window", ValueKind::kReal, {}, {&gp_window_coef}, 0, 0, 0, 1e16},
    {"-p", "--pattern", ValueKind::kSeedList, {}, {}, 0, 0, 0, 0},
    {"-c", "--hitcriterion", ValueKind::kInteger, {&gp_hit_criterion}, {}, 1, 2, 0, 0},
    {"-e", "--entropy", ValueKind::kReal, {}, {&gp_entropy}, 0, 0, 0, 6},
    {"-t", "--trim", ValueKind::kReal, {}, {&gp_trim}, 0, 0, 0, 1e100},
    {"-m", "--mutations", ValueKind::kInteger, {&gp_mutation_rate}, {}, 0, 99, 0, 0},
    {"-a", "--alpha", ValueKind::kInteger, {&gp_alpha}, {}, 1, 99, 0, 0},
    {"-i", "--indels", ValueKind::kInteger, {&gp_indel_rate}, {}, 0, 100, 0, 0},
};

// Returns a pointer into the constant table, so it stays valid for the whole run, or null for an
// unknown name, which read_command_line turns into an error.
const OptionRow* find_option(const char* arg) {
  for (const OptionRow& row : kOptions)
    if (std::strcmp(arg, row.short_name) == 0 || std::strcmp(arg, row.long_name) == 0) return &row;
  return nullptr;
}

// The opening quote is added here and each text begins with the closing one, so -X with the text
// '" is not a valid argument' reads "-X" is not a valid argument. Callers use their parsed values
// right after a failed check would have come here, so this must never return.
[[noreturn]] void option_error(const std::string& opt, const char* text) { command_line_error("\"", opt, text); }

// A base-10 integer: leading blanks and a sign allowed, text after the digits ignored.
// False when there is no digit or the value leaves the 64-bit range.
bool parse_integer(const char* text, int64_t& value) {
  char* stop = nullptr;
  // strtoll sets errno on overflow but doesn't clear it on success, so a value left by an earlier
  // call would make a good number look out of range.
  errno = 0;
  const long long v = std::strtoll(text, &stop, 10);
  // When no digit was read, stop still points at the start of the text. "12abc" gives 12, while
  // "abc" and "" are refused, and value is left untouched on failure.
  if (stop == text || errno == ERANGE) return false;
  value = static_cast<int64_t>(v);
  return true;
}

// A decimal real. Text without any number is refused; a value beyond the double range
// reads as infinity or zero and so meets the range check instead.
bool parse_real(const char* text, double& value) {
  char* stop = nullptr;
  const double v = std::strtod(text, &stop);
  // strtod moves stop past whatever it could read, so "0.5x" gives 0.5 and "x" is refused. It also
  // accepts "nan", which passes here and is caught by real_in_range.
  if (stop == text) return false;
  value = v;
  return true;
}

bool int_in_range(int64_t v, const OptionRow& row) { return v >= row.imin && v <= row.imax; }
// Written so that NaN counts as outside the range.
bool real_in_range(double v, const OptionRow& row) { return v >= row.rmin && v <= row.rmax; }

// Returns a value already inside the limits of the row, or doesn't return. A number beyond 64 bits
// fails in the parser and so gets the first message, which covers both cases; a smaller one
// outside the limits gets the second.
int64_t read_ranged_integer(const std::string& opt, const char* val, const OptionRow& row) {
  int64_t v;
  if (!parse_integer(val, v)) option_error(opt, "\" is not followed by an integer or by an integer outside the range");
  if (!int_in_range(v, row)) option_error(opt, "\" is followed by an integer outside the range");
  return v;
}

// "<a>,<b>" read the way "%ld,%ld" reads it: the comma must follow the first number.
bool parse_integer_pair(const char* val, int64_t& a, int64_t& b, bool& in_int64) {
  // Overflow is kept apart from bad syntax: "5;3" returns false, while "99999999999999999999,1"
  // returns true with in_int64 false, so the caller can report a range error instead of a format
  // error.
  in_int64 = true;
  char* stop = nullptr;
  errno = 0;
  const long long first = std::strtoll(val, &stop, 10);
  if (stop == val) return false;
  if (errno == ERANGE) in_int64 = false;
  // A blank before the comma is refused, but one after it is skipped by strtoll: "5 ,3" fails and
  // "5, 3" gives 5 and 3. Text after the second number is ignored.
  if (*stop != ',') return false;
  const char* p = stop + 1;
  errno = 0;
  const long long second = std::strtoll(p, &stop, 10);
  if (stop == p) return false;
  if (errno == ERANGE) in_int64 = false;
  a = first;
  b = second;
  return true;
}

// Works like the integer pair but without an overflow flag, as an overflowing real becomes
// infinite and fails the range check. The first output may be written even when the result is
// false, so callers pass locals and not the settings.
bool parse_real_pair(const char* val, double& a, double& b) {
  char* stop = nullptr;
  a = std::strtod(val, &stop);
  if (stop == val || *stop != ',') return false;
  const char* p = stop + 1;
  b = std::strtod(p, &stop);
  return stop != p;
}

// The tens digit picks the order of the chunks and the units digit the order of the alignments: 74
// gives chunk mode 7 and alignment key 4, and a plain 4 gives chunk mode 0.
void read_sort(const std::string& opt, const char* val, const OptionRow& row) {
  const int64_t v = read_ranged_integer(opt, val, row);
  // The range 0 to 89 still lets 9, 19 and so on up to 89 through, and the units digit 9 stands
  // for no key. The largest value accepted is therefore 88.
  if (v % 10 == 9) option_error(opt, "\" is followed by integers outside the range");
  // The number, the chunk mode and the two keys describe one choice, so they are set together;
  // changing one alone would leave the sort with parts of two different orders.
  gp_sort = v;
  gp_sort_chunk_mode = v / 10;
  gp_sort_key = alignment_key_of_digit(v % 10);
  gp_sort_chunk_key = chunk_key_of_digit(v / 10);
}

// The results file must be writable, or creatable in its directory. Nothing is created or
// emptied here: the result writer truncates it only when the results are written, so a
// run that stops early leaves an existing file as it was.
// A link that points at nothing is followed when the file is created, so it is its
// target that must be creatable (depth bounds a loop of links).
bool output_file_is_writable(const std::string& name, int depth = 0) {
  if (name.empty() || depth > 16) return false;
  struct stat st;
  // stat follows links, so an existing file reached through a link is judged by its target. A
  // directory is refused even when it is writable, since results can't be written to it as a file.
  if (stat(name.c_str(), &st) == 0) return !S_ISDIR(st.st_mode) && access(name.c_str(), W_OK) == 0;
  // ENOENT is the one failure after which the file might still be created. Others, such as a path
  // component that is not a directory or can't be searched, end in a refusal.
  if (errno != ENOENT) return false;
  const size_t slash = name.find_last_of('/');
  // The directory that would receive the file: "out.txt" gives ".", "/out.txt" gives "/" and
  // "res/out.txt" gives "res". The root needs its own case because cutting at position 0 would
  // leave an empty name.
  const std::string dir = slash == std::string::npos ? std::string(".")
                         : slash == 0                ? std::string("/")
                                                     : name.substr(0, slash);
  // stat has just failed with ENOENT, so if lstat finds the name after all, the link itself exists
  // and what it leads to doesn't.
  if (lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::string target(4096, '\0');
    const ssize_t n = readlink(name.c_str(), target.data(), target.size());
    // readlink cuts a long target without an error and adds no terminator. A result that fills the
    // whole buffer may be cut, so it is refused rather than checked as a wrong path.
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return false;
    target.resize(static_cast<size_t>(n));
    // A relative target counts from the directory of the link, not from the working directory: a
    // link "res/out" to "new.txt" must be checked as "res/new.txt". Without a slash in the link's
    // name the two directories are the same.
    if (target[0] != '/' && slash != std::string::npos) target = name.substr(0, slash + 1) + target;
    return output_file_is_writable(target, depth + 1);
  }
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Creating an entry in a directory takes both write and search permission on it.
  return access(dir.c_str(), W_OK | X_OK) == 0;
}

// The name is stored only after the check has passed, and exactly as it was typed.
void read_output(const char* val) {
  if (!output_file_is_writable(val)) command_line_error("Can't create output file \"", val, "\"");
  gp_output = val;
}

// Costs are read as signed 32-bit values by the matrix build, after their signs are made
// right: a cost whose absolute value leaves that range is refused rather than wrapped into
// a different score.
void read_cost_list(const std::string& opt, const char* val) {
  int64_t values[16];
  int64_t count = 0;
  const char* piece = val;
  for (;;) {
    const char* comma = std::strchr(piece, ',');
    const std::string text = comma ? std::string(piece, comma) : std::string(piece);
    int64_t v;
    if (!parse_integer(text.c_str(), v)) option_error(opt, "\" is not followed by a list of integers");
    // The limits are symmetric on purpose: -2147483648 would fit in 32 bits, but its absolute
    // value would not.
    if (v < -kMaxInt32 || v > kMaxInt32) option_error(opt, "\" is followed by an integer outside the range");
    values[count] = v;
    // The first four values are also kept in gp_costs, in the 16-value form too; the bound
    // protects that copy, while the local array holds the whole list.
    if (count < 4) gp_costs[count] = v;
    ++count;
    if (comma == nullptr) break;
    // This comes after the exit for the last piece, so a list of exactly 16 values leaves the loop
    // normally, and a comma after the 16th stops the run before values[16] could be written.
    if (count == 16) command_line_error(" -\"", opt, "\" has too many arguments");
    piece = comma + 1;
  }
  // The loop reads at least one piece, so the count here is 1 to 16: 16 values replace the whole
  // matrix, 5 to 15 fit neither form and are refused, and 1 to 4 go to set_costs with their
  // number.
  if (count == 16) {
    load_full_matrix(values);
  } else if (count > 4) {
    command_line_error(" -\"", opt, "\" has an incorrect number of arguments");
  } else {
    set_costs(values, count);
  }
}

void read_seed_list(const char* val) {
  // The characters are looked for in the text as a whole, before it is split, so "---" is refused
  // here and the seeds held so far stay as they were.
  if (std::strpbrk(val, "#@1XNRYSWMK") == nullptr)
    command_line_error("pattern \"", val, "\"  doesn't have any \"#,1,N\" / \"@,X\" / \",R,Y\" symbol so no weight");
  // The new list replaces the seeds held so far instead of adding to them, so of two -p options
  // the last one counts.
  gp_motif.clear();
  gp_nb_motifs = 0;
  const char* piece = val;
  for (;;) {
    const char* comma = std::strchr(piece, ',');
    // Tested before the piece is added, so kMaxSeeds seeds are accepted and one more stops the
    // run. gp_nb_motifs and the length of gp_motif must stay equal, because later loops index
    // gp_motif by the count.
    if (gp_nb_motifs == kMaxSeeds) command_line_error("pattern \"", val, "\" has too many seeds");
    gp_motif.emplace_back(comma ? std::string(piece, comma) : std::string(piece));
    ++gp_nb_motifs;
    if (comma == nullptr) break;
    piece = comma + 1;
  }
  // An empty seed covers no letter and would give every position the same key.
  for (const std::string& seed : gp_motif)
    if (seed.empty()) command_line_error("pattern \"", val, "\" has an empty seed");
  // Called once the list is complete and free of empty seeds; the weights in gv_motif_bitweight
  // are looked at only after it, so the two steps can't be swapped.
  read_seed_patterns();
  // The key tables of a seed hold 2^weight entries, sized in 32-bit arithmetic.
  for (int64_t i = 0; i < gp_nb_motifs; ++i)
    if (gv_motif_bitweight[i] > kMaxSeedWeight)
      command_line_error("pattern \"", val, "\" has a seed heavier than 30 bits");
}

// Accepts one or two names, in the order they are given. The count is tested first, so a third
// name is reported as one too many whether or not it can be opened.
void read_file_name(const char* name) {
  if (gp_nb_files >= 2) command_line_error("Too many files : \"", name, "\" is the third one ...");
  gp_files.emplace_back(name);
  if (!input_file_can_be_opened(name, nullptr)) command_line_error("Can't open file \"", name, "\"");
  ++gp_nb_files;
}

// Each text begins with a closing quote, as option_error expects.
const char* missing_value_text(const OptionRow& row) {
  if (row.kind == ValueKind::kOutput) return "\" found without filename";
  if (row.kind == ValueKind::kSeedList) return "\" found without motif";
  return "\" found without argument";
}

// Must agree with apply_option: a kind that answers false here gets a null value there, so a new
// kind that reads its value must not be added to this list.
bool takes_value(ValueKind kind) {
  return kind != ValueKind::kHelp && kind != ValueKind::kVersion && kind != ValueKind::kFlag;
}

// Carries out one option. val is null for the kinds that take no value, and their cases don't
// touch it.
void apply_option(const OptionRow& row, const std::string& opt, const char* val) {
  switch (row.kind) {
    case ValueKind::kHelp:
      // Help and version take effect as soon as they are reached, so arguments after them are not
      // looked at. Neither case has a break: end_run must not return, or control would fall into
      // the next case.
      print_usage();
      end_run(kExitSuccess);
    case ValueKind::kVersion:
      std::fputs("version 1.16\n", stderr);
      end_run(kExitSuccess);
    case ValueKind::kFlag:
      *row.int_target[0] = 1;
      break;
    case ValueKind::kInteger:
      *row.int_target[0] = read_ranged_integer(opt, val, row);
      break;
    case ValueKind::kSort:
      read_sort(opt, val, row);
      break;
    case ValueKind::kScheme:
      // The number is handed to select_scheme and not stored through the target of the row, unlike
      // a plain integer.
      select_scheme(read_ranged_integer(opt, val, row));
      break;
    case ValueKind::kOutput:
      read_output(val);
      break;
    case ValueKind::kCostList:
      read_cost_list(opt, val);
      break;
    case ValueKind::kIntPair:
    case ValueKind::kGapPair: {
      int64_t a = 0, b = 0;
      bool in_int64 = true;
      if (!parse_integer_pair(val, a, b, in_int64)) option_error(opt, "\" is not followed by an <int>,<int>");
      // Both numbers are checked before either is used, so a pair with one bad half changes
      // nothing. A number that overflowed 64 bits is reported as out of range, not as a syntax
      // error.
      if (!in_int64 || !int_in_range(a, row) || !int_in_range(b, row))
        option_error(opt, "\" is followed by integers  outside the range");
      // Gap costs go through set_gap_costs, while a plain pair such as the window limits is
      // written straight to the two targets.
      if (row.kind == ValueKind::kGapPair) {
        set_gap_costs(a, b);
      } else {
        *row.int_target[0] = a;
        *row.int_target[1] = b;
      }
      break;
    }
    case ValueKind::kReal: {
      double v;
      if (!parse_real(val, v)) option_error(opt, "\" is not followed by a double");
      if (!real_in_range(v, row)) option_error(opt, "\" is followed by a double outside the range");
      *row.real_target[0] = v;
      break;
    }
    case ValueKind::kRealPair: {
      double a = 0, b = 0;
      if (!parse_real_pair(val, a, b)) option_error(opt, "\" is not followed by an <real>,<real>");
      // Lambda and K belong together, so both must pass before the first one is written.
      if (!real_in_range(a, row) || !real_in_range(b, row))
        option_error(opt, "\" is followed by integers outside the range");
      *row.real_target[0] = a;
      *row.real_target[1] = b;
      break;
    }
    case ValueKind::kSeedList:
      read_seed_list(val);
      break;
  }
}

// "%2ld : [%3ld,%3ld,%3ld],(%3ld,%3ld)" of one predefined scheme.
void print_scheme(int k) {
  // The casts to long match %ld on platforms where int64_t is another type. The widths keep the
  // columns aligned when two schemes are printed on one line.
  std::fprintf(stderr, "%2ld : [%3ld,%3ld,%3ld],(%3ld,%3ld)", static_cast<long>(k),
               static_cast<long>(scoring_schemes[k][0]), static_cast<long>(scoring_schemes[k][1]),
               static_cast<long>(scoring_schemes[k][2]), static_cast<long>(gap_schemes[k][0]),
               static_cast<long>(gap_schemes[k][1]));
}

// Pads an empty string to 79 columns, so the separator is a line of blanks and not an empty one.
void print_blank_line() { std::fprintf(stderr, "%79s\n", ""); }

}  // namespace

// Options and file names may be mixed in any order, and for a setting that is simply stored, a
// later option replaces an earlier one.
void read_command_line(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // An empty argument has no dash either and is treated as a file name. A lone "-" goes on to
    // the option lookup and is refused there.
    if (arg[0] != '-') {
      read_file_name(arg);
      continue;
    }
    const std::string opt = arg;
    const OptionRow* row = find_option(arg);
    if (row == nullptr) option_error(opt, "\" is not a valid argument");
    const char* val = nullptr;
    if (takes_value(row->kind)) {
      // Without this test the last option on the line would take the null pointer that ends argv
      // as its value and hand it to a parser.
      if (i + 1 >= argc) option_error(opt, missing_value_text(*row));
      // The next argument is taken whatever it looks like, which lets values begin with a dash, as
      // in -G -16,-4. The extra step of i keeps it from being read again as an option.
      val = argv[++i];
    }
    apply_option(*row, opt, val);
  }
}

// Writes to stderr, which leaves stdout free for results. The values shown as defaults are read
// from the globals at the time of the call, so the default settings must be in place before the
// command line is read.
void print_usage() {
  FILE* e = stderr;
  std::fputs("* Usage :\n", e);
  std::fputs("  kivo [options] { file.mfas | file1.mfas file2.mfas }\n", e);
  std::fputs("      -h       display this Help screen\n", e);
  std::fputs("      -d <int>    0 : Display alignment positions (kept for compatibility)\n"
             "                  1 : Display alignment positions + alignments + stats (default)\n"
             "                  2 : Display blast-like tabular output\n"
             "                  3 : Display light tabular output (better for post-processing)\n"
             "                  4 : Display BED file output\n"
             "                  5 : Display PSL file output\n",
             e);
  std::fputs("      -r <int>    0 : process forward (query) strand\n"
             "                  1 : process Reverse complement strand\n"
             "                  2 : process both forward and Reverse complement strands (default)\n",
             e);
  std::fputs("      -o <str> Output file\n", e);
  std::fputs("      -l       mask Lowercase regions (seed algorithm only)\n", e);
  std::fputs("      -s <int> Sort according to\n"
             "                  0 : alignment scores\n"
             "                  1 : entropy\n"
             "                  2 : mutual information (experimental)\n"
             "                  3 : both entropy and score\n"
             "                  4 : positions on the 1st file\n"
             "                  5 : positions on the 2nd file\n"
             "                  6 : alignment % id\n"
             "                  7 : 1st file sequence % id\n"
             "                  8 : 2nd file sequence % id\n",
             e);
  std::fputs("                  10-18 : (0-8) + sort by \"first fasta-chunk order\"\n"
             "                  20-28 : (0-8) + sort by \"second fasta-chunk order\"\n"
             "                  30-38 : (0-8) + sort by \"both first/second chunks order\"\n",
             e);
  std::fputs("                  40-48 : equivalent to (10-18) where \"best score for fst fasta-chunk\" replaces \"...\"\n"
             "                  50-58 : equivalent to (20-28) where \"best score for snd fasta-chunk\" replaces \"...\"\n",
             e);
  std::fputs("                  60-68 : equivalent to (70-78), where \"sort by best score of fst fasta-chunk\" replaces \"...\"\n"
             "                  70-78 : BLAST-like behavior : \"keep fst fasta-chunk order\", then trigger all hits for all good snd fasta-chunk\n"
             "                  80-88 : equivalent to (30-38) where \"best score for fst/snd fasta-chunk\"\" replaces \"...\"\n",
             e);
  std::fputs("      -v       display the current Version\n", e);
  print_blank_line();
  std::fputs("      -M <int> select a scoring Matrix (default 3):\n"
             "               [Match,Transversion,Transition],(Gopen,Gext)\n",
             e);
  // Prints schemes 0 and 1, then 2 and 3, two to a line; the fifth stands alone below. The number
  // of schemes is fixed here and in the 0 to 4 limits of -M, so the two must change together.
  for (int k = 0; k < 4; k += 2) {
    std::fputs("               ", e);
    print_scheme(k);
    std::fputs("  ", e);
    print_scheme(k + 1);
    std::fputs("\n", e);
  }
  std::fputs("               ", e);
  print_scheme(4);
  std::fputs("\n", e);
  std::fputs("      -C <int>[,<int>[,<int>[,<int>]]]\n"
             "               reset match/mismatch/transistion/other Costs (penalties)\n"
             "               you can also give the 16 values of matrix (ACGT order)\n",
             e);
  std::fputs("      -G <int>,<int> reset Gap opening/extension penalties\n", e);
  std::fputs("      -L <real>,<real> reset Lambda and K parameters of Gumbel law\n", e);
  std::fprintf(e, "      -X <int>  Xdrop threshold score (default %ld)\n", static_cast<long>(gp_xdrop));
  std::fprintf(e, "      -E <int>  E-value threshold (default %1.2g)\n", gp_evalue);
  std::fprintf(e,
               "      -e <real> low complexity filter :\n"
               "                minimal allowed Entropy of trinucleotide distribution\n"
               "                ranging between 0 (no filter) and 6 (default %1.2f)\n",
               gp_entropy);
  print_blank_line();
  std::fprintf(e, "      -O <int> memory limit of the number of ungapped alignments (default %ld)\n",
               static_cast<long>(gp_ungapped_limit));
  std::fprintf(e,
               "      -S <int> Select sequence from the first multi-fasta file (default %ld)\n"
               "                 * use 0 to select the full first multi-fasta file\n",
               static_cast<long>(gp_selected_chunk));
  std::fprintf(e,
               "      -T <int> forbid aligning too close regions (e.g. Tandem repeats)\n"
               "               valid for single sequence comparison only (default %ld bp)\n",
               static_cast<long>(gp_tandem_distance));
  print_blank_line();
  std::fprintf(e,
               "      -p <str> seed Pattern(s)\n"
               "                 * use '#' for match\n"
               "                 * use '@' for match or transition\n"
               "                 * use '-' or '_' for joker\n"
               "                 * use ',' for seed separator (max: %ld seeds)\n"
               "                 - example with one seed :\n"
               "                    kivo file.fas -p  \"#@#--##--#-##@#\"\n"
               "                 - example with two complementary seeds :\n"
               "                    kivo file.fas -p \"##-#-#@#-##@-##,##@#--@--##-#--###\"\n"
               "                 - example with a \"minimally overlapping word\" (for speed only) :\n"
               "                    kivo file.fas -p \"RYNNNNNnnnNNNN\"\n",
               static_cast<long>(kMaxSeeds));
  std::fputs("                 (default  \"", e);
  // Seeds are separated by commas and the last is followed by the closing quote, so the list
  // appears in the form -p accepts.
  for (int64_t i = 0; i < gp_nb_motifs; ++i)
    std::fprintf(e, "%s%c", gp_motif[i].c_str(), i + 1 < gp_nb_motifs ? ',' : '"');
  std::fputs(")\n", e);
  std::fprintf(e, "      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default %ld)\n",
               static_cast<long>(gp_hit_criterion));
  print_blank_line();
  std::fprintf(e,
               "      -t <real> Trim out over-represented seeds codes\n"
               "                ranging between 0.0 (no trim) and +inf (default %1.2g)\n",
               gp_trim);
  // fprintf needs %% to print one percent sign, whereas the sort help above goes through fputs and
  // writes it singly. Moving a text from one call to the other means changing its percent signs.
  std::fprintf(e, "      -a <int> statistical tolerance Alpha (%%) (default %ld%%)\n", static_cast<long>(gp_alpha));
  std::fprintf(e, "      -i <int> Indel rate (%%)                  (default %ld%%)\n", static_cast<long>(gp_indel_rate));
  std::fprintf(e, "      -m <int> Mutation rate (%%)               (default %ld%%)\n",
               static_cast<long>(gp_mutation_rate));
  print_blank_line();
  std::fprintf(e,
               "      -W <int>,<int> Window <min,max> range for post-processing and grouping\n"
               "                     alignments (default <%ld,%ld>)\n",
               static_cast<long>(gp_window_min), static_cast<long>(gp_window_max));
  std::fprintf(e,
               "      -w <real> Window size coefficient for post-processing and grouping\n"
               "                alignments (default %g)\n"
               "                NOTE : -w 0 disables post-processing\n",
               gp_window_coef);
}
