#include "engine/src/sound/sound_entry.h"
#include "engine/src/sound/sound_keys.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-model/command_params.h"
#include "engine/pellam/pellam-model/open_sound.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/sound_set.h"
#include "engine/pellam/pellam-model/sound_text.h"
#include "engine/pellam/pellam-model/write.h"
#include "engine/pellam/pellam-model/sound_state.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/src/controls/norb44_controls.h"
#include "engine/src/controls/norb44_route_destinations.h"
#include "engine/src/models/norb44/layer/norb44_material.h"
#include "engine/src/models/norb44/layer/tests/material_files.h"
#include "engine/src/sound/sound_host_values.h"
#include "platform/platform.h"

#include "engine/src/sound/tests/route_destination.h"

namespace engine {
namespace {

using nlohmann::json;

// What the host holds: every one of its parameters at its default.
HostValues host_defaults() {
  HostValues values;
  for (const Norb44Row& row : norb44_rows()) values[row.name] = row.default_value;
  return values;
}

using sound_test::destination_of;

SoundCommandResult ok(const HostValues& values, const json& stored, std::string_view name, const json& params) {
  auto result = apply_sound_command(values, stored, name, params);
  EXPECT_TRUE(result.has_value()) << name << ": " << (result ? std::string() : result.error());
  return result ? *result : SoundCommandResult{};
}

std::string refused(const HostValues& values, const json& stored, std::string_view name, const json& params) {
  auto result = apply_sound_command(values, stored, name, params);
  EXPECT_FALSE(result.has_value()) << name;
  return result ? std::string() : result.error();
}

// ---- the built-ins that only read ----

TEST(SoundEntryReads, AnswerTheStoredDocumentAsItIs) {
  const json old_revision = {{"norb44v", 1}, {"params", {{"a.s1.engine", 3}}}, {"seed", 7}};
  struct Case {
    const char* what;
    const char* name;
    json stored;
    json reply;
  };
  const Case cases[] = {
      {"doc.read with no stored document", "doc.read", json(nullptr), json(nullptr)},
      {"doc.read does not upgrade", "doc.read", old_revision, old_revision},
      {"material.status without materials", "material.status", json::object(), json::array()},
      {"material.status with no document", "material.status", json(nullptr), json::array()},
  };
  for (const Case& c : cases) {
    const SoundCommandResult result = ok(host_defaults(), c.stored, c.name, json{{"ignored", 1}});
    EXPECT_TRUE(pellam::json_identical(result.reply, c.reply)) << c.what << ": " << result.reply.dump();
    EXPECT_EQ(result.label, "") << c.what;
    EXPECT_FALSE(result.doc.has_value()) << c.what;
    EXPECT_TRUE(result.changes.empty()) << c.what;
  }
}

// ---- material.relink ----

TEST(SoundEntryRelink, RefusalsNameWhatIsMissing) {
  const json stored = {{"materials", json::array({{{"id", "m1"}, {"name", "Pad"}, {"path", "/old.wav"}}})}};
  struct Case {
    json stored;
    json params;
    const char* text;
  };
  const Case cases[] = {
      {stored, json{{"path", "/new.wav"}}, "material.relink: the record's id"},
      {stored, json{{"id", 1}, {"path", "/new.wav"}}, "material.relink: the record's id"},
      {stored, json::array({"m1", "/new.wav"}), "material.relink: the record's id"},
      {stored, json{{"id", "m1"}}, "material.relink: the file's path"},
      {stored, json{{"id", "m1"}, {"path", json::array()}}, "material.relink: the file's path"},
      {stored, json{{"id", "m2"}, {"path", "/new.wav"}}, "not-found (-32023): the Sound lists no Material m2"},
      {json::object(), json{{"id", "m1"}, {"path", "/new.wav"}}, "not-found (-32023): the Sound lists no Material m1"},
      {json(nullptr), json{{"id", "m1"}, {"path", "/new.wav"}}, "not-found (-32023): the Sound lists no Material m1"},
      {json{{"materials", json::array({{{"id", "m1"}}})}}, json{{"id", "M1"}, {"path", "/x"}},
       "not-found (-32023): the Sound lists no Material M1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refused(host_defaults(), c.stored, "material.relink", c.params), c.text) << c.params.dump();
  }
}

TEST(SoundEntryRelink, EveryRecordOfTheIdTakesThePath) {
  const json stored = {{"materials", json::array({{{"id", "m1"}, {"name", "First"}, {"path", "/a.wav"}},
                                                  {{"id", "m2"}, {"name", "Other"}, {"path", "/b.wav"}},
                                                  "not a record",
                                                  {{"id", "m1"}, {"name", "Second"}}})}};
  const SoundCommandResult result = ok(host_defaults(), stored, "material.relink", {{"id", "m1"}, {"path", "/c.wav"}});
  EXPECT_EQ(result.label, "Located \"Second\"");
  EXPECT_TRUE(result.reply.is_null());
  EXPECT_TRUE(result.changes.empty());
  ASSERT_TRUE(result.doc.has_value());
  const json& materials = result.doc->at("materials");
  EXPECT_EQ(materials[0]["path"], "/c.wav");
  EXPECT_EQ(materials[1]["path"], "/b.wav");
  EXPECT_EQ(materials[2], "not a record");
  EXPECT_EQ(materials[3]["path"], "/c.wav");
  EXPECT_TRUE(pellam::json_identical(result.doc->at("norb44v"), json(2)));
}

TEST(SoundEntryRelink, ARecordWithoutANameIsLocatedUnnamed) {
  const json stored = {{"materials", json::array({{{"id", "m1"}, {"path", "/a.wav"}}})}};
  const SoundCommandResult result = ok(host_defaults(), stored, "material.relink", {{"id", "m1"}, {"path", "/b.wav"}});
  EXPECT_EQ(result.label, "Located \"\"");
  ASSERT_TRUE(result.doc.has_value());
  EXPECT_EQ(result.doc->at("materials")[0]["path"], "/b.wav");
}

// ---- material.pick ----

TEST(SoundEntryPick, RefusesAMissingTargetThenAMissingPath) {
  const char* target_text = "material.pick: a target (a.s1 .. b.s3, a.hm1.b, a.noi, b.noi or conv1)";
  EXPECT_EQ(refused(host_defaults(), json::object(), "material.pick", {{"target", 1}, {"path", "/x.wav"}}),
            target_text);
  EXPECT_EQ(refused(host_defaults(), json::object(), "material.pick", json(nullptr)), target_text);
  EXPECT_EQ(refused(host_defaults(), json::object(), "material.pick", {{"target", "conv1"}}),
            "material.pick: the file's path");
}

TEST(SoundEntryPick, AnAssignmentRefusalIsTheCommandsOwn) {
  material_test::TempFolder files;
  const std::string path = platform::path_to_utf8(files.path() / "absent.wav");
  HostValues values = host_defaults();
  const auto own = assign_material(json::object(), "conv1", path);
  ASSERT_FALSE(own.has_value());
  EXPECT_EQ(refused(values, json::object(), "material.pick", {{"target", "conv1"}, {"path", path}}), own.error());
  // An engine that reads no Material refuses before any file is opened.
  values["a_s1_engine"] = 1.0;
  const std::string wrong = refused(values, json::object(), "material.pick", {{"target", "a.s1"}, {"path", path}});
  EXPECT_TRUE(wrong.starts_with("wrong-kind (-32020): ")) << wrong;
}

TEST(SoundEntryPick, EndsAsTheAssignmentOfItsRecord) {
  material_test::TempFolder files;
  const std::filesystem::path file = files.path() / "Drop.wav";
  material_test::write_wav(file, material_test::fresh_seed());
  const std::string path = platform::path_to_utf8(file);
  const json stored = {{"norb44v", 2}, {"seed", 3}};
  const HostValues values = host_defaults();

  const SoundCommandResult picked = ok(values, stored, "material.pick", {{"target", "conv1"}, {"path", path}});
  const auto assigned = assign_material(json::object(), "conv1", path);
  ASSERT_TRUE(assigned.has_value()) << assigned.error();
  const SoundCommandResult direct =
      ok(values, stored, "material.assign", {{"target", "conv1"}, {"record", json(assigned->entry)}});
  EXPECT_EQ(picked.label, direct.label);
  EXPECT_TRUE(pellam::json_identical(picked.reply, direct.reply));
  ASSERT_TRUE(picked.doc.has_value());
  ASSERT_TRUE(direct.doc.has_value());
  EXPECT_TRUE(pellam::json_identical(*picked.doc, *direct.doc)) << picked.doc->dump();
  EXPECT_EQ(picked.changes, direct.changes);
  EXPECT_TRUE(picked.doc->contains("materials"));
}

// ---- doc.base ----

TEST(SoundEntryBase, TwiceGivesTheSameBaseAndKeepsTheRoutes) {
  HostValues values = host_defaults();
  values["route_3_src"] = 7.0;
  values["route_3_dst"] = 1.0;
  const SoundCommandResult first = ok(values, json{{"seed", 5}}, "doc.base", json::object());
  EXPECT_EQ(first.label, "Set the base of the Variations");
  EXPECT_TRUE(first.reply.is_null());
  EXPECT_TRUE(first.changes.empty());
  ASSERT_TRUE(first.doc.has_value());
  EXPECT_TRUE(pellam::json_identical(first.doc->at("norb44v"), json(2)));
  ASSERT_TRUE(first.doc->contains("routes"));
  EXPECT_EQ(first.doc->at("routes").size(), 1U);
  EXPECT_EQ(first.doc->at("seed"), 5);

  const SoundCommandResult second = ok(values, *first.doc, "doc.base", json::object());
  ASSERT_TRUE(second.doc.has_value());
  EXPECT_TRUE(pellam::json_identical(first.doc->at("base"), second.doc->at("base")));
  EXPECT_TRUE(pellam::json_identical(*first.doc, *second.doc));
}

// ---- the table commands ----

TEST(SoundEntryTable, UnknownNamesAndRefusalsFailWithTheirText) {
  struct Case {
    const char* name;
    json params;
    const char* text;  // the whole text, or its start when it ends in ": "
  };
  const Case cases[] = {
      {"no.such", json::object(), "no document command no.such"},
      {"Sound.set", json::object(), "no document command Sound.set"},
      {"doc.reads", json::object(), "no document command doc.reads"},
      {"", json::object(), "no document command "},
      {"doc.step", json{{"lane", "tempo"}}, "no lane tempo"},
      {"doc.dice_lane", json{{"lane", ""}}, "no lane "},
      {"var.recall", json{{"n", 9}}, "invalid params (-32602): "},
      {"var.recall", json{{"n", 5}}, "not-found (-32023): "},
      {"route.remove", json{{"slot", 64}}, "not-found (-32023): "},
  };
  for (const Case& c : cases) {
    const std::string text = refused(host_defaults(), json::object(), c.name, c.params);
    if (std::string_view(c.text).ends_with(": ")) {
      EXPECT_TRUE(text.starts_with(c.text)) << c.name << ": " << text;
    } else {
      EXPECT_EQ(text, c.text) << c.name;
    }
  }
}

TEST(SoundEntryTable, TheReturnedDocumentIsRevisionTwoWithoutRoutes) {
  HostValues values = host_defaults();
  values["route_2_src"] = 3.0;
  values["route_2_dst"] = destination_of("a_smp1_start");
  const json stored = {{"norb44v", 1}, {"routes", json::array()}, {"scale", json::array({0})}};
  struct Case {
    const char* name;
    json params;
  };
  const Case cases[] = {
      {"doc.scale", json{{"note", 7}}},
      {"sound.set", json{{"member", "scale"}, {"value", json::array({0, 4})}}},
      {"route.add", json{{"src", "lfo.1"}, {"dst", "a.f1.drive"}, {"amount", 0.5}, {"slot", 9}}},
      {"route.remove", json{{"slot", 2}}},
      {"var.store", json{{"n", 1}}},
      {"doc.rand", json::object()},
  };
  for (const Case& c : cases) {
    const SoundCommandResult result = ok(values, stored, c.name, c.params);
    ASSERT_TRUE(result.doc.has_value()) << c.name;
    EXPECT_TRUE(pellam::json_identical(result.doc->at("norb44v"), json(2))) << c.name;
    EXPECT_FALSE(result.doc->contains("routes")) << c.name;
    EXPECT_FALSE(result.label.empty()) << c.name;
  }
}

TEST(SoundEntryTable, AShorthandRunsAsItsTableCommandAndAdvancesItsCounter) {
  const HostValues values = host_defaults();
  const json stored = {{"scale", json::array({0})}, {"presses", 4}};
  const SoundCommandResult scale = ok(values, stored, "doc.scale", {{"note", 7}});
  const SoundCommandResult direct =
      ok(values, stored, "sound.set", {{"member", "scale"}, {"value", json::array({0, 7})}});
  EXPECT_EQ(scale.label, direct.label);
  ASSERT_TRUE(scale.doc.has_value());
  EXPECT_EQ(scale.doc->at("scale"), json::array({0, 7}));
  EXPECT_EQ(scale.doc->at("presses"), 4);

  const SoundCommandResult rand = ok(values, stored, "doc.rand", json::object());
  ASSERT_TRUE(rand.doc.has_value());
  EXPECT_TRUE(pellam::json_identical(rand.doc->at("presses"), json(5U)));
  const SoundCommandResult dice = ok(values, stored, "doc.dice_xy", json::object());
  ASSERT_TRUE(dice.doc.has_value());
  EXPECT_TRUE(pellam::json_identical(dice.doc->at("dice"), json(1U)));
}

TEST(SoundEntryTable, AnEngineChoiceChangesAsItsHostNumber) {
  // Host choice 5 is the Sound's engine 3 (Sample); its engine 4
  // (Harmonic) is host choice 3.
  HostValues values = host_defaults();
  values["a_s1_engine"] = 5.0;
  const pellam::WorkingDoc st = sound_doc_from_host(values, json::object());
  ASSERT_EQ(st.params.at("a.s1.engine"), 3.0);
  json base = pellam::SoundState::to_json(pellam::SoundState::from_doc(st));
  base["params"]["a.s1.engine"] = 4.0;
  // Of the current revision: an older document's engine numbers would be
  // renumbered on the way in.
  const SoundCommandResult result = ok(values, json{{"norb44v", 2}, {"base", base}}, "var.recall", {{"n", 0}});
  EXPECT_EQ(result.changes, (HostValues{{"a_s1_engine", 3.0}}));
}

TEST(SoundEntryTable, TheVariationsCommandsSeeTheBaseOfTheDocument) {
  // The state holds the voice's own rows once the entry has set the state
  // table: set it first, so that this state and the entry's are alike.
  ensure_state_param_table();
  const HostValues values = host_defaults();
  const pellam::WorkingDoc st = sound_doc_from_host(values, json::object());
  const json current = pellam::SoundState::to_json(pellam::SoundState::from_doc(st));
  // A base the request brings is not this Sound's: recalling the base is
  // recalling the current sound, which changes nothing.
  json foreign = current;
  foreign["params"]["a.f1.cut"] = 123.0;
  const SoundCommandResult result = ok(values, json::object(), "var.recall", {{"n", 0}, {"base", foreign}});
  EXPECT_TRUE(result.changes.empty()) << json(result.changes).dump();
  ASSERT_TRUE(result.doc.has_value());
  ASSERT_TRUE(result.doc->contains("base"));
  EXPECT_TRUE(pellam::json_identical(result.doc->at("base"), current));
}

TEST(SoundEntryTable, AStoreThatWouldTakeTheSavedSoundPast256KBIsRefused) {
  const HostValues values = host_defaults();
  // A base apart from the current sound: a Variation stored now holds the
  // rows that differ, a few hundred bytes.
  json stored = {{"base", {{"params", {{"a.f1.cut", 123.0}}}}}, {"meta", {{"blob", ""}}}};
  const std::size_t bare = pellam::saved_doc_size(sound_doc_from_host(values, stored), pellam::param_table_view());
  struct Case {
    std::size_t room;  // bytes left below 262,144 before the store
    bool stored;
  };
  const Case cases[] = {{10, false}, {1000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    stored["meta"]["blob"] = std::string(262144 - c.room - bare, 'a');
    if (c.stored) {
      const SoundCommandResult result = ok(values, stored, "var.store", {{"n", 1}});
      ASSERT_TRUE(result.doc.has_value());
      EXPECT_LE(pellam::saved_doc_size(sound_doc_from_host(values, *result.doc), pellam::param_table_view()), 262144u);
    } else {
      const std::string refusal = refused(values, stored, "var.store", {{"n", 1}});
      // A size that reads as the limit in KB is told in bytes.
      EXPECT_TRUE((refusal.starts_with("limit (-32021): this edit would make the Sound 256.") &&
                   refusal.ends_with(" KB and a Sound is at most 256.0 KB") &&
                   !refusal.ends_with("256.0 KB and a Sound is at most 256.0 KB")) ||
                  (refusal.starts_with("limit (-32021): this edit would make the Sound 2621") &&
                   refusal.ends_with(" bytes and a Sound is at most 262144 bytes")))
          << refusal;
    }
  }
}

TEST(SoundEntryTable, RoutesReportOnlyTheHostValuesThatDiffer) {
  HostValues values = host_defaults();
  // Slot 3: LFO 1 to the first sample's start, curve "log".
  values["route_3_src"] = 7.0;
  values["route_3_dst"] = destination_of("a_smp1_start");
  values["route_3_curve"] = 2.0;
  const json stored = json::object();

  // Only the amount: a parameter, no route value.
  const SoundCommandResult amount = ok(values, stored, "route.set", {{"slot", 3}, {"amount", 0.25}});
  for (const auto& [key, value] : amount.changes) {
    EXPECT_FALSE(key.starts_with("route_")) << key << " " << value;
  }
  EXPECT_EQ(amount.changes.count("mod_3_amount"), 1U) << json(amount.changes).dump();

  const SoundCommandResult curve = ok(values, stored, "route.set", {{"slot", 3}, {"curve", "exp"}});
  EXPECT_EQ(curve.changes, (HostValues{{"route_3_curve", 1.0}}));

  const SoundCommandResult removed = ok(values, stored, "route.remove", {{"slot", 3}});
  EXPECT_EQ(removed.changes, (HostValues{{"route_3_dst", 0.0}, {"route_3_src", 0.0}, {"route_3_curve", 0.0}}));
}

TEST(SoundEntryTable, ARouteValueTheHostLacksIsZeroAndANaNAlwaysChanges) {
  HostValues values = host_defaults();
  // Slot 4 holds a NaN source with no destination (no row); slot 6's keys
  // are absent, which stands for no route.
  values["route_4_src"] = std::numeric_limits<double>::quiet_NaN();
  values.erase("route_6_src");
  values.erase("route_6_dst");
  values.erase("route_6_curve");
  const SoundCommandResult added = ok(values, json::object(), "route.add",
                                      {{"src", "env.2"}, {"dst", "a.smp1.start"}, {"amount", 0.5}, {"slot", 9}});
  EXPECT_EQ(added.changes.count("route_4_src"), 1U);
  EXPECT_EQ(added.changes.count("route_6_src"), 0U);
  EXPECT_EQ(added.changes.count("route_6_dst"), 0U);
  EXPECT_EQ(added.changes.at("route_9_src"), 4.0);
  EXPECT_EQ(added.changes.at("route_9_dst"), destination_of("a_smp1_start"));
  EXPECT_EQ(added.changes.count("route_9_curve"), 0U);
  for (const auto& [key, value] : added.changes) {
    if (key.starts_with("route_")) {
      EXPECT_TRUE(key.starts_with("route_4_") || key.starts_with("route_9_")) << key << " " << value;
    }
  }
}

// ---- the Sound keys no host parameter carries ----

HostValues with_changes(HostValues values, const SoundCommandResult& result) {
  for (const auto& [key, value] : result.changes) values[key] = value;
  return values;
}

// The Sound as the user sees it after a command: the host values it set
// and the document it handed back.
struct HeldSound {
  HostValues values;
  json doc;
};

HeldSound after(const HostValues& values, const SoundCommandResult& result) {
  return {with_changes(values, result), result.doc.value_or(json::object())};
}

// The Sound file the user saves, opened again into a fresh instance.
HeldSound save_and_reopen(const HeldSound& sound) {
  const pellam::ParamTableView& view = pellam::param_table_view();
  const pellam::WorkingDoc held = sound_doc_from_host(sound.values, sound.doc);
  const std::string text = pellam::write_sound_text(pellam::sound_state_to_document(held, view), view);
  const HostValues fresh = host_defaults();
  return after(fresh, ok(fresh, json::object(), "preset.load", {{"json", text}}));
}

// The text of the Sound file the user saves.
std::string saved_text(const HeldSound& sound) {
  const pellam::ParamTableView& view = pellam::param_table_view();
  return pellam::write_sound_text(pellam::sound_state_to_document(sound_doc_from_host(sound.values, sound.doc), view),
                                  view);
}

// Empty when the reopened Sound saves to `first` again; else the patch from
// the one text to the other.
std::string saved_difference(const std::string& first, const HeldSound& reopened) {
  const std::string again = saved_text(reopened);
  return again == first ? std::string() : json::diff(json::parse(first), json::parse(again)).dump();
}

double sound_value(const HeldSound& sound, const std::string& key) {
  const pellam::WorkingDoc doc = sound_doc_from_host(sound.values, sound.doc);
  return pellam::doc_param_value(doc, pellam::param_table_view(), key);
}

// A Sound file whose document-only keys stand away from their defaults.
const std::vector<std::pair<std::string, double>>& document_only_values() {
  static const std::vector<std::pair<std::string, double>> values = {
      {"b.lay.on", 1.0},    {"b.lay.vol", -40.0},  {"a.lay.pan", -0.5}, {"a.f1.cut", 440.0},
      {"b.f1.type", 7.0},   {"zone.mode", 2.0},    {"zone.xfade", 0.25}, {"a.zone.keyhi", 60.0},
      {"b.lay.voice", 1.0}, {"out.vol", -6.0},
  };
  return values;
}

std::string document_only_file() {
  const pellam::ParamTableView& view = pellam::param_table_view();
  pellam::WorkingDoc doc = sound_doc_from_host(host_defaults(), json::object());
  for (const auto& [key, value] : document_only_values()) doc.params[key] = value;
  return pellam::write_sound_text(pellam::sound_state_to_document(doc, view), view);
}

TEST(SoundEntryDocumentKeys, AnOpenedFileKeepsThemThroughCommandsSaveAndReopen) {
  for (const auto& [key, value] : document_only_values()) {
    ASSERT_TRUE(is_document_only_sound_key(key)) << key;
  }
  const HostValues fresh = host_defaults();
  HeldSound sound = after(fresh, ok(fresh, json::object(), "preset.load", {{"json", document_only_file()}}));
  ASSERT_TRUE(sound.doc.contains("params")) << sound.doc.dump();
  for (const auto& [key, value] : document_only_values()) EXPECT_EQ(sound_value(sound, key), value) << key;

  // A command that touches none of them hands them back unchanged.
  sound = after(sound.values, ok(sound.values, sound.doc, "sound.set", {{"member", "seed"}, {"value", 77}}));
  for (const auto& [key, value] : document_only_values()) EXPECT_EQ(sound_value(sound, key), value) << key;

  const HeldSound reopened = save_and_reopen(sound);
  for (const auto& [key, value] : document_only_values()) EXPECT_EQ(sound_value(reopened, key), value) << key;
  EXPECT_TRUE(pellam::json_identical(reopened.doc.at("params"), sound.doc.at("params")))
      << reopened.doc.at("params").dump() << "\n" << sound.doc.at("params").dump();
}

TEST(SoundEntryDocumentKeys, AStoredValueNeverOverridesAHostParameter) {
  HostValues values = host_defaults();
  values["a_s1_lvl"] = 0.25;
  const json stored = {{"params", {{"a.s1.lvl", 0.75}, {"b.lay.vol", -12.0}, {"b.lay.pan", "left"}, {"no.such", 1.0}}}};
  const pellam::WorkingDoc doc = sound_doc_from_host(values, stored);
  EXPECT_EQ(doc.params.at("a.s1.lvl"), 0.25);
  EXPECT_EQ(doc.params.at("b.lay.vol"), -12.0);
  EXPECT_FALSE(doc.params.contains("b.lay.pan"));
  EXPECT_FALSE(doc.params.contains("no.such"));
  EXPECT_FALSE(doc.sections.contains("params"));
}

TEST(SoundEntryDocumentKeys, LayerBAnswersAsTheDocumentSwitchesIt) {
  const HostValues values = host_defaults();
  // Off, as a new Sound has it: there is nothing of layer B to randomise.
  EXPECT_NE(refused(values, json::object(), "rand.apply", {{"scope", "layer"}, {"layer", "b"}, {"amount", "wild"}})
                .find("Nothing to randomise in Layer B"),
            std::string::npos);
  const SoundCommandResult added = ok(values, json::object(), "layer.init", {{"layer", "B"}});
  EXPECT_EQ(added.label, "Added Layer B");
  const HeldSound on = after(values, added);
  EXPECT_EQ(sound_value(on, "b.lay.on"), 1.0);
  EXPECT_EQ(ok(on.values, on.doc, "layer.init", {{"layer", "B"}}).label, "Initialised Layer B");
  const SoundCommandResult rolled =
      ok(on.values, on.doc, "rand.apply", {{"scope", "layer"}, {"layer", "b"}, {"amount", "wild"}});
  EXPECT_GT(rolled.reply.value("moved", 0U), 0U) << rolled.reply.dump();
}

TEST(SoundEntryDocumentKeys, EveryMoveARandomiseJournalsHappens) {
  // Layer B on, so that the sound-wide run reaches both layers' mixers and
  // first filters too.
  const HostValues values = host_defaults();
  const HeldSound start{values, json{{"params", {{"b.lay.on", 1.0}}}}};
  for (const char* scope : {"sound", "layer"}) {
    SCOPED_TRACE(scope);
    json params = {{"scope", scope}, {"amount", "wild"}, {"seed", 4242}};
    if (std::string_view(scope) == "layer") params["layer"] = "a";
    const SoundCommandResult rolled = ok(start.values, start.doc, "rand.apply", params);
    const HeldSound now = after(start.values, rolled);
    ASSERT_TRUE(rolled.reply.contains("params")) << rolled.reply.dump();
    std::size_t document_only = 0;
    for (const json& move : rolled.reply.at("params")) {
      const std::string key = move.at("key").get<std::string>();
      document_only += is_document_only_sound_key(key) ? 1 : 0;
      if (!move.at("new").is_number()) continue;
      const double wanted = move.at("new").get<double>();
      const std::optional<std::pair<std::string, double>> host = engine_control_pair(key, wanted);
      // A host value reaches the host as its own number; a document value
      // as the document keeps it.
      if (host) {
        EXPECT_EQ(now.values.at(host->first), host->second) << key;
      } else {
        EXPECT_EQ(sound_value(now, key), wanted) << key;
      }
    }
    EXPECT_GT(document_only, 0U) << "the run moved no key only the document carries";
  }
}

TEST(SoundEntryDocumentKeys, ARouteTheHostCannotHoldIsRefusedAndChangesNothing) {
  const HostValues values = host_defaults();
  struct Case {
    const char* dst;
  };
  // The host's routes reach no drawn point or stage either.
  const Case cases[] = {{"a.f1.cut"},   {"mod.1.amount"}, {"zone.xfade"},
                        {"b.lay.vol"},  {"lfo.1.pt2y"},   {"env.1.st3l"}};
  for (const Case& c : cases) {
    const std::string refusal =
        refused(values, json::object(), "route.add", {{"src", "lfo.1"}, {"dst", c.dst}, {"amount", 0.5}});
    EXPECT_EQ(refusal, std::string("not-a-destination (-32602): ") + c.dst +
                           " cannot be modulated (the host's routes do not reach it)");
  }
  // A route that is there cannot be moved onto one either.
  HostValues routed = values;
  routed["route_3_src"] = 7.0;
  routed["route_3_dst"] = destination_of("a_smp1_start");
  EXPECT_FALSE(refused(routed, json::object(), "route.set", {{"slot", 3}, {"dst", "a.f1.cut"}}).empty());
  // And one it holds is made as before.
  const SoundCommandResult added =
      ok(values, json::object(), "route.add", {{"src", "lfo.1"}, {"dst", "a.f1.drive"}, {"amount", 0.5}});
  EXPECT_EQ(added.changes.at("route_1_dst"), destination_of("a_f1_drive"));
}

// Random steps through the entry, as the editor sends them: after each one
// that goes through, the Sound the user would save opens again as it was
// saved, host values and document alike.
TEST(SoundEntryDocumentKeys, EveryStepOfARandomSessionReopensAsSaved) {
  std::mt19937_64 engine(0x5eed'0091);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(engine() % n); };
  const char* const layers[] = {"A", "B"};
  const char* const amounts[] = {"subtle", "medium", "wild"};
  const char* const sources[] = {"lfo.1", "env.2", "mac.m3", "xy.x", "perf.velocity"};
  const char* const destinations[] = {"a.smp1.start", "a.f1.drive", "b.s1.lvl", "lfo.2.rate"};

  const HostValues fresh = host_defaults();
  HeldSound sound = after(fresh, ok(fresh, json::object(), "preset.load", {{"json", document_only_file()}}));
  std::size_t went_through = 0;
  for (int step = 0; step < 60; ++step) {
    std::string name;
    json params = json::object();
    switch (pick(8)) {
      case 0:
        name = "rand.apply";
        params = {{"scope", "sound"}, {"amount", amounts[pick(3)]}, {"seed", engine() % 100000}};
        break;
      case 1:
        name = "rand.apply";
        params = {{"scope", "layer"}, {"layer", layers[pick(2)]}, {"amount", amounts[pick(3)]},
                  {"seed", engine() % 100000}};
        break;
      case 2:
        name = "layer.init";
        params = {{"layer", layers[pick(2)]}};
        break;
      case 3:
        name = "var.store";
        params = {{"n", 1 + pick(8)}};
        break;
      case 4:
        name = "var.recall";
        params = {{"n", pick(9)}};
        break;
      case 5:
        name = "route.add";
        params = {{"src", sources[pick(5)]}, {"dst", destinations[pick(4)]}, {"amount", 0.25}};
        break;
      case 6:
        name = "layer.copy";
        params = pick(2) == 0 ? json{{"from", "A"}, {"to", "B"}} : json{{"from", "B"}, {"to", "A"}};
        break;
      default:
        name = "xy.dice";
        params = {{"seed", engine() % 100000}};
        break;
    }
    SCOPED_TRACE(testing::Message() << "step " << step << ": " << name << " " << params.dump());
    const auto result = apply_sound_command(sound.values, sound.doc, name, params);
    if (!result) continue;
    ++went_through;
    sound = after(sound.values, *result);
    const std::string difference = saved_difference(saved_text(sound), save_and_reopen(sound));
    if (!difference.empty()) FAIL() << "the saved Sound reopens otherwise: " << difference;
  }
  EXPECT_GT(went_through, 30U);
}

// ---- what an opened Sound file brings ----

std::string file_with_params(const json& params) {
  return std::string(R"({"format":"velmor.state","product":"velmor-pellam","schema":1,"kind":"preset","params":)") +
         params.dump() + "}";
}

// The opened file's value of a Sound row.
double opened_value(const pellam::Sound& sound, std::string_view key) {
  const pellam::ParamTableView& view = pellam::param_table_view();
  const std::optional<std::uint16_t> row = pellam::param_row_find(view, key);
  return row ? sound.values.at(*row) : std::numeric_limits<double>::quiet_NaN();
}

struct ChoiceCase {
  std::string key;
  double written;
  double held;   // the Sound's value once opened
  double saved;  // what the file saved from it holds
  std::vector<pellam::SoundNote> notes;
};

// Each file opened alone, then loaded into a fresh instance: the Sound
// holds what the host plays, its notes say so, and it is saved as such.
void expect_opened_choices(const std::vector<ChoiceCase>& cases) {
  ensure_state_param_table();
  const pellam::ParamTableView& view = pellam::param_table_view();
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " written " << c.written);
    const std::string file = file_with_params({{c.key, c.written}});
    const pellam::Opened opened = pellam::open_sound_text(file, view, pellam::kCurrentSoundSchema, {});
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(opened->notes, c.notes);
    EXPECT_EQ(opened_value(opened->sound, c.key), c.held);

    const HostValues fresh = host_defaults();
    const SoundCommandResult loaded = ok(fresh, json::object(), "preset.load", {{"json", file}});
    const HeldSound sound = after(fresh, loaded);
    const std::optional<std::pair<std::string, double>> host = engine_control_pair(c.key, c.held);
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(sound.values.at(host->first), host->second);
    EXPECT_EQ(json::parse(saved_text(sound)).at("params").at(c.key), c.saved);
  }
}

TEST(SoundEntryOpenedFile, AnEngineTheHostCannotHoldOpensAsItsLastWithANote) {
  // The Sound keeps sixteen engine numbers; the host plays six.
  const char* const keys[] = {"a.s1.engine", "a.s2.engine", "a.s3.engine", "b.s1.engine", "b.s2.engine", "b.s3.engine"};
  std::vector<ChoiceCase> cases;
  for (const char* key : keys) {
    for (int written = 6; written <= 15; ++written) {
      cases.push_back({key, static_cast<double>(written), 5.0, 5.0, {{pellam::SoundNoteKind::Adjusted, key}}});
    }
    cases.push_back({key, 5.0, 5.0, 5.0, {}});
    cases.push_back({key, 3.0, 3.0, 3.0, {}});
  }
  expect_opened_choices(cases);
}

TEST(SoundEntryOpenedFile, AnyChoiceTheHostCannotHoldOpensAsItsLastWithANote) {
  using pellam::SoundNoteKind;
  expect_opened_choices({
      {"a.s1.sh1type", 20.0, 12.0, 12.0, {{SoundNoteKind::Adjusted, "a.s1.sh1type"}}},
      {"a.s1.sh1type", 12.0, 12.0, 12.0, {}},
      {"fxa.slot1", 28.0, 25.0, 25.0, {{SoundNoteKind::Adjusted, "fxa.slot1"}}},
      {"lfo.1.shape", 10.0, 7.0, 7.0, {{SoundNoteKind::Adjusted, "lfo.1.shape"}}},
      {"a.pat.order", 9.0, 8.0, 8.0, {{SoundNoteKind::Adjusted, "a.pat.order"}}},
      {"b.md2.exc", 7.0, 6.0, 6.0, {{SoundNoteKind::Adjusted, "b.md2.exc"}}},
      // Past the Sound's own choices: set aside and written back, the row
      // at its default meanwhile.
      {"a.s1.engine", 16.0, 1.0, 16.0, {{SoundNoteKind::SetAside, "a.s1.engine = 16"}}},
  });
}

// Controls of the voice itself, a choice among them, each away from its
// default.
const std::vector<std::pair<std::string, double>>& own_values() {
  static const std::vector<std::pair<std::string, double>> values = {
      {"a_f_cutoff", 500.0}, {"master", 0.2}, {"g_f_type", 2.0}, {"g_f_cutoff", 5000.0}, {"a_osc1_wave", 2.0},
  };
  return values;
}

TEST(SoundEntryOpenedFile, TheVoicesOwnControlsSaveAndReopenAsTheyWere) {
  HeldSound sound{host_defaults(), json::object()};
  for (const auto& [key, value] : own_values()) {
    ASSERT_TRUE(is_extra_state_key(key)) << key;
    ASSERT_NE(sound.values.at(key), value) << key;
    sound.values[key] = value;
  }
  sound.values["a_s1_lvl"] = 0.4;
  const std::string first = saved_text(sound);

  const pellam::ParamTableView& view = pellam::param_table_view();
  const pellam::Opened opened = pellam::open_sound_text(first, view, pellam::kCurrentSoundSchema, {});
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_TRUE(opened->notes.empty()) << opened->notes.size() << " notes, the first " << opened->notes.front().text;

  const HeldSound reopened = save_and_reopen(sound);
  for (const auto& [key, value] : own_values()) EXPECT_EQ(reopened.values.at(key), value) << key;
  // The host holds them; the stored document keeps no second copy.
  EXPECT_FALSE(reopened.doc.contains("unknown")) << reopened.doc.at("unknown").dump();
  EXPECT_EQ(saved_difference(first, reopened), "");
}

TEST(SoundEntryOpenedFile, AnOwnControlOutsideItsRowOpensBroughtIntoItWithANote) {
  const std::string file = file_with_params({{"a_f_cutoff", 90000.0}, {"master", "loud"}});
  const pellam::Opened opened =
      pellam::open_sound_text(file, pellam::param_table_view(), pellam::kCurrentSoundSchema, {});
  ASSERT_TRUE(opened.has_value()) << opened.error();
  const std::vector<pellam::SoundNote> notes{{pellam::SoundNoteKind::Adjusted, "a_f_cutoff"},
                                             {pellam::SoundNoteKind::Adjusted, "master"}};
  EXPECT_EQ(opened->notes, notes);
  const HostValues fresh = host_defaults();
  const SoundCommandResult loaded = ok(fresh, json::object(), "preset.load", {{"json", file}});
  EXPECT_EQ(loaded.changes.at("a_f_cutoff"), 20000.0);
  EXPECT_FALSE(loaded.changes.contains("master"));
}

TEST(SoundEntryOpenedFile, ALockedOwnControlKeepsItsLiveValue) {
  HeldSound saved{host_defaults(), json::object()};
  for (const auto& [key, value] : own_values()) saved.values[key] = value;
  const std::string file = saved_text(saved);
  const HostValues live = host_defaults();
  const json locked = {{"locks", {{"keys", json::array({"a_f_cutoff"})}}}};
  const SoundCommandResult loaded = ok(live, locked, "preset.load", {{"json", file}});
  EXPECT_FALSE(loaded.changes.contains("a_f_cutoff"));
  EXPECT_EQ(loaded.changes.at("master"), 0.2);
}

// A blend of a corner whose Variation routes slot 1 and one whose does not,
// nearer the second: the blend moves the slot's amount, though the nearest
// corner's routes hold no route there.
TEST(SoundEntryRecall, AMorphRecallReopensAsSaved) {
  HostValues values = host_defaults();
  json doc = ok(values, json::object(), "doc.base", json::object()).doc.value_or(json::object());
  values["route_1_src"] = 7.0;
  values["route_1_dst"] = destination_of("a_smp1_start");
  values["mod_1_amount"] = 0.8;
  values["a_s1_lvl"] = 0.3;
  doc = ok(values, doc, "var.store", {{"n", 1}}).doc.value_or(json::object());
  values["route_1_src"] = 0.0;
  values["route_1_dst"] = 0.0;
  values["mod_1_amount"] = 0.0;
  values["a_s1_lvl"] = 0.9;
  doc = ok(values, doc, "var.store", {{"n", 2}}).doc.value_or(json::object());
  doc["corners"] = json::array({1, 2, 1, 2});

  for (const double x : {0.75, 0.6, 1.0}) {
    SCOPED_TRACE(x);
    const SoundCommandResult recalled = ok(values, doc, "var.recall", {{"morph", {{"x", x}, {"y", 0.0}}}});
    const HeldSound held = after(values, recalled);
    ASSERT_EQ(held.values.at("route_1_src"), 0.0);
    EXPECT_EQ(held.values.at("mod_1_amount"), 0.0);
    EXPECT_EQ(saved_difference(saved_text(held), save_and_reopen(held)), "");
  }
  // Nearer the corner with the route, the route and its blended amount stay.
  const HeldSound routed = after(values, ok(values, doc, "var.recall", {{"morph", {{"x", 0.25}, {"y", 0.0}}}}));
  ASSERT_EQ(routed.values.at("route_1_src"), 7.0);
  EXPECT_GT(routed.values.at("mod_1_amount"), 0.0);
  EXPECT_LT(routed.values.at("mod_1_amount"), 0.8);
  EXPECT_EQ(saved_difference(saved_text(routed), save_and_reopen(routed)), "");
}

TEST(SoundEntryTable, NothingRefusedLeavesAResult) {
  // The inputs are copies: a refusal and a success alike leave them as
  // they were.
  const HostValues values = host_defaults();
  const json stored = {{"scale", json::array({0})}};
  const HostValues values_before = values;
  const json stored_before = stored;
  (void)apply_sound_command(values, stored, "doc.scale", {{"note", 3}});
  (void)apply_sound_command(values, stored, "var.recall", {{"n", 4}});
  EXPECT_EQ(values, values_before);
  EXPECT_TRUE(pellam::json_identical(stored, stored_before));
}

}  // namespace
}  // namespace engine
