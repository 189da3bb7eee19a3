/*
 * Checks how paths turn into tokens and back. Dropped or picked paths enter an instance's list,
 * the reply carries one token per listed path, and a command's params have a token exchanged for
 * its path before the command sees them. The list keeps at most 64 entries and pushes out the
 * oldest, so the order in which a test issues tokens decides which of them still resolve. The
 * FileTokensTest cases work on the fixture's own engine_ and see its list through lookups,
 * resolved params or the locked list itself. The display-name cases at the end need no instance.
 */
#include "host/file_tokens.h"

#include <cmath>
#include <limits>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_engine.h"
#include "host/tests/vrel_fixture.h"
#include "platform/platform.h"

namespace host {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class FileTokensTest : public ::testing::Test, protected testing::VrelFixture {
 protected:
  FileTokensTest() : engine_(add_instance()) {}

  // The index goes into the name, so a path can be matched with its token by position: a count of
  // 2 gives take0.wav and take1.wav under /sounds.
  static std::vector<fs::path> numbered_paths(std::size_t count, std::string_view stem = "take") {
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < count; ++i) {
      paths.push_back(fs::path("/sounds") / (std::string(stem) + std::to_string(i) + ".wav"));
    }
    return paths;
  }

  // The tokens of a reply, in order.
  static std::vector<std::string> tokens_of(const json& reply) {
    std::vector<std::string> tokens;
    for (const json& entry : reply.at("tokens")) tokens.push_back(entry.at("token"));
    return tokens;
  }

  std::vector<std::string> listed_tokens() {
    std::vector<std::string> tokens;
    for (const FileTokenEntry& entry : *engine_->file_tokens().lock()) tokens.push_back(entry.token);
    return tokens;
  }

  std::shared_ptr<HostEngine> engine_;
};

// One answer covers a token that was never issued, one pushed out of the list and one issued by
// another instance, so the page can't tell these apart.
const CommandError kUnknown{"token: unknown or forgotten (pick or drop the file again)", "not-found", -32023};
const CommandError kNotAString{"token: expected a string", "invalid", -32602};

TEST_F(FileTokensTest, ATokenIsTkAnd32LowerHexDigitsAndEachIsNew) {
  const std::regex form("tk_[0-9a-f]{32}");
  const std::string first = issue_file_token(*engine_, "/a.wav");
  const std::string second = issue_file_token(*engine_, "/a.wav");
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_TRUE(std::regex_match(second, form)) << second;
  EXPECT_NE(first, second);
  EXPECT_EQ(lookup_file_token(*engine_, first), fs::path("/a.wav"));
  EXPECT_EQ(lookup_file_token(*engine_, second), fs::path("/a.wav"));
  // Looked up by the exact text.
  std::string upper = first;
  // Index 3 is the first digit after tk_. An 'a' there changes only its case, and any other digit
  // becomes 'a'; both give a text that was not issued.
  upper[3] = upper[3] == 'a' ? 'A' : 'a';
  EXPECT_EQ(lookup_file_token(*engine_, upper), std::nullopt);
  // A whole token has 3 + 32 = 35 characters, so this leaves out the last digit: a prefix must not
  // match.
  EXPECT_EQ(lookup_file_token(*engine_, first.substr(0, 34)), std::nullopt);
}

TEST_F(FileTokensTest, ADropOfSeventyFilesCarriesSixtyFourTokensAndFillsTheListWithThem) {
  // Issued before the drop, so it is the oldest entry and the first to go once 64 newer ones
  // arrive.
  const std::string older = issue_file_token(*engine_, "/older.wav");
  const std::vector<fs::path> paths = numbered_paths(70);
  const json payload = file_drop_tokens_json(*engine_, paths, 12.5, -3.0);

  EXPECT_EQ(payload.at("instance"), engine_->instance_id());
  EXPECT_EQ(payload.at("more"), 6);
  EXPECT_EQ(payload.at("x"), 12.5);
  EXPECT_EQ(payload.at("y"), -3.0);
  ASSERT_EQ(payload.at("tokens").size(), 64u);
  for (std::size_t i = 0; i < 64; ++i) {
    const json& entry = payload["tokens"][i];
    EXPECT_EQ(entry.at("name"), paths[i].filename().string());
    EXPECT_EQ(lookup_file_token(*engine_, entry.at("token").get<std::string>()), paths[i]);
  }
  EXPECT_EQ(listed_tokens(), tokens_of(payload));
  EXPECT_EQ(lookup_file_token(*engine_, older), std::nullopt);
}

TEST_F(FileTokensTest, MoreAppearsOnlyBeyondSixtyFourPathsAndAPositionThatIsNoNumberIsNull) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::size_t paths;
    double x, y;
    json expected_more;  // null: absent
    json expected_x, expected_y;
  };
  // A coordinate that is NaN or infinite has no JSON number and is sent as null, each one by
  // itself. In the last case 65 - 64 leaves 1 for more, and both coordinates are null.
  const std::vector<Case> cases = {
      {0, 0.0, 0.0, nullptr, 0.0, 0.0},
      {1, nan, 4.0, nullptr, nullptr, 4.0},
      {64, 1.0, -inf, nullptr, 1.0, nullptr},
      {65, inf, nan, 1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const json payload = file_drop_tokens_json(*engine_, numbered_paths(c.paths), c.x, c.y);
    EXPECT_EQ(payload.contains("more"), !c.expected_more.is_null()) << c.paths;
    if (!c.expected_more.is_null()) {
      EXPECT_EQ(payload["more"], c.expected_more);
    }
    EXPECT_EQ(payload.at("tokens").size(), std::min<std::size_t>(c.paths, 64)) << c.paths;
    EXPECT_EQ(payload.at("x"), c.expected_x) << c.paths;
    EXPECT_EQ(payload.at("y"), c.expected_y) << c.paths;

    const json picked = file_pick_result_json(*engine_, "rq-9", numbered_paths(c.paths));
    // An empty pick has no tokens key, so at() below would throw; an empty drop does carry one,
    // with no entries.
    if (c.paths == 0) continue;  // the cancelled form
    EXPECT_EQ(picked.contains("more"), !c.expected_more.is_null()) << c.paths;
    EXPECT_EQ(picked.at("tokens").size(), std::min<std::size_t>(c.paths, 64)) << c.paths;
  }
}

TEST_F(FileTokensTest, AFirstPickedTokenOutlivesThe65thFileButNotOneMoreDrop) {
  const std::vector<fs::path> paths = numbered_paths(65);
  const json picked = file_pick_result_json(*engine_, "rq-1", paths);
  EXPECT_EQ(picked.at("instance"), engine_->instance_id());
  EXPECT_EQ(picked.at("request"), "rq-1");
  EXPECT_EQ(picked.at("more"), 1);
  EXPECT_FALSE(picked.contains("cancelled"));
  ASSERT_EQ(picked.at("tokens").size(), 64u);
  const std::string first = picked["tokens"][0]["token"];

  // The 65th path got no token and took no place, so the list holds exactly the 64 picked and its
  // oldest entry is still there.
  EXPECT_EQ(resolve_file_token(*engine_, "preset-load", json{{"token", first}}),
            (json{{"path", paths[0].string()}}));
  // This makes a 65th entry, which pushes out the oldest, the token of paths[0].
  file_drop_tokens_json(*engine_, {"/one-more.wav"}, 0, 0);
  EXPECT_EQ(resolve_file_token(*engine_, "preset-load", json{{"token", first}}), std::unexpected(kUnknown));
}

TEST_F(FileTokensTest, APickWithNothingChosenIsCancelledWithItsRequestId) {
  // No answer and an empty choice must give the same reply, and neither may add to the list.
  const std::vector<std::optional<std::vector<fs::path>>> nothing = {std::nullopt, std::vector<fs::path>{}};
  for (const auto& picked : nothing) {
    EXPECT_EQ(file_pick_result_json(*engine_, "rq-42", picked),
              (json{{"cancelled", true}, {"instance", engine_->instance_id()}, {"request", "rq-42"}}));
  }
  EXPECT_TRUE(listed_tokens().empty());
}

TEST_F(FileTokensTest, OnlyTheMethodsThatTakeTokensHaveThemReplacedByTheirPath) {
  const std::string tuning = issue_file_token(*engine_, "/scales/just.scl");
  const std::string raw_name = issue_file_token(*engine_, fs::path("/dir/bad\xff.wav"));
  auto other = add_instance();
  // Each instance has its own list, so a token from another one is as unknown as an invented one.
  const std::string foreign = issue_file_token(*other, "/theirs.wav");
  struct Case {
    std::string method;
    json params;
    std::expected<json, CommandError> resolved;
  };
  const json with_unknown = {{"token", "t1"}, {"x", 1}};
  // A null token counts as none, and params that are not an object pass through unchanged, as do
  // those of methods that take no tokens; other non-text tokens are refused. On success the token
  // key is gone and path is set, replacing a path that was sent along. Params with token, path and
  // name therefore come out with name and the listed path.
  const std::vector<Case> cases = {
      {"preset-load", with_unknown, std::unexpected(kUnknown)},
      {"tuning-set", with_unknown, std::unexpected(kUnknown)},
      {"material-import", with_unknown, std::unexpected(kUnknown)},
      {"preset-load", json{{"token", foreign}}, std::unexpected(kUnknown)},
      {"preset-save", json{{"token", 4}}, std::unexpected(kNotAString)},
      {"preset-load", json{{"token", 5}}, std::unexpected(kNotAString)},
      {"preset-load", json{{"token", json::array({tuning})}}, std::unexpected(kNotAString)},
      {"preset-save", json{{"token", nullptr}, {"x", 1}}, json{{"token", nullptr}, {"x", 1}}},
      {"preset-load", json{{"x", 1}}, json{{"x", 1}}},
      {"preset-load", json::array({json{{"token", 5}}}), json::array({json{{"token", 5}}})},
      {"note", with_unknown, with_unknown},
      {"samples-load-kit", json{{"token", tuning}}, json{{"token", tuning}}},
      // The path the page sent is never the one used.
      {"preset-load", json{{"token", tuning}, {"path", "/etc/passwd"}, {"name", "n"}},
       json{{"name", "n"}, {"path", "/scales/just.scl"}}},
      {"tuning-set", json{{"token", tuning}}, json{{"path", "/scales/just.scl"}}},
      {"material-import", json{{"token", tuning}}, json{{"path", "/scales/just.scl"}}},
      {"preset-save", json{{"token", tuning}, {"name", "x"}}, json{{"name", "x"}, {"path", "/scales/just.scl"}}},
#ifndef _WIN32
      {"preset-load", json{{"token", raw_name}}, json{{"path", "/dir/bad\xef\xbf\xbd.wav"}}},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_file_token(*engine_, c.method, c.params), c.resolved) << c.method << " " << c.params.dump();
  }
}

TEST_F(FileTokensTest, APoisonedListStillIssuesTokensThatNeverResolve) {
  // The exception leaves the block while the guard is held; unwinding releases the guard and
  // leaves the list poisoned, the state the rest of the test needs.
  try {
    auto list = engine_->file_tokens().lock();
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
  const json payload = file_drop_tokens_json(*engine_, {"/a.wav"}, 0, 0);
  ASSERT_EQ(payload.at("tokens").size(), 1u);
  const std::string token = payload["tokens"][0]["token"];
  EXPECT_TRUE(std::regex_match(token, std::regex("tk_[0-9a-f]{32}"))) << token;
  EXPECT_EQ(lookup_file_token(*engine_, token), std::nullopt);
  EXPECT_EQ(resolve_file_token(*engine_, "preset-load", json{{"token", token}}), std::unexpected(kUnknown));
}

// A path from UTF-8 on every system (a plain string goes through the ANSI
// code page on Windows).
fs::path utf8_path(std::string_view folder, std::string_view name) {
  return platform::path_from_utf8(folder) / platform::path_from_utf8(name);
}

TEST(FileDisplayName, IsTheLastNameCutTo128BytesAtACharacterBoundary) {
  const std::string letters200(200, 'a');
  const std::string e_acute = "\xc3\xa9";      // two bytes
  const std::string euro = "\xe2\x82\xac";     // three bytes
  struct Case {
    fs::path path;
    std::string shown;
  };
  // Cuts count bytes, not characters: 126 letters and the 3-byte sign end at byte 129, so the sign
  // is dropped and 126 bytes remain. Trailing separators are skipped before the name is taken,
  // while a root, an empty path or a final .. has no name to show and gives empty text. Bytes or
  // units that are not valid Unicode become the replacement character.
  const std::vector<Case> cases = {
      {utf8_path("/sounds", letters200), std::string(128, 'a')},
      // The character across byte 128 goes whole.
      {utf8_path("/s", std::string(127, 'a') + e_acute), std::string(127, 'a')},
      {utf8_path("/s", std::string(126, 'a') + euro + "b"), std::string(126, 'a')},
      {utf8_path("/s", std::string(127, 'a') + euro), std::string(127, 'a')},
      // Exactly 128 bytes: nothing is cut.
      {utf8_path("/s", std::string(126, 'a') + e_acute), std::string(126, 'a') + e_acute},
      {"/sounds/kick.wav", "kick.wav"},
      {"kick.wav", "kick.wav"},
      {"/sounds/drums/", "drums"},
      {"/sounds/drums//", "drums"},
      {"/", ""},
      {"", ""},
      {"..", ""},
      {"/sounds/..", ""},
      {"/sounds/../", ""},
#ifdef _WIN32
      {"C:\\", ""},
      {"C:", ""},
      {"C:\\Samples\\Kit\\", "Kit"},
      {"C:\\Samples\\snare.wav", "snare.wav"},
      {fs::path(L"C:\\s\\a\xD800" L"b.wav"), "a\xef\xbf\xbd" "b.wav"},
#else
      {fs::path("/s/a\xff" "b.wav"), "a\xef\xbf\xbd" "b.wav"},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_display_name(c.path), c.shown) << c.path.string();
  }
}

}  // namespace
}  // namespace host
