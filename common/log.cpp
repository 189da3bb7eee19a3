/*
 * Passes log events to one process-wide sink and keeps a per-thread text of the open spans. A span
 * appends its rendered name and fields when it starts and cuts them off when it ends; log_event
 * lends that text to the sink with the event. Span fields and the sink's own rendering can share
 * append_log_field.
 */
#include "common/log.h"

#include <atomic>

#include <fmt/format.h>

namespace common {
namespace {

std::atomic<LogSink*> g_sink{nullptr};

// The rendered spans of this thread, "outer{a=1}:inner"; each LogSpan
// remembers the length before it so that leaving it is a resize.
thread_local std::string t_spans;

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: a UTF-8 byte would be negative there and count as
        // below 0x20.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

// Release pairs with the acquire loads below, so a thread that sees the pointer also sees the
// finished sink.
void install_log_sink(LogSink* sink) { g_sink.store(sink, std::memory_order_release); }

bool install_log_sink_if_none(LogSink* sink) {
  LogSink* none = nullptr;
  return g_sink.compare_exchange_strong(none, sink, std::memory_order_acq_rel);
}

bool log_enabled(LogLevel level, std::string_view target) {
  LogSink* sink = g_sink.load(std::memory_order_acquire);
  return sink != nullptr && sink->enabled(level, target);
}

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields) {
  // Loaded once, so the sink that was asked is the one written to, even if another is installed
  // meanwhile.
  LogSink* sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr || !sink->enabled(level, target)) {
    return;
  }
  LogEvent event;
  event.level = level;
  event.target = target;
  event.message = message;
  event.fields = std::span<const LogField>(fields.begin(), fields.size());
  // A view into the thread's span text: it holds only until a span opens or closes, so a sink that
  // keeps events must copy it.
  event.spans = t_spans;
  sink->write(event);
}

LogSpan::LogSpan(std::string_view name, std::initializer_list<LogField> fields)
    : previous_length_(t_spans.size()) {
  if (!t_spans.empty()) {
    t_spans.push_back(':');
  }
  t_spans.append(name);
  if (fields.size() != 0) {
    t_spans.push_back('{');
    bool first = true;
    for (const LogField& field : fields) {
      if (!first) {
        t_spans.push_back(' ');
      }
      first = false;
      append_log_field(t_spans, field);
    }
    t_spans.push_back('}');
  }
}

// With "outer{a=1}" open (10 bytes), a span "inner" grows the text to 16 and cuts it back to 10,
// separator included.
LogSpan::~LogSpan() { t_spans.resize(previous_length_); }

void append_log_field(std::string& out, const LogField& field) {
  out.append(field.name);
  out.push_back('=');
  std::visit(
      [&out](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string_view>) {
          append_quoted(out, v);
        } else if constexpr (std::is_same_v<V, bool>) {
          out += v ? "true" : "false";
        } else {
          fmt::format_to(std::back_inserter(out), "{}", v);
        }
      },
      field.value);
}

}  // namespace common
