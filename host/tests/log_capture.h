#pragma once
// Catches what the code under test logs, while it is alive.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/log.h"

namespace host::testing {

struct LogCapture final : common::LogSink {
  struct Event {
    common::LogLevel level;
    std::string target;
    std::string message;
    // The text fields only.
    std::map<std::string, std::string> fields;
    // The whole-number fields.
    std::map<std::string, std::int64_t> numbers;
  };

  LogCapture() { common::install_log_sink(this); }
  ~LogCapture() override { common::install_log_sink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool enabled(common::LogLevel, std::string_view) const override { return true; }
  void write(const common::LogEvent& e) override {
    Event event{e.level, std::string(e.target), std::string(e.message), {}, {}};
    for (const common::LogField& field : e.fields) {
      if (const auto* text = std::get_if<std::string_view>(&field.value)) {
        event.fields.emplace(field.name, *text);
      } else if (const auto* u = std::get_if<std::uint64_t>(&field.value)) {
        event.numbers.emplace(field.name, static_cast<std::int64_t>(*u));
      } else if (const auto* i = std::get_if<std::int64_t>(&field.value)) {
        event.numbers.emplace(field.name, *i);
      }
    }
    events.push_back(std::move(event));
  }

  // The events with this message, in order.
  std::vector<Event> with_message(std::string_view message) const {
    std::vector<Event> out;
    for (const Event& e : events) {
      if (e.message == message) out.push_back(e);
    }
    return out;
  }

  std::vector<Event> events;
};

}  // namespace host::testing
