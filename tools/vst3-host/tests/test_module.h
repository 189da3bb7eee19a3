#pragma once
// The built module, loaded once per test process as a host keeps it loaded,
// with its host log written into a folder of the test's own.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/temp_folder.h"
#include "platform/platform.h"
#include "tools/vst3-host/module_loader.h"

namespace vst3host::testing {

inline std::filesystem::path module_path() {
  if (auto chosen = platform::env_var("TRELK_MODULE"); chosen && !chosen->empty()) {
    return platform::path_from_utf8(*chosen);
  }
  std::string path = TRELK_MODULE_PATH;
#if defined(_WIN32)
  // The cross build's path is a Linux one; wine shows the Linux root as Z:.
  std::replace(path.begin(), path.end(), '/', '\\');
  path = "Z:" + path;
#endif
  return platform::path_from_utf8(path);
}

// Points the host log at the folder before the first entry point opens it.
inline std::expected<Module, std::string> open_logging_into(const std::filesystem::path& folder) {
#if defined(_WIN32)
  _putenv_s("LOCALAPPDATA", platform::path_to_utf8(folder).c_str());
#else
  setenv("LOCALAPPDATA", folder.c_str(), 1);
#endif
  return Module::open(module_path());
}

struct LoadedModule {
  LoadedModule() {
#if defined(_WIN32)
    // The module's log file stays open until the process ends, and removing
    // a folder that holds an open file never returns under wine: leave it.
    logs.keep();
#endif
  }
  // Declared first, so it goes last: the module logs until it is done.
  host::testing::TempFolder logs;
  std::expected<Module, std::string> module = open_logging_into(logs.path());
};

// Leaves the module at the end of the test run, before the process ends and
// destroys the statics the module's threads may still be reading.
struct ModuleExitAtTearDown : ::testing::Environment {
  explicit ModuleExitAtTearDown(Module& entered) : module(entered) {}
  void TearDown() override { module.leave(); }
  Module& module;
};

inline LoadedModule& loaded() {
  static LoadedModule instance;
  static const bool exits_at_tear_down = [] {
    if (instance.module) ::testing::AddGlobalTestEnvironment(new ModuleExitAtTearDown(*instance.module));
    return true;
  }();
  (void)exits_at_tear_down;
  return instance;
}

// Waits (up to five seconds: the log is written by a thread of its own)
// until host.log holds a line containing every one of the texts; the first
// such line, or none.
inline std::optional<std::string> host_log_line(std::initializer_list<std::string_view> texts) {
  const auto file = loaded().logs.path() / "TrelkPlugin" / "Logs" / "host.log";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      if (std::all_of(texts.begin(), texts.end(), [&](std::string_view t) { return line.find(t) != line.npos; })) {
        return line;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

inline bool host_log_has_line(std::initializer_list<std::string_view> texts) {
  return host_log_line(texts).has_value();
}

// The lines host.log holds now that contain the text, without waiting: for
// a line that must be missing, once a later line shows the log has come
// that far.
inline std::vector<std::string> host_log_lines_with(std::string_view text) {
  std::ifstream in(loaded().logs.path() / "TrelkPlugin" / "Logs" / "host.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.find(text) != line.npos) lines.push_back(line);
  }
  return lines;
}

}  // namespace vst3host::testing
