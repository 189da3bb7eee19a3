// The Strap as heard through the engine: a held note's fundamental on its
// pitch, silence after the release, every sample finite and within
// [-1, 1]; and the audio thread's calls, from the first block after
// prepare, allocate, free and lock nothing.

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/models/strap/tests/strap_rig.h"
#include "engine/src/models/strap/tests/strap_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"

namespace engine {
namespace {

constexpr double kStrapSoundRate = 48000.0;

// The frequency of the strongest Hann-windowed component within `cents`
// of `around`, scanned in tenth-cent steps.
double strap_sound_peak_hz(std::span<const float> x, double around, double cents) {
  const std::size_t n = x.size();
  double best_hz = around;
  double best = -1.0;
  for (double c = -cents; c <= cents; c += 0.1) {
    const double hz = around * std::exp2(c / 1200.0);
    const double w = 2.0 * std::numbers::pi * hz / kStrapSoundRate;
    double re = 0.0;
    double im = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) /
                                               static_cast<double>(n - 1));
      const double v = static_cast<double>(x[k]) * hann;
      re += v * std::cos(w * static_cast<double>(k));
      im -= v * std::sin(w * static_cast<double>(k));
    }
    const double power = re * re + im * im;
    if (power > best) {
      best = power;
      best_hz = hz;
    }
  }
  return best_hz;
}

double strap_sound_peak(std::span<const float> x) {
  double peak = 0.0;
  for (const float v : x) peak = std::fmax(peak, std::abs(static_cast<double>(v)));
  return peak;
}

// The Strap with its vibrato off, as built by hand and as its fixture
// instantiates.
std::vector<std::pair<const char*, EngineDesign>> strap_sound_designs() {
  std::vector<std::pair<const char*, EngineDesign>> designs;
  designs.emplace_back("by hand", test::strap_design({{"lfo_pitch", 0.0}}));
  EngineDesign fixture = test::instantiate_fixture(test::read_design_fixture("strap"));
  test::store(fixture, {{"lfo_pitch", 0.0}});
  designs.emplace_back("fixture", std::move(fixture));
  return designs;
}

TEST(StrapSound, AHeldNoteOnPitchThenSilence) {
  for (auto& [what, design] : strap_sound_designs()) {
    SCOPED_TRACE(what);
    test::StrapRig rig(std::move(design), kStrapSoundRate);
    ASSERT_TRUE(EngineTestAccess::plays<StrapModel>(rig.engine));
    rig.note_on(57.0);
    rig.render(48000);
    const std::span<const float> held = std::span<const float>(rig.heard).subspan(24000);
    const double pitch = rig.voice().target_hz;
    EXPECT_GT(strap_sound_peak(held), 0.01);
    const double found = strap_sound_peak_hz(held, pitch, 10.0);
    EXPECT_LT(std::abs(1200.0 * std::log2(found / pitch)), 3.0) << found << " Hz for " << pitch;
    rig.note_off(57.0);
    // The release stage of the stated time covers nine tenths of its way;
    // its end is taken when the level falls below 1e-4, and a second later
    // the output is below -80 dBFS.
    const std::size_t release_start = rig.heard.size();
    while (rig.voice().amp_env.level > 1e-4 && rig.heard.size() < release_start + 10 * 48000) {
      rig.render(256);
    }
    rig.render(48000);
    const std::span<const float> after = std::span<const float>(rig.heard).last(4800);
    EXPECT_LT(strap_sound_peak(after), 1e-4);
    for (const float v : rig.heard) {
      ASSERT_TRUE(std::isfinite(v));
      ASSERT_LE(std::abs(v), 1.0F);
    }
  }
}

TEST(StrapSound, NotesClockAndRateChangesAllocateAndLockNothing) {
  EngineDesign arpeggio = test::strap_design({{"arp_mode", 3.0}, {"lfo_rate", 30.0}, {"glide", 0.02},
                                              {"glide_mode", 1.0}, {"hold", 0.0}});
  EngineDesign sequence = test::strap_design({{"seq_run", 1.0}, {"lfo_rate", 30.0}});
  for (const double note : {60.0, 62.0, 64.0}) {
    StoredStep step;
    step.note = note;
    step.slide = note == 64.0;
    sequence.document.sequence.push_back(step);
  }
  sequence.document.sequence[1].value = 0.0;  // a rest
  const std::vector<std::pair<const char*, EngineDesign>> designs = {
      {"keys and glide", test::strap_design({{"glide", 0.02}, {"glide_mode", 1.0}})},
      {"arpeggio", std::move(arpeggio)},
      {"sequence", std::move(sequence)}};
  for (const auto& [what, design] : designs) {
    SCOPED_TRACE(what);
    Engine engine(design);
    engine.prepare(kStrapSoundRate);
    std::vector<float> left(256);
    std::vector<float> right(256);
    const test::CountedHeapCalls heap;
    const test::CountedLockCalls locks;
    // The first note comes at another rate than the pool's.
    (void)engine.note_on(48.0, 44100.0, false);
    engine.render(left, right);
    for (int round = 0; round < 3; ++round) {
      for (const double note : {60.0, 64.0, 67.0, 64.0}) {
        (void)engine.note_on(note, kStrapSoundRate, false);
        for (int block = 0; block < 4; ++block) engine.render(left, right);
      }
      engine.note_off(67.0);
      engine.render(left, right);
      // A note at another rate starts the voice again at it.
      (void)engine.note_on(72.0, round == 1 ? 44100.0 : kStrapSoundRate, false);
      engine.render(left, right);
      engine.all_notes_off();
      for (int block = 0; block < 20; ++block) engine.render(left, right);
    }
    EXPECT_EQ(heap.calls(), 0U);
    EXPECT_EQ(locks.calls(), 0U);
  }
}

}  // namespace
}  // namespace engine
