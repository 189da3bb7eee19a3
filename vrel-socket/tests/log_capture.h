#pragma once
// Catches what the code under test logs while it is alive: text fields as
// they are, the others as the log line shows them. Handler threads log side
// by side, so the list is guarded.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/log.h"

namespace vrel::testing {

struct LogCapture final : common::LogSink {
  struct Event {
    common::LogLevel level;
    std::string target;
    std::string message;
    std::map<std::string, std::string> fields;
    // The fields as the line writes them, "name=value" joined by blanks.
    std::string line;
  };

  LogCapture() { common::install_log_sink(this); }
  ~LogCapture() override { common::install_log_sink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool enabled(common::LogLevel, std::string_view) const override { return true; }
  void write(const common::LogEvent& e) override {
    Event event{e.level, std::string(e.target), std::string(e.message), {}, std::string(e.message)};
    for (const common::LogField& field : e.fields) {
      std::string shown;
      common::append_log_field(shown, field);
      const auto* text = std::get_if<std::string_view>(&field.value);
      event.fields.emplace(field.name, text != nullptr ? std::string(*text) : shown.substr(field.name.size() + 1));
      event.line += ' ';
      event.line += shown;
    }
    const std::lock_guard lock(mutex_);
    events.push_back(std::move(event));
  }

  std::vector<Event> with_message(std::string_view message) const {
    std::vector<Event> out;
    const std::lock_guard lock(mutex_);
    for (const Event& e : events) {
      if (e.message == message) out.push_back(e);
    }
    return out;
  }

  std::vector<Event> events;

 private:
  mutable std::mutex mutex_;
};

}  // namespace vrel::testing
