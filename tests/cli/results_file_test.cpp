// The -o file is whole or untouched: the results replace it only once they are all
// written; a failure or a signal leaves it as it was, with no new file left beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_harness.h"

extern char** environ;

namespace {

std::vector<std::string> kleb(std::vector<std::string> args) {
  args.push_back(example("lambda.fa"));
  args.push_back(example("kleb_a_excerpt.fa"));
  return args;
}

// The names in a folder, to see that no new file was left behind.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(ResultsFile, ReplacesAnExistingFileAndKeepsItsMode) {
  TempDir dir;
  const std::string path = dir.write("results.txt", "earlier results\n");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const CliResult to_stdout = run_kivo(kleb({"-d", "2"}));
  const CliResult to_file = run_kivo(kleb({"-d", "2", "-o", path}));
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_TRUE(read_file(path) == to_stdout.out);
  EXPECT_EQ(mode_of(path), 0640u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"results.txt"});
}

TEST(ResultsFile, ALinkStaysALinkToTheNewResults) {
  TempDir dir;
  const std::string target = dir.write("target.txt", "earlier results\n");
  ASSERT_EQ(symlink("target.txt", dir.file("link.txt").c_str()), 0);
  const CliResult to_stdout = run_kivo(kleb({"-d", "3"}));
  const CliResult r = run_kivo(kleb({"-d", "3", "-o", dir.file("link.txt")}));
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(lstat(dir.file("link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(read_file(target) == to_stdout.out);
}

// A write that fails part way (the file-size limit stands in for a full disk: the same
// failed write at the system-call boundary) leaves the old file whole.
TEST(ResultsFile, FailedWriteLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir.write("results.txt", "earlier results\n");
  const std::string err = dir.file("err.txt");
  std::string command = "trap '' XFSZ; ulimit -f 2; exec '" + std::string(KIVO_BINARY) + "' -d 1 -o '" + path +
                        "' '" + example("lambda.fa") + "' '" + example("kleb_a_excerpt.fa") + "' 2> '" + err + "'";
  const int status = std::system(("/bin/sh -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(read_file(err).find("* Error : \"unable to write the results\" \n"), std::string::npos) << read_file(err);
  EXPECT_EQ(read_file(path), "earlier results\n");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"err.txt", "results.txt"}));
}

TEST(ResultsFile, SignalDuringTheRunLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir.write("results.txt", "earlier results\n");
  // A repeated genome compared with itself at a high mutation rate: seconds of search on
  // one thread.
  std::string letters;
  {
    std::ifstream in(example("lambda.fa"));
    std::string line;
    while (std::getline(in, line))
      if (!line.empty() && line[0] != '>') letters += line;
  }
  std::string repeated;
  for (int k = 0; k < 6; ++k) repeated += letters;
  const std::string input = dir.write("repeated.fa", ">r\n" + repeated + "\n");
  std::vector<std::string> args = {KIVO_BINARY, "-m", "50", "-o", path, input};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // One thread, so that the search lasts seconds whatever the machine (on all the
  // processors of a large one it could end before the signal).
  std::vector<std::string> env_text = {"KIVO_THREADS=1"};
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("KIVO_THREADS=", 0) != 0) env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(pid, SIGTERM);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the run ended before the signal";
  EXPECT_EQ(WTERMSIG(wstatus), SIGTERM);
  EXPECT_EQ(read_file(path), "earlier results\n");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"repeated.fa", "results.txt"}));
}

TEST(ResultsFile, FifoReaderReceivesTheWholeOutput) {
  TempDir dir;
  const std::string fifo = dir.file("results.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = read_file(fifo); });
  const CliResult r = run_kivo(kleb({"-d", "5", "-o", fifo}));
  reader.join();
  ASSERT_EQ(r.status, 0) << r.err;
  const CliResult to_stdout = run_kivo(kleb({"-d", "5"}));
  EXPECT_FALSE(received.empty());
  EXPECT_TRUE(received == to_stdout.out);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"results.fifo"});
}

}  // namespace
