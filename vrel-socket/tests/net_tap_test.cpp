#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/ulid.h"
#include "vrel-socket/net_tap.h"

namespace vrel {
namespace {

using nlohmann::json;

TEST(NetTap, KeepsStampsAndDropsAsTheRingAllows) {
  struct Case {
    std::string_view what;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"switched off: nothing kept, no number used",
       [] {
         NetTap tap("vrel", 500);
         EXPECT_EQ(tap.record({{"a", 1}}), std::nullopt);
         EXPECT_EQ(tap.record_with_id({{"a", 1}}, "given"), std::nullopt);
         EXPECT_TRUE(tap.records().empty());
         EXPECT_EQ(tap.seq(), 0U);
         EXPECT_EQ(tap.dropped(), 0U);
       }},
      {"capacity 2, three records: the last two stay",
       [] {
         NetTap tap("vrel", 2, TapSwitch::On);
         for (int i = 1; i <= 3; ++i) ASSERT_TRUE(tap.record({{"n", i}}).has_value());
         const auto records = tap.records();
         ASSERT_EQ(records.size(), 2U);
         EXPECT_EQ(records[0]["n"], 2);
         EXPECT_EQ(records[0]["seq"], 2);
         EXPECT_EQ(records[1]["n"], 3);
         EXPECT_EQ(records[1]["seq"], 3);
         EXPECT_EQ(tap.dropped(), 1U);
         EXPECT_EQ(tap.seq(), 3U);
       }},
      {"a ts of its own is kept, id and seq are the tap's",
       [] {
         NetTap tap("vrel", 500, TapSwitch::On);
         tap.record({{"ts", 5}, {"id", "mine"}, {"seq", 99}});
         tap.record({{"x", 1}});
         const auto records = tap.records();
         EXPECT_EQ(records[0]["ts"], 5);
         EXPECT_NE(records[0]["id"], "mine");
         EXPECT_EQ(records[0]["seq"], 1);
         const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
         ASSERT_TRUE(records[1]["ts"].is_number_unsigned());
         EXPECT_LE(records[1]["ts"].get<std::int64_t>(), now_ms);
         EXPECT_GT(records[1]["ts"].get<std::int64_t>(), now_ms - 60000);
       }},
      {"no object: nothing kept, no number used",
       [] {
         NetTap tap("vrel", 500, TapSwitch::On);
         EXPECT_EQ(tap.record(json::array({1, 2})), std::nullopt);
         EXPECT_EQ(tap.record_with_id("text", "given"), std::nullopt);
         EXPECT_EQ(tap.seq(), 0U);
         EXPECT_TRUE(tap.records().empty());
       }},
      {"a given identifier is the record's, a missing one a new ULID",
       [] {
         NetTap tap("vrel", 500, TapSwitch::On);
         EXPECT_EQ(tap.record_with_id({{"a", 1}}, "given"), "given");
         const auto made = tap.record({{"a", 2}});
         ASSERT_TRUE(made.has_value());
         EXPECT_TRUE(common::Ulid::parse(*made).has_value()) << *made;
         const auto records = tap.records();
         EXPECT_EQ(records[0]["id"], "given");
         EXPECT_EQ(records[1]["id"], *made);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.check();
  }
}

TEST(NewUlidText, AlphabetTimePrefixAndVersionCharacter) {
  constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  for (int i = 0; i < 200; ++i) {
    const std::string text = new_ulid_text();
    ASSERT_EQ(text.size(), 26U);
    EXPECT_EQ(text.find_first_not_of(kAlphabet), std::string::npos) << text;
    EXPECT_EQ(text[0], '0') << text;
    EXPECT_TRUE(text[10] == '8' || text[10] == '9') << text;
  }
}

TEST(RedactSummary, MasksTheValuesOfSecretLookingKeys) {
  struct Case {
    std::string_view what;
    std::string text;
    std::string masked;
  };
  const std::string long_text(5000, 'w');
  const Case cases[] = {
      {"no separator: trimmed only", "  plugin.echo \xE2\x86\x92 pending \xE2\x80\x83",
       "plugin.echo \xE2\x86\x92 pending"},
      {"value masked, closers kept behind it", "Password=hunter2),", "Password= [redacted]),"},
      {"key word, scheme word, credential", "Authorization: Bearer abc123 next",
       "Authorization: [redacted] [redacted] next"},
      {"scheme as the value masks the next word", "token=Bearer abc def", "token= [redacted] [redacted] def"},
      {"empty words leave the mask pending", "secret:  s3cr3t", "secret:  [redacted]"},
      {"a scheme word with closers still counts", "Authorization: Basic) x y",
       "Authorization: [redacted] [redacted] y"},
      {"token after a hyphen", "x-api-token=1", "x-api-token= [redacted]"},
      {"the same in capitals", "X-API-TOKEN=1", "X-API-TOKEN= [redacted]"},
      {"after a dot, an underscore or a bracket", "a.sig=1 b_session:2 c[jwt]=3",
       "a.sig= [redacted] b_session: [redacted] c[jwt]= [redacted]"},
      {"tokens is no listed word", "tokens=1", "tokens=1"},
      {"glued on without a separator", "mytoken=1", "mytoken=1"},
      {"'=' is looked for before ':', and ':' sets off no word", "note:token=abc", "note:token=abc"},
      {"':' when there is no '='", "cookie:abc", "cookie: [redacted]"},
      {"full Unicode lower case: the Kelvin sign is k", "coo\xE2\x84\xAAie=abc", "coo\xE2\x84\xAAie= [redacted]"},
      {"the error summary of a refused handler",
       "plugin.x \xE2\x86\x92 error -32602: invalid params: password=abc",
       "plugin.x \xE2\x86\x92 error -32602: invalid params: password= [redacted]"},
      {"5000 characters come back as 4096", long_text, long_text.substr(0, 4096)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact_summary(c.text), c.masked) << c.what;
  }
}

}  // namespace
}  // namespace vrel
