/*
 * Follows a ModularVoice through its life against the patch it plays: made new, reset in place,
 * rebound to a rewired patch, and asked for its key cv. The tests build a rig from one module list
 * and make voices from its prototype and values. One helper dirties a voice and another states
 * what a fresh one looks like, so a reset is held to the same expectations as a new voice. A voice
 * points at its patch, so the patch has to outlive it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/src/models/modular/patch/patch.h"
#include "engine/src/models/modular/patch/tests/patch_rig.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

using test::patch_module;
using test::patch_rig;
using test::patch_slot;

// One module of every family, a stored value and a cord.
constexpr std::string_view kPatchVoiceModules = R"({
  "study": "s", "keyId": "k", "kind": "modular",
  "modules": [
    {"id": "kb", "type": "keyboard"},
    {"id": "osc1", "type": "oscillator",
     "controls": [{"key": "osc1_freq", "param": "freq", "kind": "knob", "min": 20, "max": 2000, "default": 440}]},
    {"id": "touch", "type": "plate-touch"},
    {"id": "pad", "type": "ms20-vca",
     "controls": [{"key": "pad_gain", "param": "gain", "kind": "knob", "min": 0, "max": 10, "default": 2}]},
    {"id": "odd", "type": "banana"}
  ]
})";

// The variant each module family's state sits in.
constexpr std::size_t kPatchInertDsp = 0;
// These are positions in the ModuleDsp variant as index() reports them, so reordering its
// alternatives means changing these numbers too.
constexpr std::size_t kPatchGenericDsp = 1;
constexpr std::size_t kPatchMs20Dsp = 2;
constexpr std::size_t kPatchPlateDsp = 3;

// Slots are left to the callers, since they depend on the stored values and not on the patch
// alone.
void patch_expect_fresh(const ModularVoice& voice, const PatchPrototype& patch, double note, double rate) {
  EXPECT_EQ(voice.patch, &patch);
  EXPECT_FALSE(voice.bound);
  EXPECT_EQ(voice.bound_revision, 0u);
  EXPECT_FALSE(voice.sequencer_step.has_value());
  EXPECT_EQ(voice.note, note);
  EXPECT_EQ(voice.sample_rate, rate);
  EXPECT_EQ(voice.sample_count, 0u);
  EXPECT_EQ(voice.clip_count, 0u);
  EXPECT_EQ(voice.song_position, 0.0);
  EXPECT_EQ(voice.beats_per_sample, 0.0);
  EXPECT_EQ(voice.level, 1.0);
  EXPECT_EQ(voice.last_sample, 0.0);
  EXPECT_TRUE(voice.gate);
  EXPECT_FALSE(voice.playing);
  EXPECT_FALSE(voice.transport_voice);
  // Checked first because all_of is true for an empty range; a failure here leaves this helper
  // only, and the calling test goes on.
  ASSERT_EQ(voice.outputs.size(), patch.output_total);
  EXPECT_TRUE(std::ranges::all_of(voice.outputs, [](double v) { return v == 0.0; }));
  std::vector<std::size_t> families;
  for (const ModuleDsp& dsp : voice.dsp) families.push_back(dsp.index());
  // The order is that of the module list: kb, osc1, touch, pad, odd. The unknown type "banana"
  // still gets a state, the inert one.
  EXPECT_EQ(families, (std::vector<std::size_t>{kPatchGenericDsp, kPatchGenericDsp, kPatchPlateDsp, kPatchMs20Dsp, kPatchInertDsp}));
}

// Everything a played voice changes.
void patch_play_on(ModularVoice& voice) {
  // Each value differs from the fresh one, so a field that a reset forgets shows up in
  // patch_expect_fresh.
  voice.bound = true;
  voice.bound_revision = 9;
  voice.sequencer_step = 3;
  std::ranges::fill(voice.outputs, 0.5);
  // Below both knobs' ranges, so a slot left unwritten cannot pass for a real value.
  std::ranges::fill(voice.slots, -1.0);
  voice.sample_count = 4800;
  voice.clip_count = 2;
  voice.song_position = 8.0;
  voice.beats_per_sample = 0.001;
  voice.level = 0.25;
  voice.last_sample = 0.5;
  voice.gate = false;
  voice.playing = true;
  voice.transport_voice = true;
}

TEST(PatchVoice, ANewVoiceIsGatedUnboundAndSilent) {
  const auto rig = patch_rig(kPatchVoiceModules, {}, {{"osc1_freq", 330}});
  const PatchPrototype& patch = *rig.patch;
  const ModularVoice voice = modular_voice_new(patch, 64, 48000, rig.values);
  patch_expect_fresh(voice, patch, 64, 48000);
  ASSERT_EQ(voice.slots.size(), 2u);
  // The stored 330 wins over the default 440, while the gain has no stored value and takes its
  // default 2.
  EXPECT_EQ(voice.slots[patch_slot(patch, "osc1", "freq")], 330.0);
  EXPECT_EQ(voice.slots[patch_slot(patch, "pad", "gain")], 2.0);
}

TEST(PatchVoice, AResetVoiceIsANewOneAndAllocatesNothing) {
  const auto rig = patch_rig(kPatchVoiceModules, {}, {{"osc1_freq", 330}});
  const PatchPrototype& patch = *rig.patch;
  // Note and rate differ from those given to the reset, which must replace both.
  ModularVoice pooled = modular_voice_new(patch, 60, 44100, rig.values);
  patch_play_on(pooled);
  {
    // The block limits the count to the reset itself; making voices outside it is free to
    // allocate.
    test::CountedHeapCalls heap;
    modular_voice_reset(pooled, patch, 72, 48000, rig.values);
    EXPECT_EQ(heap.calls(), 0u);
  }
  patch_expect_fresh(pooled, patch, 72, 48000);
  const ModularVoice fresh = modular_voice_new(patch, 72, 48000, rig.values);
  EXPECT_EQ(pooled.slots, fresh.slots);
}

TEST(PatchVoice, RebindingWritesTheSlotsAndKeepsTheStates) {
  auto rig = patch_rig(kPatchVoiceModules, {{"osc1_freq", 20, 2000, 440}}, {{"osc1_freq", 330}});
  auto first = rig.patch;
  ModularVoice voice = modular_voice_new(*first, 60, 48000, rig.values);
  patch_play_on(voice);

  // The cords change: a new patch of the same modules, and a new value.
  rig.design.document.patches.insert({"k:kb.cv", "k:osc1.cv"});
  rig.design.document.controls["osc1_freq"] = 550;
  // The rebind reads the rig's values, not the design, so the edited 550 has to be brought into
  // them first.
  rig.values.refresh(rig.design);
  const auto rewired = build_patch_prototype(rig.design, design_cords(rig.design), rig.values);
  {
    test::CountedHeapCalls heap;
    modular_voice_rebind(voice, *rewired, rig.values);
    EXPECT_EQ(heap.calls(), 0u);
  }
  EXPECT_EQ(voice.patch, rewired.get());
  // Both slots were -1, so the untouched gain reading 2 shows that a rebind writes more than the
  // changed control.
  EXPECT_EQ(voice.slots[patch_slot(*rewired, "osc1", "freq")], 550.0);
  EXPECT_EQ(voice.slots[patch_slot(*rewired, "pad", "gain")], 2.0);
  // What the voice had already played stays: these are the figures patch_play_on left.
  EXPECT_TRUE(std::ranges::all_of(voice.outputs, [](double v) { return v == 0.5; }));
  EXPECT_EQ(voice.sample_count, 4800u);
  EXPECT_EQ(rewired->modules[patch_module(*rewired, "osc1")].inputs[0], std::vector<std::uint32_t>{0});
}

TEST(PatchVoice, TheKeyCvIsTheKeyboardRolesFirstOutput) {
  const auto rig = patch_rig(kPatchVoiceModules);
  ModularVoice plain = modular_voice_new(*rig.patch, 60, 48000, rig.values);
  // Without the two-panel roles there is no key cv to carry over.
  EXPECT_FALSE(modular_voice_key_cv(plain).has_value());
  modular_voice_set_key_cv(plain, 0.5);
  EXPECT_TRUE(std::ranges::all_of(plain.outputs, [](double v) { return v == 0.0; }));

  struct Case {
    std::string_view name;
    std::string kbd;
    std::optional<double> cv;
  };
  const std::vector<Case> cases = {
      {"a keyboard", "kb", 0.25},
      {"a unit without outputs", "odd", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // A copy for each case, so its roles can be set freely; declared before the voice that points
    // at it.
    PatchPrototype patch = *rig.patch;
    patch.roles = Ms20Roles{};
    // A role holds the index of its module in the patch, and the cv is then read and written at
    // that module's output_base.
    patch.roles->role[static_cast<std::size_t>(Ms20Role::Kbd)] = patch_module(patch, c.kbd);
    ModularVoice voice = modular_voice_new(patch, 60, 48000, rig.values);
    modular_voice_set_key_cv(voice, 0.25);
    EXPECT_EQ(modular_voice_key_cv(voice), c.cv);
    if (c.cv) {
      EXPECT_EQ(voice.outputs[patch.modules[patch_module(patch, c.kbd)].output_base], *c.cv);
    }
  }
}

}  // namespace
}  // namespace engine
