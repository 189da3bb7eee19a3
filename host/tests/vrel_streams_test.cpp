#include "host/vrel_streams.h"

#include <gtest/gtest.h>

namespace host {
namespace {

using nlohmann::json;

std::vector<std::string> numbered(std::size_t count) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < count; ++i) keys.push_back("k" + std::to_string(i));
  return keys;
}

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

TEST(StreamSubscriptionKeys, DetailComesLast) {
  EXPECT_EQ(stream_subscription_keys(StreamSubscription{{"a", "b"}, false, {}}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(stream_subscription_keys(StreamSubscription{{"a", "b"}, true, {}}),
            (std::vector<std::string>{"a", "b", "~detail"}));
  EXPECT_EQ(stream_subscription_keys(StreamSubscription{{}, true, {}}), (std::vector<std::string>{"~detail"}));
}

}  // namespace
}  // namespace host
