/*
 * Calls hooked_hello, which serves two requests: without a `part` it answers the table that
 * describes the instance, and with one it answers a slice of the state's JSON text in base64. A
 * state whose text fits the hook's inline limit travels inside the table. A longer one is replaced
 * by null with checksums beside it, and the caller reads the parts with the revision from that
 * answer. A request that names an older revision than the engine's fails as stale.
 */
#include "host/vrel_hello.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/crc32.h"
#include "common/sha256.h"
#include "host/tests/hooked_fixture.h"

namespace host {
namespace {

using nlohmann::json;
using testing::HookedEntry;

class HookedHelloTest : public ::testing::Test, protected testing::HookedFixture {
 protected:
  // Hands the function over directly; `name` is the method name to call it under, since hello and
  // state share this one handler.
  MethodAnswer hello(const HookedEntry& instance, json params = json::object(), std::string_view name = "hello") {
    return call_hooked(&hooked_hello, name, instance, std::move(params));
  }
};

// The errors here share the invalid-params kind, and the text itself starts with a finer one, such
// as invalid, conflict or internal.
vrel::RouteError invalid(std::string text) { return invalid_params_error(std::move(text)); }

TEST_F(HookedHelloTest, HelloAndStateGiveOneAnswer) {
  const auto instance = add_hooked_entry();
  ASSERT_TRUE(instance.engine->set_param("a_f_cutoff", 99.0, Source::Ui).has_value());
  const auto by_hello = hello(instance);
  const auto by_state = hello(instance, json::object(), "state");
  ASSERT_TRUE(by_hello.has_value());
  EXPECT_EQ(by_hello, by_state);
}

TEST_F(HookedHelloTest, AnswersTheWholeTable) {
  const auto instance = add_hooked_entry();
  instance.engine->set_host_name("Test Host");
  ASSERT_TRUE(instance.engine->set_param("a_f_cutoff", 99.0, Source::Ui).has_value());
  const auto answer = hello(instance);
  ASSERT_TRUE(answer.has_value());
  const json& h = *answer;
  const std::string state_text = instance.engine->current_state().to_json_string();
  // Compared as a whole object, so a member that is added or left out fails the test too. The one
  // set_param above accounts for `undo` being 1, and `bytes` measures the serialized text rather
  // than the JSON value.
  const json expected = {
      {"instance", instance.engine->instance_id()},
      {"format", "vst3"},
      {"host", "Test Host"},
      {"product", "learn-product"},
      {"kind", "instrument"},
      {"name", "Learner"},
      {"vendor", "Tests"},
      {"version", "1.2.3"},
      {"vrelPort", kPort},
      {"seq", instance.engine->revision()},
      {"revision", instance.engine->event_seq()},
      {"tableHash", "test-table"},
      {"jacks", {{"outputs", {"t:out"}}, {"inputs", {"t:note", "t:gate"}}}},
      {"presets", json::array()},
      {"history", {{"undo", 1}, {"redo", 0}, {"compacted", false}, {"oldest_seq", 0}, {"pinned_at_risk", json::array()}}},
      {"transport", instance.engine->transport_json()},
      {"meter", instance.engine->meter_json()},
      {"step", -1},
      {"editorSize", {900, 600}},
      {"state", instance.engine->current_state().to_json_value()},
      {"bytes", state_text.size()},
      {"parts", 1},
  };
  EXPECT_EQ(h, expected);
  // Answering a hello also publishes the revision it described.
  EXPECT_EQ(*instance.entry.link->published_revision.lock(), instance.engine->event_seq());
}

TEST_F(HookedHelloTest, AStateAtTheInlineLimitTravelsWholeAndOneByteMoreInParts) {
  const auto instance = add_hooked_entry();
  ASSERT_TRUE(testing::set_state_text_size(*instance.engine, 60'000));
  const auto whole = hello(instance);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ((*whole)["bytes"], 60'000);
  // The part count is given even for an inlined state; the checksums are not.
  EXPECT_EQ((*whole)["parts"], 2);
  EXPECT_EQ((*whole)["state"], instance.engine->current_state().to_json_value());
  EXPECT_FALSE(whole->contains("crc32"));
  EXPECT_FALSE(whole->contains("hash"));

  ASSERT_TRUE(testing::set_state_text_size(*instance.engine, 60'001));
  const std::string text = instance.engine->current_state().to_json_string();
  const auto split = hello(instance);
  ASSERT_TRUE(split.has_value());
  EXPECT_TRUE((*split)["state"].is_null());
  EXPECT_EQ((*split)["bytes"], 60'001);
  EXPECT_EQ((*split)["parts"], 2);
  EXPECT_EQ((*split)["crc32"], common::crc32(text));
  EXPECT_EQ((*split)["hash"], common::sha256_hex(text));
  const std::uint64_t revision = (*split)["revision"].get<std::uint64_t>();
  EXPECT_EQ(instance.entry.link->state_cache.read().revision, revision);

  // The editor rebuilds the text from its parts.
  std::string rebuilt;
  for (int part = 0; part < 2; ++part) {
    // Part 0 is asked for as state and part 1 as hello, because both names serve parts.
    const auto piece = hello(instance, json{{"part", part}, {"revision", revision}}, part == 0 ? "state" : "hello");
    ASSERT_TRUE(piece.has_value()) << piece.error().message();
    // `data` is compared with itself, so this line checks the other members and that there are no
    // more; the content is checked through `rebuilt`.
    EXPECT_EQ(*piece, (json{{"revision", revision}, {"part", part}, {"parts", 2}, {"data", (*piece)["data"]}}));
    // The parts are encoded separately, so they are decoded one at a time and joined as bytes.
    rebuilt += testing::base64_decode((*piece)["data"].get<std::string>());
  }
  EXPECT_EQ(rebuilt, text);
  EXPECT_EQ(hello(instance, json{{"part", 2}, {"revision", revision}}),
            std::unexpected(invalid("invalid: part: 2 is past the last of 2")));
}

TEST_F(HookedHelloTest, TheHooksLimitsSetTheSplit) {
  StateExtLimits small;
  small.inline_state_bytes = 300;
  small.part_bytes = 120;
  const auto instance = add_hooked_entry(small);
  // One byte over the limit of 300 forces the split. With 120 bytes a part, 301 bytes make 120,
  // 120 and 61, hence three parts and a last one of 61.
  ASSERT_TRUE(testing::set_state_text_size(*instance.engine, 301));
  const auto split = hello(instance);
  ASSERT_TRUE(split.has_value());
  EXPECT_TRUE((*split)["state"].is_null());
  EXPECT_EQ((*split)["parts"], 3);
  const std::uint64_t revision = (*split)["revision"].get<std::uint64_t>();
  const auto last = hello(instance, json{{"part", 2}, {"revision", revision}});
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(testing::base64_decode((*last)["data"].get<std::string>()).size(), 61u);
}

TEST_F(HookedHelloTest, PartAndRevisionAreCheckedBeforeAnyStateIsRead) {
  const auto instance = add_hooked_entry();
  ASSERT_TRUE(instance.engine->set_param("a_f_cutoff", 99.0, Source::Ui).has_value());
  const std::uint64_t at = instance.engine->event_seq();
  const std::string part_error = "invalid: part: expected a whole number";
  const std::string revision_error = "invalid: revision: a part is read for a revision";
  // `part` must be a whole number from 0 up. `revision` gets one message whether it is missing,
  // negative or a text, and a well-formed but older one is a conflict.
  const struct {
    json params;
    std::string error;
  } cases[] = {
      {{{"part", 1.5}, {"revision", at}}, part_error},
      {{{"part", "0"}, {"revision", at}}, part_error},
      {{{"part", -1}, {"revision", at}}, part_error},
      {{{"part", 0}}, revision_error},
      {{{"part", 0}, {"revision", -2}}, revision_error},
      {{{"part", 0}, {"revision", "1"}}, revision_error},
      {{{"part", 0}, {"revision", at - 1}},
       "conflict: stale revision: asked for " + std::to_string(at - 1) + ", the engine is at " + std::to_string(at)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hello(instance, c.params), std::unexpected(invalid(c.error))) << c.params.dump();
  }
  // A null part is the hello itself.
  const auto answer = hello(instance, json{{"part", nullptr}});
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->contains("tableHash"));
  // A small state is one part too.
  const auto only = hello(instance, json{{"part", 0}, {"revision", at}});
  ASSERT_TRUE(only.has_value());
  EXPECT_EQ(testing::base64_decode((*only)["data"].get<std::string>()),
            instance.engine->current_state().to_json_string());
}

TEST_F(HookedHelloTest, TheProductsExtraMemberAndAFailingOne) {
  const auto instance = add_hooked_entry();
  instance.extension->hello_script = [] { return json{{"layers", 2}}; };
  EXPECT_EQ((*hello(instance))["hello_extra"], (json{{"layers", 2}}));

  // A JSON null from the product leaves the member out instead of sending it as null.
  instance.extension->hello_script = [] { return json(nullptr); };
  EXPECT_FALSE(hello(instance)->contains("hello_extra"));

  // The return type is spelled out because a lambda that only throws would deduce void. The
  // exception costs the answer its hello_extra member, while the state and the table hash still
  // arrive.
  instance.extension->hello_script = []() -> std::optional<json> { throw std::runtime_error("product failed"); };
  const auto answer = hello(instance);
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->contains("hello_extra"));
  EXPECT_TRUE(answer->contains("state"));
  EXPECT_TRUE(answer->contains("tableHash"));
}

// Both forms of the request, the table and a part, are refused alike once the hook is switched
// off.
TEST_F(HookedHelloTest, ADisabledHookAnswersNoExt) {
  const auto instance = add_hooked_entry();
  instance.engine->set_state_ext_disabled(true);
  EXPECT_EQ(hello(instance), std::unexpected(invalid("internal: no ext")));
  EXPECT_EQ(hello(instance, json{{"part", 0}, {"revision", 0}}), std::unexpected(invalid("internal: no ext")));
}

// 1000 lies ahead of a fresh engine's event_seq(), so the hello would lower the published value if
// it stored its own revision without comparing.
TEST_F(HookedHelloTest, ThePublishedRevisionOnlyGrows) {
  const auto instance = add_hooked_entry();
  *instance.entry.link->published_revision.lock() = 1'000;
  ASSERT_TRUE(hello(instance).has_value());
  EXPECT_EQ(*instance.entry.link->published_revision.lock(), 1'000u);
}

}  // namespace
}  // namespace host
