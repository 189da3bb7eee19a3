#include "engine/src/models/norb44/sound/norb44_doc.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace engine {
namespace {

using nlohmann::json;
using pellam::StepPattern;

// dump() tells 4 from 4.0, so comparing texts also checks that renumbered
// engines are written as floats and the marker as an integer.
TEST(Norb44Doc, UpgradeRenumbersEveryOldEngineChoiceOnce) {
  struct Case {
    const char* name;
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"current document untouched", R"({"norb44v": 2, "a.s1.engine": 3, "b.s3.engine": 5})",
       R"({"norb44v": 2, "a.s1.engine": 3, "b.s3.engine": 5})"},
      {"no marker", R"({"a.s2.engine": 3})", R"({"a.s2.engine": 4.0, "norb44v": 2})"},
      {"every slot, out of range and fractional",
       R"({"a.s1.engine": 4, "a.s2.engine": 7, "a.s3.engine": 4.6, "b.s1.engine": -1, "b.s2.engine": 2.5,
           "b.s3.engine": 0})",
       R"({"a.s1.engine": 5.0, "a.s2.engine": 5.0, "a.s3.engine": 5.0, "b.s1.engine": 0.0, "b.s2.engine": 4.0,
           "b.s3.engine": 0.0, "norb44v": 2})"},
      {"extreme numbers", R"({"a.s1.engine": 18446744073709551615, "a.s2.engine": -9223372036854775808,
           "a.s3.engine": 1e300, "b.s1.engine": -0.5, "b.s2.engine": 3.4999, "b.s3.engine": 1.5})",
       R"({"a.s1.engine": 5.0, "a.s2.engine": 0.0, "a.s3.engine": 5.0, "b.s1.engine": 0.0, "b.s2.engine": 4.0,
           "b.s3.engine": 2.0, "norb44v": 2})"},
      {"stale marker 1", R"({"norb44v": 1, "a.s1.engine": 3})", R"({"norb44v": 2, "a.s1.engine": 4.0})"},
      {"marker written as a float", R"({"norb44v": 2.0, "a.s1.engine": 3})", R"({"norb44v": 2, "a.s1.engine": 4.0})"},
      {"marker as text", R"({"norb44v": "2", "a.s1.engine": 4})", R"({"norb44v": 2, "a.s1.engine": 5.0})"},
      {"nested in a Variation",
       R"({"variations": [{"name": "v1", "params": {"b.s2.engine": 3, "deep": [[{"a.s3.engine": 4}]]}}]})",
       R"({"norb44v": 2, "variations": [{"name": "v1", "params": {"b.s2.engine": 4.0,
           "deep": [[{"a.s3.engine": 5.0}]]}}]})"},
      {"the four sections are never walked",
       R"({"steps": {"a.s1.engine": 3}, "curves": {"x": {"a.s1.engine": 3}}, "assign": {"a.s1.engine": 3},
           "materials": [{"a.s1.engine": 3}], "other": {"a.s1.engine": 3}})",
       R"({"steps": {"a.s1.engine": 3}, "curves": {"x": {"a.s1.engine": 3}}, "assign": {"a.s1.engine": 3},
           "materials": [{"a.s1.engine": 3}], "other": {"a.s1.engine": 4.0}, "norb44v": 2})"},
      {"the sections' names are skipped only at the top",
       R"({"v": {"steps": {"a.s1.engine": 3}}})", R"({"v": {"steps": {"a.s1.engine": 4.0}}, "norb44v": 2})"},
      {"text and objects under an engine name are left alone",
       R"({"a.s1.engine": "3", "a.s2.engine": {"b.s1.engine": 3}, "a.s3.engine": null})",
       R"({"a.s1.engine": "3", "a.s2.engine": {"b.s1.engine": 3}, "a.s3.engine": null, "norb44v": 2})"},
      {"names that only look like engine choices",
       R"({"c.s1.engine": 3, "a.s4.engine": 3, "a.s0.engine": 3, "a.s1.engines": 3, "A.s1.engine": 3,
           "a.s1.Engine": 3, "a.t1.engine": 3})",
       R"({"c.s1.engine": 3, "a.s4.engine": 3, "a.s0.engine": 3, "a.s1.engines": 3, "A.s1.engine": 3,
           "a.s1.Engine": 3, "a.t1.engine": 3, "norb44v": 2})"},
      {"null stays null without a marker", "null", "null"},
      {"an array is not a document", R"([{"a.s1.engine": 3}])", R"([{"a.s1.engine": 3}])"},
      {"text", R"("a.s1.engine")", R"("a.s1.engine")"},
      {"empty object gains the marker", "{}", R"({"norb44v": 2})"},
  };
  for (const Case& c : cases) {
    const json in = json::parse(c.in);
    const std::string before = in.dump();
    EXPECT_EQ(upgrade_sound_doc(in).dump(), json::parse(c.want).dump()) << c.name;
    EXPECT_EQ(in.dump(), before) << c.name << ": the input must not change";
  }
}

// Nesting that deep would overflow the thread's stack in any walk or copy
// that recurses per level. Built and checked level by level for the same
// reason; the library's destructor already frees without recursion.
TEST(Norb44Doc, UpgradeSurvivesAHundredThousandLevels) {
  constexpr int kLevels = 100000;
  json doc;
  json* level = &doc;
  for (int i = 0; i < kLevels; ++i) {
    (*level)["a.s1.engine"] = 3;
    level = &(*level)["v"];
  }
  *level = json::array({json::array({json::object({{"b.s3.engine", 4}})})});

  const json upgraded = upgrade_sound_doc(doc);
  EXPECT_EQ(upgraded["norb44v"], 2);
  const json* in = &doc;
  const json* out = &upgraded;
  int checked = 0;
  for (; checked < kLevels; ++checked) {
    if (!out->is_object() || !out->contains("a.s1.engine") || !out->contains("v")) break;
    const json& engine = (*out)["a.s1.engine"];
    if (!engine.is_number_float() || engine != 4.0) break;
    ASSERT_EQ((*in)["a.s1.engine"], 3) << "the input changed at level " << checked;
    in = &(*in)["v"];
    out = &(*out)["v"];
  }
  EXPECT_EQ(checked, kLevels);
  EXPECT_EQ(out->dump(), R"([[{"b.s3.engine":5.0}]])");

  json arrays = json::array();
  json* inner = &arrays;
  for (int i = 0; i < kLevels; ++i) {
    inner->push_back(json::array());
    inner = &inner->back();
  }
  *inner = json::object({{"a.s2.engine", 3}});
  engine_number_upgrade(arrays);
  EXPECT_EQ(*inner, json::object({{"a.s2.engine", 4.0}}));

  const PatternSetup setup = pattern_setup_from_doc(doc);
  ASSERT_TRUE(setup.doc);
  EXPECT_EQ((*setup.doc)["norb44v"], 2);
}

std::array<float, pellam::kPatternSteps> norb44_doc_test_steps(std::initializer_list<float> head, float rest) {
  std::array<float, pellam::kPatternSteps> out;
  out.fill(rest);
  std::size_t i = 0;
  for (const float v : head) out[i++] = v;
  return out;
}

TEST(Norb44Doc, PatternSetupReadsTheSoundsPatternsScaleAndCurves) {
  using Check = std::function<void(const PatternSetup&)>;
  const StepPattern kDefault;
  struct Case {
    const char* name;
    const char* doc;
    Check check;
  };
  const Case cases[] = {
      {"gate steps of a second slot", R"({"steps": {"a.pat": {"slots": [{}, {"gate": [5, -1, 2.5, "x"]}]}}})",
       [&](const PatternSetup& s) {
         EXPECT_EQ(s.patterns_a[0], kDefault);
         std::array<std::uint8_t, 32> gates;
         gates.fill(1);
         gates[0] = 3;
         gates[1] = 0;
         EXPECT_EQ(s.patterns_a[1].gate, gates);
         for (std::size_t i = 2; i < 8; ++i) EXPECT_EQ(s.patterns_a[i], kDefault) << "slot " << i;
         for (const StepPattern& p : s.patterns_b) EXPECT_EQ(p, kDefault);
       }},
      {"lengths: integers only, clamped",
       R"({"steps": {"b.pat": {"slots": [{"len": {"gate": 0, "pitch": 40, "vel": 8.0, "foo": 3, "ratchet": -3,
           "dur": 18446744073709551615, "mod": 9223372036854775807, "chance": "4"}}]}}})",
       [](const PatternSetup& s) {
         const std::array<std::uint8_t, 8> want = {1, 16, 32, 16, 16, 16, 1, 32};
         EXPECT_EQ(s.patterns_b[0].lengths, want);
         EXPECT_EQ(s.patterns_a[0].lengths, StepPattern{}.lengths);
       }},
      {"pitch numbers and pairs",
       R"({"steps": {"a.pat": {"slots": [{"pitch": [3, [5, 1], [7, 0.4], [], "x", ["x", 0.5], [20, 0.49999999],
           [-2.5]]}]}}})",
       [](const PatternSetup& s) {
         const StepPattern& p = s.patterns_a[0];
         EXPECT_EQ(p.pitch, norb44_doc_test_steps({3, 5, 7, 0, 0, 0, 12, -2.5f}, 0.0f));
         std::array<std::uint8_t, 32> flags{};
         flags[1] = 1;
         flags[5] = 1;
         flags[6] = 1;  // 0.49999999 is 0.5 as a float
         EXPECT_EQ(p.slide, flags);
       }},
      {"float lanes clamp after reading",
       R"({"steps": {"a.pat": {"slots": [{"chance": [2, -1, "x", 0.25], "dur": [0, 9, null], "mod": [0.5, -3, {}]}]}}})",
       [](const PatternSetup& s) {
         const StepPattern& p = s.patterns_a[0];
         EXPECT_EQ(p.chance, norb44_doc_test_steps({1, 0, 1, 0.25f}, 1.0f));
         EXPECT_EQ(p.dur, norb44_doc_test_steps({0.05f, 4, 0.5f}, 0.5f));
         EXPECT_EQ(p.mod, norb44_doc_test_steps({0.5f, -1, 0}, 0.0f));
       }},
      {"byte lanes: integers against fractions",
       R"({"steps": {"a.pat": {"slots": [{"octave": [5, -7, 1.5, -1, 9223372036854775807, 18446744073709551615],
           "vel": [200, -5, 64.0, 100, 18446744073709551615], "ratchet": [0, 9, -2, 2.0, 3],
           "gate": [18446744073709551615, 2, 0.0]}]}}})",
       [](const PatternSetup& s) {
         const StepPattern& p = s.patterns_a[0];
         EXPECT_EQ((std::array<std::int8_t, 6>{p.octave[0], p.octave[1], p.octave[2], p.octave[3], p.octave[4],
                                              p.octave[5]}),
                   (std::array<std::int8_t, 6>{2, -2, 0, -1, 2, 0}));
         EXPECT_EQ((std::array<std::uint8_t, 6>{p.vel[0], p.vel[1], p.vel[2], p.vel[3], p.vel[4], p.vel[5]}),
                   (std::array<std::uint8_t, 6>{127, 0, 0, 100, 0, 0}));
         EXPECT_EQ((std::array<std::uint8_t, 6>{p.ratchet[0], p.ratchet[1], p.ratchet[2], p.ratchet[3],
                                               p.ratchet[4], p.ratchet[5]}),
                   (std::array<std::uint8_t, 6>{1, 4, 1, 1, 3, 1}));
         EXPECT_EQ((std::array<std::uint8_t, 4>{p.gate[0], p.gate[1], p.gate[2], p.gate[3]}),
                   (std::array<std::uint8_t, 4>{1, 2, 1, 1}));
       }},
      {"locks and dice",
       R"({"steps": {"a.pat": {"slots": [{"lock": {"pitch": [0, 31, 32, -1, 2.0], "len": [1], "gate": 3},
           "dice": {"gate": 2, "mod": "x", "vel": -0.5, "dur": 0.25}}]}}})",
       [](const PatternSetup& s) {
         const StepPattern& p = s.patterns_a[0];
         EXPECT_EQ(p.locks, (std::array<std::uint32_t, 8>{0, 0, 0x80000001u, 0, 0, 0, 0, 0}));
         EXPECT_EQ(p.dice, (std::array<float, 8>{1, 0.5f, 0.5f, 0.5f, 0, 0.25f, 0.5f, 0.5f}));
       }},
      {"only the first eight slots, only non-empty objects",
       R"({"steps": {"a.pat": {"slots": [[], {}, 3, {"vel": [9]}, null, "x", {}, {}, {"vel": [7]}, {"vel": [8]}]}}})",
       [&](const PatternSetup& s) {
         for (std::size_t i = 0; i < 8; ++i) {
           if (i == 3) continue;
           EXPECT_EQ(s.patterns_a[i], kDefault) << "slot " << i;
         }
         EXPECT_EQ(s.patterns_a[3].vel[0], 9);
       }},
      {"damaged steps sections", R"({"steps": {"a.pat": {"slots": {"0": {"vel": [9]}}}, "b.pat": [1]}})",
       [&](const PatternSetup& s) {
         for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(s.patterns_a[i], kDefault);
         for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(s.patterns_b[i], kDefault);
       }},
      {"scale as booleans", R"({"scale": [true, false, true]})",
       [](const PatternSetup& s) { EXPECT_EQ(s.scale_mask, 5); }},
      {"scale of thirteen booleans", R"({"scale": [true, true, true, true, true, true, true, true, true, true, true,
           true, true]})",
       [](const PatternSetup& s) { EXPECT_EQ(s.scale_mask, 0xFFF); }},
      {"scale as pitch classes", R"({"scale": [0, 4, 7, 12, -1, true, 11.0, 2]})",
       [](const PatternSetup& s) { EXPECT_EQ(s.scale_mask, 0b10010101); }},
      {"empty scale", R"({"scale": []})", [](const PatternSetup& s) { EXPECT_EQ(s.scale_mask, 0); }},
      {"scale not a list", R"({"scale": 4095})", [](const PatternSetup& s) { EXPECT_EQ(s.scale_mask, 0); }},
      {"curves of each kind",
       R"({"curves": {"lfo.1": {"pts": [[0, 0], [1, 1, 0.5]]}, "env.1": {"st": [{"t": 0.1, "l": 1}], "sus": 0,
           "loop": [0]}, "a.hm1": {"a": [1, "x", 0.5]}, "x": {"pts": 5}}})",
       [](const PatternSetup& s) {
         ASSERT_TRUE(s.curves);
         EXPECT_TRUE(s.has_curves);
         ASSERT_EQ(s.curves->points.size(), 1u);
         const auto& pts = s.curves->points.at("lfo.1");
         ASSERT_EQ(pts.size(), 2u);
         EXPECT_EQ(pts[0].t, 0.0f);
         EXPECT_EQ(pts[0].c, 0.0f);
         EXPECT_EQ(pts[1].l, 1.0f);
         EXPECT_EQ(pts[1].c, 0.5f);
         ASSERT_EQ(s.curves->envelopes.size(), 1u);
         const pellam::DocEnvelope& env = s.curves->envelopes.at("env.1");
         ASSERT_EQ(env.stages.size(), 1u);
         EXPECT_EQ(env.stages[0].t, 0.1f);
         EXPECT_EQ(env.stages[0].l, 1.0f);
         EXPECT_EQ(env.peak, 0u);
         EXPECT_EQ(env.sustain, std::optional<std::uint64_t>(0));
         EXPECT_FALSE(env.loop_range);
         EXPECT_EQ(s.curves->spectra.at("a.hm1"), (std::vector<float>{1.0f, 0.5f}));
         EXPECT_EQ(s.curves->spectra.size(), 1u);
       }},
      {"entries dropped, and st that is no list falls to a",
       R"({"curves": {"one": {"pts": [[0, 0], [1]]}, "none": {"st": []}, "bad": {"st": [{"t": 1}, 5]},
           "levels": {"st": 1, "a": [0.5]}, "pts wins": {"pts": 1, "a": [1]}, "empty": {"a": ["x"]},
           "not object": [1, 2], "env": {"st": [{"t": 1, "l": 0, "c": -0.5}, {"t": "1", "l": 0}], "pk": 3,
           "sus": -1, "loop": [1, 18446744073709551615, "x"]},
           "loop bad": {"st": [{"t": 1, "l": 0}], "pk": 1.0, "loop": [1, -2]}}})",
       [](const PatternSetup& s) {
         EXPECT_TRUE(s.curves->points.empty());
         ASSERT_EQ(s.curves->spectra.size(), 1u);
         EXPECT_EQ(s.curves->spectra.at("levels"), std::vector<float>{0.5f});
         ASSERT_EQ(s.curves->envelopes.size(), 2u);
         const pellam::DocEnvelope& env = s.curves->envelopes.at("env");
         ASSERT_EQ(env.stages.size(), 1u);
         EXPECT_EQ(env.stages[0].c, -0.5f);
         EXPECT_EQ(env.peak, 3u);
         EXPECT_FALSE(env.sustain);
         EXPECT_EQ(env.loop_range, (std::pair<std::uint64_t, std::uint64_t>{1, 18446744073709551615u}));
         const pellam::DocEnvelope& bad = s.curves->envelopes.at("loop bad");
         EXPECT_EQ(bad.peak, 0u);
         EXPECT_FALSE(bad.loop_range);
       }},
      {"numbers beyond the float range saturate instead of turning infinite",
       R"({"steps": {"a.pat": {"slots": [{"pitch": [1e300, [-1e300, 1e300]], "dur": [1e300, -1e300],
           "dice": {"mod": 1e300}}]}},
           "curves": {"lfo.1": {"pts": [[0, -1e300], [1e300, 1, 1e300]]}, "a.hm1": {"a": [1e300, 0.5]}}})",
       [](const PatternSetup& s) {
         const StepPattern& p = s.patterns_a[0];
         EXPECT_EQ(p.pitch, norb44_doc_test_steps({12, -12}, 0.0f));
         EXPECT_EQ(p.slide[1], 1);
         EXPECT_EQ(p.dur, norb44_doc_test_steps({4, 0.05f}, 0.5f));
         EXPECT_EQ(p.dice[7], 1.0f);
         constexpr float kLargest = std::numeric_limits<float>::max();
         ASSERT_EQ(s.curves->points.count("lfo.1"), 1u);
         const auto& points = s.curves->points.at("lfo.1");
         ASSERT_EQ(points.size(), 2u);
         EXPECT_EQ(points[0].l, -kLargest);
         EXPECT_EQ(points[1].t, kLargest);
         EXPECT_EQ(points[1].c, kLargest);
         EXPECT_EQ(s.curves->spectra.at("a.hm1"), (std::vector<float>{kLargest, 0.5f}));
       }},
      {"no curves", R"({"curves": {"x": {"pts": 5}}})", [](const PatternSetup& s) {
         ASSERT_TRUE(s.curves);
         EXPECT_FALSE(s.has_curves);
       }},
      {"the held document is the whole upgraded document",
       R"({"variations": [{"a.s1.engine": 3}], "corners": [1, 2, 3, 4], "a.s1.engine": 4})",
       [](const PatternSetup& s) {
         ASSERT_TRUE(s.doc);
         EXPECT_EQ(s.doc->dump(), R"({"a.s1.engine":5.0,"corners":[1,2,3,4],"norb44v":2,"variations":[{"a.s1.engine":4.0}]})");
       }},
      {"not a document", "null", [&](const PatternSetup& s) {
         ASSERT_TRUE(s.doc);
         EXPECT_TRUE(s.doc->is_null());
         ASSERT_TRUE(s.curves);
         EXPECT_FALSE(s.has_curves);
         EXPECT_EQ(s.scale_mask, 0);
         for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(s.patterns_a[i], kDefault);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(pattern_setup_from_doc(json::parse(c.doc)));
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(Norb44Doc, TheLayersMixersComeFromTheStoredParams) {
  struct Case {
    const char* what;
    const char* params;  // the document's "params", or "" for none
    float a_left, a_right, b_left, b_right;
  };
  // -6.0206 dB is a gain of one half; 6 dB, the row's top, 1.9953.
  const Case cases[] = {
      {"no params at all", "", 1.0f, 1.0f, 1.0f, 1.0f},
      {"none of the mixer keys", R"({"a.s1.lvl": 0.2})", 1.0f, 1.0f, 1.0f, 1.0f},
      {"layer B switched off", R"({"b.lay.on": 0})", 1.0f, 1.0f, 0.0f, 0.0f},
      {"layer B switched on, level kept", R"({"b.lay.on": 1, "b.lay.vol": -6.0206})", 1.0f, 1.0f, 0.5f, 0.5f},
      {"a switch below one half is off", R"({"a.lay.on": 0.49})", 0.0f, 0.0f, 1.0f, 1.0f},
      {"panned hard right", R"({"a.lay.pan": 1})", 0.0f, 1.0f, 1.0f, 1.0f},
      {"panned half left", R"({"b.lay.pan": -0.5})", 1.0f, 1.0f, 1.0f, 0.5f},
      {"a level past the row is held to 6 dB", R"({"a.lay.vol": 30})", 1.9953f, 1.9953f, 1.0f, 1.0f},
      {"silence at the row's floor", R"({"b.lay.vol": -144})", 1.0f, 1.0f, 0.0f, 0.0f},
      {"the Sound's volume on both layers", R"({"out.vol": -6.0206, "b.lay.vol": -6.0206})", 0.5f, 0.5f, 0.25f,
       0.25f},
      {"values of the wrong type count as absent", R"({"a.lay.on": "off", "b.lay.vol": null})", 1.0f, 1.0f,
       1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nlohmann::json doc = nlohmann::json::object();
    if (*c.params != '\0') doc["params"] = nlohmann::json::parse(c.params);
    const std::array<LayerMix, 2> mix = layer_mix_from_doc(doc);
    EXPECT_NEAR(mix[0].left, c.a_left, 1e-4f);
    EXPECT_NEAR(mix[0].right, c.a_right, 1e-4f);
    EXPECT_NEAR(mix[1].left, c.b_left, 1e-4f);
    EXPECT_NEAR(mix[1].right, c.b_right, 1e-4f);
  }
}

}  // namespace
}  // namespace engine
