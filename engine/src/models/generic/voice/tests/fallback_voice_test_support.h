#pragma once
// What the two-oscillator and duophonic voice tests share: one bound voice
// rendered as the engine's block renders it, the guard's round of notes,
// and the fixtures with their amplifier stage switched on.

#include <gtest/gtest.h>

#include <span>
#include <string_view>
#include <vector>

#include "engine/src/engine.h"
#include "engine/src/models/core/core.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/voices/render_design.h"

namespace engine::test {

inline constexpr double kFallbackTestRate = 48000.0;

struct FallbackRig {
  FallbackRig(const EngineDesign& d, VoiceModel model, double note, double rate)
      : core(d), voice(core.take_voice(note, rate)) {
    EXPECT_EQ(core.generic_binding.model, model);
  }
  std::vector<float> render(std::size_t frames) {
    std::vector<float> out(frames, 0.5F);
    spare.assign(frames, 0.0F);
    const GenericBlockSettings block = generic_block_settings(core.generic_binding, core.values, core.character());
    const DesignRender render{core.generic_binding, core.values, core.character(), block};
    EXPECT_EQ(render_design(render, voice, out, spare), frames);
    return out;
  }
  EngineCore core;
  GenericVoice voice;
  std::vector<float> spare;
};

inline double fallback_energy(std::span<const float> x) {
  double e = 0.0;
  for (const float v : x) e += static_cast<double>(v) * v;
  return e;
}

// Notes that start, steal (more notes than voices), glide and release,
// with renders between, after `prepare`: no allocation and no lock.
inline void expect_fallback_guard(const EngineDesign& design) {
  Engine engine(design);
  engine.prepare(kFallbackTestRate);
  std::vector<float> left(256);
  std::vector<float> right(256);
  engine.render(left, right);
  const CountedHeapCalls heap;
  const CountedLockCalls locks;
  for (int round = 0; round < 3; ++round) {
    for (const double note : {60.0, 62.0, 64.0, 65.0, 67.0, 60.0}) {
      (void)engine.note_on(note, kFallbackTestRate, note == 62.0);
      engine.render(left, right);
    }
    engine.note_off(64.0);
    engine.all_notes_off();
    for (int block = 0; block < 20; ++block) engine.render(left, right);
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
}

// The fixture's circuit has no amplifier stage, so its note sounds on
// after the key (the voice puts no envelope on its output); with the stage
// switched on it releases like any other.
inline EngineDesign fallback_fixture_with_amplifier(std::string_view name) {
  EngineDesign fixture = instantiate_fixture(read_design_fixture(name));
  for (DesignFeature& feature : fixture.features) {
    if (feature.name == "amplifier") feature.component = 0;
  }
  return fixture;
}

}  // namespace engine::test
