/*
 * Pins down the JSON reader from raw text to typed records, largely by comparing whole error
 * messages, so a changed word or column fails a test. Text goes through parse_json into a tree of
 * Node; the read_ functions turn nodes into values, and read_record fills a struct's fields
 * through the targets made by into(). The tests follow that order: syntax and numbers, the tree
 * and its exchange with nlohmann, single values, then records. Small helpers turn an unexpected
 * success or failure into a failed expectation, since reading the wrong side of a result is
 * undefined.
 */
#include "common/json_read.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/tests/error_of.h"

using common::test_support::error_of;

namespace common {
namespace {

// A success becomes the marker "(parsed)", so a text that is wrongly accepted shows up as an
// ordinary mismatch. The same marker lets the depth test expect success through this function.
std::string parse_error(std::string_view text, std::size_t max_depth = kDefaultMaxDepth) {
  auto node = parse_json(text, max_depth);
  return node ? std::string("(parsed)") : node.error().message;
}

// For texts that must parse. A failure is reported once here and a default Node returned, so
// callers need no check of their own before using the result.
Node parsed(std::string_view text) {
  auto node = parse_json(text);
  // The streamed part is evaluated only when the expectation fails, so error() is not touched on a
  // result that holds a value.
  EXPECT_TRUE(node.has_value()) << text << ": " << node.error().message;
  return node ? std::move(*node) : Node{};
}

// The innermost array is empty: two levels give [[]].
std::string nested_arrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

std::string nested_objects(std::size_t levels) {
  std::string text;
  // Each level adds five characters, {"a": in full, which the depth test uses to work out the
  // column it expects. Two levels give {"a":{"a":1}}.
  for (std::size_t i = 0; i < levels; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(levels, '}');
  return text;
}

// ---- syntax -----------------------------------------------------------------

struct Refusal {
  std::string_view text;
  // The expected error message, or in the test of describe() the expected description.
  std::string_view message;
};

TEST(JsonParse, RefusesWhatRfc8259RefusesWithThePlaceOfTheFault) {
  const Refusal cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,\n", "EOF while parsing a value at line 2 column 0"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\", "EOF while parsing a string at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[1,,2]", "expected value at line 1 column 4"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"{'a':1}", "key must be a string at line 1 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}}", "trailing characters at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {"// note\n1", "expected value at line 1 column 1"},
      {"/* note */ 1", "expected value at line 1 column 1"},
      {"'a'", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"Infinity", "expected value at line 1 column 1"},
      {"-Infinity", "invalid number at line 1 column 2"},
      {"True", "expected value at line 1 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trUe", "expected ident at line 1 column 3"},
      {"nulll", "trailing characters at line 1 column 5"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      // numbers
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"0x10", "trailing characters at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e309]", "number out of range at line 1 column 9"},
      {"1.7976931348623159e308", "number out of range at line 1 column 22"},
      // strings
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                   "column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 "
                   "column 0"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\'\"", "invalid escape at line 1 column 3"},
      {"\"\\u12x4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800\\ud800\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"[\"ok\", \"a\xC3\"]", "invalid unicode code point at line 1 column 11"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},          // overlong
      {"\"\xE0\x80\xAF\"", "invalid unicode code point at line 1 column 5"},      // overlong
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},      // surrogate
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},  // > U+10FFFF
      {"{\"\xFF\":1}", "invalid unicode code point at line 1 column 4"},          // in a key
      // the escape fault is found before the bad byte that precedes it
      {"\"\xFF\\q\"", "invalid escape at line 1 column 4"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;

  // 2e308 written out as 309 digits, above the largest double of about 1.8e308. An integer too
  // long for 64 bits falls back to a float, and this shows that the fallback has the same limit as
  // a number with an exponent.
  const std::string huge = "2" + std::string(308, '0');
  EXPECT_EQ(parse_error(huge), "number out of range at line 1 column 309");
}

TEST(JsonParse, AcceptsWhiteSpaceAroundAndBetweenTokens) {
  const Node node = parsed(" \t\r\n{ \"a\" :\n[ 1 , true ,null ] }\r\n ");
  ASSERT_NE(node.find("a"), nullptr);
  // The expected tree comes from nlohmann's own parser, which makes it an independent reference.
  EXPECT_EQ(node_to_json(node), nlohmann::json::parse(R"({"a":[1,true,null]})"));
}

TEST(JsonParse, DepthLimitCountsTheOutermostContainerAsLevelOne) {
  EXPECT_TRUE(parse_json(nested_arrays(127)).has_value());
  // The column is that of the bracket that opens one level too many, here the 128th.
  EXPECT_EQ(parse_error(nested_arrays(128)), "recursion limit exceeded at line 1 column 128");
  EXPECT_TRUE(parse_json(nested_objects(127)).has_value());
  // The 127 permitted levels take five characters each, and the next brace follows them: 127 * 5 +
  // 1 = 636.
  EXPECT_EQ(parse_error(nested_objects(128)),
            "recursion limit exceeded at line 1 column " + std::to_string(127 * 5 + 1));

  EXPECT_EQ(parse_error("[[1]]", 2), "(parsed)");
  EXPECT_EQ(parse_error("[[[1]]]", 2), "recursion limit exceeded at line 1 column 3");
  // Objects and arrays share one count: the array is level 1, and the brace at column 5 would be
  // level 2.
  EXPECT_EQ(parse_error("[1, {}]", 1), "recursion limit exceeded at line 1 column 5");
  // A limit of 0 forbids containers but still lets a bare scalar through.
  EXPECT_EQ(parse_error("7", 0), "(parsed)");
}

// ---- numbers and strings ----------------------------------------------------

TEST(JsonParse, IntegersThatFit64BitsStayIntegers) {
  constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
  constexpr auto kI64Min = std::numeric_limits<std::int64_t>::min();

  // std::get throws when the variant holds another alternative, so these lines check the kind as
  // well as the value: std::uint64_t for zero and above, std::int64_t for negative numbers.
  EXPECT_EQ(std::get<std::uint64_t>(parsed("0").value), 0u);
  EXPECT_EQ(std::get<std::uint64_t>(parsed("18446744073709551615").value), kU64Max);
  EXPECT_EQ(std::get<std::int64_t>(parsed("-1").value), -1);
  EXPECT_EQ(std::get<std::int64_t>(parsed("-9223372036854775808").value), kI64Min);

  // Beyond 64 bits an integer is held as the nearest float.
  EXPECT_EQ(std::get<double>(parsed("18446744073709551616").value), 18446744073709551616.0);
  // One below the smallest 64-bit integer, -2^63. Doubles are 2048 apart just beyond that point,
  // so the nearest one is -2^63 itself.
  EXPECT_EQ(std::get<double>(parsed("-9223372036854775809").value), -9223372036854775808.0);
  // -0 keeps its sign, which only a float can.
  const Node minus_zero = parsed("-0");
  ASSERT_EQ(minus_zero.kind(), NodeKind::Float);
  // -0.0 == 0.0 is true, so comparing values would not notice a lost sign.
  EXPECT_TRUE(std::signbit(std::get<double>(minus_zero.value)));
}

TEST(JsonParse, FractionsAndExponentsAreCorrectlyRoundedFloats) {
  struct Case {
    std::string_view text;
    double value;
  };
  // A point or an exponent makes a number a float even when its value is whole, as in 1e2. In the
  // tie, 9007199254740993 is 2^53 + 1, midway between 2^53 and 2^53 + 2, and the even one, 2^53,
  // wins. The rows near 1e-308 and 1e-324 lie below the smallest normal double.
  const Case cases[] = {
      {"1.0", 1.0},
      {"1e2", 100.0},
      {"1E+2", 100.0},
      {"-2.5e-3", -0.0025},
      {"0.1", 0.1},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"4.9e-324", 4.9e-324},
      // halfway between two doubles: ties to even
      {"9007199254740993.0", 9007199254740992.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      // too small for a double is zero, not an error
      {"1e-400", 0.0},
      {"0e999999999999", 0.0},
  };
  for (const Case& c : cases) {
    const Node node = parsed(c.text);
    ASSERT_EQ(node.kind(), NodeKind::Float) << c.text;
    // Exact equality is meant: a result off by one unit in the last place is a failure, so an
    // approximate comparison would defeat the test.
    EXPECT_EQ(std::get<double>(node.value), c.value) << c.text;
  }
  // Underflow to zero keeps the minus sign.
  EXPECT_TRUE(std::signbit(std::get<double>(parsed("-1e-400").value)));
}

TEST(JsonParse, StringsResolveEscapesAndSurrogatePairs) {
  EXPECT_EQ(*parsed(R"("\"\\\/\b\f\n\r\t")").string(), "\"\\/\b\f\n\r\t");
  // Covers UTF-8 lengths of one to four bytes. The pair d83d de00 combines as 0x10000 + (0x3D <<
  // 10) + 0x200 = U+1F600, a single character of four bytes rather than two of three.
  EXPECT_EQ(*parsed(R"("\u0041\u00e9\u20AC\ud83d\ude00")").string(),
            "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(*parsed("\"\xC3\xA9\xF0\x9F\x98\x80\"").string(), "\xC3\xA9\xF0\x9F\x98\x80");
  // The length is given explicitly because a literal compared as a C string would end at the NUL.
  EXPECT_EQ(*parsed(R"("\u0000")").string(), std::string(1, '\0'));
}

// ---- the tree ---------------------------------------------------------------

TEST(JsonTree, ObjectsKeepOrderAndRepeatedKeysAndFindTheLast) {
  const Node node = parsed(R"({"b":1,"a":2,"b":3})");
  // The tree keeps repeated keys so that read_record can refuse them; dropping them while parsing
  // would hide the repeat.
  const Node::Object& members = *node.object();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "b");
  EXPECT_EQ(members[1].key, "a");
  EXPECT_EQ(members[2].key, "b");
  ASSERT_NE(node.find("b"), nullptr);
  EXPECT_EQ(std::get<std::uint64_t>(node.find("b")->value), 3u);
  EXPECT_EQ(node.find("c"), nullptr);
  // On a node that is not an object, find() answers null instead of failing.
  EXPECT_EQ(parsed("[1]").find("a"), nullptr);
}

TEST(JsonTree, NodesKnowTheLineAndColumnOfTheirFirstAndLastCharacter) {
  const Node root = parsed("{\n  \"k\": [1, \"xy\"],\n  \"n\": -12.5e1\n}");
  EXPECT_EQ(root.first.line, 1u);
  EXPECT_EQ(root.first.column, 1u);
  EXPECT_EQ(root.last.line, 4u);
  EXPECT_EQ(root.last.column, 1u);

  const Member& k = (*root.object())[0];
  EXPECT_EQ(k.key_first.line, 2u);
  EXPECT_EQ(k.key_first.column, 3u);
  EXPECT_EQ(k.key_last.column, 5u);
  EXPECT_EQ(k.value.first.column, 8u);
  EXPECT_EQ(k.value.last.column, 16u);
  const Node& xy = (*k.value.array())[1];
  EXPECT_EQ(xy.first.column, 12u);
  EXPECT_EQ(xy.last.column, 15u);

  const Node& n = *root.find("n");
  EXPECT_EQ(n.first.line, 3u);
  EXPECT_EQ(n.first.column, 8u);
  // The number runs from its minus sign at column 8 to the last digit of its exponent at 14.
  EXPECT_EQ(n.last.column, 14u);
}

TEST(JsonTree, ConvertsToAndFromNlohmannKeepingNumberKinds) {
  const auto json = nlohmann::json::parse(
      R"({"u":5,"i":-5,"f":2.0,"s":"t","b":false,"n":null,"a":[1,[{}]],"big":18446744073709551615})");
  const Node node = node_from_json(json);
  EXPECT_EQ(node.first.line, 0u);
  EXPECT_EQ(node.find("u")->kind(), NodeKind::UInt);
  EXPECT_EQ(node.find("i")->kind(), NodeKind::Int);
  EXPECT_EQ(node.find("f")->kind(), NodeKind::Float);
  // A non-negative integer is UInt however nlohmann holds it.
  EXPECT_EQ(node_from_json(nlohmann::json(std::int64_t{7})).kind(), NodeKind::UInt);

  const nlohmann::json back = node_to_json(node);
  EXPECT_EQ(back, json);
  // nlohmann compares numbers by value across its number types, so the equality above would not
  // notice 2.0 coming back as 2. The kinds need these checks of their own.
  EXPECT_TRUE(back["u"].is_number_unsigned());
  EXPECT_TRUE(back["i"].is_number_integer());
  EXPECT_TRUE(back["f"].is_number_float());

  // Unlike the tree, an nlohmann object holds a key once; the last value wins, which agrees with
  // find().
  EXPECT_EQ(node_to_json(parsed(R"({"k":1,"k":2})")), nlohmann::json::parse(R"({"k":2})"));
  EXPECT_TRUE(node_to_json(parsed("1.0")).is_number_float());
}

// ---- values -----------------------------------------------------------------

TEST(JsonValues, DescribeWhatWasFoundAsTheCommonReaderDoes) {
  const Refusal cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-1", "integer `-1`"},
      {"2.5", "floating point `2.5`"},
      {"2.0", "floating point `2.0`"},
      {"2e0", "floating point `2.0`"},
      {"-0", "floating point `-0.0`"},
      {"1e-7", "floating point `1e-7`"},
      {"1e16", "floating point `1e16`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {R"("abc")", R"(string "abc")"},
      {R"("a\"b\\c\n\t\u0000\u0001\u007f")", R"(string "a\"b\\c\n\t\0\u{1}\u{7f}")"},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(describe(parsed(c.text)), c.message) << c.text;
}

// The wording separates two faults. "invalid value" means an integer outside the target's range,
// "invalid type" any other kind of node, and a float counts as another kind even when it is whole,
// like 2.0. The place is the last character of the value, so 256 gives column 3.
TEST(JsonValues, PrimitiveReadersRefuseOtherKindsAndOutOfRangeIntegers) {
  EXPECT_EQ(read_u8(parsed("255")).value(), 255);
  EXPECT_EQ(error_of(read_u8(parsed("256"))).message,
            "invalid value: integer `256`, expected u8 at line 1 column 3");
  EXPECT_EQ(error_of(read_u8(parsed("-1"))).message,
            "invalid value: integer `-1`, expected u8 at line 1 column 2");
  EXPECT_EQ(error_of(read_u8(parsed("2.0"))).message,
            "invalid type: floating point `2.0`, expected u8 at line 1 column 3");
  EXPECT_EQ(error_of(read_u16(parsed("65536"))).message,
            "invalid value: integer `65536`, expected u16 at line 1 column 5");
  EXPECT_EQ(read_u32(parsed("4294967295")).value(), 4294967295u);
  EXPECT_EQ(error_of(read_u32(parsed("4294967296"))).message,
            "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
  EXPECT_EQ(read_u64(parsed("18446744073709551615")).value(),
            std::numeric_limits<std::uint64_t>::max());
  // An integer above 64 bits has already become a float in the parser, so it is refused for its
  // type and not for its range.
  EXPECT_EQ(error_of(read_u64(parsed("18446744073709551616"))).message,
            "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20");
  EXPECT_EQ(read_i32(parsed("-2147483648")).value(), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(error_of(read_i32(parsed("2147483648"))).message,
            "invalid value: integer `2147483648`, expected i32 at line 1 column 10");
  EXPECT_EQ(read_i64(parsed("9223372036854775807")).value(),
            std::numeric_limits<std::int64_t>::max());
  // 2^63 arrives as an unsigned integer, so the signed reader must check the upper bound before
  // converting; a plain cast would turn it negative.
  EXPECT_EQ(error_of(read_i64(parsed("9223372036854775808"))).message,
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");

  // The float reader takes integers of either sign, while the integer readers take no floats.
  EXPECT_EQ(read_f64(parsed("3")).value(), 3.0);
  EXPECT_EQ(read_f64(parsed("-3")).value(), -3.0);
  EXPECT_EQ(error_of(read_f64(parsed("\"3\""))).message,
            "invalid type: string \"3\", expected f64 at line 1 column 3");
  EXPECT_EQ(error_of(read_bool(parsed("1"))).message,
            "invalid type: integer `1`, expected a boolean at line 1 column 1");
  // The place of a container is its closing bracket, here column 6, and in the next case on
  // another line.
  EXPECT_EQ(error_of(read_string(parsed("[1, 2]"))).message,
            "invalid type: sequence, expected a string at line 1 column 6");
  EXPECT_EQ(error_of(read_string(parsed("{\n}"))).message,
            "invalid type: map, expected a string at line 2 column 1");
}

TEST(JsonValues, SequencesMapsAndOptionals) {
  EXPECT_EQ(read_seq(parsed("[1,2]"), read_u8).value(), (std::vector<std::uint8_t>{1, 2}));
  // The element's own error comes back unchanged, with the place of the element and not of the
  // array.
  EXPECT_EQ(error_of(read_seq(parsed("[1,300]"), read_u8)).message,
            "invalid value: integer `300`, expected u8 at line 1 column 6");
  EXPECT_EQ(error_of(read_seq(parsed("{}"), read_u8)).message,
            "invalid type: map, expected a sequence at line 1 column 2");

  const auto map = read_map(parsed(R"({"b":1,"a":2.5,"b":3})"), read_f64).value();
  // A repeated key is no error in a map: the later value, 3, replaces the 1. Records differ and
  // refuse the repeat.
  EXPECT_EQ(map, (std::map<std::string, double>{{"a", 2.5}, {"b", 3.0}}));
  EXPECT_EQ(error_of(read_map(parsed("null"), read_f64)).message,
            "invalid type: null, expected a map at line 1 column 4");
  EXPECT_EQ(error_of(read_map(parsed(R"({"a":"x"})"), read_f64)).message,
            "invalid type: string \"x\", expected f64 at line 1 column 8");

  EXPECT_EQ(read_optional(parsed("null"), read_string).value(), std::nullopt);
  EXPECT_EQ(read_optional(parsed("\"x\""), read_string).value(), "x");
  // A value other than null goes to the inner reader, whose message does not mention that null
  // would have been accepted.
  EXPECT_EQ(error_of(read_optional(parsed("1"), read_string)).message,
            "invalid type: integer `1`, expected a string at line 1 column 1");

  // seq_of wraps an element reader into a reader for a sequence of such elements, and since the
  // result is itself a reader it can be wrapped again.
  const auto nested = seq_of(seq_of(read_string));
  EXPECT_EQ(nested(parsed(R"([["a","b"],[]])")).value(),
            (std::vector<std::vector<std::string>>{{"a", "b"}, {}}));
}

TEST(JsonValues, VariantsByName) {
  constexpr std::array<std::string_view, 2> kTwo = {"User", "Ai"};
  constexpr std::array<std::string_view, 3> kThree = {"A", "B", "C"};
  // The result is the index of the name in the given list, so the order of the list has to match
  // whatever the caller maps the index to.
  EXPECT_EQ(read_variant(parsed("\"Ai\""), kTwo).value(), 1u);
  // Names match by exact case. The list of names is worded by its length: "or" between two, "one
  // of" with commas for three, and a text of its own for none.
  EXPECT_EQ(error_of(read_variant(parsed("\"user\""), kTwo)).message,
            "unknown variant `user`, expected `User` or `Ai` at line 1 column 6");
  EXPECT_EQ(error_of(read_variant(parsed("\"D\""), kThree)).message,
            "unknown variant `D`, expected one of `A`, `B`, `C` at line 1 column 3");
  EXPECT_EQ(error_of(read_variant(parsed("\"x\""), std::span<const std::string_view>())).message,
            "unknown variant `x`, there are no variants at line 1 column 3");
  EXPECT_EQ(error_of(read_variant(parsed("7"), kTwo)).message,
            "invalid type: integer `7`, expected variant identifier at line 1 column 1");
}

// ---- records ----------------------------------------------------------------

struct Cable {
  std::string from;
  std::string to;
  // The value left for a caller when the record has no c.
  std::uint8_t c = 0;
};

std::expected<Cable, ReadError> read_cable(const Node& node) {
  Cable cable;
  // The order of this list is part of the format: it gives the positions when the record is
  // written as an array, and decides which absent field is reported first. The "struct Cable" text
  // appears in messages about the record as a whole.
  auto read = read_record(node, "struct Cable",
                          {{"from", into(cable.from)},
                           {"to", into(cable.to)},
                           {"c", into(cable.c), Presence::Optional}});
  // A fault may come after some fields have been filled, so the half-read struct is dropped and
  // only the error goes back.
  if (!read) return std::unexpected(read.error());
  return cable;
}

// Reports a success as "(read)", so a record accepted by mistake fails the comparison instead of
// reading an absent error.
std::string cable_error(std::string_view text) {
  auto cable = read_cable(parsed(text));
  return cable ? std::string("(read)") : cable.error().message;
}

TEST(JsonRecord, ReadsObjectsInAnyOrderSkippingUnknownKeys) {
  struct Case {
    std::string_view text;
    std::string_view from, to;
    int c;
  };
  // The unknown x holds an object with a key c of the wrong type; skipping must pass over the
  // whole value, or that inner key would be taken for the field. The array forms show that a
  // trailing optional field may be left off.
  const Case cases[] = {
      {R"({"from":"a","to":"b","c":7})", "a", "b", 7},
      {R"({"c":255,"to":"b","from":"a"})", "a", "b", 255},
      {R"({"from":"a","to":"b"})", "a", "b", 0},
      {R"({"from":"a","x":[1,{"c":"no"}],"to":"b","y":null,"z":1e300})", "a", "b", 0},
      {R"(["a","b",7])", "a", "b", 7},
      {R"(["a","b"])", "a", "b", 0},
  };
  for (const Case& c : cases) {
    auto cable = read_cable(parsed(c.text));
    ASSERT_TRUE(cable.has_value()) << c.text << ": " << cable.error().message;
    EXPECT_EQ(cable->from, c.from) << c.text;
    EXPECT_EQ(cable->to, c.to) << c.text;
    EXPECT_EQ(cable->c, c.c) << c.text;
  }
}

TEST(JsonRecord, RefusalsNameTheFieldAndThePlace) {
  // The place depends on the fault. A repeated field points at the closing quote of its second
  // key, an absent one at the record's closing brace, a bad value at its own last character and a
  // wrong length at the closing bracket. Surplus array elements are refused, although unknown keys
  // in an object are skipped, because an extra element has no name to pass over.
  const Refusal cases[] = {
      {R"({"from":"a","to":"b","from":"c"})", "duplicate field `from` at line 1 column 27"},
      // a repeated field is refused even when it is optional and both agree
      {R"({"c":1,"from":"a","to":"b","c":1})", "duplicate field `c` at line 1 column 30"},
      {R"({"from":"a"})", "missing field `to` at line 1 column 12"},
      {"{\n}", "missing field `from` at line 2 column 1"},
      {R"({"from":"a","to":"b","c":256})", "invalid value: integer `256`, expected u8 at line 1 column 28"},
      {R"({"from":"a","to":"b","c":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 27"},
      {R"({"from":"a","to":"b","c":2.0})", "invalid type: floating point `2.0`, expected u8 at line 1 column 28"},
      {R"({"from":"a","to":"b","c":"7"})", "invalid type: string \"7\", expected u8 at line 1 column 28"},
      {R"({"from":5,"to":"b"})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"from":null,"to":"b"})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"from":["a"],"to":"b"})", "invalid type: sequence, expected a string at line 1 column 13"},
      {"{\n  \"from\": \"a\",\n  \"to\": true\n}",
       "invalid type: boolean `true`, expected a string at line 3 column 12"},
      // fields are read in document order: the first fault found wins
      {R"({"to":1,"from":"a","from":"b"})", "invalid type: integer `1`, expected a string at line 1 column 7"},
      {"[]", "invalid length 0, expected struct Cable with 3 elements at line 1 column 2"},
      {R"(["a"])", "invalid length 1, expected struct Cable with 3 elements at line 1 column 5"},
      {R"(["a","b",1,2])", "invalid length 4, expected fewer elements in array at line 1 column 13"},
      {R"(["a",2])", "invalid type: integer `2`, expected a string at line 1 column 6"},
      {R"("a")", "invalid type: string \"a\", expected struct Cable at line 1 column 3"},
      {"null", "invalid type: null, expected struct Cable at line 1 column 4"},
      {"2.5", "invalid type: floating point `2.5`, expected struct Cable at line 1 column 3"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(cable_error(c.text), c.message) << c.text;
}

TEST(JsonRecord, ErrorsOfNestedRecordsPassThroughWithTheirOwnPlace) {
  std::vector<Cable> cables;
  auto ok = read_record(parsed("{\"cables\": [\n{\"from\":\"a\",\"to\":\"b\"},\n{\"from\":\"a\"}]}"),
                        "struct State", {{"cables", into(cables, seq_of(read_cable))}});
  // Stops the test on a success, because the next line reads error().
  ASSERT_FALSE(ok.has_value());
  EXPECT_EQ(ok.error().message, "missing field `to` at line 3 column 12");
}

TEST(JsonRecord, NodesBuiltFromValuesGiveMessagesWithoutAPlace) {
  const auto error = [](const char* json) {
    auto cable = read_cable(node_from_json(nlohmann::json::parse(json)));
    return cable ? std::string("(read)") : cable.error().message;
  };
  EXPECT_EQ(error(R"({"to":"b","from":"a"})"), "(read)");
  EXPECT_EQ(error(R"({"from":"a"})"), "missing field `to`");
  EXPECT_EQ(error(R"({"from":"a","to":"b","c":256})"), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(error(R"(["a"])"), "invalid length 1, expected struct Cable with 3 elements");
  EXPECT_EQ(error("7"), "invalid type: integer `7`, expected struct Cable");
}

// A record with an alias, a field that an object may leave out but an array
// must reach, and a field that takes any value.
struct Request {
  std::string type;
  std::optional<std::string> target;
  // Takes the JSON as it stands, null included, so a null here counts as present.
  nlohmann::json params;
};

std::expected<Request, ReadError> read_request(const Node& node) {
  Request request;
  // The fourth item of an entry is a second key accepted for the field. OptionalInObject lets an
  // object omit target, but an array must still hold an element there, since params comes after
  // it.
  auto read = read_record(node, "struct Request",
                          {{"type", into(request.type), Presence::Required, "type_"},
                           {"target", into(request.target), Presence::OptionalInObject},
                           {"params", into(request.params)}});
  if (!read) return std::unexpected(read.error());
  return request;
}

TEST(JsonRecord, AliasesAndFieldsOptionalOnlyInObjects) {
  auto request = read_request(parsed(R"({"params":{"b":1,"a":[2.0]},"type_":"x"})"));
  ASSERT_TRUE(request.has_value()) << request.error().message;
  EXPECT_EQ(request->type, "x");
  EXPECT_EQ(request->target, std::nullopt);
  EXPECT_EQ(request->params, nlohmann::json::parse(R"({"a":[2.0],"b":1})"));

  // Two different nulls: for target it means no value, while for params it is the value itself.
  request = read_request(parsed(R"(["x",null,null])"));
  ASSERT_TRUE(request.has_value()) << request.error().message;
  EXPECT_EQ(request->target, std::nullopt);
  EXPECT_TRUE(request->params.is_null());

  request = read_request(parsed(R"({"type":"x","target":"t","params":5})"));
  ASSERT_TRUE(request.has_value()) << request.error().message;
  EXPECT_EQ(request->target, "t");

  // Both spellings count as one field, so using the two together, or the alias twice, is a repeat,
  // and the message names the main spelling. An array of two is refused although target may be
  // left out of an object, and params is required even though it would accept null.
  const Refusal cases[] = {
      {R"({"type":"a","type_":"b","params":1})", "duplicate field `type` at line 1 column 19"},
      {R"({"type_":"a","type_":"b","params":1})", "duplicate field `type` at line 1 column 20"},
      {R"({"type":"a"})", "missing field `params` at line 1 column 12"},
      {R"({"params":1})", "missing field `type` at line 1 column 12"},
      {R"(["x"])", "invalid length 1, expected struct Request with 3 elements at line 1 column 5"},
      {R"(["x",null])", "invalid length 2, expected struct Request with 3 elements at line 1 column 10"},
      {R"({"type":"x","target":1,"params":1})", "invalid type: integer `1`, expected a string at line 1 column 22"},
  };
  for (const Refusal& c : cases) {
    auto refused = read_request(parsed(c.text));
    // Leaves the test at the first record accepted by mistake, before error() is read from it.
    ASSERT_FALSE(refused.has_value()) << c.text;
    EXPECT_EQ(refused.error().message, c.message) << c.text;
  }
}

TEST(JsonRecord, OneFieldRecordNamesOneElement) {
  std::vector<std::string> keys;
  auto node = parse_json("[]");
  ASSERT_TRUE(node);
  auto read = read_record(*node, "struct IdList", {{"keys", into(keys)}});
  ASSERT_FALSE(read);
  // The count decides between "element" and "elements"; a record with a single field needs the
  // singular.
  EXPECT_EQ(read.error().message, "invalid length 0, expected struct IdList with 1 element at line 1 column 2");
}

}  // namespace
}  // namespace common
