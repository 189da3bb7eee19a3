/*
 * Checks how text becomes a TrelkCommand, how its method is split and which shapes are accepted.
 * The three are tested apart: read_trelk_command gets raw text and yields a command or an error,
 * while the split and check_command get commands built in place, so a failure points at one of
 * them. Size, depth and count limits are tried from both sides, at the last accepted value and the
 * first refused one.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vrel-socket/command.h"

namespace vrel {
namespace {

using nlohmann::json;

TEST(ReadTrelkCommand, ObjectAndArrayFormsAndTheirRefusals) {
  struct Case {
    std::string_view text;
    // Empty: the text reads and gives the fields below.
    std::string_view error;
    std::string_view id = {};
    std::string_view method = {};
    // None stands both for a text without a target and for one whose target is null; the first two
    // cases expect the same command.
    std::optional<std::string> target = std::nullopt;
    json params = nullptr;
  };
  // Members may come in any order and unknown ones are skipped, but params must be present even
  // when null; the array form needs all four places, a null target included. The column in a
  // message is where reading had got to: a missing field is reported at the closing brace, so
  // {"id":"1","method":"m"} gives 23, its length, while a duplicate is reported at the end of the
  // repeated name, 14 for the second "id".
  const Case cases[] = {
      {R"({"id":"1","method":"plugin.instances","params":null})", "", "1", "plugin.instances"},
      {R"({"id":"1","method":"plugin.instances","params":null,"target":null,"other":[1,{"a":2}]})", "", "1",
       "plugin.instances"},
      {R"({"params":{"b":1,"a":[true]},"target":"inst-2","method":"plugin.param-set","id":"x"})", "", "x",
       "plugin.param-set", "inst-2", json{{"a", json::array({true})}, {"b", 1}}},
      {R"(  ["7","plugin.echo","t",[1,2]])", "", "7", "plugin.echo", "t", json::array({1, 2})},
      {R"(["7","plugin.echo",null,"text"])", "", "7", "plugin.echo", std::nullopt, "text"},
      {R"({"id":"1","method":"m","params":3.5})", "", "1", "m", std::nullopt, 3.5},
      // Names are compared byte for byte: "ID" is some other member.
      {R"({"ID":"1","id":"2","method":"m","params":{}})", "", "2", "m", std::nullopt, json::object()},

      {R"({"id":"1","method":"m"})", "missing field `params` at line 1 column 23"},
      {R"({"method":"m"})", "missing field `id` at line 1 column 14"},
      {R"({"id":"1","params":null})", "missing field `method` at line 1 column 24"},
      {R"({"id":"1","id":"2","method":"m","params":null})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"1","method":"m","params":null,"params":1})", "duplicate field `params` at line 1 column 45"},
      {R"({"id":"1","method":"m","target":null,"target":"t","params":null})",
       "duplicate field `target` at line 1 column 45"},
      {R"({"id":1,"method":"m","params":null})", "invalid type: integer `1`, expected a string at line 1 column 7"},
      {R"({"id":"1","method":["m"],"params":null})", "invalid type: sequence, expected a string at line 1 column 24"},
      {R"({"id":"1","method":"m","target":5,"params":null})",
       "invalid type: integer `5`, expected a string at line 1 column 33"},
      {R"(["1","m",null])", "invalid length 3, expected struct TrelkCommand with 4 elements at line 1 column 14"},
      {R"(["1","m"])", "invalid length 2, expected struct TrelkCommand with 4 elements at line 1 column 9"},
      {R"(["1","m",null,null,5])", "invalid length 5, expected fewer elements in array at line 1 column 21"},
      {R"("plugin.echo")", "invalid type: string \"plugin.echo\", expected struct TrelkCommand at line 1 column 13"},
      {R"(null)", "invalid type: null, expected struct TrelkCommand at line 1 column 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto command = read_trelk_command(c.text);
    if (!c.error.empty()) {
      // Ends the whole test when the text was read after all, since the next line takes an error
      // that exists only after a refusal.
      ASSERT_FALSE(command.has_value());
      EXPECT_EQ(command.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(command.has_value()) << command.error().message;
    EXPECT_EQ(command->id, c.id);
    EXPECT_EQ(command->method, c.method);
    EXPECT_EQ(command->target, c.target);
    EXPECT_EQ(command->params, c.params);
  }
}

TEST(ReadTrelkCommand, RefusesTextThatIsNoJson) {
  // In order: nothing at all, an object left open, a trailing comma, a bare word, and a string
  // holding a byte that is never valid in UTF-8. Only the refusal is checked, not its wording.
  for (std::string_view text : {"", "{", "{\"id\":\"1\",}", "plugin.echo", "{\"id\":\"\xFF\"}"}) {
    EXPECT_FALSE(read_trelk_command(text).has_value()) << text;
  }
}

TEST(ReadTrelkCommand, NestingBeyondTheReadersLimitIsRefused) {
  const auto nested = [](std::size_t depth) {
    return R"({"id":"1","method":"m","params":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // The command object is one level itself.
  EXPECT_TRUE(read_trelk_command(nested(126)).has_value());
  // With the command object on top, 126 arrays make 127 levels and are read; 127 arrays make 128
  // and are refused.
  EXPECT_FALSE(read_trelk_command(nested(127)).has_value());
}

TEST(ReadTrelkCommand, MoreElementsThanTheLimitAreRefusedWithoutCountingThoseInStrings) {
  // The command object, its members' three values and the params array are
  // five; each further array value is one.
  const auto with_values = [](std::size_t values, std::string_view value) {
    // The array is the fourth element, after the object, the id and the method, so a text with n
    // values counts n + 4.
    std::string text = R"({"id":"1","method":"m","params":[)";
    for (std::size_t i = 0; i < values; ++i) {
      if (i > 0) text += ',';
      text += value;
    }
    return text + "]}";
  };
  // "," "[" "{" inside a string, escaped quote before them: no element.
  for (std::string_view value : {"0", R"("\",[{")"}) {
    // At the limit of 65536 that the message names, 65532 values fill it exactly and 65533 go one
    // over. The string value also shows that its escaped quote does not end it: were its comma and
    // brackets counted, this text would be refused.
    const auto read = read_trelk_command(with_values(kMaxCommandElements - 4, value));
    EXPECT_TRUE(read.has_value()) << value << ": " << read.error().message;
    const auto refused = read_trelk_command(with_values(kMaxCommandElements - 3, value));
    ASSERT_FALSE(refused.has_value()) << value;
    EXPECT_EQ(refused.error().message, "a command holds at most 65536 elements");
  }
}

TEST(TrelkCommand, NamespaceAndAction) {
  struct Case {
    std::string_view method;
    std::string_view ns;
    std::string_view action;
  };
  // The split falls at the first dot, so "plugin.doc.apply" keeps the second one in its action.
  // Without a dot the whole method is the namespace, and "plugin" and "plugin." give the same
  // pair.
  const Case cases[] = {
      {"plugin.preset-load", "plugin", "preset-load"},
      {"plugin", "plugin", ""},
      {"plugin.", "plugin", ""},
      {".hidden", "", "hidden"},
      {"plugin.doc.apply", "plugin", "doc.apply"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // Filled in directly rather than read from text, so the split is tested without the reader.
    TrelkCommand command;
    command.method = std::string(c.method);
    EXPECT_EQ(command.namespace_(), c.ns) << c.method;
    EXPECT_EQ(command.action(), c.action) << c.method;
  }
}

TEST(CheckCommand, ShapeRules) {
  const std::string s128(128, 's');
  const std::string s129(129, 's');
  struct Case {
    std::string_view what;
    std::string id;
    std::string method;
    json params;
    bool valid;
  };
  // An id and a method may each have 64 bytes, and a method may be empty. Params must be null or
  // an object. The 128-byte limit covers only strings that are direct member values: the same 129
  // bytes pass as a key, inside a nested object or inside an array.
  const Case cases[] = {
      {"null params", "1", "plugin.echo", nullptr, true},
      {"object params", "1", "plugin.echo", {{"a", 1}}, true},
      {"empty method", "1", "", nullptr, true},
      {"every allowed method byte", "1", "azAZ09.-_", nullptr, true},
      {"64-byte id", std::string(64, 'i'), "m", nullptr, true},
      {"65-byte id", std::string(65, 'i'), "m", nullptr, false},
      {"64-byte method", "1", std::string(64, 'm'), nullptr, true},
      {"65-byte method", "1", std::string(65, 'm'), nullptr, false},
      {"space in method", "1", "plugin.param set", nullptr, false},
      {"slash in method", "1", "plugin/echo", nullptr, false},
      {"non-ASCII letter in method", "1", "plugin.\xC3\xA9", nullptr, false},
      {"array params", "1", "m", json::array({1}), false},
      {"number params", "1", "m", 1, false},
      {"string params", "1", "m", "x", false},
      {"boolean params", "1", "m", true, false},
      {"128-byte string member", "1", "m", {{"k", s128}}, true},
      {"129-byte string member", "1", "m", {{"k", s129}}, false},
      {"129-byte string nested in an object member", "1", "m", {{"k", {{"deep", s129}}}}, true},
      {"129-byte string in an array member", "1", "m", {{"k", json::array({s129})}}, true},
      {"long key, short value", "1", "m", {{s129, "v"}}, true},
  };
  for (const Case& c : cases) {
    // The initializers follow the struct's field order: id, method, target, params. No case sets a
    // target, so these rows say nothing about one.
    TrelkCommand command{c.id, c.method, std::nullopt, c.params};
    EXPECT_EQ(check_command(command), c.valid) << c.what;
  }
}

}  // namespace
}  // namespace vrel
