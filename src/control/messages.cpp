/*
 * Writes warnings, errors and progress dots to standard error, or into a buffer chosen per thread.
 * While a MessageCapture lives on a thread, the functions that write through that choice fill its
 * buffer, and end_run throws RunFailure instead of exiting. A buffer can't know whether a dot line
 * will be open when it is written out, so it records where a newline may be due, and
 * replay_messages or write_messages settles that later.
 */
#include "control/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <new>

#include "control/command_line.h"

int64_t gv_progress_open = 0;

namespace {

// Where this thread's messages go (nullptr: standard error), and whether the errors that
// end the program throw instead.
thread_local MessageBuffer* t_buffer = nullptr;
thread_local bool t_throws = false;

void emit(const char* text, size_t n) {
  if (t_buffer != nullptr)
    t_buffer->text.append(text, n);
  else
    std::fwrite(text, 1, n, stderr);
}

}  // namespace

void end_run(int status) {
  if (t_throws) {
    // With a buffer set, the text has not reached a stream yet, so there is nothing to flush
    // before throwing.
    if (t_buffer == nullptr) std::fflush(nullptr);
    throw RunFailure{status};
  }
  kivo_exit(status);
}

namespace {

void write_quoted_line(const char* kind, std::string_view text) {
  close_progress_line();
  message_printf("* %s : \"%.*s\" \n", kind, static_cast<int>(text.size()), text.data());
  message_flush();
}

}  // namespace

void kivo_exit(int status) {
  std::fflush(nullptr);
  std::exit(status);
}

void close_progress_line() {
  if (MessageBuffer* b = t_buffer) {
    if (b->progress == 1)
      b->text += '\n';
    else if (b->progress == -1)
      b->newline_at = b->text.size();
    // Leaving the unknown state (-1) here means newline_at is set at most once per buffer; later
    // calls see 0 or 1 and decide directly.
    b->progress = 0;
    return;
  }
  if (gv_progress_open) {
    std::fputc('\n', stderr);
    gv_progress_open = 0;
  }
}

void warning(std::string_view text) { write_quoted_line("Warning", text); }

void fatal(std::string_view text) {
  write_quoted_line("Error", text);
  end_run(kExitFailure);
}

void allocation_failed(std::string_view variable, std::string_view function) {
  close_progress_line();
  message_printf("* Error : allocation failed \"%.*s\", function \"%.*s\"\n", static_cast<int>(variable.size()),
                 variable.data(), static_cast<int>(function.size()), function.data());
  end_run(kExitFailure);
}

void command_line_error(std::string_view a, std::string_view b, std::string_view c) {
  // Goes straight to standard error even when a buffer is set, and leaves an open progress line as
  // it is.
  std::fprintf(stderr, "* Error : \" %.*s%.*s%.*s \"\n", static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data(), static_cast<int>(c.size()), c.data());
  print_usage();
  end_run(kExitFailure);
}

void message_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (t_buffer == nullptr) {
    std::vfprintf(stderr, format, args);
    va_end(args);
    return;
  }
  va_list again;
  // The first vsnprintf uses up args, so formatting a long text a second time needs its own copy.
  va_copy(again, args);
  char small[512];
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  // n leaves out the terminating null: 511 characters still fit in small, while 512 take the
  // second pass with a 513-byte string.
  if (static_cast<size_t>(n) < sizeof small) {
    t_buffer->text.append(small, static_cast<size_t>(n));
  } else {
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    t_buffer->text.append(text.data(), static_cast<size_t>(n));
  }
  va_end(again);
}

void message_write(std::string_view text) { emit(text.data(), text.size()); }

void progress_dot() {
  if (MessageBuffer* b = t_buffer) {
    b->text += '.';
    b->progress = 1;
    return;
  }
  std::fputc('.', stderr);
  gv_progress_open = 1;
  std::fflush(stderr);
}

void message_flush() {
  if (t_buffer == nullptr) std::fflush(nullptr);
}

MessageCapture::MessageCapture(MessageBuffer* buffer) : previous_(t_buffer), previous_throws_(t_throws) {
  t_buffer = buffer;
  t_throws = true;
}

MessageCapture::~MessageCapture() {
  t_buffer = previous_;
  t_throws = previous_throws_;
}

int run_captured(MessageBuffer* buffer, const std::function<void()>& body) {
  MessageCapture capture(buffer);
  try {
    // The handlers below throw RunFailure through allocation_failed; only an enclosing try can
    // catch that, as sibling handlers don't see it.
    try {
      body();
    } catch (const std::bad_alloc&) {
      allocation_failed("memory", "kivo_main()");
    } catch (const std::length_error&) {
      allocation_failed("memory", "kivo_main()");
    }
  } catch (const RunFailure& failure) {
    return failure.status;
  }
  return -1;
}

void write_messages(const MessageBuffer& buffer) {
  MessageBuffer* into = t_buffer;
  if (into == nullptr) {
    replay_messages(buffer);
    return;
  }
  const std::string& text = buffer.text;
  if (buffer.newline_at == std::string::npos) {
    into->text += text;
  } else {
    // The order matters when the target's own state is unknown too: with 10 characters there and
    // newline_at 4, the target's newline_at becomes 14.
    into->text.append(text, 0, buffer.newline_at);
    close_progress_line();  // the rule, as the buffer's own first message met it
    into->text.append(text, buffer.newline_at, std::string::npos);
  }
  if (buffer.progress != -1) into->progress = buffer.progress;
}

void replay_messages(const MessageBuffer& buffer) {
  const std::string& text = buffer.text;
  if (buffer.newline_at == std::string::npos) {
    std::fwrite(text.data(), 1, text.size(), stderr);
  } else {
    std::fwrite(text.data(), 1, buffer.newline_at, stderr);
    // Reads the flag as earlier output left it, so this must come before the update below.
    if (gv_progress_open) std::fputc('\n', stderr);
    std::fwrite(text.data() + buffer.newline_at, 1, text.size() - buffer.newline_at, stderr);
  }
  if (buffer.progress != -1) gv_progress_open = buffer.progress;
  std::fflush(nullptr);
}
