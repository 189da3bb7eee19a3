/*
 * Checks the embedded JSON texts and the parsers that turn them into records. One group of tests
 * runs the built-in texts through the parsers and the readers built on them, then compares sizes,
 * order and the design name the documents share. The other feeds small hand-written JSON to the
 * same parsers, to pin which fields may be absent, what is refused and which words the error
 * carries. A parser gives either a record or an error, so most tests assert success before they
 * read the record. The built-in expectations are exact, so changing an embedded text means
 * changing its numbers here too.
 */
#include "plugins/plinthwork-norb44/exported_records.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/documents/manual_model.h"
#include "plugins/plinthwork-norb44/builtin_documents.h"

namespace norb44 {
namespace {

TEST(BuiltinDocuments, EveryTextReadsIntoItsRecord) {
  auto summary = parse_summary(engine_summary_text());
  ASSERT_TRUE(summary.has_value()) << summary.error().message;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: 0
  // means the prefix is there, npos that it is not.
  EXPECT_EQ(summary->engine.rfind("emb-norb44-", 0), 0u);
  // The prefix has 11 characters and the rest 12, so the whole name has 23.
  EXPECT_EQ(summary->engine.size(), std::string("emb-norb44-").size() + 12);
  // Only the length of the timestamp is compared, 24 characters, so another export time in the
  // same format still passes.
  EXPECT_EQ(summary->exported.size(), std::string("2026-01-01T00:00:00.000Z").size());
  EXPECT_EQ(read_summary().exported, summary->exported);

  auto state = parse_exported_state(exported_state_text());
  ASSERT_TRUE(state.has_value()) << state.error().message;
  // The whole map is compared, so one more control in the exported state fails here, as does a
  // value other than zero.
  EXPECT_EQ(state->controls, (std::map<std::string, double>{{"voices_active", 0.0}}));
  EXPECT_TRUE(state->patches.empty());
  EXPECT_EQ(default_instrument_document().controls, state->controls);

  auto manifest = parse_id_manifest(id_manifest_text());
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  EXPECT_TRUE(read_id_manifest().empty());

  auto published = parse_published(parameter_document_text());
  ASSERT_TRUE(published.has_value()) << published.error().message;
  EXPECT_EQ(published->parameters.size(), 119u);
}

TEST(BuiltinDocuments, TextsHaveTheExportedSizes) {
  // These are byte counts of the raw text, so a change in spacing or a final newline shows up here
  // even when the parsed records stay the same.
  EXPECT_EQ(engine_summary_text().size(), 725u);
  EXPECT_EQ(exported_state_text().size(), 77u);
  EXPECT_EQ(id_manifest_text().size(), 13u);
  // The newline belongs to the text: the document is a JSON null and one line end, five bytes.
  EXPECT_EQ(design_modules_text(), "null\n");
}

// Looks at the raw JSON rather than the record, because parse_published accepts entries with
// optional members left out and would not notice one missing from the embedded text.
TEST(BuiltinDocuments, ParameterDocumentHasTheExportedShape) {
  auto root = common::parse_json(parameter_document_text());
  ASSERT_TRUE(root.has_value()) << root.error().message;
  const nlohmann::json doc = common::node_to_json(*root);
  EXPECT_EQ(doc.at("engine"), parse_summary(engine_summary_text())->engine);
  ASSERT_EQ(doc.at("parameters").size(), 119u);
  for (const nlohmann::json& entry : doc.at("parameters")) EXPECT_EQ(entry.size(), 15u);
  EXPECT_EQ(doc.at("controlPaths"), nlohmann::json::array());
  EXPECT_EQ(doc.at("modelStages").size(), 10u);
  EXPECT_EQ(doc.at("statedQuantities"), 1431);
}

// The parameter table reads the shorter document: it holds the full
// document's engine and parameters, member for member, and nothing else.
TEST(BuiltinDocuments, ParameterRowsAreTheDocumentsParameters) {
  // The ordered type keeps members as they stand in the text, so the comparisons below also fail
  // when an entry holds the same members in another order.
  const auto full = nlohmann::ordered_json::parse(parameter_document_text());
  const auto rows = nlohmann::ordered_json::parse(parameter_rows_text());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.at("engine"), full.at("engine"));
  EXPECT_EQ(rows.at("parameters"), full.at("parameters"));
  EXPECT_EQ(rows.begin().key(), "engine");
  // Asserted before front() and back() are called, which need a list that is not empty.
  ASSERT_EQ(published_parameters().size(), 119u);
  EXPECT_EQ(published_parameters().front().name, full.at("parameters").front().at("name"));
  EXPECT_EQ(published_parameters().back().name, full.at("parameters").back().at("name"));
}

// Three embedded texts must agree on one design name: the manual model, the summary and the
// parameter document. The literal pins the name itself, so replacing one text alone, or all three
// with another design, fails here.
TEST(BuiltinDocuments, NameTheDesignTheManualModelCites) {
  auto manual = engine::read_manual_model(engine::builtin_manual_model_text());
  ASSERT_TRUE(manual.has_value());
  const std::string design = manual->instrument.source->at("emberset").get<std::string>();
  EXPECT_EQ(design, "emb-norb44-3c7a91e0b4d2");
  EXPECT_EQ(parse_summary(engine_summary_text())->engine, design);
  const auto doc = nlohmann::json::parse(parameter_document_text());
  EXPECT_EQ(doc.at("engine"), design);
}

// The document lists the stages the engine's catalogue gives the built-in
// design, each entry the stage record's fields in record order.
TEST(BuiltinDocuments, ModelStagesAreTheCataloguesNorb44Stages) {
  const auto doc = nlohmann::ordered_json::parse(parameter_document_text());
  const nlohmann::ordered_json& stages = doc.at("modelStages");
  // The ids and the insertions below are parallel lists, matched by index with the stages. The
  // tenth stage, MODEL_NORB44_CONSOLE, must therefore contain "([5])".
  const std::vector<std::string> ids = {
      "MODEL_NORB44",         "MODEL_NORB44_ROUTER",    "MODEL_NORB44_OSCILLATORS",
      "MODEL_NORB44_FILTERS", "MODEL_NORB44_ENVELOPES", "MODEL_NORB44_LFO",
      "MODEL_NORB44_PELLAM",  "MODEL_NORB44_MODULATION", "MODEL_NORB44_EFFECTS",
      "MODEL_NORB44_CONSOLE"};
  // The numbers follow the stages and not their own order: 1 and 4 each serve two stages, and 5
  // comes last.
  const std::vector<std::string> insertions = {"([1])", "([1])", "([2])", "([3])", "([4])",
                                               "([4])", "([6])", "([7])", "([8])", "([5])"};
  const std::vector<std::string> keys = {"id", "label", "key", "provenance", "pages", "text",
                                         "block"};
  // This has to stop the test on a mismatch, since the loop runs to the number of stages and
  // indexes both ids and insertions with it.
  ASSERT_EQ(stages.size(), ids.size());
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const nlohmann::ordered_json& stage = stages[i];
    std::vector<std::string> order;
    // Collects the keys in document order. With the plain json type they would come sorted,
    // "block" first, and the check of the field order would mean nothing.
    for (const auto& item : stage.items()) order.push_back(item.key());
    EXPECT_EQ(order, keys) << i;
    EXPECT_EQ(stage.at("id"), ids[i]);
    EXPECT_EQ(stage.at("provenance"), "manual model");
    EXPECT_EQ(stage.at("pages").size(), 1u) << ids[i];
    EXPECT_NE(stage.at("text").get<std::string>().find(insertions[i]), std::string::npos) << ids[i];
    EXPECT_TRUE(stage.at("block").is_string()) << ids[i];
  }
  EXPECT_EQ(stages[0].at("text"),
            "the model names a pool of sixteen voices shared by two parts ([1]); the engine "
            "realises sixteen voices, the oldest stolen, each of two oscillators through a left and "
            "a right filter section");
  EXPECT_EQ(stages[0].at("block"), "voice-pool");
}

// Builds the 119 names in document order: 40 for part a at 0 to 39, the same 40 for part b at 40
// to 79, 28 shared ones at 80 to 107, five pattern controls for each part at 108 to 117, and
// voices_active at 118. The fixed indices in the test below rest on this layout, so a name
// inserted early shifts them.
std::vector<std::string> expected_parameter_order() {
  const std::vector<std::string> part = {
      "osc1_wave", "osc1_coarse", "osc1_fine",  "osc1_pw",     "osc1_ss_detune", "osc1_ss_spread",
      "osc2_wave", "osc2_coarse", "osc2_fine",  "osc2_link",   "osc2_depth",     "mix_osc1",
      "mix_osc2",  "mix_noise",   "f_type",     "f_slope",     "f_cutoff",       "f_res",
      "f_env",     "f_key",       "fenv_a",     "fenv_d",      "fenv_s",         "fenv_r",
      "aenv_a",    "aenv_d",      "aenv_s",     "aenv_r",      "lfo_rate",       "lfo_wave",
      "lfo_pitch", "lfo_filter",  "lfo_amp",    "level",       "pan",            "mute",
      "solo",      "send_dist",   "send_spring", "send_delay"};
  std::vector<std::string> order;
  for (const char* prefix : {"a_", "b_"}) {
    for (const std::string& name : part) order.push_back(prefix + name);
  }
  for (const char* name :
       {"mode", "split", "balance", "part_detune", "master", "g_f_type", "g_f_cutoff", "g_f_res",
        "g_f_spread", "g_fenv_a", "g_fenv_d", "g_fenv_s", "g_fenv_r", "g_fenv_amt", "g_lfo_rate",
        "g_lfo_wave", "g_lfo_amt", "fx_dist_drive", "fx_dist_tone", "fx_dist_mix", "fx_spring_mix",
        "fx_spring_drive", "fx_spring_pressure", "fx_delay_mix", "fx_delay_time",
        "fx_delay_feedback", "vox_mode", "vox_glide"}) {
    order.emplace_back(name);
  }
  // The pattern controls come after the shared ones, not with the other controls of their part, so
  // they need a second pass over the prefixes.
  for (const char* prefix : {"a_", "b_"}) {
    for (const char* name : {"pat_on", "pat_rate", "pat_order", "pat_oct", "pat_latch"}) {
      order.push_back(std::string(prefix) + name);
    }
  }
  order.emplace_back("voices_active");
  return order;
}

TEST(PublishedParameters, HoldTheDesignControlsInOrder) {
  auto controls = published_parameters();
  std::vector<std::string> names;
  for (const PublishedControl& control : controls) names.push_back(control.name);
  EXPECT_EQ(names, expected_parameter_order());
  // Later calls hand back the same list, not a fresh read.
  EXPECT_EQ(published_parameters().data(), controls.data());

  std::map<std::string, int> units;
  for (const PublishedControl& control : controls) {
    // A unit not seen before starts at zero in the map, so the first control with it counts as
    // one. The expected counts add up to 119, and 52 controls have an empty unit.
    ++units[control.unit];
    EXPECT_TRUE(control.stage.empty()) << control.name;
  }
  EXPECT_EQ(units, (std::map<std::string, int>{{"", 52}, {"positions", 28}, {"s", 16}, {"Hz", 6},
                                               {"ct", 5}, {"oct", 5}, {"st", 4}, {"note", 1},
                                               {"dB", 1}, {"voices", 1}}));

  const PublishedControl& a_wave = controls[0];
  EXPECT_EQ(a_wave.label, "PART A OSC1 WAVE");
  EXPECT_EQ(a_wave.default_value, 6.0);
  // Index 40 is the first name of part b. It is the counterpart of index 0 but has its own
  // default, 0 where part a has 6.
  EXPECT_EQ(controls[40].name, "b_osc1_wave");
  EXPECT_EQ(controls[40].default_value, 0.0);
  // Index 16 is the seventeenth name of part a, f_cutoff.
  const PublishedControl& cutoff = controls[16];
  EXPECT_EQ(cutoff.name, "a_f_cutoff");
  EXPECT_EQ(cutoff.min, 20.0);
  EXPECT_EQ(cutoff.max, 20000.0);
  EXPECT_EQ(cutoff.default_value, 2400.0);
  EXPECT_EQ(controls[118].label, "VOICES ACTIVE");
}

// Splices the entry unchanged into the parameters array of a small document. It need not be an
// object, so a bare 7 can be tried, and an empty string leaves the array empty.
std::string document_with(const std::string& entry) {
  return R"({"engine":"x","parameters":[)" + entry + R"(],"controlPaths":[],"statedQuantities":1})";
}

TEST(ParseControl, OptionalFieldsTakeTheirDefaults) {
  // The entry has "page" and not "pages", so the list of pages must stay empty. The other extra
  // members, nested ones included, must not stop the read.
  auto read = parse_published(
      document_with(R"({"name":"cut","min":0,"max":1.5,"default":1,"value":3,"set":true,)"
                    R"("page":7,"source":"s","block":{"deep":[1]},"stage":null})"));
  ASSERT_TRUE(read.has_value()) << read.error().message;
  const PublishedControl& control = read->parameters.at(0);
  EXPECT_EQ(control.name, "cut");
  EXPECT_EQ(control.label, "");
  EXPECT_EQ(control.max, 1.5);
  EXPECT_EQ(control.unit, "");
  EXPECT_TRUE(control.pages.empty());
  EXPECT_FALSE(control.range_from_manual);
  // A null stage reads as empty, unlike a null label, which the next test expects to be refused.
  EXPECT_EQ(control.stage, "");

  // Both ends of the 32-bit unsigned range are accepted as page numbers: 0 and 4294967295.
  auto sequencer = parse_published(document_with(
      R"({"name":"s","min":0,"max":1,"default":0,"stage":"sequencer","pages":[0,4294967295]})"));
  ASSERT_TRUE(sequencer.has_value()) << sequencer.error().message;
  EXPECT_EQ(sequencer->parameters.at(0).stage, "sequencer");
  EXPECT_EQ(sequencer->parameters.at(0).pages, (std::vector<std::uint32_t>{0, 4294967295u}));
}

TEST(ParseControl, RefusesWhatTheRecordDoesNotAllow) {
  struct Case {
    const char* entry;
    const char* message_part;
  };
  // The first two page numbers lie one step outside the 32-bit range and give "invalid value"; 1.0
  // is whole but written as a floating-point number, so it is a wrong type. Only part of each
  // message is matched, which leaves the rest of its wording free.
  const Case cases[] = {
      {R"({"name":"c","min":0,"max":1,"default":0,"pages":[-1]})", "invalid value"},
      {R"({"name":"c","min":0,"max":1,"default":0,"pages":[4294967296]})", "invalid value"},
      {R"({"name":"c","min":0,"max":1,"default":0,"pages":[1.0]})", "invalid type"},
      {R"({"name":"c","label":null,"min":0,"max":1,"default":0})", "invalid type: null"},
      {R"({"name":"c","min":0,"max":1})", "missing field `default`"},
      {R"({"name":"c","name":"d","min":0,"max":1,"default":0})", "duplicate field `name`"},
      {R"({"name":"c","min":"0","max":1,"default":0})", "invalid type"},
      {R"({"name":"c","min":0,"max":1,"default":0,"stage":3})", "invalid type"},
      {R"(7)", "struct Control"},
  };
  for (const Case& c : cases) {
    auto read = parse_published(document_with(c.entry));
    ASSERT_FALSE(read.has_value()) << c.entry;
    EXPECT_NE(read.error().message.find(c.message_part), std::string::npos)
        << c.entry << ": " << read.error().message;
  }
  auto no_parameters = parse_published(R"({"engine":"x"})");
  ASSERT_FALSE(no_parameters.has_value());
  EXPECT_NE(no_parameters.error().message.find("missing field `parameters`"), std::string::npos);
  // Text after the closing brace is refused. The parameters array is empty here, so no entry can
  // be the cause.
  EXPECT_FALSE(parse_published(document_with("") + " x").has_value());
}

// A missing exported field reads as an empty string, but one that is present and null is refused.
// Members the record does not know are passed over, such as the array in "extra".
TEST(ParseSummary, ExportedIsOptionalKeyIdIsNot) {
  auto without_exported =
      parse_summary(R"({"engine":"e","instrument":"i","study":"s","keyId":"k","extra":[null]})");
  ASSERT_TRUE(without_exported.has_value()) << without_exported.error().message;
  EXPECT_EQ(without_exported->exported, "");

  auto without_key = parse_summary(R"({"engine":"e","instrument":"i","study":"s"})");
  ASSERT_FALSE(without_key.has_value());
  EXPECT_NE(without_key.error().message.find("missing field `keyId`"), std::string::npos);

  auto null_exported =
      parse_summary(R"({"engine":"e","instrument":"i","study":"s","keyId":"k","exported":null})");
  EXPECT_FALSE(null_exported.has_value());
  auto wrong_root = parse_summary("[]");
  ASSERT_FALSE(wrong_root.has_value());
}

TEST(ParseExportedState, ControlsComeOrderedByNameLastValueWins) {
  // The name "b" comes twice, with 1 and then 3, and 3 is kept. The sorted map then gives a before
  // b, although the text starts with b.
  auto state = parse_exported_state(R"({"controls":{"b":1,"a":2,"b":3},"vintage":{"x":1}})");
  ASSERT_TRUE(state.has_value()) << state.error().message;
  std::vector<std::pair<std::string, double>> order(state->controls.begin(),
                                                    state->controls.end());
  EXPECT_EQ(order, (std::vector<std::pair<std::string, double>>{{"a", 2.0}, {"b", 3.0}}));

  // A patch is an array of exactly two strings, read as first and second. The controls may be left
  // out altogether.
  auto patched = parse_exported_state(R"({"patches":[["out","in"]]})");
  ASSERT_TRUE(patched.has_value()) << patched.error().message;
  ASSERT_EQ(patched->patches.size(), 1u);
  EXPECT_EQ(patched->patches[0].first, "out");
  EXPECT_EQ(patched->patches[0].second, "in");
}

// A repeated name inside controls is allowed, as above, but a repeated controls field is not.
// Patches with one or three ends, or with an end that is not a string, fail the whole read.
TEST(ParseExportedState, RefusesBadControlsAndPatches) {
  for (const char* text : {R"({"controls":{"a":"1"}})", R"({"patches":[["a","b","c"]]})",
                           R"({"patches":[["a"]]})", R"({"patches":[["a",1]]})",
                           R"({"controls":{},"controls":{}})", R"({"patches":"a"})"}) {
    EXPECT_FALSE(parse_exported_state(text).has_value()) << text;
  }
}

TEST(ParseIdManifest, KeysKeepTheirOrder) {
  // The two names are out of alphabetical order on purpose: sorted keys would put a_mute first and
  // fail the comparison.
  auto manifest = parse_id_manifest(R"({"keys":["voices_active","a_mute"],"other":1})");
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  EXPECT_EQ(manifest->keys, (std::vector<std::string>{"voices_active", "a_mute"}));
  auto empty = parse_id_manifest("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->keys.empty());
  // A missing keys field gives an empty list, while a null or repeated one is an error.
  for (const char* text : {R"({"keys":[1]})", R"({"keys":null})", R"({"keys":[],"keys":[]})"}) {
    auto read = parse_id_manifest(text);
    ASSERT_FALSE(read.has_value()) << text;
  }
  auto wrong = parse_id_manifest("3");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_NE(wrong.error().message.find("struct IdManifest"), std::string::npos);
}

}  // namespace
}  // namespace norb44
