// The command-line reader on an argument vector decoded from the bytes (arguments end at a
// NUL byte or a newline): every option, values of every type and the error paths, which
// must come back to the harness (RunFailure under a MessageCapture) instead of ending it.
#include <cstdint>
#include <string>
#include <vector>

#include "control/command_line.h"
#include "control/messages.h"
#include "control/settings.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"kivo"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 || data[i] == '\n') {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (!current.empty()) args.push_back(current);
  if (args.size() > 64) return 0;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  set_default_settings();
  MessageBuffer messages;
  MessageCapture capture(&messages);
  try {
    read_command_line(static_cast<int>(args.size()), argv.data());
  } catch (const RunFailure&) {
  }
  return 0;
}
