/*
 * Feeds JSON texts to the manual model readers and checks the records, default values and exact
 * error messages that come back. Small helpers wrap one value or block in a document, read it and
 * hand back the single record, so that most tests can state just the fragment they care about. The
 * tests move from whole documents, in object and in array form, through refusals with their line
 * and column, to the rules of each kind of field. Two kinds of strictness run through them: some
 * fields refuse the document on a bad value, while page lists, aliases, endpoints and parameters
 * become empty and let the reading go on. The tests share no state, so their order does not
 * matter.
 */
#include "engine/src/documents/manual_model.h"

#include <algorithm>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/tests/error_of.h"

using common::test_support::error_of;

namespace engine {
namespace {

// For texts that must read. A failure is recorded against the running test and an empty model
// returned, so the caller goes on and its own checks may fail as well.
ManualModel manual_ok(std::string_view text) {
  auto model = read_manual_model(text);
  // The streamed operands are evaluated just when the expectation fails, so error() is not called
  // on a result that holds a value.
  EXPECT_TRUE(model.has_value()) << text << "\n  -> " << model.error().message;
  return model ? std::move(*model) : ManualModel{};
}

// For texts that must be refused. A text that does read gives "(read)", which equals none of the
// expected messages, so an unexpected success shows up as a plain string mismatch.
std::string manual_error(std::string_view text) {
  auto model = read_manual_model(text);
  return model ? std::string("(read)") : model.error().message;
}

// The one value of a document that holds only `value_json` as a value.
ModelValue single_value(const std::string& value_json) {
  // The fragment goes into the array unchanged, so it may be an object, an array or a deliberately
  // wrong value, such as {"value": 16} giving {"values": [{"value": 16}]}.
  const ManualModel model = manual_ok(R"({"values": [)" + value_json + "]}");
  // The count check guards the front() call below: a document that did not read has an empty list,
  // and then a default record is returned instead.
  EXPECT_EQ(model.values.size(), 1u) << value_json;
  return model.values.empty() ? ModelValue{} : model.values.front();
}

// Works like single_value, but through the "blocks" list, for the fields that a block has and a
// value lacks, such as aliases.
ModelBlock single_block(const std::string& block_json) {
  const ManualModel model = manual_ok(R"({"blocks": [)" + block_json + "]}");
  EXPECT_EQ(model.blocks.size(), 1u) << block_json;
  return model.blocks.empty() ? ModelBlock{} : model.blocks.front();
}

// Fields other than these two keep their defaults. Comparing with this block therefore also proves
// that a reader left everything else untouched.
ModelBlock block_named(std::string id, std::string name) {
  ModelBlock block;
  block.id = std::move(id);
  block.name = std::move(name);
  return block;
}

// The parameters follow the order of the array form, so endpoint("y", "p") matches ["y", "p"]. A
// nullopt stands for a part that the document does not give.
ModelEndpoint endpoint(std::optional<std::string> block, std::optional<std::string> block_port,
                       std::optional<std::string> component = std::nullopt,
                       std::optional<std::string> port = std::nullopt) {
  // Designated initializers must keep the declaration order of the struct, so reordering its
  // fields breaks the build here instead of silently swapping the texts.
  return {.block = std::move(block),
          .block_port = std::move(block_port),
          .component = std::move(component),
          .port = std::move(port)};
}

// ---- whole documents --------------------------------------------------------

TEST(ManualModelTest, ReadsEveryRecordOfAnObjectFormDocument) {
  // The document mixes in cases that differ from a plain copy: a number as a parameter value, the
  // spelling "appliesTo", a key "control" that a value record has no field for, and a bare 5 among
  // the unknowns.
  const ManualModel model = manual_ok(R"json({
 "instrument": {"name": "Test Synth", "manual": "Owner's manual",
                "source": {"path": "a/b.pdf", "id": 7}},
 "blocks": [
  {"id": "osc-1", "name": "OSC 1", "aliases": ["VCO 1", "Oscillator"], "pages": [2, 3],
   "role": "makes the tone", "status": "stated", "notes": "see also page 9"}
 ],
 "components": [
  {"refdes": "R12", "value": "47k", "value_unit": "ohm", "block": "osc-1", "placed": true,
   "pages": [11], "status": "stated", "portrait": "carbon film"}
 ],
 "nets": [
  {"name": "CV BUS", "kind": "control", "pages": [4], "status": "inferred",
   "endpoints": [{"block": "osc-1", "block_port": "cv"}, {"component": "R12", "port": "1"}]}
 ],
 "behaviours": [
  {"id": "poly", "block": "voice-pool", "kind": "polyphony", "pages": [1],
   "parameters": [{"name": "voices", "value": 16, "unit": "voices", "pages": [1]}],
   "description": "eight voices a part", "status": "stated"}
 ],
 "power": [{"rail": "+15 V"}],
 "values": [
  {"name": "Keyboard size", "value": "61 keys", "unit": "", "appliesTo": "KEYBOARD",
   "pages": [1], "status": "stated", "control": "keys"}
 ],
 "disputes": [{"name": "VCAs", "waveform": ["a"], "pages": [3]}],
 "unknowns": [{"name": "fuse rating", "pages": []}, 5],
 "notes": "checked against the service notes"
})json");

  EXPECT_EQ(model.instrument.name, "Test Synth");
  EXPECT_EQ(model.instrument.manual, "Owner's manual");
  // JSON objects compare by content here, so it does not matter that the document gives "path"
  // before "id".
  EXPECT_EQ(model.instrument.source, nlohmann::json({{"id", 7}, {"path", "a/b.pdf"}}));

  ASSERT_EQ(model.blocks.size(), 1u);
  // Records are compared whole. A field left out of the initializer is expected to have its
  // default, so a stray value in an unlisted field fails too.
  EXPECT_EQ(model.blocks[0], (ModelBlock{.id = "osc-1",
                                         .name = "OSC 1",
                                         .aliases = {"VCO 1", "Oscillator"},
                                         .pages = {2, 3},
                                         .role = "makes the tone",
                                         .status = "stated",
                                         .notes = "see also page 9"}));

  ASSERT_EQ(model.components.size(), 1u);
  EXPECT_EQ(model.components[0], (ModelComponent{.refdes = "R12",
                                                 .value = "47k",
                                                 .value_unit = "ohm",
                                                 .block = "osc-1",
                                                 .placed = true,
                                                 .pages = {11},
                                                 .status = "stated",
                                                 .portrait = "carbon film"}));

  ASSERT_EQ(model.nets.size(), 1u);
  // The two endpoints fill opposite halves of the record: one has just the block side, the other
  // just the component side, and the missing halves must be absent, not empty strings.
  EXPECT_EQ(model.nets[0],
            (ModelNet{.name = "CV BUS",
                      .kind = "control",
                      .endpoints = {endpoint("osc-1", "cv"),
                                    endpoint(std::nullopt, std::nullopt, "R12", "1")},
                      .pages = {4},
                      .status = "inferred"}));

  ASSERT_EQ(model.behaviours.size(), 1u);
  // The parameter value is the number 16 in the document and the text "16" in the record, because
  // that field keeps any JSON value as text.
  EXPECT_EQ(model.behaviours[0],
            (ModelBehaviour{.id = "poly",
                            .block = "voice-pool",
                            .kind = "polyphony",
                            .pages = {1},
                            .parameters = {{.name = "voices",
                                            .value = "16",
                                            .unit = "voices",
                                            .pages = {1}}},
                            .description = "eight voices a part",
                            .status = "stated"}));

  // Power entries are kept as raw JSON and not read into a record, as are disputes and unknowns,
  // so their keys come through unfiltered.
  EXPECT_EQ(model.power, std::vector<nlohmann::json>{nlohmann::json({{"rail", "+15 V"}})});

  ASSERT_EQ(model.values.size(), 1u);
  // The "control" key of the document leaves no trace in the record, and the empty unit stays an
  // empty string that was given, which differs from an absent one.
  EXPECT_EQ(model.values[0], (ModelValue{.name = "Keyboard size",
                                         .value = "61 keys",
                                         .unit = "",
                                         .applies_to = "KEYBOARD",
                                         .pages = {1},
                                         .status = "stated"}));

  ASSERT_EQ(model.disputes.size(), 1u);
  EXPECT_EQ(model.disputes[0],
            nlohmann::json::parse(R"({"name": "VCAs", "waveform": ["a"], "pages": [3]})"));
  ASSERT_EQ(model.unknowns.size(), 2u);
  // A list of raw JSON takes elements that are not objects, so the bare number is kept next to the
  // object before it.
  EXPECT_EQ(model.unknowns[1], 5);
  EXPECT_EQ(model.notes, "checked against the service notes");
}

TEST(ManualModelTest, EmptyObjectAndEmptyArrayReadAsTheEmptyDocument) {
  // The last text uses the key "unknown", which is not the field "unknowns", so its contents are
  // skipped and the model stays empty.
  for (const std::string_view text : {"{}", "[]", " \t\r\n{}\n", "{\"unknown\": [1, {}]}"}) {
    const ManualModel model = manual_ok(text);
    EXPECT_EQ(model, ManualModel{}) << text;
    // Comparing with ManualModel{} would also pass if the defaults held empty strings. These
    // checks pin that a missing optional is truly absent.
    EXPECT_FALSE(model.instrument.name.has_value());
    EXPECT_FALSE(model.instrument.manual.has_value());
    EXPECT_FALSE(model.instrument.source.has_value());
    EXPECT_FALSE(model.notes.has_value());
  }
}

TEST(ManualModelTest, OnlyWhiteSpaceMayFollowTheRoot) {
  EXPECT_EQ(manual_ok("{}\n"), ManualModel{});
  EXPECT_EQ(manual_error("{}\n{}"), "trailing characters at line 2 column 1");
  EXPECT_EQ(manual_error("[] x"), "trailing characters at line 1 column 4");
  EXPECT_EQ(manual_error(""), "EOF while parsing a value at line 1 column 0");
}

TEST(ManualModelTest, ArrayFormsFillTheFieldsInDeclaredOrder) {
  // Elements are matched by position alone, so this text fixes the field order of each record.
  // Moving a field in a reader changes what existing array-form documents mean. The raw lists hold
  // the distinct numbers 1, 2 and 3, so that swapping two of them would be noticed.
  const ManualModel model = manual_ok(R"json([
    ["Synth", "Manual", "origin"],
    [["osc-1", "OSC 1"], ["vcf", "VCF", ["Filter"], [5], "filters", "stated", "n"]],
    [["C1", "100n", "F", "vcf", true, [6], "stated", "film"]],
    [["GATE", "logic", [["kbd", "gate", "IC3", "4"]], [7], "stated"]],
    [["b1", "vcf", "cutoff", [8], [["range", "10 Hz to 20 kHz", "Hz", [8]]], "sweeps", "stated"]],
    [1],
    [["Range", "5 oct", "oct", "VCO", [9], "stated"]],
    [2],
    [3],
    "doc note"
  ])json");

  EXPECT_EQ(model.instrument.name, "Synth");
  EXPECT_EQ(model.instrument.manual, "Manual");
  EXPECT_EQ(model.instrument.source, nlohmann::json("origin"));

  ASSERT_EQ(model.blocks.size(), 2u);
  // The array stops after two elements, and the fields that follow keep their defaults, the same
  // as keys left out of an object.
  EXPECT_EQ(model.blocks[0], block_named("osc-1", "OSC 1"));
  EXPECT_EQ(model.blocks[1], (ModelBlock{.id = "vcf",
                                         .name = "VCF",
                                         .aliases = {"Filter"},
                                         .pages = {5},
                                         .role = "filters",
                                         .status = "stated",
                                         .notes = "n"}));
  ASSERT_EQ(model.components.size(), 1u);
  EXPECT_EQ(model.components[0], (ModelComponent{.refdes = "C1",
                                                 .value = "100n",
                                                 .value_unit = "F",
                                                 .block = "vcf",
                                                 .placed = true,
                                                 .pages = {6},
                                                 .status = "stated",
                                                 .portrait = "film"}));
  ASSERT_EQ(model.nets.size(), 1u);
  // Here all four parts of one endpoint are given, which the object-form test does not do, so a
  // swap of any two parts is caught.
  EXPECT_EQ(model.nets[0], (ModelNet{.name = "GATE",
                                     .kind = "logic",
                                     .endpoints = {{.block = "kbd",
                                                    .block_port = "gate",
                                                    .component = "IC3",
                                                    .port = "4"}},
                                     .pages = {7},
                                     .status = "stated"}));
  ASSERT_EQ(model.behaviours.size(), 1u);
  EXPECT_EQ(model.behaviours[0],
            (ModelBehaviour{.id = "b1",
                            .block = "vcf",
                            .kind = "cutoff",
                            .pages = {8},
                            .parameters = {{.name = "range",
                                            .value = "10 Hz to 20 kHz",
                                            .unit = "Hz",
                                            .pages = {8}}},
                            .description = "sweeps",
                            .status = "stated"}));
  // With braces this is a vector holding the one JSON value 1. With parentheses it would be a
  // vector of one null.
  EXPECT_EQ(model.power, std::vector<nlohmann::json>{1});
  ASSERT_EQ(model.values.size(), 1u);
  EXPECT_EQ(model.values[0], (ModelValue{.name = "Range",
                                         .value = "5 oct",
                                         .unit = "oct",
                                         .applies_to = "VCO",
                                         .pages = {9},
                                         .status = "stated"}));
  EXPECT_EQ(model.disputes, std::vector<nlohmann::json>{2});
  EXPECT_EQ(model.unknowns, std::vector<nlohmann::json>{3});
  EXPECT_EQ(model.notes, "doc note");
}

// Each record takes an array of exactly its field count and refuses one
// element more; a wrong count here means a field is missing or misplaced.
TEST(ManualModelTest, ArrayFormLongerThanItsRecordIsRefused) {
  using Reader = std::function<std::expected<void, common::ReadError>(const common::Node&)>;
  // The readers return different record types. Dropping the record and passing on the error gives
  // them one signature, so they fit in a single table. The reader is captured by copy because the
  // wrapper outlives this call.
  const auto drop_value = [](auto read) -> Reader {
    return [read](const common::Node& node) -> std::expected<void, common::ReadError> {
      auto result = read(node);
      if (!result) return std::unexpected(result.error());
      return {};
    };
  };
  struct Case {
    const char* record;
    Reader read;
    std::string full;  // every field given, as the array form's elements
  };
  // Each element is the simplest that its field accepts: null where a field is optional or a
  // lenient list, a number where any value becomes text, and false for the placed flag, which
  // refuses null. When a record gains a field, its row needs one more element in the right place.
  const std::vector<Case> cases = {
      {"ManualModel", drop_value(read_manual_model_record),
       R"({}, [], [], [], [], [], [], [], [], null)"},
      {"Instrument", drop_value(read_instrument), "null, null, null"},
      {"ModelBlock", drop_value(read_model_block), "1, 2, null, null, 5, 6, null"},
      {"ModelComponent", drop_value(read_model_component),
       "1, null, null, 4, false, null, 7, null"},
      {"ModelNet", drop_value(read_model_net), "1, 2, null, null, 5"},
      {"ModelEndpoint", drop_value(read_model_endpoint), "null, null, null, null"},
      {"ModelBehaviour", drop_value(read_model_behaviour), "1, 2, 3, null, null, null, 7"},
      {"ModelParameter", drop_value(read_model_parameter), "1, 2, null, null"},
      {"ModelValue", drop_value(read_model_value), "1, 2, null, null, null, 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    // The exact count must read first. Without this step, the refusal below could come from a bad
    // element and not from the length.
    auto full = common::parse_json("[" + c.full + "]");
    ASSERT_TRUE(full.has_value());
    auto read = c.read(*full);
    EXPECT_TRUE(read.has_value()) << read.error().message;

    // The extra element is null, and it is refused for being there at all, not for its type.
    const std::string longer = "[" + c.full + ", null]";
    auto too_long = common::parse_json(longer);
    ASSERT_TRUE(too_long.has_value());
    auto refused = c.read(*too_long);
    ASSERT_FALSE(refused.has_value());
    // Counting commas works because no element in the table has a comma inside it. For
    // ModelParameter, "[1, 2, null, null, null]" has four commas and so five elements. A row with
    // a nested list of several elements would break this count.
    const std::size_t elements =
        static_cast<std::size_t>(std::count(longer.begin(), longer.end(), ',')) + 1;
    // The text is a single line ending in the closing bracket, so the reported column equals its
    // length, which is 24 for the ModelParameter row.
    EXPECT_EQ(refused.error().message,
              "invalid length " + std::to_string(elements) +
                  ", expected fewer elements in array at line 1 column " +
                  std::to_string(longer.size()));
  }
}

TEST(ManualModelTest, ABlockGivenAsAShortArrayLeavesTheRestAbsent) {
  EXPECT_EQ(single_block(R"(["osc-1", "OSC 1"])"), block_named("osc-1", "OSC 1"));
  // The reported length is the full count of 8 for a record of 7 fields. Column 56 is the closing
  // bracket of the inner array, not the end of the document.
  EXPECT_EQ(manual_error(R"({"blocks": [["a", "b", null, null, "r", "s", null, null]]})"),
            "invalid length 8, expected fewer elements in array at line 1 column 56");
}

// ---- refusals -----------------------------------------------------------------

TEST(ManualModelTest, RefusalsNameWhatWasExpected) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The column of a type error is the last character of the offending value: in {"instrument":
  // null} the value ends at column 19. For a repeated key it is the end of the second key, so both
  // mixed spellings of applies_to give column 43, and both messages use the name `applies_to`.
  const Case cases[] = {
      {"null", "invalid type: null, expected struct ManualModel at line 1 column 4"},
      {"\"doc\"", "invalid type: string \"doc\", expected struct ManualModel at line 1 column 5"},
      {R"({"instrument": null})",
       "invalid type: null, expected struct Instrument at line 1 column 19"},
      {R"({"instrument": 3})",
       "invalid type: integer `3`, expected struct Instrument at line 1 column 16"},
      {R"({"blocks": [null]})",
       "invalid type: null, expected struct ModelBlock at line 1 column 16"},
      {R"({"components": [5]})",
       "invalid type: integer `5`, expected struct ModelComponent at line 1 column 17"},
      {R"({"nets": [true]})",
       "invalid type: boolean `true`, expected struct ModelNet at line 1 column 14"},
      {R"({"behaviours": ["x"]})",
       "invalid type: string \"x\", expected struct ModelBehaviour at line 1 column 19"},
      {R"({"values": [1.5]})",
       "invalid type: floating point `1.5`, expected struct ModelValue at line 1 column 15"},
      // Lists of records and of JSON values are not lenient.
      {R"({"blocks": null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"({"values": null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"({"unknowns": null})", "invalid type: null, expected a sequence at line 1 column 17"},
      {R"({"disputes": {}})", "invalid type: map, expected a sequence at line 1 column 15"},
      {R"({"power": "none"})",
       "invalid type: string \"none\", expected a sequence at line 1 column 16"},
      // Optional texts take a string or null only.
      {R"({"notes": 5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"({"instrument": {"name": ["a"]}})",
       "invalid type: sequence, expected a string at line 1 column 29"},
      {R"({"components": [{"value": 100}]})",
       "invalid type: integer `100`, expected a string at line 1 column 29"},
      {R"({"values": [{"unit": false}]})",
       "invalid type: boolean `false`, expected a string at line 1 column 26"},
      // A flag takes true or false only.
      {R"({"components": [{"placed": null}]})",
       "invalid type: null, expected a boolean at line 1 column 31"},
      {R"({"components": [{"placed": 1}]})",
       "invalid type: integer `1`, expected a boolean at line 1 column 28"},
      // A key twice in one object, also through the two spellings of one field.
      {R"({"blocks": [{"id": "a", "id": "b"}]})",
       "duplicate field `id` at line 1 column 28"},
      {R"({"notes": "a", "notes": "b"})", "duplicate field `notes` at line 1 column 22"},
      {R"({"values": [{"appliesTo": "A", "applies_to": "B"}]})",
       "duplicate field `applies_to` at line 1 column 43"},
      {R"({"values": [{"applies_to": "A", "appliesTo": "B"}]})",
       "duplicate field `applies_to` at line 1 column 43"},
      // Malformed JSON is refused wherever it is, inside a lenient list too.
      {R"({"blocks": [{"pages": [1,]}]})", "trailing comma at line 1 column 26"},
      {R"({"blocks": [{"aliases": nul}]})", "expected ident at line 1 column 28"},
  };
  for (const Case& c : cases) EXPECT_EQ(manual_error(c.text), c.error) << c.text;
}

// Inside a document, a bad endpoint or parameter just empties its list and the message is lost.
// Calling the two readers directly is how their wording can be checked.
TEST(ManualModelTest, RecordsInsideLenientListsNameThemselvesWhenReadAlone) {
  auto null_node = common::parse_json("null");
  ASSERT_TRUE(null_node.has_value());
  EXPECT_EQ(error_of(read_model_endpoint(*null_node)).message,
            "invalid type: null, expected struct ModelEndpoint at line 1 column 4");
  EXPECT_EQ(error_of(read_model_parameter(*null_node)).message,
            "invalid type: null, expected struct ModelParameter at line 1 column 4");
}

// ---- field kinds --------------------------------------------------------------

TEST(ManualModelTest, TextFieldsHoldAnyValueAsText) {
  struct Case {
    const char* json;
    const char* text;
  };
  // Strings lose their quotes at the top level but keep them inside arrays and objects, which are
  // written compactly with sorted keys. Floats keep a decimal point or an exponent, so 3e0 becomes
  // "3.0", while an integer keeps its digits: 10000000000000000 stays as it is, but 1e16 stays
  // "1e16". A key repeated inside such a value takes the last value, unlike a repeated field of a
  // record, which is refused.
  const Case cases[] = {
      {R"("61 keys")", "61 keys"},
      {R"("tab\tquote\" \u00b0")", "tab\tquote\" \xc2\xb0"},
      {"null", ""},
      {"true", "true"},
      {"false", "false"},
      {"16", "16"},
      {"-7", "-7"},
      {"0", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      // Integers past 64 bits are floats.
      {"100000000000000000000", "1e20"},
      {"10000000000000000", "10000000000000000"},
      {"0.5", "0.5"},
      {"3.0", "3.0"},
      {"3e0", "3.0"},
      {"-2.25", "-2.25"},
      {"1e21", "1e21"},
      {"1e16", "1e16"},
      {"1.5e15", "1500000000000000.0"},
      {"0.0000015", "1.5e-6"},
      {"1.5e-6", "1.5e-6"},
      {"0.00001", "0.00001"},
      {"0.0", "0.0"},
      {"[1, 2]", "[1,2]"},
      {"[]", "[]"},
      {R"({"b": 1, "a": 2})", R"({"a":2,"b":1})"},
      {R"({"a": 1, "a": 2})", R"({"a":2})"},
      {R"({"z": [0.5, 3.0, null, "x\"y"], "y": {"d": true, "c": {}}})",
       R"({"y":{"c":{},"d":true},"z":[0.5,3.0,null,"x\"y"]})"},
  };
  for (const Case& c : cases) {
    // Both the record fields holding text and a parameter nested in a
    // lenient list go through the same reading.
    EXPECT_EQ(single_value(std::string(R"({"value": )") + c.json + "}").value, c.text) << c.json;
    const ManualModel model =
        manual_ok(std::string(R"({"behaviours": [{"parameters": [{"value": )") + c.json + "}]}]}");
    ASSERT_EQ(model.behaviours.size(), 1u);
    // This must stop the test on failure: a value that did not read would empty the lenient
    // parameter list, and the next line would index past its end.
    ASSERT_EQ(model.behaviours[0].parameters.size(), 1u) << c.json;
    EXPECT_EQ(model.behaviours[0].parameters[0].value, c.text) << c.json;
  }
}

// A page is an integer from 0 to 4294967295. One bad element discards the whole list, so [3, -1]
// gives no pages at all, not just page 3. A number written as a float is bad even when it is
// whole, as in [2.0].
TEST(ManualModelTest, PageListsThatDoNotReadAreEmptyAndTheRecordGoesOn) {
  struct Case {
    const char* pages;
    PageList expected;
  };
  const Case cases[] = {
      {"[3, 4]", {3, 4}},
      {"[0, 4294967295]", {0, 4294967295u}},
      {"[]", {}},
      {"null", {}},
      {R"("3")", {}},
      {"3", {}},
      {"true", {}},
      {R"({"a": 1})", {}},
      {"[3, -1]", {}},
      {"[2.0]", {}},
      {"[1e2]", {}},
      {"[4294967296]", {}},
      {"[1, [2]]", {}},
      {"[1, null]", {}},
  };
  for (const Case& c : cases) {
    // The keys after the list must still be read.
    const ModelValue value = single_value(std::string(R"({"name": "n", "pages": )") + c.pages +
                                          R"(, "status": "stated"})");
    // The reader must consume the whole bad list, nested parts included, before it goes on.
    // Otherwise the status that follows would be lost or misread.
    EXPECT_EQ(value.pages, c.expected) << c.pages;
    EXPECT_EQ(value.name, "n") << c.pages;
    EXPECT_EQ(value.status, "stated") << c.pages;
  }
}

TEST(ManualModelTest, LenientListsEmptyWhenAnyElementFails) {
  EXPECT_EQ(single_block(R"({"aliases": ["VCO", "OSC"]})").aliases,
            (std::vector<std::string>{"VCO", "OSC"}));
  EXPECT_TRUE(single_block(R"({"aliases": ["VCO", 1], "id": "x"})").aliases.empty());
  // The id comes after the failed aliases, so this shows that the failure stays within its own
  // field.
  EXPECT_EQ(single_block(R"({"aliases": ["VCO", 1], "id": "x"})").id, "x");
  EXPECT_TRUE(single_block(R"({"aliases": "VCO"})").aliases.empty());

  // Nets a to e each fail in their own way: a port that is not a string, an element that is no
  // record, a repeated key, five elements for four fields, and an object in place of the list. A
  // repeated key in a block refuses the document, but here it merely empties the endpoints. Net f
  // mixes object and array form and must read.
  const ManualModel model = manual_ok(R"json({
    "nets": [
      {"name": "a", "endpoints": [{"block": "x"}, {"port": 5}]},
      {"name": "b", "endpoints": [{"block": "x"}, 7]},
      {"name": "c", "endpoints": [{"block": "x", "block": "y"}]},
      {"name": "d", "endpoints": [[null, null, null, null, null]]},
      {"name": "e", "endpoints": {"block": "x"}},
      {"name": "f", "endpoints": [{"block": "x"}, ["y", "p"]]}
    ],
    "behaviours": [
      {"id": "a", "parameters": [{"name": "p", "pages": [1]}, {"unit": 3}]},
      {"id": "b", "parameters": null},
      {"id": "c", "parameters": [{"name": "p", "pages": [-1]}]}
    ]
  })json");
  ASSERT_EQ(model.nets.size(), 6u);
  // The good first endpoint of nets a and b must go too, since no partial list is kept. Index 5 is
  // net f, which is checked separately below.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(model.nets[i].endpoints.empty()) << model.nets[i].name;
  }
  EXPECT_EQ(model.nets[5].endpoints,
            (std::vector<ModelEndpoint>{endpoint("x", std::nullopt), endpoint("y", "p")}));

  ASSERT_EQ(model.behaviours.size(), 3u);
  EXPECT_TRUE(model.behaviours[0].parameters.empty());
  EXPECT_TRUE(model.behaviours[1].parameters.empty());
  // A page list inside a parameter is lenient on its own: the parameter stays.
  ASSERT_EQ(model.behaviours[2].parameters.size(), 1u);
  // The two missing fields differ: value is a text field and becomes an empty string, while unit
  // is optional and stays absent.
  EXPECT_EQ(model.behaviours[2].parameters[0],
            (ModelParameter{.name = "p", .value = "", .unit = std::nullopt, .pages = {}}));
}

// Both keys fill the same field, which is why giving both in one record counts as a duplicate. A
// null under either name leaves the field absent.
TEST(ManualModelTest, AppliesToTakesEitherSpelling) {
  EXPECT_EQ(single_value(R"({"appliesTo": "OSC 1"})").applies_to, "OSC 1");
  EXPECT_EQ(single_value(R"({"applies_to": "OSC 1"})").applies_to, "OSC 1");
  EXPECT_FALSE(single_value(R"({"applies_to": null})").applies_to.has_value());
  EXPECT_FALSE(single_value("{}").applies_to.has_value());
}

TEST(ManualModelTest, UnknownKeysAreSkippedWhateverTheyHold) {
  const ModelValue plain =
      single_value(R"({"name": "Cutoff", "value": "0 to 10", "unit": "", "pages": [6]})");
  EXPECT_EQ(single_value(R"({"name": "Cutoff", "value": "0 to 10", "unit": "", "pages": [6],
                             "control": "vcf_cutoff"})"),
            plain);
  // Keys are matched with their case. If "Name" were taken for "name", the later "name" would be
  // refused as a duplicate. The nested "control" value shows that skipping covers a whole subtree.
  EXPECT_EQ(single_value(R"({"control": {"deep": [null, {"x": 1}]}, "Name": 3,
                             "name": "Cutoff", "value": "0 to 10", "unit": "", "pages": [6]})"),
            plain);
}

TEST(ManualModelTest, OptionalValuesTreatNullAsAbsent) {
  EXPECT_FALSE(manual_ok(R"({"notes": null})").notes.has_value());
  EXPECT_FALSE(manual_ok(R"({"instrument": {"source": null}})").instrument.source.has_value());
  EXPECT_EQ(manual_ok(R"({"instrument": {"source": "scan"}})").instrument.source,
            nlohmann::json("scan"));
  // Absence depends on null alone. A source of 0 is a real value and must be kept, so a reader
  // must not test it for being zero or empty.
  EXPECT_EQ(manual_ok(R"({"instrument": {"source": 0}})").instrument.source, nlohmann::json(0));
  EXPECT_FALSE(manual_ok(R"({"components": [{"value": null}]})").components[0].value.has_value());
}

TEST(ManualModelTest, PlacedIsFalseUnlessGiven) {
  // The flag has just two states, so leaving it out and giving false look the same afterwards. A
  // null is not a way to leave it out: the refusal table expects an error for it.
  EXPECT_FALSE(manual_ok(R"({"components": [{}]})").components[0].placed);
  EXPECT_TRUE(manual_ok(R"({"components": [{"placed": true}]})").components[0].placed);
  // The quoted "100" reads, while the bare number 100 is refused in the same field, because an
  // optional text is not converted the way a plain text field is.
  EXPECT_EQ(manual_ok(R"({"components": [{"value": "100"}]})").components[0].value, "100");
}

}  // namespace
}  // namespace engine
