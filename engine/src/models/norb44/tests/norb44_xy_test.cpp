#include "engine/src/models/norb44/mod/norb44_xy.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/src/engine.h"
#include "engine/src/models/norb44/tests/norb44_fixture.h"
#include "engine/src/models/norb44/voice/norb44_settings.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

// What the blend under test saw, and the one control it sets.
struct XyTestMorphSeen {
  std::size_t calls = 0;
  double x = 0.0;
  double y = 0.0;
  double cutoff = 0.0;      // the current value of its control
  std::size_t control = 0;  // a_f_cutoff's host parameter
};
XyTestMorphSeen xy_test_seen;

constexpr double kXyTestMorphedCutoff = 1234.0;

std::size_t xy_test_morph(const Norb44XyMorphTable& /*table*/, std::span<const double> current, double x, double y,
                          std::span<Norb44XyPair> out) {
  ++xy_test_seen.calls;
  xy_test_seen.x = x;
  xy_test_seen.y = y;
  xy_test_seen.cutoff = current[xy_test_seen.control];
  out[0] = Norb44XyPair{xy_test_seen.control, kXyTestMorphedCutoff};
  return 1;
}

TEST(Norb44XyPad, TheBlendOverridesControlsOnlyWithASoundAndThePadOn) {
  struct Case {
    const char* name;
    bool sound;
    double mode;
    bool morphs;
  };
  const Case cases[] = {
      {"no Sound", false, 1.0, false},
      {"the pad just below on", true, 0.49, false},
      {"the pad on", true, 0.5, true},
  };
  const PreparedSoundRef sound = Engine::prepare_sound(nlohmann::json::parse(R"({"variations": []})"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineDesign design = test::norb44_design_all_features();
    design.document.controls["xy_mode"] = c.mode;
    design.document.controls["xy_x"] = 0.25;
    design.document.controls["xy_y"] = 0.75;
    // A value the host set: the blend overrides it too.
    design.document.controls["a_f_cutoff"] = 500.0;
    const TrimmedSlots values(design);
    xy_test_seen = XyTestMorphSeen{};
    xy_test_seen.control = norb44_host_index("a_f_cutoff");
    Norb44State state = norb44_state_new(48000.0, 16);
    if (c.sound) state.sound = sound;

    Norb44XyPad pad(design, values);
    const TrimmedSlots* used = nullptr;
    {
      test::CountedHeapCalls heap;
      used = &apply_xy_pad(pad, state, values, xy_test_morph);
      EXPECT_EQ(heap.calls(), 0u);
    }
    const ControlValues map = apply_xy_pad(norb44_control_values(design, {}), state, design, xy_test_morph);

    EXPECT_EQ(xy_test_seen.calls, c.morphs ? 2u : 0u);
    const double cutoff = c.morphs ? kXyTestMorphedCutoff : 500.0;
    EXPECT_EQ(used->value("a_f_cutoff"), cutoff);
    EXPECT_EQ(control_value(design.controls, "a_f_cutoff", map), cutoff);
    EXPECT_EQ(used == &values, !c.morphs);
    if (c.morphs) {
      EXPECT_EQ(xy_test_seen.x, 0.25);
      EXPECT_EQ(xy_test_seen.y, 0.75);
      EXPECT_EQ(xy_test_seen.cutoff, 500.0);
      EXPECT_EQ(pad.current()[norb44_host_index("xy_x")], 0.25);
      // The values themselves keep what the host set.
      EXPECT_EQ(values.value("a_f_cutoff"), 500.0);
    }
  }
}

// Every feature on, the pad set to (mode, x, y).
EngineDesign xy_test_design(double mode, double x, double y) {
  EngineDesign design = test::norb44_design_all_features();
  design.document.controls["xy_mode"] = mode;
  design.document.controls["xy_x"] = x;
  design.document.controls["xy_y"] = y;
  return design;
}

// The Sound's own blend through the pad: at a corner the Variation placed
// there gives its value exactly, into the slot of the control of that name.
TEST(Norb44XyPad, ThePreparedBlendWritesTheVariationAtEachCornerIntoItsSlot) {
  const PreparedSoundRef sound = Engine::prepare_sound(nlohmann::json::parse(R"({
    "corners": [1, 2, 0, 0],
    "variations": [{"n": 1, "params": {"a.s1.lvl": 0.125}}, {"n": 2, "params": {"a.s1.lvl": 0.875}}]})"));
  struct Case {
    const char* name;
    double mode;
    double x;
    double y;
    double level;
  };
  const Case cases[] = {
      {"corner 1", 1.0, 0.0, 0.0, 0.125},
      {"corner 2", 1.0, 1.0, 0.0, 0.875},
      // Corners 3 and 4 hold the base, here the current state itself.
      {"corner 4", 1.0, 1.0, 1.0, 0.5},
      {"the pad off", 0.0, 1.0, 0.0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineDesign design = xy_test_design(c.mode, c.x, c.y);
    design.document.controls["a_s1_lvl"] = 0.5;
    const TrimmedSlots values(design);
    Norb44State state = norb44_state_new(48000.0, 16);
    state.sound = sound;
    Norb44XyPad pad(design, values);
    const TrimmedSlots* used = nullptr;
    {
      test::CountedHeapCalls heap;
      used = &apply_xy_pad(pad, state, values);
      EXPECT_EQ(heap.calls(), 0u);
    }
    EXPECT_EQ(used->value("a_s1_lvl"), c.level);
    const ControlValues map = apply_xy_pad(norb44_control_values(design, {}), state, design);
    EXPECT_EQ(control_value(design.controls, "a_s1_lvl", map), c.level);
  }
}

// The layers' mixers, which no host parameter carries, move with the pad
// too: at a corner the Variation's level, with the pad off the Sound's own,
// and a mixer row held nowhere stays at unity.
TEST(Norb44XyPad, ThePadBlendsTheLayersMixersTheDocumentHolds) {
  const PreparedSoundRef sound = Engine::prepare_sound(nlohmann::json::parse(R"({
    "params": {"b.lay.vol": -6.0206},
    "corners": [1, 2, 0, 0],
    "variations": [{"n": 1, "params": {"b.lay.vol": -144.0}}, {"n": 2, "params": {"b.lay.pan": 1.0}}]})"));
  struct Case {
    const char* name;
    double mode;
    double x;
    double y;
    float b_left, b_right;
  };
  const Case cases[] = {
      {"corner 1: layer B silenced", 1.0, 0.0, 0.0, 0.0f, 0.0f},
      {"corner 2: the Sound's level panned right", 1.0, 1.0, 0.0, 0.0f, 0.5f},
      {"corner 4: the current state", 1.0, 1.0, 1.0, 0.5f, 0.5f},
      {"the pad off: the Sound's own", 0.0, 0.0, 0.0, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineDesign design = xy_test_design(c.mode, c.x, c.y);
    const TrimmedSlots values(design);
    Norb44State state = norb44_state_new(48000.0, 16);
    state.sound = sound;
    const Norb44XyPad pad(design, values);
    std::array<LayerMix, 2> mix{};
    {
      test::CountedHeapCalls heap;
      mix = pad.layer_mix(state, values);
      EXPECT_EQ(heap.calls(), 0u);
    }
    EXPECT_NEAR(mix[1].left, c.b_left, 1e-4f);
    EXPECT_NEAR(mix[1].right, c.b_right, 1e-4f);
    EXPECT_EQ(mix[0].left, 1.0f);
    EXPECT_EQ(mix[0].right, 1.0f);
    const std::array<LayerMix, 2> from_map = xy_layer_mix(state, design, norb44_control_values(design, {}));
    EXPECT_EQ(from_map[1].left, mix[1].left);
    EXPECT_EQ(from_map[1].right, mix[1].right);
  }
}

}  // namespace
}  // namespace engine
