// What the fuzz targets share: the program's standard output sent to /dev/null (a target
// runs millions of inputs and checks crashes, sanitizer reports and time, not texts). Its
// messages are captured; what the usage text writes on standard error is left to
// libFuzzer's -close_fd_mask=2, which keeps the fuzzer's own reports.
#pragma once

#include <fcntl.h>
#include <unistd.h>

inline void silence_output() {
  const int null = open("/dev/null", O_WRONLY);
  if (null < 0) return;
  dup2(null, 1);
  close(null);
}
