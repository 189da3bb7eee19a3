/*
 * Table-driven tests that feed JSON values, and numbers for parameter rows, to the validate and
 * repair functions and compare the exact refusal text. Small builders make inputs of a chosen
 * size, so a limit can be tried at its last allowed value and one past it. In the message tables
 * an empty expected text means the input must pass, and a row with two faults shows which rule
 * runs first. The repair tests at the end edit a value in place and compare both the result and
 * the names reported for it.
 */
#include "engine/pellam/pellam-model/validate.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/tests/validate_cases.h"

#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::validate_tests {
namespace {

using nlohmann::json;
using validate_cases::expect_messages;
using validate_cases::message_of;
using validate_cases::MessageCase;

// The piece may be several bytes long, which tells limits in characters from limits in bytes:
// repeat("\xC3\xA9", 280) is 560 bytes but 280 characters.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// One byte per character, so here the length in bytes and in characters is the same.
json text_of(std::size_t chars) { return repeat("x", chars); }

// Builds the four members without judging them: lo may lie above hi and the key need not exist.
// The bounds are stored as JSON floats even when whole.
json tip(std::string key, double lo, double hi, std::string note) {
  return json{{"key", std::move(key)}, {"lo", lo}, {"hi", hi}, {"note", std::move(note)}};
}

// The number in the note makes the entries differ, so a test that drops some can tell which ones
// stayed and in what order.
json tips(std::size_t count) {
  json list = json::array();
  for (std::size_t i = 0; i < count; ++i) list.push_back(tip("a.f1.cut", 0, 1, "tip " + std::to_string(i)));
  return list;
}

// The notes are identical on purpose: only their count matters here, and repeated notes are
// allowed in a clip.
json clip_notes(std::size_t count) {
  json notes = json::array();
  for (std::size_t i = 0; i < count; ++i) notes.push_back(json::array({0, 1, 60, 100}));
  return notes;
}

// Bars come in as json, not int, so that a caller can keep the number's JSON type: 4 is stored as
// an integer and 4.0 as a float, and validate_meta treats the two differently.
json clip(json bars, json notes) { return json{{"bars", std::move(bars)}, {"notes", std::move(notes)}}; }

// A null value still makes a member that is present. That differs from leaving it out: a meta
// without tips passes, a meta whose tips are null does not.
json meta_with(std::string_view key, json value) {
  json meta = json::object();
  meta[std::string(key)] = std::move(value);
  return meta;
}

}  // namespace

// Whole values lose their ".0", and very large or small ones are written out in full instead of
// with an exponent. The range messages of check_param_value expect numbers in this same form, such
// as 20 and 20000.5.
TEST(MessageNumber, ShortestDecimalWithoutExponent) {
  const std::pair<double, const char*> cases[] = {
      {280.0, "280"},
      {0.5, "0.5"},
      {-1.0, "-1"},
      {0.1, "0.1"},
      {1e20, "100000000000000000000"},
      {1.5e-7, "0.00000015"},
      {20.0, "20"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(message_number(value), text) << value;
}

// The mixed string is 2 + 3 + 4 = 9 bytes but three characters. A byte that is not valid UTF-8
// counts as one character, so broken text still has a length.
TEST(TextChars, CountsCharactersNotBytes) {
  EXPECT_EQ(text_chars(""), 0u);
  EXPECT_EQ(text_chars("abc"), 3u);
  EXPECT_EQ(text_chars("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"), 3u);  // e acute, euro sign, a note
  // The literal is split because a hex escape takes in every hex digit that follows it: written in
  // one piece, the b would become part of the escape.
  EXPECT_EQ(text_chars("a\xFF"
                       "b"),
            3u);
}

// The rules run in a fixed order: the texts, then the clip, the tips and the tags. Only the first
// fault is reported, so a change of order changes which message the user sees.
TEST(ValidateMeta, RulesInOrder) {
  const std::string d280 = "description is text of at most 280 characters";
  const std::string bars = "a clip is 1 to 8 bars";
  const std::string note = "a clip note is [beat, length, key, velocity]";
  // The keys of a json object are kept sorted, so category stands before usage whatever the order
  // of insertion. Expecting the usage message shows that the check follows its own list and not
  // the order of the keys.
  json two_bad_texts = json::object();
  two_bad_texts["usage"] = text_of(141);
  two_bad_texts["category"] = text_of(65);
  json bad_text_and_clip = json::object();
  bad_text_and_clip["author"] = 5;
  bad_text_and_clip["clip"] = "no clip";
  // Null tips are a fault in themselves, so this object has two, and the 9 bars must be the one
  // reported.
  json bad_clip_and_tips = json::object();
  bad_clip_and_tips["clip"] = clip(9, json::array());
  bad_clip_and_tips["tips"] = nullptr;
  // Both members are wrong in the same way; tips must win although tags sorts before it.
  json bad_tips_and_tags = json::object();
  bad_tips_and_tags["tips"] = 3;
  bad_tips_and_tags["tags"] = 3;
  // Null is taken as absent for a description and for a clip, but refused for tips and tags. Bars
  // must be a JSON integer, so 4 passes while 4.0 and 4e0 fail. Inside a clip the bars are judged
  // before the notes, and a note is checked only for being four numbers, not for their ranges.
  const MessageCase cases[] = {
      {"an empty object", json::object(), ""},
      {"null", nullptr, "meta is an object"},
      {"a list", json::array(), "meta is an object"},
      {"a description of 280 characters", meta_with("description", text_of(280)), ""},
      {"a description of 281 characters", meta_with("description", text_of(281)), d280},
      {"280 characters of two bytes each", meta_with("description", repeat("\xC3\xA9", 280)), ""},
      {"a description that is a number", meta_with("description", 5), d280},
      {"a description that is null", meta_with("description", nullptr), ""},
      {"a usage of 140", meta_with("usage", text_of(140)), ""},
      {"a usage of 141", meta_with("usage", text_of(141)), "usage is text of at most 140 characters"},
      {"an author of 129", meta_with("author", text_of(129)), "author is text of at most 128 characters"},
      {"an author of 128", meta_with("author", text_of(128)), ""},
      {"a category of 65", meta_with("category", text_of(65)), "category is text of at most 64 characters"},
      {"a category that is a list", meta_with("category", json::array()), "category is text of at most 64 characters"},
      {"usage is checked before category", two_bad_texts, "usage is text of at most 140 characters"},
      {"texts are checked before the clip", bad_text_and_clip, "author is text of at most 128 characters"},
      {"a clip that is null", meta_with("clip", nullptr), ""},
      {"a clip that is a text", meta_with("clip", "x"), "clip is an object"},
      {"a clip of 4 bars", meta_with("clip", clip(4, json::array())), ""},
      {"a clip of 1 bar", meta_with("clip", clip(1, json::array())), ""},
      {"a clip of 8 bars", meta_with("clip", clip(8, json::array())), ""},
      {"bars written 4.0", meta_with("clip", clip(4.0, json::array())), bars},
      {"bars written 4e0", meta_with("clip", json::parse(R"({"bars":4e0,"notes":[]})")), bars},
      {"0 bars", meta_with("clip", clip(0, json::array())), bars},
      {"9 bars", meta_with("clip", clip(9, json::array())), bars},
      {"-1 bars", meta_with("clip", clip(-1, json::array())), bars},
      {"no bars, even with bad notes", meta_with("clip", json{{"notes", 3}}), bars},
      {"no notes", meta_with("clip", json{{"bars", 2}}), "a clip lists notes"},
      {"notes that are an object", meta_with("clip", clip(2, json::object())), "a clip lists notes"},
      {"1024 notes", meta_with("clip", clip(2, clip_notes(1024))), ""},
      {"1025 notes", meta_with("clip", clip(2, clip_notes(1025))), "a clip holds at most 1024 notes"},
      {"a note of three numbers", meta_with("clip", clip(2, json::array({json::array({0, 1, 60})}))), note},
      {"a note of five numbers", meta_with("clip", clip(2, json::array({json::array({0, 1, 60, 100, 0})}))), note},
      {"a note holding a text", meta_with("clip", clip(2, json::array({json::array({0, 1, "C4", 100})}))), note},
      {"a note that is a number", meta_with("clip", clip(2, json::array({3}))), note},
      {"note values are not limited", meta_with("clip", clip(2, json::array({json::array({-5.5, 1e9, 300, -2})}))),
       ""},
      {"a clip's other members are not examined", meta_with("clip", json{{"bars", 2}, {"notes", json::array()}, {"x", 1}}),
       ""},
      {"the clip is checked before the tips", bad_clip_and_tips, bars},
      {"tips that are null", meta_with("tips", nullptr), "tips is a list"},
      {"tips that are an object", meta_with("tips", json::object()), "tips is a list"},
      {"six tips", meta_with("tips", tips(6)), ""},
      {"seven valid tips", meta_with("tips", tips(7)), "a Sound holds at most 6 Tips"},
      {"a second tip without a note", meta_with("tips", json::array({tip("k", 0, 1, "n"), json{{"key", "k"}, {"lo", 0}, {"hi", 1}}})),
       "a Tip has a note"},
      {"tips before tags", bad_tips_and_tags, "tips is a list"},
      {"tags that are null", meta_with("tags", nullptr), "tags is a list of words"},
      {"an empty list of tags", meta_with("tags", json::array()), ""},
      {"a tag that is a number", meta_with("tags", json::array({"pad", 3})), "tags is a list of words"},
      {"other members are not examined", json{{"vector", 3}, {"date", json::array()}, {"origin", nullptr}}, ""},
  };
  expect_messages(cases, [](const json& v) { return validate_meta(v); });
}

// A foreign member is refused before the missing note is noticed. Neither the key nor the order of
// the bounds is checked: an unknown key with lo 5 and hi -5 passes, so code that uses a Tip cannot
// rely on either.
TEST(ValidateTip, RulesInOrder) {
  // One message serves for a member that is missing and for one of the wrong type.
  const std::string has = "a Tip has a key, lo and hi";
  const MessageCase cases[] = {
      {"a whole Tip", tip("a.f1.cut", 20, 200, "open it up"), ""},
      {"an empty note", tip("a.f1.cut", 0, 1, ""), ""},
      {"a note of 140 characters", tip("k", 0, 1, std::string(140, 'n')), ""},
      {"a note of 141 characters", tip("k", 0, 1, std::string(141, 'n')), "a Tip's note is at most 140 characters"},
      {"a text", "tip", "a Tip is an object"},
      {"null", nullptr, "a Tip is an object"},
      {"another key even without a note", json{{"key", "k"}, {"lo", 0}, {"hi", 1}, {"why", "x"}},
       "a Tip holds key, lo, hi and note"},
      {"no note", json{{"key", "k"}, {"lo", 0}, {"hi", 1}}, "a Tip has a note"},
      {"a note that is a number", json{{"key", "k"}, {"lo", 0}, {"hi", 1}, {"note", 3}}, "a Tip has a note"},
      {"lo as a text", json{{"key", "k"}, {"lo", "0"}, {"hi", 1}, {"note", "n"}}, has},
      {"no hi", json{{"key", "k"}, {"lo", 0}, {"note", "n"}}, has},
      {"a key that is a number", json{{"key", 3}, {"lo", 0}, {"hi", 1}, {"note", "n"}}, has},
      {"the key is not looked up", tip("no.such.key", 5, -5, "n"), ""},
  };
  expect_messages(cases, [](const json& v) { return validate_tip(v); });
}

// The value decides here, not the JSON type: 5.0 gives 5 and -0.0 gives 0, unlike the bars of a
// clip, where a float is refused even if whole. A text such as "7" is not converted.
TEST(ValidateSeed, WholeNumbersFromZeroTo999999) {
  struct Case {
    json value;
    // No value means that the seed must be refused.
    std::optional<std::uint32_t> want;
  };
  const Case cases[] = {
      {0, 0u},       {999999, 999999u},   {5.0, 5u},          {7.0, 7u},           {-1, std::nullopt},
      {1000000, std::nullopt}, {0.5, std::nullopt}, {2.5, std::nullopt}, {"7", std::nullopt}, {nullptr, std::nullopt},
      {-0.0, 0u},
  };
  for (const Case& c : cases) {
    const Checked<std::uint32_t> seed = validate_seed(c.value);
    if (c.want) {
      // The fallback lies outside the range of seeds, so a refused seed cannot match an expected
      // one by chance; the check fails and the loop goes on.
      EXPECT_EQ(seed.value_or(12345678u), *c.want) << c.value.dump();
    } else {
      // This has to stop the test, since the next line reads error(), which is there only when the
      // check failed.
      ASSERT_FALSE(seed.has_value()) << c.value.dump();
      EXPECT_EQ(seed.error(), "the Seed is a whole number from 0 to 999999");
    }
  }
}

// A scale is read as a set: [11, 0.0, 4] sets flags 0, 4 and 11, and the order given is lost. An
// empty list is valid and sets no flag. The length is judged before the repeats, so thirteen zeros
// get the message about 12 notes, not the one about distinct semitones.
TEST(ValidateScale, DistinctSemitonesAsFlags) {
  const std::string distinct = "a scale is distinct semitones from 0 to 11";
  struct Case {
    const char* what;
    json value;
    // If this is not empty the case expects a refusal, and notes is not looked at.
    std::string want;
    std::vector<int> notes;
  };
  const Case cases[] = {
      {"empty", json::array(), "", {}},
      {"a triad", json::array({0, 4, 7}), "", {0, 4, 7}},
      {"any order, floats whole", json::array({11, 0.0, 4}), "", {0, 4, 11}},
      {"all twelve", json::array({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), "", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"a repeat", json::array({0, 0}), distinct, {}},
      {"twelve", json::array({12}), distinct, {}},
      {"negative", json::array({-1}), distinct, {}},
      {"a fraction", json::array({1.5}), distinct, {}},
      {"a text", json::array({"C"}), distinct, {}},
      {"thirteen with repeats", json::array({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "a scale holds at most 12 notes", {}},
      {"an object", json::object(), "a scale is a list of semitones", {}},
      {"null", nullptr, "a scale is a list of semitones", {}},
  };
  for (const Case& c : cases) {
    const auto scale = validate_scale(c.value);
    if (!c.want.empty()) {
      ASSERT_FALSE(scale.has_value()) << c.what;
      EXPECT_EQ(scale.error(), c.want) << c.what;
      // A refused scale has no flags to compare, so the case ends here.
      continue;
    }
    ASSERT_TRUE(scale.has_value()) << c.what << ": " << scale.error();
    // The braces clear all flags first; the loop then sets only the listed semitones. An entry in
    // notes is used as an index and must stay below kScaleNotes.
    std::array<bool, kScaleNotes> want{};
    for (int n : c.notes) want[static_cast<std::size_t>(n)] = true;
    EXPECT_EQ(*scale, want) << c.what;
  }
}

// Blanks around the name count towards its length: 1 + 14 + 1 = 16 passes and 1 + 15 + 1 = 17 does
// not. A name of nothing but blanks is refused, and a no-break space is a blank too. Sixteen euro
// signs pass although they take 48 bytes.
TEST(ValidateMacroName, OneToSixteenCharactersNotBlank) {
  const std::string bad = "a Macro name is 1 to 16 characters";
  const MessageCase cases[] = {
      {"one character", "x", ""},
      {"sixteen characters", std::string(16, 'm'), ""},
      {"sixteen with blanks around", " " + std::string(14, 'm') + " ", ""},
      {"sixteen characters of three bytes", repeat("\xE2\x82\xAC", 16), ""},
      {"seventeen characters", std::string(17, 'm'), bad},
      {"seventeen, blanks counted", " " + std::string(15, 'm') + " ", bad},
      {"empty", "", bad},
      {"blanks only", "   ", bad},
      {"a no-break space only", "\xC2\xA0", bad},
      {"a number", 3, bad},
      {"null", nullptr, bad},
  };
  expect_messages(cases, [](const json& v) { return validate_macro_name(v); });
}

// Foreign members are refused before the name is looked at, and the shape is settled before the
// size. A member that is null still counts as present, so tun beside a null scl matches neither of
// the two shapes.
TEST(ValidateTuning, RulesInOrder) {
  const std::string shape = "a tuning is {name, scl, kbm} or {name, tun}";
  const std::string name = "a tuning has a name of up to 64 characters";
  // The size limit is in bytes and covers scl and kbm together: 8192 + 8192 = 16384 passes, one
  // byte more fails. The message gives KB for 17920 / 1024 = 17.5, but plain bytes for 16385 and
  // 16386, which would both round to 16.0 KB and look the same as the limit.
  const MessageCase cases[] = {
      {"name and tun", json{{"name", "Just"}, {"tun", "x"}}, ""},
      {"name, scl and kbm", json{{"name", "Just"}, {"scl", "x"}, {"kbm", "y"}}, ""},
      {"a list", json::array(), "a tuning is an object"},
      {"another key", json{{"name", "Just"}, {"tun", "x"}, {"file", "y"}}, "a tuning holds name, scl, kbm or tun"},
      {"another key before the name is checked", json{{"tun", "x"}, {"z", 1}}, "a tuning holds name, scl, kbm or tun"},
      {"the shape before the size", json{{"name", "Just"}, {"scl", std::string(20000, 's')}}, shape},
      {"no name", json{{"tun", "x"}}, name},
      {"an empty name", json{{"name", ""}, {"tun", "x"}}, name},
      {"a name of 64", json{{"name", std::string(64, 'n')}, {"tun", "x"}}, ""},
      {"a name of 65", json{{"name", std::string(65, 'n')}, {"tun", "x"}}, name},
      {"a name that is a number", json{{"name", 1}, {"tun", "x"}}, name},
      {"scl without kbm", json{{"name", "Just"}, {"scl", "x"}}, shape},
      {"all three", json{{"name", "Just"}, {"scl", "x"}, {"kbm", "y"}, {"tun", "z"}}, shape},
      {"tun with a null scl", json{{"name", "Just"}, {"tun", "x"}, {"scl", nullptr}}, shape},
      {"scl and kbm with a null tun", json{{"name", "Just"}, {"scl", "x"}, {"kbm", "y"}, {"tun", nullptr}}, shape},
      {"a name only", json{{"name", "Just"}}, shape},
      {"tun that is a number", json{{"name", "Just"}, {"tun", 3}}, shape},
      {"scl and kbm of 16384 bytes", json{{"name", "Just"}, {"scl", std::string(8192, 's')}, {"kbm", std::string(8192, 'k')}},
       ""},
      {"scl and kbm of 16385 bytes",
       json{{"name", "Just"}, {"scl", std::string(8193, 's')}, {"kbm", std::string(8192, 'k')}},
       "a tuning file is at most 16384 bytes (this one is 16385 bytes)"},
      {"a tun of 17.5 KB", json{{"name", "Just"}, {"tun", std::string(17920, 't')}},
       "a tuning file is at most 16.0 KB (this one is 17.5 KB)"},
      {"a tun of 20.0 KB", json{{"name", "Just"}, {"tun", std::string(20480, 't')}},
       "a tuning file is at most 16.0 KB (this one is 20.0 KB)"},
      {"bytes, not characters, count", json{{"name", "Just"}, {"tun", repeat("\xC3\xA9", 8193)}},
       "a tuning file is at most 16384 bytes (this one is 16386 bytes)"},
  };
  expect_messages(cases, [](const json& v) { return validate_tuning(v); });
}

namespace {

// Sets just the fields given here; the others, default_value among them, keep what ParamRow starts
// with. The argument choices is a number of labels, all reading "c", and it need not match the
// range.
ParamRow row(std::string key, double min, double max, std::uint16_t flags, ParamLaw law = ParamLaw::Linear,
             std::size_t choices = 0) {
  ParamRow r;
  r.key = std::move(key);
  r.min = min;
  r.max = max;
  r.flags = flags;
  r.law = law;
  r.choices.assign(choices, "c");
  return r;
}

}  // namespace

// A value that is not finite is refused first, even on a switch. Then the row's flags choose the
// rule: switch, choice or plain range.
TEST(CheckParamValue, BySwitchChoiceAndRange) {
  // The position in this list is the index used in the cases. t.cut is LogOff, so 0 passes
  // although the minimum is 20, while 10 is refused. t.slot has 26 labels but a range of 0 to 31,
  // and its message counts 32 values, so the range decides and not the labels.
  const std::vector<ParamRow> rows = {
      row("t.on", 0, 1, param_flags::kToggleRow),
      row("t.mode", 0, 3, param_flags::kChoiceRow, ParamLaw::Linear, 4),
      row("t.cut", 20, 20000, 0, ParamLaw::LogOff),
      row("t.gain", -1, 1, 0),
      row("t.both", 0, 3, param_flags::kToggleRow | param_flags::kChoiceRow, ParamLaw::Linear, 4),
      row("t.slot", 0, 31, param_flags::kChoiceRow, ParamLaw::Linear, 26),
  };
  const RowTableView view(rows);
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::uint16_t index;
    double value;
    std::string want;
  };
  const Case cases[] = {
      {0, 0, ""},
      {0, 1, ""},
      {0, 0.5, "t.on is a switch: 0 or 1, not 0.5"},
      {0, 2, "t.on is a switch: 0 or 1, not 2"},
      {1, 3, ""},
      {1, 0, ""},
      {1, 4, "t.mode is a choice of 4 values: 4 is not one of them"},
      {1, 1.5, "t.mode is a choice of 4 values: 1.5 is not one of them"},
      {1, -1, "t.mode is a choice of 4 values: -1 is not one of them"},
      {2, 0, ""},
      {2, 20, ""},
      {2, 20000, ""},
      {2, 10, "t.cut: 10 is outside 20 to 20000"},
      {2, 20000.5, "t.cut: 20000.5 is outside 20 to 20000"},
      {3, -1, ""},
      {3, 0, ""},
      {3, -1.25, "t.gain: -1.25 is outside -1 to 1"},
      {3, std::nan(""), "t.gain: nan is not a number"},
      {3, inf, "t.gain: inf is not a number"},
      {0, -inf, "t.on: -inf is not a number"},
      // Flagged both ways it is a switch.
      {4, 2, "t.both is a switch: 0 or 1, not 2"},
      // Positions past the labels are values of the row.
      {5, 26, ""},
      {5, 31, ""},
      {5, 32, "t.slot is a choice of 32 values: 32 is not one of them"},
  };
  for (const Case& c : cases) {
    // The index and value are added to a failure because the cases carry no description of their
    // own.
    EXPECT_EQ(message_of(check_param_value(view, c.index, c.value)), c.want) << c.index << " " << c.value;
  }
}

TEST(CheckParamValue, TheGlobalRowsFiguresStandWhereTheViewAgrees) {
  // A global row whose minimum a 32-bit float cannot hold: the float widened
  // lies beside it, so exactly the minimum passes only on the 64-bit bound.
  const std::vector<ParamRow>& global = param_table();
  // Finds the first plain range row whose minimum grows when stored as a float. With 0.1, for
  // example, the float is about 0.1000000015, so 0.1 itself would fall below the narrowed bound.
  // LogOff rows are passed over, as they treat values below the minimum in their own way.
  std::optional<std::uint16_t> fine;
  for (std::size_t i = 0; i < global.size() && !fine; ++i) {
    const ParamRow& r = global[i];
    const bool ranged = (r.flags & (param_flags::kToggleRow | param_flags::kChoiceRow)) == 0;
    if (ranged && r.law != ParamLaw::LogOff && static_cast<double>(static_cast<float>(r.min)) > r.min) {
      fine = static_cast<std::uint16_t>(i);
    }
  }
  // Without such a row the rest would prove nothing, so the test fails here if the table ever
  // loses its last one.
  ASSERT_TRUE(fine.has_value()) << "no global row has a minimum that rounds up as a float";
  const double min = global[*fine].min;

  // The copy has the same keys at the same positions, so it must accept the exact minimum just as
  // the global view does.
  const std::vector<ParamRow> same(global.begin(), global.end());
  EXPECT_TRUE(check_param_value(RowTableView(same), *fine, min).has_value());
  EXPECT_TRUE(check_param_value(param_table_view(), *fine, min).has_value());

  // One row in front: no index carries its global key, so the view's own
  // narrowed range decides.
  std::vector<ParamRow> shifted;
  shifted.push_back(row("t.first", 0, 1, 0));
  shifted.insert(shifted.end(), global.begin(), global.end());
  // This is the row found above, moved up by one; the value asked about stays the same, so only
  // the position can change the answer.
  const auto index = static_cast<std::uint16_t>(*fine + 1);
  const Checked<> narrowed = check_param_value(RowTableView(shifted), index, min);
  ASSERT_FALSE(narrowed.has_value());
  // Only the fixed words are compared, since the key and the figures depend on which row the
  // search found.
  EXPECT_NE(narrowed.error().find(" is outside "), std::string::npos) << narrowed.error();
}

// Guards the table's data: a row whose default breaks its own switch, choice or range rule fails
// here under its key. The index into the view and the position in param_table() must mean the same
// row.
TEST(CheckParamValue, EveryGlobalDefaultPasses) {
  const ParamTableView& view = param_table_view();
  const std::vector<ParamRow>& rows = param_table();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Checked<> checked = check_param_value(view, static_cast<std::uint16_t>(i), rows[i].default_value);
    // The error is read only when the check fails, because the macro evaluates what is streamed
    // into it in the failing branch alone.
    EXPECT_TRUE(checked.has_value()) << rows[i].key << ": " << checked.error();
  }
}

// Too much is cut or dropped, but a value of the wrong type is left alone: a clip of 9 bars goes,
// a clip that is a text stays. So a repaired meta can still be refused by validate_meta, as one
// with description 5 is.
TEST(RepairMeta, CutsAndDropsWithNotes) {
  struct Case {
    const char* what;
    json meta;
    json want;
    std::vector<std::string> notes;
  };
  // Entries 1 and 4 are spoiled, which leaves the seven valid ones 0, 2, 3, 5, 6, 7 and 8. The
  // limit of six then cuts entry 8, and that cut is what brings the note meta.tips.
  json nine = tips(9);
  nine[1] = json{{"key", "k"}};
  nine[4] = "not a tip";
  // One spoiled entry of seven leaves six, so nothing is cut and no note is expected: dropping an
  // invalid Tip is not reported by itself.
  json seven_one_bad = tips(7);
  // A foreign member is enough to make a Tip invalid.
  seven_one_bad[3]["why"] = 1;
  json first_six_valid = json::array({nine[0], nine[2], nine[3], nine[5], nine[6], nine[7]});
  json six_valid = tips(7);
  six_valid.erase(six_valid.begin() + 3);
  // 300 characters in 600 bytes. The cut must leave 280 whole characters, 560 bytes; cutting at
  // 280 bytes would keep only 140 of them.
  const std::string d300 = repeat("\xC3\xA9", 300);
  const Case cases[] = {
      {"not an object becomes null", "text", nullptr, {}},
      {"a list becomes null", json::array(), nullptr, {}},
      {"an empty object stays", json::object(), json::object(), {}},
      {"a description of 300 characters", meta_with("description", d300),
       meta_with("description", repeat("\xC3\xA9", 280)), {"meta.description"}},
      {"a description of 280 stays", meta_with("description", text_of(280)), meta_with("description", text_of(280)), {}},
      {"a description that is no text stays", meta_with("description", 5), meta_with("description", 5), {}},
      {"a usage of 141", meta_with("usage", text_of(141)), meta_with("usage", text_of(140)), {"meta.usage"}},
      {"nine tips, two invalid", meta_with("tips", nine), meta_with("tips", first_six_valid), {"meta.tips"}},
      {"seven tips, one invalid", meta_with("tips", seven_one_bad), meta_with("tips", six_valid), {}},
      {"tips that are no list stay", meta_with("tips", 3), meta_with("tips", 3), {}},
      {"a clip of 9 bars goes", meta_with("clip", clip(9, json::array())), json::object(), {"meta.clip"}},
      {"a clip that is a text stays", meta_with("clip", "x"), meta_with("clip", "x"), {}},
      {"a good clip stays", meta_with("clip", clip(2, clip_notes(3))), meta_with("clip", clip(2, clip_notes(3))), {}},
      {"author, category and tags are not repaired",
       json{{"author", text_of(200)}, {"category", 3}, {"tags", 4}},
       json{{"author", text_of(200)}, {"category", 3}, {"tags", 4}}, {}},
  };
  for (const Case& c : cases) {
    // repair_meta edits its argument, so it gets a copy and the table stays as it is.
    json meta = c.meta;
    std::vector<std::string> notes;
    repair_meta(meta, notes);
    EXPECT_EQ(meta, c.want) << c.what;
    EXPECT_EQ(notes, c.notes) << c.what;
  }
}

// The order of the notes is neither the order of insertion nor that of the sorted keys. It also
// differs from validate_meta, which looks at the clip before the tips, while the repair handles
// the tips first.
TEST(RepairMeta, NotesFollowTheOrderOfTheSteps) {
  json meta = json::object();
  meta["usage"] = text_of(141);
  meta["description"] = text_of(281);
  meta["clip"] = clip(0, json::array());
  meta["tips"] = tips(8);
  std::vector<std::string> notes;
  repair_meta(meta, notes);
  EXPECT_EQ(notes, (std::vector<std::string>{"meta.description", "meta.usage", "meta.tips", "meta.clip"}));
  // What is left passes the check it was repaired for.
  EXPECT_TRUE(validate_meta(meta).has_value()) << validate_meta(meta).error();
}

// Works in place and keeps the order of what stays. Here the entries 1 and 3, a Tip with only a
// key and a plain number, are removed.
TEST(RetainValidTips, KeepsTheValidInOrder) {
  json list = json::array({tip("a", 0, 1, "1"), json{{"key", "b"}}, tip("c", 0, 1, "3"), 5, tip("e", 0, 1, "5")});
  retain_valid_tips(list);
  EXPECT_EQ(list, json::array({tip("a", 0, 1, "1"), tip("c", 0, 1, "3"), tip("e", 0, 1, "5")}));
  // A value that is not a list comes back unchanged instead of being emptied.
  json not_a_list = "tips";
  retain_valid_tips(not_a_list);
  EXPECT_EQ(not_a_list, "tips");
}

}  // namespace pellam::validate_tests
