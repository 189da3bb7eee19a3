/*
 * Checks the section table and the functions that read it: lookup by name, ownership of keys, and
 * which sections are in use for a given set of values and routes. The table tests compare the real
 * table with one written out by hand, so a change of order, label or number shows up here. The
 * usage tests build dense values with values_with and routes with route, pass both to
 * section_activity, then question the resulting snapshot through section_is_active, key_is_active
 * and activity_value. That snapshot takes in switches, engines, racks and modulator routes
 * together, so most cases change one of these and hold the others still.
 */
#include "engine/pellam/pellam-model/sections.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-mod/mod_sources.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-params/fx_rows.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::sections_tests {

using nlohmann::json;
using Kind = SectionKind;

// Stands for a stored value that is not a number. The cases below expect it to count as off, as
// engine 0 or as no combiner input, and never to reach a rounding result that selects something.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One hand-written table row. Members are left out because MembersOfTheLayerSectionsAndTheRest
// checks them separately.
struct Expected {
  std::string id;
  std::string label;
  Kind kind;
  std::uint8_t number;
  std::uint8_t layer;
};

// The twelve sections of one layer, as the table lists them.
std::vector<Expected> layer_sections(char letter) {
  // Any letter other than 'a' gets layer B's title and layer value, so call this with 'a' or 'b'.
  const std::string l(1, letter);
  const std::string title = letter == 'a' ? "Layer A " : "Layer B ";
  const std::uint8_t layer = letter == 'a' ? kSectionLayerA : kSectionLayerB;
  return {
      {l + ".lay", title + "Mixer", Kind::Mixer, 0, layer},    {l + ".s1", title + "S1", Kind::Source, 1, layer},
      {l + ".s2", title + "S2", Kind::Source, 2, layer},       {l + ".s3", title + "S3", Kind::Source, 3, layer},
      {l + ".sub", title + "Sub", Kind::Sub, 0, layer},        {l + ".noi", title + "Noise", Kind::Noise, 0, layer},
      {l + ".core", title + "Core", Kind::Core, 0, layer},     {l + ".f1", title + "Filter 1", Kind::Filter, 1, layer},
      {l + ".f2", title + "Filter 2", Kind::Filter, 2, layer}, {l + ".amp", title + "Amp", Kind::Amp, 0, layer},
      {l + ".pat", title + "Pattern", Kind::Pattern, 0, layer}, {l + ".zone", title + "Zone", Kind::Zone, 0, layer},
  };
}

// The order of the rows matters, because the table is compared by index: layer A, layer B,
// modulators, controls, racks, effects, then the global sections.
std::vector<Expected> expected_table() {
  std::vector<Expected> rows = layer_sections('a');
  for (Expected& row : layer_sections('b')) rows.push_back(row);
  // Appends a section that belongs to no layer. It holds rows by reference, so the calls below
  // must run in table order.
  const auto none = [&rows](const char* id, const char* label, Kind kind, std::uint8_t number) {
    rows.push_back({id, label, kind, number, kSectionNoLayer});
  };
  none("env.1", "Mod 1", Kind::ModEnvelope, 1);
  none("env.2", "Mod 2", Kind::ModEnvelope, 2);
  none("env.3", "Mod 3", Kind::ModEnvelope, 3);
  none("env.4", "Mod 4", Kind::ModEnvelope, 4);
  none("lfo.1", "LFO 1", Kind::Lfo, 1);
  none("lfo.2", "LFO 2", Kind::Lfo, 2);
  none("lfo.3", "LFO 3", Kind::Lfo, 3);
  none("lfo.4", "LFO 4", Kind::Lfo, 4);
  none("lfo.5", "LFO 5", Kind::Lfo, 5);
  none("lfo.6", "LFO 6", Kind::Lfo, 6);
  none("lfo.7", "LFO 7", Kind::Lfo, 7);
  none("lfo.8", "LFO 8", Kind::Lfo, 8);
  none("rnd.1", "Random 1", Kind::Random, 1);
  none("rnd.2", "Random 2", Kind::Random, 2);
  none("rnd.3", "Random 3", Kind::Random, 3);
  none("rnd.4", "Random 4", Kind::Random, 4);
  none("cmb.1", "Combiner 1", Kind::Combiner, 1);
  none("cmb.2", "Combiner 2", Kind::Combiner, 2);
  none("cmb.3", "Combiner 3", Kind::Combiner, 3);
  none("cmb.4", "Combiner 4", Kind::Combiner, 4);
  none("mac", "Macros", Kind::Macros, 0);
  none("qc", "Quick controls", Kind::QuickControls, 0);
  none("xy", "XY pad", Kind::XyPad, 0);
  // Racks are numbered from 0, unlike the modulators above, which start at 1. The same numbers
  // appear as the rack of a placed effect in section_activity's result.
  none("fxa", "Layer A rack", Kind::Rack, 0);
  none("fxb", "Layer B rack", Kind::Rack, 1);
  none("fxx", "Aux rack", Kind::Rack, 2);
  none("fxm", "Master rack", Kind::Rack, 3);
  const char* const effects[][2] = {
      {"eq1", "EQ 1"},
      {"eq2", "EQ 2"},
      {"comp1", "Compressor 1"},
      {"comp2", "Compressor 2"},
      {"mb1", "Multiband 1"},
      {"lim1", "Limiter 1"},
      {"sat1", "Saturation 1"},
      {"sat2", "Saturation 2"},
      {"verb1", "Reverb 1"},
      {"verb2", "Reverb 2"},
      {"delay1", "Delay 1"},
      {"delay2", "Delay 2"},
      {"dist1", "Distortion 1"},
      {"dist2", "Distortion 2"},
      {"lofi1", "Lo-fi 1"},
      {"chor1", "Chorus 1"},
      {"ens1", "Ensemble 1"},
      {"phas1", "Phaser 1"},
      {"flng1", "Flanger 1"},
      {"shift1", "Frequency shifter 1"},
      {"filt1", "Filter 1"},
      {"filt2", "Filter 2"},
      {"conv1", "Convolve 1"},
      {"util1", "Utility 1"},
      {"util2", "Utility 2"},
  };
  // An effect's number is its zero-based position: eq1 is 0 and util2 is 24. Rack slot values are
  // one higher, so a slot holding 1 selects eq1 and 25 selects util2.
  for (std::size_t i = 0; i < std::size(effects); ++i) {
    none(effects[i][0], effects[i][1], Kind::Effect, static_cast<std::uint8_t>(i));
  }
  none("vox", "Voices", Kind::Voices, 0);
  // This section shares its kind with a.zone and b.zone but has no layer, so code that needs the
  // global one must look at the layer or the id as well as the kind.
  none("zone", "Layer mode", Kind::Zone, 0);
  none("tun", "Tuning", Kind::Tuning, 0);
  none("key", "Key and Scale", Kind::KeyScale, 0);
  none("out", "Output", Kind::Output, 0);
  return rows;
}

// The total is 2 x 12 layer sections, 20 modulators, 3 control sections, 4 racks, 25 effects and 5
// global sections, which makes 81.
TEST(SectionTable, EightyOneSectionsInTheirOrder) {
  const std::vector<SoundSection>& table = sound_section_table();
  const std::vector<Expected> want = expected_table();
  // Both sizes are asserted before the loop, since it indexes the two tables with one counter.
  ASSERT_EQ(table.size(), 81u);
  ASSERT_EQ(want.size(), 81u);
  EXPECT_EQ(kSoundSectionCount, 81u);
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(table[i].id, want[i].id) << i;
    EXPECT_EQ(table[i].label, want[i].label) << i;
    EXPECT_EQ(table[i].kind, want[i].kind) << want[i].id;
    EXPECT_EQ(table[i].number, want[i].number) << want[i].id;
    EXPECT_EQ(table[i].layer, want[i].layer) << want[i].id;
  }
  // Built once: every call hands out the same table.
  EXPECT_EQ(&sound_section_table(), &table);
}

// A section's id need not be among its members. The core section a.core lists a.drv, a.hp, a.fb,
// a.ana and a.flt but not itself, while a source such as b.s2 lists itself and the five engine
// groups with its digit.
TEST(SectionTable, MembersOfTheLayerSectionsAndTheRest) {
  const std::map<std::string, std::vector<std::string>> cases = {
      {"a.lay", {"a.lay"}},
      {"b.s2", {"b.s2", "b.an2", "b.wt2", "b.smp2", "b.hm2", "b.md2"}},
      {"a.s3", {"a.s3", "a.an3", "a.wt3", "a.smp3", "a.hm3", "a.md3"}},
      {"a.core", {"a.drv", "a.hp", "a.fb", "a.ana", "a.flt"}},
      {"b.amp", {"b.amp", "b.aenv"}},
      {"b.zone", {"b.zone"}},
      {"lfo.7", {"lfo.7"}},
      {"fxx", {"fxx"}},
      {"shift1", {"shift1"}},
      {"zone", {"zone"}},
  };
  for (const auto& [id, members] : cases) {
    const SoundSection* section = section_by_name(id);
    ASSERT_NE(section, nullptr) << id;
    EXPECT_EQ(section->members, members) << id;
  }
  // Every section without a layer owns exactly its own id.
  for (const SoundSection& section : sound_section_table()) {
    if (section.layer == kSectionNoLayer) {
      EXPECT_EQ(section.members, std::vector<std::string>{section.id});
    }
  }
}

TEST(SectionTable, SmallTablesHoldTheirFigures) {
  const std::pair<std::string_view, std::uint8_t> groups[] = {{"an", 1}, {"wt", 2}, {"smp", 3}, {"hm", 4}, {"md", 5}};
  ASSERT_EQ(kEngineGroups.size(), std::size(groups));
  // The engine number is the value that a source's engine parameter must round to before that
  // group's keys are active; EngineGroupsFollowTheirSourcesEngine relies on these pairs.
  for (std::size_t i = 0; i < std::size(groups); ++i) {
    EXPECT_EQ(kEngineGroups[i].prefix, groups[i].first);
    EXPECT_EQ(kEngineGroups[i].engine, groups[i].second);
  }
  // The racks' slot values pick units by the engine's own numbering.
  for (std::size_t i = 0; i < kEffectSlotCount; ++i) EXPECT_EQ(kEffectSlots[i].id, kUnitSlotIds[i]) << i;
  // A combiner input v names route source v in this order.
  const std::pair<std::size_t, std::string_view> sources[] = {
      {1, "a.aenv"}, {2, "b.aenv"}, {3, "env.1"}, {9, "lfo.3"}, {15, "rnd.1"}, {19, "cmb.1"},
      {23, "a.pat"}, {25, "mac.m1"}, {33, "xy.x"}, {35, "perf.velocity"}, {55, "perf.noterandom"},
  };
  // Input numbers start at 1 and the array at 0, so input 9 reads element 8, which is lfo.3.
  for (const auto& [v, key] : sources) EXPECT_EQ(kModSourceKeys[v - 1], key) << v;
}

// The codes are cast straight to the kind, so this pins the numeric order of the enum as well as
// the answers. Inserting or moving an enumerator shifts these codes.
TEST(SectionTable, KindsClosedToRandomChanges) {
  const std::set<int> closed = {8, 14, 15, 16, 18, 19, 20, 21};
  for (int code = 0; code <= 21; ++code) {
    EXPECT_EQ(section_kind_closed_to_random(static_cast<Kind>(code)), closed.contains(code)) << code;
  }
}

TEST(SectionTable, FoundByName) {
  EXPECT_EQ(section_by_name("eq1")->label, "EQ 1");
  EXPECT_EQ(section_by_name("a.s2")->label, "Layer A S2");
  EXPECT_EQ(section_by_name("zone")->label, "Layer mode");
  EXPECT_EQ(section_by_name("b.zone")->label, "Layer B Zone");
  // Names match exactly: case and a trailing space count, and numbers past the last section, such
  // as lfo.9, find nothing. A bare layer letter is no section in this table.
  for (const char* unknown : {"a.s4", "EQ1", "eq1 ", "", "a", "mod.1", "lfo.9", "c.lay"}) {
    EXPECT_EQ(section_by_name(unknown), nullptr) << unknown;
  }
}

// Ownership goes through the member prefix, not the section id: a.wt2.pos belongs to a.s2 because
// a.wt2 is one of its members. The key must also be a real parameter, which is why a.lay and
// a.lay.nothing have no owner here, while section_covering accepts a.lay.
TEST(SectionTable, OwnersOfKeys) {
  struct Case {
    const char* key;
    const char* owner;  // nullptr: none
  };
  const Case cases[] = {
      {"a.lay.on", "a.lay"},      {"a.lay.vol", "a.lay"},    {"a.wt2.pos", "a.s2"},     {"a.s2.engine", "a.s2"},
      {"a.smp1.start", "a.s1"},   {"b.hm3.tilt", "b.s3"},    {"a.md1.decay", "a.s1"},   {"a.aenv.a", "a.amp"},
      {"b.drv.amt", "b.core"},    {"a.flt.blend", "a.core"}, {"a.f1.drive", "a.f1"},    {"a.f2.on", "a.f2"},
      {"zone.mode", "zone"},      {"zone.xfade", "zone"},    {"a.zone.keylo", "a.zone"}, {"b.zone.velhi", "b.zone"},
      {"cmb.1.srca", "cmb.1"},    {"lfo.8.rate", "lfo.8"},   {"mac.m1", "mac"},         {"qc.tone", "qc"},
      {"xy.x", "xy"},             {"fxa.slot1", "fxa"},      {"fxm.on", "fxm"},         {"eq1.on", "eq1"},
      {"verb2.on", "verb2"},      {"vox.mpe", "vox"},        {"tun.a4", "tun"},         {"key.root", "key"},
      {"out.vol", "out"},
      // Route depths belong to no section; nor does a key outside the table.
      {"mod.1.amount", nullptr},  {"mod.64.amount", nullptr}, {"a.lay", nullptr},       {"a.lay.nothing", nullptr},
      {"perf.velocity", nullptr}, {"", nullptr},
  };
  for (const Case& c : cases) {
    const SoundSection* owner = section_of_key(c.key);
    if (c.owner == nullptr) {
      // The streamed text is evaluated only when the comparison fails, and then owner is not null,
      // so reading its id is valid.
      EXPECT_EQ(owner, nullptr) << c.key << " " << owner->id;
    } else {
      ASSERT_NE(owner, nullptr) << c.key;
      EXPECT_EQ(owner->id, c.owner) << c.key;
    }
  }
}

// Comparing the two booleans checks both directions: a depth key must have no owner, and a key
// that is not a depth must have one. A new parameter outside every section fails here.
TEST(SectionTable, EveryTableKeyButTheRouteDepthsHasAnOwner) {
  for (const ParamRow& row : param_table()) {
    const bool depth = parse_mod_amount_key(row.key).has_value();
    EXPECT_EQ(section_of_key(row.key) == nullptr, depth) << row.key;
  }
}

// Unlike section_of_key, this lookup works on the text alone and does not ask whether the key is a
// parameter. A match must end at the end of the key or at a dot; without that rule a.f1 would also
// claim a.f10 and a.f1x.on.
TEST(SectionTable, AMemberCoversItselfAndWhatFollowsADot) {
  struct Case {
    const char* key;
    const char* owner;
  };
  const Case cases[] = {
      {"a.lay", "a.lay"},  {"a.lay.vol", "a.lay"}, {"a.layx", nullptr},  {"a.f1", "a.f1"},
      {"a.f1x.on", nullptr}, {"a.f10", nullptr},  {"zone.x", "zone"},   {"a.zone.x", "a.zone"},
      {"zonex", nullptr},  {"eq10.on", nullptr},   {"a.wt2", "a.s2"},    {"a.aenv", "a.amp"},
  };
  for (const Case& c : cases) {
    const SoundSection* owner = section_covering(c.key);
    if (c.owner == nullptr) {
      EXPECT_EQ(owner, nullptr) << c.key;
    } else {
      ASSERT_NE(owner, nullptr) << c.key;
      EXPECT_EQ(owner->id, c.owner) << c.key;
    }
  }
}

// The dense values of a Sound at the table's defaults, with some set.
std::vector<double> values_with(const std::map<std::string, double>& set) {
  // The vector follows the order of param_table, and param_index gives the position in it, so both
  // must agree on the numbering.
  std::vector<double> values;
  for (const ParamRow& row : param_table()) values.push_back(row.default_value);
  for (const auto& [key, value] : set) {
    const std::optional<std::uint16_t> index = param_index(key);
    // A misspelt key fails the test but does not stop it; the check below then skips the write and
    // avoids reading an empty optional.
    EXPECT_TRUE(index.has_value()) << key;
    if (index) values[*index] = value;
  }
  return values;
}

using Routes = std::map<std::uint8_t, json>;

// The mute argument is any JSON value and not a bool, so a case can pass the text "true" or the
// number 1 and show that neither mutes. The destination is fixed because these tests look at
// sources.
json route(const char* src, json mute = false) {
  return json{{"src", src}, {"dst", "a.f1.cut"}, {"mute", std::move(mute)}};
}

bool in_use(const SectionActivity& activity, const char* id) {
  const SoundSection* section = section_by_name(id);
  // ASSERT_NE would return without a value, which a function returning bool does not allow. An
  // unknown id is therefore recorded as a failure and answered with false.
  EXPECT_NE(section, nullptr) << id;
  return section != nullptr && section_is_active(activity, *section);
}

// Both snapshots share the same switches and differ in b.lay.on alone, so any difference between
// them comes from the layer switch.
TEST(SectionUsage, LayerBOffTakesEveryLayerBSection) {
  const std::map<std::string, double> all_on = {{"b.s2.engine", 2}, {"b.sub.on", 1}, {"b.noi.on", 1},
                                                {"b.f1.on", 1},     {"b.f2.on", 1},  {"b.pat.on", 1}};
  std::map<std::string, double> off = all_on;
  off["b.lay.on"] = 0;
  std::map<std::string, double> on = all_on;
  on["b.lay.on"] = 1;
  const SectionActivity b_off = section_activity(values_with(off), {});
  const SectionActivity b_on = section_activity(values_with(on), {});
  for (const SoundSection& section : sound_section_table()) {
    if (section.layer != kSectionLayerB) continue;
    EXPECT_FALSE(section_is_active(b_off, section)) << section.id;
  }
  for (const char* id : {"b.lay", "b.amp", "b.core", "b.s2", "b.sub", "b.noi", "b.f1", "b.f2", "b.pat"}) {
    EXPECT_TRUE(in_use(b_on, id)) << id;
  }
  // The zone section stays out of use even with its layer on, because its kind is one of those
  // closed to random changes.
  EXPECT_FALSE(in_use(b_on, "b.zone"));
  EXPECT_TRUE(activity_layer_on(b_on, kSectionLayerB));
  EXPECT_FALSE(activity_layer_on(b_off, kSectionLayerB));
}

// Switches turn on from 0.5 and engine values are rounded, so 0.4 leaves source 2 at engine 0 and
// 0.5 brings it to engine 1. A value that is not a number counts as off for both.
TEST(SectionUsage, SwitchesAndEnginesOfALayer) {
  struct Case {
    const char* key;
    double value;
    const char* id;
    bool in_use;
  };
  const Case cases[] = {
      {"a.s2.engine", 0, "a.s2", false},   {"a.s2.engine", 0.4, "a.s2", false}, {"a.s2.engine", 0.5, "a.s2", true},
      {"a.s2.engine", 5, "a.s2", true},    {"a.s2.engine", kNaN, "a.s2", false}, {"a.sub.on", 0.5, "a.sub", true},
      {"a.sub.on", 0.49, "a.sub", false},  {"a.noi.on", 1, "a.noi", true},      {"a.noi.on", 0, "a.noi", false},
      {"a.pat.on", 1, "a.pat", true},      {"a.pat.on", 0, "a.pat", false},     {"a.f2.on", 1, "a.f2", true},
      {"a.f2.on", 0, "a.f2", false},       {"a.f1.on", kNaN, "a.f1", false},
      // The mixer, core and amp are in use whatever their controls hold.
      {"a.lay.vol", 0, "a.lay", true},     {"a.drv.amt", 0, "a.core", true},    {"a.amp.vel", 0, "a.amp", true},
  };
  for (const Case& c : cases) {
    // The layer switch is set explicitly, so the outcome does not lean on its default value.
    const SectionActivity activity = section_activity(values_with({{"a.lay.on", 1}, {c.key, c.value}}), {});
    EXPECT_EQ(in_use(activity, c.id), c.in_use) << c.key << " = " << c.value;
    // With its layer off nothing of it is in use.
    const SectionActivity off = section_activity(values_with({{"a.lay.on", 0}, {c.key, c.value}}), {});
    EXPECT_FALSE(in_use(off, c.id)) << c.key;
  }
  // The macros need neither a switch nor a route: they are in use at the default values with no
  // routes at all.
  EXPECT_TRUE(in_use(section_activity(values_with({}), {}), "mac"));
}

// A modulator is in use when an unmuted route names it as src, srcB or via. In the srcB and via
// row mac.m1 is routed as well, but it is missing from the expected set because the loop below
// looks at modulator kinds alone.
TEST(SectionUsage, ModulatorsInUseThroughUnmutedRoutes) {
  struct Case {
    const char* what;
    Routes routes;
    std::set<std::string> in_use;
  };
  const Case cases[] = {
      {"no routes", {}, {}},
      {"an unmuted route", {{1, route("lfo.1")}}, {"lfo.1"}},
      {"a muted route adds nothing", {{1, route("lfo.1", true)}}, {}},
      {"only the value true mutes", {{1, route("lfo.1", "true")}, {2, route("lfo.2", 1)}}, {"lfo.1", "lfo.2"}},
      {"srcB and via count",
       {{3, json{{"src", "mac.m1"}, {"srcB", "env.2"}, {"via", "rnd.4"}, {"dst", "a.f1.cut"}}}},
       {"env.2", "rnd.4"}},
      {"members that are no text add nothing", {{4, json{{"src", 7}, {"srcB", nullptr}, {"via", json::array()}}}}, {}},
      {"a row that is no object is passed over", {{5, json("lfo.3")}}, {}},
  };
  const std::vector<double> values = values_with({});
  for (const Case& c : cases) {
    const SectionActivity activity = section_activity(values, c.routes);
    for (const SoundSection& section : sound_section_table()) {
      // The range test relies on the modulator kinds lying next to each other in the enum, from
      // ModEnvelope to Combiner. SetupSectionsAreNeverInUse uses the same range.
      if (section.kind < Kind::ModEnvelope || section.kind > Kind::Combiner) continue;
      EXPECT_EQ(section_is_active(activity, section), c.in_use.contains(section.id)) << c.what << ": " << section.id;
    }
  }
}

TEST(SectionUsage, CombinersFeedTheirInputsFourLevelsDeep) {
  // Route source numbers: 9 lfo.3, 19..22 cmb.1..cmb.4, 1 a.aenv.
  struct Case {
    const char* what;
    std::map<std::string, double> inputs;
    const char* routed;
    std::set<std::string> used;
  };
  const Case cases[] = {
      {"cmb.1 takes cmb.2, itself taking lfo.3",
       {{"cmb.1.srca", 20}, {"cmb.2.srcb", 9}},
       "cmb.1",
       {"cmb.1", "cmb.2", "lfo.3"}},
      // Each pass visits 1 to 4, so a chain running down from cmb.4 needs
      // one pass a link: the fourth reaches the LFO.
      {"a chain from cmb.4 down to lfo.3",
       {{"cmb.4.srca", 21}, {"cmb.3.srca", 20}, {"cmb.2.srca", 19}, {"cmb.1.srcb", 9}},
       "cmb.4",
       {"cmb.4", "cmb.3", "cmb.2", "cmb.1", "lfo.3"}},
      {"an unrouted combiner adds nothing", {{"cmb.2.srca", 9}}, "cmb.1", {"cmb.1"}},
      {"inputs 0, 56 and negative add nothing", {{"cmb.1.srca", 0}, {"cmb.1.srcb", 56}}, "cmb.1", {"cmb.1"}},
      {"a negative input adds nothing", {{"cmb.1.srca", -9}, {"cmb.1.srcb", kNaN}}, "cmb.1", {"cmb.1"}},
      {"inputs round to the nearest source", {{"cmb.1.srca", 8.5}, {"cmb.1.srcb", 55.4}}, "cmb.1",
       {"cmb.1", "lfo.3", "perf.noterandom"}},
      {"input 1 is the first source", {{"cmb.1.srca", 1}}, "cmb.1", {"cmb.1", "a.aenv"}},
  };
  for (const Case& c : cases) {
    // Slot 7 has no special meaning; the cases need one unmuted route that names the combiner
    // under test.
    const SectionActivity activity = section_activity(values_with(c.inputs), {{7, route(c.routed)}});
    // The copy into a set leaves order and repeats out of the comparison. Used sources may also be
    // keys such as perf.noterandom, which belong to no section.
    EXPECT_EQ(std::set<std::string>(activity.used_sources.begin(), activity.used_sources.end()), c.used) << c.what;
  }
  // The case loop looks at the source names; this repeats the first case through section_is_active
  // to show that they reach the sections too.
  const SectionActivity chain =
      section_activity(values_with({{"cmb.1.srca", 20}, {"cmb.2.srcb", 9}}), {{7, route("cmb.1")}});
  for (const char* id : {"cmb.1", "cmb.2", "lfo.3"}) EXPECT_TRUE(in_use(chain, id)) << id;
  for (const char* id : {"cmb.3", "lfo.1"}) EXPECT_FALSE(in_use(chain, id)) << id;
}

// Three things must hold together: a rack slot selects the effect, that rack is on, and the
// effect's own switch is on. Rack switches turn on at 0.5, and a slot value of 1.4 rounds to 1,
// which selects eq1.
TEST(SectionUsage, EffectsInUseWhenPlacedInARackThatIsOn) {
  struct Case {
    const char* what;
    std::map<std::string, double> set;
    bool eq1_in_use;
  };
  const Case cases[] = {
      {"placed and on", {{"fxa.on", 1}, {"fxa.slot1", 1}, {"eq1.on", 1}}, true},
      {"placed but off", {{"fxa.on", 1}, {"fxa.slot1", 1}, {"eq1.on", 0}}, false},
      {"in a rack that is off", {{"fxa.on", 0.4}, {"fxa.slot1", 1}, {"eq1.on", 1}}, false},
      {"in a rack at one half", {{"fxx.on", 0.5}, {"fxx.slot3", 1}, {"eq1.on", 1}}, true},
      {"placed in two racks", {{"fxa.on", 1}, {"fxa.slot2", 1}, {"fxm.on", 1}, {"fxm.slot1", 1}, {"eq1.on", 1}}, true},
      {"a slot value rounds", {{"fxb.on", 1}, {"fxb.slot1", 1.4}, {"eq1.on", 1}}, true},
      {"not placed", {{"fxa.on", 1}, {"fxa.slot1", 2}, {"eq1.on", 1}}, false},
  };
  for (const Case& c : cases) {
    // Every rack starts off, so a case depends on the racks it switches on itself. The loop below
    // then writes the case's values over these.
    std::map<std::string, double> set = {{"fxa.on", 0}, {"fxb.on", 0}, {"fxx.on", 0}, {"fxm.on", 0}};
    for (const auto& [key, value] : c.set) set[key] = value;
    EXPECT_EQ(in_use(section_activity(values_with(set), {}), "eq1"), c.eq1_in_use) << c.what;
  }
  // Here eq1 is selected in both fxa and fxm, and slot 3 of fxm holds 25. The placement list is
  // zero-based, so those two effects are found at 0 and 24.
  const SectionActivity both = section_activity(
      values_with({{"fxa.on", 1}, {"fxa.slot2", 1}, {"fxm.on", 1}, {"fxm.slot1", 1}, {"fxm.slot3", 25}}), {});
  EXPECT_TRUE(both.placement[0].placed);
  EXPECT_EQ(both.placement[0].rack, 3u);  // the last rack that selects it
  EXPECT_TRUE(both.placement[24].placed);
  // The slots left at their defaults must not place any other effect.
  for (std::size_t i = 1; i < 24; ++i) EXPECT_FALSE(both.placement[i].placed) << i;
  // Placement alone is not use: util2 also needs its own switch, which this line sets together
  // with the rack and the slot.
  EXPECT_TRUE(in_use(section_activity(values_with({{"fxm.on", 1}, {"fxm.slot1", 25}, {"util2.on", 1}}), {}), "util2"));
}

// This gives every section as much reason as possible to count as in use, so a closed kind that
// still reads as unused does so because of its kind and not for want of a switch or route.
TEST(SectionUsage, SetupSectionsAreNeverInUse) {
  // Both layers on, every rack on and placing a unit, every modulator
  // routed.
  std::map<std::string, double> set = {{"a.lay.on", 1}, {"b.lay.on", 1}};
  for (const NamedUnit& rack : kRackSections) {
    // The key is assembled from the rack's id, and values_with reports any that is not in the
    // table, so a renamed rack parameter is noticed here.
    set[std::string(rack.id) + ".on"] = 1;
    set[std::string(rack.id) + ".slot1"] = 1;
  }
  Routes routes;
  std::uint8_t slot = 1;
  for (const SoundSection& section : sound_section_table()) {
    // Each modulator gets a route slot of its own, numbered from 1. The 20 modulators fill slots 1
    // to 20.
    if (section.kind >= Kind::ModEnvelope && section.kind <= Kind::Combiner) routes[slot++] = route(section.id.c_str());
  }
  const SectionActivity activity = section_activity(values_with(set), routes);
  for (const SoundSection& section : sound_section_table()) {
    if (section_kind_closed_to_random(section.kind)) {
      EXPECT_FALSE(section_is_active(activity, section)) << section.id;
    }
  }
  // Shows that the setup above took effect; without it, a snapshot in which nothing is in use
  // would pass the loop as well.
  EXPECT_TRUE(in_use(activity, "lfo.8"));
}

TEST(SectionUsage, ValuesOfKeysOutsideTheTableReadAsZero) {
  const SectionActivity activity = section_activity(values_with({{"a.lay.vol", 0.25}}), {});
  EXPECT_EQ(activity_value(activity, "a.lay.vol"), 0.25);
  EXPECT_EQ(activity_value(activity, "a.lay.nothing"), 0.0);
  // Values too short for the table leave the rest unknown: the layer is off.
  const SectionActivity empty = section_activity({}, {});
  EXPECT_EQ(activity_value(empty, "a.lay.on"), 0.0);
  EXPECT_FALSE(activity_layer_on(empty, kSectionLayerA));
  EXPECT_FALSE(in_use(empty, "a.lay"));
}

// A key is split into layer, engine word and source digit: a.wt2.pos is group wt, engine 2, on
// source 2 of layer A, so it is active when a.s2.engine rounds to 2. A value of 2.4 still does,
// while 1 or a value that is not a number does not.
TEST(SectionUsage, EngineGroupsFollowTheirSourcesEngine) {
  struct Case {
    const char* key;
    const char* engine_key;
    double engine;
    bool active;
  };
  // To count as an engine word, the group prefix must follow layer a or b and be followed by
  // exactly one digit. Two digits as in a.an12.x, no digit as in a.smp.x, or a layer c leave the
  // key always active.
  const Case cases[] = {
      {"a.wt2.pos", "a.s2.engine", 2, true},
      {"a.wt2.pos", "a.s2.engine", 1, false},
      {"a.wt2.pos", "a.s2.engine", 2.4, true},
      {"a.wt2.pos", "a.s2.engine", kNaN, false},
      {"a.an1.wave", "a.s1.engine", 1, true},
      {"a.an1.wave", "a.s1.engine", -1, false},  // negative counts as 0
      {"a.smp1.start", "a.s1.engine", 3, true},
      {"a.smp1.start", "a.s1.engine", 2, false},
      {"b.hm3.tilt", "b.s3.engine", 4, true},
      {"b.hm3.tilt", "b.s3.engine", 5, false},
      {"a.md1.decay", "a.s1.engine", 5, true},
      {"a.md1.decay", "a.s1.engine", 0, false},
      {"a.wt2", "a.s2.engine", 1, false},  // the word without a dot after it
      // Not engine words: always active.
      {"a.s2.lvl", "a.s2.engine", 0, true},
      {"a.an12.x", "a.s1.engine", 0, true},
      {"a.smp.x", "a.s1.engine", 0, true},
      {"a.x", "a.s1.engine", 0, true},
      {"lfo.1.rate", "a.s1.engine", 0, true},
      {"wt2.pos", "a.s2.engine", 0, true},
      {"c.wt2.pos", "a.s2.engine", 0, true},
  };
  for (const Case& c : cases) {
    const SectionActivity activity = section_activity(values_with({{c.engine_key, c.engine}}), {});
    EXPECT_EQ(key_is_active(activity, c.key), c.active) << c.key << " with " << c.engine_key << " = " << c.engine;
  }
  // A source digit with no engine row makes the key inactive.
  EXPECT_FALSE(key_is_active(section_activity(values_with({}), {}), "a.an7.wave"));
  // The digits 7 and 0 have the shape of an engine word but point to sources that do not exist.
  // Such keys are inactive, unlike a.an12.x above, which is not read as an engine word at all.
  EXPECT_FALSE(key_is_active(section_activity(values_with({}), {}), "b.wt0.pos"));
}

}  // namespace pellam::sections_tests
