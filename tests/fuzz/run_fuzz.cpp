// A whole run on two tiny inputs and a few options decoded from the bytes, on one thread,
// its results thrown away: the search, the statistics, the grouping, the sorts and every
// format meet inputs nobody wrote by hand. Option values are drawn from bounded ranges so
// that one input runs in a fraction of a second.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/feature.h"
#include "control/main_flow.h"
#include "control/messages.h"
#include "control/run_data.h"
#include "search/key_cache.h"
#include "fuzz_common.h"

namespace {

// Reads bytes in turn; past the end, zeros.
struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t next() { return at < size ? data[at++] : 0; }
};

std::string draw_option(Bytes& b) {
  // light seeds, and heavy ones whose index holds only the keys present
  static const char* const kSeeds[] = {"###-#@-##@##", "###--#-#--#-###", "#@#", "##-#", "RY#-#SW", "####,#-##",
                                       "#####-#@-##@####", "####-#@-##@##@,##########@"};
  const uint8_t which = b.next();
  const uint8_t v = b.next();
  switch (which % 12) {
    case 0: return "-d\n" + std::to_string(v % 6);
    case 1: return "-r\n" + std::to_string(v % 3);
    case 2: return "-s\n" + std::to_string((v % 9) + 10 * ((v / 9) % 9));
    case 3: return "-T\n" + std::to_string(v % 64);
    case 4: return "-O\n" + std::to_string(1 + v % 50);
    case 5: return "-S\n" + std::to_string(v % 3);
    case 6: return "-M\n" + std::to_string(v % 5);
    case 7: return "-X\n" + std::to_string(1 + v % 40);
    case 8: return "-c\n" + std::to_string(v % 2);
    case 9: return "-m\n" + std::to_string(v % 40);
    case 10: return "-p\n" + std::string(kSeeds[v % 8]);
    default: return "-G\n-" + std::to_string(1 + v % 20) + ",-" + std::to_string(1 + (v / 20) % 8);
  }
}

int file_of(const char* name, const uint8_t* data, size_t size) {
  const int fd = memfd_create(name, 0);
  if (fd >= 0 && size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_output();
  setenv("KIVO_THREADS", "1", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes b{data, size};
  std::vector<std::string> args = {"kivo"};
  const int options = b.next() % 6;
  for (int k = 0; k < options; ++k) {
    const std::string option = draw_option(b);
    const size_t cut = option.find('\n');
    args.push_back(option.substr(0, cut));
    args.push_back(option.substr(cut + 1));
  }
  // The rest: the first file, then after a 0xFF byte the second (none: one file).
  size_t split = b.at;
  while (split < size && data[split] != 0xFF) ++split;
  const size_t first_size = split - b.at;
  const size_t second_size = split < size ? size - split - 1 : 0;
  if (first_size > 4096 || second_size > 4096) return 0;
  const int first = file_of("first.fa", data + b.at, first_size);
  const int second = split < size ? file_of("second.fa", data + split + 1, second_size) : -1;
  if (first < 0) return 0;
  args.push_back("/proc/self/fd/" + std::to_string(first));
  if (second >= 0) args.push_back("/proc/self/fd/" + std::to_string(second));

  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  MessageBuffer messages;
  {
    MessageCapture capture(&messages);
    try {
      kivo_main(static_cast<int>(args.size()), argv.data());
    } catch (const RunFailure&) {
    }
  }
  close(first);
  if (second >= 0) close(second);
  free_feature(forward_feature);
  free_feature(reverse_feature);
  reset_run_data();
  clear_key_cache();
  return 0;
}
