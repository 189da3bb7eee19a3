/*
 * Checks that voices of the Octet family, played block by block through render_design, give
 * exactly the samples of octet_voice_render for the same design. A case's controls are stored in
 * an EngineDesign, an EngineCore is built from it, and render_through_design draws the binding,
 * values and character from that core for one block at a time. A voice carries its state from one
 * block to the next, so the comparison needs two equally started voices. The remaining tests cover
 * a voice with no Octet state and a run that must make no heap or lock calls.
 */
#include "engine/src/models/octet/voice/octet_design_render.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/generic_binding.h"
#include "engine/src/models/core/core.h"
#include "engine/src/models/octet/tests/octet_test_design.h"
#include "engine/src/models/octet/voice/octet_voice.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"

namespace engine {
namespace {

constexpr double kDesignRenderRate = 48000.0;
constexpr std::size_t kDesignRenderBlock = 256;

struct DesignRenderCase {
  const char* feature;
  std::uint8_t patch;
  test::OctetTestValues stored;
};

std::vector<DesignRenderCase> design_render_cases() {
  return {
      {"octet", 0,
       {{"volume", 0.5}, {"upper.mix_v1", 1.0}, {"upper.v1_wave", 1}, {"upper.v1_range", 1},
        {"upper.vcf_cut", 5000.0}, {"upper.vca_level", 1.0}, {"upper.vca_mode", 1.0},
        {"upper.lfo_rate", 4.0}}},
      // The lower patch's voice reads the lower patch's controls.
      {"octet", 1,
       {{"volume", 0.5}, {"key_mode", 2}, {"lower.mix_v2", 1.0}, {"lower.v2_wave", 2},
        {"lower.v2_range", 2}, {"lower.vcf_cut", 3000.0}, {"lower.vca_level", 0.8},
        {"lower.vca_mode", 1.0}, {"upper.mix_v1", 1.0}}},
      {"horn", 0,
       {{"volume", 0.5}, {"upper.o1_saw", 1}, {"upper.o1_octave", 1}, {"upper.vcf_cut", 4000.0},
        {"upper.aenv_a", 0.002}, {"upper.aenv_s", 1.0}}},
      {"split", 0,
       {{"volume", 0.5}, {"upper.a_wave", 1}, {"upper.mix_a", 1}, {"upper.vcf_cut", 6000.0}, {"upper.vca_level", 1.0},
        {"upper.env_a", 0.002}, {"upper.env_s", 1.0}}},
      // The Quint plays its own voice through the same render.
      {"quint", 0,
       {{"a_saw", 1}, {"mix_a", 1}, {"cutoff", 0.9}, {"volume", 0.5}, {"sustain", 1},
        {"a_freq", 12}, {"lfo_init", 0.3}}},
  };
}

EngineDesign design_render_design(const DesignRenderCase& c) {
  EngineDesign design = test::octet_family_design(c.feature);
  design.features.push_back(test::feature_on("oscillator"));
  // Controls a case leaves out are not stored here, so they stay as octet_family_design set them
  // up.
  for (const auto& [name, value] : c.stored) design.document.controls[name] = value;
  return design;
}

// Renders `out.size()` frames of the voice through the design render, as
// the engine's block render does.
std::size_t render_through_design(EngineCore& core, GenericVoice& voice, std::span<float> out,
                                  std::span<float> spare) {
  // The block settings are worked out anew on each call, so a block starts from what the core
  // holds at that moment. The render takes the same binding, values and character they were made
  // from; mixing sources would compare two different sounds.
  const GenericBlockSettings block =
      generic_block_settings(core.generic_binding, core.values, core.character());
  const DesignRender render{core.generic_binding, core.values, core.character(), block};
  return render_design(render, voice, out, spare);
}

// A started voice renders through the design render, block after block, the
// very samples the map form gives for the same design and values.
TEST(OctetDesignRender, PlaysTheSamplesOfTheMapForm) {
  for (const DesignRenderCase& c : design_render_cases()) {
    SCOPED_TRACE(std::string(c.feature) + " patch " + std::to_string(c.patch));
    const EngineDesign design = design_render_design(c);
    EngineCore core(design);
    ASSERT_EQ(core.generic_binding.model, VoiceModel::Octet);
    ASSERT_NE(core.generic_binding.octet_voice, nullptr);
    // Both voices get the same arguments, so they start equal. One voice could not serve both
    // paths, because the first render would have moved it on by 256 frames.
    GenericVoice bound = octet_voice_start(design, 57.0, kDesignRenderRate, c.patch, 3.0, 5, {});
    GenericVoice mapped = octet_voice_start(design, 57.0, kDesignRenderRate, c.patch, 3.0, 5, {});
    std::vector<float> out(kDesignRenderBlock);
    std::vector<float> spare(kDesignRenderBlock);
    double energy = 0.0;
    for (int block = 0; block < 8; ++block) {
      ASSERT_EQ(render_through_design(core, bound, out, spare), kDesignRenderBlock);
      const std::vector<float> expected =
          octet_voice_render(design, mapped, kDesignRenderBlock, {}, core.character());
      // The vectors are compared for equality with no tolerance, and an assert stops at the first
      // differing block, since later blocks would only carry the difference on.
      ASSERT_EQ(out, expected) << "block " << block;
      for (const float x : out) energy += static_cast<double>(x) * x;
    }
    // Two silent renders would also be equal. Over 8 blocks of 256, that is 2048 samples, a sum of
    // squares above 1.0 means an RMS level above about 0.022.
    EXPECT_GT(energy, 1.0);
    EXPECT_EQ(bound.sample_counter, 8 * kDesignRenderBlock);
  }
}

// A voice the Octet never started has no patch state: zeros, and its time
// still runs.
TEST(OctetDesignRender, AVoiceWithoutItsStateGivesZeros) {
  const EngineDesign design = design_render_design(design_render_cases()[0]);
  EngineCore core(design);
  // The voice comes straight from the core and not through octet_voice_start, which is why
  // octet_state is empty.
  GenericVoice voice = core.take_voice(57.0, core.pool_rate);
  ASSERT_FALSE(voice.octet_state);
  // The buffer starts at 0.5 so that the zeros below must have been written by the render.
  std::vector<float> out(64, 0.5F);
  std::vector<float> spare(64);
  EXPECT_EQ(render_through_design(core, voice, out, spare), 64U);
  EXPECT_EQ(out, std::vector<float>(64, 0.0F));
  EXPECT_EQ(voice.sample_counter, 64U);
}

TEST(OctetDesignRender, RendersWithoutHeapCallsOrLocks) {
  for (const DesignRenderCase& c : design_render_cases()) {
    SCOPED_TRACE(c.feature);
    const EngineDesign design = design_render_design(c);
    EngineCore core(design);
    GenericVoice voice = octet_voice_start(design, 57.0, kDesignRenderRate, c.patch, 0.0, 1, {});
    std::vector<float> out(kDesignRenderBlock);
    std::vector<float> spare(kDesignRenderBlock);
    // The counters are made after the core, the voice and both buffers, so the setup's own
    // allocations stay out of the count.
    const test::CountedHeapCalls heap;
    const test::CountedLockCalls locks;
    for (int block = 0; block < 16; ++block) render_through_design(core, voice, out, spare);
    EXPECT_EQ(heap.calls(), 0U);
    EXPECT_EQ(locks.calls(), 0U);
  }
}

}  // namespace
}  // namespace engine
