/*
 * Pins down the JSON writer's text at three levels: lone numbers and strings, chained JsonWriter
 * calls, and whole nlohmann values in compact or pretty layout. A JsonWriter given a string
 * appends to it, while one built without a string only counts, so several tests run the same calls
 * through both and compare size() with the text's length. awkward_value() is the shared input
 * wherever escapes, key order, number kinds and NaN matter together. Expected text is written out
 * by hand, read back by a parser, or rebuilt from the compact form.
 */
#include "common/json_write.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace common {
namespace {

TEST(JsonNumber, TextTable) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Rows sit on both sides of each change of form: 1e-5 is plain and 9.99e-6 is not;
  // 9999999999999998.0, the last double below 1e16, is plain and 1e16 is not. NaN and the
  // infinities have no JSON number, so they become null.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {100.0, "100.0"},
      {123.456, "123.456"},
      {0.1, "0.1"},
      {1e-5, "0.00001"},
      {1.2345e-5, "0.000012345"},
      {9.99e-6, "9.99e-6"},
      {1.5e-6, "1.5e-6"},
      {1e-7, "1e-7"},
      {123456789012345.0, "123456789012345.0"},
      {1e15, "1000000000000000.0"},
      {9007199254740992.0, "9007199254740992.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e21, "1e21"},
      {-2.5e-300, "-2.5e-300"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_number_text(c.value), c.text) << "value " << c.value;
    // Starting from "x" shows that the appending function keeps what the string already holds.
    std::string appended = "x";
    append_json_number(appended, c.value);
    EXPECT_EQ(appended, std::string("x") + c.text);
  }
}

// Every finite double must read back to itself, in the plain form exactly in
// [1e-5, 1e16) and in exponent form outside, with no '+' and no exponent
// zero padding.
TEST(JsonNumber, RandomBitPatternsReadBackAndFollowTheForm) {
  // The fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937_64 random(20260105);
  for (int i = 0; i < 200000; ++i) {
    // Random bits spread the values evenly over the binary exponents, not over magnitudes. The
    // plain range covers about 70 of some 2,000 exponents, so roughly 6,800 of the 200,000 rounds
    // reach the first branch below and nearly all others the second.
    const std::uint64_t bits = random();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string text = json_number_text(value);

    double back = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(ec, std::errc()) << text;
    // from_chars stops quietly at the first character it can't use, so the end pointer must be
    // checked to prove that the whole text is one number.
    ASSERT_EQ(end, text.data() + text.size()) << text;
    // Comparing bytes rather than using == also tells -0.0 from 0.0.
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;

    const double magnitude = std::fabs(value);
    const std::size_t e = text.find('e');
    if (magnitude >= 1e-5 && magnitude < 1e16) {
      ASSERT_EQ(e, std::string::npos) << text;
      ASSERT_NE(text.find('.'), std::string::npos) << text;
    } else if (magnitude != 0) {
      // Zero is kept out of this branch: it is smaller than 1e-5 but is written "0.0", without an
      // exponent.
      ASSERT_NE(e, std::string::npos) << text;
      ASSERT_EQ(text.find('+'), std::string::npos) << text;
      // Steps over a minus sign to the first exponent digit: in "9.99e-6" the e is at 4 and the
      // minus at 5, so index 6 is checked.
      const std::size_t exponent_digits = text[e + 1] == '-' ? e + 2 : e + 1;
      ASSERT_NE(text[exponent_digits], '0') << text;
      // A point only when the mantissa has more than one digit.
      const std::size_t mantissa_start = text[0] == '-' ? 1 : 0;
      // For "-2.5e-300" e is 4 and the mantissa starts at 1, so its length 3 demands a point; for
      // "1e16" the length is 1 and a point is refused.
      ASSERT_EQ(text.find('.') != std::string::npos, e - mantissa_start > 1) << text;
    }
  }
}

TEST(JsonWriter, Integers) {
  std::string text;
  // The extremes need two calls, since the largest unsigned value does not fit in a signed 64-bit
  // integer.
  JsonWriter(text)
      .begin_array()
      .integer(std::numeric_limits<std::int64_t>::min())
      .integer(0)
      .integer(-1)
      .unsigned_integer(std::numeric_limits<std::uint64_t>::max())
      .end_array();
  EXPECT_EQ(text, "[-9223372036854775808,0,-1,18446744073709551615]");
}

TEST(JsonString, Escapes) {
  const struct {
    // A view, not a C string, because one input begins with a NUL byte; that row passes its length
    // 3, or the view would come out empty.
    std::string_view input;
    const char* text;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x0b\x1b", R"("\u000b\u001b")"},
      {"/ \x7f", "\"/ \x7f\""},
      {"\xc3\xa9\xf0\x9f\x8e\xb9", "\"\xc3\xa9\xf0\x9f\x8e\xb9\""},
  };
  for (const auto& c : cases) {
    std::string out = "[";
    append_json_string(out, c.input);
    EXPECT_EQ(out, std::string("[") + c.text);
  }
}

TEST(JsonWriter, PlacesCommasInNestedContainers) {
  std::string text;
  JsonWriter writer(text);
  writer.begin_object();
  // A comma depends on the enclosing container, not on the last call: the integer in the new array
  // gets none, yet the null after the closed inner array does.
  writer.key("a").begin_array().integer(1).begin_object().end_object().begin_array().end_array().null().end_array();
  writer.key("b").begin_object().key("c").boolean(true).key("d").boolean(false).end_object();
  writer.key("e").string("x");
  writer.end_object();
  EXPECT_EQ(text, R"({"a":[1,{},[],null],"b":{"c":true,"d":false},"e":"x"})");
  EXPECT_EQ(writer.size(), text.size());
}

TEST(JsonWriter, ContinuesAnOpenObjectAndAppendsToExistingText) {
  std::string text = "prefix ";
  JsonWriter writer(text);
  writer.begin_object().key("id").string("7");
  // A later step adds the next member knowing only that the object is open.
  writer.key("result").value(nlohmann::json::array({1, 2}));
  writer.end_object();
  EXPECT_EQ(text, R"(prefix {"id":"7","result":[1,2]})");
  // size() counts only what this writer added, so the 7 characters of "prefix " are taken off.
  EXPECT_EQ(writer.size(), text.size() - 7);
}

// Keys are inserted out of order because nlohmann::json sorts them by byte: "B", "alpha", "zeta",
// then the one starting with 0xC3.
nlohmann::json awkward_value() {
  nlohmann::json value;
  value["zeta"] = {{"q\"uote", "line\nbreak\x01"}, {"n", 1.0}, {"i", -3}};
  value["alpha"] = nlohmann::json::array({1.5, "\\", nullptr, true, nlohmann::json::object(), nlohmann::json::array()});
  value["\xc3\xa9"] = std::numeric_limits<double>::quiet_NaN();
  value["B"] = std::numeric_limits<std::uint64_t>::max();
  return value;
}

TEST(JsonWriter, CountingModeMatchesTheText) {
  const nlohmann::json value = awkward_value();
  EXPECT_EQ(json_text_size(value), to_json_text(value).size());

  const nlohmann::ordered_json ordered = value;
  EXPECT_EQ(json_text_size(ordered), to_json_text(ordered).size());

  // Direct calls, too: the counter and the appender take the same path.
  const auto write = [](JsonWriter& writer) {
    writer.begin_object().key("s\t").string("\x1f\"").key("n").number(1e21).key("v").value(awkward_value());
    writer.key("l").begin_array().unsigned_integer(12).number(-0.0).end_array().end_object();
  };
  std::string text;
  JsonWriter appender(text);
  write(appender);
  // Without a target string the writer keeps only the length.
  JsonWriter counter;
  write(counter);
  EXPECT_EQ(counter.size(), text.size());
}

TEST(JsonWriter, ValueKeepsKeyOrderAndNumberKinds) {
  const nlohmann::json value = awkward_value();
  // The pieces with \xc3\xa9 are ordinary literals because a raw string would keep the backslashes
  // as text. 1.0 must keep its point, while -3 and the unsigned maximum must not gain one.
  EXPECT_EQ(to_json_text(value),
            "{\"B\":18446744073709551615,"
            R"("alpha":[1.5,"\\",null,true,{},[]],)"
            R"("zeta":{"i":-3,"n":1.0,"q\"uote":"line\nbreak\u0001"},)"
            "\"\xc3\xa9\":null}");

  // ordered_json keeps insertion order, so z stays ahead of a, and y ahead of b in the nested
  // object.
  nlohmann::ordered_json ordered;
  ordered["z"] = 1;
  ordered["a"] = 2.0;
  ordered["m"] = {{"y", 1}, {"b", 2}};
  EXPECT_EQ(to_json_text(ordered), R"({"z":1,"a":2.0,"m":{"y":1,"b":2}})");
}

TEST(JsonWriter, TextReadsBackToTheSameValue) {
  nlohmann::json value = awkward_value();
  value.erase("\xc3\xa9");  // NaN does not come back
  std::string every_control;
  for (int c = 0; c < 0x20; ++c) every_control.push_back(static_cast<char>(c));
  value["controls"] = every_control;
  value["numbers"] = {0.1, 1e300, -5e-324, 123456789.125, 1e-5};
  // nlohmann's == treats 1 and 1.0 as equal, so number kinds are settled by the text comparison in
  // ValueKeepsKeyOrderAndNumberKinds, not here.
  EXPECT_EQ(nlohmann::json::parse(to_json_text(value)), value);
}

TEST(JsonWriter, PrettyLayoutTable) {
  const struct {
    // nlohmann reads a braced list of pairs that each start with a string as an object, hence the
    // explicit json::array for arrays.
    nlohmann::json value;
    const char* text;
  } cases[] = {
      {nlohmann::json::object(), "{}"},
      {nlohmann::json::array(), "[]"},
      {1.0, "1.0"},
      {"a\"\n", R"("a\"\n")"},
      {nullptr, "null"},
      {{{"a", 1}}, "{\n  \"a\": 1\n}"},
      {nlohmann::json::array({1, 2.5, true}), "[\n  1,\n  2.5,\n  true\n]"},
      {{{"b", nlohmann::json::object()}, {"a", nlohmann::json::array()}},
       "{\n  \"a\": [],\n  \"b\": {}\n}"},
      {{{"outer", {{"inner", nlohmann::json::array({nlohmann::json::array({1}), nlohmann::json::object()})}}}},
       "{\n"
       "  \"outer\": {\n"
       "    \"inner\": [\n"
       "      [\n"
       "        1\n"
       "      ],\n"
       "      {}\n"
       "    ]\n"
       "  }\n"
       "}"},
      // Numbers and escapes as the compact writer has them.
      {{{"n", nlohmann::json::array({1e21, -0.0, 1e-7, 100.0,
                                     std::numeric_limits<std::uint64_t>::max(),
                                     std::numeric_limits<std::int64_t>::min()})}},
       "{\n  \"n\": [\n    1e21,\n    -0.0,\n    1e-7,\n    100.0,\n"
       "    18446744073709551615,\n    -9223372036854775808\n  ]\n}"},
      {{{"k\t\"", "\x01\\/\xc3\xa9"}, {"\xc3\xa9", std::numeric_limits<double>::quiet_NaN()}},
       "{\n  \"k\\t\\\"\": \"\\u0001\\\\/\xc3\xa9\",\n  \"\xc3\xa9\": null\n}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_pretty_json_text(c.value), c.text) << to_json_text(c.value);
  }
}

// Outside strings the pretty text differs from the compact one only by the
// line feeds, indents and the space after each colon.
TEST(JsonWriter, PrettyTextIsTheCompactTextWithWhiteSpace) {
  nlohmann::json value = awkward_value();
  // The string "a: b, c" holds a space after a colon and a comma, which must survive the squeezing
  // below.
  value["deep"] = {{"x", {{"y", {{"z", nlohmann::json::array({nlohmann::json::array(), 1, "a: b, c"})}}}}}};
  const std::string pretty = to_pretty_json_text(value);
  std::string squeezed;
  bool in_string = false;
  for (std::size_t i = 0; i < pretty.size(); ++i) {
    const char c = pretty[i];
    if (in_string) {
      squeezed.push_back(c);
      // Copies the escaped character along with its backslash, so the quote in q\"uote does not
      // end the string early.
      if (c == '\\') {
        squeezed.push_back(pretty[++i]);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    // The opening quote only switches the state here; it still falls through to be copied at the
    // bottom of the loop.
    if (c == '"') in_string = true;
    if (c == ' ' || c == '\n') continue;
    squeezed.push_back(c);
  }
  EXPECT_EQ(squeezed, to_json_text(value));
  EXPECT_NE(pretty.back(), '\n');

  value.erase("\xc3\xa9");  // NaN does not come back
  EXPECT_EQ(nlohmann::json::parse(to_pretty_json_text(value)), value);
}

TEST(JsonWriter, PrettyCountingAndDirectCallsMatchTheText) {
  const auto write = [](JsonWriter& writer) {
    writer.begin_object().key("a").begin_array().end_array().key("b").begin_array();
    writer.integer(1).begin_object().key("c").null().end_object().end_array();
    writer.key("v").value(awkward_value()).end_object();
  };
  std::string text;
  JsonWriter appender(text, JsonLayout::kPretty);
  write(appender);
  // The counter needs the same layout as the appender, since indents and line feeds count towards
  // the size.
  JsonWriter counter(JsonLayout::kPretty);
  write(counter);
  EXPECT_EQ(counter.size(), text.size());
  nlohmann::json expected = {{"a", nlohmann::json::array()},
                             {"b", nlohmann::json::array({1, {{"c", nullptr}}})},
                             {"v", awkward_value()}};
  // Holds only because the direct calls write a, b, v in the sorted order that nlohmann::json
  // gives its keys.
  EXPECT_EQ(text, to_pretty_json_text(expected));
}

}  // namespace
}  // namespace common
