/*
 * Runs the built binary as a child process and collects its two output streams and its exit
 * status, with helpers that prepare files and compare text. run_kivo creates the pipes, spawns the
 * child and hands the read ends to drain, which reads them to their end before the child is
 * reaped. mask_times makes two run reports comparable, and show_diff words a mismatch between two
 * texts. A TempDir object owns its directory, so paths taken from it are valid only while it
 * lives.
 */
#include "cli/cli_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// Reads both pipes until they close, so that neither can fill up and block the child.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A finished pipe stays in the array with descriptor -1, which poll ignores. A hang-up
      // counts as readable because data may still be waiting: only a read without data ends the
      // stream.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? out : err).append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

CliResult run_kivo(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> argv_strings = {KIVO_BINARY};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  // These pointers refer into argv_strings, which must stay unchanged until the spawn; the null
  // pointer ends the list.
  std::vector<char*> argv;
  for (auto& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With an empty standard input, a child that reads it gets end of file instead of waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write ends before draining: while one is open, the pipe never
  // reaches end of file and drain would not return.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + argv_strings[0]);

  CliResult result;
  drain(out_pipe[0], err_pipe[0], result.out, result.err);
  int wstatus = 0;
  // Waiting comes after draining, since a child blocked on a full pipe would never exit.
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

std::string mask_times(const std::string& report) {
  // Line by line: the rest of a "cpu-time =" line, and the seconds of "real-time spent = <n>s".
  static const std::string cpu = "cpu-time =", real = "real-time spent = ";
  std::string masked;
  size_t begin = 0;
  while (begin < report.size()) {
    size_t end = report.find('\n', begin);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(begin, end - begin);
    if (const size_t at = line.find(cpu); at != std::string::npos) {
      line = line.substr(0, at + cpu.size()) + " <masked>";
    } else if (const size_t r = line.find(real); r != std::string::npos) {
      size_t digits = r + real.size();
      while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
      // "real-time spent = 12s" becomes "real-time spent = <masked>"; without digits directly
      // followed by s the line stays as it is.
      if (digits > r + real.size() && digits < line.size() && line[digits] == 's')
        line = line.substr(0, r + real.size()) + "<masked>" + line.substr(digits + 1);
    }
    masked += line;
    // A missing final newline stays missing, so masking does not hide that difference.
    if (end < report.size()) masked += '\n';
    begin = end + 1;
  }
  return masked;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kivo-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  const std::string full = file(name);
  // The temporary stream closes at the end of this statement, so the content is written out before
  // the path is returned.
  std::ofstream(full, std::ios::binary) << content;
  return full;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string fixture(const std::string& name) { return std::string(KIVO_SOURCE_DIR) + "/tests/cli/fixtures/" + name; }
std::string example(const std::string& name) { return std::string(KIVO_SOURCE_DIR) + "/examples/" + name; }

std::string show_diff(const std::string& expected, const std::string& actual) {
  std::istringstream e(expected), a(actual);
  std::ostringstream d;
  std::string le, la;
  int line = 1;
  for (;; ++line) {
    const bool he = static_cast<bool>(std::getline(e, le));
    const bool ha = static_cast<bool>(std::getline(a, la));
    if (!he && !ha) break;
    // When one text is shorter, its string may still hold an earlier line, so the flags decide
    // before the strings are used.
    if (!he || !ha || le != la) {
      d << "line " << line << ":\n  expected: " << (he ? le : "<none>") << "\n  actual:   " << (ha ? la : "<none>")
        << "\n";
    }
  }
  return d.str();
}
