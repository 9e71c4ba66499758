// The command line end to end: every error family over the option rows, the usage, the
// version line and the results-file check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/cli_harness.h"
#include "cli/expected_usage.h"

namespace {

// The error line of the command line: "* Error : \" " + a + b + c + " \"\n".
std::string error_line(const std::string& a, const std::string& b, const std::string& c) {
  // For a="\"", b="-d" and c="\" found without argument" the line reads: * Error : " "-d" found
  // without argument ".
  return "* Error : \" " + a + b + c + " \"\n";
}
// Only the opening quote of the option name is added here, so each text passed in has to begin
// with the closing one.
std::string option_error(const std::string& opt, const std::string& text) { return error_line("\"", opt, text); }

// Checks the whole outcome of a refused command line: status 1, nothing on standard output, and on
// standard error exactly the error line followed by the usage. A test whose earlier options change
// the values shown in the usage has to pass its own usage text.
void expect_command_line_error(const std::vector<std::string>& args, const std::string& line,
                               const std::string& usage = expected_usage()) {
  const CliResult r = run_kivo(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, line + usage) << show_diff(line + usage, r.err);
}

// One option under both its names. The text begins with the quote that closes the option name, as
// option_error expects, and its last word differs for -o (filename) and -p (motif).
struct OptionRow {
  const char* short_name;
  const char* long_name;
  const char* missing_text;
};

// Every option that takes a value, with its missing-value text.
const OptionRow kValueOptions[] = {
    {"-d", "--display", "\" found without argument"},     {"-r", "--reverse", "\" found without argument"},
    {"-s", "--sort", "\" found without argument"},        {"-o", "--output", "\" found without filename"},
    {"-T", "--Tandems", "\" found without argument"},     {"-O", "--nbO", "\" found without argument"},
    {"-S", "--nbs", "\" found without argument"},         {"-M", "--Matrix", "\" found without argument"},
    {"-C", "--Costs", "\" found without argument"},       {"-G", "--Gaps", "\" found without argument"},
    {"-X", "--Xdrop", "\" found without argument"},       {"-E", "--Expectation", "\" found without argument"},
    {"-L", "--Lambda", "\" found without argument"},      {"-W", "--Windows", "\" found without argument"},
    {"-w", "--window", "\" found without argument"},      {"-p", "--pattern", "\" found without motif"},
    {"-c", "--hitcriterion", "\" found without argument"}, {"-e", "--entropy", "\" found without argument"},
    {"-t", "--trim", "\" found without argument"},        {"-m", "--mutations", "\" found without argument"},
    {"-a", "--alpha", "\" found without argument"},       {"-i", "--indels", "\" found without argument"},
};

// The option is the only argument, so nothing follows it that could be taken as its value. Both
// names are run because the message repeats the name as it was typed, not a common form of it.
TEST(CommandLineErrors, MissingValueOfEveryOption) {
  for (const OptionRow& row : kValueOptions) {
    for (const char* name : {row.short_name, row.long_name}) {
      SCOPED_TRACE(name);
      expect_command_line_error({name}, option_error(name, row.missing_text));
    }
  }
}

// Values around the accepted range of one option. The name may be the short or the long one, and
// the error line has to repeat it.
struct IntegerRow {
  const char* name;
  const char* below;  // first value under the range ("" when the range starts at the 64-bit minimum)
  const char* above;  // first value over it
  const char* inside;
};

// Separates two refusals: an integer that was read but lies outside the range, and text that gives
// no usable integer. For -s the inside value is 88 although 90 is the first value above, because
// 89 is refused for its units digit, as SortUnitsDigitNine checks.
TEST(CommandLineErrors, IntegerOptionsOutsideTheirRanges) {
  const IntegerRow rows[] = {
      {"-d", "-1", "6", "5"},        {"--reverse", "-1", "3", "2"},          {"-T", "-1", "2147483648", "2147483647"},
      {"-O", "0", "2147483648", "1"}, {"--nbs", "-1", "2147483648", "0"},    {"-M", "-1", "5", "4"},
      {"-X", "-5", "101", "0"},      {"-c", "0", "3", "1"},                  {"--mutations", "-1", "100", "99"},
      {"-a", "0", "100", "1"},       {"-i", "-1", "101", "100"},             {"-s", "-1", "90", "88"},
  };
  for (const IntegerRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out_of_range = option_error(row.name, "\" is followed by an integer outside the range");
    expect_command_line_error({row.name, row.below}, out_of_range);
    expect_command_line_error({row.name, row.above}, out_of_range);
    const std::string not_integer =
        option_error(row.name, "\" is not followed by an integer or by an integer outside the range");
    expect_command_line_error({row.name, "abc"}, not_integer);
    // An empty value is still an argument, so it gets the text for a non-integer and not the one
    // for a missing value.
    expect_command_line_error({row.name, ""}, not_integer);
    // Twenty digits exceed even a 64-bit integer (about 9.2e18 when signed), so this number gets
    // the second text although it consists of digits only.
    expect_command_line_error({row.name, "99999999999999999999"}, not_integer);
    // The value inside the range is taken: the error comes from the next argument instead.
    const CliResult r = run_kivo({row.name, row.inside, "-"});
    EXPECT_EQ(r.status, 1);
    const std::string next = option_error("-", "\" is not a valid argument");
    // Only the start of the output is compared, because the usage after it shows settings already
    // read and the accepted value may have changed one of them.
    EXPECT_EQ(r.err.substr(0, next.size()), next);
  }
}

// These values lie between the bounds -1 and 90 tested for -s above, but their units digit is 9.
// They get a text of their own, with "integers" in the plural, so the two refusals must not be
// merged.
TEST(CommandLineErrors, SortUnitsDigitNine) {
  for (const char* v : {"9", "19", "29", "89"})
    expect_command_line_error({"-s", v}, option_error("-s", "\" is followed by integers outside the range"));
}

// Range and syntax errors of the options that take a real number, each row giving one value below
// and one above the range.
TEST(CommandLineErrors, RealOptions) {
  struct Row {
    const char* name;
    const char* below;
    const char* above;
  };
  const Row rows[] = {
      {"-E", "1e-101", "1.1e10"}, {"--window", "-0.5", "1.1e16"}, {"-e", "-1", "6.01"}, {"--trim", "-1e-9", "1e101"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out_of_range = option_error(row.name, "\" is followed by a double outside the range");
    expect_command_line_error({row.name, row.below}, out_of_range);
    expect_command_line_error({row.name, row.above}, out_of_range);
    // A comparison of nan with either bound is false, so a check that asks only whether the value
    // is too small or too large would let it through; it has to be refused as out of range.
    expect_command_line_error({row.name, "nan"}, out_of_range);
    // 1e999 is beyond the largest double (about 1.8e308) and has to count as out of range, not as
    // text that is no number.
    expect_command_line_error({row.name, "1e999"}, out_of_range);
    expect_command_line_error({row.name, "x1"}, option_error(row.name, "\" is not followed by a double"));
  }
}

// Options that take two numbers joined by a comma. The rows cover a missing second number, a space
// before the comma, letters, and a bound exceeded on one side at a time, so that both halves are
// checked.
TEST(CommandLineErrors, PairOptions) {
  struct Row {
    const char* name;
    const char* value;
    const char* text;
  };
  // The texts are compared byte for byte: the range text of -G and -W has two spaces before
  // "outside", while that of -L has one and says "integers" although its values are reals.
  const Row rows[] = {
      {"-G", "5", "\" is not followed by an <int>,<int>"},
      {"-G", "5 ,4", "\" is not followed by an <int>,<int>"},
      {"--Gaps", "-100001,-4", "\" is followed by integers  outside the range"},
      {"-G", "-16,100001", "\" is followed by integers  outside the range"},
      {"-W", "a,b", "\" is not followed by an <int>,<int>"},
      {"--Windows", "-1,20", "\" is followed by integers  outside the range"},
      {"-W", "10,2147483648", "\" is followed by integers  outside the range"},
      {"-L", "0.5", "\" is not followed by an <real>,<real>"},
      {"--Lambda", "0.5,", "\" is not followed by an <real>,<real>"},
      {"-L", "0.5,1e10", "\" is followed by integers outside the range"},
      {"-L", "1e-10,0.1", "\" is followed by integers outside the range"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.value);
    expect_command_line_error({row.name, row.value}, option_error(row.name, row.text));
  }
}

// Errors in the number of costs and errors in the costs themselves. Lists of 5 and 15 values have
// a wrong count, while 17 values are too many.
TEST(CommandLineErrors, CostLists) {
  // The row holds the complete line because the count errors open with " -" before the quoted
  // option, which option_error cannot produce.
  struct Row {
    const char* value;
    std::string line;
  };
  // A trailing comma is judged by its place: after one value the list is malformed, after the
  // sixteenth it already means too many arguments. The last row shows that -2147483648 is refused
  // too, although it fits a signed 32-bit integer.
  const Row rows[] = {
      {"1,2,3,4,5", error_line(" -\"", "-C", "\" has an incorrect number of arguments")},
      {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15", error_line(" -\"", "-C", "\" has an incorrect number of arguments")},
      {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17", error_line(" -\"", "-C", "\" has too many arguments")},
      {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,", error_line(" -\"", "-C", "\" has too many arguments")},
      {"3,,2", option_error("-C", "\" is not followed by a list of integers")},
      {"x", option_error("-C", "\" is not followed by a list of integers")},
      {"3,", option_error("-C", "\" is not followed by a list of integers")},
      // Costs are read as 32-bit values: larger ones are refused, not wrapped.
      {"2147483648", option_error("-C", "\" is followed by an integer outside the range")},
      {"5,-2147483648", option_error("-C", "\" is followed by an integer outside the range")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    expect_command_line_error({"-C", row.value}, row.line);
  }
}

// Refusals of a seed list: no symbol that carries weight, too many seeds, an empty seed, or a seed
// that is too heavy. A comma at either end of the list counts as an empty seed. In the last row
// the heavy seed comes second, so the check has to reach beyond the first one.
TEST(CommandLineErrors, SeedLists) {
  std::string many;
  // Builds 33 one-symbol seeds; the first gets no comma, since a leading one would cause the
  // empty-seed error instead.
  for (int i = 0; i < 33; ++i) many += (i ? ",#" : "#");
  struct Row {
    std::string value;
    std::string text;
  };
  const Row rows[] = {
      {"--,--", "\"  doesn't have any \"#,1,N\" / \"@,X\" / \",R,Y\" symbol so no weight"},
      {"abc-", "\"  doesn't have any \"#,1,N\" / \"@,X\" / \",R,Y\" symbol so no weight"},
      {many, "\" has too many seeds"},
      {"##-##,", "\" has an empty seed"},
      {",##", "\" has an empty seed"},
      {"################", "\" has a seed heavier than 30 bits"},
      {"###,#@#@#@#@#@#@#@#@#@#@#@#@#@#@#@#@#@#@#@#@#", "\" has a seed heavier than 30 bits"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    const CliResult r = run_kivo({"-p", row.value});
    EXPECT_EQ(r.status, 1);
    // This message quotes the value of the option and not its name, so the line is put together
    // without option_error.
    const std::string line = error_line("pattern \"", row.value, row.text);
    EXPECT_EQ(r.err.substr(0, line.size()), line);
    // After the line only the heading of the usage is looked for, as the usage also shows seeds
    // and these differ from row to row.
    EXPECT_NE(r.err.find("* Usage :\n"), std::string::npos);
  }
}

// Errors about the arguments as a whole. The same file given twice fills both places, so the third
// name is refused for its position, before anyone asks whether it exists.
TEST(CommandLineErrors, FilesAndUnknownArguments) {
  const std::string fa = fixture("one_chunk.fa");
  expect_command_line_error({fa, fa, "third.fa"}, error_line("Too many files : \"", "third.fa", "\" is the third one ..."));
  expect_command_line_error({"/nonexistent/x.fa"}, error_line("Can't open file \"", "/nonexistent/x.fa", "\""));
  // Names must match exactly: no shortened long name, no joined short options, no value after an
  // equals sign, and no long name with a single dash.
  for (const char* arg : {"-", "-x", "--d", "-dd", "--display=2", "-help"})
    expect_command_line_error({arg, fa}, option_error(arg, "\" is not a valid argument"));
  expect_command_line_error({}, error_line("No file found", " ... ", "give at least one file ..."));
  // An option with a valid value does not stand in for an input file, so the result equals that of
  // an empty command line.
  expect_command_line_error({"-d", "2"}, error_line("No file found", " ... ", "give at least one file ..."));
}

// The usage prints the current settings as its defaults, so options read before the failing one
// show up in it. Here -X 30 and -E 0.001 are taken before -d 6 is refused, which fixes the reading
// order from left to right.
TEST(CommandLineErrors, UsageShowsSettingsReadBeforeTheError) {
  const std::string usage = replaced(replaced(expected_usage(), "score (default 25)", "score (default 30)"),
                                     "threshold (default 10)", "threshold (default 0.001)");
  expect_command_line_error({"-X", "30", "-E", "0.001", "-d", "6"},
                            option_error("-d", "\" is followed by an integer outside the range"), usage);
  // The seeds show in the order of their spans.
  const std::string seeds_usage =
      replaced(expected_usage(), "(default  \"###-#@-##@##,###--#-#--#-###\")", "(default  \"##,###\")");
  // The unknown -q only serves to bring up the usage once -p has been read; the seed of span 2
  // then comes before the one of span 3, whatever their order in the value.
  const CliResult r = run_kivo({"-p", "###,##", "-q"});
  EXPECT_EQ(r.err, option_error("-q", "\" is not a valid argument") + seeds_usage) << show_diff(seeds_usage, r.err);
}

// Help and version end with status 0, yet their text goes to standard error. Options read before
// the help still change the values it shows.
TEST(CommandLine, HelpAndVersion) {
  CliResult r = run_kivo({"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, expected_usage()) << show_diff(expected_usage(), r.err);
  r = run_kivo({"-X", "30", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, replaced(expected_usage(), "score (default 25)", "score (default 30)"));
  // The version request ends the run before the files matter: missing.fa causes no error and the
  // status stays 0.
  r = run_kivo({"-v", fixture("one_chunk.fa"), "missing.fa"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "version 1.16\n");
  r = run_kivo({"--version"});
  EXPECT_EQ(r.err, "version 1.16\n");
}

// Naming an output file must not change anything on disk when the run fails. The first -o points
// to an existing file whose content has to survive, the second to a path that must not come into
// being.
TEST(CommandLine, OutputFileIsNotTouchedByAFailedRun) {
  TempDir dir;
  const std::string kept = dir.write("kept.txt", "earlier results\n");
  const std::string fresh = dir.file("fresh.txt");
  // The run stops on its missing second file after both -o were read.
  const CliResult r = run_kivo({"-o", kept, "-o", fresh, fixture("one_chunk.fa"), "-d", "9"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(kept), "earlier results\n");
  // access is used because read_file gives "" for a missing file and for an empty one, and would
  // not notice a newly created empty file.
  EXPECT_NE(access(fresh.c_str(), F_OK), 0);
}

// Four names that cannot be opened for writing: one in a missing directory, a directory itself,
// the empty name and a dangling link. No input file is given, so the expected line also shows that
// the output name is checked before the missing input is reported.
TEST(CommandLine, OutputFileThatCannotBeCreated) {
  TempDir dir;
  // A link to a file in a missing directory can no more be created than the file itself.
  const std::string dangling = dir.file("dangling.txt");
  ASSERT_EQ(symlink((dir.path() + "/no/such/target.txt").c_str(), dangling.c_str()), 0);
  for (const std::string& name : {dir.file("no/such/dir.txt"), dir.path(), std::string(""), dangling}) {
    SCOPED_TRACE(name);
    expect_command_line_error({"-o", name}, error_line("Can't create output file \"", name, "\""));
  }
}

// The link exists but its target does not, and this time the directory of the target does, so the
// file can be created. The binary runs in the directory of the test process, so a target resolved
// against the working directory would end up in the wrong place.
TEST(CommandLine, OutputThroughALinkCreatesItsTarget) {
  TempDir dir;
  const std::string link = dir.file("link.txt");
  ASSERT_EQ(symlink("target.txt", link.c_str()), 0);  // relative to the link's directory
  const CliResult r = run_kivo({"-o", link, "-d", "2", fixture("one_chunk.fa")});
  EXPECT_EQ(r.status, 0) << r.err;
  // The ten characters compared are the start of the "# Fields: " header, which shows that results
  // reached the target and not merely that a file was created.
  EXPECT_EQ(read_file(dir.file("target.txt")).substr(0, 10), "# Fields: ");
}

}  // namespace
