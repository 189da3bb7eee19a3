/*
 * Follows an editor's stream request from raw JSON parameters to the product: first the keys are
 * read and bounded, then a table holds what is open, then two methods join both and inform the
 * product. The table tests pass in their own time points, so none of them waits for a stream to
 * grow old. The method tests run against a hooked instance whose recording extension lists each
 * change it was told of, and that list is compared with the table's size. The last test does the
 * same from four threads that share one table behind its lock.
 */
#include "host/vrel_streams.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/hooked_fixture.h"

namespace host {
namespace {

using nlohmann::json;

// Yields k0, k1 and so on without a repeat, so a list of 24 or 25 tests the bound on the count
// alone and dropping duplicates cannot shorten it.
std::vector<std::string> numbered(std::size_t count) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < count; ++i) keys.push_back("k" + std::to_string(i));
  return keys;
}

// Absent keys, null keys and parameters that are not an object all read as an empty list, not as
// an error. Both bounds are inclusive: 24 keys pass, and so does one key of 64 bytes.
TEST(StreamKeysParam, ReadsTheKeysWithinTheirBounds) {
  struct Case {
    const char* what;
    json params;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"no keys", json::object(), {}},
      {"null keys", json{{"keys", nullptr}}, {}},
      {"params that are no object", json::array({1}), {}},
      {"24 distinct keys", json{{"keys", numbered(24)}}, numbered(24)},
      {"a repeat keeps the first", json{{"keys", {"b", "a", "b"}}}, {"b", "a"}},
      {"a key of 64 bytes", json{{"keys", {std::string(64, 'x')}}}, {std::string(64, 'x')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto keys = stream_keys_param(c.params);
    ASSERT_TRUE(keys) << keys.error().message;
    EXPECT_EQ(*keys, c.keys);
  }
}

// The count is taken before repeats are dropped: 25 times "a" would shrink to a single key, yet it
// is refused as 25 given. One unfit element refuses the whole list, so no partial list comes back.
TEST(StreamKeysParam, RefusesTooManyKeysAndKeysThatAreNoFitTexts) {
  struct Case {
    const char* what;
    json params;
    CommandError error;
  };
  const CommandError not_texts{"keys: expected an array of strings", "invalid", -32602};
  const CommandError bad_length{"keys: a key is 1 to 64 bytes", "invalid", -32602};
  const Case cases[] = {
      {"25 keys", json{{"keys", numbered(25)}}, {"keys: 25 given, at most 24", "limit", -32021}},
      {"25 repeats of one key", json{{"keys", std::vector<std::string>(25, "a")}},
       {"keys: 25 given, at most 24", "limit", -32021}},
      {"a number among texts", json{{"keys", {"a", 3}}}, not_texts},
      {"a text instead of a list", json{{"keys", "a"}}, not_texts},
      {"an object", json{{"keys", json::object()}}, not_texts},
      {"an empty key", json{{"keys", {"a", ""}}}, bad_length},
      {"a key of 65 bytes", json{{"keys", {std::string(65, 'x')}}}, bad_length},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto keys = stream_keys_param(c.params);
    ASSERT_FALSE(keys);
    EXPECT_EQ(keys.error(), c.error);
  }
}

// "~detail" is appended after the stream's own keys when the detail flag is set, and stands alone
// when there are none. The order matters because the vectors are compared element by element.
TEST(StreamSubscriptionKeys, DetailComesLast) {
  EXPECT_EQ(stream_subscription_keys(StreamSubscription{{"a", "b"}, false, {}}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(stream_subscription_keys(StreamSubscription{{"a", "b"}, true, {}}),
            (std::vector<std::string>{"a", "b", "~detail"}));
  EXPECT_EQ(stream_subscription_keys(StreamSubscription{{}, true, {}}), (std::vector<std::string>{"~detail"}));
}

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A name begins with a lower-case letter and goes on with lower-case letters, digits or hyphens.
// So "mod-values-2" passes while "2cpu" and "-cpu" fail on their first character. The length runs
// from 1 to 32: 32 times x passes, 33 times fails.
TEST(StreamTable, NameRule) {
  for (const std::string& name : std::vector<std::string>{"cpu", "mod-values-2", "a", "modvalues", std::string(32, 'x')}) {
    EXPECT_TRUE(valid_stream_name(name)) << name;
  }
  for (const std::string& name :
       std::vector<std::string>{"", "Cpu", "2cpu", "mod_values", "-cpu", "cpu ", std::string(33, 'x')}) {
    EXPECT_FALSE(valid_stream_name(name)) << name;
  }
}

TEST(StreamTable, EightNamesAtOnceAndAReopenDoesNotCountAgain) {
  StreamTable table;
  const Clock::time_point t0{};
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(table.open("s" + std::to_string(i), {}, false, t0).has_value());
  // The ninth name is refused without a trace: the size stays 8 and find() gives null for it.
  const auto ninth = table.open("s8", {"k"}, false, t0);
  ASSERT_FALSE(ninth.has_value());
  EXPECT_EQ(ninth.error(), (CommandError{"streams: 8 are already open", "limit", -32021}));
  EXPECT_EQ(table.size(), 8u);
  EXPECT_EQ(table.find("s8"), nullptr);

  // Opening a name that is already there replaces its keys, detail flag and time in place. It
  // takes no second slot, which is why it works while the table is full.
  ASSERT_TRUE(table.open("s3", {"a", "b"}, true, t0 + 1s).has_value());
  EXPECT_EQ(table.size(), 8u);
  ASSERT_NE(table.find("s3"), nullptr);
  EXPECT_EQ(table.find("s3")->keys, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(table.find("s3")->detail);
  EXPECT_EQ(table.find("s3")->opened, t0 + 1s);

  // Only the first close finds something to remove. The slot it frees is what lets s8 in, after
  // the same name was refused above.
  EXPECT_TRUE(table.close("s3").has_value());
  EXPECT_FALSE(table.close("s3").has_value());
  EXPECT_TRUE(table.open("s8", {}, false, t0).has_value());
}

// The limit is strict: a stream aged exactly 2500 ms stays, one aged 2600 ms goes. Expired entries
// are handed back with their subscriptions, so that the caller can still tell which keys ended.
TEST(StreamTable, ExpiresWhatWasNotRenewedForMoreThanTwoAndAHalfSeconds) {
  ASSERT_EQ(kStreamLifetime, 2500ms);
  StreamTable table;
  const Clock::time_point now = Clock::time_point{} + 1h;
  ASSERT_TRUE(table.open("fresh", {}, false, now - 2400ms).has_value());
  ASSERT_TRUE(table.open("edge", {}, false, now - 2500ms).has_value());
  ASSERT_TRUE(table.open("stale", {"k"}, true, now - 2600ms).has_value());
  ASSERT_TRUE(table.open("older", {}, false, now - 10s).has_value());
  const auto expired = table.expire(now);
  ASSERT_EQ(expired.size(), 2u);
  // "older" comes first although it was opened after "stale", so the result does not follow the
  // order of the open calls.
  EXPECT_EQ(expired[0].first, "older");
  EXPECT_EQ(expired[1].first, "stale");
  EXPECT_EQ(expired[1].second.keys, (std::vector<std::string>{"k"}));
  EXPECT_EQ(table.size(), 2u);
  EXPECT_NE(table.find("edge"), nullptr);
  EXPECT_NE(table.find("fresh"), nullptr);
}

// The leading colons in ::testing::Test are needed: inside namespace host a plain testing:: finds
// host::testing, where HookedFixture lives. As a base, that fixture is built before instance_, so
// the constructor can already use it to add the entry.
class StreamMethodsTest : public ::testing::Test, protected testing::HookedFixture {
 protected:
  StreamMethodsTest() : instance_(add_hooked_entry()) {}

  MethodAnswer open(json params) { return call_hooked(&stream_open_method, "stream-open", instance_, std::move(params)); }
  MethodAnswer close(json params) {
    return call_hooked(&stream_close_method, "stream-close", instance_, std::move(params));
  }

  testing::HookedEntry instance_;
};

using Change = testing::RecordingExtension::StreamChange;

// Six calls lead to four changes. The first close names a stream that was not open and the last
// repeats a close; both answer ok and tell the product nothing. The detail value 1 counts as true,
// so "cpu" is reported with "~detail".
TEST_F(StreamMethodsTest, OpenAndCloseTellTheProduct) {
  const json ok = {{"ok", true}};
  EXPECT_EQ(open(json{{"stream", "modvalues"}, {"keys", {"a", "b", "a"}}}), ok);
  // The same keys again still tell the product: the editor renews it.
  EXPECT_EQ(open(json{{"stream", "modvalues"}, {"keys", {"a", "b"}}}), ok);
  EXPECT_EQ(open(json{{"stream", "cpu"}, {"detail", 1}}), ok);
  EXPECT_EQ(close(json{{"stream", "never-opened"}}), ok);
  EXPECT_EQ(close(json{{"stream", "modvalues"}}), ok);
  EXPECT_EQ(close(json{{"stream", "modvalues"}}), ok);
  const std::vector<Change> expected = {
      {"modvalues", {"a", "b"}, true},
      {"modvalues", {"a", "b"}, true},
      {"cpu", {"~detail"}, true},
      {"modvalues", {"a", "b"}, false},
  };
  EXPECT_EQ(instance_.extension->streams(), expected);
  // Only "cpu" is left, since "modvalues" was closed.
  EXPECT_EQ(instance_.entry.link->streams.lock()->size(), 1u);
}

TEST_F(StreamMethodsTest, RefusalsLeaveTheTableAndTheProductAlone) {
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(open(json{{"stream", "s" + std::to_string(i)}}).has_value());
  // Eight successful opens have been reported by now. The same number after the refusals shows
  // that none of them reached the product.
  const std::size_t told = instance_.extension->streams().size();
  const std::string name_error = "invalid: stream: expected a name such as `modvalues` or `cpu`";
  std::vector<std::string> keys25;
  for (int i = 0; i < 25; ++i) keys25.push_back("k" + std::to_string(i));
  const struct {
    json params;
    std::string error;
  } cases[] = {
      {json{{"stream", "s8"}}, "limit: streams: 8 are already open"},
      {json{{"stream", "s0"}, {"keys", keys25}}, "limit: keys: 25 given, at most 24"},
      {json{{"stream", "s0"}, {"keys", {""}}}, "invalid: keys: a key is 1 to 64 bytes"},
      {json{{"stream", "Cpu"}}, name_error},
      {json{{"stream", 3}}, name_error},
      {json::object(), name_error},
  };
  // The key cases use s0, which is already open, so the limit of eight cannot be what refuses
  // them. An error text joins the kind and the message, as in "limit: keys: 25 given, at most 24".
  for (const auto& c : cases) {
    EXPECT_EQ(open(c.params), std::unexpected(invalid_params_error(c.error))) << c.params.dump();
  }
  EXPECT_EQ(close(json{{"stream", "_x"}}), std::unexpected(invalid_params_error(name_error)));
  EXPECT_EQ(instance_.extension->streams().size(), told);
  EXPECT_EQ(instance_.entry.link->streams.lock()->size(), 8u);
  // One of the eight may be reopened.
  EXPECT_TRUE(open(json{{"stream", "s7"}, {"keys", {"x"}}}).has_value());
}

TEST_F(StreamMethodsTest, WithoutTheHookThereAreNoStreams) {
  // With the extension switched off both methods answer the same error, even for a close that
  // would otherwise be ok for an unknown name.
  instance_.engine->set_state_ext_disabled(true);
  const auto no_ext = std::unexpected(invalid_params_error("internal: no ext"));
  EXPECT_EQ(open(json{{"stream", "cpu"}}), no_ext);
  EXPECT_EQ(close(json{{"stream", "cpu"}}), no_ext);
  EXPECT_TRUE(instance_.extension->streams().empty());
}

// Editors on several connections open and close streams of one instance
// at once: the table never holds more than eight and every open that
// succeeded reached the product.
TEST_F(StreamMethodsTest, SeveralConnectionsAtOnce) {
  std::vector<std::thread> editors;
  std::atomic<int> opened{0};
  std::atomic<int> refused{0};
  for (int t = 0; t < 4; ++t) {
    editors.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Twelve names compete for eight slots, so refusals can occur. The factor 7 makes the
        // threads start at different names: 0, 7, 2 and 9.
        const std::string name = "s" + std::to_string((t * 7 + i) % 12);
        const auto answer = open(json{{"stream", name}, {"keys", {"k"}}});
        if (answer) {
          opened.fetch_add(1);
        } else {
          EXPECT_EQ(answer.error().text, "limit: streams: 8 are already open");
          refused.fetch_add(1);
        }
        // The lock is held by a temporary and let go at the end of the statement, so the close
        // below can take it again.
        EXPECT_LE(instance_.entry.link->streams.lock()->size(), 8u);
        // This closes the name even when the open just above was refused, as another thread may
        // have opened it meanwhile. With i at 0, 3 and up to 48, each thread closes 17 times.
        if (i % 3 == 0) (void)close(json{{"stream", name}});
      }
    });
  }
  // The threads use the counters and the fixture by reference, so they must be joined before the
  // totals are read and before these locals go away.
  for (auto& editor : editors) editor.join();
  int opens_told = 0;
  for (const Change& change : instance_.extension->streams()) opens_told += change.open ? 1 : 0;
  // A reopen of an open name also tells the product, so the reports are matched with successful
  // opens and not with distinct names. Each of the 4 times 50 attempts ends as opened or refused,
  // which gives 200.
  EXPECT_EQ(opens_told, opened.load());
  EXPECT_EQ(opened.load() + refused.load(), 200);
}

}  // namespace
}  // namespace host
