#include "output/results_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The new file while it is written, for the signal handlers and the exit hook: a fixed
// buffer, since a handler may only call what is safe there.
char g_pending[4096] = {};
bool g_replaces = false;    // the results go to g_pending, to be renamed over g_target
std::string g_target;
bool g_hooks_installed = false;

void remove_pending() {
  if (g_pending[0] != '\0') unlink(g_pending);
  g_pending[0] = '\0';
}

extern "C" void on_fatal_signal(int sig) {
  if (g_pending[0] != '\0') unlink(g_pending);
  signal(sig, SIG_DFL);
  raise(sig);
}

void install_hooks() {
  if (g_hooks_installed) return;
  g_hooks_installed = true;
  std::atexit(remove_pending);  // an error that ends the run while the results are written
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path names once its links are followed (a link to nothing yet names the file
// it would create), so that the new file goes beside it and the link stays a link.
std::string followed(const std::string& path) {
  std::string name = path;
  for (int depth = 0; depth < 16; ++depth) {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    std::string target(4096, '\0');
    const ssize_t n = readlink(name.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return name;
    target.resize(static_cast<size_t>(n));
    name = target[0] == '/' ? target : folder_of(name) + "/" + target;
  }
  return name;
}

// The mode bits a file created now would get.
mode_t creation_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

FILE* open_results_file(const std::string& path) {
  g_replaces = false;
  const std::string target = followed(path);
  struct stat st;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return std::fopen(path.c_str(), "w");  // a FIFO, a terminal, a device

  const std::string base = target.substr(target.find_last_of('/') == std::string::npos ? 0 : target.find_last_of('/') + 1);
  const std::string pattern = folder_of(target) + "/." + base + ".kivo-XXXXXX";
  if (pattern.size() >= sizeof g_pending) return nullptr;
  install_hooks();
  std::memcpy(g_pending, pattern.c_str(), pattern.size() + 1);
  const int fd = mkstemp(g_pending);
  if (fd < 0) {
    g_pending[0] = '\0';
    return nullptr;
  }
  if (exists) {
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      // another owner cannot be kept by this user: the file becomes the user's
    }
    fchmod(fd, st.st_mode & 07777);
  } else {
    fchmod(fd, creation_mode());
  }
  FILE* out = fdopen(fd, "w");
  if (out == nullptr) {
    close(fd);
    remove_pending();
    return nullptr;
  }
  g_replaces = true;
  g_target = target;
  return out;
}

bool finish_results_file(FILE* out) {
  bool failed = std::ferror(out) != 0;
  failed = std::fflush(out) != 0 || failed;
  if (!g_replaces) return std::fclose(out) == 0 && !failed;
  failed = fsync(fileno(out)) != 0 || failed;
  failed = std::fclose(out) != 0 || failed;
  g_replaces = false;
  if (!failed && rename(g_pending, g_target.c_str()) == 0) {
    g_pending[0] = '\0';
    return true;
  }
  remove_pending();
  return false;
}
