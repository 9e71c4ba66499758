// Messages of a pass written into a buffer and written out later keep the bytes and the
// progress-line rule of messages written at once.
#include "control/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What replaying the buffer writes on standard error, from the given progress flag, and
// the flag it leaves.
std::string replay(const MessageBuffer& buffer, int64_t flag_before, int64_t* flag_after) {
  gv_progress_open = flag_before;
  testing::internal::CaptureStderr();
  replay_messages(buffer);
  const std::string text = testing::internal::GetCapturedStderr();
  *flag_after = gv_progress_open;
  gv_progress_open = 0;
  return text;
}

TEST(MessageBuffer, ReplayFollowsTheProgressLineRule) {
  struct Case {
    const char* what;
    void (*fill)();
    int64_t flag_before;
    const char* expected;
    int64_t flag_after;
  };
  const Case cases[] = {
      {"a warning first, after an open progress line", [] { warning("w"); }, 1, "\n* Warning : \"w\" \n", 0},
      {"a warning first, no progress line", [] { warning("w"); }, 0, "* Warning : \"w\" \n", 0},
      {"dots then a warning close their own line", [] { progress_dot(); progress_dot(); warning("w"); }, 1,
       "..\n* Warning : \"w\" \n", 0},
      {"dots only leave the line open", [] { progress_dot(); }, 0, ".", 1},
      {"plain text changes nothing", [] { message_write("\n"); message_printf("%ld\n", 42L); }, 1, "\n42\n", 1},
      {"plain text, then the rule", [] { message_write("\n"); warning("w"); }, 1, "\n\n* Warning : \"w\" \n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageBuffer buffer;
    {
      MessageCapture capture(&buffer);
      c.fill();
    }
    int64_t flag = -1;
    EXPECT_EQ(replay(buffer, c.flag_before, &flag), c.expected);
    EXPECT_EQ(flag, c.flag_after);
  }
}

TEST(MessageBuffer, ErrorsThrowWithTheirMessageInTheBuffer) {
  MessageBuffer buffer;
  int status = -1;
  {
    MessageCapture capture(&buffer);
    try {
      progress_dot();
      allocation_failed("t", "CreateTuple()");
    } catch (const RunFailure& failure) {
      status = failure.status;
    }
  }
  EXPECT_EQ(status, kExitFailure);
  EXPECT_EQ(buffer.text, ".\n* Error : allocation failed \"t\", function \"CreateTuple()\"\n");

  // Captured with no buffer, the message goes out at once and the error still throws.
  testing::internal::CaptureStderr();
  status = -1;
  {
    MessageCapture capture(nullptr);
    try {
      fatal("stop");
    } catch (const RunFailure& failure) {
      status = failure.status;
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "* Error : \"stop\" \n");
  EXPECT_EQ(status, kExitFailure);
}

}  // namespace
