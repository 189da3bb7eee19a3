/*
 * Counts refusals per reason and lets a warning through once per interval, with the count gathered
 * since the last one. note and note_error differ only in the field name they hand to note_line,
 * which holds the lock from the lookup to the reset of the count, so two threads cannot both write
 * the line for one interval.
 */
#include "vrel-socket/refusal_log.h"

#include <utility>

#include "common/log.h"
#include "common/text.h"

namespace vrel {

RefusalLog::RefusalLog() : RefusalLog([] { return std::chrono::steady_clock::now(); }) {}

RefusalLog::RefusalLog(Clock clock) : clock_(std::move(clock)) {}

void RefusalLog::note(std::string_view reason, std::string_view origin) { note_line(reason, "origin", origin); }

void RefusalLog::note_error(std::string_view reason, std::string_view error) { note_line(reason, "error", error); }

void RefusalLog::note_line(std::string_view reason, std::string_view field, std::string_view text) {
  // A poisoned map still holds whole entries: at worst one count is off.
  auto entries = entries_.lock();
  auto found = entries->find(reason);
  if (found == entries->end()) found = entries->emplace(std::string(reason), Entry{}).first;
  Entry& entry = found->second;
  ++entry.count;
  const auto now = clock_();
  // A reason's first refusal is logged at once. After a line at 0 s, refusals at 10 s and 70 s
  // give one more line, at 70 s, with a count of 2.
  if (entry.logged) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - entry.last_line);
    if (elapsed < kRefusalLogInterval) return;
  }
  const std::string shown = origin_for_log(text);
  common::log_warn(kRefusalTarget, kRefusalMessage,
                   {{"reason", reason}, {field, shown}, {"refused_since_last_log", entry.count}});
  entry.last_line = now;
  entry.logged = true;
  entry.count = 0;
}

std::string origin_for_log(std::string_view origin) {
  std::u32string kept;
  for (std::size_t pos = 0; pos < origin.size() && kept.size() < kRefusalOriginChars;) {
    const char32_t c = common::next_code_point(origin, pos);
    // Dropping line breaks and other controls keeps the text on one log line. Dropped characters
    // do not use up the limit of 64.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    kept.push_back(c);
  }
  return common::utf32_to_utf8(kept);
}

}  // namespace vrel
