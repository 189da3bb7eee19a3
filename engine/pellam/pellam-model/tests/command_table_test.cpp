#include "engine/pellam/pellam-model/command_table.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/change_record.h"
#include "engine/pellam/pellam-model/commit.h"
#include "engine/pellam/pellam-model/preset_load.h"
#include "engine/pellam/pellam-model/sound_set.h"
#include "engine/pellam/pellam-model/sound_state.h"
#include "engine/pellam/pellam-model/sound_text.h"
#include "engine/pellam/pellam-model/state_delta.h"
#include "engine/pellam/pellam-model/validate.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-model/write.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;

struct TableRow {
  std::string_view name;
  CommandFamily family;
};

constexpr TableRow kTable[kSoundCommandCount] = {
    {"route.add", CommandFamily::kChange},     {"route.set", CommandFamily::kChange},
    {"route.remove", CommandFamily::kChange},  {"material.assign", CommandFamily::kChange},
    {"lock.set", CommandFamily::kChange},      {"tip.set", CommandFamily::kChange},
    {"sound.set", CommandFamily::kChange},     {"ab.select", CommandFamily::kOwn},
    {"ab.copy", CommandFamily::kChange},       {"map.set", CommandFamily::kChange},
    {"map.clear", CommandFamily::kChange},     {"preset.load", CommandFamily::kOwn},
    {"alg.update", CommandFamily::kChange},    {"layer.init", CommandFamily::kChange},
    {"layer.copy", CommandFamily::kChange},    {"layer.print", CommandFamily::kChange},
    {"section.paste", CommandFamily::kChange}, {"var.store", CommandFamily::kOwn},
    {"var.recall", CommandFamily::kState},     {"var.rebase", CommandFamily::kOwn},
    {"rand.apply", CommandFamily::kState},     {"xy.dice", CommandFamily::kState},
};

TEST(CommandTable, HoldsTheTwentyTwoKindsInOrderWithTheirFamilies) {
  const auto rows = sound_command_table();
  ASSERT_EQ(rows.size(), kSoundCommandCount);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(kTable[i].name);
    EXPECT_EQ(rows[i].name, kTable[i].name);
    EXPECT_EQ(rows[i].family, kTable[i].family);
    EXPECT_EQ(find_sound_command(rows, kTable[i].name), &rows[i]);
    if (rows[i].family == CommandFamily::kChange) {
      EXPECT_EQ(rows[i].redo, &redo_change);
      EXPECT_EQ(rows[i].undo, &undo_change);
    }
  }
}

const WorkingDoc& sample_doc() {
  static const WorkingDoc doc = doc_from_text(
      R"({"name":"Pad","params":{"a.f1.cut":880.0,"mod.2.amount":0.5},)"
      R"("sections":{"meta":{"tips":[]},"routes":[{"dst":"a.f1.cut","slot":2,"src":"lfo.1"}]}})");
  return doc;
}

TEST(CommandTable, EveryRowCarriesItsFourOperations) {
  for (const CommandRow& row : sound_command_table()) {
    SCOPED_TRACE(row.name);
    EXPECT_NE(row.apply, nullptr);
    EXPECT_NE(row.redo, nullptr);
    EXPECT_NE(row.undo, nullptr);
    EXPECT_NE(row.describe, nullptr);
  }
}

TEST(CommandTable, StateRowsReplayTheSidesOfAStateDifference) {
  const ParamTableView& view = param_table_view();
  WorkingDoc changed = sample_doc();
  changed.params["a.f1.cut"] = 440.0;
  changed.params.erase("mod.2.amount");
  const json payloads[] = {
      diff_states(sample_doc(), SoundState::from_doc(changed)),
      json::object(),
      json_from_text(R"({"params":5})"),
      json_from_text(R"({"params":[{"key":7}]})"),
      json::array(),
  };
  for (const CommandRow& row : sound_command_table()) {
    if (row.family != CommandFamily::kState) continue;
    SCOPED_TRACE(row.name);
    for (const json& payload : payloads) {
      SCOPED_TRACE(common::to_json_text(payload));
      for (const bool redo : {true, false}) {
        WorkingDoc by_row = sample_doc();
        WorkingDoc direct = sample_doc();
        const auto got = (redo ? row.redo : row.undo)(by_row, payload, view);
        const auto want = replay_state_delta(direct, payload, redo ? "new" : "old");
        ASSERT_EQ(got.has_value(), want.has_value());
        if (!got) {
          EXPECT_EQ(got.error(), want.error());
        }
        EXPECT_EQ(working_doc_text(by_row), working_doc_text(direct));
      }
    }
  }
}

TEST(CommandTable, ChangeRowsReplayTheSidesOfAChangeRecord) {
  const ParamTableView& view = param_table_view();
  WorkingDoc changed = sample_doc();
  changed.name = "Pad 2";
  changed.sections.erase("routes");
  changed.sections["meta"]["tips"] = json::array({json::object()});
  const json record = doc_delta(sample_doc(), changed, false);
  WorkingDoc doc = sample_doc();
  ASSERT_TRUE(redo_change(doc, record, view));
  EXPECT_EQ(working_doc_text(doc), working_doc_text(changed));
  ASSERT_TRUE(undo_change(doc, record, view));
  EXPECT_EQ(working_doc_text(doc), working_doc_text(sample_doc()));
}

// ---- the dispatcher, through rows of the test's own -------------------------

// {"key", "value"}: sets one parameter through the commit step.
CommandResult<json> apply_set(const WorkingDoc& doc, const json& params, const ParamTableView&) {
  if (!params.is_object()) return std::unexpected(invalid_params("the parameters are an object"));
  const std::string key = params.at("key").get<std::string>();
  const double value = params.at("value").get<double>();
  return commit_sound_edit(doc, json{{"what", key}}, [&](WorkingDoc& copy) -> CommandResult<void> {
    copy.params[key] = value;
    return {};
  });
}

std::string describe_set(const json& payload, const ParamTableView&) {
  return "Set " + payload.value("what", std::string());
}

// {"kind": index}: refuses with that kind of error.
CommandResult<json> apply_refuse(const WorkingDoc&, const json& params, const ParamTableView&) {
  constexpr std::array<CommandErrorKind, 6> kinds = {kInvalidParams, kWrongKind, kLimit, kTaken, kNotFound, kUnreadable};
  return std::unexpected(command_error(kinds[params.at("kind").get<std::size_t>()], "refused \xc2\xb7 here"));
}

// A payload whose redo gets as far as its last item.
CommandResult<json> apply_unreplayable(const WorkingDoc&, const json&, const ParamTableView&) {
  return json_from_text(
      R"({"name":{"new":"X","old":""},"params":[{"key":"a","new":9.0,"old":null}],)"
      R"("routes":{"added":[],"removed":[]},"ext":[{"new":1,"old":null,"p":["a"]},{"new":1,"p":[]}]})");
}

// Hands back what it was given, for the dispatcher's "base".
CommandResult<json> apply_probe(const WorkingDoc&, const json& params, const ParamTableView&) {
  return json{{"seen", params}};
}

std::string describe_fixed(const json&, const ParamTableView&) { return "Probed"; }

const CommandRow kTestRows[] = {
    {"test.set", CommandFamily::kChange, &apply_set, &redo_change, &undo_change, &describe_set},
    {"test.refuse", CommandFamily::kChange, &apply_refuse, &redo_change, &undo_change, &describe_fixed},
    {"test.unreplayable", CommandFamily::kChange, &apply_unreplayable, &redo_change, &undo_change, &describe_fixed},
    {"var.probe", CommandFamily::kChange, &apply_probe, &redo_change, &undo_change, &describe_fixed},
    {"var.refuse", CommandFamily::kChange, &apply_refuse, &redo_change, &undo_change, &describe_fixed},
};

TEST(SoundCommandDispatch, NamesAreLookedUpWholeAndByteForByte) {
  const char* const names[] = {"Test.set",  "TEST.SET", " test.set", "test.set ", "test.se", "test",
                               "test.set\n", "",        "test.set.", "route.add", "\xef\xbc\xb4\x65st.set"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    WorkingDoc doc = sample_doc();
    const auto result = run_sound_command(kTestRows, doc, name, json_from_text(R"({"key":"a","value":1})"),
                                          param_table_view());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::string("no document command ") + name);
    EXPECT_EQ(working_doc_text(doc), working_doc_text(sample_doc()));
  }
  WorkingDoc doc = sample_doc();
  const auto global = run_sound_command(doc, "Route.add", json::object(), param_table_view());
  ASSERT_FALSE(global);
  EXPECT_EQ(global.error(), "no document command Route.add");
}

TEST(SoundCommandDispatch, AnErrorIsItsKindCodeAndMessageAndChangesNothing) {
  const char* const texts[] = {
      "invalid params (-32602): refused \xc2\xb7 here", "wrong-kind (-32020): refused \xc2\xb7 here",
      "limit (-32021): refused \xc2\xb7 here",          "taken (-32022): refused \xc2\xb7 here",
      "not-found (-32023): refused \xc2\xb7 here",      "unreadable (-32024): refused \xc2\xb7 here",
  };
  for (std::size_t kind = 0; kind < std::size(texts); ++kind) {
    SCOPED_TRACE(texts[kind]);
    WorkingDoc doc = sample_doc();
    const auto result = run_sound_command(kTestRows, doc, "test.refuse", json{{"kind", kind}}, param_table_view());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), texts[kind]);
    EXPECT_EQ(working_doc_text(doc), working_doc_text(sample_doc()));
  }
}

TEST(SoundCommandDispatch, ARedoThatFailsLeavesTheDocumentAsItWas) {
  WorkingDoc doc = sample_doc();
  const auto result = run_sound_command(kTestRows, doc, "test.unreplayable", json::object(), param_table_view());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "invalid params (-32602): the row's payload is malformed (ext path)");
  EXPECT_EQ(working_doc_text(doc), working_doc_text(sample_doc()));
}

struct SetCase {
  const char* what;
  const char* params;
  const char* payload;
  double value;
};

const SetCase kSetCases[] = {
    {"a change", R"({"key":"a.f1.cut","value":220})",
     R"({"params":[{"key":"a.f1.cut","new":220.0,"old":880.0}],"what":"a.f1.cut"})", 220.0},
    {"a value set to what it was replays as no change", R"({"key":"a.f1.cut","value":880.0})",
     R"({"what":"a.f1.cut"})", 880.0},
};

TEST(SoundCommandDispatch, TheDocumentBecomesWhatRedoMadeOfThePayload) {
  for (const SetCase& test : kSetCases) {
    SCOPED_TRACE(test.what);
    WorkingDoc doc = sample_doc();
    const auto result = run_sound_command(kTestRows, doc, "test.set", json_from_text(test.params), param_table_view());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->name, "test.set");
    EXPECT_EQ(result->sentence, "Set a.f1.cut");
    EXPECT_EQ(common::to_json_text(result->payload), test.payload);
    EXPECT_EQ(doc.params.at("a.f1.cut"), test.value);
    ASSERT_TRUE(undo_change(doc, result->payload, param_table_view()));
    EXPECT_EQ(working_doc_text(doc), working_doc_text(sample_doc()));
  }
}

struct BaseCase {
  const char* what;
  bool doc_has_base;
  const char* params;
  bool params_get_base;
};

const BaseCase kBaseCases[] = {
    {"an object gains the base", false, R"({"slot":1})", true},
    {"a base the request carried is replaced", false, R"({"base":{"params":{}},"slot":1})", true},
    {"the document's own base is handed on", true, R"({"base":7})", true},
    {"an array reaches apply unchanged", false, R"([1,{"base":2}])", false},
    {"null reaches apply unchanged", false, "null", false},
    {"a number reaches apply unchanged", true, "5", false},
    {"a text reaches apply unchanged", false, R"("base")", false},
};

TEST(SoundCommandDispatch, VariationsKindsAreGivenTheBase) {
  const json stored_base = json_from_text(R"({"assign":{},"params":{"a.f1.cut":100.0},"routes":{}})");
  for (const BaseCase& test : kBaseCases) {
    SCOPED_TRACE(test.what);
    WorkingDoc doc = sample_doc();
    if (test.doc_has_base) doc.sections["base"] = stored_base;
    const json base = test.doc_has_base ? stored_base : SoundState::to_json(SoundState::from_doc(doc));
    const json params = json_from_text(test.params);

    const auto result = run_sound_command(kTestRows, doc, "var.probe", params, param_table_view());
    ASSERT_TRUE(result) << result.error();
    json want = params;
    if (test.params_get_base) want["base"] = base;
    EXPECT_EQ(common::to_json_text(result->payload.at("seen")), common::to_json_text(want));
    ASSERT_TRUE(doc.sections.contains("base"));
    EXPECT_EQ(common::to_json_text(doc.sections.at("base")), common::to_json_text(base));
    WorkingDoc without_base = doc;
    without_base.sections.erase("base");
    EXPECT_EQ(working_doc_text(without_base), working_doc_text(sample_doc()));
  }
}

TEST(SoundCommandDispatch, ARefusedVariationsKindAddsNoBase) {
  WorkingDoc doc = sample_doc();
  const auto result = run_sound_command(kTestRows, doc, "var.refuse", json{{"kind", 2}}, param_table_view());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "limit (-32021): refused \xc2\xb7 here");
  EXPECT_EQ(working_doc_text(doc), working_doc_text(sample_doc()));
}

TEST(SoundCommandDispatch, TestRowsKeepTheRowRulesOnRandomDocuments) {
  roundtrip::DocGenerator generator(0x7ab1e);
  const char* const keys[] = {"a.f1.cut", "zz.unknown", "mod.7.amount", "out.vol"};
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    const WorkingDoc doc = generator.next();
    const json params = {{"key", keys[i % 4]}, {"value", i % 3 == 0 ? -0.0 : i * 0.25}};
    EXPECT_TRUE(roundtrip::check_row(kTestRows[0], doc, params, param_table_view()));
    EXPECT_FALSE(roundtrip::check_row(kTestRows[1], doc, json{{"kind", i % 6}}, param_table_view()));
  }
}

// The Sound file the editor saves from a held document.
std::string saved_text(const WorkingDoc& doc) {
  const ParamTableView& view = param_table_view();
  return write_sound_text(write_sound_document(sound_from_held_doc(doc, view).sound, view, false), view);
}

WorkingDoc run_ok(WorkingDoc doc, std::string_view name, const json& params) {
  const auto done = run_sound_command(doc, name, params, param_table_view());
  EXPECT_TRUE(done) << name << ": " << (done ? std::string() : done.error());
  return doc;
}

// The saved text opened again, as the editor opens a file: through
// preset.load.
WorkingDoc reopened(const WorkingDoc& doc) {
  const std::string text = saved_text(doc);
  // Every Sound the system saves opens again: 262,144 bytes at most.
  EXPECT_LE(text.size(), 262144u);
  return run_ok(WorkingDoc{}, "preset.load", json{{"json", text}});
}

std::string section_text(const WorkingDoc& doc, const std::string& name) {
  const auto found = doc.sections.find(name);
  return found == doc.sections.end() ? "absent" : common::to_json_text(found->second);
}

// The Init Sound with its base, so that a Variation stored later holds
// every row moved since.
WorkingDoc init_sound_with_base() {
  WorkingDoc doc = run_ok(WorkingDoc{}, "preset.load", json{{"builtin", kBuiltinInitName}});
  doc.sections["base"] = SoundState::to_json(SoundState::from_doc(doc));
  return doc;
}

// The size of the live Sound stored as a Variation under `name`, or none
// when the store is refused.
std::optional<std::size_t> stored_size(const WorkingDoc& doc, const std::string& name) {
  const json params = {{"n", 8}, {"name", name}, {"base", doc.sections.at("base")}};
  const CommandResult<json> payload = find_sound_command(sound_command_table(), "var.store")->apply(doc, params, param_table_view());
  if (!payload) return std::nullopt;
  return (*payload)["size"].get<std::size_t>();
}

// Rows moved off their defaults, in table order, skipping any move that
// would take the stored Variation (one-letter name) above `most`, until it
// takes at least `least` bytes. Gives that size.
std::size_t move_rows_into(WorkingDoc& doc, std::size_t least, std::size_t most) {
  const ParamTableView& view = param_table_view();
  std::size_t size = stored_size(doc, "x").value_or(0);
  for (std::uint16_t index = 0; index < view.len() && size < least; ++index) {
    const std::string key(view.key(index));
    if (key == "a.f1.res") continue;  // left for the finest steps
    // An end of the row's range that the row takes and that is not its
    // default: a value a saved file keeps as it is.
    std::optional<double> moved_to;
    const auto [low, high] = view.range(index);
    for (const double end : {static_cast<double>(high), static_cast<double>(low)}) {
      if (!moved_to && end != view.default_value(index) && check_param_value(view, index, end)) moved_to = end;
    }
    if (!moved_to) continue;
    const WorkingDoc before = doc;
    doc.params[key] = *moved_to;
    const std::optional<std::size_t> moved = stored_size(doc, "x");
    if (!moved || *moved > most) {
      doc = before;
    } else {
      size = *moved;
    }
  }
  EXPECT_GE(size, least);
  return size;
}

TEST(SoundSize, AVariationStoreThatWouldTakeTheSavedSoundPast256KBIsRefused) {
  WorkingDoc doc = run_ok(init_sound_with_base(), "sound.set",
                          json{{"member", "meta"}, {"owner", "blob"}, {"value", std::string(200 * 1024, 'a')}});
  // Each Variation under the limit of 8,192 bytes, but eight of them
  // would not fit beside a meta of 200 KB.
  const std::size_t each = move_rows_into(doc, 7600, 8192);
  ASSERT_LE(each, 8192u);

  std::vector<int> stored;
  std::optional<std::string> refusal;
  for (int n = 1; n <= 8; ++n) {
    WorkingDoc next = doc;
    const auto done = run_sound_command(next, "var.store", json{{"n", n}}, param_table_view());
    if (!done) {
      refusal = done.error();
      EXPECT_EQ(working_doc_text(next), working_doc_text(doc)) << "a refused store leaves no trace";
      continue;
    }
    ASSERT_FALSE(refusal) << "a store after a refused one fits no better";
    stored.push_back(n);
    doc = std::move(next);
  }
  ASSERT_FALSE(stored.empty());
  ASSERT_TRUE(refusal);
  EXPECT_TRUE(refusal->starts_with("limit (-32021): this edit would make the Sound 2")) << *refusal;
  EXPECT_TRUE(refusal->ends_with(" KB and a Sound is at most 256.0 KB")) << *refusal;

  // Saved and opened again, every stored Variation is still there.
  const WorkingDoc again = reopened(doc);
  EXPECT_EQ(section_text(again, "variations"), section_text(doc, "variations"));
  for (const int n : stored) {
    SCOPED_TRACE(n);
    run_ok(again, "var.recall", json{{"n", n}});
  }
}

TEST(SoundSize, ASoundFileThatWouldBeWrittenBackPast256KBIsNotLoaded) {
  // Few rows set: the file fits, but written back with every row it would
  // not.
  std::string text =
      R"({"format":"velmor.state","product":"velmor-pellam","schema":1,"kind":"preset","name":"Big",)"
      R"("params":{"a.f1.cut":880.0},"meta":{"blob":""}})";
  text.insert(text.size() - 3, 256130 - text.size(), 'a');
  ASSERT_EQ(text.size(), 256130u);

  WorkingDoc doc = init_sound_with_base();
  const WorkingDoc held = doc;
  const auto loaded = run_sound_command(doc, "preset.load", json{{"json", text}}, param_table_view());
  ASSERT_FALSE(loaded);
  // The file itself is within the limit and opens; the Sound it would
  // leave is what cannot be saved, and the refusal says so.
  const std::string prefix = "limit (-32021): this edit would make the Sound ";
  const std::string suffix = " KB and a Sound is at most 256.0 KB";
  ASSERT_TRUE(loaded.error().starts_with(prefix)) << loaded.error();
  ASSERT_TRUE(loaded.error().ends_with(suffix)) << loaded.error();
  // The size named is the written one, not the file's 250.1 KB.
  const std::string figure = loaded.error().substr(prefix.size(), loaded.error().size() - prefix.size() - suffix.size());
  EXPECT_GT(std::stod(figure), 256.0) << figure;
  EXPECT_EQ(working_doc_text(doc), working_doc_text(held));
}

// One more letter of name or digit of value, until the stored Variation
// takes exactly `bytes` bytes; gives the name, or none.
std::optional<std::string> name_for_exact_size(WorkingDoc& doc, std::size_t bytes) {
  std::string digits = "0.";
  for (int places = 1; places <= 15; ++places) {
    digits += '1';
    doc.params["a.f1.res"] = std::stod(digits);
    for (std::size_t letters = 1; letters <= 12; ++letters) {
      const std::string name(letters, 'v');
      if (stored_size(doc, name) == bytes) return name;
    }
  }
  return std::nullopt;
}

TEST(SoundSize, ARenameThatWouldTakeAVariationPast8192BytesIsRefused) {
  WorkingDoc doc = init_sound_with_base();
  move_rows_into(doc, 8192 - 40, 8192 - 15);
  const std::optional<std::string> name = name_for_exact_size(doc, 8192);
  ASSERT_TRUE(name);
  doc = run_ok(doc, "var.store", json{{"n", 1}, {"name", *name}});
  ASSERT_EQ(common::json_text_size(doc.sections.at("variations").at(0)), 8192u);

  struct Case {
    std::string name;
    bool renamed;
  };
  std::string euros;
  for (int i = 0; i < 12; ++i) euros += "\xe2\x82\xac";
  const Case cases[] = {
      {"", true},
      {std::string(name->size(), 'w'), true},
      // As many characters, one byte more.
      {"\xc3\xa9" + name->substr(1), false},
      {euros, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkingDoc renamed = doc;
    const auto done =
        run_sound_command(renamed, "var.store", json{{"op", "rename"}, {"n", 1}, {"name", c.name}}, param_table_view());
    if (!c.renamed) {
      ASSERT_FALSE(done);
      const std::size_t bytes = 8192 - name->size() + c.name.size();
      EXPECT_TRUE(done.error().starts_with("limit (-32021): Variation 1 would take " + std::to_string(bytes) +
                                           " bytes; a Variation holds at most 8192 (about "))
          << done.error();
      EXPECT_TRUE(done.error().ends_with(" controls). Save this as a new Sound instead.")) << done.error();
      EXPECT_EQ(working_doc_text(renamed), working_doc_text(doc));
    } else {
      ASSERT_TRUE(done) << done.error();
    }
    // Whatever the rename did, the Variation comes back from the saved file.
    const WorkingDoc again = reopened(renamed);
    EXPECT_EQ(section_text(again, "variations"), section_text(renamed, "variations"));
    const WorkingDoc recalled = run_ok(again, "var.recall", json{{"n", 1}});
    EXPECT_EQ(recalled.params.at("a.f1.res"), doc.params.at("a.f1.res"));
  }
}

}  // namespace
}  // namespace pellam
