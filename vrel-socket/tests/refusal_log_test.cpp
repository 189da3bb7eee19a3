/*
 * Drives RefusalLog with a hand-moved clock and reads back the log events it causes, so the
 * one-minute limit is tested without waiting. The first refusal for a reason writes a line at
 * once; later ones are only counted until 60 s have passed since that line, and the next line then
 * carries the count. The later tests pin down that reasons have separate limits, how origins are
 * shortened and cleaned, and the exact text of a line.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "vrel-socket/refusal_log.h"
#include "vrel-socket/tests/log_capture.h"

namespace vrel {
namespace {

using namespace std::chrono_literals;

// The returned function holds a pointer to this object, so a test declares the clock before its
// RefusalLog and keeps it in place. Moving `now` forward is then seen by the log's next reading.
struct FakeClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  RefusalLog::Clock clock() {
    return [this] { return now; };
  }
};

TEST(RefusalLog, OneLinePerReasonPerMinuteWithTheCountItStandsFor) {
  testing::LogCapture log;
  FakeClock time;
  RefusalLog refusals(time.clock());

  // The notes fall at 0 s, 0.1 s and so on up to 9.9 s. The first is logged with a count of 1, the
  // other 99 are held back.
  for (int i = 0; i < 100; ++i) {
    refusals.note(kReasonOrigin, "http://evil.example");
    time.now += 100ms;
  }
  auto lines = log.with_message("vrel socket: handshake refused");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].level, common::LogLevel::Warn);
  EXPECT_EQ(lines[0].target, "vrel_socket");
  EXPECT_EQ(lines[0].fields.at("reason"), "origin");
  EXPECT_EQ(lines[0].fields.at("origin"), "http://evil.example");
  EXPECT_EQ(lines[0].fields.at("refused_since_last_log"), "1");

  // 59.999 s after the first line is still within the minute: whole seconds count.
  time.now = std::chrono::steady_clock::time_point(std::chrono::hours(1)) + 59999ms;
  refusals.note(kReasonOrigin, "http://evil.example");
  EXPECT_EQ(log.with_message(kRefusalMessage).size(), 1U);

  // Exactly 60 s is enough for a new line, which shows the newest origin rather than the one that
  // was held back.
  time.now = std::chrono::steady_clock::time_point(std::chrono::hours(1)) + 60s;
  refusals.note(kReasonOrigin, "http://other.example");
  lines = log.with_message(kRefusalMessage);
  ASSERT_EQ(lines.size(), 2U);
  // 99 after the first line, the one at 59.999 s and this one.
  EXPECT_EQ(lines[1].fields.at("refused_since_last_log"), "101");
  EXPECT_EQ(lines[1].fields.at("origin"), "http://other.example");

  // The count starts again from that line.
  time.now += 61s;
  refusals.note(kReasonOrigin, "(none)");
  lines = log.with_message(kRefusalMessage);
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[2].fields.at("refused_since_last_log"), "1");
}

TEST(RefusalLog, ReasonsAreLimitedIndependently) {
  testing::LogCapture log;
  FakeClock time;
  RefusalLog refusals(time.clock());
  refusals.note(kReasonOrigin, "http://a.example");
  time.now += 1s;
  refusals.note(kReasonToken, "http://a.example");
  refusals.note(kReasonToken, "http://a.example");
  refusals.note(kReasonUnparseableFrame, "");
  // Only one second after the first origin line, so this is counted and not written, like the
  // second token note: five notes give three lines.
  refusals.note(kReasonOrigin, "http://a.example");
  const auto lines = log.with_message(kRefusalMessage);
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0].fields.at("reason"), "origin");
  EXPECT_EQ(lines[1].fields.at("reason"), "token");
  EXPECT_EQ(lines[2].fields.at("reason"), "unparseable frame");
  EXPECT_EQ(lines[2].fields.at("origin"), "");
}

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(RefusalLog, OriginIsCutTo64CharactersWithoutControlCharacters) {
  struct Case {
    std::string origin;
    std::string logged;
  };
  // 7 characters of scheme and 93 letters make 100; the cut to 64 keeps the scheme and 57 letters.
  const std::string hundred = "http://" + std::string(93, 'a');
  // In the third case the string literals are split because a hex escape would swallow a following
  // "c" or "d" as another digit. Its bytes C2 85 are one control character, U+0085, which has to
  // go as a whole.
  const Case cases[] = {
      {hundred, hundred.substr(0, 64)},
      // The tab is dropped before the cut, so 64 characters remain.
      {"http://\t" + std::string(92, 'b'), "http://" + std::string(57, 'b')},
      {"a\r\nb\x7F" "c\xC2\x85" "d", "abcd"},
      // Characters, not bytes: 64 two-byte letters stay whole.
      {repeat("\xC3\xA9", 70), repeat("\xC3\xA9", 64)},
      {"(none)", "(none)"},
  };
  for (const Case& c : cases) {
    testing::LogCapture log;
    // A new log for each case, since a second note for the same reason within the minute would
    // write no line.
    RefusalLog refusals;
    refusals.note(kReasonHostHeader, c.origin);
    const auto lines = log.with_message(kRefusalMessage);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].fields.at("origin"), c.logged) << c.origin;
    EXPECT_EQ(origin_for_log(c.origin), c.logged);
  }
}

TEST(RefusalLog, TheLineHoldsOnlyReasonOriginAndCount) {
  testing::LogCapture log;
  RefusalLog refusals;
  refusals.note(kReasonToken, "http://127.0.0.1:5173");
  ASSERT_EQ(log.events.size(), 1U);
  EXPECT_EQ(log.events[0].line,
            "vrel socket: handshake refused reason=\"token\" origin=\"http://127.0.0.1:5173\" "
            "refused_since_last_log=1");
}

}  // namespace
}  // namespace vrel
