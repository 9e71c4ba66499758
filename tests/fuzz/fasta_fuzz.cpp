// The multi-FASTA reader on arbitrary bytes, through the entry the program uses: a file
// read through zlib, so that plain and gzip-compressed inputs take the same path. Every
// error must come back to the harness (RunFailure under a MessageCapture).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "control/messages.h"
#include "control/settings.h"
#include "input/fasta.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_output();
  set_default_settings();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("input.fa", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  MessageBuffer messages;
  MessageCapture capture(&messages);
  try {
    SequenceData sequences;
    CreateData(path, sequences);
  } catch (const RunFailure&) {
  }
  return 0;
}
