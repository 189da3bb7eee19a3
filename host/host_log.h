#pragma once
// The per-user diagnostic log, host.log: opened once per process by the
// first entry point that needs it, rotated only then, capped per process,
// filtered by TRELK_PLUGIN_LOG and written by a worker thread so that no
// logging thread waits for the disk.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/log.h"
#include "platform/platform.h"

namespace host {

inline constexpr std::string_view kLogFileName = "host.log";
inline constexpr std::string_view kPreviousLogFileName = "log.1";
inline constexpr std::string_view kLogFilterVariable = "TRELK_PLUGIN_LOG";
inline constexpr std::string_view kDefaultLogDirectives = "info,trelk_vrel=off";
// host.log is moved aside at open when it is larger than this.
inline constexpr std::uint64_t kLogRotateBytes = 5'242'880;
// What one process may write to host.log, so a host that stays open for
// weeks cannot fill the disk.
inline constexpr std::uint64_t kLogBudgetBytes = 8'388'608;
inline constexpr std::string_view kLogCapNotice =
    "\n[trelk-plugin: this process's log reached its size cap; later lines are dropped]\n";
inline constexpr std::string_view kLogOpenedMessage = "trelk-plugin host log opened";
inline constexpr std::string_view kHostLogTarget = "trelk_plugin_host::log";

// The level filter of the log: comma-separated directives, each a bare level
// ("debug": every target) or target=level ("trelk_vrel=off": that target and
// the targets below it). The most specific directive that matches wins; a
// target no directive covers is off.
class LogFilter {
 public:
  // None when a directive does not parse.
  static std::optional<LogFilter> parse(std::string_view directives);
  // The filter of the variable's value, or of the default directives when the
  // variable is unset, empty or does not parse.
  static LogFilter from_setting(const std::optional<std::string>& value);

  bool enabled(common::LogLevel level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;
    int max_level = 0;  // 0 off, else the most verbose LogLevel let through
  };
  std::optional<int> default_level_;
  std::vector<Directive> directives_;
};

// Writes log text to a file until the process's byte budget is spent: the
// line that crosses the cap is cut there and followed by one notice; later
// writes are dropped as if written.
class CappedLogFile {
 public:
  explicit CappedLogFile(platform::File file, std::uint64_t budget = kLogBudgetBytes);

  std::expected<void, platform::OsError> write(std::string_view bytes);

  std::uint64_t remaining_budget() const { return budget_; }

 private:
  platform::File file_;
  std::uint64_t budget_;
  bool notice_written_ = false;
};

// One line of host.log: time, level, spans, message and fields, separated by
// single spaces, ending with a line feed.
std::string format_log_line(std::chrono::system_clock::time_point time, const common::LogEvent& event);

// Moves host.log to log.1 (replacing it) when host.log is larger than
// kLogRotateBytes. Failures are ignored: logging goes on in the old file.
void rotate_log_if_large(const std::filesystem::path& log_folder);

// The sink behind host.log: filters, formats and hands lines to a worker
// thread that alone touches the file.
class HostLog final : public common::LogSink {
 public:
  HostLog(CappedLogFile file, LogFilter filter);
  ~HostLog() override;  // writes what is queued, then stops the worker

  bool enabled(common::LogLevel level, std::string_view target) const override;
  void write(const common::LogEvent& event) override;

  // Waits until every line handed over so far has been written.
  void flush();
  // Lines dropped because the worker fell too far behind.
  std::uint64_t dropped_lines() const;

 private:
  void run();

  LogFilter filter_;
  CappedLogFile file_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::string> queue_;
  std::uint64_t pushed_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t dropped_ = 0;
  bool stopping_ = false;
  std::thread worker_;
};

// Opens host.log in the folder (creating the folder and rotating first) with
// the given filter and budget. None when the folder or file cannot be made.
std::unique_ptr<HostLog> open_host_log_in(const std::filesystem::path& log_folder, LogFilter filter,
                                          std::uint64_t budget = kLogBudgetBytes);

// The body of the process-wide once: opens host.log in log_dir() with the
// filter of TRELK_PLUGIN_LOG, installs it as the process's log sink (unless a
// sink is in place already: a test's capture) and logs
// the opening line. The log lives as long as the process; null when there is
// no log for this process.
HostLog* HostLogOpen();

// Makes sure the host log is open (at most one opening per process, even
// when entry points race); answers true.
bool module_init();
// Whether module_init has run in this process: the log is opened only once,
// so a test of that opening needs a process where nothing opened it before.
bool module_initialised();

}  // namespace host
