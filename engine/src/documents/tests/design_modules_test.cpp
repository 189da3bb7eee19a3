/*
 * Reads design module documents from JSON and compares the records field by field, the refusals by
 * exact message and position, and the answers the engine draws from a document. Accepted texts go
 * through read_ok, which hands back the record; refused ones go through refusal or record_refusal,
 * which reduce a result to its message so that tables of cases compare as strings. The absence
 * tests call read_optional_design_modules, where success may still mean that there is no document.
 * The last group builds records by hand or from short texts and puts questions to them. The tests
 * share no state, so they run in any order.
 */
#include "engine/src/documents/design_modules.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

// A refusal is recorded as a failure but does not stop the calling test, which then works on an
// empty record. Callers therefore assert a list's size before they index it, or use at(), which
// throws instead of reading past the end.
DesignModules read_ok(std::string_view text) {
  auto read = read_design_modules(text);
  // The streamed part is evaluated only when the expectation fails, so error() is not touched on a
  // successful read.
  EXPECT_TRUE(read.has_value()) << text << ": " << read.error().message;
  return read ? std::move(*read) : DesignModules{};
}

// Reduces a read to one string. An accepted document gives "(read)", which equals none of the
// expected messages, so a document that should have been refused shows up as a plain mismatch.
std::string refusal(std::string_view text) {
  auto read = read_design_modules(text);
  return read ? std::string("(read)") : read.error().message;
}

// ---- reading ----------------------------------------------------------------

TEST(DesignModulesRead, ReadsEveryFieldOfAFullDocument) {
  // The keys stand in the order of the record's fields, the same order the array forms rely on.
  // Whole numbers such as 20 and -3 are mixed with fractions because both must arrive as doubles.
  const DesignModules doc = read_ok(R"({
    "study": "catalogue 1978",
    "keyId": "k",
    "kind": "modular",
    "source": "panel drawing",
    "sourceSha256": "ab12",
    "modules": [{
      "id": "vcf",
      "type": "filter",
      "controls": [{
        "key": "vcf_cut", "param": "cut", "kind": "knob", "label": "Cutoff",
        "legend": "CUTOFF", "range": "20 Hz - 20 kHz", "min": 20, "max": 20000.5,
        "unit": "Hz", "names": ["lp", "bp"], "default": 1000, "defaultText": "1 kHz",
        "drawn": 0.25, "drawnValue": -3
      }],
      "jacks": [{"key": "vcf_in", "port": "in", "dir": "in", "cvOf": "cut"}]
    }],
    "io": [{"key": "main_out", "id": "out1", "dir": "out"}],
    "cords": [{"from": "k:osc.saw", "to": "vcf_in"}],
    "aliases": {"in": "vcf_in"},
    "ownControls": true
  })");
  EXPECT_EQ(doc.study, "catalogue 1978");
  EXPECT_EQ(doc.key_id, "k");
  EXPECT_EQ(doc.kind, "modular");
  EXPECT_EQ(doc.source, "panel drawing");
  EXPECT_EQ(doc.source_sha256, "ab12");
  EXPECT_TRUE(doc.own_controls);
  // Asserted rather than expected, because the reference taken next would otherwise point into an
  // empty list.
  ASSERT_EQ(doc.modules.size(), 1u);
  const DesignModule& module = doc.modules[0];
  EXPECT_EQ(module.id, "vcf");
  EXPECT_EQ(module.type, "filter");
  ASSERT_EQ(module.controls.size(), 1u);
  const DesignControl& c = module.controls[0];
  EXPECT_EQ(c.key, "vcf_cut");
  EXPECT_EQ(c.param, "cut");
  EXPECT_EQ(c.kind, "knob");
  EXPECT_EQ(c.label, "Cutoff");
  EXPECT_EQ(c.legend, "CUTOFF");
  EXPECT_EQ(c.range, "20 Hz - 20 kHz");
  // The numeric fields are optionals, and comparing one with a plain number also fails when it is
  // empty, so presence needs no check of its own. 20000.5 and 0.25 have exact binary forms, so
  // equality needs no tolerance.
  EXPECT_EQ(c.min, 20.0);
  EXPECT_EQ(c.max, 20000.5);
  EXPECT_EQ(c.unit, "Hz");
  EXPECT_EQ(c.names, (std::vector<std::string>{"lp", "bp"}));
  EXPECT_EQ(c.default_value, 1000.0);
  EXPECT_EQ(c.default_text, "1 kHz");
  EXPECT_EQ(c.drawn, 0.25);
  EXPECT_EQ(c.drawn_value, -3.0);
  ASSERT_EQ(module.jacks.size(), 1u);
  EXPECT_EQ(module.jacks[0].key, "vcf_in");
  EXPECT_EQ(module.jacks[0].port, "in");
  EXPECT_EQ(module.jacks[0].dir, "in");
  EXPECT_EQ(module.jacks[0].cv_of, "cut");
  ASSERT_EQ(doc.io.size(), 1u);
  EXPECT_EQ(doc.io[0].key, "main_out");
  EXPECT_EQ(doc.io[0].id, "out1");
  EXPECT_EQ(doc.io[0].dir, "out");
  ASSERT_EQ(doc.cords.size(), 1u);
  // A cord's end stays the text that was written, prefix and dot included; reading does not split
  // it into parts.
  EXPECT_EQ(doc.cords[0].from, "k:osc.saw");
  EXPECT_EQ(doc.cords[0].to, "vcf_in");
  ASSERT_EQ(doc.aliases.size(), 1u);
  EXPECT_EQ(doc.aliases.at("in"), "vcf_in");
}

// Only study and keyId are required. The other texts become empty strings, the lists and the map
// become empty, and the flag becomes false, so code that uses the record needs no presence checks
// for them.
TEST(DesignModulesRead, SmallestDocumentTakesTheDefaults) {
  const DesignModules doc = read_ok(R"({"keyId": "k", "study": "s"})");
  EXPECT_EQ(doc.study, "s");
  EXPECT_EQ(doc.key_id, "k");
  EXPECT_EQ(doc.kind, "");
  EXPECT_EQ(doc.source, "");
  EXPECT_EQ(doc.source_sha256, "");
  EXPECT_TRUE(doc.modules.empty());
  EXPECT_TRUE(doc.io.empty());
  EXPECT_TRUE(doc.cords.empty());
  EXPECT_TRUE(doc.aliases.empty());
  EXPECT_FALSE(doc.own_controls);
  EXPECT_FALSE(is_modular(doc));
}

// A record may also be written as an array, whose elements are matched to fields by position
// alone. Moving a field within a record therefore changes what existing array documents mean, even
// though object documents would still read the same.
TEST(DesignModulesRead, ArrayFormsFillFieldsInOrder) {
  const DesignModules root = read_ok(R"(["st", "k"])");
  EXPECT_EQ(root.study, "st");
  EXPECT_EQ(root.key_id, "k");
  EXPECT_TRUE(root.modules.empty());

  // All ten root elements are given here, and the records below the root are arrays as well. The
  // jack stops after its third element, which leaves its optional fourth field, cvOf, empty.
  const DesignModules nested = read_ok(R"(["st", "k", "modular", "src", "sha",
      [["vcf", "filter", [["cutoff", "cut"]], [["j", "in", "in"]]]],
      [["o", "out1", "out"]], [["a", "b"]], {"x": "y"}, true])");
  EXPECT_TRUE(nested.own_controls);
  EXPECT_EQ(nested.aliases.at("x"), "y");
  ASSERT_EQ(nested.modules.size(), 1u);
  EXPECT_EQ(nested.modules[0].jacks.at(0).port, "in");
  EXPECT_FALSE(nested.modules[0].jacks.at(0).cv_of.has_value());
  EXPECT_EQ(nested.io.at(0).dir, "out");
  EXPECT_EQ(nested.cords.at(0).to, "b");

  // Two elements are enough for a control: everything after them is optional.
  const DesignControl& c = nested.modules[0].controls.at(0);
  EXPECT_EQ(c.key, "cutoff");
  EXPECT_EQ(c.param, "cut");
  EXPECT_EQ(c.kind, "");
  // Each optional converts to whether it holds something, not to its value, so a stored 0 would
  // count as present here and fail the check.
  EXPECT_FALSE(c.label || c.legend || c.range || c.min || c.max || c.unit || c.names ||
               c.default_value || c.default_text || c.drawn || c.drawn_value);

  // Null holds a place in the array form. The fifth element, null, leaves legend empty and keeps
  // "0-1" in sixth place for range; dropping it would shift every later element by one field.
  const DesignModules full_control = read_ok(R"({"study": "s", "keyId": "k", "modules": [
      {"id": "m", "type": "t", "controls": [
        ["key", "p", "lane", "L", null, "0-1", 0, 1, null, ["a"], 0.5, null, 7, 0.75]]}]})");
  const DesignControl& f = full_control.modules.at(0).controls.at(0);
  EXPECT_EQ(f.kind, "lane");
  EXPECT_EQ(f.label, "L");
  EXPECT_FALSE(f.legend.has_value());
  EXPECT_EQ(f.max, 1.0);
  EXPECT_FALSE(f.unit.has_value());
  EXPECT_EQ(f.default_value, 0.5);
  // The thirteenth and fourteenth elements, 7 and 0.75, go in as written, although 7 lies outside
  // the control's stated range of 0 to 1. Reading does not check a value against the bounds.
  EXPECT_EQ(f.drawn, 7.0);
  EXPECT_EQ(f.drawn_value, 0.75);
}

TEST(DesignModulesRead, NullAndAbsenceBothGiveNoneForOptionalFields) {
  const DesignModules doc = read_ok(R"({"study": "s", "keyId": "k", "modules": [
      {"id": "m", "type": "t", "controls": [
        {"key": "a", "param": "p", "label": null, "names": null, "min": null,
         "default": null, "unit": null},
        {"key": "b", "param": "p"}],
       "jacks": [{"key": "j", "port": "p", "dir": "in", "cvOf": null}]}]})");
  // Control "a" writes null for these fields and control "b" leaves them out; the same
  // expectations run over both, so the two spellings cannot drift apart.
  for (const DesignControl& c : doc.modules.at(0).controls) {
    EXPECT_FALSE(c.label.has_value()) << c.key;
    EXPECT_FALSE(c.names.has_value()) << c.key;
    EXPECT_FALSE(c.min.has_value()) << c.key;
    EXPECT_FALSE(c.default_value.has_value()) << c.key;
    EXPECT_FALSE(c.unit.has_value()) << c.key;
  }
  EXPECT_FALSE(doc.modules.at(0).jacks.at(0).cv_of.has_value());
}

// Unknown keys are passed over together with all they hold. The nested "study": 1 would be refused
// as a study, and "Modules": 5 as a list, so a successful read shows that neither was taken for a
// field.
TEST(DesignModulesRead, SkipsKeysARecordDoesNotHaveAtAnyLevel) {
  const DesignModules doc = read_ok(R"({"study": "s", "extra": {"study": 1, "x": [null]},
      "keyId": "k", "Modules": 5, "modules": [{"id": "m", "type": "t", "Id": null,
      "controls": [{"key": "c", "param": "p", "extra": {"min": "x", "deep": [[{}]]}}],
      "jacks": [{"key": "j", "port": "p", "dir": "out", "side": "left"}]}],
      "io": [{"key": "i", "id": "1", "dir": "in", "x": true}],
      "cords": [{"from": "a", "to": "b", "colour": "red"}]})");
  ASSERT_EQ(doc.modules.size(), 1u);
  EXPECT_EQ(doc.modules[0].controls.at(0).key, "c");
  // The unknown "extra" object has a "min" of its own, which must not leak into the control around
  // it.
  EXPECT_FALSE(doc.modules[0].controls.at(0).min.has_value());
  EXPECT_EQ(doc.modules[0].jacks.at(0).dir, "out");
  EXPECT_EQ(doc.io.at(0).key, "i");
  EXPECT_EQ(doc.cords.at(0).from, "a");
}

// Aliases form a map whose keys are free, so a repeat overwrites: "a" is first "x", then "y", and
// two entries remain. A repeated field name of a record is treated differently and refused as a
// duplicate.
TEST(DesignModulesRead, ARepeatedAliasTakesItsLaterValue) {
  const DesignModules doc =
      read_ok(R"({"study": "s", "keyId": "k", "aliases": {"a": "x", "b": "z", "a": "y"}})");
  EXPECT_EQ(doc.aliases.size(), 2u);
  EXPECT_EQ(doc.aliases.at("a"), "y");
  EXPECT_EQ(doc.aliases.at("b"), "z");
}

// Neither sorted nor merged: the id "b" occurs twice and both modules stay, told apart by their
// types. Code that looks up a module by id has to expect repeats.
TEST(DesignModulesRead, ListsKeepDocumentOrder) {
  const DesignModules doc = read_ok(R"({"study": "s", "keyId": "k", "modules": [
      {"id": "b", "type": "t"}, {"id": "a", "type": "t"}, {"id": "b", "type": "u"}]})");
  ASSERT_EQ(doc.modules.size(), 3u);
  EXPECT_EQ(doc.modules[0].id, "b");
  EXPECT_EQ(doc.modules[1].id, "a");
  EXPECT_EQ(doc.modules[2].type, "u");
}

// A text and the exact message it must be refused with. Both are views, which suits the string
// literals used in the tables; a text put together at run time would need an owner that outlives
// the table.
struct Refusal {
  std::string_view text;
  std::string_view message;
};

TEST(DesignModulesRead, RefusesBrokenDocumentsWithThePlaceOfTheFault) {
  // The position is part of each expectation. A value of the wrong type is placed at its last
  // character, so null at the start of the text gives column 4. A repeated key is placed at its
  // closing quote, and a missing field at the closing brace: {"study": "s"} is 14 characters long,
  // hence column 14. In the texts of several lines the indentation counts towards the column, so
  // reindenting those raw strings changes the expected numbers.
  const Refusal cases[] = {
      // the root
      {"{}", "missing field `study` at line 1 column 2"},
      {R"({"study": "s"})", "missing field `keyId` at line 1 column 14"},
      {"NULL", "expected value at line 1 column 1"},
      {"null", "invalid type: null, expected struct DesignModules at line 1 column 4"},
      {R"("doc")",
       "invalid type: string \"doc\", expected struct DesignModules at line 1 column 5"},
      {R"(["s"])",
       "invalid length 1, expected struct DesignModules with 10 elements at line 1 "
       "column 5"},
      {R"(["s", "k", "", "", "", [], [], [], {}, false, 0])",
       "invalid length 11, expected fewer elements in array at line 1 column 48"},
      {R"({"study": "s", "keyId": "k"} x)", "trailing characters at line 1 column 30"},
      {R"({"study": "s", "keyId": "k")", "EOF while parsing an object at line 1 column 27"},
      // root fields
      {R"({"study": 1, "keyId": "k"})",
       "invalid type: integer `1`, expected a string at line 1 column 11"},
      {R"({"study": "s", "keyId": null})",
       "invalid type: null, expected a string at line 1 column 28"},
      {R"({"study": "s", "keyId": "k", "kind": null})",
       "invalid type: null, expected a string at line 1 column 41"},
      {R"({"study": "s", "keyId": "k", "modules": [], "modules": []})",
       "duplicate field `modules` at line 1 column 53"},
      {R"({"study": "s", "study": "s", "keyId": "k"})",
       "duplicate field `study` at line 1 column 22"},
      {R"({"study": "s", "keyId": "k", "modules": null})",
       "invalid type: null, expected a sequence at line 1 column 44"},
      {R"({"study": "s", "keyId": "k", "modules": {}})",
       "invalid type: map, expected a sequence at line 1 column 42"},
      {R"({"study": "s", "keyId": "k", "ownControls": "true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 50"},
      {R"({"study": "s", "keyId": "k", "ownControls": null})",
       "invalid type: null, expected a boolean at line 1 column 48"},
      {R"({"study": "s", "keyId": "k", "aliases": null})",
       "invalid type: null, expected a map at line 1 column 44"},
      {R"({"study": "s", "keyId": "k", "aliases": ["a"]})",
       "invalid type: sequence, expected a map at line 1 column 45"},
      {R"({"study": "s", "keyId": "k", "aliases": {"a": 1}})",
       "invalid type: integer `1`, expected a string at line 1 column 47"},
      // records below the root: the place counts lines too
      {R"({"study": "s", "keyId": "k", "modules": [5]})",
       "invalid type: integer `5`, expected struct DesignModule at line 1 column 42"},
      {R"({"study": "s", "keyId": "k",
          "modules": [{"id": "m", "type": "t", "controls": [["cutoff"]]}]})",
       "invalid length 1, expected struct DesignControl with 14 elements at line 2 column 70"},
      {R"({"study": "s", "keyId": "k",
          "modules": [{"id": "m", "type": "t",
                       "jacks": [{"key": "j", "port": "p", "dir": 1}]}]})",
       "invalid type: integer `1`, expected a string at line 3 column 67"},
      {R"({"study": "s", "keyId": "k", "cords": [["a"]]})",
       "invalid length 1, expected struct Cord with 2 elements at line 1 column 44"},
  };
  for (const Refusal& c : cases) {
    // The refused text is printed with the mismatch, since the loop would otherwise not show which
    // row failed.
    EXPECT_EQ(refusal(c.text), c.message) << c.text;
  }
}

// Reads one record on its own, without a document around it, so columns count from the start of
// the record's text. The reader gets only the parsed node, which means the position in its message
// comes from the node. Text that is not JSON returns the parser's own message.
std::string record_refusal(std::string_view record, std::string_view text) {
  auto node = common::parse_json(text);
  if (!node) return node.error().message;
  // Generic because the five readers return different record types; all it needs is a test for
  // success and an error with a message.
  const auto message = [](const auto& read) {
    return read ? std::string("(read)") : read.error().message;
  };
  if (record == "module") return message(read_design_module(*node));
  if (record == "control") return message(read_design_control(*node));
  if (record == "jack") return message(read_design_jack(*node));
  if (record == "io") return message(read_io_jack(*node));
  if (record == "cord") return message(read_cord(*node));
  // A misspelled record name in the table ends up here and fails the comparison, rather than
  // passing unnoticed.
  return "(no such record)";
}

TEST(DesignModulesRead, RefusesBrokenRecords) {
  // Some rows differ only in what the field allows. A null kind is refused, because kind is a
  // plain string that defaults to empty, while label and the other optional fields may be null.
  // For arrays, too few elements are reported against the full field count, and too many by the
  // length found: the long control has 3 texts, 11 nulls and a 1, which makes 15 where 14 fit.
  const struct {
    std::string_view record;
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"module", R"(["m"])",
       "invalid length 1, expected struct DesignModule with 4 elements at line 1 column 5"},
      {"module", R"({"id": "m"})", "missing field `type` at line 1 column 11"},
      {"module", R"({"id": "m", "type": "t", "controls": {}})",
       "invalid type: map, expected a sequence at line 1 column 39"},
      {"module", R"({"id": "m", "type": "t", "jacks": null})",
       "invalid type: null, expected a sequence at line 1 column 38"},
      {"control", "[]",
       "invalid length 0, expected struct DesignControl with 14 elements at line 1 column 2"},
      {"control",
       R"(["c", "p", "", null, null, null, null, null, null, null, null, null, null, null, 1])",
       "invalid length 15, expected fewer elements in array at line 1 column 83"},
      {"control", R"("c")",
       "invalid type: string \"c\", expected struct DesignControl at line 1 column 3"},
      {"control", R"({"param": "p"})", "missing field `key` at line 1 column 14"},
      {"control", R"({"key": "c", "param": "p", "kind": null})",
       "invalid type: null, expected a string at line 1 column 39"},
      {"control", R"({"key": "c", "param": "p", "min": "1"})",
       "invalid type: string \"1\", expected f64 at line 1 column 37"},
      {"control", R"({"key": "c", "param": "p", "drawn": true})",
       "invalid type: boolean `true`, expected f64 at line 1 column 40"},
      {"control", R"({"key": "c", "param": "p", "names": ["a", 1]})",
       "invalid type: integer `1`, expected a string at line 1 column 43"},
      {"control", R"({"key": "c", "param": "p", "names": "a"})",
       "invalid type: string \"a\", expected a sequence at line 1 column 39"},
      {"control", R"({"key": "c", "param": "p", "label": false})",
       "invalid type: boolean `false`, expected a string at line 1 column 41"},
      {"control", R"({"key": "c", "param": "p", "key": "d"})",
       "duplicate field `key` at line 1 column 32"},
      // Keys are matched exactly: "Key" is an unknown key, so "key" is missing.
      {"control", R"({"Key": "c", "param": "p"})", "missing field `key` at line 1 column 26"},
      {"jack", R"({"key": "j", "port": "p"})", "missing field `dir` at line 1 column 25"},
      // The array form reads its elements by type, field after field.
      {"jack", "[true]", "invalid type: boolean `true`, expected a string at line 1 column 5"},
      {"jack", "true",
       "invalid type: boolean `true`, expected struct DesignJack at line 1 column 4"},
      {"jack", R"(["j", "p"])",
       "invalid length 2, expected struct DesignJack with 4 elements at line 1 column 10"},
      {"jack", R"(["j", "p", "in", null, 1])",
       "invalid length 5, expected fewer elements in array at line 1 column 25"},
      {"jack", R"({"key": "j", "port": "p", "dir": "in", "cvOf": 3})",
       "invalid type: integer `3`, expected a string at line 1 column 48"},
      {"io", R"(["i", "1"])",
       "invalid length 2, expected struct IoJack with 3 elements at line 1 column 10"},
      {"io", R"({"key": "i", "dir": "in"})", "missing field `id` at line 1 column 25"},
      {"io", R"({"key": "i", "id": "1", "dir": "in", "id": "2"})",
       "duplicate field `id` at line 1 column 41"},
      {"cord", "1", "invalid type: integer `1`, expected struct Cord at line 1 column 1"},
      {"cord", R"(["a"])",
       "invalid length 1, expected struct Cord with 2 elements at line 1 column 5"},
      {"cord", R"(["a", "b", "c"])",
       "invalid length 3, expected fewer elements in array at line 1 column 15"},
      {"cord", R"({"from": "a", "to": 2})",
       "invalid type: integer `2`, expected a string at line 1 column 21"},
      {"cord", R"({"to": "b"})", "missing field `from` at line 1 column 11"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record_refusal(c.record, c.text), c.message) << c.record << " " << c.text;
  }
}

TEST(DesignModulesRead, NestingIsBoundedAt127LevelsCountingTheRoot) {
  // The root object is level 1, so an unknown key may hold 126 levels more.
  const auto with_levels = [](std::size_t levels) {
    // The opening text is 34 characters long and each bracket after it opens one level, starting
    // with level 2. For 128 levels there are 127 brackets, and the last one, at column 34 + 127 =
    // 161, is one level too deep. The argument must be at least 1, since 0 would wrap around in
    // the subtraction.
    return R"({"study": "s", "keyId": "k", "x": )" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
  };
  EXPECT_EQ(refusal(with_levels(127)), "(read)");
  // The limit holds although "x" is a key the record does not have: a skipped value still counts
  // towards the nesting.
  EXPECT_EQ(refusal(with_levels(128)), "recursion limit exceeded at line 1 column 161");
}

// ---- the absence rule -------------------------------------------------------

TEST(DesignModulesAbsence, NoTextBlankTextAndNullAreAbsent) {
  // No text at all and an empty text are separate cases with the same answer. When adding byte
  // escapes, note that \x takes in every hexadecimal digit that follows; "null" can come straight
  // after one only because n is not such a digit.
  const std::optional<std::string_view> absent[] = {
      std::nullopt,
      "",
      "null",
      "null\n",
      " \t\r\n null \n\n",
      "   ",
      "\n",
      // Unicode white space, not only JSON's: NBSP, NEL, ideographic space,
      // line separator, en quad, narrow NBSP.
      "\xC2\xA0null\xC2\x85",
      "\xE3\x80\x80\xE2\x80\xA8\xE2\x80\x80\xE2\x80\xAF",
  };
  for (const auto& text : absent) {
    const std::string shown = text ? std::string(*text) : "(no text)";
    EXPECT_TRUE(is_absent_document(text)) << shown;
    auto read = read_optional_design_modules(text);
    // There are two layers of result. The outer one says that nothing was refused, the inner one
    // that no document was there; asserting the outer first is what permits looking at the inner.
    ASSERT_TRUE(read.has_value()) << shown << ": " << read.error().message;
    EXPECT_FALSE(read->has_value()) << shown;
  }
}

TEST(DesignModulesAbsence, AnythingElseIsReadAndMayBeRefused) {
  // Absence is an exact, case-sensitive match on the trimmed text. "NULL" and "nul" are therefore
  // taken for documents and fail as JSON, and "null null" fails at its second word, in column 6.
  const Refusal cases[] = {
      {"NULL", "expected value at line 1 column 1"},
      {"Null\n", "expected value at line 1 column 1"},
      {"{}", "missing field `study` at line 1 column 2"},
      {"null null", "trailing characters at line 1 column 6"},
      // A zero-width space is no white space.
      {"\xE2\x80\x8Bnull", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
  };
  for (const Refusal& c : cases) {
    // Both functions are asked about the same text, so the test also fails if the predicate and
    // the reader come to disagree about what counts as absent.
    EXPECT_FALSE(is_absent_document(c.text)) << c.text;
    auto read = read_optional_design_modules(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().message, c.message) << c.text;
  }
}

TEST(DesignModulesAbsence, APresentDocumentIsReadTrimmed) {
  // JSON alone would refuse the no-break spaces around the object.
  auto read = read_optional_design_modules(
      "\xC2\xA0\n {\"study\": \"s\", \"keyId\": \"k\", \"kind\": \"modular\"}\xE3\x80\x80");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  // The document itself is reached through two layers, so both must be known to be filled before
  // kind is read.
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->kind, "modular");

  // Positions count from the first character that is not white space.
  auto refused = read_optional_design_modules("\n\n  {\"study\": \"s\"}");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "missing field `keyId` at line 1 column 14");
}

// ---- what the engine asks of a document -------------------------------------

TEST(DesignModulesTests, ModularNeedsTheExactKindAndAModule) {
  // The first row meets both conditions, and each later row breaks one of them: the capital
  // letter, the trailing space, an empty list, no list, no kind. The kind is compared as written,
  // with no trimming or folding.
  const struct {
    std::string_view text;
    bool modular;
  } cases[] = {
      {R"({"study": "s", "keyId": "k", "kind": "modular", "modules": [{"id": "m", "type": "t"}]})",
       true},
      {R"({"study": "s", "keyId": "k", "kind": "Modular", "modules": [{"id": "m", "type": "t"}]})",
       false},
      {R"({"study": "s", "keyId": "k", "kind": "modular ", "modules": [{"id": "m", "type": "t"}]})",
       false},
      {R"({"study": "s", "keyId": "k", "kind": "modular", "modules": []})", false},
      {R"({"study": "s", "keyId": "k", "kind": "modular"})", false},
      {R"({"study": "s", "keyId": "k", "modules": [{"id": "m", "type": "t"}]})", false},
  };
  for (const auto& c : cases) {
    // If a text failed to read, the empty record would still give the expected false in most rows;
    // the expectation inside read_ok is what makes the test fail then.
    EXPECT_EQ(is_modular(read_ok(c.text)), c.modular) << c.text;
  }
}

TEST(DesignModulesTests, Ms20PatchLooksAtModuleTypesOnly) {
  // Builds a document with one module for each given type. The types come in by value so that each
  // string can be moved into its module.
  const auto with_types = [](std::vector<std::string> types, std::string kind = "") {
    DesignModules doc;
    doc.kind = std::move(kind);
    for (std::string& type : types) {
      DesignModule module;
      // Every module gets an id that carries the prefix, so a check that looked at ids would
      // wrongly answer true for the plain oscillator below.
      module.id = "ms20-vco";
      module.type = std::move(type);
      doc.modules.push_back(std::move(module));
    }
    return doc;
  };
  EXPECT_TRUE(is_ms20_patch(with_types({"oscillator", "ms20-vco"})));
  // The bare prefix is enough; nothing has to follow the dash.
  EXPECT_TRUE(is_ms20_patch(with_types({"ms20-"})));
  // Any kind will do, and a type the modular instrument does not know still counts.
  EXPECT_TRUE(is_ms20_patch(with_types({"ms20-unheard-of"}, "drawing")));
  EXPECT_FALSE(is_ms20_patch(with_types({})));
  // The module id plays no part, nor a type that only contains the prefix.
  EXPECT_FALSE(is_ms20_patch(with_types({"oscillator"})));
  // One document holds all four near misses: other case, no dash, prefix not at the start, and a
  // dash in the wrong place. A single match among them would turn the answer to true.
  EXPECT_FALSE(is_ms20_patch(with_types({"MS20-vco", "ms20", "x-ms20-vco", "ms-20-vco"})));
}

TEST(DesignModulesTests, ManualControlForParam) {
  // The lookup takes a module id and a parameter together, and the name it returns may differ from
  // both. The result is an optional, so comparing it with a text also fails when nothing was
  // found.
  EXPECT_EQ(manual_control_for_param("vcf", "cut"), "cutoff");
  EXPECT_EQ(manual_control_for_param("kb", "pitch"), "pitch_bend");
  EXPECT_EQ(manual_control_for_param("osc1", "wave"), "waveform_position");
  EXPECT_EQ(manual_control_for_param("env1", "rel"), "release");
  EXPECT_EQ(manual_control_for_param("seq", "tempo"), "tempo");
  // Exact pairs only: a parameter of another module, another case, the
  // short module names of patch references.
  EXPECT_EQ(manual_control_for_param("vca", "cut"), std::nullopt);
  EXPECT_EQ(manual_control_for_param("VCF", "cut"), std::nullopt);
  EXPECT_EQ(manual_control_for_param("osc", "pw"), std::nullopt);
  EXPECT_EQ(manual_control_for_param("env", "att"), std::nullopt);
  EXPECT_EQ(manual_control_for_param("", ""), std::nullopt);
}

TEST(DesignModulesTests, StartValueTakesTheFirstRuleThatApplies) {
  const auto control = [](std::string param) {
    DesignControl c;
    // Copied before the next line moves the string away; in the opposite order the key would be
    // taken from a moved-from string.
    c.key = param;
    c.param = std::move(param);
    return c;
  };
  // Each rule would give a different number for this control: the default 4, the drawn value 6,
  // the drawn fraction 0 + 0.25 * 10 = 2.5 and the middle 5. The result alone thus tells which
  // rule was applied, so keep the numbers distinct.
  DesignControl everything = control("freq");
  everything.min = 0.0;
  everything.max = 10.0;
  everything.default_value = 4.0;
  everything.drawn = 6.0;
  everything.drawn_value = 0.25;

  DesignControl lppeak = everything;
  // Only param changes and the key stays "freq", so the special rules are shown to go by param and
  // not by key.
  lppeak.param = "lppeak";

  DesignControl gain = everything;
  gain.param = "gain";
  DesignControl mgmod = everything;
  mgmod.param = "mgmod";

  // From here each control drops one more field than the one it is copied from, which uncovers the
  // next rule in turn: drawn, then default, then fraction. The order of these copies and resets
  // matters.
  DesignControl no_drawn = everything;
  no_drawn.drawn.reset();
  DesignControl fraction_only = no_drawn;
  fraction_only.default_value.reset();
  DesignControl bounds_only = fraction_only;
  bounds_only.drawn_value.reset();
  DesignControl fraction_without_max = fraction_only;
  fraction_without_max.max.reset();

  // Reversed bounds are used as written.
  DesignControl reversed = fraction_only;
  // The fraction is still measured from min towards max: 10 + 0.25 * (0 - 10) = 7.5.
  reversed.min = 10.0;
  reversed.max = 0.0;

  // Not clamped: the caller owns the range.
  DesignControl outside = control("level");
  outside.min = 0.0;
  outside.max = 1.0;
  outside.default_value = 20.0;

  // The rows follow the order of the rules. The filter peak of "vcf" comes first and ignores
  // everything stated. Next come the few pairs of module and parameter that prefer their default.
  // All others take drawn, default, fraction of the range, middle of the range, and finally 0. A
  // fraction with only one bound has no range to apply to, so it ends at 0.
  const struct {
    const char* what;
    DesignControl control;
    std::string_view module_id;
    std::string_view module_type;
    double start;
  } cases[] = {
      {"the filter peak is fixed", lppeak, "vcf", "filter", 0.2},
      {"the filter peak even with nothing set", control("lppeak"), "vcf", "", 0.2},
      {"lppeak of another module", lppeak, "vcf2", "filter", 6.0},
      {"oscillator pitch prefers the default", everything, "osc1", "oscillator", 4.0},
      {"vco1 pitch prefers the default", everything, "vco1", "ms20-vco", 4.0},
      {"vco1 modulation depth prefers the default", mgmod, "vco1", "ms20-vco", 4.0},
      {"vca gain prefers the default", gain, "vca", "vca", 4.0},
      {"pitch of a module that is no oscillator", everything, "vco2", "ms20-vco", 6.0},
      {"gain of another module", gain, "vca2", "vca", 6.0},
      {"a type compared exactly", everything, "osc1", "Oscillator", 6.0},
      {"default without drawn", no_drawn, "m", "t", 4.0},
      {"drawn fraction of the range", fraction_only, "m", "t", 2.5},
      {"drawn fraction of a reversed range", reversed, "m", "t", 7.5},
      {"middle of the range", bounds_only, "m", "t", 5.0},
      {"a fraction needs both bounds", fraction_without_max, "m", "t", 0.0},
      {"nothing stated", control("x"), "m", "t", 0.0},
      {"no clamping", outside, "m", "t", 20.0},
  };
  for (const auto& c : cases) {
    // Compared exactly. The computed rows use 0.25 with bounds of 0 and 10, which doubles
    // represent without rounding.
    EXPECT_EQ(design_control_default(c.control, c.module_id, c.module_type), c.start) << c.what;
  }

  // The preferred default falls through to the general order when absent.
  DesignControl pitch_drawn_only = everything;
  pitch_drawn_only.default_value.reset();
  // The same module and parameter gave 4 while the default was set; without it the preferring rule
  // does not answer 0 but passes on to drawn, which is 6.
  EXPECT_EQ(design_control_default(pitch_drawn_only, "vco1", "ms20-vco"), 6.0);
}

}  // namespace
}  // namespace engine
