#include "control/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "control/command_line.h"

int64_t gv_progress_open = 0;

void kivo_exit(int status) {
  std::fflush(nullptr);
  std::exit(status);
}

void close_progress_line() {
  if (gv_progress_open) {
    std::fputc('\n', stderr);
    gv_progress_open = 0;
  }
}

namespace {

void write_quoted_line(const char* kind, std::string_view text) {
  close_progress_line();
  std::fprintf(stderr, "* %s : \"%.*s\" \n", kind, static_cast<int>(text.size()), text.data());
  std::fflush(nullptr);
}

}  // namespace

void warning(std::string_view text) { write_quoted_line("Warning", text); }

void fatal(std::string_view text) {
  write_quoted_line("Error", text);
  kivo_exit(kExitFailure);
}

void allocation_failed(std::string_view variable, std::string_view function) {
  close_progress_line();
  std::fprintf(stderr, "* Error : allocation failed \"%.*s\", function \"%.*s\"\n",
               static_cast<int>(variable.size()), variable.data(), static_cast<int>(function.size()),
               function.data());
  kivo_exit(kExitFailure);
}

void command_line_error(std::string_view a, std::string_view b, std::string_view c) {
  std::fprintf(stderr, "* Error : \" %.*s%.*s%.*s \"\n", static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data(), static_cast<int>(c.size()), c.data());
  print_usage();
  kivo_exit(kExitFailure);
}

void message_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}
