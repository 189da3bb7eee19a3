/*
 * Feeds JSON documents to the Sound conversion and compares three results with exact expectations:
 * the Sound itself, the ordered notes about what changed, and the store of set-aside parts in
 * sound.unknown. A document is converted in document mode or in state mode. State mode also reads
 * state-only rows, clamps a choice index that is too high, and carries on the store the document
 * brings under "unknown". The helpers share one small parameter table, built on first use, and row
 * positions in it index Sound.values. Table-driven tests hold the edge cases, a sweep puts odd
 * JSON shapes in many places, and two tests check the global table.
 */
#include "engine/pellam/pellam-model/convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-model/write.h"
#include "engine/pellam/pellam-params/param_row.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {
namespace convert_test {

using nlohmann::json;
using Kind = SoundNoteKind;

// A small table of its own, so that every figure below is one this file
// sets: a range row, a choice of four, a switch, a state-only row, a row
// with a wide range and the amount rows of three route slots.
ParamRow row(std::string key, double min, double max, double def, std::uint16_t flags = 0,
             std::size_t choices = 0) {
  // The kind member stays as ParamRow makes it, because the conversion tells switches and choices
  // by the flags. The choice labels are identical copies, since these tests depend on how many
  // there are and not on their text.
  ParamRow r;
  r.key = std::move(key);
  r.min = min;
  r.max = max;
  r.default_value = def;
  r.flags = flags;
  r.choices.assign(choices, "choice");
  return r;
}

// The order of the rows is part of the tests: the constants below are positions in it, and
// ValuesReachTheirRows uses a bare 4 for t.gain. New rows belong at the end, or those numbers have
// to move with them.
const std::vector<ParamRow>& rows() {
  static const std::vector<ParamRow> table = {
      row("t.level", 0, 1, 0.5),
      row("t.mode", 0, 3, 1, param_flags::kChoiceRow, 4),
      row("t.on", 0, 1, 0, param_flags::kToggleRow),
      row("t.render", 0, 1, 0.25, param_flags::kProject),
      row("t.gain", -24, 24, 0),
      row("mod.1.amount", -1, 1, 0),
      row("mod.2.amount", -1, 1, 0),
      row("mod.3.amount", -1, 1, 0),
  };
  return table;
}

// Positions in rows(), and so also indexes into Sound.values.
constexpr std::uint16_t kLevel = 0;
constexpr std::uint16_t kMode = 1;
constexpr std::uint16_t kOn = 2;
constexpr std::uint16_t kRender = 3;

const ParamTableView& view() {
  static const RowTableView table(rows());
  return table;
}

// Built from the same rows as view(), so that a position found by key names the same row in the
// view and in Sound.values. An index from another table would send values to the wrong rows.
const ParamNameIndex& names() {
  static const ParamNameIndex index = build_param_name_index(rows(), 0);
  return index;
}

// The one flag fills both of the converter's last two parameters, so document mode is false, false
// and state mode is true, true. The default name is within the length limit and adds no note of
// its own.
SoundConversion convert(const json& doc, bool state, std::string_view name = "Sound") {
  return convert_doc_to_sound(doc, name, view(), names(), state, state);
}

// Turns the store into one JSON object keyed by section name, so that it can be compared in a
// single step. An empty store has to come out as an empty object and not as null, which is why the
// cases write json::object() for nothing set aside.
json store_json(const Sound& sound) { return json(sound.unknown); }

// Joins the notes in their order for failure messages, as in: SetAside "t.nope"; Adjusted "seed";
// and so on. Order matters when reading a failure, because the comparisons of SoundNotes are
// ordered too.
std::string notes_text(const SoundNotes& notes) {
  std::string out;
  for (const SoundNote& n : notes) {
    out += n.kind == Kind::SetAside ? "SetAside " : n.kind == Kind::Adjusted ? "Adjusted " : "Missing ";
    out += "\"" + n.text + "\"; ";
  }
  return out;
}

}  // namespace convert_test

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// SoundNote and not in convert_test. That is why the test namespace is closed above and opened
// again below.
void PrintTo(const SoundNote& note, std::ostream* out) {
  *out << (note.kind == SoundNoteKind::SetAside ? "SetAside" : note.kind == SoundNoteKind::Adjusted ? "Adjusted" : "MissingMaterial")
       << " \"" << note.text << "\"";
}

namespace convert_test {

const std::string kLong281(281, 'd');

// One row per kind of note, each converted in document and in state mode:
// the notes that arise, and the set-aside store afterwards. A state-mode
// column left empty means the same as the document column.
struct NoteCase {
  const char* what;
  json doc;
  // Compared as a sequence, so the notes are written in the order the conversion gives them.
  SoundNotes doc_notes;
  json doc_store;
  // Absent and empty differ here: nullopt takes over doc_notes, while SoundNotes{} demands that
  // state mode gives no note at all. The same holds for state_store with nullopt and
  // json::object().
  std::optional<SoundNotes> state_notes = std::nullopt;
  std::optional<json> state_store = std::nullopt;
};

std::vector<NoteCase> note_cases() {
  const json route_row = {{"slot", 1}, {"src", "lfo.1"}, {"dst", "t.level"}};
  json route_extra = route_row;
  // A route has no member x, so its case expects the route to be kept and {"x": 7} to lie in
  // route_fields under the slot "1". The src and dst stored beside it tell later whether the slot
  // still holds the same route.
  route_extra["x"] = 7;
  const json material = {{"id", "m"}, {"kind", "table"}, {"hash", "sha256:ab"}};
  json material_extra = material;
  // A Tip that passes its check. One case repeats it seven times to exceed the permitted number,
  // and another sets it beside a Tip that has a key and nothing else, which is dropped without a
  // note.
  const json tip = {{"key", "t.level"}, {"lo", 0.2}, {"hi", 0.8}, {"note", "warm"}};
  material_extra["note"] = "kept";
  // Nested braces follow the nlohmann rule: a list whose elements are all pairs starting with a
  // string becomes an object, and any other list becomes an array. A list of routes therefore
  // needs one more pair of braces than a single route. In the case with 8.6, the index rounds to 9
  // and exceeds the last choice 3. The document note reads "t.mode = 9" while the store keeps the
  // raw 8.6. State mode clamps instead, with no note and an empty store.
  return {
      {"a value that is not a number keeps the default",
       {{"params", {{"t.level", "0.7"}}}}, {{Kind::Adjusted, "t.level"}}, json::object()},
      {"a negative choice gives 0", {{"params", {{"t.mode", -1}}}}, {{Kind::Adjusted, "t.mode"}}, json::object()},
      {"a value beyond its row is brought into it",
       {{"params", {{"t.level", 1.5}}}}, {{Kind::Adjusted, "t.level"}}, json::object()},
      {"a key that names no row is set aside",
       {{"params", {{"t.nope", 3}}}}, {{Kind::SetAside, "t.nope"}}, {{"params", {{"t.nope", 3}}}}},
      {"a choice index too high: set aside in documents, clamped in the state",
       {{"params", {{"t.mode", 8.6}}}}, {{Kind::SetAside, "t.mode = 9"}}, {{"choices", {{"t.mode", 8.6}}}},
       SoundNotes{}, json::object()},
      {"a seed out of range", {{"seed", 1000000}}, {{Kind::Adjusted, "seed"}}, json::object()},
      {"a route whose slot is a string is refused with its JSON text",
       {{"routes", {{{"slot", "3"}, {"src", "lfo.1"}, {"dst", "t.level"}}}}},
       {{Kind::SetAside, "route \"3\""}},
       {{"routes", {{{"slot", "3"}, {"src", "lfo.1"}, {"dst", "t.level"}}}}}},
      {"a route without a slot names the empty text",
       {{"routes", {{{"src", "lfo.1"}}}}}, {{Kind::SetAside, "route "}}, {{"routes", {{{"src", "lfo.1"}}}}}},
      {"a route whose smoothing is clamped",
       {{"routes", {{{"slot", 2}, {"src", "lfo.1"}, {"dst", "t.level"}, {"smooth", {0, 5}}}}}},
       {{Kind::Adjusted, "route 2"}}, json::object()},
      {"a route with members beyond its own keeps them aside",
       {{"routes", {route_extra}}}, {{Kind::SetAside, "route 1 fields"}},
       {{"route_fields", {{"1", {{"src", "lfo.1"}, {"dst", "t.level"}, {"fields", {{"x", 7}}}}}}}}},
      {"a curve whose key owns no drawing",
       {{"curves", {{"t.level", {{"pts", {{0, 0}, {1, 1}}}}}}}}, {{Kind::SetAside, "curves t.level"}},
       {{"curves", {{"t.level", {{"pts", {{0, 0}, {1, 1}}}}}}}}},
      {"a step pattern of no layer",
       {{"steps", {{"c.pat", {{"slots", json::array()}}}}}}, {{Kind::SetAside, "steps c.pat"}},
       {{"steps", {{"c.pat", {{"slots", json::array()}}}}}}},
      {"a material kind with a capital letter",
       {{"materials", {{{"id", "m"}, {"kind", "Table"}, {"hash", "sha256:ab"}}}}}, {{Kind::SetAside, "material m"}},
       {{"materials", {{{"id", "m"}, {"kind", "Table"}, {"hash", "sha256:ab"}}}}}},
      {"a material without a text id is named ?",
       {{"materials", {{{"id", 4}}}}}, {{Kind::SetAside, "material ?"}}, {{"materials", {{{"id", 4}}}}}},
      {"a material with members beyond its own keeps them aside",
       {{"materials", {material_extra}}}, {{Kind::SetAside, "material m fields"}},
       {{"material_fields", {{"m", {{"hash", "sha256:ab"}, {"fields", {{"note", "kept"}}}}}}}}},
      {"an assignment to no target", {{"assign", {{"a.s4", "m"}}}}, {{Kind::SetAside, "assign a.s4"}},
       {{"assign", {{"a.s4", "m"}}}}},
      {"an assignment whose id is not text", {{"assign", {{"a.s1", 1}}}}, {{Kind::SetAside, "assign a.s1"}},
       {{"assign", {{"a.s1", 1}}}}},
      {"an assignment to a material the Sound lacks is kept",
       {{"assign", {{"a.s1", "m"}}}}, {{Kind::MissingMaterial, "m"}}, json::object()},
      {"a Variation numbered 9", {{"variations", {{{"n", 9}}}}}, {{Kind::SetAside, "variation 9"}},
       {{"variations", {{{"n", 9}}}}}},
      {"a Variation name of 13 characters is cut",
       {{"variations", {{{"n", 1}, {"name", "abcdefghijklm"}}}}}, {{Kind::Adjusted, "variation 1 name"}},
       json::object()},
      {"a Variation value beyond its row is brought into it",
       {{"variations", {{{"n", 2}, {"params", {{"t.level", 2}}}}}}}, {{Kind::Adjusted, "variation 2 t.level"}},
       json::object()},
      {"three corners", {{"corners", {1, 2, 3}}}, {{Kind::Adjusted, "corners"}}, json::object()},
      {"a macro beyond the eighth", {{"macros", {{"mac.m9", "Drive"}}}}, {{Kind::SetAside, "macros mac.m9"}},
       {{"macros", {{"mac.m9", "Drive"}}}}},
      {"a tuning that is a number", {{"tuning", 5}}, {{Kind::Adjusted, "tuning"}}, json::object()},
      {"a scale that repeats a semitone", {{"scale", {1, 1}}}, {{Kind::Adjusted, "scale"}}, json::object()},
      {"an algorithm version of 0", {{"alg", {{"osc", 0}}}}, {{Kind::Adjusted, "alg osc"}}, json::object()},
      {"a description too long", {{"meta", {{"description", kLong281}}}}, {{Kind::Adjusted, "meta.description"}},
       json::object()},
      {"a usage text too long", {{"meta", {{"usage", std::string(141, 'u')}}}}, {{Kind::Adjusted, "meta.usage"}},
       json::object()},
      {"seven Tips", {{"meta", {{"tips", json::array({tip, tip, tip, tip, tip, tip, tip})}}}},
       {{Kind::Adjusted, "meta.tips"}}, json::object()},
      // Dropping a Tip that fails its check is no change worth a note.
      {"a Tip that fails its check", {{"meta", {{"tips", {tip, {{"key", "t.level"}}}}}}}, {}, json::object()},
      {"a clip of no bars", {{"meta", {{"clip", {{"bars", 0}, {"notes", json::array()}}}}}},
       {{Kind::Adjusted, "meta.clip"}}, json::object()},
      {"a clip that is no object is left alone", {{"meta", {{"clip", 4}}}}, {}, json::object()},
      {"a meta that is no object reads as null", {{"meta", 4}}, {}, json::object()},
      {"a member the document does not know: set aside from documents only",
       {{"extra", {1, 2}}}, {{Kind::SetAside, "member extra"}}, {{"members", {{"extra", {1, 2}}}}},
       SoundNotes{}, json::object()},
  };
}

TEST(ConvertNotes, EachCaseGivesItsNoteAndStoreInBothModes) {
  for (const NoteCase& c : note_cases()) {
    for (const bool state : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (state ? " (state mode)" : " (document mode)"));
      const SoundConversion out = convert(c.doc, state);
      // Asks whether the state column is present, not whether it has entries. An empty
      // SoundNotes{} must be wanted as it stands and must not fall back to the document column.
      const SoundNotes& want = state && c.state_notes ? *c.state_notes : c.doc_notes;
      EXPECT_EQ(out.notes, want) << notes_text(out.notes);
      const json& store = state && c.state_store ? *c.state_store : c.doc_store;
      EXPECT_TRUE(json_identical(store_json(out.sound), store)) << store_json(out.sound).dump();
    }
  }
}

TEST(ConvertNotes, ANameLongerThan64CharactersIsCut) {
  // The limit counts characters, not bytes. Cutting to 64 characters leaves 63 letters and one
  // two-byte character, 65 bytes in all. A cut at 64 bytes would split that last character and
  // leave invalid UTF-8.
  const std::string long_name = std::string(63, 'n') + "\xc3\xa9\xc3\xa9";  // 65 characters, 67 bytes
  for (const bool state : {false, true}) {
    const SoundConversion cut = convert(json::object(), state, long_name);
    EXPECT_EQ(cut.sound.name, std::string(63, 'n') + "\xc3\xa9");
    EXPECT_EQ(cut.notes, (SoundNotes{{Kind::Adjusted, "name"}}));
    // Exactly 64 characters is still within the limit, so the name stays whole and no note arises.
    const SoundConversion kept = convert(json::object(), state, std::string(64, 'n'));
    EXPECT_EQ(kept.sound.name, std::string(64, 'n'));
    EXPECT_TRUE(kept.notes.empty());
  }
}

TEST(InitSound, EveryRowAtItsDefaultAndEverySectionEmpty) {
  const Sound init = init_sound(view());
  EXPECT_EQ(init.name, "Init");
  // Has to be an ASSERT: the loop below indexes values by the row count and would read past the
  // end of a shorter vector.
  ASSERT_EQ(init.values.size(), rows().size());
  for (std::size_t i = 0; i < rows().size(); ++i) EXPECT_EQ(init.values[i], rows()[i].default_value) << i;
  // The same default that ConvertSeed expects when a seed is text, null or a fraction. A change of
  // the default has to be made in both places.
  EXPECT_EQ(init.seed, 527113u);
  EXPECT_TRUE(init.meta.is_null());
  EXPECT_FALSE(init.corners.has_value());
  EXPECT_TRUE(init.routes.empty() && init.variations.empty() && init.materials.empty());
  EXPECT_TRUE(init.curves.empty() && init.steps.empty() && init.assign.empty() && init.macros.empty());
  EXPECT_TRUE(init.alg.empty() && init.unknown.empty());
  EXPECT_FALSE(init.tuning.has_value());
  EXPECT_FALSE(init.scale.has_value());
}

TEST(ConvertDocument, AnEmptyObjectOrNoObjectGivesTheDefaultSoundUnderItsName) {
  // A document that is no object at all is treated like an empty one, without a note: array,
  // number and null give the same Sound as {}.
  for (const json& doc : {json::object(), json::array(), json(5), json(nullptr)}) {
    SoundConversion out = convert(doc, false, "Pad");
    EXPECT_TRUE(out.notes.empty());
    // Comparing with a whole init_sound leaves no member out, so a section the conversion filled
    // by mistake would show. The name is the one difference, because it comes from the caller and
    // not from the defaults.
    Sound want = init_sound(view());
    want.name = "Pad";
    EXPECT_EQ(out.sound, want) << doc.dump();
  }
}

// Values that reach their rows, and which of them add a note.
TEST(ConvertParams, ValuesReachTheirRows) {
  struct Case {
    const char* what;
    std::uint16_t row;
    json value;
    double want;
    // True demands exactly one note and false none; the text of the note is checked by the note
    // cases above.
    bool noted;
  };
  // A note marks a value that had to be changed, but rounding a choice index does not count as
  // one. So 2.4 gives 2 and 2.5 gives 3 in silence. The sign is judged before rounding: -0.2 would
  // round to 0, yet it is noted as negative. A switch is stricter than a choice: 0.7 becomes 1
  // with a note.
  const Case cases[] = {
      {"an integer into a range row", kLevel, 1, 1.0, false},
      {"a float below the range", kLevel, -0.5, 0.0, true},
      {"a choice index with a fraction rounds without a note", kMode, 2.4, 2.0, false},
      {"a choice index half way rounds away from zero", kMode, 2.5, 3.0, false},
      {"the last choice", kMode, 3, 3.0, false},
      {"a choice index just below 0 is negative", kMode, -0.2, 0.0, true},
      {"a switch at 0.7 holds 1", kOn, 0.7, 1.0, true},
      {"a switch at 1", kOn, 1, 1.0, false},
      {"minus zero into a row whose default is 0", 4, -0.0, 0.0, false},
      {"null keeps the default", kLevel, nullptr, 0.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json doc = {{"params", {{rows()[c.row].key, c.value}}}};
    const SoundConversion out = convert(doc, false);
    EXPECT_EQ(out.sound.values[c.row], c.want);
    EXPECT_EQ(out.notes.size(), c.noted ? 1u : 0u) << notes_text(out.notes);
  }
}

TEST(ConvertParams, StateOnlyRowsAndUiKeys) {
  // Keys starting with "ui." are dropped without a note, even the bare "ui." itself. "ui" has no
  // dot and "UI.x" has capitals, so both count as unknown parameters and are set aside.
  const json doc = {{"params", {{"t.render", 0.75}, {"ui.zoom", 2}, {"ui.", 1}, {"ui", 3}, {"UI.x", 4}}}};
  for (const bool state : {false, true}) {
    const SoundConversion out = convert(doc, state);
    // Document mode skips the state-only row without a note and leaves its default of 0.25. State
    // mode takes the 0.75 given.
    EXPECT_EQ(out.sound.values[kRender], state ? 0.75 : 0.25);
    // "UI.x" comes before "ui" although the document lists it last, because nlohmann objects
    // iterate in key order and capitals sort before small letters.
    EXPECT_EQ(out.notes, (SoundNotes{{Kind::SetAside, "UI.x"}, {Kind::SetAside, "ui"}}));
    EXPECT_TRUE(json_identical(store_json(out.sound), {{"params", {{"UI.x", 4}, {"ui", 3}}}}));
  }
}

TEST(ConvertSeed, WholeNumbersOnly) {
  struct Case {
    json seed;
    std::uint32_t want;
    bool noted;
  };
  // A whole number out of range is brought to the nearest end of 0 to 999999, so 1000000 gives
  // 999999 and -5 gives 0. A value that is no whole number falls back to the default 527113
  // instead. The test is on the value and not on the JSON type: 3.0 counts as 3 without a note.
  const Case cases[] = {
      {1000000, 999999, true}, {-5, 0, true},        {2.5, 527113, true}, {"123", 527113, true},
      {3.0, 3, false},         {999999, 999999, false}, {0, 0, false},     {nullptr, 527113, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed.dump());
    const SoundConversion out = convert({{"seed", c.seed}}, false);
    EXPECT_EQ(out.sound.seed, c.want);
    EXPECT_EQ(out.notes, (c.noted ? SoundNotes{{Kind::Adjusted, "seed"}} : SoundNotes{}));
  }
}

TEST(ConvertRoutes, TheFirstValidRowOfASlotStaysAndTheRoutesAreSorted) {
  // The first row fails its reading, the second the route rules.
  const json doc = {{"routes",
                     {{{"slot", 3}, {"src", "lfo.1"}, {"dst", "t.level"}, {"pol", "sideways"}},
                      {{"slot", 3}, {"src", "nope"}, {"dst", "t.level"}},
                      {{"slot", 3}, {"src", "lfo.1"}, {"dst", "t.gain"}},
                      {{"slot", 1}, {"src", "lfo.2"}, {"dst", "t.level"}},
                      {{"slot", 3.0}, {"src", "lfo.3"}, {"dst", "t.level"}}}}};
  // The first two rows are refused and do not claim slot 3, so the third row gets it. The fourth
  // takes slot 1. The last writes its slot as 3.0, which reads as slot 3, already taken, and so it
  // is set aside.
  const SoundConversion out = convert(doc, false);
  // The count must hold before the two routes are indexed. Slot 1 then comes first although the
  // document gave it after slot 3.
  ASSERT_EQ(out.sound.routes.size(), 2u);
  EXPECT_EQ(out.sound.routes[0].slot, 1);
  EXPECT_EQ(out.sound.routes[1].slot, 3);
  EXPECT_EQ(out.sound.routes[1].src, "lfo.1");
  // The notes follow the order of the document, not of the slots. The slot is quoted as its JSON
  // text, hence "route 3.0" for the last row.
  EXPECT_EQ(out.notes, (SoundNotes{{Kind::SetAside, "route 3"},
                                   {Kind::SetAside, "route 3"},
                                   {Kind::SetAside, "route 3.0"}}))
      << notes_text(out.notes);
  // Refused rows are stored whole and in document order, so the three entries here are rows 0, 1
  // and 4 of the document.
  const json& set_aside = out.sound.unknown.at("routes");
  ASSERT_EQ(set_aside.size(), 3u);
  EXPECT_TRUE(json_identical(set_aside[0], doc["routes"][0]));
  EXPECT_EQ(set_aside[1]["src"], "nope");
  EXPECT_TRUE(json_identical(set_aside[2], doc["routes"][4]));
}

TEST(ConvertRoutes, StateModeForgetsFieldsOfRoutesThatChanged) {
  // The same fields are used in each entry, so that the slot key and the src and dst decide alone
  // which entry survives.
  const json fields = {{"x", 1}};
  const json doc = {
      {"routes",
       {{{"slot", 1}, {"src", "lfo.1"}, {"dst", "t.level"}},
        {{"slot", 2}, {"src", "lfo.1"}, {"dst", "t.gain"}},
        {{"slot", 3}, {"src", "lfo.2"}, {"dst", "t.level"}}}},
      {"unknown",
       {{"route_fields",
         {{"+1", {{"src", "lfo.1"}, {"dst", "t.level"}, {"fields", fields}}},
          {"2", {{"src", "lfo.1"}, {"dst", "t.level"}, {"fields", fields}}},
          {"3", {{"src", "lfo.2"}, {"fields", fields}}},
          {"4", {{"src", "lfo.1"}, {"dst", "t.level"}, {"fields", fields}}},
          {"256", {{"src", "lfo.1"}, {"dst", "t.level"}, {"fields", fields}}},
          {"x1", {{"src", "lfo.1"}, {"dst", "t.level"}, {"fields", fields}}}}},
        {"material_fields", {{"gone", {{"hash", "sha256:ab"}, {"fields", fields}}}}}}}};
  // An entry survives when its key reads as the slot of a present route and its src and dst match
  // that route. "+1" passes, since it reads as 1. "2" names another dst, "3" lacks its dst, "4"
  // and "256" have no route, and "x1" is no number. The material entry goes because the document
  // has no material "gone".
  const SoundConversion out = convert(doc, true);
  // The surviving key keeps its spelling "+1" and is not rewritten as "1". The material_fields
  // section is absent rather than left as an empty object.
  const json want = {{"route_fields", {{"+1", {{"src", "lfo.1"}, {"dst", "t.level"}, {"fields", fields}}}}}};
  EXPECT_TRUE(json_identical(store_json(out.sound), want)) << store_json(out.sound).dump();
}

TEST(ConvertRoutes, AStoreThatIsNoObjectStartsEmpty) {
  for (const json& unknown : {json(5), json::array({1}), json("x"), json(nullptr)}) {
    // A bad store must not block new entries: t.nope, set aside in this same conversion, is the
    // whole content afterwards. The bad store itself leaves no trace and adds no note.
    const SoundConversion out = convert({{"unknown", unknown}, {"params", {{"t.nope", 1}}}}, true);
    EXPECT_TRUE(json_identical(store_json(out.sound), {{"params", {{"t.nope", 1}}}})) << unknown.dump();
  }
}

TEST(ConvertMaterials, RulesOfAReference) {
  struct Case {
    const char* what;
    json ref;
    bool taken;
  };
  // 64 bytes is the longest id that is taken; the cases below try it and then one byte more.
  const std::string id64(64, 'i');
  // id, kind and hash are required, and one bad member refuses the whole reference. The hash needs
  // at least one character after "sha256:", but what follows is not checked as hexadecimal here,
  // since "sha256:x" is taken.
  const Case cases[] = {
      {"all five members", {{"id", "m"}, {"kind", "zoneset"}, {"hash", "sha256:x"}, {"name", "N"}, {"path", "p"}},
       true},
      {"a hash that is the prefix alone", {{"id", "m"}, {"kind", "table"}, {"hash", "sha256:"}}, false},
      {"an id of 64 bytes", {{"id", id64}, {"kind", "recording"}, {"hash", "sha256:x"}}, true},
      {"an id of 65 bytes", {{"id", id64 + "i"}, {"kind", "recording"}, {"hash", "sha256:x"}}, false},
      {"an empty id", {{"id", ""}, {"kind", "recording"}, {"hash", "sha256:x"}}, false},
      {"another prefix", {{"id", "m"}, {"kind", "table"}, {"hash", "sha512:x"}}, false},
      {"no kind", {{"id", "m"}, {"hash", "sha256:x"}}, false},
      {"not an object", json::array({"m", "table", "sha256:x"}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_material_ref(c.ref).has_value(), c.taken);
  }
  // name and path are optional, and a wrong type does not refuse the reference: the number 3 as
  // name reads as empty text, just as the absent path does.
  const std::optional<SoundMaterial> bare =
      read_material_ref({{"id", "m"}, {"kind", "table"}, {"hash", "sha256:x"}, {"name", 3}});
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (SoundMaterial{"m", "sha256:x", "", "table", ""}));
  // The writer puts out five members even where the source had fewer, so a missing path comes back
  // as an empty text and not as an absent member.
  EXPECT_TRUE(json_identical(material_to_json(*bare),
                             {{"id", "m"}, {"kind", "table"}, {"hash", "sha256:x"}, {"name", ""}, {"path", ""}}));
}

TEST(ConvertMaterials, ASetAsideFirstOfAnIdLeavesTheSecondAndItsAssignmentsWarn) {
  const json bad = {{"id", "m"}, {"kind", "Table"}, {"hash", "sha256:x"}};
  const json good = {{"id", "m"}, {"kind", "table"}, {"hash", "sha256:y"}};
  const json other = {{"id", "n"}, {"kind", "table"}, {"hash", "sha256:z"}};
  // The bad entry does not claim the id m, so the second entry is taken and the third is set aside
  // as a repeat. That makes two notes with the same text for different reasons. The assignment
  // finds its material and adds none.
  const json doc = {{"materials", {bad, good, good}}, {"assign", {{"a.s1", "m"}}}};
  const SoundConversion out = convert(doc, false);
  ASSERT_EQ(out.sound.materials.size(), 1u);
  EXPECT_EQ(out.sound.materials[0].hash, "sha256:y");
  EXPECT_EQ(out.notes, (SoundNotes{{Kind::SetAside, "material m"}, {Kind::SetAside, "material m"}}));
  EXPECT_EQ(out.sound.unknown.at("materials").size(), 2u);

  // Here no valid entry carries the id m. The assignment stays in the Sound all the same, with a
  // MissingMaterial note that comes after the note on the material.
  const SoundConversion only_bad = convert({{"materials", {bad, other}}, {"assign", {{"b.noi", "m"}}}}, false);
  EXPECT_EQ(only_bad.sound.assign.at("b.noi"), "m");
  EXPECT_EQ(only_bad.notes, (SoundNotes{{Kind::SetAside, "material m"}, {Kind::MissingMaterial, "m"}}));
}

TEST(ConvertVariations, RefusalsKeepTheVariationAsGiven) {
  // Too big even with its name cut: the cut is noted, and the Variation
  // lies aside with the name it came with.
  const std::string long_name = std::string(12, 'v') + std::string(100, 'w');
  // As compact JSON this takes 8,193 bytes once the name is cut to its 12 v's, one more than the
  // 8,192 allowed. The size depends on the 8,150 r's and on the other members, so a new member
  // here changes the sum.
  const json big = {{"n", 4}, {"name", long_name}, {"routes", {std::string(8150, 'r')}}};
  // One unknown key refuses the whole Variation, although t.level is fine. The params section of a
  // document would set aside the key alone.
  const json unknown_row = {{"n", 5}, {"params", {{"t.level", 0.2}, {"t.nope", 1}}}};
  const json bad_choice = {{"n", 6}, {"params", {{"t.mode", 7}}}};
  // Variations are stricter here than the params section, where a switch value such as 0.7 is
  // brought to 0 or 1 with a note. A range value out of bounds is still adjusted, as the note case
  // for variation 2 shows.
  const json bad_switch = {{"n", 7}, {"params", {{"t.on", 0.5}}}};
  const json text_value = {{"n", 8}, {"params", {{"t.level", "0.5"}}}};
  const json params_array = {{"n", 3}, {"params", json::array()}};
  const json doc = {{"variations", {big, unknown_row, bad_choice, bad_switch, text_value, params_array}}};
  const SoundConversion out = convert(doc, false);
  EXPECT_TRUE(out.sound.variations.empty());
  // The notes keep the order of the list, so variation 3 comes last. A refused Variation can have
  // two notes: the cut of its name stays reported even though the Variation is not kept.
  EXPECT_EQ(out.notes, (SoundNotes{{Kind::Adjusted, "variation 4 name"},
                                   {Kind::SetAside, "variation 4"},
                                   {Kind::SetAside, "variation 5"},
                                   {Kind::SetAside, "variation 6"},
                                   {Kind::SetAside, "variation 7"},
                                   {Kind::SetAside, "variation 8"},
                                   {Kind::SetAside, "variation 3"}}))
      << notes_text(out.notes);
  const json& set_aside = out.sound.unknown.at("variations");
  ASSERT_EQ(set_aside.size(), 6u);
  // Compares with the untouched input, so the stored entry must have its full name of 112
  // characters and not the cut one.
  EXPECT_TRUE(json_identical(set_aside[0], big));
}

TEST(ConvertVariations, TheSizeIsMeasuredAfterTheNameIsCut) {
  // 8,193 bytes as given; the cut name brings it within 8,192.
  json variation = {{"n", 1}, {"name", "abcdefghijklm"}, {"routes", {""}}};
  // Measured with an empty text in routes, so the remainder up to 8,193 is the number of letters
  // to add. An r needs no escape in JSON and adds exactly one byte.
  const std::size_t padding = 8193 - common::json_text_size(variation);
  variation["routes"][0] = std::string(padding, 'r');
  ASSERT_EQ(common::json_text_size(variation), 8193u);
  const SoundConversion out = convert({{"variations", {variation}}}, false);
  ASSERT_EQ(out.sound.variations.size(), 1u);
  // Cutting the 13-letter name to 12 takes off one byte, and 8,192 is just within the limit.
  EXPECT_EQ(common::json_text_size(out.sound.variations[0]), 8192u);
  EXPECT_EQ(out.notes, (SoundNotes{{Kind::Adjusted, "variation 1 name"}}));

  // One byte more gives 8,194 as given and 8,193 after the cut, so the Variation is refused. The
  // note on the name still comes first.
  variation["routes"][0] = std::string(padding + 1, 'r');
  EXPECT_EQ(convert({{"variations", {variation}}}, false).notes,
            (SoundNotes{{Kind::Adjusted, "variation 1 name"}, {Kind::SetAside, "variation 1"}}));
}

TEST(ConvertVariations, NumbersOneToEightEachOnceAtMostEightSorted) {
  json list = json::array();
  // Given in falling order so that sorting has work to do. The 0 is out of range and the second 2
  // repeats a number already taken; the rest fill the eight places.
  for (const int n : {8, 0, 7, 6, 5, 4, 3, 2, 2, 1}) list.push_back({{"n", n}});
  list.push_back({{"n", 9}});
  // Reads as the number 1, which is already taken by now, so it is set aside under its own
  // spelling "1.0". The text "1" is no number at all, and the array has no n, which leaves the
  // name in its note empty.
  list.push_back({{"n", 1.0}});
  list.push_back({{"n", "1"}});
  list.push_back(json::array({1}));
  const SoundConversion out = convert({{"variations", list}}, false);
  ASSERT_EQ(out.sound.variations.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(out.sound.variations[i]["n"], i + 1);
  EXPECT_EQ(out.notes, (SoundNotes{{Kind::SetAside, "variation 0"},
                                   {Kind::SetAside, "variation 2"},
                                   {Kind::SetAside, "variation 9"},
                                   {Kind::SetAside, "variation 1.0"},
                                   {Kind::SetAside, "variation \"1\""},
                                   {Kind::SetAside, "variation "}}))
      << notes_text(out.notes);
}

TEST(ConvertVariations, ANinthValidVariationIsSetAside) {
  json list = json::array();
  for (int n = 1; n <= 8; ++n) list.push_back({{"n", n}});
  // Numbers run from 1 to 8, so a ninth valid Variation must repeat one of them. This is also why
  // the list can never hold more than eight.
  list.push_back({{"n", 3}});
  const SoundConversion out = convert({{"variations", list}}, false);
  EXPECT_EQ(out.sound.variations.size(), 8u);
  EXPECT_EQ(out.notes, (SoundNotes{{Kind::SetAside, "variation 3"}}));
}

TEST(ConvertSections, CornersMacrosScaleTuningAlg) {
  struct Case {
    const char* what;
    json doc;
    SoundNotes notes;
  };
  // Null and a wrong container pass without a note in some sections: a scale or tuning of null,
  // and corners given as an object. The limits are tried on both sides: a label of 16 characters
  // against 17, and version 4294967295, the largest 32-bit number, against 4294967296.
  const Case cases[] = {
      {"four zeros", {{"corners", {0, 0, 0, 0}}}, {}},
      {"a corner of 9", {{"corners", {0, 9, 0, 0}}}, {{Kind::Adjusted, "corners"}}},
      {"corners as an object are left alone", {{"corners", {{"a", 1}}}}, {}},
      {"a label of 16 characters with spaces", {{"macros", {{"mac.m1", " sixteen chars  "}}}}, {}},
      {"a label of 17 characters", {{"macros", {{"xy.x", std::string(17, 'l')}}}}, {{Kind::SetAside, "macros xy.x"}}},
      {"a blank label", {{"macros", {{"mac.m2", " \t"}}}}, {{Kind::SetAside, "macros mac.m2"}}},
      {"an empty scale", {{"scale", json::array()}}, {}},
      {"a scale of null", {{"scale", nullptr}}, {}},
      {"a tuning of null", {{"tuning", nullptr}}, {}},
      {"the largest version", {{"alg", {{"zdf", 4294967295u}}}}, {}},
      {"a version past 32 bits", {{"alg", {{"zdf", 4294967296u}}}}, {{Kind::Adjusted, "alg zdf"}}},
      {"a version that is text", {{"alg", {{"iir", "2"}}}}, {{Kind::Adjusted, "alg iir"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The second conversion runs only when the comparison fails, because GoogleTest evaluates the
    // streamed message on failure alone.
    EXPECT_EQ(convert(c.doc, false).notes, c.notes) << notes_text(convert(c.doc, false).notes);
  }
  // The cases above look at notes; this Sound shows that accepted values also arrive unchanged,
  // including both ends of the corner range, 0 and 8.
  const Sound s = convert({{"corners", {0, 2, 0, 8}},
                           {"scale", {7, 0, 4}},
                           {"macros", {{"mac.m1", " sixteen chars  "}}},
                           {"alg", {{"zdf", 4294967295u}}}},
                          false)
                      .sound;
  EXPECT_EQ(s.corners, (std::array<std::uint8_t, 4>{0, 2, 0, 8}));
  ASSERT_TRUE(s.scale);
  // The scale is held as twelve flags and not as a list, so the order given is lost: 7, 0, 4 sets
  // the flags at 0, 4 and 7.
  EXPECT_EQ(*s.scale, (ScaleFlags{true, false, false, false, true, false, false, true, false, false, false, false}));
  // The outer spaces belong to the label. They are neither trimmed nor left out of the 16
  // characters.
  EXPECT_EQ(s.macros.at("mac.m1"), " sixteen chars  ");
  EXPECT_EQ(s.alg.at("zdf"), 4294967295u);
  const Sound empty_scale = convert({{"scale", json::array()}}, false).sound;
  // An empty array is a scale with no semitone set, which differs from having no scale; init_sound
  // leaves the optional empty.
  ASSERT_TRUE(empty_scale.scale);
  EXPECT_EQ(*empty_scale.scale, ScaleFlags{});
}

TEST(ConvertSections, SectionsOfTheWrongTypeAreLeftAlone) {
  // By the brace rule of nlohmann, {{"slot", 1}} is an object and not a list with one route. So
  // routes, materials and variations get an object where a list belongs, and the other sections
  // get an array, a number or a text.
  const json doc = {{"routes", {{"slot", 1}}}, {"curves", json::array()}, {"steps", 3},
                    {"materials", {{"id", "m"}}}, {"assign", "a.s1"}, {"variations", {{"n", 1}}},
                    {"macros", json::array()}, {"alg", 1}, {"params", json::array()}};
  for (const bool state : {false, true}) {
    const SoundConversion out = convert(doc, state);
    EXPECT_TRUE(out.notes.empty()) << notes_text(out.notes);
    // A section of the wrong type is not stored either: it vanishes without a note and without an
    // entry in the store.
    EXPECT_TRUE(out.sound.unknown.empty());
  }
}

// A document touching every section, with something in it that each mode
// reads its own way.
json every_section() {
  // Several members are there to separate the modes: t.mode 9 is set aside or clamped to 3,
  // t.render is skipped or read, surplus is set aside or dropped, and t.old in "unknown" is
  // ignored or carried on. The rest must give equal results. A new difference between the modes
  // should get a member here and a line in the test below.
  return {
      {"format", "velmor.state"},
      {"schema", 1},
      {"kind", "preset"},
      {"product", "velmor-pellam"},
      {"name", "ignored: the caller gives the name"},
      {"params", {{"t.level", 0.3}, {"t.mode", 9}, {"t.render", 0.5}, {"t.nope", 1}, {"ui.x", 1}}},
      {"seed", 42},
      {"routes",
       {{{"slot", 2}, {"src", "lfo.1"}, {"dst", "t.level"}, {"extra", true}},
        {{"slot", 2}, {"src", "lfo.2"}, {"dst", "t.level"}}}},
      {"curves", {{"lfo.1", {{"pts", {{0, 0}, {1, 1}}}}}, {"t.gain", {{"pts", json::array()}}}}},
      {"steps", {{"a.pat", {{"slots", json::array()}}}}},
      {"materials", {{{"id", "m"}, {"kind", "table"}, {"hash", "sha256:ab"}, {"w", 1}}}},
      {"assign", {{"a.s1", "m"}, {"conv1", "gone"}}},
      {"variations", {{{"n", 2}, {"name", "Two"}}, {{"n", 1}}}},
      {"corners", {1, 2, 0, 0}},
      {"macros", {{"mac.m1", "Body"}}},
      {"tuning", {{"name", "Just"}, {"tun", "x"}}},
      {"scale", {0, 4, 7}},
      {"alg", {{"osc", 2}}},
      {"meta", {{"author", "me"}}},
      {"slot", "A"},
      {"locks", json::object()},
      {"surplus", 1},
      {"unknown", {{"params", {{"t.old", 2}}}}},
  };
}

TEST(ConvertModes, TheSameDocumentDiffersOnlyWhereTheModesDiffer) {
  const SoundConversion opened = convert(every_section(), false);
  const SoundConversion held = convert(every_section(), true);
  EXPECT_EQ(opened.sound.values[kMode], 1.0);  // the default; the index lies aside
  EXPECT_EQ(held.sound.values[kMode], 3.0);
  EXPECT_EQ(opened.sound.values[kRender], 0.25);
  EXPECT_EQ(held.sound.values[kRender], 0.5);
  EXPECT_EQ(opened.sound.unknown.count("choices"), 1u);
  EXPECT_EQ(opened.sound.unknown.count("members"), 1u);
  // State mode continues the store found in the document, while document mode starts a fresh one
  // that holds just what this conversion set aside.
  EXPECT_EQ(held.sound.unknown.at("params").count("t.old"), 1u);
  EXPECT_EQ(opened.sound.unknown.at("params").count("t.old"), 0u);

  // Evens out the differences the modes are meant to have, then compares whole Sounds. A mode
  // difference in some other member therefore fails here, even if no line names it.
  Sound aligned = opened.sound;
  aligned.values[kMode] = held.sound.values[kMode];
  aligned.values[kRender] = held.sound.values[kRender];
  aligned.unknown = held.sound.unknown;
  EXPECT_EQ(aligned, held.sound);
  // The second route repeats slot 2 and is refused in both modes, which leaves one.
  EXPECT_EQ(held.sound.routes.size(), 1u);
  EXPECT_EQ(held.sound.variations.size(), 2u);
  EXPECT_EQ(held.sound.variations[0]["n"], 1);
}

// Every place of a document given every shape of JSON: the conversion
// answers with a Sound each time, whichever value is of the wrong type.
TEST(ConvertDocument, EveryPlaceTakesEveryShape) {
  // Includes whole numbers stored as floats and beyond 32 bits, and containers whose contents are
  // of the wrong type as well, so that a check of the outer type alone is not enough.
  const std::vector<json> shapes = {nullptr, true, 0, -1, 1.5, 4294967296.0, "", "x", json::array(),
                                    json::array({1, "a"}), json::object(), {{"a", {{"b", nullptr}}}}};
  // A document with the shape put in at one place.
  const std::vector<std::function<json(const json&)>> places = {
      [](const json& v) { return json{{"params", v}}; },
      [](const json& v) { return json{{"params", {{"t.level", v}, {"t.mode", v}, {"t.on", v}, {"t.nope", v}}}}; },
      [](const json& v) { return json{{"seed", v}}; },
      [](const json& v) { return json{{"routes", v}}; },
      [](const json& v) { return json{{"routes", {v}}}; },
      [](const json& v) { return json{{"routes", {{{"slot", 1}, {"src", "lfo.1"}, {"dst", "t.level"}, {"x", v}}}}}; },
      [](const json& v) { return json{{"routes", {{{"slot", v}, {"src", "lfo.1"}, {"dst", "t.level"}}}}}; },
      [](const json& v) { return json{{"curves", v}}; },
      [](const json& v) { return json{{"curves", {{"lfo.1", v}, {"a.aenv", v}, {"a.hm1.b", v}, {"x", v}}}}; },
      [](const json& v) { return json{{"steps", {{"a.pat", v}, {"x", v}}}}; },
      [](const json& v) { return json{{"steps", {{"a.pat", {{"slots", {v}}}}}}}; },
      [](const json& v) { return json{{"materials", {v}}}; },
      [](const json& v) {
        // The shape goes in as id, name and unknown member at once. With a text id such as "x" the
        // reference is accepted and its other members are read; with a number it is refused early.
        return json{{"materials", {{{"id", v}, {"kind", "table"}, {"hash", "sha256:a"}, {"name", v}, {"x", v}}}}};
      },
      [](const json& v) { return json{{"assign", v}}; },
      [](const json& v) { return json{{"assign", {{"a.s1", v}, {"x", v}}}}; },
      [](const json& v) { return json{{"variations", {v}}}; },
      [](const json& v) { return json{{"variations", {{{"n", v}}}}}; },
      [](const json& v) { return json{{"variations", {{{"n", 1}, {"name", v}, {"params", v}}}}}; },
      [](const json& v) { return json{{"variations", {{{"n", 1}, {"params", {{"t.level", v}, {"t.mode", v}}}}}}}; },
      [](const json& v) { return json{{"corners", v}}; },
      [](const json& v) { return json{{"corners", {v, v, v, v}}}; },
      [](const json& v) { return json{{"macros", v}}; },
      [](const json& v) { return json{{"macros", {{"mac.m1", v}, {"x", v}}}}; },
      [](const json& v) { return json{{"tuning", v}}; },
      [](const json& v) { return json{{"tuning", {{"name", v}, {"tun", v}}}}; },
      [](const json& v) { return json{{"scale", v}}; },
      [](const json& v) { return json{{"scale", {v}}}; },
      [](const json& v) { return json{{"alg", v}}; },
      [](const json& v) { return json{{"alg", {{"osc", v}}}}; },
      [](const json& v) { return json{{"meta", v}}; },
      [](const json& v) { return json{{"meta", {{"description", v}, {"usage", v}, {"tips", v}, {"clip", v}}}}; },
      [](const json& v) { return json{{"meta", {{"tips", {v}}, {"clip", {{"bars", 1}, {"notes", {v}}}}}}}; },
      [](const json& v) { return json{{"unknown", v}, {"other", v}, {"extra", v}}; },
      [](const json& v) {
        // Puts the shape in as stored sections, while the document itself sets new things aside:
        // an unknown parameter, a refused route, extra fields, a refused material, Variation and
        // curve. In state mode those entries have to be merged into a stored section of whatever
        // type v happens to be.
        return json{{"unknown", {{"params", v}, {"choices", v}, {"routes", v}, {"route_fields", v},
                                 {"material_fields", v}, {"materials", v}, {"variations", v}, {"curves", v}}},
                    {"params", {{"t.nope", 1}, {"t.mode", 9}}},
                    {"routes", {{{"slot", "1"}}, {{"slot", 1}, {"src", "lfo.1"}, {"dst", "t.level"}, {"x", 1}}}},
                    {"materials", {{{"id", 1}}, {{"id", "m"}, {"kind", "table"}, {"hash", "sha256:a"}, {"x", 1}}}},
                    {"variations", {{{"n", 0}}}},
                    {"curves", {{"x", 1}}}};
      },
      [](const json& v) {
        // Goes one level deeper: the sections are objects but their single entry is the shape.
        // Route 1 and material m exist, so that the entry has to be compared with them and cannot
        // be dropped just for want of an owner.
        return json{{"unknown", {{"route_fields", {{"1", v}}}, {"material_fields", {{"m", v}}}}},
                    {"routes", {{{"slot", 1}, {"src", "lfo.1"}, {"dst", "t.level"}}}},
                    {"materials", {{{"id", "m"}, {"kind", "table"}, {"hash", "sha256:a"}}}}};
      },
  };
  for (std::size_t place = 0; place < places.size(); ++place) {
    for (const json& shape : shapes) {
      const json doc = places[place](shape);
      for (const bool state : {false, true}) {
        // The place number counts from 0 in the list above; with the dumped document it identifies
        // the failing combination.
        SCOPED_TRACE("place " + std::to_string(place) + " " + doc.dump() + (state ? " (state)" : ""));
        // Starts empty in each round, so a conversion that throws leaves nothing to inspect.
        // EXPECT_NO_THROW records the failure and the sweep goes on with the next combination.
        std::optional<SoundConversion> out;
        EXPECT_NO_THROW(out = convert(doc, state));
        if (out) {
          // Values must have one entry per row whatever the document holds, because other code
          // indexes them by row position, as these tests do.
          EXPECT_EQ(out->sound.values.size(), rows().size());
        }
      }
    }
  }
}

// The conversion tells a row's class by the view's flags; the global
// table's rows must carry the flags of their kinds for that to hold.
TEST(ConvertParams, TheGlobalTablesChoiceAndSwitchRowsCarryTheirFlags) {
  const ParamTableView& global = param_table_view();
  for (std::uint16_t i = 0; i < global.len(); ++i) {
    // Rows and view share their positions, so i can be used for both.
    const ParamRow& r = param_table()[i];
    const bool toggle = (r.flags & param_flags::kToggleRow) != 0;
    const bool choice = (r.flags & param_flags::kChoiceRow) != 0;
    EXPECT_EQ(r.kind == RowKind::Toggle, toggle) << r.key;
    // A switch row may carry the choice flag as well, so a row counts as a choice only where the
    // switch flag is absent. Code that tells the two apart by flags has to ask for the switch
    // first.
    EXPECT_EQ(r.kind == RowKind::Choice, choice && !toggle) << r.key;
  }
}

TEST(ConvertParams, AChoiceIndexTooHighInTheGlobalTable) {
  const ParamTableView& global = param_table_view();
  // The shared pointer is held for the whole test because the conversions below take the index by
  // dereferencing it.
  const std::shared_ptr<const ParamNameIndex> index = param_name_index(global);
  std::optional<std::uint16_t> choice;
  for (std::uint16_t i = 0; i < global.len() && !choice; ++i) {
    // State-only rows are passed over: document mode would skip such a row, and neither the note
    // nor the set-aside index would arise.
    if (param_table()[i].kind == RowKind::Choice && (global.flags(i) & param_flags::kProject) == 0) choice = i;
  }
  ASSERT_TRUE(choice);
  const std::string key(global.key(*choice));
  // The count itself is the first index too high, since valid indexes end at n - 1. With four
  // choices, 4 would be set aside in document mode, and the clamp in state mode would give 3.
  const std::uint16_t n = global.choice_count(*choice);
  const json doc = {{"params", {{key, n}}}};
  const SoundConversion opened = convert_doc_to_sound(doc, "S", global, *index, false, false);
  EXPECT_EQ(opened.sound.values[*choice], param_row_default(global, *choice));
  EXPECT_EQ(opened.notes, (SoundNotes{{Kind::SetAside, key + " = " + std::to_string(n)}}));
  const SoundConversion held = convert_doc_to_sound(doc, "S", global, *index, true, true);
  EXPECT_EQ(held.sound.values[*choice], n - 1);
  EXPECT_TRUE(held.notes.empty());
}

// Paths inside a document are hints for finding a file, never instructions:
// the conversion and the writer carry them as texts, whatever they name.
TEST(ConvertMaterials, PathsAreKeptAsTheTextsTheDocumentGave) {
  // Network, device, parent-relative, absolute and drive-relative spellings, and the empty text.
  // None of them may be normalised, resolved or refused.
  const std::vector<std::string> paths = {"\\\\host\\share\\a.wav", "\\\\?\\C:\\x.wav", "../../x.wav",
                                          "/tmp/pipe.wav", "C:relative.wav", ""};
  json materials = json::array();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Gives the five members that material_to_json writes, so that the written list can be
    // compared with the input as a whole. An entry without a path would come back with an empty
    // one and differ.
    materials.push_back({{"id", "m" + std::to_string(i)},
                         {"kind", i % 2 == 0 ? "recording" : "zoneset"},
                         {"hash", "sha256:" + std::string(64, 'a')},
                         {"name", "N"},
                         {"path", paths[i]}});
  }
  const SoundConversion out = convert({{"materials", materials}}, false);
  EXPECT_TRUE(out.notes.empty()) << notes_text(out.notes);
  ASSERT_EQ(out.sound.materials.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(out.sound.materials[i].path, paths[i]);
  // Takes the paths through the full round, from document to Sound and back to a document, so a
  // change made by the writer would show as well as one made by the conversion.
  const json written = write_sound_document(out.sound, view(), false);
  EXPECT_TRUE(json_identical(written.at("materials"), materials)) << written.at("materials").dump();
}

}  // namespace convert_test
}  // namespace pellam
