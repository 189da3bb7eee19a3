#include "engine/src/models/station/station_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/station/tests/station_test_design.h"
#include "engine/src/tests/model_sound_checks.h"

namespace engine {
namespace {

constexpr double kVoiceRate = 48000.0;

StationPart station_plain_part() {
  StationPart p;
  p.level = 1;
  p.bright = 0.8;
  p.attack = 0.01;
  p.decay = 0.2;
  p.sustain = 0.5;
  p.release = 0.3;
  p.fx = 1;
  return p;
}

struct StationBusRig {
  explicit StationBusRig(std::size_t frames) : left(frames), right(frames), reverb(frames), chorus(frames) {}
  StationBuses buses() { return {left, right, reverb, chorus}; }
  double energy() const {
    double e = 0.0;
    for (const float x : left) e += static_cast<double>(x) * x;
    return e;
  }
  std::vector<float> left, right, reverb, chorus;
};

StationVoice station_voice(const StationPart& part, double velocity = 1.0) {
  return station_voice_init(69, 0, part, StationFigures{}, kVoiceRate, 1, velocity, 440.0);
}

TEST(StationVoice, StartTakesTheEnvelopeTimesAndTheCost) {
  StationPart part = station_plain_part();
  part.osc_mode = true;
  part.wave1 = 3;
  part.wave2 = 7;
  const StationVoice v = station_voice(part, 0.0);
  EXPECT_EQ(v.envelope.attack, 480U);
  EXPECT_DOUBLE_EQ(v.envelope.decay, 0.2 * kVoiceRate / 2.302585092994046);
  EXPECT_DOUBLE_EQ(*v.envelope.release, 0.3 * kVoiceRate / 2.302585092994046);
  EXPECT_EQ(v.envelope.stage, kStageAttack);
  EXPECT_EQ(v.oscillator_cost, 2U);
  EXPECT_EQ(v.wave_a, &station_waveform(3));
  EXPECT_EQ(v.wave_b, &station_waveform(7));
  EXPECT_DOUBLE_EQ(v.velocity, 1.0 / 127.0);
  EXPECT_TRUE(v.held);
  EXPECT_FALSE(v.fade.has_value());
}

TEST(StationVoice, InstantAttackSingleModeAndRunOfNothing) {
  StationPart part = station_plain_part();
  part.attack = -1;
  StationVoice v = station_voice(part);
  StationBusRig rig(2);
  station_voice_render(v, part, StationSettings{}, true, kVoiceRate, 1, 1, rig.buses(), 0, 1);
  EXPECT_EQ(v.envelope.level, 1.0);
  EXPECT_EQ(v.envelope.stage, kStageDecay);
  station_voice_render(v, part, StationSettings{}, true, kVoiceRate, 1, 1, rig.buses(), 1, 1);
  EXPECT_LT(v.envelope.level, 1.0);
  EXPECT_EQ(v.phase_b, 0.0);  // single mode never reads wave B
  // A run of nothing takes the part's sustain and release and nothing else.
  const StationVoice before = v;
  part.sustain = 0.9;
  part.release = 1.0;
  station_voice_render(v, part, StationSettings{}, true, kVoiceRate, 1, 1, rig.buses(), 0, 0);
  EXPECT_EQ(v.envelope.sustain, 0.9);
  EXPECT_DOUBLE_EQ(*v.envelope.release, kVoiceRate / 2.302585092994046);
  EXPECT_EQ(v.age, before.age);
  EXPECT_EQ(v.phase_a, before.phase_a);
  EXPECT_EQ(v.peak, before.peak);
}

TEST(StationVoice, MutedVoiceRunsSilentlyAndEffectBusesFollowThePart) {
  const StationPart part = station_plain_part();
  StationVoice silent = station_voice(part);
  StationVoice heard = station_voice(part);
  StationBusRig quiet(256);
  StationBusRig loud(256);
  station_voice_render(silent, part, StationSettings{}, false, kVoiceRate, 1, 1, quiet.buses(), 0, 256);
  station_voice_render(heard, part, StationSettings{}, true, kVoiceRate, 1, 1, loud.buses(), 0, 256);
  EXPECT_EQ(quiet.energy(), 0.0);
  EXPECT_GT(loud.energy(), 0.0);
  EXPECT_EQ(silent.envelope.level, heard.envelope.level);
  EXPECT_EQ(silent.phase_a, heard.phase_a);
  EXPECT_EQ(loud.left[100], loud.right[100]);  // centre pan: equal power
  EXPECT_FLOAT_EQ(loud.reverb[100], loud.left[100] / static_cast<float>(std::cos(3.14159265358979 / 4)));
  for (const float x : loud.chorus) EXPECT_EQ(x, 0.0F);
}

// The level at the end of a second of a held voice under the touch and
// pressure settings, and the cutoff it reached.
double station_loudness(double touch, double velocity, double aftertouch) {
  StationPart part = station_plain_part();
  part.sustain = 1;
  part.bright = 0.3;
  StationSettings settings;
  settings.touch = touch;
  settings.aftertouch = aftertouch;
  settings.aftertouch_sens = 1;
  StationVoice v = station_voice(part, velocity);
  StationBusRig rig(4800);
  for (int run = 0; run < 10; ++run) {
    std::fill(rig.left.begin(), rig.left.end(), 0.0F);
    station_voice_render(v, part, settings, true, kVoiceRate, 1, 1, rig.buses(), 0, 4800);
  }
  return v.peak;
}

TEST(StationVoice, TouchAndPressure) {
  const double full = station_loudness(0, 1, 0);
  EXPECT_NEAR(station_loudness(0, 0, 0), full, 1e-12);  // touch off: every strike alike
  // Touch at 1: the floor strike at 1/127 of the level, and darker still.
  EXPECT_LT(station_loudness(1, 0, 0), full / 127.0);
  // Full pressure opens the filter and raises the level by half.
  const double pressed = station_loudness(0, 1, 1);
  EXPECT_GT(pressed, 1.45 * full);

  // After the key goes up the pressure glides back with 10 ms smoothing.
  StationPart part = station_plain_part();
  StationSettings settings;
  settings.aftertouch = 1;
  settings.aftertouch_sens = 1;
  StationVoice v = station_voice(part);
  StationBusRig rig(4800);
  station_voice_render(v, part, settings, true, kVoiceRate, 1, 1, rig.buses(), 0, 4800);
  EXPECT_GT(v.pressure, 0.99);
  station_voice_release(v);
  station_voice_render(v, part, settings, true, kVoiceRate, 1, 1, rig.buses(), 0, 480);
  EXPECT_NEAR(v.pressure, std::exp(-1.0), 0.01);
}

// A stolen voice falls linearly to silence over 192 samples: each of its
// samples is the same voice's unfaded sample times (192 - i) / 192.
TEST(StationVoice, StolenVoiceFadesOverOneHundredNinetyTwoSamples) {
  const StationPart part = station_plain_part();
  StationVoice v = station_voice(part);
  StationBusRig warm(400);
  station_voice_render(v, part, StationSettings{}, true, kVoiceRate, 1, 1, warm.buses(), 0, 400);
  StationVoice plain = v;
  StationBusRig unfaded(200);
  station_voice_render(plain, part, StationSettings{}, true, kVoiceRate, 1, 1, unfaded.buses(), 0, 200);
  v.fade = 192;
  StationBusRig faded(200);
  station_voice_render(v, part, StationSettings{}, true, kVoiceRate, 1, 1, faded.buses(), 0, 200);
  EXPECT_EQ(v.fade, 0U);
  for (std::size_t i = 0; i < 192; ++i) {
    const double want = static_cast<double>(unfaded.left[i]) * static_cast<double>(192 - i) / 192.0;
    EXPECT_NEAR(faded.left[i], want, 1e-6 * std::abs(unfaded.left[i]) + 1e-12) << i;
  }
  EXPECT_NE(faded.left[10], 0.0F);
  for (std::size_t i = 192; i < 200; ++i) EXPECT_EQ(faded.left[i], 0.0F) << i;
}

// Half a second of a held voice of `part` on note 57 (220 Hz), after a
// tenth of a second for the filter to settle.
std::vector<float> station_held(const StationPart& part) {
  StationVoice v = station_voice_init(57, 3, part, StationFigures{}, kVoiceRate, 1, 1.0, 220.0);
  StationBusRig settle(4800);
  station_voice_render(v, part, StationSettings{}, true, kVoiceRate, 1, 1, settle.buses(), 0, 4800);
  StationBusRig held(24000);
  station_voice_render(v, part, StationSettings{}, true, kVoiceRate, 1, 1, held.buses(), 0, 24000);
  return held.left;
}

double station_magnitude(const std::vector<float>& x, double hz) {
  return test::sound_magnitude(x, hz, kVoiceRate);
}

// Part 4 starts at brightness 0.55 on the log span of 60 Hz to 20 kHz, a
// cutoff of 60 * (20000 / 60)^0.55, about 1,465 Hz. With the resonance and
// the envelope's reach taken away, the two Butterworth sections pass half
// of the signal there: the part's output against the same part wide open
// falls through one half at that frequency, found between two harmonics of
// the note.
TEST(StationVoice, PartFourStartsWithItsCutoffNearFifteenHundredHertz) {
  const EngineDesign design = test::station_test_design();
  StationPart part = station_parts_of(design, trimmed_control_values(design))[3];
  EXPECT_EQ(part.bright, 0.55);
  part.res = 0;
  part.env_amount = 0;
  part.tone = 0;
  part.attack = 0;
  part.sustain = 1;
  part.level = 1;
  StationPart open = part;
  open.bright = 1;
  const std::vector<float> dark = station_held(part);
  const std::vector<float> bright = station_held(open);
  const double cutoff = 60.0 * std::pow(20000.0 / 60.0, 0.55);
  ASSERT_NEAR(cutoff, 1465.0, 1.0);
  double loudest = 0.0;
  for (int k = 1; k <= 40; ++k) loudest = std::max(loudest, station_magnitude(bright, 220.0 * k));
  ASSERT_GT(loudest, 0.0);
  // The harmonics that sound, each with the share of it that passes.
  std::vector<std::pair<double, double>> passed;
  for (int k = 1; k <= 40; ++k) {
    const double hz = 220.0 * k;
    const double reference = station_magnitude(bright, hz);
    if (reference > 1e-3 * loudest) passed.emplace_back(hz, station_magnitude(dark, hz) / reference);
  }
  std::optional<double> half;
  for (std::size_t i = 0; i + 1 < passed.size() && !half; ++i) {
    const auto [f0, r0] = passed[i];
    const auto [f1, r1] = passed[i + 1];
    if (r0 >= 0.5 && r1 < 0.5) half = f0 * std::pow(f1 / f0, (r0 - 0.5) / (r0 - r1));
  }
  ASSERT_TRUE(half.has_value());
  EXPECT_NEAR(*half / cutoff, 1.0, 0.015) << *half;
  // And every harmonic passes as the two sections' Butterworth law says.
  for (const auto& [hz, ratio] : passed) {
    EXPECT_NEAR(ratio, 1.0 / (1.0 + std::pow(hz / cutoff, 4.0)), 0.01) << hz;
  }
}

TEST(StationVoice, RatesTooLowForTheCutoffRangeStayFinite) {
  const StationPart part = station_plain_part();
  StationBusRig rig(64);
  for (const double rate : {30.0, 44.0, 1000.0}) {
    StationVoice low = station_voice_init(60, 0, part, StationFigures{}, rate, 1, 1, 261.6);
    station_voice_render(low, part, StationSettings{}, true, rate, 1, 1, rig.buses(), 0, 64);
    for (const float x : rig.left) ASSERT_TRUE(std::isfinite(x)) << rate;
  }
}

}  // namespace
}  // namespace engine
