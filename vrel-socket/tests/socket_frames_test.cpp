/*
 * Checks the exact text of the reply and event frames sent to clients, and that a value which
 * can't be written as JSON gives an error instead of a broken frame. The frame's own members keep
 * a fixed order, id before result or error, and event, target, payload, while the keys inside a
 * value are sorted.
 */
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vrel-socket/socket_frames.h"

namespace vrel {
namespace {

using nlohmann::json;

TEST(SocketFrames, RepliesAndEventsInMemberOrderWithSortedValues) {
  // The keys are deliberately out of order at both levels, so the expected text proves that nested
  // objects are sorted too.
  const json value = {{"zeta", 1}, {"alpha", {{"b", true}, {"a", nullptr}}}, {"mid", 0.5}};
  struct Case {
    std::string_view what;
    std::expected<std::string, WriteError> text;
    std::string expected;
  };
  const Case cases[] = {
      {"result", encode_reply({"a1", value}),
       R"({"id":"a1","result":{"alpha":{"a":null,"b":true},"mid":0.5,"zeta":1}})"},
      {"error", encode_reply({"a1", std::unexpected(ReplyError{-32004, "unknown namespace: x"})}),
       R"({"id":"a1","error":{"code":-32004,"message":"unknown namespace: x"}})"},
      {"null result", encode_reply({"", nullptr}), R"({"id":"","result":null})"},
      {"whole floats keep their point", encode_reply({"1", 2.0}), R"({"id":"1","result":2.0})"},
      {"event with target", encode_event({"plugin.state", "inst \"1\"", value}),
       R"({"event":"plugin.state","target":"inst \"1\"","payload":{"alpha":{"a":null,"b":true},"mid":0.5,"zeta":1}})"},
      {"event without target", encode_event({"plugin.meter", std::nullopt, json::array({1, 2})}),
       R"({"event":"plugin.meter","target":null,"payload":[1,2]})"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.text.has_value()) << c.what;
    EXPECT_EQ(*c.text, c.expected) << c.what;
  }
}

TEST(SocketFrames, WritingAppendsToTheCallersBuffer) {
  std::string buffer = "[";
  // The extra parentheses are needed because the preprocessor would split the macro's argument at
  // the comma inside the braces.
  ASSERT_TRUE((SocketReply{"1", true}.write_json(buffer).has_value()));
  EXPECT_EQ(buffer, R"([{"id":"1","result":true})");
}

TEST(SocketFrames, AStringThatIsNoUtf8IsAFailureNotAFrame) {
  // In UTF-8 the byte E9 opens a three-byte sequence, and here the string ends right after it.
  const std::string bad = "caf\xE9";
  struct Case {
    std::string_view what;
    bool ok;
  };
  // Has to be declared before the table, because the last case writes to it while the table is
  // being built.
  std::string untouched = "kept";
  const Case cases[] = {
      {"bad result string", encode_reply({"1", json{{"name", bad}}}).has_value()},
      {"bad result key", encode_reply({"1", json{{bad, 1}}}).has_value()},
      {"bad string in an array", encode_reply({"1", json::array({1, json::array({bad})})}).has_value()},
      {"bad error message", encode_reply({"1", std::unexpected(ReplyError{-32010, bad})}).has_value()},
      {"bad event payload", encode_event({"e", std::nullopt, bad}).has_value()},
      {"bad event target", encode_event({"e", bad, nullptr}).has_value()},
      {"nothing appended on a failure", SocketReply{"1", bad}.write_json(untouched).has_value()},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.ok) << c.what;
  // Even the part before the bad string, such as the id, must not stay in the buffer, or a caller
  // that goes on using it would send half a frame.
  EXPECT_EQ(untouched, "kept");
}

}  // namespace
}  // namespace vrel
