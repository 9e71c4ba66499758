// The one place that writes warnings, fatal errors, allocation failures and
// command-line errors, and that decides the exit statuses.
//
// Exit statuses: 0 for a complete run, -h and -v; 1 for every failure (command-line
// errors, fatal errors, allocation failures and the reader's input errors).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// 1 while a line of progress dots is open on standard error.
extern int64_t gv_progress_open;

// ---- exit ----------------------------------------------------------------------
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// Ends the program: flushes every stream and exits with the status.
[[noreturn]] void kivo_exit(int status);
// The same, except under a MessageCapture, where it throws RunFailure{status} so that the
// caller decides (a pass that fails on another thread, a test harness).
[[noreturn]] void end_run(int status);

// ---- the progress-line rule -------------------------------------------------------
// Writes a newline on standard error when a progress line is open, and clears the flag.
void close_progress_line();

// ---- warnings and errors ------------------------------------------------------------
// "* Warning : \"<text>\" \n", after the progress-line rule; flushes all streams.
void warning(std::string_view text);

// "* Error : \"<text>\" \n", after the progress-line rule; flushes and exits with 1 (throws
// RunFailure under a MessageCapture).
[[noreturn]] void fatal(std::string_view text);

// "* Error : allocation failed \"<variable>\", function \"<function>\"\n" after the
// progress-line rule; exits with 1. The texts are written as given (some function
// names carry extra quotes by design).
[[noreturn]] void allocation_failed(std::string_view variable, std::string_view function);

// Checks an allocation result; the names of the message come from the source text so
// that they can never drift from the code.
#define KIVO_CHECK_ALLOC(ptr, function)                          \
  do {                                                           \
    if ((ptr) == nullptr) allocation_failed(#ptr, function);     \
  } while (0)

// The error line of the command line, "* Error : \" <a><b><c> \"\n", then the usage;
// exits with 1.
[[noreturn]] void command_line_error(std::string_view a, std::string_view b, std::string_view c);

// A plain formatted line on standard error (no progress-line rule, no flush).
void message_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Plain text on standard error (no progress-line rule, no flush).
void message_write(std::string_view text);
// One progress dot: opens the progress line.
void progress_dot();
// Flushes every output stream (nothing to flush while messages are captured).
void message_flush();

// ---- messages of a search pass that runs ahead of earlier ones ----------------------
// A pass that may run before the passes preceding it in the one-thread order writes its
// messages into a buffer, which is written out in that order. Whether a progress line is
// open when the buffer is written out is not known while it fills: the first newline that
// the progress-line rule would write is kept as a place (newline_at) and decided then.
struct MessageBuffer {
  std::string text;
  size_t newline_at = std::string::npos;
  int progress = -1;  // the progress flag after the buffer: 0 or 1, -1 as it was before
};

// While one lives, the messages of this thread go into buffer (nullptr: standard error)
// and the errors that end the program throw RunFailure instead of exiting, so that the
// pass's caller decides when, and whether, they end the run.
class MessageCapture {
 public:
  explicit MessageCapture(MessageBuffer* buffer);
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

 private:
  MessageBuffer* previous_;
  bool previous_throws_;
};

// An error that ended a captured pass, after its message was written; status is the exit
// status the program ends with.
struct RunFailure {
  int status;
};

// Writes a buffer out on standard error and moves the progress flag as it says; flushes.
void replay_messages(const MessageBuffer& buffer);
// Writes a buffer out where this thread's messages go now (a buffer or standard error).
void write_messages(const MessageBuffer& buffer);

// Runs body with this thread's messages going into buffer (nullptr: standard error), as
// under a MessageCapture; returns the exit status of the error that ended it, or -1. A lack
// of memory (std::bad_alloc, std::length_error) ends it as the main flow reports one. Other
// exceptions go through.
int run_captured(MessageBuffer* buffer, const std::function<void()>& body);
