// The Norb44 voice's prepared XY morph against the reference form that
// builds the Sound document and its states from scratch: over a table of
// held documents, host values and pad positions, both give the same host
// values, in the same order, bit for bit.

#include "engine/src/sound/xy_morph_keys.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/src/controls/norb44_controls.h"
#include "engine/src/controls/norb44_route_destinations.h"
#include "engine/src/engine.h"
#include "engine/src/models/norb44/sound/norb44_sound.h"
#include "engine/src/sound/sound_host_values.h"

#include "engine/src/sound/tests/route_destination.h"

namespace engine {
namespace {

using Json = nlohmann::json;

using sound_test::destination_of;

// Every host parameter at its default, with `changes` laid over it.
std::vector<double> host_values(const std::vector<std::pair<std::string, double>>& changes) {
  std::vector<double> values;
  for (const Norb44Row& row : norb44_rows()) values.push_back(row.default_value);
  for (const auto& [key, value] : changes) {
    const std::uint16_t host = norb44_host_index(key);
    EXPECT_NE(host, kNorb44XyNoHost) << key;
    if (host != kNorb44XyNoHost) values[host] = value;
  }
  return values;
}

std::unordered_map<std::string, double> by_key(const std::vector<double>& values) {
  std::unordered_map<std::string, double> out;
  const auto rows = norb44_rows();
  for (std::size_t i = 0; i < rows.size(); ++i) out.emplace(rows[i].name, values[i]);
  return out;
}

std::string pairs_text(const ControlPairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) out += key + "=" + std::to_string(value) + " ";
  return out;
}

// Variation 1 moves levels, a filter cutoff the host lacks, an envelope
// time (a law that is not linear), a switch, a choice, a count and a route
// amount, and removes route 3;
// Variation 2 moves them the other way and adds a route in slot 5.
const char* const kVariations = R"([
  {"n": 1, "params": {"a.s1.lvl": 0.1, "a.f1.cut": 200.0, "env.1.a": 0.01, "a.f1.on": 0.0, "a.s1.route": 2, "mod.3.amount": 0.9,
                      "a.zone.vello": 20, "a.s1.oct": -2, "xy.x": 0.9},
   "routes": [{"slot": 3}]},
  {"n": 2, "params": {"a.s1.lvl": 0.9, "a.f1.cut": 12000.0, "env.1.a": 4.0, "a.f1.on": 1.0, "a.s1.route": 1, "mod.5.amount": -0.5,
                      "a.zone.vello": 90, "b.s2.lvl": 0.2, "a.s1.engine": 4},
   "routes": [{"slot": 5, "src": "lfo.2", "dst": "a.smp1.start", "pol": "bi", "curve": "exp",
               "smooth": [0.0, 0.0], "mode": "add"},
              {"slot": 6.0, "src": "lfo.1", "dst": "a.s1.lvl"}]}
])";

struct MorphCase {
  const char* name;
  std::string document;
};

std::vector<MorphCase> morph_documents() {
  const std::string variations = kVariations;
  return {
      {"no Variations", "{}"},
      {"Variations 1 and 2 on corners 1 and 2, no base stored",
       R"({"corners": [1, 2, 0, 0], "variations": )" + variations + "}"},
      {"the same on the default corners", R"({"variations": )" + variations + "}"},
      {"a stored base",
       R"({"corners": [0, 2, 1, 0], "variations": )" + variations +
           R"(, "base": {"params": {"a.s1.lvl": 0.5, "a.f1.cut": 1000.0, "mod.5.amount": 0.25, "a.s2.semi": 3},
                         "routes": [{"slot": 5, "src": "env.2", "dst": "a.s1.pan", "curve": "steps8"},
                                    {"slot": 9, "src": "lfo.3", "dst": "none"}],
                         "assign": {}}})"},
      {"a base that is no object", R"({"corners": [1, 2, 2, 1], "variations": )" + variations + R"(, "base": 7})"},
      {"corners naming no Variation", R"({"corners": [3, 0, 9, 2.5], "variations": )" + variations + "}"},
      {"Variations that are no array", R"({"corners": [1, 2, 0, 0], "variations": {"n": 1}})"},
      {"an older document renumbered", R"({"norb44v": 1, "corners": [2, 1, 0, 0], "variations": )" + variations + "}"},
      {"a held value that is no object", "[1, 2]"},
      {"Variations holding the voice's own controls over a stored base",
       R"({"corners": [1, 2, 0, 1], "variations": [
            {"n": 1, "params": {"master": 0.9, "g_f_cutoff": 500.0, "g_f_type": 2, "a.s1.lvl": 0.1}},
            {"n": 2, "params": {"master": 0.4, "g_fenv_amt": -3.0}}],
           "base": {"params": {"master": 0.2, "g_f_cutoff": 8000.0, "g_f_type": 1, "g_fenv_amt": 1.0},
                    "routes": [], "assign": {}}})"},
  };
}

std::vector<std::vector<double>> morph_host_values() {
  return {
      host_values({}),
      host_values({
          {"a_s1_lvl", 0.3},
          {"env_1_a", 0.5},
          {"a_s1_engine", 5.0},
          {"a_osc1_wave", 2.0},
          {"mod_3_amount", 0.2},
          {"mod_5_amount", 0.4},
          {"route_3_src", 7.0},
          {"route_3_dst", 1.0},
          {"route_3_curve", 2.6},
          // A source without a destination: the route part sets it back.
          {"route_4_src", 5.0},
          {"route_4_dst", 0.0},
          {"route_5_src", 4.0},
          {"route_5_dst", destination_of("a_smp1_start")},
          {"route_5_curve", 6.0},
          {"route_7_src", 55.4},
          {"route_7_dst", 746.0},
          {"route_7_curve", 7.5},
      }),
      host_values({{"master", 0.9}, {"g_f_cutoff", 60.0}, {"g_f_type", 2.0}, {"g_fenv_amt", 4.0}}),
  };
}

struct Position {
  double x;
  double y;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const Position kPositions[] = {{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}, {0.5, 0.5}, {0.3, 0.7},
                               {0.25, 0.1}, {0.49, 0.51}, {kNaN, 0.2}, {-1.0, 2.0}, {0.75, 0.0}};

TEST(PreparedXyMorph, GivesTheReferenceMorphsHostValuesBitForBit) {
  const auto rows = norb44_rows();
  std::size_t compared = 0;
  for (const MorphCase& c : morph_documents()) {
    SCOPED_TRACE(c.name);
    const PreparedSoundRef record = Engine::prepare_sound(Json::parse(c.document));
    ASSERT_NE(record->patterns.doc, nullptr);
    const Json& held = *record->patterns.doc;
    const Norb44XyMorphTable& table = record->xy_morph;
    ASSERT_TRUE(table.ready);
    std::vector<Norb44XyPair> out(table.max_pairs());
    for (const std::vector<double>& values : morph_host_values()) {
      const std::unordered_map<std::string, double> current = by_key(values);
      for (const Position& at : kPositions) {
        SCOPED_TRACE(testing::Message() << "x " << at.x << " y " << at.y);
        const ControlPairs expected = apply_xy_morph(held, current, at.x, at.y);
        const std::size_t n = apply_prepared_xy_morph(table, values, at.x, at.y, out);
        ControlPairs got;
        for (const Norb44XyPair& pair : std::span<const Norb44XyPair>(out).first(n)) {
          got.emplace_back(pair.control < rows.size() ? rows[pair.control].name : "?", pair.value);
        }
        ASSERT_EQ(got.size(), expected.size()) << "prepared: " << pairs_text(got) << "\nreference: "
                                               << pairs_text(expected);
        for (std::size_t i = 0; i < got.size(); ++i) {
          EXPECT_EQ(got[i].first, expected[i].first) << i;
          EXPECT_EQ(std::bit_cast<std::uint64_t>(got[i].second), std::bit_cast<std::uint64_t>(expected[i].second))
              << got[i].first << ": " << got[i].second << " against " << expected[i].second;
        }
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 0u);
}

TEST(PreparedXyMorph, NoDocumentChangesNothing) {
  const Norb44XyMorphTable none;
  std::vector<Norb44XyPair> out(4);
  EXPECT_EQ(apply_prepared_xy_morph(none, host_values({}), 0.5, 0.5, out), 0u);
  EXPECT_FALSE(Engine::prepare_sound(Json())->xy_morph.ready);
}

// The route part compares with the current host values: a slot no corner
// holds a route in comes back as 0, 0, 0 where the host holds a source.
TEST(PreparedXyMorph, ARouteWithoutADestinationIsSetBackToNone) {
  const PreparedSoundRef record = Engine::prepare_sound(Json::parse(R"({"base": {"params": {}}})"));
  const std::vector<double> values = host_values({{"route_4_src", 5.0}, {"route_4_dst", 0.0}});
  std::vector<Norb44XyPair> out(record->xy_morph.max_pairs());
  const std::size_t n = apply_prepared_xy_morph(record->xy_morph, values, 0.5, 0.5, out);
  bool found = false;
  for (const Norb44XyPair& pair : std::span<const Norb44XyPair>(out).first(n)) {
    if (pair.control == norb44_host_index("route_4_src")) found = pair.value == 0.0;
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace engine
