/*
 * Checks how a voice's modulation routes turn a part's settings into the moved row the voice
 * plays, and how layered sources get their pitch offsets. The fixture fills a modulation state by
 * hand, so the cases reach the arithmetic without compiling routes. Applying leaves the settings
 * row as it was but advances the vibrato phase kept in the voice's record, so a case that depends
 * on that phase sets it first. Routes add up in the state until a case puts the route count back
 * to 0.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/pellam/pellam-core/curve_set.h"
#include "engine/pellam/pellam-mod/mod_sources.h"
#include "engine/src/models/norb44/mod/norb44_mod.h"
#include "engine/src/models/norb44/pool/norb44_pool.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

constexpr std::uint8_t kLfo1 = pellam::kSourceLfo1;          // bipolar, scaled by Motion
constexpr std::uint8_t kVelocity = pellam::kSourceVelocity;  // unipolar
// The C major scale from C.
constexpr pellam::ScaleQuantiser kCMajor{0x0AB5, 0, 1};

// Route kinds and the fields they move.
constexpr std::uint8_t kOsc1Coarse = 0;
constexpr std::uint8_t kOsc1Fine = 1;
constexpr std::uint8_t kOsc2Coarse = 5;
constexpr std::uint8_t kMixOsc1 = 8;
constexpr std::uint8_t kMixOsc2 = 9;
constexpr std::uint8_t kCutoff = 11;

// Slot, part, curve and log keep the defaults of Norb44Route. Only LFO 1 is read as bipolar here;
// whether Motion scales the route is asked of the Pellam source list.
Norb44Route route_onto(std::uint8_t kind, std::uint8_t source, double min, double max) {
  Norb44Route r;
  r.kind = kind;
  r.source = source;
  r.min = min;
  r.max = max;
  r.bipolar = source == kLfo1;
  r.motion = pellam::is_motion_source(source);
  return r;
}

// A modulation state with the sources and routes a case sets, voice 0's
// record and a part's settings row.
class ModApply : public ::testing::Test {
 protected:
  // Source values, per-voice flags and amounts start cleared, so a case sees only what it sets.
  // With the Osc 1 mixer level at 0, a result there reads directly as the route's own
  // contribution.
  ModApply() : state(44100.0, kNorb44ModSeed) {
    state.plan.source_values.fill(0.0f);
    state.plan.per_voice.fill(false);
    state.plan.bipolar.fill(false);
    state.plan.bipolar[kLfo1] = true;
    state.voice_route_count = 0;
    state.amounts.fill(0.0);
    settings.mix_osc1 = 0.0;
  }

  // The amount is stored by slot but the route by its place in the list, so two routes with the
  // same slot would share the amount added last.
  void add_route(const Norb44Route& r, double amount) {
    state.amounts[r.slot] = amount;
    state.voice_routes[state.voice_route_count++] = r;
  }

  void use_curves(const pellam::CurveSet& set) { state.curves = std::make_shared<const pellam::CurveSet>(set); }

  Norb44PartSettings apply(std::uint8_t part = 0, double pitch = 60.0) {
    return apply_voice_routes(state, state.records[0], part, settings, voice, pitch);
  }

  Norb44ModState state;
  Norb44PartSettings settings;
  Norb44VoiceSettings voice;
};

// The offset is a share of the whole range. Linear: -2 in -4..4 moved by 0.5 goes 0.5 * 8 = 4 up,
// to 2. Law 1 does the same on the log position: 100 sits halfway in 10..1000, so 0.5 more lands
// on 1000. The value 5 starts at position 0 and ends at 10 * 100^0.5 = 100.
TEST(ModOffset, MovesInTheRangesUnitSpace) {
  struct Case {
    float value, offset;
    std::uint8_t law;
    float min, max, expected;
  };
  const Case cases[] = {
      {0.5f, 0.25f, 0, 0.0f, 1.0f, 0.75f},
      {-2.0f, 0.5f, 0, -4.0f, 4.0f, 2.0f},
      {0.9f, 0.5f, 0, 0.0f, 1.0f, 1.0f},     // held at the top
      {0.1f, -0.5f, 0, 0.0f, 1.0f, 0.0f},    // and at the bottom
      {100.0f, 0.5f, 1, 10.0f, 1000.0f, 1000.0f},
      {100.0f, -0.5f, 1, 10.0f, 1000.0f, 10.0f},
      {5.0f, 0.5f, 1, 10.0f, 1000.0f, 100.0f},  // at or below min counts as position 0
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(offset_in_control_space(c.value, c.offset, c.law, c.min, c.max), c.expected,
                1e-5f * std::fabs(c.expected) + 1e-7f)
        << c.value << " " << c.offset << " law " << int(c.law);
  }
}

// The curve shapes the value's size and keeps its sign: -0.74 falls in the third quarter, step 2
// of 3, so the level goes from 1 to 1 - 2/3. Smoothstep at 0.25 is 3 * 0.0625 - 2 * 0.015625 =
// 0.15625. When source and route differ in polarity the value is remapped: bipolar 0 becomes (0 +
// 1) / 2 = 0.5, unipolar 0.25 becomes 2 * 0.25 - 1 = -0.5.
TEST_F(ModApply, SourceCurvesAndPolarity) {
  struct Case {
    const char* what;
    std::uint8_t source;
    bool route_bipolar;
    float value;
    std::uint8_t curve;
    double start;
    double expected;
  };
  const Case cases[] = {
      {"curve 0 passes the value", kVelocity, false, 0.3f, 0, 0.0, 0.3},
      {"curve 1 squares", kVelocity, false, 0.5f, 1, 0.0, 0.25},
      {"curve 2 eases out", kVelocity, false, 0.5f, 2, 0.0, 0.75},
      {"curve 3 smoothsteps", kVelocity, false, 0.25f, 3, 0.0, 0.15625},
      {"curve 4 mirrors it", kVelocity, false, 0.25f, 4, 0.0, 0.5 - 0.15625},
      {"curve 5 steps in quarters, top", kVelocity, false, 1.0f, 5, 0.0, 1.0},
      {"curve 5 steps in quarters", kVelocity, false, 0.74f, 5, 0.0, 2.0 / 3.0},
      {"curve 6 steps in eighths", kVelocity, false, 0.5f, 6, 0.0, 4.0 / 7.0},
      {"curve 7 without its drawn curve acts as 0", kVelocity, false, 0.74f, 7, 0.0, 0.74},
      {"the sign survives a curve", kLfo1, true, -0.74f, 5, 1.0, 1.0 - 2.0 / 3.0},
      {"a bipolar source read unipolar: -1 is 0", kLfo1, false, -1.0f, 0, 0.2, 0.2},
      {"a bipolar source read unipolar: 0 is half", kLfo1, false, 0.0f, 0, 0.2, 0.7},
      {"a unipolar source read bipolar", kVelocity, true, 0.25f, 0, 1.0, 0.5},
  };
  // A drawn curve of a neighbouring slot must not stand in for slot 7's.
  pellam::CurveSet set;
  // Flat at 0.5, so a lookup one name off would turn the expected 0.74 into 0.5. The route's slot
  // 6 counts from 0 while curve names count from 1, hence mod.7.
  set.points["mod.6"] = {{0.0f, 0.5f, 0.0f}, {1.0f, 0.5f, 0.0f}};
  use_curves(set);
  for (const Case& c : cases) {
    state.voice_route_count = 0;
    Norb44Route r = route_onto(kMixOsc1, c.source, 0.0, 1.0);
    r.bipolar = c.route_bipolar;
    r.curve = c.curve;
    r.slot = 6;
    add_route(r, 1.0);
    state.plan.source_values[c.source] = c.value;
    settings.mix_osc1 = c.start;
    EXPECT_NEAR(apply().mix_osc1, c.expected, 1e-6) << c.what;
  }
}

TEST_F(ModApply, DrawnCurveOfTheSlotShapesTheRoute) {
  pellam::CurveSet set;
  set.points["mod.7"] = {{0.0f, 0.25f, 0.0f}, {1.0f, 0.25f, 0.0f}};
  use_curves(set);
  Norb44Route r = route_onto(kMixOsc1, kLfo1, 0.0, 1.0);
  r.curve = 7;
  r.slot = 6;
  add_route(r, 1.0);
  settings.mix_osc1 = 0.5;
  state.plan.source_values[kLfo1] = -0.9f;
  EXPECT_NEAR(apply().mix_osc1, 0.25, 1e-6);  // level 0.25 with the sign of e
  state.plan.source_values[kLfo1] = 0.9f;
  EXPECT_NEAR(apply().mix_osc1, 0.75, 1e-6);
}

TEST_F(ModApply, PerVoiceSourcesAndParts) {
  Norb44Route r = route_onto(kMixOsc1, kVelocity, 0.0, 1.0);
  add_route(r, 0.5);
  Norb44Route on_b = route_onto(kCutoff, kVelocity, 0.0, 1000.0);
  on_b.part = 1;
  on_b.slot = 1;
  add_route(on_b, 1.0);
  settings.f_cutoff = 100.0;

  state.plan.source_values[kVelocity] = 0.2f;
  state.records[0].context.sources[kVelocity] = 0.8f;
  EXPECT_NEAR(apply().mix_osc1, 0.1, 1e-6);  // sound-wide value
  // From here the value comes from the voice's record instead of the plan's sound-wide array: 0.8
  // * 0.5 = 0.4 in place of 0.2 * 0.5 = 0.1. Part B's cutoff reads the same 0.8, giving 100 + 0.8
  // * 1000 = 900.
  state.plan.per_voice[kVelocity] = true;
  const Norb44PartSettings a = apply(0);
  EXPECT_NEAR(a.mix_osc1, 0.4, 1e-6);  // the voice's own value
  EXPECT_EQ(a.f_cutoff, 100.0);        // part B's route leaves part A alone
  const Norb44PartSettings b = apply(1);
  EXPECT_EQ(b.mix_osc1, 0.0);
  EXPECT_NEAR(b.f_cutoff, 900.0, 1e-3);
}

// A Motion route's amount is multiplied by 1 + Motion and the product held to 1: 0.5 * 1.5 = 0.75,
// while 0.8 * 1.5 = 1.2 gives 1. At -1 the route adds nothing. Positive Motion also adds vibrato
// of up to 50 cents to both oscillators; at -1 there is none and its phase stands still.
TEST_F(ModApply, MotionScalesMotionRoutesAndAddsVibrato) {
  struct Case {
    double motion;
    double amount;
    double lfo_expected;       // the LFO route's mixer level
    double velocity_expected;  // the velocity route's, never scaled
    double vibrato_cents;      // at a quarter turn
  };
  const Case cases[] = {
      {0.0, 0.5, 0.5, 0.5, 0.0},
      {0.5, 0.5, 0.75, 0.5, 25.0},
      {-1.0, 0.5, 0.0, 0.5, 0.0},
      {3.0, 0.5, 1.0, 0.5, 50.0},   // Motion held to 1
      {0.5, 0.8, 1.0, 0.8, 25.0},   // the scaled amount held to 1
  };
  Norb44Route lfo = route_onto(kMixOsc1, kLfo1, 0.0, 1.0);
  Norb44Route velocity = route_onto(kMixOsc2, kVelocity, 0.0, 1.0);
  velocity.slot = 1;
  state.plan.source_values[kLfo1] = 1.0f;
  state.plan.source_values[kVelocity] = 1.0f;
  settings.osc1_fine = 3.0;
  settings.osc2_fine = -7.0;
  // A quarter turn per step puts the first step on the sine's crest.
  state.sample_rate = 352.0f;
  for (const Case& c : cases) {
    state.voice_route_count = 0;
    add_route(lfo, c.amount);
    add_route(velocity, c.amount);
    voice.quick_motion = c.motion;
    // The phase would otherwise carry over from the previous case. A step covers 16 samples, so
    // 352 Hz makes 22 steps a second and 5.5 / 22 = 0.25 of a turn. The phase moves before the
    // sine is read, which is why the very first call is already on the crest.
    state.records[0].vibrato_phase = 0.0;
    const Norb44PartSettings out = apply();
    EXPECT_NEAR(out.mix_osc1, c.lfo_expected, 1e-6) << c.motion;
    EXPECT_NEAR(out.mix_osc2, c.velocity_expected, 1e-6) << c.motion;
    EXPECT_DOUBLE_EQ(out.osc1_fine, 3.0 + c.vibrato_cents) << c.motion;
    EXPECT_DOUBLE_EQ(out.osc2_fine, -7.0 + c.vibrato_cents) << c.motion;
    EXPECT_EQ(state.records[0].vibrato_phase, c.motion > 0.0 ? 0.25 : 0.0) << c.motion;
  }
}

TEST_F(ModApply, VibratoTurnsAtFivePointFiveHertz) {
  voice.quick_motion = 1.0;
  state.sample_rate = 44100.0f;
  VoiceModRecord& record = state.records[0];
  record.vibrato_phase = 0.0;
  // 44,100 / 16 steps make one second: 5.5 turns, the phase kept below 1.
  for (int step = 0; step < 2756; ++step) {
    (void)apply();
    ASSERT_LT(record.vibrato_phase, 1.0);
    ASSERT_GE(record.vibrato_phase, 0.0);
  }
  // Each step adds 5.5 * 16 / 44100 = 88 / 44100 of a turn; 2756 steps make about 5.4995 turns,
  // which leaves a phase near 0.4995.
  EXPECT_NEAR(record.vibrato_phase, std::fmod(2756.0 * 88.0 / 44100.0, 1.0), 1e-9);
  // The phase is read after this call because the call advances it and then uses the new value.
  const Norb44PartSettings out = apply();
  const double p = record.vibrato_phase;
  EXPECT_NEAR(out.osc1_fine, 50.0 * std::sin(2.0 * std::numbers::pi * p), 1e-9);
}

// A log position needs a lower end above 0, so a range from 0 moves by a plain share: 250 + 0.5 *
// 1000 = 750.
TEST_F(ModApply, LogDestinationFromZeroMovesLinearly) {
  Norb44Route r = route_onto(kCutoff, kVelocity, 0.0, 1000.0);
  r.log = true;
  add_route(r, 0.5);
  state.plan.source_values[kVelocity] = 1.0f;
  settings.f_cutoff = 250.0;
  EXPECT_NEAR(apply().f_cutoff, 750.0, 1e-3);

  // With a range above 0 the same route moves on the log law: 200 Hz sits a
  // third up 20 Hz..20 kHz, and a third more reaches 2 kHz.
  state.voice_routes[0].min = 20.0;
  state.voice_routes[0].max = 20000.0;
  state.amounts[0] = 1.0 / 3.0;
  settings.f_cutoff = 200.0;
  EXPECT_NEAR(apply().f_cutoff, 2000.0, 0.01);
}

// Snap takes the sounding pitch, key plus coarse plus fine, and puts the correction into coarse so
// that fine stays as set. In the first case the route adds 0.125 * 8 = 1 semitone: 62 + 1 + 0.3 =
// 63.3 goes to 64, and coarse becomes 64 - 62 - 0.3 = 1.7. The fine route adds 0.2 * 200 = 40
// cents, making 62.7; that goes back to 62, so coarse becomes -0.3.
TEST_F(ModApply, PitchSnapMovesRoutedTuneOntoTheScale) {
  struct Case {
    const char* what;
    bool snap;
    double pitch, coarse, fine;
    std::uint8_t kind;
    double amount;  // of a route over -4..4 (coarse) or -100..100 (fine)
    double coarse_expected, fine_expected;
  };
  const Case cases[] = {
      {"off the scale onto the nearest allowed pitch", true, 62.0, 0.0, 30.0, kOsc1Coarse, 0.125, 1.7, 30.0},
      {"without snap the route stands", false, 62.0, 0.0, 30.0, kOsc1Coarse, 0.125, 1.0, 30.0},
      {"a fine move snaps back, fine kept", true, 62.0, 0.0, 30.0, kOsc1Fine, 0.2, -0.3, 30.0},
      {"onto an allowed pitch it stays", true, 64.0, 0.0, 0.0, kOsc1Coarse, 0.125, 1.0, 0.0},
      {"a tie takes the lower pitch", true, 60.0, 0.0, 0.0, kOsc1Coarse, 0.125, 0.0, 0.0},
  };
  voice.scale = kCMajor;
  state.plan.source_values[kVelocity] = 1.0f;
  for (const Case& c : cases) {
    state.voice_route_count = 0;
    const bool fine = c.kind == kOsc1Fine;
    add_route(route_onto(c.kind, kVelocity, fine ? -100.0 : -4.0, fine ? 100.0 : 4.0), c.amount);
    voice.pitch_snap = c.snap;
    settings.osc1_coarse = c.coarse;
    settings.osc1_fine = c.fine;
    const Norb44PartSettings out = apply(0, c.pitch);
    EXPECT_NEAR(out.osc1_coarse, c.coarse_expected, 1e-5) << c.what;
    EXPECT_NEAR(out.osc1_fine, c.fine_expected, 1e-5) << c.what;
  }

  // Each oscillator snaps on its own; one the routes leave alone stays off
  // the scale.
  state.voice_route_count = 0;
  add_route(route_onto(kOsc2Coarse, kVelocity, -4.0, 4.0), 0.125);
  voice.pitch_snap = true;
  // The cases above left their own tuning in the row, which would shift the pitches expected
  // below.
  settings = Norb44PartSettings{};
  settings.osc1_coarse = 1.0;
  settings.osc2_fine = 30.0;
  const Norb44PartSettings out = apply(0, 60.0);
  EXPECT_EQ(out.osc1_coarse, 1.0);
  EXPECT_NEAR(out.osc2_coarse, 1.7, 1e-5);  // 61.3 goes to 62
  EXPECT_EQ(out.osc2_fine, 30.0);
}

class SourcePitch : public ModApply {
 protected:
  SourcePitch() {
    const std::size_t rows = state.records[0].layer.values.size();
    base.assign(rows, 0.0f);
    // NaN marks a row that nothing moved. Zero could not, because it is a real setting that would
    // replace the base value.
    overrides.assign(rows, std::numeric_limits<float>::quiet_NaN());
  }
  void set_pitch(std::vector<float>& into, std::uint8_t part, std::size_t source, float oct, float semi, float fine) {
    const PitchRows& rows = state.pitch_rows[part][source];
    into[rows.oct] = oct;
    into[rows.semi] = semi;
    into[rows.fine] = fine;
  }
  std::vector<float> base;
  std::vector<float> overrides;
};

// The offset in semitones is 12 * round(oct) + round(semi) + fine / 100, so 1, 2 and 30 give 14.3.
// In the halves case 0.5 counts as 1 octave and -2.5 as -3 semitones, making 9. Snap leaves a
// source without layered values alone; otherwise the whole offset lands on the scale, fine
// included: 60 + 4.3 goes to 64, an offset of 4. The tie at 75 goes to 74, hence 14.
TEST_F(SourcePitch, OffsetsWithAndWithoutSnap) {
  struct Case {
    const char* what;
    bool snap;
    std::array<float, 3> b;  // oct, semi, fine
    std::array<float, 3> l;  // the layered reads; NaN left to the base
    float expected;
  };
  constexpr float kUnset = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"unmoved, snap on", true, {1.0f, 2.0f, 30.0f}, {kUnset, kUnset, kUnset}, 14.3f},
      {"moved, snap off", false, {1.0f, 2.0f, 30.0f}, {kUnset, 3.0f, kUnset}, 15.3f},
      {"halves round away from zero", false, {0.5f, -2.5f, 0.0f}, {kUnset, kUnset, kUnset}, 9.0f},
      {"moved onto the scale", true, {0.0f, 2.0f, 30.0f}, {kUnset, 4.0f, kUnset}, 4.0f},
      {"a fine move snaps back", true, {0.0f, 2.0f, 30.0f}, {kUnset, kUnset, 60.0f}, 2.0f},
      {"a tie an octave up takes the lower pitch", true, {0.0f, 2.0f, 0.0f}, {1.0f, 3.0f, kUnset}, 14.0f},
  };
  voice.scale = kCMajor;
  for (const Case& c : cases) {
    voice.pitch_snap = c.snap;
    set_pitch(base, 0, 1, c.b[0], c.b[1], c.b[2]);
    set_pitch(overrides, 0, 1, c.l[0], c.l[1], c.l[2]);
    const std::array<float, 3> offsets = source_pitch_offsets(state, 0, base, overrides, voice, 60.0);
    EXPECT_NEAR(offsets[1], c.expected, 1e-5f) << c.what;
    EXPECT_EQ(offsets[0], 0.0f) << c.what;
    EXPECT_EQ(offsets[2], 0.0f) << c.what;
  }
}

TEST_F(SourcePitch, EachPartReadsItsOwnRows) {
  set_pitch(base, 0, 2, 1.0f, 0.0f, 0.0f);
  set_pitch(base, 1, 2, -1.0f, 5.0f, 0.0f);
  EXPECT_EQ(source_pitch_offsets(state, 0, base, overrides, voice, 60.0)[2], 12.0f);
  EXPECT_EQ(source_pitch_offsets(state, 1, base, overrides, voice, 60.0)[2], -7.0f);
}

// Runs drawn curves, log and linear routes, vibrato, snap and layered pitch together. Only slot
// index 6 finds its drawn curve; the other seven routes ask for curve 7 and fall back to the plain
// value.
TEST_F(SourcePitch, NothingAllocates) {
  pellam::CurveSet drawn;
  drawn.points["mod.7"] = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};
  use_curves(drawn);
  for (std::uint8_t slot = 0; slot < 8; ++slot) {
    Norb44Route r = route_onto(slot % 2 == 0 ? kOsc1Coarse : kCutoff, kLfo1, slot % 2 == 0 ? -4.0 : 20.0,
                               slot % 2 == 0 ? 4.0 : 20000.0);
    r.slot = slot;
    r.curve = 7;
    r.log = slot % 2 == 1;
    add_route(r, 0.3);
  }
  state.plan.source_values[kLfo1] = 0.6f;
  voice.quick_motion = 0.7;
  voice.pitch_snap = true;
  voice.scale = kCMajor;
  settings.f_cutoff = 500.0;
  set_pitch(base, 0, 0, 0.0f, 2.0f, 10.0f);
  set_pitch(overrides, 0, 0, 0.0f, 3.0f, 40.0f);

  // Counting starts after the setup, whose curve set does allocate.
  test::CountedHeapCalls heap;
  Norb44PartSettings out;
  std::array<float, 3> offsets{};
  for (int step = 0; step < 64; ++step) {
    out = apply(0, 61.0);
    offsets = source_pitch_offsets(state, 0, base, overrides, voice, 61.0);
  }
  EXPECT_EQ(heap.calls(), 0u);
  EXPECT_TRUE(std::isfinite(out.osc1_coarse));
  EXPECT_TRUE(std::isfinite(offsets[0]));
}

}  // namespace
}  // namespace engine
