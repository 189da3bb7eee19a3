#pragma once
// Structured log events. Every component logs through these functions; the
// process decides once where events go by installing a sink (the host log
// installs the one that writes host.log). Without a sink, events are dropped.
//
// Targets name where an event comes from, with "::" between levels
// ("trelk_vrel::router"); a filter directive for "trelk_vrel" covers it.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace common {

// Ordered from most to least severe; a filter's maximum level lets through
// every level at or above it in severity.
enum class LogLevel : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

using LogValue = std::variant<std::int64_t, std::uint64_t, double, bool, std::string_view>;

// A name=value pair of an event. Text values are only borrowed for the call.
struct LogField {
  std::string_view name;
  LogValue value;

  LogField(std::string_view n, std::string_view v) : name(n), value(v) {}
  LogField(std::string_view n, const char* v) : name(n), value(std::string_view(v)) {}
  LogField(std::string_view n, const std::string& v) : name(n), value(std::string_view(v)) {}
  LogField(std::string_view n, bool v) : name(n), value(v) {}
  LogField(std::string_view n, double v) : name(n), value(v) {}
  LogField(std::string_view n, float v) : name(n), value(static_cast<double>(v)) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  LogField(std::string_view n, I v) : name(n) {
    if constexpr (std::is_signed_v<I>) {
      value = static_cast<std::int64_t>(v);
    } else {
      value = static_cast<std::uint64_t>(v);
    }
  }
};

struct LogEvent {
  LogLevel level = LogLevel::Info;
  std::string_view target;
  std::string_view message;
  std::span<const LogField> fields;
  // The spans the event happens in, outermost first, already rendered as
  // "name{field=value ...}" and joined with ':'; empty outside any span.
  std::string_view spans;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual bool enabled(LogLevel level, std::string_view target) const = 0;
  virtual void write(const LogEvent& event) = 0;
};

// Installs the process-wide sink. The sink must live until the process ends;
// a later call replaces the earlier sink (tests use that), null removes it.
void install_log_sink(LogSink* sink);
// Installs the sink only while none is installed (a test's capture stays in
// place); true when it was installed.
bool install_log_sink_if_none(LogSink* sink);

bool log_enabled(LogLevel level, std::string_view target);

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields = {});

inline void log_error(std::string_view target, std::string_view message,
                      std::initializer_list<LogField> fields = {}) {
  log_event(LogLevel::Error, target, message, fields);
}
inline void log_warn(std::string_view target, std::string_view message,
                     std::initializer_list<LogField> fields = {}) {
  log_event(LogLevel::Warn, target, message, fields);
}
inline void log_info(std::string_view target, std::string_view message,
                     std::initializer_list<LogField> fields = {}) {
  log_event(LogLevel::Info, target, message, fields);
}
inline void log_debug(std::string_view target, std::string_view message,
                      std::initializer_list<LogField> fields = {}) {
  log_event(LogLevel::Debug, target, message, fields);
}
inline void log_trace(std::string_view target, std::string_view message,
                      std::initializer_list<LogField> fields = {}) {
  log_event(LogLevel::Trace, target, message, fields);
}

// A span of work on the current thread: events logged while it is alive
// carry its name and fields. Spans nest; destroy them in reverse order
// (they are scope objects).
class LogSpan {
 public:
  LogSpan(std::string_view name, std::initializer_list<LogField> fields = {});
  ~LogSpan();
  LogSpan(const LogSpan&) = delete;
  LogSpan& operator=(const LogSpan&) = delete;

 private:
  std::size_t previous_length_;
};

// Appends "name=value" as the log line shows it: numbers plainly, booleans
// as true/false, texts in double quotes with \" \\ and control characters
// escaped (so a value can never fake another field or a new line).
void append_log_field(std::string& out, const LogField& field);

}  // namespace common
