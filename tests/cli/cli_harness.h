// Runs the built kivo binary on small fixtures and captures what it writes.
#pragma once

#include <string>
#include <vector>

struct CliResult {
  std::string out;   // standard output
  std::string err;   // standard error
  int status = -1;   // exit status (128 + signal when killed)
};

// Runs kivo with the arguments (no shell), in the directory dir when given.
CliResult run_kivo(const std::vector<std::string>& args, const std::string& dir = "");

// Replaces the figures of the run report's time lines ("cpu-time = ..." lines and the
// "real-time spent" line) by a fixed mask, so that reports compare exactly.
std::string mask_times(const std::string& report);

// A fresh temporary directory removed at destruction; write() puts a file in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes content into the file name of the directory and returns its full path.
  std::string write(const std::string& name, const std::string& content) const;
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Reads a whole file ("" when it does not exist).
std::string read_file(const std::string& path);

// The shipped fixtures folder (tests/cli/fixtures) and examples folder.
std::string fixture(const std::string& name);
std::string example(const std::string& name);

// Line-by-line difference for failure messages.
std::string show_diff(const std::string& expected, const std::string& actual);
