/*
 * Checks how read_schema finds the schema number a document states and brings the document up to a
 * target by running steps, and pins the results of a few small builders. The first test asks for
 * target 1 with no steps, so it sees the reading of the number alone. The second has its steps log
 * themselves in a shared vector, which each case clears before it runs.
 */
#include "engine/pellam/pellam-model/schema.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/tests/error_of.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"

using common::test_support::error_of;

namespace pellam {
namespace {

using nlohmann::json;
using roundtrip::json_from_text;

TEST(ReadSchema, TheStatedSchemaIsAWholeNumberAboveZeroElseOne) {
  struct Case {
    const char* document;
    std::uint32_t found;
  };
  // Numbers too large for 32 bits are held at 4294967295, from 4294967296 up to the largest
  // unsigned 64-bit value. The float 8e15 is held there too, but 9e15 no longer counts as a usable
  // number and reads as 1.
  const Case cases[] = {
      {R"({"schema":2.0})", 2},
      {R"({"schema":1})", 1},
      {R"({"schema":"2"})", 1},
      {R"({"schema":0})", 1},
      {R"({"schema":-3})", 1},
      {R"({"schema":2.5})", 1},
      {R"({"schema":9e15})", 1},
      {R"({"schema":8e15})", 4294967295u},
      {R"({"schema":4294967296})", 4294967295u},
      {R"({"schema":18446744073709551615})", 4294967295u},
      {R"({"schema":null})", 1},
      {R"({})", 1},
      {R"([{"schema":5}])", 1},
  };
  for (const Case& c : cases) {
    const json document = json_from_text(c.document);
    // Target 1 is never above the number found, so a document with a newer schema than the target
    // is accepted and not refused.
    const auto read = read_schema(document, 1, {});
    ASSERT_TRUE(read.has_value()) << c.document;
    EXPECT_EQ(read->found, c.found) << c.document;
    // With no step to take the document comes back as it was.
    EXPECT_EQ(read->document.dump(), document.dump()) << c.document;
  }
}

TEST(ReadSchema, StepsRunInTurnUpToTheTarget) {
  std::vector<std::uint32_t> ran;
  // A step leaves its mark twice: in the document, and in `ran`, which still tells what happened
  // when read_schema fails and hands back no document.
  const auto step = [&ran](std::uint32_t from) {
    return SchemaStep{from, [&ran, from](json& document) {
                        ran.push_back(from);
                        document["seen"].push_back(from);
                      }};
  };
  struct Case {
    const char* what;
    std::vector<SchemaStep> steps;
    std::uint32_t target;
    const char* want;  // the document, or the failure
    std::vector<std::uint32_t> ran;
  };
  // Steps are looked up by the schema they start from, not by their place in the list: given as 2
  // then 1, they run as 1 then 2.
  const Case cases[] = {
      {"two steps up to 3", {step(2), step(1)}, 3, R"({"schema":3,"seen":[1,2]})", {1, 2}},
      {"a missing step after the first has run", {step(1)}, 3, "no migration from schema 2 to 3", {1}},
      {"no step from the start", {step(2)}, 3, "no migration from schema 1 to 2", {}},
      {"a target at the schema found takes no step", {step(1)}, 1, R"({})", {}},
  };
  for (const Case& c : cases) {
    ran.clear();
    const auto read = read_schema(json::object(), c.target, c.steps);
    if (read.has_value()) {
      EXPECT_EQ(read->document.dump(), json_from_text(c.want).dump()) << c.what;
      // The number found is the one before any step, so it stays 1 even when the document ends at
      // schema 3.
      EXPECT_EQ(read->found, 1u) << c.what;
    } else {
      EXPECT_EQ(read.error(), c.want) << c.what;
    }
    EXPECT_EQ(ran, c.ran) << c.what;
  }
  // A document that is no object is still handed to the steps, but gets no
  // schema stamped into it.
  const std::vector<SchemaStep> to_array = {{1, [](json& document) { document = json::array({1}); }},
                                            {2, [](json& document) { document.push_back(2); }}};
  const auto read = read_schema(json::object(), 3, to_array);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->document.dump(), "[1,2]");
}

TEST(SoundSetBuilders, SayWhatTheyStandFor) {
  EXPECT_EQ(empty_slots_object().dump(), R"({"slots":[]})");
  EXPECT_EQ(pattern_malformed_error().text(), "invalid params (-32602): the stored Pattern is malformed");
  EXPECT_EQ(require_owner(std::string("lfo.1"), "curves").value(), "lfo.1");
  // An empty owner is still an owner; the refusal is for an absent one.
  EXPECT_EQ(require_owner(std::string(), "curves").value(), "");
  ASSERT_FALSE(require_owner(std::nullopt, "macros").has_value());
  EXPECT_EQ(error_of(require_owner(std::nullopt, "macros")).text(),
            "invalid params (-32602): owner is required for macros");
}

}  // namespace
}  // namespace pellam
