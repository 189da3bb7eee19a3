#include "engine/src/sound/sound_host_values.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-model/convert.h"
#include "engine/pellam/pellam-model/open_sound.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-model/write.h"
#include "engine/src/controls/norb44_controls.h"
#include "engine/src/controls/norb44_route_destinations.h"
#include "engine/src/design/norb44_sound_rows.h"
#include "engine/src/sound/sound_entry.h"
#include "engine/src/sound/sound_keys.h"

#include "engine/src/sound/tests/route_destination.h"

namespace engine {
namespace sound_host_values_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string route_key(int slot, std::string_view member) {
  return "route_" + std::to_string(slot) + "_" + std::string(member);
}

using sound_test::destination_of;

HostValues route_zeros() {
  HostValues zeros;
  for (int slot = 1; slot <= 64; ++slot) {
    for (std::string_view member : {"src", "dst", "curve"}) zeros[route_key(slot, member)] = 0.0;
  }
  return zeros;
}

void expect_json(const nlohmann::json& got, const nlohmann::json& want) {
  EXPECT_TRUE(pellam::json_identical(got, want)) << got.dump() << "\n  wanted " << want.dump();
}

// ---- host values to route rows ----

TEST(SoundHostValues, ARouteSlotGivesOneRowWithTheDefaultsOfABuiltRoute) {
  const HostValues values{{"route_3_src", 7.0}, {"route_3_dst", 1.0}, {"route_3_curve", 2.6}};
  expect_json(route_rows_from_controls(values), nlohmann::json::parse(R"([{"slot": 3, "src": "lfo.1",
      "dst": "a_osc1_coarse", "pol": "bi", "curve": "s", "smooth": [0.0, 0.0], "mode": "add"}])"));
}

TEST(SoundHostValues, ASlotGivesARowOnlyForASourceAndADestinationInRange) {
  struct Case {
    double src;
    double dst;
    double curve;
    std::optional<std::string> src_id;
    std::string curve_name;
  };
  const Case cases[] = {
      {0.0, 1.0, 0.0, std::nullopt, ""},
      {56.0, 1.0, 0.0, std::nullopt, ""},
      {-1.0, 1.0, 0.0, std::nullopt, ""},
      {kNaN, 1.0, 0.0, std::nullopt, ""},
      {7.0, 0.0, 0.0, std::nullopt, ""},
      {7.0, 747.0, 0.0, std::nullopt, ""},
      {7.0, kNaN, 0.0, std::nullopt, ""},
      {55.4, 746.0, 0.0, "perf.noterandom", "linear"},
      {0.5, 1.0, 0.0, "a.aenv", "linear"},   // halves away from zero
      {1.0, 0.5, 0.0, "a.aenv", "linear"},
      {1.0, 1.0, 99.0, "a.aenv", "drawn"},   // the curve is capped at 7
      {1.0, 1.0, -3.0, "a.aenv", "linear"},  // a negative curve is 0
      {1.0, 1.0, kNaN, "a.aenv", "linear"},
      {1.0, 1.0, 5.5, "a.aenv", "steps8"},
  };
  for (const Case& c : cases) {
    const HostValues values{{"route_9_src", c.src}, {"route_9_dst", c.dst}, {"route_9_curve", c.curve}};
    const nlohmann::json rows = route_rows_from_controls(values);
    ASSERT_TRUE(rows.is_array());
    if (!c.src_id) {
      EXPECT_TRUE(rows.empty()) << c.src << " " << c.dst;
      continue;
    }
    ASSERT_EQ(rows.size(), 1u) << c.src << " " << c.dst;
    EXPECT_EQ(rows[0]["src"], *c.src_id);
    EXPECT_EQ(rows[0]["curve"], c.curve_name);
    EXPECT_EQ(rows[0]["slot"], 9);
  }
  EXPECT_TRUE(route_rows_from_controls({}).empty());
}

TEST(SoundHostValues, ADestinationThatIsASoundKeyComesBackDotted) {
  const HostValues values{{"route_2_src", 3.0}, {"route_2_dst", destination_of("a_smp1_start")}};
  const nlohmann::json rows = route_rows_from_controls(values);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["dst"], "a.smp1.start");
  EXPECT_EQ(rows[0]["src"], "env.1");
  EXPECT_EQ(rows[0]["pol"], "uni");
  // The voice's own parameter keeps its host key.
  const nlohmann::json own = route_rows_from_controls({{"route_2_src", 3.0}, {"route_2_dst", 1.0}});
  EXPECT_EQ(own[0]["dst"], "a_osc1_coarse");
}

TEST(SoundHostValues, PolarityIsBipolarForTheSwingingSources) {
  // Sources 7 to 34 (LFOs to the XY axes), then perf.key, perf.pitchbend,
  // perf.mpepitch and perf.unisonindex.
  const auto bipolar = [](int source) {
    return (source >= 7 && source <= 34) || source == 37 || source == 39 || source == 42 || source == 54;
  };
  HostValues values;
  for (int source = 1; source <= 55; ++source) {
    values[route_key(source, "src")] = source;
    values[route_key(source, "dst")] = 1.0;
  }
  const nlohmann::json rows = route_rows_from_controls(values);
  ASSERT_EQ(rows.size(), 55u);
  for (int source = 1; source <= 55; ++source) {
    const nlohmann::json& row = rows[static_cast<std::size_t>(source - 1)];
    EXPECT_EQ(row["slot"], source);
    EXPECT_EQ(row["pol"], bipolar(source) ? "bi" : "uni") << row["src"];
  }
  EXPECT_EQ(rows[0]["src"], "a.aenv");
  EXPECT_EQ(rows[32]["src"], "xy.x");
  EXPECT_EQ(rows[34]["src"], "perf.velocity");
}

// ---- route rows to host values ----

TEST(SoundHostValues, NoReadableRowGives192Zeros) {
  const nlohmann::json inputs[] = {
      nullptr,
      nlohmann::json::array(),
      nlohmann::json::object(),
      nlohmann::json::parse(R"([{"slot": 0, "src": "env.2", "dst": "a.smp1.start"},
                                {"slot": 65, "src": "env.2", "dst": "a.smp1.start"},
                                {"slot": -1, "src": "env.2", "dst": "a.smp1.start"},
                                {"slot": 5.0, "src": "env.2", "dst": "a.smp1.start"},
                                {"slot": "5", "src": "env.2", "dst": "a.smp1.start"},
                                {"src": "env.2", "dst": "a.smp1.start"},
                                {"slot": 5, "src": "none", "dst": "a.smp1.start"},
                                {"slot": 5, "src": "ENV.2", "dst": "a.smp1.start"},
                                {"slot": 5, "src": 4, "dst": "a.smp1.start"},
                                {"slot": 5, "dst": "a.smp1.start"},
                                {"slot": 5, "src": "env.2", "dst": "a.smp1.nowhere"},
                                {"slot": 5, "src": "env.2", "dst": 12},
                                {"slot": 5, "src": "env.2"},
                                [5, "env.2", "a.smp1.start"], 5, null])"),
  };
  for (const nlohmann::json& routes : inputs) EXPECT_EQ(route_controls_from_rows(routes), route_zeros()) << routes;
}

TEST(SoundHostValues, ARowGivesItsSlotsThreeNumbers) {
  const double start = destination_of("a_smp1_start");
  struct Case {
    std::string_view row;
    double src;
    double dst;
    double curve;
  };
  const Case cases[] = {
      {R"({"slot": 5, "src": "env.2", "dst": "a.smp1.start", "curve": "steps8"})", 4.0, start, 6.0},
      {R"({"slot": 5, "src": "env.2", "dst": "a_smp1_start", "curve": "drawn"})", 4.0, start, 7.0},
      {R"({"slot": 5, "src": "env.2", "dst": "none", "curve": "linear"})", 4.0, 0.0, 0.0},
      {R"({"slot": 5, "src": "perf.noterandom", "dst": "a_osc1_coarse", "curve": "exp"})", 55.0, 1.0, 1.0},
      {R"({"slot": 5, "src": "a.aenv", "dst": "a_osc1_coarse", "curve": "wobble"})", 1.0, 1.0, 0.0},
      {R"({"slot": 5, "src": "a.aenv", "dst": "a_osc1_coarse", "curve": 3})", 1.0, 1.0, 0.0},
      {R"({"slot": 5, "src": "a.aenv", "dst": "a_osc1_coarse"})", 1.0, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    HostValues want = route_zeros();
    want["route_5_src"] = c.src;
    want["route_5_dst"] = c.dst;
    want["route_5_curve"] = c.curve;
    const nlohmann::json routes = nlohmann::json::array({nlohmann::json::parse(c.row)});
    EXPECT_EQ(route_controls_from_rows(routes), want) << c.row;
  }
}

TEST(SoundHostValues, ALaterRowOfOneSlotReplacesTheEarlierAndAnUnreadableOneDoesNot) {
  const nlohmann::json routes = nlohmann::json::parse(R"([
      {"slot": 8, "src": "lfo.1", "dst": "a_osc1_coarse", "curve": "exp"},
      {"slot": 8, "src": "lfo.2", "dst": "a_osc1_fine"},
      {"slot": 8, "src": "bogus", "dst": "a_osc1_pw"}])");
  const HostValues got = route_controls_from_rows(routes);
  EXPECT_EQ(got.size(), 192u);
  EXPECT_EQ(got.at("route_8_src"), 8.0);
  EXPECT_EQ(got.at("route_8_dst"), 2.0);
  EXPECT_EQ(got.at("route_8_curve"), 0.0);
}

TEST(SoundHostValues, EveryValidSlotSurvivesRowsAndBack) {
  // Enough passes that every source, destination and curve stands in some
  // slot, each slot's values different from its neighbours'.
  constexpr int kDestinations = 746;
  for (int pass = 0; pass * 64 < kDestinations; ++pass) {
    HostValues values;
    for (int slot = 1; slot <= 64; ++slot) {
      const int i = pass * 64 + slot - 1;
      values[route_key(slot, "src")] = 1 + i % 55;
      values[route_key(slot, "dst")] = 1 + i % kDestinations;
      values[route_key(slot, "curve")] = i % 8;
    }
    EXPECT_EQ(route_controls_from_rows(route_rows_from_controls(values)), values) << "pass " << pass;
  }
  HostValues values = route_zeros();
  values["route_6_curve"] = 5.0;  // no source and no destination: no route
  values["route_7_src"] = 3.0;
  values["route_7_curve"] = 2.0;
  EXPECT_EQ(route_controls_from_rows(route_rows_from_controls(values)), route_zeros());
}

// ---- the Sound document of the host values ----

TEST(SoundHostValues, TheDocumentTakesSectionsFromTheStoredSoundAndRoutesFromTheHost) {
  const HostValues values{{"a_s1_engine", 5.0},  {"a_smp1_start", 0.25}, {"a_osc1_wave", 2.0},
                          {"route_2_src", 7.0},  {"route_2_dst", 1.0},   {"route_2_curve", 0.0},
                          {"route_9_dst", 4.0}};
  const nlohmann::json stored = nlohmann::json::parse(R"({"name": "Pad", "seed": 7,
      "routes": [{"slot": 40, "src": "lfo.3", "dst": "a.smp1.start"}], "variations": []})");
  const pellam::WorkingDoc doc = sound_doc_from_host(values, stored);
  EXPECT_EQ(doc.name, "");
  EXPECT_EQ(doc.sections.at("seed"), 7);
  EXPECT_EQ(doc.sections.at("name"), "Pad");
  EXPECT_TRUE(doc.sections.contains("variations"));
  expect_json(doc.sections.at("routes"), route_rows_from_controls(values));
  const std::map<std::string, double> params{{"a.s1.engine", 3.0}, {"a.smp1.start", 0.25}, {"a_osc1_wave", 2.0}};
  EXPECT_EQ(doc.params, params);
}

TEST(SoundHostValues, AStoredSoundThatIsNoObjectGivesOnlyTheRoutes) {
  for (const nlohmann::json& stored : {nlohmann::json(nullptr), nlohmann::json::array({1, 2}), nlohmann::json(3)}) {
    const pellam::WorkingDoc doc = sound_doc_from_host({{"route_1_src", 1.0}, {"route_1_dst", 1.0}}, stored);
    ASSERT_EQ(doc.sections.size(), 1u) << stored;
    EXPECT_EQ(doc.sections.at("routes").size(), 1u);
    EXPECT_TRUE(doc.params.empty());
  }
}

TEST(SoundHostValues, VariationBaseIsTheStoredBaseAsItStands) {
  for (const nlohmann::json& base : {nlohmann::json::parse(R"({"params": {"a.s1.lvl": 0.5}})"), nlohmann::json(7),
                                     nlohmann::json("text"), nlohmann::json(nullptr), nlohmann::json::array()}) {
    pellam::WorkingDoc doc;
    doc.params["a.s1.lvl"] = 0.9;
    doc.sections["base"] = base;
    expect_json(variation_base(doc), base);
  }
}

TEST(SoundHostValues, WithoutAStoredBaseTheCurrentStateIsTheBase) {
  pellam::WorkingDoc doc;
  doc.params["a.s1.lvl"] = 0.25;
  doc.params["a_osc1_wave"] = 2.0;  // the voice's own parameter is part of the state
  doc.sections["routes"] = nlohmann::json::parse(R"([{"slot": 3, "src": "lfo.1", "dst": "a_osc1_coarse"}])");
  const nlohmann::json base = variation_base(doc);
  ASSERT_TRUE(base.is_object());
  EXPECT_EQ(base["params"]["a.s1.lvl"], 0.25);
  EXPECT_EQ(base["params"]["a_osc1_wave"], 2.0);
  ASSERT_EQ(base["routes"].size(), 1u);
  EXPECT_EQ(base["routes"][0]["slot"], 3);
}

TEST(SoundHostValues, StepsSlotValueIsACopyOrNull) {
  struct Case {
    std::string_view name;
    std::string_view steps;  // empty: no "steps" section
    std::size_t index;
    nlohmann::json want;
  };
  const Case cases[] = {
      {"the slot", R"({"a.pat": {"slots": [{}, {"len": 8}]}})", 1, nlohmann::json::parse(R"({"len": 8})")},
      {"past the end", R"({"a.pat": {"slots": [{}, {"len": 8}]}})", 2, nullptr},
      {"a null slot", R"({"a.pat": {"slots": [null]}})", 0, nullptr},
      {"a slot that is no object", R"({"a.pat": {"slots": [3]}})", 0, 3},
      {"no such owner", R"({"b.pat": {"slots": [{}]}})", 0, nullptr},
      {"the owner is no object", R"({"a.pat": [{}]})", 0, nullptr},
      {"slots is no array", R"({"a.pat": {"slots": {"0": {}}}})", 0, nullptr},
      {"no slots", R"({"a.pat": {}})", 0, nullptr},
      {"steps is no object", R"([1, 2])", 0, nullptr},
      {"no steps", "", 0, nullptr},
  };
  for (const Case& c : cases) {
    std::map<std::string, nlohmann::json> sections;
    if (!c.steps.empty()) sections["steps"] = nlohmann::json::parse(c.steps);
    const std::map<std::string, nlohmann::json> before = sections;
    EXPECT_EQ(steps_slot_value(sections, "a.pat", c.index), c.want) << c.name;
    EXPECT_EQ(sections, before) << c.name;
  }
}

// ---- the XY morph ----

std::unordered_map<std::string, double> live(const HostValues& values) {
  return std::unordered_map<std::string, double>(values.begin(), values.end());
}

TEST(SoundHostValues, MorphWithoutVariationsChangesNothingThatRoundTrips) {
  HostValues values = route_zeros();
  values["a_s1_engine"] = 5.0;  // Sample, Sound number 3: renumbered both ways
  values["a_s1_lvl"] = 0.8;
  values["route_3_src"] = 7.0;
  values["route_3_dst"] = destination_of("a_smp1_start");
  values["route_3_curve"] = 4.0;
  const nlohmann::json held = nlohmann::json::parse(R"({"norb44v": 2, "steps": {}})");
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, {0.3, 0.7}, {1.0, 1.0}}) {
    EXPECT_TRUE(apply_xy_morph(held, live(values), x, y).empty()) << x << " " << y;
  }
}

TEST(SoundHostValues, MorphRouteChangesCompareWithTheCurrentHostValues) {
  HostValues values = route_zeros();
  values["route_4_src"] = 5.0;  // no destination: no route of the Sound
  values.erase("route_9_curve");
  const ControlPairs got = apply_xy_morph(nlohmann::json::object(), live(values), 0.5, 0.5);
  const ControlPairs want{{"route_4_src", 0.0}};
  EXPECT_EQ(got, want);
  // A NaN host value never equals, so it is set again.
  values["route_4_src"] = kNaN;
  EXPECT_EQ(apply_xy_morph(nlohmann::json::object(), live(values), 0.5, 0.5), want);
}

TEST(SoundHostValues, MorphMovesTowardsTheVariationOfTheCornerParametersFirst) {
  HostValues values = route_zeros();
  values["a_s1_lvl"] = 0.8;
  const nlohmann::json held = nlohmann::json::parse(R"({"corners": [0, 2, 0, 0], "variations": [
      {"n": 2, "params": {"a.s1.lvl": 0.2},
       "routes": [{"slot": 4, "src": "lfo.2", "dst": "a.smp1.start", "pol": "bi", "curve": "exp",
                   "smooth": [0.0, 0.0], "mode": "add"}]}]})");
  EXPECT_TRUE(apply_xy_morph(held, live(values), 0.0, 0.0).empty());

  const ControlPairs at_corner = apply_xy_morph(held, live(values), 1.0, 0.0);
  ASSERT_EQ(at_corner.size(), 4u);
  EXPECT_EQ(at_corner[0].first, "a_s1_lvl");
  EXPECT_NEAR(at_corner[0].second, 0.2, 1e-9);
  const ControlPairs routes(at_corner.begin() + 1, at_corner.end());
  const ControlPairs want{{"route_4_curve", 1.0}, {"route_4_dst", destination_of("a_smp1_start")}, {"route_4_src", 8.0}};
  EXPECT_EQ(routes, want);

  // The inputs are copies: the held document and the values are as they were.
  EXPECT_EQ(values.at("a_s1_lvl"), 0.8);
  EXPECT_EQ(held["variations"][0]["params"]["a.s1.lvl"], 0.2);
}

// ---- the voice's own controls under the pad ----

HostValues host_defaults() {
  HostValues values;
  for (const Norb44Row& row : norb44_rows()) values[row.name] = row.default_value;
  return values;
}

nlohmann::json command_doc(const HostValues& values, const nlohmann::json& stored, std::string_view name,
                           const nlohmann::json& params) {
  auto result = apply_sound_command(values, stored, name, params);
  EXPECT_TRUE(result.has_value()) << name << ": " << (result ? std::string() : result.error());
  if (!result || !result->doc) return nlohmann::json::object();
  return *result->doc;
}

HostValues recall_changes(const HostValues& values, const nlohmann::json& stored, const nlohmann::json& params) {
  auto result = apply_sound_command(values, stored, "var.recall", params);
  EXPECT_TRUE(result.has_value()) << (result ? std::string() : result.error());
  return result ? result->changes : HostValues{};
}

HostValues pairs_by_key(const ControlPairs& pairs) {
  HostValues out;
  for (const auto& [key, value] : pairs) out.insert_or_assign(key, value);
  return out;
}

// Variation `index`'s stored value of a key, null when it stores none.
nlohmann::json stored_value(const nlohmann::json& doc, std::size_t index, const std::string& key) {
  const nlohmann::json::json_pointer path("/variations/" + std::to_string(index) + "/params/" + key);
  return doc.contains(path) ? doc.at(path) : nlohmann::json(nullptr);
}

bool is_own_row(std::string_view key) {
  const auto& rows = norb44_sound_rows();
  return std::any_of(rows.begin(), rows.end(), [&](const pellam::ParamRow& row) { return row.key == key; });
}

TEST(SoundHostValues, MorphKeepsAnOwnControlTheVariationsHoldAndAgreesWithTheRecall) {
  ASSERT_TRUE(is_own_row("master"));
  HostValues values = host_defaults();
  values["master"] = 0.2;
  nlohmann::json doc = command_doc(values, nlohmann::json::object(), "doc.base", nlohmann::json::object());
  values["master"] = 0.9;
  doc = command_doc(values, doc, "var.store", {{"n", 1}});
  values["a_s1_lvl"] = 0.3;
  doc = command_doc(values, doc, "var.store", {{"n", 2}});
  doc["corners"] = nlohmann::json::array({1, 2, 1, 2});
  ASSERT_EQ(stored_value(doc, 0, "master"), 0.9) << doc.value("variations", nlohmann::json()).dump();

  // Half way between the two Variations the voice's own level stays where
  // the user put it; only the part's level moves.
  const ControlPairs half = apply_xy_morph(doc, live(values), 0.5, 0.0);
  const HostValues moved = pairs_by_key(half);
  EXPECT_FALSE(moved.contains("master")) << nlohmann::json(moved).dump();
  EXPECT_TRUE(moved.contains("a_s1_lvl")) << nlohmann::json(moved).dump();
  const nlohmann::json point = {{"morph", {{"x", 0.5}, {"y", 0.0}}}};
  EXPECT_EQ(moved, recall_changes(values, doc, point));

  // From elsewhere the pad brings it to the Variations' 0.9, as the recall
  // of the same point does.
  values["master"] = 0.5;
  const HostValues from_elsewhere = pairs_by_key(apply_xy_morph(doc, live(values), 0.5, 0.0));
  ASSERT_TRUE(from_elsewhere.contains("master"));
  EXPECT_EQ(from_elsewhere.at("master"), 0.9);
  EXPECT_EQ(from_elsewhere, recall_changes(values, doc, point));
}

TEST(SoundHostValues, OwnAndSoundControlsMorphAlikeAndAsTheRecallDoes) {
  struct Case {
    const char* key;
    double at_base;
    double stored;
    bool own;
  };
  const Case cases[] = {
      {"master", 0.2, 0.9, true},
      {"g_f_cutoff", 200.0, 5000.0, true},  // hertz: blended along the log travel
      {"g_f_type", 0.0, 2.0, true},         // a choice: the nearest corner's
      {"g_fenv_amt", -2.0, 3.0, true},
      {"a_s1_lvl", 0.8, 0.3, false},
      {"a_smp1_start", 0.0, 0.5, false},
  };
  HostValues values = host_defaults();
  for (const Case& c : cases) {
    ASSERT_EQ(is_own_row(c.key), c.own) << c.key;
    values[c.key] = c.at_base;
  }
  nlohmann::json doc = command_doc(values, nlohmann::json::object(), "doc.base", nlohmann::json::object());
  for (const Case& c : cases) values[c.key] = c.stored;
  doc = command_doc(values, doc, "var.store", {{"n", 3}});
  doc["corners"] = nlohmann::json::array({3, 0, 3, 0});
  // The user moves every control back to where the base has it.
  for (const Case& c : cases) values[c.key] = c.at_base;

  struct Point {
    double x;
    double y;
  };
  for (const Point p : {Point{0.0, 0.0}, Point{1.0, 1.0}, Point{0.5, 0.5}, Point{0.25, 0.6}}) {
    const HostValues moved = pairs_by_key(apply_xy_morph(doc, live(values), p.x, p.y));
    const HostValues recalled = recall_changes(values, doc, {{"morph", {{"x", p.x}, {"y", p.y}}}});
    EXPECT_EQ(moved, recalled) << p.x << " " << p.y;
    for (const Case& c : cases) {
      const auto found = moved.find(c.key);
      const double got = found == moved.end() ? c.at_base : found->second;
      if (std::string_view(c.key) == "g_f_type") {
        // A choice takes the nearest corner's: the Variation's left of the
        // middle, the base's from it on.
        EXPECT_EQ(got, p.x < 0.5 ? c.stored : c.at_base) << c.key << " at " << p.x << " " << p.y;
      } else if (p.x == 0.0) {
        EXPECT_EQ(got, c.stored) << c.key << " on the Variation's corner";
      } else if (p.x == 1.0) {
        EXPECT_EQ(got, c.at_base) << c.key << " on the base's corner";
      } else {
        EXPECT_GT(std::abs(got - c.at_base), 0.0) << c.key << " at " << p.x;
        EXPECT_LT(std::abs(got - c.at_base), std::abs(c.stored - c.at_base)) << c.key << " at " << p.x;
      }
    }
  }
}

TEST(SoundHostValues, AStoredVariationKeepsTheOwnControlsThroughASavedSound) {
  HostValues values = host_defaults();
  values["master"] = 0.2;
  values["g_f_type"] = 0.0;
  nlohmann::json doc = command_doc(values, nlohmann::json::object(), "doc.base", nlohmann::json::object());
  values["master"] = 0.9;
  values["g_f_type"] = 1.0;
  values["a_s1_lvl"] = 0.4;
  doc = command_doc(values, doc, "var.store", {{"n", 1}});

  // Saved as the plug-in keeps it and opened again.
  const nlohmann::json reopened = nlohmann::json::parse(doc.dump());
  EXPECT_EQ(stored_value(reopened, 0, "master"), 0.9);
  // A choice is stored as a whole number.
  EXPECT_EQ(stored_value(reopened, 0, "g_f_type").dump(), "1");

  values["master"] = 0.6;
  values["g_f_type"] = 2.0;
  values["a_s1_lvl"] = 0.8;
  const HostValues recalled = recall_changes(values, reopened, {{"n", 1}});
  const HostValues want{{"a_s1_lvl", 0.4}, {"g_f_type", 1.0}, {"master", 0.9}};
  EXPECT_EQ(recalled, want);
  // Recalling the base brings the base's own values back as well.
  const HostValues base = recall_changes(values, reopened, {{"n", 0}});
  EXPECT_EQ(base.at("master"), 0.2);
  EXPECT_EQ(base.at("g_f_type"), 0.0);
}

// Written to a Sound file and opened again as preset.load opens one, a
// Variation keeps the voice's own controls it stores, the Sound's with them.
TEST(SoundHostValues, AVariationWithOwnControlsOpensAgainFromASoundFile) {
  ensure_state_param_table();
  const pellam::ParamTableView& view = pellam::param_table_view();
  pellam::Sound sound = pellam::init_sound(view);
  sound.variations.push_back(
      nlohmann::json{{"n", 1}, {"name", "Bright"}, {"params", {{"master", 0.9}, {"g_f_type", 1}, {"lfo.1.shape", 10}}}});
  const std::string text = pellam::write_sound_document(sound, view, false).dump();

  const pellam::Opened opened = pellam::open_sound_text(text, view, pellam::kCurrentSoundSchema, {});
  ASSERT_TRUE(opened.has_value()) << opened.error();
  ASSERT_EQ(opened->sound.variations.size(), 1u);
  EXPECT_EQ(opened->sound.variations[0]["params"],
            (nlohmann::json{{"master", 0.9}, {"g_f_type", 1}, {"lfo.1.shape", 10}}));
  for (const auto& note : opened->notes) {
    EXPECT_EQ(note.text.find("variation"), std::string::npos) << note.text;
  }
}

}  // namespace sound_host_values_test
}  // namespace engine
