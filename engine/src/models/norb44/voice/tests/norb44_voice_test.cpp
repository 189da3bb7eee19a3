#include "engine/src/models/norb44/voice/norb44_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/controls/norb44_controls.h"
#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

constexpr double kRate = 48000.0;

// A part at the controls' starting values (A: SUPERSAW, B: SAW).
Norb44PartSettings starting_part(std::string_view part = "a") {
  static const std::vector<Control> controls = norb44_row_controls(0);
  return read_norb44_part(ReaderDesign{controls}, {}, part);
}

// A voice as a note-on leaves it.
PoolVoice started_voice(double note, std::uint64_t serial = 1, double velocity = 0.8) {
  PoolVoice v;
  v.pitch = note;
  v.key = note;
  v.serial = serial;
  v.velocity = velocity;
  v.filter_env.stage = 1;
  v.amp_env.stage = 1;
  v.lfo_random = norb44_note_hash(serial);
  v.lfo_held = static_cast<double>(v.lfo_random) / 4294967295.0 * 2.0 - 1.0;
  v.noise_seed = static_cast<std::uint32_t>(serial * 2042384677u) | 1u;
  v.gate = true;
  return v;
}

// Oscillator 1 alone into the filter input, at its own level.
Norb44PartSettings osc1_only(std::size_t wave) {
  Norb44PartSettings p = starting_part();
  p.osc1_wave = wave;
  p.mix_osc1 = 1.0;
  p.mix_osc2 = 0.0;
  return p;
}

TEST(Norb44Voice, StartingPartIsTheDefaultSound) {
  const Norb44PartSettings a = starting_part();
  EXPECT_EQ(a.osc1_wave, 6u);
  EXPECT_EQ(a.osc1_ss_detune, 0.4);
  EXPECT_TRUE(a.f_slope);
  EXPECT_EQ(a.f_env, 0.4);
  EXPECT_EQ(a.amp_vel, 0.6);
  EXPECT_EQ(a.tuning, 0.0);
  EXPECT_EQ(starting_part("b").osc1_wave, 0u);
}

TEST(Norb44Voice, PolyBlepResidualValues) {
  const struct {
    double t, dt, expected;
  } cases[] = {
      {0.0, 0.1, -1.0},     // on the edge: the full step back
      {0.05, 0.1, -0.25},   // u = 0.5: 1 - 0.25 - 1
      {0.1, 0.1, 0.0},      // one step past the edge
      {0.5, 0.1, 0.0},      // mid-cycle
      {0.95, 0.1, 0.25},    // u = -0.5 before the wrap: 0.25 - 1 + 1
      {0.9, 0.1, 0.0},      // exactly one step before the wrap
      {0.3, 0.0, 0.0},      // no step, no edge
      {0.999, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(poly_blep(c.t, c.dt), c.expected, 1e-12) << "t " << c.t << " dt " << c.dt;
  }
}

TEST(Norb44Voice, NoiseAndNoteHashFollowTheXorshift) {
  std::uint32_t seed = 1;
  // 1 -> 0x2001 -> 0x2001 -> 0x2001 ^ 0x40020
  EXPECT_DOUBLE_EQ(norb44_noise_sample(seed), 0x42021 / 4294967295.0 * 2.0 - 1.0);
  EXPECT_EQ(seed, 0x42021u);
  // Serial 1: 2654435761 = 0x9E3779B1, bit 0 cleared and xored with
  // 0x9E3779B9 gives 9, whose xorshift is 0x12009 ^ 0x240120.
  EXPECT_EQ(norb44_note_hash(1), 0x252129u);
  // The product wraps at 32 bits.
  EXPECT_EQ(norb44_note_hash(1ull << 32), norb44_note_hash(0));
}

// One tick's edge case: how the part and the voice are set, then what the
// tick must show.
struct TickCase {
  std::string name;
  std::function<void(Norb44PartSettings&, PoolVoice&)> setup;
  std::function<void(const PoolVoice&, const VoiceTick&)> check;
};

TEST(Norb44Voice, TickEdgeCases) {
  const double d60 = 440.0 * std::exp2(-9.0 / 12.0) / kRate;  // note 60's phase step
  const std::vector<TickCase> cases = {
      {"pulse width 0.02 plays as 0.05",
       [](Norb44PartSettings& p, PoolVoice& v) {
         p = osc1_only(1);
         p.osc1_pw = 0.02;
         v.osc1_phase = 0.06;  // past a 0.05 edge, inside a 0.1 one
       },
       [](const PoolVoice&, const VoiceTick& t) { EXPECT_DOUBLE_EQ(t.left, -1.0); }},
      {"pulse width 0.02 is high just after the rising edge",
       [](Norb44PartSettings& p, PoolVoice& v) {
         p = osc1_only(1);
         p.osc1_pw = 0.02;
         v.osc1_phase = 0.04;
       },
       [](const PoolVoice&, const VoiceTick& t) { EXPECT_DOUBLE_EQ(t.left, 1.0); }},
      {"supersaw with detune 0 is one saw at full level",
       [](Norb44PartSettings& p, PoolVoice& v) {
         p = osc1_only(6);
         p.osc1_ss_detune = 0.0;
         p.osc1_ss_spread = 0.0;
         v.supersaw_phases.fill(0.3);
       },
       [](const PoolVoice& v, const VoiceTick& t) {
         EXPECT_NEAR(t.left, 2.0 * 0.3 - 1.0, 1e-12);
         EXPECT_NEAR(t.right, 2.0 * 0.3 - 1.0, 1e-12);
         for (double phase : v.supersaw_phases) EXPECT_EQ(phase, v.supersaw_phases[0]);
       }},
      {"supersaw spread 1 puts the lowest saw hard left",
       [](Norb44PartSettings& p, PoolVoice& v) {
         p = osc1_only(6);
         p.osc1_ss_spread = 1.0;
         v.supersaw_phases.fill(0.5);  // a saw at 0.5 is silent
         v.supersaw_phases.front() = 0.25;
       },
       [](const PoolVoice&, const VoiceTick& t) {
         EXPECT_DOUBLE_EQ(t.left, -0.5 / 12.0);
         EXPECT_EQ(t.right, 0.0);
       }},
      {"supersaw spread 1 puts the highest saw hard right",
       [](Norb44PartSettings& p, PoolVoice& v) {
         p = osc1_only(6);
         p.osc1_ss_spread = 1.0;
         v.supersaw_phases.fill(0.5);
         v.supersaw_phases.back() = 0.25;
       },
       [](const PoolVoice&, const VoiceTick& t) {
         EXPECT_EQ(t.left, 0.0);
         EXPECT_DOUBLE_EQ(t.right, -0.5 / 12.0);
       }},
      {"supersaw saws step at their offsets of a 45-cent detune",
       [](Norb44PartSettings& p, PoolVoice& v) {
         p = osc1_only(6);
         p.osc1_ss_detune = 1.0;
         p.lfo_pitch = 0.0;
         v.supersaw_phases.fill(0.0);
       },
       [d60](const PoolVoice& v, const VoiceTick&) {
         constexpr std::array<double, 12> offsets{-1.0, -0.8, -0.6, -0.4, -0.2, -0.04,
                                                  0.04, 0.2,  0.4,  0.6,  0.8,  1.0};
         for (std::size_t i = 0; i < offsets.size(); ++i) {
           EXPECT_NEAR(v.supersaw_phases[i] / d60, std::exp2(offsets[i] * 45.0 / 1200.0), 1e-9) << "saw " << i;
         }
       }},
      {"sync restarts oscillator 2 on the sample oscillator 1 wraps",
       [d60](Norb44PartSettings& p, PoolVoice& v) {
         p.osc2_link = 1;
         p.osc2_fine = 0.0;
         v.osc1_phase = 1.0 - d60 / 2.0;
         v.osc2_phase = 0.3;
       },
       [d60](const PoolVoice& v, const VoiceTick&) {
         EXPECT_EQ(v.osc2_last, 0.0);  // the saw read at phase 0, its edge smoothed
         EXPECT_DOUBLE_EQ(v.osc2_phase, d60);
         EXPECT_NEAR(v.osc1_phase, d60 / 2.0, 1e-15);
       }},
      {"sync leaves oscillator 2 alone one sample before the wrap",
       [d60](Norb44PartSettings& p, PoolVoice& v) {
         p.osc2_link = 1;
         p.osc2_fine = 0.0;
         v.osc1_phase = 1.0 - 1.5 * d60;
         v.osc2_phase = 0.3;
       },
       [d60](const PoolVoice& v, const VoiceTick&) { EXPECT_DOUBLE_EQ(v.osc2_phase, 0.3 + d60); }},
      // Ring cases: oscillator 1 a sine at its crest (1 on both sides),
      // oscillator 2 a sine at an eighth of its cycle, only oscillator 2 heard.
      {"ring depth 0 passes oscillator 2 unchanged",
       [](Norb44PartSettings& p, PoolVoice& v) {
         p = osc1_only(4);
         p.mix_osc1 = 0.0;
         p.mix_osc2 = 1.0;
         p.osc2_wave = 3;
         p.osc2_link = 2;
         p.osc2_depth = 0.0;
         v.osc1_phase = 0.25;
         v.osc2_phase = 0.125;
       },
       [](const PoolVoice&, const VoiceTick& t) { EXPECT_NEAR(t.left, std::sqrt(0.5), 1e-12); }},
      {"ring depth 1 gives 1.5 times the product",
       [](Norb44PartSettings& p, PoolVoice& v) {
         p = osc1_only(4);
         p.mix_osc1 = 0.0;
         p.mix_osc2 = 1.0;
         p.osc2_wave = 3;
         p.osc2_link = 2;
         p.osc2_depth = 1.0;
         v.osc1_phase = 0.25;
         v.osc2_phase = 0.125;
       },
       [](const PoolVoice&, const VoiceTick& t) { EXPECT_NEAR(t.left, 1.5 * std::sqrt(0.5), 1e-12); }},
      {"ring depth 1 at oscillator 1's zero is silent",
       [](Norb44PartSettings& p, PoolVoice& v) {
         p = osc1_only(4);
         p.mix_osc1 = 0.0;
         p.mix_osc2 = 1.0;
         p.osc2_wave = 3;
         p.osc2_link = 2;
         p.osc2_depth = 1.0;
         v.osc2_phase = 0.125;
       },
       [](const PoolVoice&, const VoiceTick& t) { EXPECT_EQ(t.left, 0.0); }},
      // Mixer cases: both oscillators sines at their crest.
      {"mixer levels summing below 1 are not scaled up",
       [](Norb44PartSettings& p, PoolVoice& v) {
         p = osc1_only(4);
         p.osc2_wave = 3;
         p.mix_osc1 = 0.3;
         p.mix_osc2 = 0.2;
         v.osc1_phase = 0.25;
         v.osc2_phase = 0.25;
       },
       [](const PoolVoice&, const VoiceTick& t) { EXPECT_DOUBLE_EQ(t.left, 0.5); }},
      {"mixer levels summing to 2 are halved",
       [](Norb44PartSettings& p, PoolVoice& v) {
         p = osc1_only(4);
         p.osc2_wave = 3;
         p.mix_osc1 = 1.0;
         p.mix_osc2 = 1.0;
         v.osc1_phase = 0.25;
         v.osc2_phase = 0.25;
       },
       [](const PoolVoice&, const VoiceTick& t) { EXPECT_DOUBLE_EQ(t.left, 1.0); }},
      {"noise counts in the mixer's sum",
       [](Norb44PartSettings& p, PoolVoice& v) {
         p = osc1_only(4);
         p.mix_noise = 1.0;
         v.osc1_phase = 0.25;
         v.noise_seed = 1;
       },
       [](const PoolVoice& v, const VoiceTick& t) {
         EXPECT_EQ(v.noise_seed, 0x42021u);
         EXPECT_DOUBLE_EQ(t.left, (0x42021 / 4294967295.0 * 2.0 - 1.0 + 1.0) / 2.0);
       }},
      {"amp gate: full amplitude while the key is down, the envelope still runs",
       [](Norb44PartSettings& p, PoolVoice&) {
         p.amp_mode = true;
         p.amp_vel = 0.0;
       },
       [](const PoolVoice& v, const VoiceTick& t) {
         EXPECT_EQ(t.amplitude, 1.0);
         EXPECT_GT(v.amp_env.level, 0.0);
       }},
      {"amp gate: nothing once the key is up",
       [](Norb44PartSettings& p, PoolVoice& v) {
         p.amp_mode = true;
         p.amp_vel = 0.0;
         v.gate = false;
         v.amp_env = {0.5, 3};
         v.amp_override = 1.0;
       },
       [](const PoolVoice& v, const VoiceTick& t) {
         EXPECT_EQ(t.amplitude, 0.0);
         EXPECT_LT(v.amp_env.level, 0.5);
       }},
      {"amp override replaces the envelope",
       [](Norb44PartSettings& p, PoolVoice& v) {
         p.amp_vel = 0.0;
         v.amp_override = 0.7;
       },
       [](const PoolVoice&, const VoiceTick& t) { EXPECT_EQ(t.amplitude, 0.7); }},
      {"velocity amount 0.6 at velocity 1 is full",
       [](Norb44PartSettings&, PoolVoice& v) {
         v.velocity = 1.0;
         v.amp_override = 1.0;
       },
       [](const PoolVoice&, const VoiceTick& t) { EXPECT_DOUBLE_EQ(t.amplitude, 1.0); }},
      {"velocity amount 0.6 at velocity 0 is 0.4",
       [](Norb44PartSettings&, PoolVoice& v) {
         v.velocity = 0.0;
         v.amp_override = 1.0;
       },
       [](const PoolVoice&, const VoiceTick& t) { EXPECT_DOUBLE_EQ(t.amplitude, 0.4); }},
      {"LFO to amp at 1 dips a square's low half by a half",
       [](Norb44PartSettings& p, PoolVoice& v) {
         p.amp_vel = 0.0;
         p.lfo_amp = 1.0;
         p.lfo_wave = 3;
         v.lfo_phase = 0.6;
         v.amp_override = 1.0;
       },
       [](const PoolVoice&, const VoiceTick& t) { EXPECT_DOUBLE_EQ(t.amplitude, 0.5); }},
      {"tun_a4 466.16 raises the voice by one semitone",
       [](Norb44PartSettings& p, PoolVoice&) {
         p = osc1_only(0);
         p.tuning = 12.0 * std::log2(466.16 / 440.0);
       },
       [d60](const PoolVoice& v, const VoiceTick& t) {
         EXPECT_NEAR(t.pitch, 61.0, 1e-3);
         EXPECT_NEAR(v.osc1_phase / d60, std::exp2(1.0 / 12.0), 1e-4);
       }},
      {"the DUAL detune and LFO pitch add to the pitch",
       [](Norb44PartSettings& p, PoolVoice& v) {
         v.detune = 8.0;
         p.lfo_pitch = 1.0;
         p.lfo_wave = 3;  // +1 in its first half
       },
       [](const PoolVoice&, const VoiceTick& t) { EXPECT_DOUBLE_EQ(t.pitch, 60.0 + 0.08 + 2.0); }},
      {"key track and envelope amount move the cutoff offset",
       [](Norb44PartSettings& p, PoolVoice& v) {
         p.f_key = 1.0;
         p.f_env = -1.0;
         v.pitch = 72.0;
         v.filter_env = {1.0, 2};
         p.fenv_s = 1.0;
       },
       [](const PoolVoice&, const VoiceTick& t) { EXPECT_DOUBLE_EQ(t.cutoff_offset, 1.0 - 5.0); }},
  };
  for (const TickCase& c : cases) {
    SCOPED_TRACE(c.name);
    Norb44PartSettings p = starting_part();
    PoolVoice v = started_voice(60.0);
    c.setup(p, v);
    const VoiceTick t = classic_voice_tick(v, p, kRate);
    c.check(v, t);
  }
}

TEST(Norb44Voice, EnvelopeStagesAndReleaseEnd) {
  constexpr double rate = 1000.0;
  Norb44PartSettings p = starting_part();
  p.aenv_a = 0.004;  // four samples
  p.aenv_d = 0.01;
  p.aenv_s = 0.5;
  p.aenv_r = 0.02;
  PoolVoice v = started_voice(60.0);
  v.amp_override.reset();
  const double levels[] = {0.25, 0.5, 0.75, 1.0};
  for (double level : levels) {
    classic_voice_tick(v, p, rate);
    EXPECT_DOUBLE_EQ(v.amp_env.level, level);
  }
  EXPECT_EQ(v.amp_env.stage, 2);
  const double decay = 1.0 - std::exp(-4.6 / 10.0);
  classic_voice_tick(v, p, rate);
  EXPECT_DOUBLE_EQ(v.amp_env.level, 1.0 + decay * (0.5 - 1.0));
  for (int i = 0; i < 1000; ++i) classic_voice_tick(v, p, rate);
  EXPECT_NEAR(v.amp_env.level, 0.5, 1e-12);
  EXPECT_EQ(v.amp_env.stage, 2);

  // Release: a twentieth of the way in 20 samples' time constant, then off
  // below 1e-4 and idle from then on.
  v.amp_env.stage = 3;
  v.gate = false;
  const double release = 1.0 - std::exp(-4.6 / 20.0);
  classic_voice_tick(v, p, rate);
  EXPECT_DOUBLE_EQ(v.amp_env.level, 0.5 - release * 0.5);
  int samples = 1;
  while (v.amp_env.stage == 3 && samples < 10000) {
    const double before = v.amp_env.level;
    classic_voice_tick(v, p, rate);
    ++samples;
    if (v.amp_env.stage == 0) {
      EXPECT_LT(before * (1.0 - release), 1e-4);
    }
  }
  EXPECT_EQ(v.amp_env.stage, 0);
  EXPECT_EQ(v.amp_env.level, 0.0);
  // About ln(0.5 / 1e-4) / 4.6 of the release time: 37 samples.
  EXPECT_NEAR(samples, 37, 2);
  classic_voice_tick(v, p, rate);
  EXPECT_EQ(v.amp_env.level, 0.0);
  EXPECT_EQ(v.amp_env.stage, 0);

  // A time of nothing: the attack jumps to 1 in one sample, the release
  // goes the whole way at 1 - e^-4.6 per sample.
  p.fenv_a = 0.0;
  p.fenv_r = 0.0;
  PoolVoice w = started_voice(60.0);
  classic_voice_tick(w, p, rate);
  EXPECT_EQ(w.filter_env.level, 1.0);
  EXPECT_EQ(w.filter_env.stage, 2);
  w.filter_env.stage = 3;
  classic_voice_tick(w, p, rate);
  EXPECT_NEAR(w.filter_env.level, std::exp(-4.6), 1e-15);
}

// A sine at the cutoff through one two-pole low-pass channel: the gain
// there is the filter's q.
double gain_at_cutoff(double resonance, double rate) {
  Norb44PartSettings p = starting_part();
  p.f_slope = false;
  p.f_type = 0;
  p.f_cutoff = 1000.0;
  p.f_res = resonance;
  std::array<std::array<Norb44FilterMemory, 2>, 2> memories{};
  double peak = 0.0;
  const int frames = static_cast<int>(rate);
  for (int i = 0; i < frames; ++i) {
    const double x = std::sin(2.0 * 3.141592653589793 * 1000.0 * i / rate);
    const double y = classic_filter_tick(p, 0.0, rate, memories, 0, x, 0.0, 0.0);
    if (i > frames / 2) peak = std::max(peak, std::fabs(y));
  }
  return peak;
}

TEST(Norb44Voice, ResonanceSetsTheFiltersQ) {
  EXPECT_NEAR(gain_at_cutoff(1.0, kRate), 10.0, 0.05);
  EXPECT_NEAR(gain_at_cutoff(0.0, kRate), 0.5, 0.01);
  // The offset adds to the resonance before the clamp.
  EXPECT_NEAR(gain_at_cutoff(1.4, kRate), 10.0, 0.05);
}

TEST(Norb44Voice, FilterTypesByTheirResponseToASteadyInput) {
  const struct {
    std::size_t type;
    double settles_to;
  } cases[] = {{0, 1.0}, {1, 0.0}, {2, 0.0}, {5, 0.0}};
  for (bool four_poles : {false, true}) {
    for (const auto& c : cases) {
      Norb44PartSettings p = starting_part();
      p.f_type = c.type;
      p.f_slope = four_poles;
      std::array<std::array<Norb44FilterMemory, 2>, 2> memories{};
      double y = 0.0;
      double first = 0.0;
      for (int i = 0; i < 4800; ++i) {
        y = classic_filter_tick(p, 0.0, kRate, memories, 1, 1.0, 0.0, 0.0);
        if (i == 0) first = y;
      }
      EXPECT_NEAR(y, c.settles_to, 1e-6) << "type " << c.type << " four poles " << four_poles;
      if (c.type >= 2) {
        EXPECT_GT(first, 0.5) << "a high-pass passes the step " << c.type;
      }
      // The right channel ran; the left never moved.
      EXPECT_EQ(memories[0][0].i1, 0.0);
      EXPECT_EQ(memories[0][0].i2, 0.0);
      EXPECT_EQ(memories[1][1].i1 != 0.0, four_poles);
    }
  }
  // Type 5 is the high-pass, sample for sample.
  Norb44PartSettings two = starting_part();
  two.f_type = 2;
  Norb44PartSettings five = two;
  five.f_type = 5;
  std::array<std::array<Norb44FilterMemory, 2>, 2> m2{};
  std::array<std::array<Norb44FilterMemory, 2>, 2> m5{};
  for (int i = 0; i < 100; ++i) {
    const double x = std::sin(i * 0.3);
    EXPECT_EQ(classic_filter_tick(two, 0.5, kRate, m2, 0, x, 0.1, 0.2),
              classic_filter_tick(five, 0.5, kRate, m5, 0, x, 0.1, 0.2));
  }
}

// The bound of a block render against the ticks' exact one: the RMS of the
// difference over the render at most -110 dBFS of full scale (1.0).
const double kRenderBound = std::pow(10.0, -110.0 / 20.0);

// The RMS of the difference of two sets of buses, over every sample.
double rms_difference(const std::vector<const std::vector<float>*>& a,
                      const std::vector<const std::vector<float>*>& b) {
  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    for (std::size_t i = 0; i < a[k]->size(); ++i) {
      const double x = (*a[k])[i];
      const double y = (*b[k])[i];
      // Not-a-number where the exact render has it too is no difference.
      const double d = std::isnan(x) && std::isnan(y) ? 0.0 : x - y;
      sum += d * d;
      ++count;
    }
  }
  return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
}

TEST(Norb44Voice, RatesBelowTheCutoffFloorStayFinite) {
  for (double rate : {30.0, 44.0, 8.0}) {
    SCOPED_TRACE(rate);
    Norb44PartSettings p = starting_part();
    std::array<std::array<Norb44FilterMemory, 2>, 2> memories{};
    for (int i = 0; i < 64; ++i) {
      EXPECT_TRUE(std::isfinite(classic_filter_tick(p, 2.0, rate, memories, 0, i % 2 ? 1.0 : -1.0, 0.0, 0.0)));
    }
    PoolVoice fast = started_voice(40.0);
    PoolVoice reference = fast;
    std::vector<float> fl(256), fr(256), rl(256), rr(256);
    const double peak = norb44_voice_render(fast, p, rate, 256, 1.0, 1.0, fl, fr);
    norb44_voice_render_reference(reference, p, rate, 256, 1.0, 1.0, rl, rr);
    EXPECT_TRUE(std::isfinite(peak));
    EXPECT_GT(peak, 0.0);
    for (std::size_t i = 0; i < fl.size(); ++i) {
      ASSERT_TRUE(std::isfinite(fl[i]) && std::isfinite(fr[i])) << i;
    }
    EXPECT_LT(rms_difference({&fl, &fr}, {&rl, &rr}), kRenderBound);
  }
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// What no approximation touches: the envelopes, the LFO and the noise.
void expect_same_envelopes_lfo_and_noise(const PoolVoice& a, const PoolVoice& b) {
  EXPECT_EQ(bits(a.filter_env.level), bits(b.filter_env.level));
  EXPECT_EQ(a.filter_env.stage, b.filter_env.stage);
  EXPECT_EQ(bits(a.amp_env.level), bits(b.amp_env.level));
  EXPECT_EQ(a.amp_env.stage, b.amp_env.stage);
  EXPECT_EQ(bits(a.lfo_phase), bits(b.lfo_phase));
  EXPECT_EQ(bits(a.lfo_held), bits(b.lfo_held));
  EXPECT_EQ(a.lfo_random, b.lfo_random);
  EXPECT_EQ(a.noise_seed, b.noise_seed);
}

void expect_filters_within_bound(const PoolVoice& a, const PoolVoice& b) {
  for (std::size_t c = 0; c < 2; ++c) {
    for (std::size_t s = 0; s < 2; ++s) {
      EXPECT_NEAR(a.filter[c][s].i1, b.filter[c][s].i1, kRenderBound) << c << s;
      EXPECT_NEAR(a.filter[c][s].i2, b.filter[c][s].i2, kRenderBound) << c << s;
    }
  }
}

// How far apart two phases lie on the cycle: a phase a rounding short of
// 1 and one a rounding past 0 are neighbours.
double cycle_distance(double a, double b) {
  const double d = std::fabs(a - b);
  return std::min(d, std::fabs(1.0 - d));
}

// The voice after a block render against the voice after the ticks: what
// holds exactly (envelopes, LFO, noise) exactly; the phases within the last
// bits of their steps; the filter's memories, the last oscillator 2 value
// and the peak within the render's bound.
void expect_voice_within_bound(const PoolVoice& a, const PoolVoice& b) {
  EXPECT_LT(cycle_distance(a.osc1_phase, b.osc1_phase), 1e-12) << a.osc1_phase << " against " << b.osc1_phase;
  for (std::size_t i = 0; i < kSupersawVoices; ++i) {
    EXPECT_LT(cycle_distance(a.supersaw_phases[i], b.supersaw_phases[i]), 1e-12)
        << "saw " << i << ": " << a.supersaw_phases[i] << " against " << b.supersaw_phases[i];
  }
  EXPECT_LT(cycle_distance(a.osc2_phase, b.osc2_phase), 1e-12) << a.osc2_phase << " against " << b.osc2_phase;
  EXPECT_NEAR(a.osc2_last, b.osc2_last, kRenderBound);
  expect_same_envelopes_lfo_and_noise(a, b);
  expect_filters_within_bound(a, b);
  EXPECT_NEAR(a.peak, b.peak, kRenderBound);
}

void expect_same_voice(const PoolVoice& a, const PoolVoice& b) {
  EXPECT_EQ(bits(a.osc1_phase), bits(b.osc1_phase));
  for (std::size_t i = 0; i < kSupersawVoices; ++i) {
    EXPECT_EQ(bits(a.supersaw_phases[i]), bits(b.supersaw_phases[i])) << "saw " << i;
  }
  EXPECT_EQ(bits(a.osc2_phase), bits(b.osc2_phase));
  EXPECT_EQ(bits(a.osc2_last), bits(b.osc2_last));
  expect_same_envelopes_lfo_and_noise(a, b);
  for (std::size_t c = 0; c < 2; ++c) {
    for (std::size_t s = 0; s < 2; ++s) {
      EXPECT_EQ(bits(a.filter[c][s].i1), bits(b.filter[c][s].i1)) << c << s;
      EXPECT_EQ(bits(a.filter[c][s].i2), bits(b.filter[c][s].i2)) << c << s;
    }
  }
  EXPECT_EQ(bits(a.peak), bits(b.peak));
}

struct RenderCase {
  std::string name;
  std::function<void(Norb44PartSettings&, PoolVoice&)> setup;
};

std::vector<RenderCase> render_cases() {
  std::vector<RenderCase> cases = {{"starting part", [](Norb44PartSettings&, PoolVoice&) {}}};
  const auto add = [&](std::string name, std::function<void(Norb44PartSettings&, PoolVoice&)> f) {
    cases.push_back({std::move(name), std::move(f)});
  };
  for (std::size_t wave = 0; wave <= 7; ++wave) {
    add("osc1 wave " + std::to_string(wave), [wave](Norb44PartSettings& p, PoolVoice&) {
      p.osc1_wave = wave;
      p.osc1_pw = 0.3;
    });
  }
  for (std::size_t wave = 0; wave <= 5; ++wave) {
    add("osc2 wave " + std::to_string(wave), [wave](Norb44PartSettings& p, PoolVoice&) {
      p.osc2_wave = wave;
      p.osc2_coarse = 7.0;
    });
  }
  for (std::size_t link = 0; link <= 4; ++link) {
    for (std::size_t wave : {0u, 1u, 6u}) {
      add("link " + std::to_string(link) + " osc1 wave " + std::to_string(wave),
          [link, wave](Norb44PartSettings& p, PoolVoice&) {
            p.osc1_wave = wave;
            p.osc2_link = link;
            p.osc2_depth = 1.0;
            p.osc2_coarse = -5.0;
            p.osc2_wave = 1;
          });
    }
  }
  for (std::size_t type : {0u, 1u, 2u, 7u}) {
    for (bool slope : {false, true}) {
      add("filter type " + std::to_string(type) + (slope ? " four" : " two"),
          [type, slope](Norb44PartSettings& p, PoolVoice&) {
            p.f_type = type;
            p.f_slope = slope;
            p.f_res = 0.9;
          });
    }
  }
  add("split cutoffs and resonances", [](Norb44PartSettings& p, PoolVoice&) {
    p.f_l_cut = -1.5;
    p.f_r_cut = 1.0;
    p.f_l_res = 0.4;
    p.f_r_res = -0.3;
  });
  add("same cutoffs, split resonances", [](Norb44PartSettings& p, PoolVoice&) {
    p.f_l_cut = 0.5;
    p.f_r_cut = 0.5;
    p.f_r_res = 0.5;
  });
  add("filter envelope off", [](Norb44PartSettings& p, PoolVoice&) { p.f_env = 0.0; });
  add("filter envelope closing", [](Norb44PartSettings& p, PoolVoice&) { p.f_env = -1.0; });
  add("cutoff at the ceiling", [](Norb44PartSettings& p, PoolVoice&) {
    p.f_cutoff = 20000.0;
    p.f_env = 1.0;
  });
  for (std::size_t wave = 0; wave <= 4; ++wave) {
    add("LFO wave " + std::to_string(wave) + " on all three", [wave](Norb44PartSettings& p, PoolVoice&) {
      p.lfo_wave = wave;
      p.lfo_rate = 300.0;
      p.lfo_pitch = 0.5;
      p.lfo_filter = 0.7;
      p.lfo_amp = 1.0;
    });
    add("LFO wave " + std::to_string(wave) + " on the filter", [wave](Norb44PartSettings& p, PoolVoice&) {
      p.lfo_wave = wave;
      p.lfo_rate = 30.0;
      p.lfo_filter = 0.3;
    });
    add("LFO wave " + std::to_string(wave) + " on the pitch", [wave](Norb44PartSettings& p, PoolVoice&) {
      p.lfo_wave = wave;
      p.lfo_rate = 0.05;
      p.lfo_pitch = 1.0;
    });
    add("LFO wave " + std::to_string(wave) + " on the amp", [wave](Norb44PartSettings& p, PoolVoice&) {
      p.lfo_wave = wave;
      p.lfo_amp = 0.4;
    });
  }
  add("LFO phase not finite, amounts at nothing", [](Norb44PartSettings&, PoolVoice& v) {
    v.lfo_phase = std::numeric_limits<double>::infinity();
  });
  add("LFO rate not finite", [](Norb44PartSettings& p, PoolVoice&) {
    p.lfo_rate = std::numeric_limits<double>::infinity();
  });
  add("held value not a number", [](Norb44PartSettings& p, PoolVoice& v) {
    p.lfo_wave = 4;
    p.lfo_rate = 0.05;
    v.lfo_held = std::numeric_limits<double>::quiet_NaN();
  });
  add("negative LFO rate", [](Norb44PartSettings& p, PoolVoice&) {
    p.lfo_rate = -7.0;
    p.lfo_wave = 1;
    p.lfo_filter = 1.0;
  });
  add("amp gate", [](Norb44PartSettings& p, PoolVoice&) { p.amp_mode = true; });
  add("amp override", [](Norb44PartSettings&, PoolVoice& v) { v.amp_override = 0.3; });
  add("velocity amount", [](Norb44PartSettings& p, PoolVoice& v) {
    p.amp_vel = 1.0;
    v.velocity = 0.2;
  });
  add("DUAL detune and tuning", [](Norb44PartSettings& p, PoolVoice& v) {
    v.detune = 8.0;
    p.tuning = 12.0 * std::log2(466.16 / 440.0);
  });
  add("negative zero detune", [](Norb44PartSettings& p, PoolVoice& v) {
    v.detune = -0.0;
    p.lfo_wave = 2;
    p.lfo_rate = 1000.0;
  });
  add("supersaw wide", [](Norb44PartSettings& p, PoolVoice&) {
    p.osc1_ss_detune = 1.0;
    p.osc1_ss_spread = 1.0;
  });
  add("supersaw detune 0", [](Norb44PartSettings& p, PoolVoice&) { p.osc1_ss_detune = 0.0; });
  add("coarse and fine", [](Norb44PartSettings& p, PoolVoice&) {
    p.osc1_coarse = 24.0;
    p.osc1_fine = -37.0;
    p.osc2_coarse = -24.0;
    p.osc2_fine = 50.0;
  });
  add("noise in the mixer", [](Norb44PartSettings& p, PoolVoice&) {
    p.mix_noise = 0.6;
    p.mix_osc1 = 1.0;
  });
  add("zero times", [](Norb44PartSettings& p, PoolVoice&) {
    p.fenv_a = p.fenv_d = p.fenv_r = 0.0;
    p.aenv_a = p.aenv_d = p.aenv_r = 0.0;
  });
  add("released", [](Norb44PartSettings&, PoolVoice& v) {
    v.gate = false;
    v.amp_env = {0.4, 3};
    v.filter_env = {0.9, 3};
  });
  add("about to idle", [](Norb44PartSettings&, PoolVoice& v) {
    v.gate = false;
    v.amp_env = {1.2e-4, 3};
  });
  add("phases on the wrap", [](Norb44PartSettings& p, PoolVoice& v) {
    const double just_below = std::nextafter(1.0, 0.0);
    v.osc1_phase = just_below;
    v.osc2_phase = just_below;
    v.supersaw_phases.fill(just_below);
    p.osc2_link = 1;
  });
  add("phases outside the cycle", [](Norb44PartSettings&, PoolVoice& v) {
    v.osc1_phase = 3.25;
    v.supersaw_phases[3] = -2.5;
    v.osc2_phase = 1.0;
  });
  return cases;
}

// The block render against the loop of ticks: buses (which already hold
// something), voice state and peak within the bound, over several blocks
// with a release between them.
TEST(Norb44Voice, BlockRenderStaysWithinTheBoundOfTheTicks) {
  const struct {
    double note;
    double rate;
  } voicings[] = {{60.0, 48000.0}, {21.0, 44100.0}, {108.0, 96000.0}, {127.0, 8000.0}, {48.0, 30.0}};
  for (const RenderCase& c : render_cases()) {
    for (const auto& voicing : voicings) {
      SCOPED_TRACE(c.name + " note " + std::to_string(voicing.note) + " rate " +
                   std::to_string(voicing.rate));
      Norb44PartSettings p = starting_part();
      PoolVoice fast = started_voice(voicing.note, 7, 0.7);
      c.setup(p, fast);
      PoolVoice reference = fast;
      std::vector<float> fast_left(300), fast_right(300);
      for (std::size_t i = 0; i < fast_left.size(); ++i) {
        fast_left[i] = static_cast<float>(i) * 1e-3f;
        fast_right[i] = -static_cast<float>(i) * 1e-3f;
      }
      std::vector<float> ref_left = fast_left, ref_right = fast_right;
      for (std::size_t block : {std::size_t{300}, std::size_t{1}, std::size_t{0}, std::size_t{257}}) {
        if (block == 0) {
          fast.gate = reference.gate = false;
          if (fast.amp_env.stage != 0) fast.amp_env.stage = reference.amp_env.stage = 3;
          if (fast.filter_env.stage != 0) fast.filter_env.stage = reference.filter_env.stage = 3;
        }
        const double a = norb44_voice_render(fast, p, voicing.rate, block, 0.7, 0.4, fast_left, fast_right);
        const double b =
            norb44_voice_render_reference(reference, p, voicing.rate, block, 0.7, 0.4, ref_left, ref_right);
        EXPECT_EQ(a, fast.peak);
        EXPECT_NEAR(a, b, kRenderBound) << "block " << block;
        expect_voice_within_bound(fast, reference);
      }
      EXPECT_LT(rms_difference({&fast_left, &fast_right}, {&ref_left, &ref_right}), kRenderBound);
      if (HasFailure()) return;
    }
  }
}

// With the exact switch on, the block renders are the ticks, bit for bit:
// the reference a whole engine's render is held against.
TEST(Norb44Voice, ExactSwitchRendersTheTicks) {
  set_exact_formulas(true);
  for (const RenderCase& c : render_cases()) {
    SCOPED_TRACE(c.name);
    std::array<Norb44PartSettings, 2> p = {starting_part("a"), starting_part("b")};
    std::array<PoolVoice, 2> fast = {started_voice(60.0, 3, 0.7), started_voice(64.0, 4, 0.6)};
    c.setup(p[0], fast[0]);
    std::array<PoolVoice, 2> reference = fast;
    std::vector<float> fast_left(300), fast_right(300), ref_left(300), ref_right(300);
    norb44_voice_render_pair({fast[0], p[0], 0.7, 0.4, fast_left, fast_right},
                             {fast[1], p[1], 0.5, 0.6, fast_left, fast_right}, kRate, 300);
    norb44_voice_render(fast[0], p[0], kRate, 300, 0.7, 0.4, fast_left, fast_right);
    norb44_voice_render_reference(reference[0], p[0], kRate, 300, 0.7, 0.4, ref_left, ref_right);
    norb44_voice_render_reference(reference[1], p[1], kRate, 300, 0.5, 0.6, ref_left, ref_right);
    norb44_voice_render_reference(reference[0], p[0], kRate, 300, 0.7, 0.4, ref_left, ref_right);
    for (std::size_t v = 0; v < 2; ++v) expect_same_voice(fast[v], reference[v]);
    for (std::size_t i = 0; i < fast_left.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(fast_left[i]), std::bit_cast<std::uint32_t>(ref_left[i])) << i;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(fast_right[i]), std::bit_cast<std::uint32_t>(ref_right[i])) << i;
    }
  }
  set_exact_formulas(false);
}

// A pool rendered as the plain path does it, two voices at a time and an
// odd last one alone, against each voice's ticks one after another. Each
// voice plays a setting of its own from the render cases; voices that name
// the same bus set share it (as two voices of one part do), and set 2 is
// shorter than the block, so a pair can end at different frames.
TEST(Norb44Voice, PairRenderStaysWithinTheBoundOfTheTicks) {
  const std::vector<RenderCase> cases = render_cases();
  const std::vector<std::vector<std::size_t>> pools = {
      {0, 0}, {0, 1}, {1, 0, 0}, {0, 2}, {2, 2, 1}, {0, 1, 1, 0, 1}};
  const std::size_t bus_sizes[] = {300, 300, 150};
  const double rates[] = {48000.0, 44100.0, 30.0};
  for (std::size_t first_case = 0; first_case < cases.size(); ++first_case) {
    for (std::size_t pool_index = 0; pool_index < pools.size(); ++pool_index) {
      const std::vector<std::size_t>& pool = pools[pool_index];
      const double rate = rates[(first_case + pool_index) % std::size(rates)];
      std::vector<Norb44PartSettings> settings;
      std::vector<PoolVoice> fast;
      std::string names;
      for (std::size_t j = 0; j < pool.size(); ++j) {
        const RenderCase& c = cases[(first_case + 13 * j) % cases.size()];
        names += c.name + "; ";
        Norb44PartSettings p = starting_part(pool[j] == 1 ? "b" : "a");
        PoolVoice v = started_voice(36.0 + 11.0 * static_cast<double>(j), 3 + j, 0.5 + 0.1 * static_cast<double>(j));
        c.setup(p, v);
        settings.push_back(p);
        fast.push_back(v);
      }
      SCOPED_TRACE(names + "pool " + std::to_string(pool_index) + " rate " + std::to_string(rate));
      std::vector<PoolVoice> reference = fast;
      std::array<std::array<std::vector<float>, 2>, 3> fast_buses;
      for (std::size_t b = 0; b < fast_buses.size(); ++b) {
        for (std::size_t side = 0; side < 2; ++side) {
          fast_buses[b][side].resize(bus_sizes[b]);
          for (std::size_t i = 0; i < bus_sizes[b]; ++i) {
            fast_buses[b][side][i] = static_cast<float>(i + b) * (side == 0 ? 1e-3f : -1e-3f);
          }
        }
      }
      auto ref_buses = fast_buses;
      const auto job = [&](std::size_t j) {
        auto& buses = fast_buses[pool[j]];
        return Norb44VoiceRender{fast[j], settings[j], 0.7 - 0.1 * static_cast<double>(pool[j]), 0.4,
                                 buses[0], buses[1]};
      };
      for (std::size_t block : {std::size_t{300}, std::size_t{1}, std::size_t{0}, std::size_t{257}}) {
        if (block == 0) {
          for (std::vector<PoolVoice>* voices : {&fast, &reference}) {
            for (PoolVoice& v : *voices) {
              v.gate = false;
              if (v.amp_env.stage != 0) v.amp_env.stage = 3;
              if (v.filter_env.stage != 0) v.filter_env.stage = 3;
            }
          }
        }
        std::size_t j = 0;
        for (; j + 1 < pool.size(); j += 2) norb44_voice_render_pair(job(j), job(j + 1), rate, block);
        if (j < pool.size()) {
          const Norb44VoiceRender last = job(j);
          norb44_voice_render(last.voice, last.settings, rate, block, last.gain_left, last.gain_right,
                              last.bus_left, last.bus_right);
        }
        for (std::size_t k = 0; k < pool.size(); ++k) {
          auto& buses = ref_buses[pool[k]];
          norb44_voice_render_reference(reference[k], settings[k], rate, block,
                                        0.7 - 0.1 * static_cast<double>(pool[k]), 0.4, buses[0], buses[1]);
        }
        for (std::size_t k = 0; k < pool.size(); ++k) {
          SCOPED_TRACE("block " + std::to_string(block) + " voice " + std::to_string(k));
          expect_voice_within_bound(fast[k], reference[k]);
        }
      }
      std::vector<const std::vector<float>*> fast_all, ref_all;
      for (std::size_t b = 0; b < fast_buses.size(); ++b) {
        for (std::size_t side = 0; side < 2; ++side) {
          fast_all.push_back(&fast_buses[b][side]);
          ref_all.push_back(&ref_buses[b][side]);
        }
      }
      EXPECT_LT(rms_difference(fast_all, ref_all), kRenderBound);
      if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
  }
}

// The two parts' voices of one key (DUAL) move their filters' cutoffs
// together; a pair of them against each voice's ticks within the bound, also
// where the second voice's filter differs in a way its cutoff offsets do
// not show, where the offsets part after the attack, and where the first
// voice's buses end before the second's.
TEST(Norb44Voice, PairRenderOfOneKeysTwoPartsMatchesTheTicks) {
  const struct {
    std::string name;
    std::function<void(Norb44PartSettings&)> second;
    std::size_t first_frames;
  } cases[] = {
      {"both parts at their starting values", [](Norb44PartSettings&) {}, 300},
      {"second cutoff", [](Norb44PartSettings& p) { p.f_cutoff = 1200.0; }, 300},
      {"second resonance", [](Norb44PartSettings& p) { p.f_res = 0.9; }, 300},
      {"second left cutoff offset", [](Norb44PartSettings& p) { p.f_l_cut = -0.25; }, 300},
      {"second right cutoff offset", [](Norb44PartSettings& p) { p.f_r_cut = 0.5; }, 300},
      {"second right resonance offset", [](Norb44PartSettings& p) { p.f_r_res = 0.3; }, 300},
      {"second decays faster", [](Norb44PartSettings& p) { p.fenv_d = 0.002; }, 300},
      {"first buses shorter", [](Norb44PartSettings&) {}, 150},
  };
  for (const auto& c : cases) {
    for (const double rate : {48000.0, 8000.0}) {
      SCOPED_TRACE(c.name + " rate " + std::to_string(rate));
      std::array<Norb44PartSettings, 2> settings = {starting_part("a"), starting_part("b")};
      settings[0].fenv_a = settings[1].fenv_a = 0.002;
      c.second(settings[1]);
      std::array<PoolVoice, 2> fast = {started_voice(57.0, 4, 0.7), started_voice(57.0, 5, 0.7)};
      fast[1].part = 1;
      fast[1].detune = 8.0;
      std::array<PoolVoice, 2> reference = fast;
      std::array<std::array<std::vector<float>, 2>, 2> fast_buses;
      for (std::size_t v = 0; v < 2; ++v) {
        for (auto& bus : fast_buses[v]) bus.assign(v == 0 ? c.first_frames : 300, 0.0f);
      }
      auto ref_buses = fast_buses;
      for (std::size_t block : {std::size_t{300}, std::size_t{1}, std::size_t{0}, std::size_t{257}}) {
        if (block == 0) {
          for (PoolVoice* v : {&fast[0], &fast[1], &reference[0], &reference[1]}) {
            v->gate = false;
            v->amp_env.stage = v->filter_env.stage = 3;
          }
        }
        norb44_voice_render_pair({fast[0], settings[0], 0.7, 0.4, fast_buses[0][0], fast_buses[0][1]},
                                 {fast[1], settings[1], 0.6, 0.5, fast_buses[1][0], fast_buses[1][1]}, rate, block);
        norb44_voice_render_reference(reference[0], settings[0], rate, block, 0.7, 0.4, ref_buses[0][0],
                                      ref_buses[0][1]);
        norb44_voice_render_reference(reference[1], settings[1], rate, block, 0.6, 0.5, ref_buses[1][0],
                                      ref_buses[1][1]);
        for (std::size_t v = 0; v < 2; ++v) expect_voice_within_bound(fast[v], reference[v]);
      }
      EXPECT_LT(rms_difference({&fast_buses[0][0], &fast_buses[0][1], &fast_buses[1][0], &fast_buses[1][1]},
                               {&ref_buses[0][0], &ref_buses[0][1], &ref_buses[1][0], &ref_buses[1][1]}),
                kRenderBound);
    }
  }
}

// One key's two voices (parts A and B, B detuned as DUAL plays it) under
// `settings`, rendered a block at a time by the pair render and by each
// voice's ticks, into buses of their own; the squared differences of the
// buses add up over the blocks.
struct OneKeyPair {
  OneKeyPair(double note, double velocity, std::size_t block)
      : fast{started_voice(note, 4, velocity), started_voice(note, 5, velocity)}, frames(block) {
    fast[1].part = 1;
    fast[1].detune = 8.0;
    reference = fast;
    for (auto& bus : fast_buses) bus.assign(block, 0.0f);
    ref_buses = fast_buses;
  }

  void render(const std::array<Norb44PartSettings, 2>& settings) {
    for (auto* buses : {&fast_buses, &ref_buses}) {
      for (auto& bus : *buses) std::fill(bus.begin(), bus.end(), 0.0f);
    }
    norb44_voice_render_pair({fast[0], settings[0], 0.7, 0.4, fast_buses[0], fast_buses[1]},
                             {fast[1], settings[1], 0.6, 0.5, fast_buses[2], fast_buses[3]}, kRate, frames);
    norb44_voice_render_reference(reference[0], settings[0], kRate, frames, 0.7, 0.4, ref_buses[0], ref_buses[1]);
    norb44_voice_render_reference(reference[1], settings[1], kRate, frames, 0.6, 0.5, ref_buses[2], ref_buses[3]);
    for (std::size_t k = 0; k < fast_buses.size(); ++k) {
      for (std::size_t i = 0; i < frames; ++i) {
        const double d = static_cast<double>(fast_buses[k][i]) - static_cast<double>(ref_buses[k][i]);
        sum += d * d;
        ++count;
      }
    }
  }

  double rms() const { return std::sqrt(sum / static_cast<double>(count)); }

  std::array<PoolVoice, 2> fast;
  std::array<PoolVoice, 2> reference;
  std::size_t frames;
  std::array<std::vector<float>, 4> fast_buses;
  std::array<std::vector<float>, 4> ref_buses;
  double sum = 0.0;
  std::size_t count = 0;
};

// One key's two voices held until both envelopes have settled on their
// levels, then released, in blocks as the plain path renders them: against
// each voice's ticks, the envelopes bit for bit and the buses within the
// bound, also where the LFO moves the filter or the amp over the settled
// levels, and where the sustain is nothing.
TEST(Norb44Voice, SettledEnvelopesRenderAsTheTicks) {
  const struct {
    const char* name;
    std::function<void(Norb44PartSettings&)> setup;
  } cases[] = {
      {"short decays", [](Norb44PartSettings&) {}},
      {"LFO on the cutoff", [](Norb44PartSettings& p) { p.lfo_filter = 0.4; }},
      {"LFO on the amp", [](Norb44PartSettings& p) { p.lfo_amp = 0.5; }},
      // Into the subnormals and onto the smallest of them.
      {"no sustain",
       [](Norb44PartSettings& p) {
         p.fenv_s = p.aenv_s = 0.0;
         p.fenv_d = p.aenv_d = 0.001;
       }},
      {"amp gate", [](Norb44PartSettings& p) { p.amp_mode = true; }},
  };
  constexpr std::size_t kBlock = 256;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<Norb44PartSettings, 2> settings = {starting_part("a"), starting_part("b")};
    for (Norb44PartSettings& p : settings) {
      p.fenv_d = 0.004;
      p.aenv_d = 0.05;
      c.setup(p);
    }
    OneKeyPair key(52.0, 0.7, kBlock);
    bool settled = false;
    for (int block = 0; block < 120; ++block) {
      if (block == 100) {
        for (PoolVoice* v : {&key.fast[0], &key.fast[1], &key.reference[0], &key.reference[1]}) {
          v->gate = false;
          v->amp_env.stage = v->filter_env.stage = 3;
        }
      }
      key.render(settings);
      for (std::size_t v = 0; v < 2; ++v) expect_voice_within_bound(key.fast[v], key.reference[v]);
      if (block == 99) {
        // The render went on past the point where another tick no longer
        // moves either envelope of either voice.
        settled = true;
        for (PoolVoice v : key.reference) {
          const double filter_level = v.filter_env.level;
          const double amp_level = v.amp_env.level;
          classic_voice_tick(v, settings[v.part], kRate);
          settled = settled && v.filter_env.stage == 2 && bits(v.filter_env.level) == bits(filter_level) &&
                    v.amp_env.stage == 2 && bits(v.amp_env.level) == bits(amp_level);
        }
      }
      if (HasFailure()) return;
    }
    EXPECT_TRUE(settled);
    EXPECT_LT(key.rms(), kRenderBound);
  }
}

// One key's two voices whose cutoff sweeps slowly, over a second, through
// the filter's range (up from the floor, down from the ceiling past a
// quarter of the rate, up past it, and up off the floor), at full
// resonance, where the filter is most sensitive to its cutoff: the pair
// render against each voice's ticks within the bound, sample by sample
// where the cutoff moves fast and along lines where it moves slowly.
TEST(Norb44Voice, SlowlySweptCutoffRendersAsTheTicks) {
  const struct {
    const char* name;
    std::function<void(Norb44PartSettings&)> setup;
  } sweeps[] = {
      {"slow attack up from the floor",
       [](Norb44PartSettings& p) {
         p.f_cutoff = 20.0;
         p.f_env = 1.0;
         p.fenv_a = 10.0;
       }},
      {"slow attack up past a quarter of the rate",
       [](Norb44PartSettings& p) {
         p.f_cutoff = 9000.0;
         p.f_env = 1.0;
         p.fenv_a = 4.0;
       }},
      {"slow decay from the ceiling past a quarter of the rate",
       [](Norb44PartSettings& p) {
         p.f_cutoff = 8000.0;
         p.f_env = 0.3;
         p.fenv_a = 0.001;
         p.fenv_d = 3.0;
         p.fenv_s = 0.0;
       }},
      {"slow decay opening off the floor",
       [](Norb44PartSettings& p) {
         p.f_cutoff = 60.0;
         p.f_env = -1.0;
         p.fenv_a = 0.001;
         p.fenv_d = 3.0;
         p.fenv_s = 0.0;
       }},
      {"split cutoffs and resonances",
       [](Norb44PartSettings& p) {
         p.f_cutoff = 300.0;
         p.f_env = 1.0;
         p.fenv_d = 2.0;
         p.f_l_cut = -1.5;
         p.f_r_cut = 1.0;
         p.f_r_res = -0.5;
       }},
  };
  // Each type once; the four-pole slopes hold the larger error.
  const std::pair<std::size_t, bool> filters[] = {{0, true}, {1, false}, {2, true}};
  constexpr std::size_t kBlock = 256;
  constexpr int kBlocks = 48000 / static_cast<int>(kBlock);
  for (const auto& sweep : sweeps) {
    for (const auto& [type, slope] : filters) {
      SCOPED_TRACE(std::string(sweep.name) + " type " + std::to_string(type) + (slope ? " four" : " two"));
      std::array<Norb44PartSettings, 2> settings = {starting_part("a"), starting_part("b")};
      for (Norb44PartSettings& p : settings) {
        p.f_type = type;
        p.f_slope = slope;
        p.f_res = 1.0;
        sweep.setup(p);
      }
      OneKeyPair key(57.0, 0.9, kBlock);
      for (int block = 0; block < kBlocks; ++block) key.render(settings);
      // The saws' phases drift apart by their rounding over seconds;
      // what the filter holds stays within the bound.
      for (std::size_t v = 0; v < 2; ++v) expect_filters_within_bound(key.fast[v], key.reference[v]);
      EXPECT_LT(key.rms(), kRenderBound);
      if (HasFailure()) return;
    }
  }
}

// A held key of both parts over 4 s against the ticks: the phases the
// block render keeps (the supersaw's and the plain saws' worked out chunk
// by chunk) stay within the ten-minute allowance, 1e-7 of full scale in
// value, taken pro rata, as roundings that add up at most one after
// another do; the sound stays within the render's bound throughout.
TEST(Norb44Voice, LongHeldKeyKeepsThePhasesOfTheTicks) {
  constexpr std::size_t kBlock = 256;
  constexpr double kSeconds = 4.0;
  const auto blocks = static_cast<std::size_t>(kSeconds * kRate) / kBlock;
  // A saw's value is 2t - 1: half the value's allowance in its phase.
  const double phase_allowance = 0.5 * 1e-7 * kSeconds / 600.0;
  for (const double note : {36.0, 71.0, 108.0}) {
    SCOPED_TRACE(note);
    const std::array<Norb44PartSettings, 2> settings = {starting_part("a"), starting_part("b")};
    OneKeyPair key(note, 0.7, kBlock);
    for (std::size_t block = 0; block < blocks; ++block) key.render(settings);
    const std::array<PoolVoice, 2>& fast = key.fast;
    const std::array<PoolVoice, 2>& reference = key.reference;
    for (std::size_t v = 0; v < 2; ++v) {
      SCOPED_TRACE(v);
      EXPECT_LT(cycle_distance(fast[v].osc1_phase, reference[v].osc1_phase), phase_allowance);
      EXPECT_LT(cycle_distance(fast[v].osc2_phase, reference[v].osc2_phase), phase_allowance);
      for (std::size_t i = 0; i < kSupersawVoices; ++i) {
        EXPECT_LT(cycle_distance(fast[v].supersaw_phases[i], reference[v].supersaw_phases[i]), phase_allowance)
            << "saw " << i;
      }
    }
    EXPECT_LT(key.rms(), kRenderBound);
  }
}

TEST(Norb44Voice, BlockRenderPeakAndShortBuses) {
  Norb44PartSettings p = starting_part();
  PoolVoice v = started_voice(60.0);
  std::vector<float> left(64), right(32);
  // Only as many samples as the shorter bus holds.
  const double peak = norb44_voice_render(v, p, kRate, 64, 1.0, -2.0, left, right);
  EXPECT_GT(peak, 0.0);
  EXPECT_EQ(v.peak, peak);
  double largest = 0.0;
  for (std::size_t i = 0; i < 32; ++i) {
    largest = std::max({largest, std::fabs(static_cast<double>(left[i])),
                        std::fabs(static_cast<double>(right[i]))});
  }
  EXPECT_NEAR(largest, peak, 1e-6 * peak);
  for (std::size_t i = 32; i < 64; ++i) EXPECT_EQ(left[i], 0.0f);
  EXPECT_EQ(norb44_voice_render(v, p, kRate, 0, 1.0, 1.0, left, right), 0.0);
  EXPECT_EQ(v.peak, 0.0);
}

TEST(Norb44Voice, BlockRenderMakesNoHeapCalls) {
  Norb44PartSettings p = starting_part();
  p.lfo_filter = 0.5;
  PoolVoice voices[] = {started_voice(60.0), started_voice(67.0)};
  voices[1].amp_override = 0.5;
  voices[1].settings_copy = p;
  std::vector<float> left(512), right(512);
  const test::CountedHeapCalls heap;
  for (PoolVoice& v : voices) {
    norb44_voice_render(v, v.settings_copy ? *v.settings_copy : p, kRate, 512, 1.0, 1.0, left, right);
  }
  norb44_voice_render_pair({voices[0], p, 1.0, 1.0, left, right},
                           {voices[1], *voices[1].settings_copy, 0.5, 0.5, left, right}, kRate, 512);
  EXPECT_EQ(heap.calls(), 0u);
}

}  // namespace
}  // namespace engine
