#pragma once
// Runs a shell command for the tests that drive clients the project did not
// write (Python, a browser) and keeps what it printed.

#include <cstdio>
#include <string>

namespace host::testing {

inline constexpr const char* kPython = "/usr/bin/python3";

// The output (standard error included) and exit status of a shell command.
struct Ran {
  std::string output;
  int status = -1;
};

inline Ran run_command(const std::string& command) {
  Ran ran;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return ran;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) ran.output.append(buffer, n);
  ran.status = ::pclose(pipe);
  return ran;
}

}  // namespace host::testing
