/*
 * Pins down the saved form of a plugin's state: what it reads from, which input it refuses and
 * with what exact message, and which bytes it writes. Input goes either through from_json_text,
 * whose messages end with a line and column, or through from_json_value, which takes parsed JSON
 * and has no places to report. The writing tests hold the text, value and size forms against
 * literals and against each other, then feed the output back to both readers. The last tests start
 * a state from a small product definition and filter cables against that definition's jacks.
 */
#include "host/plugin_state.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/tests/error_of.h"
#include "host/product.h"

using common::test_support::error_of;

namespace host {
namespace {

using Params = std::map<std::string, double>;

// A text that reads without error gives the marker "(read)", so a refusal case that is wrongly
// accepted shows up as a plain mismatch of strings instead of a call to error() on a result that
// holds a value.
std::string read_error(std::string_view text) {
  auto state = PluginState::from_json_text(text);
  return state ? std::string("(read)") : state.error().message;
}

// ---- reading ----------------------------------------------------------------

TEST(PluginStateRead, AcceptsTheFormsHostsMayHaveSaved) {
  // The expected states are aggregates filled in the order params, preset, cables, ext. A bare {}
  // as the expectation is the default state, which the first text must equal.
  const struct {
    std::string_view text;
    PluginState expected;
  } cases[] = {
      {R"({"params":{},"preset":""})", {}},
      {R"({"params":{"a":1,"b":-2,"c":0.25,"d":1e2},"preset":"Lead"})",
       {Params{{"a", 1.0}, {"b", -2.0}, {"c", 0.25}, {"d", 100.0}}, "Lead", {}}},
      // any order, unknown members of any kind, white space between tokens
      {" {\n \"version\" : [1, {\"x\": null}],\t\"preset\" : \"P\" ,\r\n \"cables\" : [ ] ,"
       " \"params\" : { \"k\" : 0.5 } , \"extra\": \"z\" } \n",
       {Params{{"k", 0.5}}, "P", {}}},
      // a key twice inside "params": the later value stands
      {R"({"params":{"k":1,"j":3,"k":2},"preset":""})", {Params{{"j", 3.0}, {"k", 2.0}}, "", {}}},
      {R"({"params":{},"preset":"","cables":[{"from":"o","to":"i"},{"c":255,"to":"j","from":"o"},)"
       R"(["p","q"],["p","r",9]]})",
       {{}, "", {{"o", "i", 0}, {"o", "j", 255}, {"p", "q", 0}, {"p", "r", 9}}}},
      {R"({"ext":{"session":{"tab":2},"doc":null},"params":{},"preset":""})",
       {{}, "", {}, nlohmann::json::parse(R"({"doc":null,"session":{"tab":2}})")}},
      // the array form: the last two fields may be left off
      {R"([{"k":1},"A"])", {Params{{"k", 1.0}}, "A", {}}},
      {R"([{},"A",[["o","i",3]]])", {{}, "A", {{"o", "i", 3}}}},
      {R"([{},"A",[],{"x":1}])", {{}, "A", {}, nlohmann::json::parse(R"({"x":1})")}},
  };
  for (const auto& c : cases) {
    auto state = PluginState::from_json_text(c.text);
    // The assertion leaves the test at the first refused text, because the next line dereferences
    // the result and that needs a value. The streamed error() is evaluated only when the assertion
    // fails.
    ASSERT_TRUE(state.has_value()) << c.text << ": " << state.error().message;
    EXPECT_EQ(*state, c.expected) << c.text;
  }
}

// Messages are compared whole, so a change of wording, of the column count or of the order of
// checks breaks this test. Members of the state and of a cable may not repeat, unlike the keys
// inside "params".
TEST(PluginStateRead, RefusesWhatIsNotAState) {
  // Columns count bytes from 1 and name the last byte consumed when the fault was noticed. In
  // {"params":null,"preset":""} the word null fills columns 11 to 14, so 14 is reported; a missing
  // field is noticed only at the closing brace, column 13 of {"preset":""}. The \xff byte stands
  // at column 24, yet 25 is reported, the quote that ends the string.
  const struct {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"saved", "expected value at line 1 column 1"},
      {R"({"preset":""})", "missing field `params` at line 1 column 13"},
      {R"({"params":{}})", "missing field `preset` at line 1 column 13"},
      {R"({"params":{},"preset":null})", "invalid type: null, expected a string at line 1 column 26"},
      {R"({"params":{},"preset":"","cables":null})",
       "invalid type: null, expected a sequence at line 1 column 38"},
      {R"({"params":{},"preset":"","ext":null})",
       "invalid type: null, expected a map at line 1 column 35"},
      {R"({"params":{},"preset":"","ext":[]})",
       "invalid type: sequence, expected a map at line 1 column 33"},
      {R"({"params":null,"preset":""})", "invalid type: null, expected a map at line 1 column 14"},
      {R"({"params":{"k":"1"},"preset":""})",
       "invalid type: string \"1\", expected f64 at line 1 column 18"},
      {R"({"params":{"k":null},"preset":""})", "invalid type: null, expected f64 at line 1 column 19"},
      {R"({"params":{},"preset":"","params":{}})", "duplicate field `params` at line 1 column 33"},
      {R"({"params":{},"preset":"","cables":[{"from":"o","to":"i","c":256}]})",
       "invalid value: integer `256`, expected u8 at line 1 column 63"},
      {R"({"params":{},"preset":"","cables":[{"from":"o","to":"i","c":-1}]})",
       "invalid value: integer `-1`, expected u8 at line 1 column 62"},
      {R"({"params":{},"preset":"","cables":[{"from":"o","to":"i","c":2.0}]})",
       "invalid type: floating point `2.0`, expected u8 at line 1 column 63"},
      {R"({"params":{},"preset":"","cables":[{"from":"o"}]})",
       "missing field `to` at line 1 column 47"},
      {R"({"params":{},"preset":"","cables":[["o"]]})",
       "invalid length 1, expected struct Cable with 3 elements at line 1 column 40"},
      {R"({"params":{},"preset":"","cables":[["o","i",1,2]]})",
       "invalid length 4, expected fewer elements in array at line 1 column 48"},
      {R"([{}])", "invalid length 1, expected struct PluginState with 4 elements at line 1 column 4"},
      {R"([{},"A",[],{},5])",
       "invalid length 5, expected fewer elements in array at line 1 column 16"},
      {R"("state")", "invalid type: string \"state\", expected struct PluginState at line 1 column 7"},
      {R"({"params":{},"preset":""} x)", "trailing characters at line 1 column 27"},
      {R"({"params":{},"preset":""}{})", "trailing characters at line 1 column 26"},
      {"{\"params\":{},\"preset\":\"\xff\"}", "invalid unicode code point at line 1 column 25"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

// The outer object is level 1: 127 levels are read, 128 refused.
TEST(PluginStateRead, RefusesNestingOf128Levels) {
  // Needs levels of at least 2, since the subtraction is unsigned and would wrap. For 127 it
  // writes 125 arrays inside the two objects.
  const auto nested = [](std::size_t levels) {
    // object, "ext" object, then arrays
    const std::size_t arrays = levels - 2;
    return R"({"params":{},"preset":"","ext":{"deep":)" + std::string(arrays, '[') +
           std::string(arrays, ']') + "}}";
  };
  auto deep = PluginState::from_json_text(nested(127));
  ASSERT_TRUE(deep.has_value()) << deep.error().message;
  EXPECT_TRUE(deep->ext.contains("deep"));
  // The text before the arrays is 39 bytes long and 128 levels take 126 arrays, so column 165 is
  // the bracket that opens the 128th level. The refusal comes there, before any closing bracket is
  // read.
  EXPECT_EQ(read_error(nested(128)), "recursion limit exceeded at line 1 column 165");
}

// The wording matches the text reader's with the " at line ... column ..." ending left off.
// Whoever changes a message has to keep both readers in step.
TEST(PluginStateRead, ValuesFollowTheSameRulesWithoutPlaces) {
  const auto value_error = [](const char* text) {
    auto state = PluginState::from_json_value(nlohmann::json::parse(text));
    return state ? std::string("(read)") : state.error().message;
  };
  EXPECT_EQ(value_error(R"({"preset":"P","params":{"a":1,"b":0.5},"cables":[["o","i"]]})"),
            "(read)");
  EXPECT_EQ(value_error(R"({"preset":"P"})"), "missing field `params`");
  EXPECT_EQ(value_error(R"({"params":{},"preset":null})"),
            "invalid type: null, expected a string");
  // The parsed value still knows that 2.0 was written as a floating point number, so it is refused
  // for "c" although it equals a whole number. The reverse is allowed: an integer such as 1 is
  // accepted for a parameter.
  EXPECT_EQ(value_error(R"({"params":{},"preset":"","cables":[{"from":"o","to":"i","c":2.0}]})"),
            "invalid type: floating point `2.0`, expected u8");
  EXPECT_EQ(value_error("null"), "invalid type: null, expected struct PluginState");

  auto state = PluginState::from_json_value(
      nlohmann::json::parse(R"({"preset":"P","params":{"a":1,"b":0.5},"ext":{"doc":{}}})"));
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->params, (Params{{"a", 1.0}, {"b", 0.5}}));
  EXPECT_EQ(state->ext, nlohmann::json::parse(R"({"doc":{}})"));
}

TEST(CableRead, ReadsOneCableFromTextOrValue) {
  // 255 is the largest "c" that fits, and the members come in another order than the fields of
  // Cable, so they must be matched by name.
  auto cable = Cable::from_json_text(R"({"to":"i","from":"o","c":255})");
  ASSERT_TRUE(cable.has_value());
  EXPECT_EQ(*cable, (Cable{"o", "i", 255}));
  // In the array form position decides: from, then to, then an optional third element that reads
  // as 0 when left off.
  cable = Cable::from_json_value(nlohmann::json::parse(R"(["o","i"])"));
  ASSERT_TRUE(cable.has_value());
  EXPECT_EQ(*cable, (Cable{"o", "i", 0}));
  // Column 27 is the closing quote of the second "from". The repeat is refused as soon as the name
  // is known, before its value is read.
  EXPECT_EQ(error_of(Cable::from_json_text(R"({"from":"o","to":"i","from":"p"})")).message,
            "duplicate field `from` at line 1 column 27");
  EXPECT_EQ(Cable::from_json_value(nlohmann::json::parse(R"({"from":"o","to":"i","c":256})"))
                .error()
                .message,
            "invalid value: integer `256`, expected u8");
}

// ---- writing ----------------------------------------------------------------

TEST(PluginStateWrite, WritesTheCompactSavedForm) {
  PluginState state;
  // The keys are given out of order on purpose: the map sorts them, so the text always lists a, b,
  // c. Whole numbers keep a ".0" and the exponent is written without padding, as in -3e-7.
  state.params = {{"b", 0.5}, {"a", 1.0}, {"c", -3.0e-7}};
  state.preset = "Init";
  EXPECT_EQ(state.to_json_string(),
            R"({"params":{"a":1.0,"b":0.5,"c":-3e-7},"preset":"Init","cables":[]})");

  // Cables keep the order of the list, and "c" is written even when it is 0, although the readers
  // would accept a cable without it.
  state.cables = {{"o", "i", 0}, {"o", "j", 200}};
  // A braced list of pairs whose first parts are strings becomes a JSON object, here {"tab":2}.
  // The keys of ext come out sorted, so "doc" precedes "session" although it is added later.
  state.ext["session"] = {{"tab", 2}};
  state.ext["doc"] = nullptr;
  EXPECT_EQ(state.to_json_string(),
            R"({"params":{"a":1.0,"b":0.5,"c":-3e-7},"preset":"Init",)"
            R"("cables":[{"from":"o","to":"i","c":0},{"from":"o","to":"j","c":200}],)"
            R"("ext":{"doc":null,"session":{"tab":2}}})");

  // write_json appends to what the buffer holds.
  std::string buffer = "x";
  state.write_json(buffer);
  EXPECT_EQ(buffer, "x" + state.to_json_string());

  // A default state still writes "params", "preset" and "cables", and the first two are members
  // the readers insist on. Only "ext" is dropped when it is empty.
  EXPECT_EQ(PluginState{}.to_json_string(), R"({"params":{},"preset":"","cables":[]})");
}

TEST(PluginStateWrite, ReadsBackWhatItWrites) {
  PluginState state;
  // 0.1 has no exact binary form, so it returns equal only if enough digits are written. The
  // preset name adds a quote, a line break and a two-byte UTF-8 character, which the escaping must
  // carry through unchanged.
  state.params = {{"x", 0.1}, {"y", 1e300}, {"z", -0.0}};
  state.preset = "Pad \"wide\"\n\xc3\xa9";
  state.cables = {{"o", "i", 7}};
  state.ext["doc"] = {{"name", "tab\there"}, {"n", 1.5}};
  auto back = PluginState::from_json_text(state.to_json_string());
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, state);
  auto from_value = PluginState::from_json_value(state.to_json_value());
  ASSERT_TRUE(from_value.has_value()) << from_value.error().message;
  EXPECT_EQ(*from_value, state);
}

TEST(PluginStateWrite, SizeIsTheLengthOfTheText) {
  // The first state stays at its defaults, to cover empty members. The second stresses strings and
  // numbers, the third cables and ext, and the fourth holds both, so an error in one part can be
  // told from an error in the separators.
  std::vector<PluginState> states(4);
  states[1].preset = "quote \" backslash \\ newline \n tab \t bell \x07 del \x7f \xe2\x82\xac";
  states[1].params = {{"key \"q\"", 0.1}, {"\x01", std::numeric_limits<double>::quiet_NaN()}};
  states[2].cables = {{"o\"ut", "in\\", 255}, {"\x1f", "", 0}};
  states[2].ext["session"] = {{"w\u00e9", {1, 2.5, nullptr, "\x02"}}};
  states[3] = states[1];
  states[3].cables = states[2].cables;
  states[3].ext = states[2].ext;
  for (const PluginState& state : states) {
    const std::string text = state.to_json_string();
    EXPECT_EQ(state.json_size(), text.size()) << text;
  }
  for (const Cable& cable : states[2].cables) {
    // write_json appends, so each cable needs a fresh string; a shared one would also count the
    // cables before it.
    std::string text;
    cable.write_json(text);
    EXPECT_EQ(cable.json_size(), text.size()) << text;
  }
  // A non-finite value is written as null.
  EXPECT_NE(states[1].to_json_string().find(R"("\u0001":null)"), std::string::npos);
}

TEST(PluginStateWrite, ValueFormLeavesOutAnEmptyExt) {
  PluginState state;
  state.params = {{"a", std::numeric_limits<double>::infinity()}, {"b", 2.0}};
  state.cables = {{"o", "i", 4}};
  // Two JSON objects are equal whatever the order of their members, so this checks the content and
  // not the order. Infinity turns into null here just as in the text form.
  EXPECT_EQ(state.to_json_value(),
            nlohmann::json::parse(
                R"({"params":{"a":null,"b":2.0},"preset":"","cables":[{"c":4,"from":"o","to":"i"}]})"));
  state.ext["doc"] = 1;
  EXPECT_EQ(state.to_json_value()["ext"], nlohmann::json::parse(R"({"doc":1})"));
}

// ---- against the definition ---------------------------------------------------

ProductDescriptor two_jack_definition() {
  // The rows are static because the params callback returns a span over them, which must stay
  // valid after this function has returned. For the same reason the callback needs no capture.
  static const std::vector<ParamDesc> rows = [] {
    std::vector<ParamDesc> out(2);
    out[0].id = 0;
    out[0].key = "level";
    out[0].max = 2.0;
    out[0].default_value = 5.0;  // initial does not clamp
    out[1].id = 1;
    out[1].key = "on";
    out[1].kind = ParamKind::Toggle;
    out[1].default_value = 1.0;
    return out;
  }();
  ProductDescriptor definition;
  definition.outputs = {"dev:out"};
  definition.inputs = {"dev:note", "dev:gate"};
  definition.params = [] { return std::span<const ParamDesc>(rows); };
  return definition;
}

TEST(PluginStateInitial, StartsFromTheDefinitionsDefaults) {
  ProductDescriptor definition = two_jack_definition();
  PluginState state = PluginState::initial(definition);
  // The level starts at 5.0 although its max is 2.0: the defaults are copied as they stand. The
  // toggle is stored as a number too, 1.0 for on.
  EXPECT_EQ(state.params, (Params{{"level", 5.0}, {"on", 1.0}}));
  // "Init" is the name used when the definition lists no presets. With a list, the name of its
  // first preset takes its place, as checked further down.
  EXPECT_EQ(state.preset, "Init");
  EXPECT_TRUE(state.cables.empty());
  // This searches the whole text, so it holds only while no key, preset or jack name in the
  // definition contains "ext".
  EXPECT_EQ(state.to_json_string().find("ext"), std::string::npos);

  definition.presets = [] {
    return std::vector<Preset>{{"As saved", {}, {}}, {"Other", {}, {}}};
  };
  definition.default_cables = [] { return std::vector<Cable>{{"dev:out", "dev:gate", 3}}; };
  state = PluginState::initial(definition);
  EXPECT_EQ(state.preset, "As saved");
  EXPECT_EQ(state.cables, (std::vector<Cable>{{"dev:out", "dev:gate", 3}}));
}

// A cable is the same as another when from and to agree; "c" does not count. Of the two cables
// from dev:out to dev:gate the first stays with its 1 and the later one with 4 is dropped.
TEST(SanitizeCables, KeepsCablesBetweenTheDefinitionsJacksOnce) {
  const ProductDescriptor definition = two_jack_definition();
  const std::vector<Cable> given = {
      {"dev:out", "dev:gate", 1},
      {"dev:note", "dev:gate", 2},  // from an input
      {"dev:out", "dev:out", 3},    // to an output
      {"dev:out", "dev:gate", 4},   // the same pair again
      {"dev:out", "dev:none", 5},
      {"DEV:out", "dev:note", 6},   // names compare byte for byte
      {"dev:out", "dev:note", 7},
  };
  // What survives keeps the order given, so the result can be compared as a list.
  EXPECT_EQ(sanitize_cables(definition, given),
            (std::vector<Cable>{{"dev:out", "dev:gate", 1}, {"dev:out", "dev:note", 7}}));
  EXPECT_TRUE(sanitize_cables(definition, {}).empty());
}

}  // namespace
}  // namespace host
