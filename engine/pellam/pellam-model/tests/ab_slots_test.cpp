#include "engine/pellam/pellam-model/ab_slots.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/command_table.h"
#include "engine/pellam/pellam-model/open_sound.h"
#include "engine/pellam/pellam-model/row_sentences.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-model/tests/row_cases.h"
#include "engine/pellam/pellam-model/write.h"
#include "engine/pellam/pellam-params/param_row.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;

// The first row kept outside the Sound, and a value of it that is not its
// default.
std::string project_key() {
  const ParamTableView& view = param_table_view();
  for (std::uint16_t i = 0; i < view.len(); ++i) {
    if ((view.flags(i) & param_flags::kProject) != 0) return std::string(view.key(i));
  }
  return {};
}

double off_default(const std::string& key) {
  const ParamTableView& view = param_table_view();
  const std::uint16_t row = *view.find(key);
  const auto [low, high] = view.range(row);
  return view.default_value(row) == high ? low : high;
}

// A live Sound with instrument members beside it: "locks", "maps", a
// parameter kept outside the Sound and one member no command knows.
WorkingDoc instrument_doc(std::optional<json> slot, std::optional<json> other) {
  WorkingDoc doc = doc_from_text(
      R"({"name":"Glass","params":{"a.f1.cut":1234.5,"lfo.1.rate":3.5,"no.such.row":2.0},)"
      R"("sections":{"seed":4242,"macros":{"mac.m1":"Shine"},"locks":{"keys":["a.f1.cut"]},)"
      R"("maps":[{"cc":1,"chan":255,"key":"a.f1.cut","mode":"pickup"}],"x.extra":[1,2]}})");
  doc.params[project_key()] = off_default(project_key());
  if (slot) doc.sections["slot"] = *slot;
  if (other) doc.sections["other"] = *other;
  return doc;
}

json other_sound() {
  return json_from_text(R"({"format":"velmor.state","product":"velmor-pellam","schema":1,"kind":"preset",)"
                        R"("name":"Brass","seed":77,"params":{"lfo.1.rate":0.5},"macros":{"mac.m2":"Blow"}})");
}

TEST(AbSlots, LiveSlotIsBOnlyForTheTextB) {
  const struct {
    const char* slot;  // JSON text; null: no member
    const char* letter;
  } cases[] = {{nullptr, "A"}, {R"("B")", "B"}, {R"("A")", "A"}, {R"("b")", "A"},
               {R"("BB")", "A"}, {"2", "A"},    {"null", "A"},   {R"(["B"])", "A"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot != nullptr ? c.slot : "none");
    WorkingDoc doc;
    if (c.slot != nullptr) doc.sections["slot"] = json_from_text(c.slot);
    EXPECT_EQ(live_slot(doc), c.letter);
  }
}

TEST(AbSlots, ClearingTakesOnlyTheSoundContent) {
  const ParamTableView& view = param_table_view();
  WorkingDoc doc = instrument_doc(json("B"), other_sound());
  for (const std::string_view name : kSoundContentSections) doc.sections[std::string(name)] = json::object();
  clear_sound_content(doc, view);
  EXPECT_EQ(doc.name, "");
  EXPECT_EQ(doc.params.size(), 1u);
  EXPECT_TRUE(doc.params.contains(project_key()));
  std::vector<std::string> left;
  for (const auto& [name, value] : doc.sections) left.push_back(name);
  EXPECT_EQ(left, (std::vector<std::string>{"locks", "maps", "other", "slot", "x.extra"}));
}

struct SelectCase {
  const char* what;
  std::optional<json> slot;
  std::optional<json> other;
  const char* to;
};

// Every row check of the table (apply leaves the document, redo then undo
// gives it back byte for byte), then what the switch made of it.
TEST(AbSelect, SwitchesTheSoundContentAndKeepsTheInstrument) {
  const ParamTableView& view = param_table_view();
  const SelectCase cases[] = {
      {"the first switch, no slot member yet", std::nullopt, std::nullopt, "B"},
      {"from B back to A", json("B"), other_sound(), "A"},
      {"a slot b counts as A", json("b"), other_sound(), "B"},
      {"a slot 2 counts as A", json(2), std::nullopt, "B"},
      {"a stored other that is no Sound document", json("A"), json(5), "B"},
  };
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.what);
    const WorkingDoc doc = instrument_doc(c.slot, c.other);
    const CommandRow* select = find_sound_command(sound_command_table(), "ab.select");
    ASSERT_NE(select, nullptr);
    const CommandResult<json> payload = roundtrip::check_row(*select, doc, json::object(), view);
    ASSERT_TRUE(payload.has_value());
    WorkingDoc after = doc;
    ASSERT_TRUE(ab_select_redo(after, *payload, view).has_value());

    EXPECT_EQ(after.sections.at("slot"), json(c.to));
    EXPECT_TRUE(json_identical(after.sections.at("other"), sound_state_to_document(doc, view)));
    // The target's Sound is live, normalised as an opened file is.
    const json& target = c.other ? *c.other : sound_state_to_document(doc, view);
    const WorkingDoc form = sound_doc_parts(sound_from_document(target, view).sound, view);
    EXPECT_EQ(after.name, form.name);
    for (const std::string_view name : kSoundContentSections) {
      const auto want = form.sections.find(std::string(name));
      const auto got = after.sections.find(std::string(name));
      ASSERT_EQ(want == form.sections.end(), got == after.sections.end()) << name;
      if (got != after.sections.end()) {
        EXPECT_TRUE(json_identical(got->second, want->second)) << name;
      }
    }
    for (const char* kept : {"locks", "maps", "x.extra"}) {
      EXPECT_TRUE(json_identical(after.sections.at(kept), doc.sections.at(kept))) << kept;
    }
    EXPECT_EQ(after.params.at(project_key()), doc.params.at(project_key()));
    EXPECT_EQ(after.params.at("lfo.1.rate"), form.params.at("lfo.1.rate"));
    EXPECT_FALSE(after.params.contains("no.such.row"));
    EXPECT_EQ(ab_select_describe(*payload, view), std::string("Switched to ") + c.to);
  }
}

TEST(AbSelect, TwoSwitchesExchangeTheSlots) {
  const ParamTableView& view = param_table_view();
  WorkingDoc doc = instrument_doc(std::nullopt, std::nullopt);
  ASSERT_TRUE(run_sound_command(doc, "ab.select", json::object(), view).has_value());
  doc.name = "Changed in B";
  const json b_sound = sound_state_to_document(doc, view);
  const json a_sound = doc.sections.at("other");
  const auto back = run_sound_command(doc, "ab.select", json::object(), view);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->sentence, "Switched to A");
  EXPECT_EQ(doc.sections.at("slot"), json("A"));
  EXPECT_EQ(doc.name, "Glass");
  EXPECT_TRUE(json_identical(doc.sections.at("other"), b_sound));
  EXPECT_TRUE(json_identical(sound_state_to_document(doc, view), a_sound));
}

TEST(AbSelect, UndoRemovesWhatTheSwitchAdded) {
  const ParamTableView& view = param_table_view();
  const WorkingDoc doc = instrument_doc(std::nullopt, std::nullopt);
  const json payload = *ab_select_apply(doc, json::object(), view);
  EXPECT_EQ(payload.at("had_slot"), json(false));
  EXPECT_TRUE(payload.at("other").is_null());
  WorkingDoc after = doc;
  ASSERT_TRUE(ab_select_redo(after, payload, view).has_value());
  ASSERT_TRUE(ab_select_undo(after, payload, view).has_value());
  EXPECT_FALSE(after.sections.contains("other"));
  EXPECT_FALSE(after.sections.contains("slot"));
  EXPECT_EQ(working_doc_text(after), working_doc_text(doc));
}

TEST(AbSelect, UndoKeepsTheSlotMemberAsItWas) {
  // A slot "b" reads as A; undo gives back "b", not the letter.
  const ParamTableView& view = param_table_view();
  const WorkingDoc doc = instrument_doc(json("b"), std::nullopt);
  const json payload = *ab_select_apply(doc, "ignored", view);
  EXPECT_EQ(payload.at("from"), json("A"));
  WorkingDoc after = doc;
  ASSERT_TRUE(ab_select_redo(after, payload, view).has_value());
  ASSERT_TRUE(ab_select_undo(after, payload, view).has_value());
  EXPECT_EQ(after.sections.at("slot"), json("b"));

  // A payload that carries only the letter gets the letter back.
  json letter_only = payload;
  letter_only.erase("old_slot");
  ASSERT_TRUE(ab_select_undo(after, letter_only, view).has_value());
  EXPECT_EQ(after.sections.at("slot"), json("A"));
  letter_only.erase("from");
  ASSERT_TRUE(ab_select_undo(after, letter_only, view).has_value());
  EXPECT_TRUE(after.sections.at("slot").is_null());
}

TEST(AbSelect, UndoReadsParametersThatAreNoNumberAsZero) {
  const ParamTableView& view = param_table_view();
  WorkingDoc doc = instrument_doc(std::nullopt, std::nullopt);
  json payload = *ab_select_apply(doc, json::object(), view);
  payload["cur_raw"]["params"]["lfo.1.rate"] = "fast";
  payload["cur_raw"]["params"]["a.f1.cut"] = nullptr;
  ASSERT_TRUE(ab_select_undo(doc, payload, view).has_value());
  EXPECT_EQ(doc.params.at("lfo.1.rate"), 0.0);
  EXPECT_EQ(doc.params.at("a.f1.cut"), 0.0);
  EXPECT_EQ(doc.params.at(project_key()), off_default(project_key()));
}

TEST(AbSelect, MalformedPayloadsAreRefusedAndChangeNothing) {
  const ParamTableView& view = param_table_view();
  const WorkingDoc doc = instrument_doc(json("B"), other_sound());
  const json good = *ab_select_apply(doc, json::object(), view);
  const struct {
    const char* what;
    bool redo;
    const char* member;  // taken from "cur_raw" when it holds a dot
    json value;          // null with `remove`: the member is taken away
    bool remove;
    const char* message;
  } cases[] = {
      {"redo without cur_norm", true, "cur_norm", nullptr, true, "the row's payload is malformed (cur_norm)"},
      {"redo with a to that is no text", true, "to", 1, false, "the row's payload is malformed (to)"},
      {"redo without to", true, "to", nullptr, true, "the row's payload is malformed (to)"},
      {"undo without cur_raw", false, "cur_raw", nullptr, true, "the row's payload is malformed (cur_raw)"},
      {"undo with a cur_raw that is no object", false, "cur_raw", "x", false, "the row's payload is malformed (name)"},
      {"undo with a name that is no text", false, "cur_raw.name", 3, false, "the row's payload is malformed (name)"},
      {"undo with params that are no object", false, "cur_raw.params", json::array(), false,
       "the row's payload is malformed (params)"},
      {"undo without ext", false, "cur_raw.ext", nullptr, true, "the row's payload is malformed (ext)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json payload = good;
    const std::string member = c.member;
    json& owner = member.starts_with("cur_raw.") ? payload["cur_raw"] : payload;
    const std::string key = member.starts_with("cur_raw.") ? member.substr(8) : member;
    if (c.remove) {
      owner.erase(key);
    } else {
      owner[key] = c.value;
    }
    WorkingDoc held = doc;
    const CommandResult<void> done =
        c.redo ? ab_select_redo(held, payload, view) : ab_select_undo(held, payload, view);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), invalid_params(c.message));
    EXPECT_EQ(working_doc_text(held), working_doc_text(doc));
  }
}

TEST(AbSlots, SentencesReadTheirLetters) {
  const ParamTableView& view = param_table_view();
  const struct {
    const char* payload;
    const char* select;
    const char* copy;
  } cases[] = {
      {"{}", "Switched to B", "Copied ? \u2192 ?"},
      {R"({"what":{"from":"A","to":"B"}})", "Switched to B", "Copied A \u2192 B"},
      {R"({"what":{"from":"B","to":"A"}})", "Switched to A", "Copied B \u2192 A"},
      {R"({"what":{"from":3,"to":"A"}})", "Switched to A", "Copied ? \u2192 A"},
      {R"({"what":{"from":"B","to":null}})", "Switched to B", "Copied B \u2192 ?"},
      {R"({"what":"AB"})", "Switched to B", "Copied ? \u2192 ?"},
      {"[]", "Switched to B", "Copied ? \u2192 ?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const json payload = json_from_text(c.payload);
    EXPECT_EQ(ab_select_describe(payload, view), c.select);
    EXPECT_EQ(ab_copy_describe(payload, view), c.copy);
  }
  EXPECT_EQ(command_kind_of("ab.select"), RowCategory::kEdit);
  EXPECT_EQ(command_kind_of("ab.copy"), RowCategory::kEdit);
}

TEST(AbCopy, CopiesTheLiveSoundIntoTheOtherSlot) {
  const ParamTableView& view = param_table_view();
  const struct {
    const char* what;
    std::optional<json> slot;
    std::optional<json> other;
    const char* sentence;
  } cases[] = {
      {"into an empty B", std::nullopt, std::nullopt, "Copied A \u2192 B"},
      {"over a stored A", json("B"), other_sound(), "Copied B \u2192 A"},
      {"from a slot that reads as A", json("BB"), other_sound(), "Copied A \u2192 B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const WorkingDoc doc = instrument_doc(c.slot, c.other);
    row_cases::expect_edit("ab.copy", doc, "params are not read", "other", sound_state_to_document(doc, view),
                           c.sentence, view);
    WorkingDoc after = doc;
    const auto done = run_sound_command(after, "ab.copy", json::object(), view);
    ASSERT_TRUE(done.has_value()) << done.error();
    // Nothing but "other" changes: the live Sound and its letter stay.
    after.sections.erase("other");
    WorkingDoc before = doc;
    before.sections.erase("other");
    EXPECT_EQ(working_doc_text(after), working_doc_text(before));
  }
}

TEST(AbCopy, ASecondCopyRecordsTheFirstAsItsOldSide) {
  const ParamTableView& view = param_table_view();
  WorkingDoc doc = instrument_doc(std::nullopt, std::nullopt);
  ASSERT_TRUE(run_sound_command(doc, "ab.copy", json::object(), view).has_value());
  const json first = doc.sections.at("other");
  doc.name = "Renamed";
  const auto second = run_sound_command(doc, "ab.copy", json::object(), view);
  ASSERT_TRUE(second.has_value());
  const json& items = second->payload.at("ext");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].at("p"), json::array({"other"}));
  EXPECT_TRUE(json_identical(items[0].at("old"), first));
  EXPECT_EQ(doc.sections.at("other").at("name"), json("Renamed"));
}

TEST(AbSlots, RowsReplayOnGeneratedDocuments) {
  const ParamTableView& view = param_table_view();
  roundtrip::DocGenerator generator;
  for (int i = 0; i < 12; ++i) {
    const WorkingDoc doc = generator.next();
    SCOPED_TRACE(i);
    for (const char* name : {"ab.select", "ab.copy"}) {
      const CommandRow* row = find_sound_command(sound_command_table(), name);
      ASSERT_NE(row, nullptr) << name;
      EXPECT_TRUE(roundtrip::check_row(*row, doc, json::object(), view).has_value()) << name;
    }
  }
}

}  // namespace
}  // namespace pellam
