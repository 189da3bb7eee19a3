#include "engine/src/sound/sound_entry.h"
#include "engine/src/sound/sound_keys.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-model/sound_set.h"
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
      {"route.add", json{{"src", "lfo.1"}, {"dst", "a.f1.cut"}, {"amount", 0.5}, {"slot", 9}}},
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
      EXPECT_TRUE(refusal.starts_with("limit (-32021): this edit would make the Sound 256.")) << refusal;
      EXPECT_TRUE(refusal.ends_with(" KB and a Sound is at most 256.0 KB")) << refusal;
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
