/*
 * Pins the JSON that a Sound is written as by comparing exact text, so key order and the
 * difference between 1 and 1.0 count. A hand-made six-row table feeds the tests, which build a
 * Sound around it, pass it through write_sound_document and, where table order matters, on through
 * write_sound_text. Sections are examined on their own through sound_sections, and the set-aside
 * store is tried for what it may add to a document and what it must not replace. The table and its
 * view are shared constants, so a test alters its own Sound alone.
 */
#include "engine/pellam/pellam-model/write.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/route_record.h"
#include "engine/pellam/pellam-model/sound_text.h"
#include "engine/pellam/pellam-params/param_row.h"

namespace pellam::write_tests {
namespace {

using nlohmann::json;
using param_flags::kChoiceRow;
using param_flags::kProject;
using param_flags::kToggleRow;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The range is 0 to 10 unless max is given. For a choice row max is the last position, so max 7
// makes eight positions. Labels are kept as string views in rows that live as long as the program,
// so pass literals.
ParamRow row(std::string key, double def, std::uint16_t flags = 0, std::vector<std::string_view> choices = {},
             double max = 10) {
  ParamRow r;
  r.key = std::move(key);
  r.min = 0;
  r.max = max;
  r.default_value = def;
  r.flags = flags;
  r.choices = std::move(choices);
  return r;
}

// Row 0 level, 1 wave (eight positions, four of them labelled), 2 on (a
// switch), 3 render (state only), 4 one (a choice of one), 5 zero (a choice
// without labels).
const std::vector<ParamRow>& rows() {
  // A row's place in this list is its index into a Sound's values, so inserting a row anywhere but
  // at the end shifts the values in the tests below.
  static const std::vector<ParamRow> table = {
      row("t.level", 0.25),
      row("t.wave", 0, kChoiceRow, {"a", "b", "c", "d"}, 7),
      row("t.on", 1, kToggleRow),
      row("t.render", 2, kProject),
      row("t.one", 0, kChoiceRow, {"a"}, 0),
      row("t.zero", 0, kChoiceRow, {}, 0),
  };
  return table;
}

const RowTableView& view() {
  static const RowTableView table(rows());
  return table;
}

Sound sound_with(std::vector<double> values) {
  Sound sound;
  sound.name = "S";
  sound.values = std::move(values);
  return sound;
}

// Values are compared as text because nlohmann's == treats integer 3 and float 3.0 as equal, and
// the number kind is part of what is checked here. Object keys come out sorted.
std::string text(const json& value) { return common::to_json_text(value); }

// One member's text as the document writes it, in its place.
std::string member_text(const json& document, const std::string& member) {
  // Wraps the member in a document of its own and cuts the wrapper off again. For name "S" the
  // text is {"name":"S"}, 12 characters: the value starts at 4 + 4 = 8 and is 12 - 4 - 5 = 3 long,
  // quotes included.
  const std::string whole = write_sound_text(json{{member, document.at(member)}}, view());
  return whole.substr(member.size() + 4, whole.size() - member.size() - 5);
}

// The second step needs the view as well, because it puts params in table order while the json
// object between the steps holds its keys sorted.
std::string written(const Sound& sound, bool as_state = false) {
  return write_sound_text(write_sound_document(sound, view(), as_state), view());
}

}  // namespace

// The text has t.wave before t.on, which is table order and not sorted order. t.render is absent
// although the Sound holds a value for it, because a preset leaves state-only rows out.
TEST(WriteSoundDocument, ASoundWithNoSectionsWritesTheHeaderNameParamsAndSeedOnly) {
  EXPECT_EQ(written(sound_with({0.25, 0, 1, 2, 0, 0})),
            R"({"format":"velmor.state","schema":1,"kind":"preset","product":"velmor-pellam",)"
            R"("product_version":"1.0.0","name":"S","seed":527113,)"
            R"("params":{"t.level":0.25,"t.wave":0,"t.on":1,"t.one":0,"t.zero":0}})");
}

TEST(WriteSoundDocument, PresetAndStateDifferOnlyInKindAndStateOnlyRows) {
  Sound sound = sound_with({0.5, 2, 0, 7, 0, 0});
  sound.seed = 12;
  sound.macros = {{"mac.m1", "Air"}};
  json preset = write_sound_document(sound, view(), false);
  json state = write_sound_document(sound, view(), true);
  EXPECT_EQ(state["kind"], "state");
  EXPECT_EQ(preset["kind"], "preset");
  EXPECT_EQ(text(state["params"]["t.render"]), "7.0");
  EXPECT_FALSE(preset["params"].contains("t.render"));
  // With the two allowed differences taken out, the documents must match whole, so a difference
  // elsewhere fails here. The checks above come first because they read what is erased.
  state.erase("kind");
  preset.erase("kind");
  state["params"].erase("t.render");
  EXPECT_EQ(text(state), text(preset));
}

struct RowCase {
  const char* what;
  std::size_t row;
  double value;
  const char* text;  // as the value is written, kind included
};

// Range rows come out as floats, choices and switches as integers. Position 2.5 becomes 3, where
// rounding to even would give 2. Row 1 has four labels but ends at position 7, so 6 is kept and 9
// becomes 7.
TEST(WriteSoundDocument, EachRowKindWritesItsOwnForm) {
  const std::vector<RowCase> cases = {
      {"a range value as a float", 0, 0.5, "0.5"},
      {"a whole range value keeps its fraction part", 0, 3, "3.0"},
      {"a NaN takes the default", 0, kNaN, "0.25"},
      {"an infinity takes the default", 0, kInf, "0.25"},
      {"a choice rounds halves away from zero", 1, 2.5, "3"},
      {"a choice rounds down below a half", 1, 1.49, "1"},
      {"a position past the labels is kept", 1, 6, "6"},
      {"a choice is clamped to its last position", 1, 9, "7"},
      {"a choice is clamped to 0", 1, -0.6, "0"},
      {"a choice that is NaN writes 0", 1, kNaN, "0"},
      {"an infinite choice writes its last index", 1, kInf, "7"},
      {"a switch from one half on", 2, 0.5, "1"},
      {"a switch below one half", 2, 0.49, "0"},
      {"a switch that is NaN is off", 2, kNaN, "0"},
      {"a choice of one has only 0", 4, 5, "0"},
      {"a choice of none has only 0", 5, 5, "0"},
  };
  for (const RowCase& c : cases) {
    std::vector<double> values = {0.25, 0, 1, 2, 0, 0};
    values[c.row] = c.value;
    const json document = write_sound_document(sound_with(values), view(), false);
    EXPECT_EQ(text(document["params"][rows()[c.row].key]), c.text) << c.what;
  }
}

// One value covers row 0 and the other five rows fall back, t.on to 1 and t.render to 2.0. Writing
// as a state brings the state-only row into the check.
TEST(WriteSoundDocument, MissingValuesAreWrittenAtTheirDefaults) {
  const json document = write_sound_document(sound_with({0.75}), view(), true);
  EXPECT_EQ(text(document["params"]),
            R"({"t.level":0.75,"t.on":1,"t.one":0,"t.render":2.0,"t.wave":0,"t.zero":0})");
}

// Index 9 lies past t.wave's last position and would be clamped to 7 as an ordinary value, so the
// store carries it. Writing must leave the store intact: after 0, 2 and 0 again the text is 9 once
// more.
TEST(WriteSoundDocument, AChoiceIndexSetAsideStandsWhileItsRowHoldsTheDefault) {
  Sound sound = sound_with({0.25, 0, 1, 2, 0, 0});
  sound.unknown["choices"] = json{{"t.wave", 9}, {"t.gone", 4}};
  // -0.0 equals 0 under ==, so the last step tells a comparison of bits from one of values: it
  // counts as set and is written as 0.
  const std::vector<std::pair<double, const char*>> steps = {
      {0, "9"},      // at the default: the document's own index
      {2, "2"},      // set to another choice: that choice
      {0, "9"},      // back at the default: the index again
      {-0.0, "0"},   // not the default bit for bit
  };
  for (const auto& [value, expected] : steps) {
    sound.values[1] = value;
    const json document = write_sound_document(sound, view(), false);
    EXPECT_EQ(text(document["params"]["t.wave"]), expected) << value;
    // A key that names no row of the table is not a row's stand-in.
    EXPECT_FALSE(document["params"].contains("t.gone"));
  }
}

// The stored t.level of 7 loses to the Sound's 0.5, while x.unknown, which names no row, returns
// with its own type.
TEST(WriteSoundDocument, SetAsideParamsAreAddedAfterTheRowsWithoutReplacingOne) {
  Sound sound = sound_with({0.5});
  sound.unknown["params"] = json{{"x.unknown", "abc"}, {"t.level", 7}};
  const json document = write_sound_document(sound, view(), false);
  EXPECT_EQ(text(document["params"]["x.unknown"]), "\"abc\"");
  EXPECT_EQ(text(document["params"]["t.level"]), "0.5");
  // In the text, after the last row.
  EXPECT_NE(written(sound).find(R"("t.zero":0,"x.unknown":"abc"})"), std::string::npos);
}

// A new Sound already lists seed. A scale with no flag set and an empty meta object still count as
// held, because they have been set.
TEST(SoundSections, ListsOnlySectionsThatHoldSomethingInDocumentOrder) {
  Sound sound;
  std::vector<std::string> names;
  for (const auto& [name, value] : sound_sections(sound)) names.push_back(name);
  EXPECT_EQ(names, std::vector<std::string>{"seed"});

  SoundRoute route;
  route.slot = 2;
  route.src = "lfo.1";
  route.dst = "t.level";
  sound.routes = {route};
  sound.curves = {{"mod.2", json{{"pts", json::array()}}}};
  sound.steps = {{"a.pat", json{{"slots", json::array()}}}};
  sound.materials = {SoundMaterial{"m", "sha256:x", "", "table", ""}};
  sound.assign = {{"a.s1", "m"}};
  sound.variations = {json{{"n", 1}}};
  sound.corners = std::array<std::uint8_t, 4>{0, 2, 0, 0};
  sound.macros = {{"xy.x", "Tone"}};
  sound.tuning = json{{"name", "t"}, {"tun", ""}};
  sound.scale = ScaleFlags{};
  sound.alg = {{"osc", 4294967295u}};
  sound.meta = json::object();
  names.clear();
  for (const auto& [name, value] : sound_sections(sound)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"seed", "routes", "curves", "steps", "materials", "assign",
                                             "variations", "corners", "macros", "tuning", "scale", "alg", "meta"}));
}

// Unset and set-but-empty differ: std::nullopt leaves the member out, while four zeros write
// [0,0,0,0] and a scale without notes writes []. 4294967295 is the largest 32-bit unsigned number,
// so a trip through a signed int would show.
TEST(SoundSections, WritesCornersScaleAndVersionsAsWholeNumbers) {
  struct Case {
    const char* what;
    std::optional<std::array<std::uint8_t, 4>> corners;
    std::optional<std::vector<int>> scale;
    const char* corners_text;  // nullptr: not written
    const char* scale_text;
  };
  const std::vector<Case> cases = {
      {"no corners placed and no scale", std::nullopt, std::nullopt, nullptr, nullptr},
      // Left out, they would read back as Variations 1 to 4.
      {"four zeros placed", std::array<std::uint8_t, 4>{0, 0, 0, 0}, std::nullopt, "[0,0,0,0]", nullptr},
      {"one corner placed, a scale without notes", std::array<std::uint8_t, 4>{0, 2, 0, 0}, std::vector<int>{}, "[0,2,0,0]", "[]"},
      {"every corner, a scale in ascending order", std::array<std::uint8_t, 4>{8, 1, 3, 4}, std::vector<int>{11, 0, 7, 4}, "[8,1,3,4]",
       "[0,4,7,11]"},
  };
  for (const Case& c : cases) {
    Sound sound;
    sound.corners = c.corners;
    if (c.scale) {
      ScaleFlags flags{};
      // Flags are indexed by semitone, so the order in the case is lost: 11, 0, 7, 4 is written as
      // 0, 4, 7, 11.
      for (const int semitone : *c.scale) flags[static_cast<std::size_t>(semitone)] = true;
      sound.scale = flags;
    }
    sound.alg = {{"zdf", 4294967295u}};
    json sections = json::object();
    for (const auto& [name, value] : sound_sections(sound)) sections[name] = value;
    EXPECT_EQ(sections.contains("corners"), c.corners_text != nullptr) << c.what;
    // Indexing a non-const json object with an absent key inserts a null, so the text is read only
    // where the member is expected.
    if (c.corners_text) {
      EXPECT_EQ(text(sections["corners"]), c.corners_text) << c.what;
    }
    EXPECT_EQ(sections.contains("scale"), c.scale_text != nullptr) << c.what;
    if (c.scale_text) {
      EXPECT_EQ(text(sections["scale"]), c.scale_text) << c.what;
    }
    EXPECT_EQ(text(sections["alg"]), R"({"zdf":4294967295})");
  }
}

struct PutBackCase {
  const char* what;
  const char* store;      // the set-aside store
  const char* member;     // the written member to look at
  const char* expected;   // its text; nullptr: absent
};

class WritePutsBack : public ::testing::TestWithParam<PutBackCase> {};

// The Sound holds route 3 lfo.1 -> t.level ("@" in the texts) and material "m1" of hash
// sha256:aa; its other sections are empty.
TEST_P(WritePutsBack, ReturnsWhatTheConversionSetAside) {
  const PutBackCase& c = GetParam();
  Sound sound = sound_with({});
  SoundRoute route;
  route.slot = 3;
  route.src = "lfo.1";
  route.dst = "t.level";
  sound.routes = {route};
  sound.materials = {SoundMaterial{"m1", "sha256:aa", "Pad", "recording", "pad.wav"}};
  sound.unknown = json::parse(c.store).get<SetAsideStore>();
  const json document = write_sound_document(sound, view(), false);
  EXPECT_FALSE(document.contains("unknown")) << c.what;
  if (c.expected == nullptr) {
    EXPECT_FALSE(document.contains(c.member)) << c.what;
  } else {
    // Has to stop the test on failure, because member_text reads the member with at(), which
    // throws when it is absent.
    ASSERT_TRUE(document.contains(c.member)) << c.what;
    // "@" stands for the kept route row up to its closing brace.
    std::string row = member_text(json{{"routes", json::array({route_row_to_json(route)})}}, "routes");
    // The routes text is [{...}]. Skipping the first character and dropping the last two leaves
    // the row without its closing brace, so an expected text can go on with ,"x":1} or close at
    // once with }.
    row = row.substr(1, row.size() - 3);
    std::string expected = c.expected;
    if (const auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, row);
    EXPECT_EQ(member_text(document, c.member), expected) << c.what;
  }
}

// Extra fields return to a row only while what identifies it still matches: source and destination
// for a route, the hash for a material. Route 3 thus gets x back for t.level but not for t.on, and
// src "no" among the fields does not override lfo.1. Refused rows follow the kept ones even under
// the same slot or id, and a store part of the wrong JSON type adds nothing. [1,1.0] has to keep
// both number kinds.
INSTANTIATE_TEST_SUITE_P(
    Store, WritePutsBack,
    ::testing::Values(
        PutBackCase{"a refused row of a kept slot follows the kept row",
                    R"({"routes":[{"slot":3,"src":"bad"}]})", "routes",
                    R"([@},{"slot":3,"src":"bad"}])"},
        PutBackCase{"extra members return while source and destination hold",
                    R"({"route_fields":{"3":{"src":"lfo.1","dst":"t.level","fields":{"x":1,"src":"no"}}}})",
                    "routes",
                    R"([@,"x":1}])"},
        PutBackCase{"extra members stay out once the destination changed",
                    R"({"route_fields":{"3":{"src":"lfo.1","dst":"t.on","fields":{"x":1}}}})", "routes",
                    R"([@}])"},
        PutBackCase{"an entry without a source matches no row that has one",
                    R"({"route_fields":{"3":{"dst":"t.level","fields":{"x":1}}}})", "routes",
                    R"([@}])"},
        PutBackCase{"a put-back row with a string slot takes its fields by the string",
                    R"({"routes":[{"slot":"7","src":"s"}],"route_fields":{"7":{"src":"s","fields":{"y":2}}}})",
                    "routes",
                    R"([@},{"slot":"7","src":"s","y":2}])"},
        PutBackCase{"material members return while the hash holds",
                    R"({"material_fields":{"m1":{"hash":"sha256:aa","fields":{"gain":0.5}}}})", "materials",
                    R"([{"id":"m1","kind":"recording","hash":"sha256:aa","name":"Pad","path":"pad.wav","gain":0.5}])"},
        PutBackCase{"material members stay out for another hash",
                    R"({"material_fields":{"m1":{"hash":"sha256:bb","fields":{"gain":0.5}}}})", "materials",
                    R"([{"id":"m1","kind":"recording","hash":"sha256:aa","name":"Pad","path":"pad.wav"}])"},
        PutBackCase{"refused materials follow the kept ones and take no kept fields",
                    R"({"materials":[{"id":"m1","hash":"sha256:aa"}],
                        "material_fields":{"m1":{"hash":"sha256:aa","fields":{"gain":0.5}}}})",
                    "materials",
                    R"([{"id":"m1","kind":"recording","hash":"sha256:aa","name":"Pad","path":"pad.wav","gain":0.5},)"
                    R"({"id":"m1","hash":"sha256:aa"}])"},
        PutBackCase{"refused Variations are written as the document had them",
                    R"({"variations":[{"n":9,"name":"far too long a name"}]})", "variations",
                    R"([{"n":9,"name":"far too long a name"}])"},
        PutBackCase{"refused entries of an empty section make the section",
                    R"({"curves":{"zz":{"pts":1}}})", "curves", R"({"zz":{"pts":1}})"},
        PutBackCase{"refused macros and assignments", R"({"macros":{"mac.m9":"x"},"assign":{"q":1}})", "macros",
                    R"({"mac.m9":"x"})"},
        PutBackCase{"refused assignments join the kept ones",
                    R"({"assign":{"q":1}})", "assign", R"({"q":1})"},
        PutBackCase{"unknown members return at the top level", R"({"members":{"extra":[1,1.0]}})", "extra",
                    "[1,1.0]"},
        PutBackCase{"a stored member never replaces a written one",
                    R"({"members":{"name":"other","seed":5}})", "name", "\"S\""},
        PutBackCase{"a routes store that is no array gives nothing", R"({"routes":{"slot":5}})", "routes",
                    R"([@}])"},
        PutBackCase{"an empty routes store makes no member", R"({"routes":[],"variations":[]})", "variations",
                    nullptr},
        PutBackCase{"a members store that is no object gives nothing", R"({"members":[{"x":1}]})", "x", nullptr}));

// Merging goes by key within a section: the Sound holds mac.m1 and keeps Air, while xy.q is new
// and joins. c.pat returns as the plain 2 it was stored as.
TEST(WriteSoundDocument, EntriesOfAStoreSectionNeverReplaceTheSoundsOwn) {
  Sound sound = sound_with({});
  sound.macros = {{"mac.m1", "Air"}};
  sound.steps = {{"a.pat", json{{"slots", json::array()}}}};
  sound.unknown = json::parse(R"({"macros":{"mac.m1":"old","xy.q":"x"},"steps":{"a.pat":1,"c.pat":2}})")
                      .get<SetAsideStore>();
  const json document = write_sound_document(sound, view(), false);
  EXPECT_EQ(text(document["macros"]), R"({"mac.m1":"Air","xy.q":"x"})");
  EXPECT_EQ(text(document["steps"]), R"({"a.pat":{"slots":[]},"c.pat":2})");
}

// The base text {"n":1,"name":""} is 17 bytes and each x adds one, so the name's length sets the
// total exactly: 8175 letters make 8192, the largest size that passes. Sizes are shown as bytes /
// 1024 to one decimal, so 9319 reads 9.1 KB.
TEST(CheckVariationSize, MeasuresTheCompactText) {
  const json base = json{{"n", 1}, {"name", ""}};
  const std::size_t bare = common::json_text_size(base);
  struct Case {
    std::size_t bytes;
    const char* error;  // nullptr: passes
  };
  const std::vector<Case> cases = {
      {8191, nullptr},
      {8192, nullptr},
      {8193, "this Variation is 8.0 KB and a Variation is at most 8.0 KB"},
      {9216, "this Variation is 9.0 KB and a Variation is at most 8.0 KB"},
      {9319, "this Variation is 9.1 KB and a Variation is at most 8.0 KB"},
  };
  for (const Case& c : cases) {
    json variation = base;
    variation["name"] = std::string(c.bytes - bare, 'x');
    ASSERT_EQ(common::json_text_size(variation), c.bytes);
    const auto checked = variation_file_size_check(variation);
    EXPECT_EQ(checked.has_value(), c.error == nullptr) << c.bytes;
    // error() may be called only on a failed result, and the EXPECT above does not stop the test,
    // so a result that passed unexpectedly is kept out of here.
    if (c.error != nullptr && !checked) {
      EXPECT_EQ(checked.error(), c.error) << c.bytes;
    }
  }
}

}  // namespace pellam::write_tests
