/*
 * Drives each generic module kind one sample at a time through generic_state_new and
 * generic_module_tick, and checks outputs, kept state and edge cases. A rig owns the ports,
 * parameters and context that a voice would supply; a test sets them, ticks, then reads the
 * outputs or the state. Expected values come from closed formulas, from hand-worked tables, or
 * from a reference filter that is redesigned on every sample. Many tests use low sample rates so
 * that times and phases come out as round numbers. The last test runs the kinds together and
 * counts heap calls.
 */
#include "engine/src/models/modular/generic/generic_modules.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "engine/src/dsp/voice_filters.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

constexpr double kGenericNaN = std::numeric_limits<double>::quiet_NaN();

// One module driven by hand: its inputs, parameters and outputs live here,
// and each tick builds the view the voice render would hand it.
struct GenericRig {
  ModuleKind kind;
  GenericDsp state;
  SampleContext context;
  // The arrays have a fixed size and io() trims them to the kind's real port count, so a kind with
  // more ports than these sizes would make the views run past the end.
  std::array<double, 8> in{};
  std::array<std::uint8_t, 8> connected{};
  std::array<double, kMaxKindParams> param{};
  std::array<std::uint8_t, kMaxKindParams> has{};
  std::array<double, 10> out{};
  double voice_out = 0.0;
  std::optional<std::uint64_t> sequencer_step;
  // With all bits set, the outputs count as read; a test clears the sine's bit to see it skipped.
  std::uint32_t out_read = ~std::uint32_t{0};

  explicit GenericRig(ModuleKind k, double sample_rate = 48000.0, double note = 60.0,
                      std::string_view id = "m1")
      : kind(k), state(generic_state_new(k, id, note, sample_rate)) {
    context.sample_rate = sample_rate;
    // The cap follows the rate: 21600 Hz at 48 kHz, but only 6.75 Hz at a rate of 15 Hz, which one
    // filter test relies on.
    context.nyquist_cap = 0.45 * sample_rate;
    context.note = note;
    context.key_cv = (note - 60.0) / 12.0;
    // The key is down from the start, so an envelope without cords opens on its first tick.
    context.gate = 1.0;
  }

  // Marks the parameter as present as well as giving it a value. That matters where missing
  // differs from zero: an oscillator without the octave switch is unshifted, while the switch at 0
  // plays two octaves down.
  void set(std::size_t name, double value) {
    param[name] = value;
    has[name] = 1;
  }
  // A port stays connected once plugged, so tests that only change the signal on a cord write to
  // `in` directly afterwards.
  void plug(std::size_t port, double value) {
    in[port] = value;
    connected[port] = 1;
  }

  // The view holds pointers into this rig's own arrays. It is built afresh for each tick because
  // rigs are copied and moved, returned from helpers and kept in a vector, and a stored view would
  // still point at the old rig.
  ModuleIo io() {
    ModuleIo v;
    v.in = std::span<const double>(in.data(), module_inputs(kind).size());
    v.connected = std::span<const std::uint8_t>(connected.data(), module_inputs(kind).size());
    v.param = std::span<const double>(param.data(), module_param_names(kind).size());
    v.has = std::span<const std::uint8_t>(has.data(), module_param_names(kind).size());
    std::size_t slots = 0;
    // The flags are 0 or 1, so their sum is the number of parameters present.
    for (std::size_t i = 0; i < v.has.size(); ++i) slots += has[i];
    v.slot_count = slots;
    v.out = std::span<double>(out.data(), module_outputs(kind).size());
    v.out_read = out_read;
    v.voice_out = &voice_out;
    v.sequencer_step = &sequencer_step;
    return v;
  }

  // One sample; returns the first output.
  double tick() {
    // Cleared before the tick because the output module leaves the voice sample alone during a
    // dropout; without this the previous sample would still be there.
    voice_out = 0.0;
    generic_module_tick(kind, state, io(), context);
    // The sample number moves on after the tick, so the first tick sees 0. The keyboard's trigger
    // test depends on that.
    ++context.n;
    return out[0];
  }

  template <typename T>
  T& as() {
    // Throws std::bad_variant_access when the state holds another alternative, so a test that asks
    // for the wrong type fails instead of reading nonsense.
    return std::get<T>(state);
  }
};

// ---- states a module starts with ----

TEST(GenericStateNew, EachKindStartsFromItsOwnState) {
  const GenericDsp osc = generic_state_new(ModuleKind::Oscillator, "osc1", 60.0, 48000.0);
  EXPECT_EQ(std::get<OscillatorState>(osc).phase, 0.0);

  // The generator starts from the id's byte length exclusive-or 0x2545F491.
  EXPECT_EQ(std::get<NoiseState>(generic_state_new(ModuleKind::Noise, "noise1", 60.0, 48000.0)).state,
            0x2545F497u);
  EXPECT_EQ(std::get<NoiseState>(generic_state_new(ModuleKind::Noise, "", 60.0, 48000.0)).state, 0x2545F491u);

  const auto env = std::get<EnvelopeState>(generic_state_new(ModuleKind::Envelope, "env1", 60.0, 44100.0));
  EXPECT_EQ(env.stage, kEnvelopeIdle);
  // The cached times have to start as NaN: NaN equals nothing, so the first sample is bound to see
  // them as changed and work the stage lengths out.
  EXPECT_TRUE(std::isnan(env.cached_att));
  EXPECT_TRUE(std::isnan(env.cached_dec));
  EXPECT_TRUE(std::isnan(env.cached_sus));
  EXPECT_TRUE(std::isnan(env.cached_rel));
  EXPECT_EQ(env.sample_rate, 44100.0);

  const auto bank = std::get<FilterBankState>(generic_state_new(ModuleKind::FilterBank, "fb", 60.0, 32000.0));
  EXPECT_EQ(bank.sample_rate, 32000.0);
  // The bands come with coefficients already designed, but their history has to start silent, or
  // the first samples would carry a click.
  for (const VoiceBiquad& band : bank.bands) {
    EXPECT_EQ(band.x1, 0.0);
    EXPECT_EQ(band.y1, 0.0);
  }

  const auto kb = std::get<KeyboardState>(generic_state_new(ModuleKind::Keyboard, "kb", 72.0, 48000.0));
  // Note 72 is twelve semitones above 60, so the cv starts at exactly 1 and the first sample needs
  // no glide to reach its pitch.
  EXPECT_EQ(kb.cv, 1.0);
  EXPECT_EQ(kb.trigger, 0u);

  for (ModuleKind stateless : {ModuleKind::Ring, ModuleKind::Mult, ModuleKind::Mixer, ModuleKind::Inert}) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(generic_state_new(stateless, "x", 60.0, 48000.0)));
  }
  for (ModuleKind level : {ModuleKind::Vca, ModuleKind::Output}) {
    const GenericDsp held = generic_state_new(level, "x", 60.0, 48000.0);
    ASSERT_TRUE(std::holds_alternative<GainState>(held));
    // The NaN level makes the first tick work the gain out, whatever the level parameter says.
    EXPECT_TRUE(std::isnan(std::get<GainState>(held).db));
  }
}

TEST(GenericModuleTick, AStateOfAnotherKindDoesNothing) {
  GenericRig rig(ModuleKind::Oscillator);
  // The oscillator's branch looks for its own alternative, finds noise and returns. The outputs
  // must keep the 7.0 they were filled with, and the noise generator must stay at 0 rather than
  // being run by mistake.
  rig.state = NoiseState{};
  rig.set(oscillator_port::param::kFreq, 440.0);
  rig.out.fill(7.0);
  rig.tick();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(rig.out[static_cast<std::size_t>(k)], 7.0);
  EXPECT_EQ(std::get<NoiseState>(rig.state).state, 0u);

  GenericRig mixer(ModuleKind::Mixer);
  // The mixer takes the other path through the dispatch: it wants the monostate, so holding any
  // state stops it. Had it run, the output would be 1 * 1 * 1 = 1 rather than the initial 0.
  mixer.state = OscillatorState{};
  mixer.plug(mixer_port::in::kIn1, 1.0);
  mixer.set(mixer_port::param::kLvl1, 1.0);
  mixer.set(mixer_port::param::kMaster, 1.0);
  mixer.tick();
  EXPECT_EQ(mixer.out[mixer_port::out::kOut], 0.0);
}

// ---- oscillator ----

TEST(GenericOscillator, UncordedAt440PlaysA440HzSine) {
  constexpr double kRate = 48000.0;
  GenericRig rig(ModuleKind::Oscillator, kRate);
  rig.set(oscillator_port::param::kFreq, 440.0);
  int crossings = 0;
  double previous = 0.0;
  for (int j = 0; j < 48000; ++j) {
    rig.tick();
    const double s = rig.out[oscillator_port::out::kSin];
    // The phase advances before the sample is read.
    const double phase = std::fmod(440.0 * (j + 1) / kRate, 1.0);
    // The reference phase is worked out afresh for each sample while the module adds its step
    // 48000 times, so the tolerance leaves room for the rounding that builds up.
    ASSERT_NEAR(s, std::sin(2.0 * std::numbers::pi * phase), 1e-9) << "sample " << j;
    // The first sample is left out because `previous` does not hold a played value yet.
    if (j > 0 && (previous < 0.0) != (s < 0.0)) ++crossings;
    previous = s;
  }
  // One second of 440 Hz crosses zero twice a cycle, 880 times; a crossing that falls at the very
  // start or end may be missed, hence the margin of one.
  EXPECT_NEAR(crossings, 880, 1);
}

// The phase after one sample from 0, read off the saw output (wave 2 keeps it).
double generic_first_phase(GenericRig& rig) {
  rig.set(oscillator_port::param::kWave, 2.0);
  rig.tick();
  // Undoes saw = 2 * phase - 1. This gives the step itself only while the step is below one turn,
  // which the 0.45 cap ensures.
  return (rig.out[oscillator_port::out::kSaw] + 1.0) / 2.0;
}

TEST(GenericOscillator, PitchSumsCvFineRangeFmAndTheOctaveSwitch) {
  // The last field is the sum the oscillator should reach, in octaves; the fields before it feed
  // one term of the pitch each.
  struct Case {
    const char* name;
    bool prange_present;
    double prange;
    double fine;
    double range;
    double fm_in;
    double fm_amount;
    bool cv_connected;
    double cv;
    double key_cv;
    double octaves;
  };
  const Case cases[] = {
      {"nothing", false, 0, 0, 0, 0, 0, false, 0, 0, 0},
      {"key cv when no cv cord", false, 0, 0, 0, 0, 0, false, 0, 1.0, 1.0},
      {"cv cord replaces the key", false, 0, 0, 0, 0, 0, true, -1.0, 1.0, -1.0},
      {"prange 1 is the middle", true, 1.0, 0, 0, 0, 0, false, 0, 0, 0},
      {"prange 2 is two octaves up", true, 2.0, 0, 0, 0, 0, false, 0, 0, 2.0},
      {"prange 0 is two octaves down", true, 0.0, 0, 0, 0, 0, false, 0, 0, -2.0},
      {"prange rounds", true, 2.4, 0, 0, 0, 0, false, 0, 0, 2.0},
      {"fine in cents", false, 0, 600.0, 0, 0, 0, false, 0, 0, 0.5},
      {"range in octaves", false, 0, 0, -1.0, 0, 0, false, 0, 0, -1.0},
      {"fm input times amount", false, 0, 0, 0, 0.5, 2.0, false, 0, 0, 1.0},
  };
  for (const Case& c : cases) {
    GenericRig rig(ModuleKind::Oscillator, 48000.0);
    rig.context.key_cv = c.key_cv;
    rig.set(oscillator_port::param::kFreq, 100.0);
    // Set only when the case asks for it, because a switch present at 0 means two octaves down
    // rather than no shift.
    if (c.prange_present) rig.set(oscillator_port::param::kPrange, c.prange);
    rig.set(oscillator_port::param::kFine, c.fine);
    rig.set(oscillator_port::param::kRange, c.range);
    rig.set(oscillator_port::param::kFm, c.fm_amount);
    // The fm cord is plugged in all the cases; with an input or amount of 0 its product adds
    // nothing.
    rig.plug(oscillator_port::in::kFm, c.fm_in);
    if (c.cv_connected) rig.plug(oscillator_port::in::kCv, c.cv);
    // From 100 Hz, two octaves up is 400 Hz, so the first phase is 400 / 48000. Comparing phases
    // after a single step avoids any rounding from a longer run.
    EXPECT_NEAR(generic_first_phase(rig), 100.0 * std::exp2(c.octaves) / 48000.0, 1e-12) << c.name;
  }
}

TEST(GenericOscillator, FrequencyHeldBetweenZeroAndTheCapAndScaledByDrift) {
  struct Case {
    double freq;
    double drift;
    double phase;
  };
  const Case cases[] = {
      {1e7, 1.0, 0.45},        // capped at 0.45 x rate
      {-300.0, 1.0, 0.0},      // a negative frequency stands still
      {kGenericNaN, 1.0, 0.0}, // so does one that is not a number
      {100.0, 1.5, 150.0 / 48000.0},
  };
  for (const Case& c : cases) {
    GenericRig rig(ModuleKind::Oscillator, 48000.0);
    // Drift scales the frequency directly and not the octaves: 100 Hz with a ratio of 1.5 plays
    // 150 Hz.
    rig.context.drift_ratio = c.drift;
    rig.set(oscillator_port::param::kFreq, c.freq);
    EXPECT_NEAR(generic_first_phase(rig), c.phase, 1e-12) << c.freq;
  }
}

TEST(GenericOscillator, WaveSelectsWhatTheSawOutputCarries) {
  // 300 Hz at a rate of 1000 puts the first sample at phase 0.3. There the sine is about 0.95, the
  // triangle -0.2, the saw -0.4 and the square 1, so picking the wrong wave cannot go unnoticed.
  constexpr double kPhase = 0.3;
  const double sine = std::sin(2.0 * std::numbers::pi * kPhase);
  const double tri = std::fabs(kPhase - 0.5) * 4.0 - 1.0;  // -0.2
  const double saw = 2.0 * kPhase - 1.0;                   // -0.4
  struct Case {
    bool present;
    double wave;
    double pw;
    double expected;
  };
  // A missing switch plays the sine, and 2.5 rounds away from zero to the square. At width 0.2 the
  // phase of 0.3 is past the pulse and gives -1, while 0.99 is held to 0.95 and still gives 1.
  // Values with no wave of their own, NaN among them, fall through to the saw.
  const Case cases[] = {
      {false, 0, 0.5, sine}, {true, 0.0, 0.5, sine}, {true, 1.0, 0.5, tri},   {true, 2.0, 0.5, saw},
      {true, 3.0, 0.5, 1.0}, {true, 2.5, 0.5, 1.0},  {true, 4.0, 0.5, 1.0},   {true, 4.0, 0.2, -1.0},
      {true, 4.0, 0.99, 1.0}, {true, 5.0, 0.5, saw}, {true, -1.0, 0.5, saw}, {true, kGenericNaN, 0.5, saw},
  };
  for (const Case& c : cases) {
    GenericRig rig(ModuleKind::Oscillator, 1000.0);
    rig.set(oscillator_port::param::kFreq, kPhase * 1000.0);
    if (c.present) rig.set(oscillator_port::param::kWave, c.wave);
    rig.set(oscillator_port::param::kPw, c.pw);
    rig.tick();
    EXPECT_NEAR(rig.out[oscillator_port::out::kSaw], c.expected, 1e-12) << c.present << " " << c.wave << " " << c.pw;
    // The other three outputs carry their own waves whatever the switch selects, so they are
    // checked against the same values in all the cases.
    EXPECT_NEAR(rig.out[oscillator_port::out::kSin], sine, 1e-12);
    EXPECT_NEAR(rig.out[oscillator_port::out::kTri], tri, 1e-12);
    EXPECT_EQ(rig.out[oscillator_port::out::kSqr], 1.0);
  }
  // pw 0.0 held to 0.05 means a phase of 0.3 is already past the pulse.
  GenericRig narrow(ModuleKind::Oscillator, 1000.0);
  narrow.set(oscillator_port::param::kFreq, kPhase * 1000.0);
  narrow.set(oscillator_port::param::kWave, 4.0);
  narrow.set(oscillator_port::param::kPw, 0.0);
  narrow.tick();
  EXPECT_EQ(narrow.out[oscillator_port::out::kSaw], -1.0);
}

TEST(GenericOscillator, AnUnreadSineIsLeftUnwrittenButStillPlaysWhenSelected) {
  constexpr double kPhase = 0.3;
  // Lies outside the -1 to 1 range of the waves, so a port that still reads 7 was certainly not
  // written.
  constexpr double kUntouched = 7.0;
  const double sine = std::sin(2.0 * std::numbers::pi * kPhase);
  const double saw = 2.0 * kPhase - 1.0;
  constexpr std::uint32_t kAll = ~std::uint32_t{0};
  constexpr std::uint32_t kNoSine = kAll & ~(std::uint32_t{1} << oscillator_port::out::kSin);
  struct Case {
    std::uint32_t read;
    bool present;
    double wave;
    double saw_out;
    double sin_out;
  };
  // Selecting the sine while its port is unread must still work it out for the saw output, yet
  // leave the sine port alone. The last row reads no port at all and still expects the triangle on
  // the saw output, because only the sine's own port depends on the read mask.
  const Case cases[] = {
      {kNoSine, true, 2.0, saw, kUntouched}, {kNoSine, true, 0.0, sine, kUntouched},
      {kNoSine, false, 0.0, sine, kUntouched}, {kAll, true, 2.0, saw, sine},
      {0, true, 1.0, std::fabs(kPhase - 0.5) * 4.0 - 1.0, kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "read " << c.read << " wave " << c.present << " " << c.wave);
    GenericRig rig(ModuleKind::Oscillator, 1000.0);
    rig.out_read = c.read;
    rig.out[oscillator_port::out::kSin] = kUntouched;
    rig.set(oscillator_port::param::kFreq, kPhase * 1000.0);
    if (c.present) rig.set(oscillator_port::param::kWave, c.wave);
    rig.tick();
    EXPECT_NEAR(rig.out[oscillator_port::out::kSaw], c.saw_out, 1e-12);
    EXPECT_NEAR(rig.out[oscillator_port::out::kSin], c.sin_out, 1e-12);
  }
}

TEST(GenericOscillator, AMovedWaveSwitchSelectsAtTheNextSample) {
  // The switch's rounding is kept between samples; each move must reach
  // the saw output at once, and a setting that is not a number plays saw.
  const double settings[] = {1.0, 1.0, 3.0, 0.0, 2.6, kGenericNaN, kGenericNaN, 1.2, 4.0};
  GenericRig rig(ModuleKind::Oscillator, 1000.0);
  rig.set(oscillator_port::param::kFreq, 130.0);
  // A width of one half makes the pulse the same as the square, so one formula below serves both
  // wave 3 and wave 4.
  rig.set(oscillator_port::param::kPw, 0.5);
  // The repeated 1.0 plays from the kept rounding. The second NaN must not match the first, and
  // the 1.2 after it shows that a NaN does not stay stuck in the kept setting.
  for (const double setting : settings) {
    rig.set(oscillator_port::param::kWave, setting);
    rig.tick();
    // Taken from the state after the tick, which is the phase the outputs were just made from, so
    // the expected wave needs no phase count of its own.
    const double phase = rig.as<OscillatorState>().phase;
    // 2.6 rounds to 3 and 1.2 to 1; NaN is mapped to 2 here because it should play as the saw.
    const double w = std::isnan(setting) ? 2.0 : std::round(setting);
    const double expected = w == 0.0   ? std::sin(2.0 * std::numbers::pi * phase)
                            : w == 1.0 ? std::fabs(phase - 0.5) * 4.0 - 1.0
                            : w >= 3.0 ? (phase < 0.5 ? 1.0 : -1.0)
                                       : 2.0 * phase - 1.0;
    EXPECT_NEAR(rig.out[oscillator_port::out::kSaw], expected, 1e-12) << setting;
  }
}

TEST(GenericOscillator, SyncRestartsThePhaseOnARiseOnly) {
  GenericRig rig(ModuleKind::Oscillator, 1000.0);
  rig.set(oscillator_port::param::kFreq, 100.0);  // 0.1 a sample
  rig.set(oscillator_port::param::kWave, 2.0);
  rig.plug(oscillator_port::in::kSync, 0.0);
  const auto phase = [&] { return (rig.out[oscillator_port::out::kSaw] + 1.0) / 2.0; };
  // Five steps of 0.1 bring the phase to 0.5, far enough from 0.1 for a restart to show clearly.
  for (int i = 0; i < 5; ++i) rig.tick();
  EXPECT_NEAR(phase(), 0.5, 1e-12);
  rig.in[oscillator_port::in::kSync] = 0.5;  // not above 0.5: no rise
  rig.tick();
  EXPECT_NEAR(phase(), 0.6, 1e-12);
  rig.in[oscillator_port::in::kSync] = 1.0;
  // The phase is cleared and then advanced in the same tick, so a restart reads 0.1 rather than 0.
  rig.tick();
  EXPECT_NEAR(phase(), 0.1, 1e-12);
  rig.tick();  // held high: no second restart
  EXPECT_NEAR(phase(), 0.2, 1e-12);
  // The input has to fall back to 0.5 or below before another rise can count; after that 0.8 is
  // enough, since the edge is at 0.5 and not at full level.
  rig.in[oscillator_port::in::kSync] = 0.0;
  rig.tick();
  rig.in[oscillator_port::in::kSync] = 0.8;
  rig.tick();
  EXPECT_NEAR(phase(), 0.1, 1e-12);
}

// ---- noise ----

TEST(GenericNoise, FirstValuesFollowTheGeneratorFromTheIdSeed) {
  // id "noise1": seed 6 ^ 0x2545F491; x' = x * 1664525 + 1013904223 mod 2^32.
  GenericRig white(ModuleKind::Noise, 48000.0, 60.0, "noise1");
  white.set(noise_port::param::kColour, 0.0);
  white.set(noise_port::param::kLevel, 1.0);
  // The generator moves on before it is read, so the seed itself is never heard: the first value
  // comes from the state checked just below, 0xE32F890A.
  EXPECT_DOUBLE_EQ(white.tick(), 0.7748881578445435);
  EXPECT_EQ(white.as<NoiseState>().state, 0xE32F890Au);
  // State 0x186CE4E1 shifted right by 8 is 1600740, and 1600740 / 8388608 - 1 is about -0.8092.
  EXPECT_DOUBLE_EQ(white.tick(), -0.8091769218444824);
  EXPECT_EQ(white.as<NoiseState>().state, 0x186CE4E1u);

  // Full colour plays four times the low-passed white (coefficient 0.05).
  GenericRig coloured(ModuleKind::Noise, 48000.0, 60.0, "noise1");
  coloured.set(noise_port::param::kColour, 1.0);
  coloured.set(noise_port::param::kLevel, 0.5);
  // The low-pass starts at 0, so its first value is simply 0.05 of the first white value, about
  // 0.0387; the second step moves from there and not from 0.
  const double lp1 = 0.7748881578445435 * 0.05;
  EXPECT_DOUBLE_EQ(coloured.tick(), 4.0 * lp1 * 0.5);
  const double lp2 = lp1 + (-0.8091769218444824 - lp1) * 0.05;
  EXPECT_DOUBLE_EQ(coloured.tick(), 4.0 * lp2 * 0.5);

  // Colour above 1 is held to 1; no level is silence.
  GenericRig over(ModuleKind::Noise, 48000.0, 60.0, "noise1");
  // A colour of 3 left unclamped would give the white part a weight of -2 and the low-passed part
  // 12, so equality with the full colour result shows the clamp at work.
  over.set(noise_port::param::kColour, 3.0);
  over.set(noise_port::param::kLevel, 0.5);
  EXPECT_DOUBLE_EQ(over.tick(), 4.0 * lp1 * 0.5);
  GenericRig mute(ModuleKind::Noise, 48000.0, 60.0, "noise1");
  EXPECT_EQ(mute.tick(), 0.0);
}

TEST(GenericNoise, IdsOfOtherLengthsPlayOtherStreams) {
  GenericRig a(ModuleKind::Noise, 48000.0, 60.0, "n1");
  GenericRig b(ModuleKind::Noise, 48000.0, 60.0, "n2");
  GenericRig c(ModuleKind::Noise, 48000.0, 60.0, "noise");
  for (GenericRig* r : {&a, &b, &c}) r->set(noise_port::param::kLevel, 1.0);
  const double va = a.tick();
  // "n1" and "n2" have the same length and therefore the same seed, so their first values are
  // equal; "noise" is longer and starts elsewhere.
  EXPECT_EQ(va, b.tick());
  EXPECT_NE(va, c.tick());
  for (int i = 0; i < 10000; ++i) {
    const double v = a.tick();
    // The range is half open: the smallest 24-bit value maps to exactly -1 and the largest to just
    // under 1. No colour is set, so this is the plain white noise at level 1.
    ASSERT_GE(v, -1.0);
    ASSERT_LT(v, 1.0);
  }
}

// ---- sample-hold ----

TEST(GenericSampleHold, InternalClockTakesTheInputEachPeriod) {
  GenericRig rig(ModuleKind::SampleHold, 48000.0);
  rig.set(sample_hold_port::param::kRate, 12000.0);  // a quarter of the rate: every 4th sample
  std::vector<double> seen;
  for (int i = 1; i <= 9; ++i) {
    // The input equals the number of the tick, so a held value tells which sample was taken. The
    // clock moves by 0.25, which is exact in binary, and so wraps on ticks 4 and 8 without
    // drifting. No slew is set, so the output follows at once.
    rig.plug(sample_hold_port::in::kIn, i);
    seen.push_back(rig.tick());
  }
  EXPECT_EQ(seen, (std::vector<double>{0, 0, 0, 4, 4, 4, 4, 8, 8}));
}

TEST(GenericSampleHold, RateHasAFloorOfAThousandthOfAHertz) {
  for (bool present : {false, true}) {
    // At a rate of 0.004 samples a second, 0.001 Hz is a quarter a sample.
    GenericRig rig(ModuleKind::SampleHold, 0.004);
    // A missing rate and a negative one must end at the same floor. A negative rate used as it
    // stands would run the clock backwards and the input would not be taken.
    if (present) rig.set(sample_hold_port::param::kRate, -5.0);
    rig.plug(sample_hold_port::in::kIn, 3.0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.tick(), 0.0) << present;
    EXPECT_EQ(rig.tick(), 3.0) << present;
  }
}

TEST(GenericSampleHold, ClockCordTakesTheInputOnRisesOnly) {
  GenericRig rig(ModuleKind::SampleHold, 48000.0);
  rig.set(sample_hold_port::param::kRate, 24000.0);  // ignored with a clock cord
  // The input is the index plus one, so rises at indices 1, 4 and 6 hold 2, 5 and 7. The step from
  // 0.5 to 0.6 is a rise because 0.5 still counts as low, while staying at 1.0 or falling to 0.5
  // takes nothing.
  const double clocks[] = {0.0, 1.0, 1.0, 0.5, 0.6, 0.2, 0.9};
  const double expect[] = {0.0, 2.0, 2.0, 2.0, 5.0, 5.0, 7.0};
  for (int i = 0; i < 7; ++i) {
    rig.plug(sample_hold_port::in::kClk, clocks[i]);
    rig.plug(sample_hold_port::in::kIn, i + 1.0);
    EXPECT_EQ(rig.tick(), expect[i]) << i;
  }
}

TEST(GenericSampleHold, SlewGlidesWithATimeOfAFifthOfASecondAtFull) {
  constexpr double kRate = 48000.0;
  for (double g : {0.5, 1.0, 4.0}) {
    GenericRig rig(ModuleKind::SampleHold, kRate);
    rig.set(sample_hold_port::param::kSlew, g);
    // The clock is high from the first tick, which counts as one rise from the initial 0. The
    // input of 1 is held from then on, and what the output shows is the glide alone.
    rig.plug(sample_hold_port::in::kClk, 1.0);
    rig.plug(sample_hold_port::in::kIn, 1.0);
    // A slew of 4 is held to 1, so it must give the same coefficient as the full setting.
    const double held = std::min(g, 1.0);
    const double coefficient = 1.0 - std::exp(-1.0 / (held * 0.2 * kRate));
    EXPECT_DOUBLE_EQ(rig.tick(), coefficient) << g;
    // The second step covers the same fraction of what is left: the gap after one tick is 1 -
    // coefficient.
    EXPECT_DOUBLE_EQ(rig.tick(), coefficient + (1.0 - coefficient) * coefficient) << g;
  }
}

// ---- ring ----

TEST(GenericRing, BalanceMixesTheScaledInputWithTheProduct) {
  struct Case {
    double xin, yin, x, y, bal, out;
  };
  // Input x scaled is 0.5 * 2 = 1 in all the rows. In the half-way row y is 0.8 * 0.5 = 0.4, so
  // the mix is 0.5 * 1 + 0.5 * 0.4 = 0.7.
  const Case cases[] = {
      {0.5, 0.8, 2.0, 1.0, 0.0, 1.0},    // dry: x alone
      {0.5, 0.8, 2.0, 1.0, 1.0, 0.8},    // full: x * y
      {0.5, 0.8, 2.0, 0.5, 0.5, 0.7},    // half of each: 0.5 + 0.2
      {0.5, 0.8, 2.0, 1.0, 3.0, 0.8},    // balance held to 1
      {0.5, 0.8, 2.0, 1.0, -1.0, 1.0},   // and to 0
  };
  for (const Case& c : cases) {
    GenericRig rig(ModuleKind::Ring);
    rig.plug(ring_port::in::kXin, c.xin);
    rig.plug(ring_port::in::kYin, c.yin);
    rig.set(ring_port::param::kX, c.x);
    rig.set(ring_port::param::kY, c.y);
    rig.set(ring_port::param::kBal, c.bal);
    EXPECT_NEAR(rig.tick(), c.out, 1e-15) << c.bal;
  }
  // With no scale set for x both the dry part and the product are zero, so plugged inputs alone
  // give silence.
  GenericRig bare(ModuleKind::Ring);
  bare.plug(ring_port::in::kXin, 1.0);
  bare.plug(ring_port::in::kYin, 1.0);
  EXPECT_EQ(bare.tick(), 0.0);
}

// ---- filter-bank ----

TEST(GenericFilterBank, DesignMadeOnceEqualsADesignEverySample) {
  constexpr double kRate = 44100.0;
  GenericRig rig(ModuleKind::FilterBank, kRate);
  const double freqs[10] = {125, 125, 250, 500, 1000, 2000, 4000, 8000, 16000, 16000};
  const std::uint64_t kinds[10] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 2};
  // The reference keeps its own history from sample to sample while its coefficients are designed
  // again each time. This works only as long as biquad_design leaves the history fields alone.
  std::array<VoiceBiquad, 10> reference{};
  // Ten different gains, so two bands swapped or left out would change the sum.
  for (std::size_t b = 0; b < 10; ++b) rig.set(filter_bank_port::param::kB0 + b, 0.1 * static_cast<double>(b + 1));
  std::uint32_t x = 12345;
  for (int i = 0; i < 2000; ++i) {
    // A small generator with unsigned wrap-around gives noise that is the same on each run, so a
    // failing sample number can be reproduced.
    x = x * 1103515245u + 12345u;
    const double input = static_cast<double>(x >> 8) / 8388608.0 - 1.0;
    rig.plug(filter_bank_port::in::kIn, input);
    double expected = 0.0;
    for (std::size_t b = 0; b < 10; ++b) {
      biquad_design(reference[b], freqs[b], 2.0, kRate, kinds[b]);
      // The section is written out by hand from its difference equation instead of calling
      // biquad_section_tick, so the section's own arithmetic is checked too.
      const double y = reference[b].b0 * input + reference[b].b1 * reference[b].x1 + reference[b].b2 * reference[b].x2 -
                       reference[b].a1 * reference[b].y1 - reference[b].a2 * reference[b].y2;
      // The older values move first; writing x1 before x2 would put the new input into both
      // places.
      reference[b].x2 = reference[b].x1;
      reference[b].x1 = input;
      reference[b].y2 = reference[b].y1;
      reference[b].y1 = y;
      expected += y * (0.1 * static_cast<double>(b + 1));
    }
    const double got = rig.tick();
    // The comparison is exact, so it holds only while both sides do the same operations in the
    // same order, the summing in band order included. Reordering the arithmetic in the filter can
    // break it without any audible change.
    ASSERT_EQ(got, expected) << "sample " << i;
  }
}

// The steady amplitude of one band alone for a sine (0 Hz: a constant 1).
double generic_band_gain(std::size_t band, double hz, double rate) {
  GenericRig rig(ModuleKind::FilterBank, rate);
  rig.set(filter_bank_port::param::kB0 + band, 1.0);
  double peak = 0.0;
  // One second of samples, whatever the rate.
  const int n = static_cast<int>(rate);
  for (int i = 0; i < n; ++i) {
    // A cosine rather than a sine, because at the Nyquist frequency the cosine alternates between
    // 1 and -1 while a sine would be sampled at its zeros.
    const double input = hz == 0.0 ? 1.0 : std::cos(2.0 * std::numbers::pi * hz * i / rate);
    rig.plug(filter_bank_port::in::kIn, input);
    const double y = rig.tick();
    // Only the second half counts, after the start-up transient has died away; otherwise the first
    // step of the input could set the peak.
    if (i > n / 2) peak = std::max(peak, std::fabs(y));
  }
  return peak;
}

TEST(GenericFilterBank, BandsSitAtTheirFrequencies) {
  struct Case {
    std::size_t band;
    double hz;
    double gain;
    double tolerance;
  };
  const Case cases[] = {
      {0, 0.0, 1.0, 1e-9},        // low-pass: unity at DC
      {1, 125.0, 1.0, 1e-3},      // band-pass: unity at its centre
      {1, 0.0, 0.0, 1e-9},
      {4, 1000.0, 1.0, 1e-3},
      {8, 16000.0, 1.0, 1e-3},
      {9, 24000.0, 1.0, 1e-9},    // high-pass: unity at Nyquist
      {9, 0.0, 0.0, 1e-9},
      {4, 4000.0, 0.0, 0.2},      // two octaves off a Q of 2 is well down
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(generic_band_gain(c.band, c.hz, 48000.0), c.gain, c.tolerance) << c.band << " @ " << c.hz;
  }
  // A band without its gain parameter is left out.
  GenericRig rig(ModuleKind::FilterBank, 48000.0);
  // No band has a gain here, so a constant input must give exactly zero on each sample although
  // the sections themselves run.
  rig.plug(filter_bank_port::in::kIn, 1.0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(rig.tick(), 0.0);
}

// ---- mult, mixer, vca, output ----

TEST(GenericMult, CopiesEachInputToItsFourOutputs) {
  GenericRig rig(ModuleKind::Mult);
  rig.plug(mult_port::in::kA0, 0.25);
  rig.plug(mult_port::in::kB0, -3.0);
  rig.tick();
  // The two inputs have different values, so an output wired to the wrong one shows up.
  const std::array<double, 8> expected{0.25, 0.25, 0.25, 0.25, -3.0, -3.0, -3.0, -3.0};
  for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(rig.out[k], expected[k]) << k;
}

TEST(GenericMixer, SumsLevelsTimesMasterAndInverts) {
  GenericRig rig(ModuleKind::Mixer);
  // The sum is 0.5 + 0.5 + 0 + 8 = 9, halved by the master to 4.5. The numbers are exact in
  // binary, which allows the exact comparison.
  const double ins[4] = {1.0, 2.0, 4.0, 8.0};
  const double lvls[4] = {0.5, 0.25, 0.0, 1.0};
  for (std::size_t i = 0; i < 4; ++i) {
    // Adding an index to the first port works because the four inputs, and likewise the four
    // levels, have consecutive numbers.
    rig.plug(mixer_port::in::kIn1 + i, ins[i]);
    rig.set(mixer_port::param::kLvl1 + i, lvls[i]);
  }
  rig.set(mixer_port::param::kMaster, 0.5);
  rig.tick();
  EXPECT_EQ(rig.out[mixer_port::out::kOut], 4.5);
  EXPECT_EQ(rig.out[mixer_port::out::kInv], -4.5);
  GenericRig silent(ModuleKind::Mixer);  // no master: silence
  silent.plug(mixer_port::in::kIn1, 1.0);
  silent.set(mixer_port::param::kLvl1, 1.0);
  silent.tick();
  EXPECT_EQ(silent.out[mixer_port::out::kOut], 0.0);
}

TEST(GenericVca, GainInDbTimesCvAmountPlusBleed) {
  struct Case {
    const char* name;
    bool gain_present;
    double gain_db;
    bool cv_connected;
    double cv;
    double cv1;
    double bleed;
    double out;  // for an input of 0.5
  };
  // The cases multiply through from an input of 0.5: +20 dB is a gain of 10 and gives 5, -200 dB
  // stops at 0.001 and gives 0.0005, and a cv of 10 is held to 4 and gives 2.
  const Case cases[] = {
      {"no gain is 0 dB, no cv is open", false, 0, false, 0, 0, 0, 0.5},
      {"+20 dB", true, 20.0, false, 0, 0, 0, 5.0},
      {"-6 dB", true, -6.0, false, 0, 0, 0, 0.5 * std::pow(10.0, -0.3)},
      {"floor at -60 dB", true, -200.0, false, 0, 0, 0, 0.0005},
      {"cv times amount", false, 0, true, 0.5, 0.5, 0, 0.125},
      {"amount held to 4", false, 0, true, 10.0, 1.0, 0, 2.0},
      {"amount held to 0", false, 0, true, -1.0, 1.0, 0, 0.0},
      {"a connected cv with no amount closes", false, 0, true, 1.0, 0.0, 0, 0.0},
      {"bleed leaks through closed", false, 0, true, 0.0, 1.0, 0.01, 0.005},
      {"bleed adds to open", false, 0, false, 0, 0, 0.01, 0.505},
  };
  for (const Case& c : cases) {
    GenericRig rig(ModuleKind::Vca);
    rig.context.amp_bleed = c.bleed;
    rig.plug(vca_port::in::kIn, 0.5);
    if (c.gain_present) rig.set(vca_port::param::kGain, c.gain_db);
    if (c.cv_connected) rig.plug(vca_port::in::kCv, c.cv);
    // Set even without a cord, where it must not matter: an unplugged cv leaves the vca open
    // although this amount is 0.
    rig.set(vca_port::param::kCv1, c.cv1);
    EXPECT_NEAR(rig.tick(), c.out, 1e-12) << c.name;
  }
}

TEST(GenericVca, AKeptGainFollowsTheLevelAsItMoves) {
  // The level moving, standing, moving again, through the floor and back:
  // each sample's gain is the one its own level gives; without a state the
  // vca still plays.
  GenericRig rig(ModuleKind::Vca);
  rig.plug(vca_port::in::kIn, 0.5);
  // The repeated -6 uses the kept gain. -200 and -60 both clamp to -60, so the second of them also
  // plays from the kept gain, and the steps after it must leave it again.
  for (const double db : {-6.0, -6.0, 20.0, -200.0, -60.0, 0.0, -6.0}) {
    rig.set(vca_port::param::kGain, db);
    EXPECT_NEAR(rig.tick(), 0.5 * std::pow(10.0, std::max(db, -60.0) / 20.0), 1e-12) << db;
  }
  // Without a GainState the dispatch passes a null `held`, and the gain is worked out directly;
  // +20 dB on 0.5 gives 5.
  rig.state = std::monostate{};
  rig.set(vca_port::param::kGain, 20.0);
  EXPECT_NEAR(rig.tick(), 5.0, 1e-12);
}

TEST(GenericOutput, VolumeScalesBothSidesAndTheVoiceTakesTheirMean) {
  struct Case {
    const char* name;
    bool vol_present;
    double vol;
    bool r_connected;
    double voice;
    double ol;
    double or_;
  };
  // The sides differ, so their mean of 0.375 cannot be confused with either side alone.
  const double l = 0.5;
  const double r = 0.25;
  const double g6 = std::pow(10.0, -6.0 / 20.0);
  const Case cases[] = {
      {"no vol is 0 dB", false, 0, true, 0.375, 0.5, 0.25},
      {"right follows left unplugged", false, 0, false, 0.5, 0.5, 0.5},
      {"-6 dB", true, -6.0, true, 0.375 * g6, 0.5 * g6, 0.25 * g6},
      {"floor at -60 dB", true, -90.0, true, 0.000375, 0.0005, 0.00025},
  };
  for (const Case& c : cases) {
    GenericRig rig(ModuleKind::Output);
    rig.plug(output_port::in::kL, l);
    if (c.r_connected) rig.plug(output_port::in::kR, r);
    if (c.vol_present) rig.set(output_port::param::kVol, c.vol);
    // Set to 2 to cancel the half in the phones mix, which leaves l + r: 0.75 with both plugged
    // and 1.0 when the right side follows the left.
    rig.set(output_port::param::kPhones, 2.0);
    rig.tick();
    EXPECT_NEAR(rig.voice_out, c.voice, 1e-15) << c.name;
    EXPECT_NEAR(rig.out[output_port::out::kOl], c.ol, 1e-15) << c.name;
    EXPECT_NEAR(rig.out[output_port::out::kOr], c.or_, 1e-15) << c.name;
    // The expected phones level has no volume factor, even in the -6 dB and floor cases.
    EXPECT_NEAR(rig.out[output_port::out::kPh], (l + (c.r_connected ? r : l)) * 0.5 * 2.0, 1e-15) << c.name;
  }
}

TEST(GenericOutput, ADropoutLeavesTheVoiceSilentButTheOutputsRun) {
  GenericRig rig(ModuleKind::Output);
  // The rig clears the voice sample before the tick and the module then leaves it alone, so it
  // reads 0 while the left output still carries 0.5.
  rig.context.dropout = true;
  rig.plug(output_port::in::kL, 0.5);
  rig.tick();
  EXPECT_EQ(rig.voice_out, 0.0);
  EXPECT_EQ(rig.out[output_port::out::kOl], 0.5);
}

// ---- filter ----

// The filter's expected design for one case: the cutoff and resonance a
// two-section pair is redesigned with every sample.
struct GenericFilterExpect {
  // The cutoff is what remains after the octaves, the floor and the cap; the resonance is what
  // remains after the loss.
  double cutoff;
  double resonance;
  std::uint64_t mode;
};

void generic_expect_filter(GenericRig& rig, const GenericFilterExpect& e, const std::string& name) {
  VoiceBiquadPair reference{};
  // The mode lives in the pair and is not an argument of the tick, so it has to be set before the
  // first design.
  reference.mode = e.mode;
  std::uint32_t x = 99;
  for (int i = 0; i < 256; ++i) {
    x = x * 1103515245u + 12345u;
    const double input = static_cast<double>(x >> 8) / 8388608.0 - 1.0;
    // The signal is split over both inputs, so a filter that read just one of them would play at
    // half level.
    rig.in[filter_port::in::kIn1] = input * 0.5;
    rig.in[filter_port::in::kIn2] = input * 0.5;
    // Called with the settings on each sample, where the module skips the design while they hold;
    // the exact match below shows that skipping changes nothing.
    const double expected = biquad_pair_tick(reference, input * 0.5 + input * 0.5, e.cutoff, e.resonance,
                                             rig.context.sample_rate)
                                .four_pole;
    const double got = rig.tick();
    // Equality alone would accept two equal infinities, so a blown-up filter is caught here first.
    ASSERT_TRUE(std::isfinite(got)) << name;
    ASSERT_EQ(got, expected) << name << " sample " << i;
  }
}

TEST(GenericFilter, CutoffMovesByOctavesFromCordsAndKey) {
  struct Case {
    const char* name;
    double cut, range, env, cv1, cv, cv2, key_in, key;
    double emph, loss;
    double mode;
    GenericFilterExpect expect;
  };
  // The amounts are chosen to give whole octaves: 0.5 * 4 * 0.5 is one up, to 2000 Hz, and 0.25 *
  // 4 * -1 is one down, to 500 Hz. Ten octaves above 1000 Hz would be 1024000 Hz and stops at the
  // cap. A NaN emphasis never matches the last design, so that case redesigns on each sample and
  // is expected to play as no resonance.
  const Case cases[] = {
      {"cut alone", 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {1000, 0, 0}},
      {"range in octaves", 1000, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, {2000, 0, 0}},
      {"env amount times 4 times cv1", 1000, 0, 0.5, 0.5, 0, 0, 0, 0, 0, 0, 0, {2000, 0, 0}},
      {"cv amount times 4 times cv2", 1000, 0, 0, 0, 0.25, -1.0, 0, 0, 0, 0, 0, {500, 0, 0}},
      {"key input times key", 1000, 0, 0, 0, 0, 0, 2.0, 0.5, 0, 0, 0, {2000, 0, 0}},
      {"floor at 10 Hz", 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {10, 0, 0}},
      {"cap at 0.45 x rate", 1000, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, {21600, 0, 0}},
      {"emph less the resonance loss", 1000, 0, 0, 0, 0, 0, 0, 0, 1.0, 0.25, 0, {1000, 0.75, 0}},
      {"emph not a number", 1000, 0, 0, 0, 0, 0, 0, 0, kGenericNaN, 0, 0, {1000, 0, 0}},
      {"mode 1 band-pass", 1000, 0, 0, 0, 0, 0, 0, 0, 0.5, 0, 1, {1000, 0.5, 1}},
      {"mode 2 high-pass", 1000, 0, 0, 0, 0, 0, 0, 0, 0.5, 0, 2, {1000, 0.5, 2}},
      {"mode 4 wraps to band-pass", 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, {1000, 0, 1}},
      {"mode 1.6 rounds to high-pass", 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.6, {1000, 0, 2}},
      {"negative mode is low-pass", 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, -2, {1000, 0, 0}},
  };
  for (const Case& c : cases) {
    GenericRig rig(ModuleKind::Filter, 48000.0);
    rig.context.resonance_loss = c.loss;
    rig.set(filter_port::param::kCut, c.cut);
    rig.set(filter_port::param::kRange, c.range);
    rig.set(filter_port::param::kEnv, c.env);
    rig.set(filter_port::param::kCv, c.cv);
    rig.set(filter_port::param::kKey, c.key);
    rig.set(filter_port::param::kEmph, c.emph);
    rig.set(filter_port::param::kMode, c.mode);
    rig.plug(filter_port::in::kCv1, c.cv1);
    rig.plug(filter_port::in::kCv2, c.cv2);
    rig.plug(filter_port::in::kKey, c.key_in);
    rig.plug(filter_port::in::kIn1, 0.0);
    rig.plug(filter_port::in::kIn2, 0.0);
    generic_expect_filter(rig, c.expect, c.name);
  }
}

TEST(GenericFilter, HeldSettingsPlayAsARedesignEverySample) {
  // Settings that hold, move, and come back: each sample must match a pair
  // designed afresh for that sample's settings.
  struct Span {
    double cut, emph, mode, loss;
  };
  // Each of the first four moves changes one thing the design depends on: mode, cut, emphasis,
  // then loss. A setting missing from the filter's comparison would leave old coefficients in
  // place. The later rows go back to the start, try mode 3, which wraps to 0, and try a cut of 3
  // Hz, which is raised to 10.
  const Span spans[] = {{800, 0.2, 0, 0}, {800, 0.2, 1, 0},   {1600, 0.2, 1, 0}, {1600, 0.9, 1, 0},
                        {1600, 0.9, 1, 0.5}, {800, 0.2, 0, 0}, {800, 0.2, 3, 0}, {3, 0.2, 0, 0}};
  GenericRig rig(ModuleKind::Filter, 48000.0);
  // One reference runs through all the spans, so its history carries over each change; a module
  // that cleared its history on a redesign would differ.
  VoiceBiquadPair reference{};
  std::uint32_t x = 7;
  int i = 0;
  for (const Span& span : spans) {
    rig.set(filter_port::param::kCut, span.cut);
    rig.set(filter_port::param::kEmph, span.emph);
    rig.set(filter_port::param::kMode, span.mode);
    rig.context.resonance_loss = span.loss;
    reference.mode = static_cast<std::uint64_t>(span.mode) % 3;
    // Forty samples a span means one design and then many samples played from the kept
    // coefficients.
    for (int k = 0; k < 40; ++k, ++i) {
      x = x * 1103515245u + 12345u;
      const double input = static_cast<double>(x >> 8) / 8388608.0 - 1.0;
      rig.plug(filter_port::in::kIn1, input);
      const double expected = biquad_pair_tick(reference, input, std::max(span.cut, 10.0),
                                               span.emph * (1.0 - span.loss), 48000.0)
                                  .four_pole;
      ASSERT_EQ(rig.tick(), expected) << "sample " << i;
    }
  }
}

TEST(GenericFilter, OctavesMovingFromSampleToSamplePlayAsARedesignEverySample) {
  // The octaves' power of two is kept while they hold: octaves that hold,
  // move every sample and come back must each give the cutoff they ask for.
  const double octaves[] = {0.0, 0.0, 0.5, 0.5, -1.25, 0.5, 2.0, 0.0, 0.0, 3.0, -0.0};
  GenericRig rig(ModuleKind::Filter, 48000.0);
  rig.set(filter_port::param::kCut, 900.0);
  rig.set(filter_port::param::kEmph, 0.3);
  // 0.25 times the fixed factor of 4 is 1, so the cv2 input reads directly as octaves.
  rig.set(filter_port::param::kCv, 0.25);
  VoiceBiquadPair reference{};
  std::uint32_t x = 11;
  // The values hold, jump both ways and return. The last one, -0.0, compares equal to 0.0 and both
  // give a ratio of 1, though 3.0 just before it forces a fresh calculation.
  for (std::size_t i = 0; i < std::size(octaves); ++i) {
    x = x * 1103515245u + 12345u;
    const double input = static_cast<double>(x >> 8) / 8388608.0 - 1.0;
    rig.plug(filter_port::in::kIn1, input);
    rig.plug(filter_port::in::kCv2, octaves[i]);  // times cv 0.25 times 4: the octaves
    const double expected =
        biquad_pair_tick(reference, input, 900.0 * std::exp2(octaves[i]), 0.3, 48000.0).four_pole;
    ASSERT_EQ(rig.tick(), expected) << "sample " << i;
  }
}

TEST(GenericFilter, ModesPassTheirBandsAtDcAndNyquist) {
  struct Case {
    double mode;
    double dc;
    double nyquist;
  };
  // Mode 3 wraps to low-pass and mode 5 to high-pass, so they must repeat the rows of modes 0 and
  // 2.
  const Case cases[] = {{0, 1, 0}, {1, 0, 0}, {2, 0, 1}, {3, 1, 0}, {5, 0, 1}};
  for (const Case& c : cases) {
    for (bool alternate : {false, true}) {
      GenericRig rig(ModuleKind::Filter, 48000.0);
      rig.set(filter_port::param::kCut, 2000.0);
      rig.set(filter_port::param::kMode, c.mode);
      double peak = 0.0;
      for (int i = 0; i < 4000; ++i) {
        // A constant 1 is a tone at 0 Hz, and a sign that flips on each sample is a tone at the
        // Nyquist frequency.
        rig.plug(filter_port::in::kIn1, alternate && (i % 2 != 0) ? -1.0 : 1.0);
        const double y = rig.tick();
        // The first 3000 samples are left for the filter to settle, since the step at the start
        // would otherwise set the peak.
        if (i > 3000) peak = std::max(peak, std::fabs(y));
      }
      EXPECT_NEAR(peak, alternate ? c.nyquist : c.dc, 1e-6) << c.mode << " " << alternate;
    }
  }
}

TEST(GenericFilter, AtAFifteenHertzRateTheCapWinsOverTheFloorAndStaysFinite) {
  // 0.45 x 15 = 6.75 Hz, below the 10 Hz floor: the cap decides.
  for (double cut : {1.0, 8.0, 1000.0}) {
    GenericRig rig(ModuleKind::Filter, 15.0);
    rig.set(filter_port::param::kCut, cut);
    rig.set(filter_port::param::kEmph, 1.0);
    rig.plug(filter_port::in::kIn1, 0.0);
    // All three cuts land on 6.75 Hz. With the clamps in the other order they would land on 10 Hz,
    // above half the sample rate of 15.
    generic_expect_filter(rig, {6.75, 1.0, 0}, "cut " + std::to_string(cut));
  }
}

// ---- keyboard ----

TEST(GenericKeyboard, CvIsTheNoteInOctavesPlusOctAndPitch) {
  struct Case {
    double note, oct, pitch, cv;
  };
  // Octaves and semitones add up on top of the note: note 48 is -1, two octaves make it 1, and -12
  // semitones bring it back to 0.
  const Case cases[] = {{60, 0, 0, 0.0}, {72, 0, 0, 1.0}, {54, 0, 0, -0.5}, {60, -1, 0, -1.0}, {60, 0, 6, 0.5}, {48, 2, -12, 0.0}};
  for (const Case& c : cases) {
    GenericRig rig(ModuleKind::Keyboard, 48000.0, c.note);
    rig.set(keyboard_port::param::kOct, c.oct);
    rig.set(keyboard_port::param::kPitch, c.pitch);
    EXPECT_DOUBLE_EQ(rig.tick(), c.cv) << c.note << " " << c.oct << " " << c.pitch;
  }
  // With neither control set the cv is that of the note alone, 7 semitones above 60.
  GenericRig bare(ModuleKind::Keyboard, 48000.0, 67.0);
  EXPECT_DOUBLE_EQ(bare.tick(), 7.0 / 12.0);
}

TEST(GenericKeyboard, GlideStepsFasterForFarTargetsAndLandsExactly) {
  // Glide 0.01 s at 1000 Hz: a base step of 0.1 octave a sample, times
  // min(|distance| + 1, 4).
  GenericRig near(ModuleKind::Keyboard, 1000.0);
  near.set(keyboard_port::param::kGlide, 0.01);
  near.set(keyboard_port::param::kOct, 1.0);
  // The target is one octave away, so the factor is 1 + 1 = 2 and the step 0.2. At the next sample
  // 0.8 is left and the factor drops to 1.8.
  EXPECT_NEAR(near.tick(), 0.2, 1e-12);
  EXPECT_NEAR(near.tick(), 0.2 + 1.8 * 0.1, 1e-12);
  for (int i = 0; i < 100; ++i) near.tick();
  // Compared exactly: the glide has to stop on the target, not keep stepping around it or stop
  // just short.
  EXPECT_EQ(near.out[keyboard_port::out::kCv], 1.0);

  GenericRig far(ModuleKind::Keyboard, 1000.0);
  far.set(keyboard_port::param::kGlide, 0.01);
  far.set(keyboard_port::param::kOct, 5.0);
  // Five octaves away the factor would be 6 but is held to 4, which gives 0.4.
  EXPECT_NEAR(far.tick(), 0.4, 1e-12);
}

TEST(GenericKeyboard, TriggerIsHighOnTheVoicesFirstTwoSamples) {
  GenericRig rig(ModuleKind::Keyboard);
  const double expected[] = {1, 1, 0, 0, 0};
  // The gate stays high throughout while the trigger is high for two samples only, so the two
  // outputs are shown to be independent.
  for (double e : expected) {
    rig.tick();
    EXPECT_EQ(rig.out[keyboard_port::out::kTrig], e);
    EXPECT_EQ(rig.out[keyboard_port::out::kGate], 1.0);
  }
  EXPECT_EQ(rig.as<KeyboardState>().trigger, 0u);  // spent, not wrapped round
  // The gate output follows the context's gate on the same sample.
  rig.context.gate = 0.0;
  rig.tick();
  EXPECT_EQ(rig.out[keyboard_port::out::kGate], 0.0);

  // A voice that is already running gives no trigger.
  GenericRig late(ModuleKind::Keyboard);
  // The trigger depends on the sample number of the voice and not on the module's own first tick,
  // so a fresh state met at sample 5 stays quiet.
  late.context.n = 5;
  late.tick();
  EXPECT_EQ(late.out[keyboard_port::out::kTrig], 0.0);
  EXPECT_EQ(late.as<KeyboardState>().trigger, 0u);
}

// ---- envelope ----

// An envelope at 1000 Hz, so times in seconds are thousands of samples.
GenericRig generic_envelope(double att, double dec, double sus, double rel, double mode = 0.0) {
  GenericRig rig(ModuleKind::Envelope, 1000.0);
  rig.set(envelope_port::param::kAtt, att);
  rig.set(envelope_port::param::kDec, dec);
  rig.set(envelope_port::param::kSus, sus);
  rig.set(envelope_port::param::kRel, rel);
  rig.set(envelope_port::param::kMode, mode);
  return rig;
}

TEST(GenericEnvelope, AttackRampsOverItsLengthThenDecayFallsTenfoldPerDecSeconds) {
  GenericRig rig = generic_envelope(0.01, 0.1, 0.25, 0.2);
  // An attack of 0.01 s is ten samples at this rate and rises by a tenth a tick, with the first
  // step already on the first tick.
  for (int k = 1; k < 10; ++k) EXPECT_NEAR(rig.tick(), k / 10.0, 1e-15) << k;
  EXPECT_EQ(rig.tick(), 1.0);
  // The stage changes in the same tick that reaches full level, so the next tick is the first
  // sample of the decay.
  EXPECT_EQ(rig.as<EnvelopeState>().stage, kEnvelopeDecay);
  // These 99 ticks and the one in the check below make 100 samples of decay. From 1 to a sustain
  // of 0.25 the distance is 0.75, and a tenth of it leaves 0.325.
  for (int k = 0; k < 99; ++k) rig.tick();
  // 100 samples (0.1 s) into the decay, the distance to sustain is a tenth.
  EXPECT_NEAR(rig.tick(), 0.75 * 0.1 + 0.25, 1e-12);
  for (int k = 0; k < 100; ++k) rig.tick();
  EXPECT_NEAR(rig.out[0], 0.75 * 0.01 + 0.25, 1e-12);
}

TEST(GenericEnvelope, TheCarriedFallStaysWithinOneE12OfTheExactOneThroughLongStages) {
  // A decay held for fifty seconds at 48 kHz, past hundreds of
  // re-anchorings, then a release, sample by sample beside the envelope that
  // works out every fall with exp.
  GenericRig fast(ModuleKind::Envelope, 48000.0);
  GenericRig exact(ModuleKind::Envelope, 48000.0);
  // The only difference between the two envelopes: this one works each fall out with exp, the
  // other carries it on by a factor.
  exact.context.exact_formulas = true;
  double worst = 0.0;
  for (GenericRig* rig : {&fast, &exact}) {
    rig->set(envelope_port::param::kAtt, 0.001);
    rig->set(envelope_port::param::kDec, 60.0);
    rig->set(envelope_port::param::kSus, 0.2);
    rig->set(envelope_port::param::kRel, 30.0);
  }
  for (int k = 0; k < 48000 * 60; ++k) {
    // The gate falls after 50 of the 60 seconds, which leaves ten seconds of release. With a
    // release time of 30 s that is a third of the way to a tenth, so the level is still around
    // 0.15 at the end.
    if (k == 48000 * 50) fast.context.gate = exact.context.gate = 0.0;
    worst = std::max(worst, std::fabs(fast.tick() - exact.tick()));
  }
  EXPECT_EQ(fast.as<EnvelopeState>().stage, kEnvelopeRelease);
  EXPECT_GT(exact.out[0], 0.01);  // still falling: the comparison means something
  EXPECT_LT(worst, 1e-12);
}

TEST(GenericEnvelope, DecayScaleStretchesTheDecay) {
  GenericRig rig = generic_envelope(0.0, 0.1, 0.0, 0.2);
  rig.context.decay_scale = 2.0;
  EXPECT_EQ(rig.tick(), 1.0);  // no attack: full at once
  // A scale of 2 turns the 100 samples of the decay into 200: 199 here and one in the check, which
  // with a sustain of 0 leaves a tenth.
  for (int k = 0; k < 199; ++k) rig.tick();
  EXPECT_NEAR(rig.tick(), 0.1, 1e-12);
}

TEST(GenericEnvelope, ReleaseFallsTenfoldPerRelSecondsFromWhereTheGateFell) {
  GenericRig rig = generic_envelope(0.01, 0.1, 0.5, 0.05);
  // Five of the ten attack samples, so the gate falls at level 0.5. The release has to start there
  // and not at full level or at the sustain; 50 samples later a tenth of it, 0.05, remains.
  for (int k = 0; k < 5; ++k) rig.tick();  // half way up
  EXPECT_NEAR(rig.out[0], 0.5, 1e-15);
  rig.context.gate = 0.0;
  for (int k = 0; k < 49; ++k) rig.tick();
  EXPECT_EQ(rig.as<EnvelopeState>().stage, kEnvelopeRelease);
  EXPECT_NEAR(rig.tick(), 0.05, 1e-12);
}

TEST(GenericEnvelope, ZeroTimesJumpAtOnce) {
  GenericRig rig = generic_envelope(0.0, 0.0, 0.3, 0.0);
  // A zero time still takes its turn: full level on one sample, the sustain on the next. The
  // stages do not collapse into one tick.
  EXPECT_EQ(rig.tick(), 1.0);
  EXPECT_EQ(rig.tick(), 0.3);
  rig.context.gate = 0.0;
  EXPECT_EQ(rig.tick(), 0.0);
}

TEST(GenericEnvelope, OnlyModeZeroReleasesOnAFall) {
  for (double mode : {0.0, 1.0, 2.0}) {
    GenericRig rig = generic_envelope(0.0, 0.0, 0.6, 0.0, mode);
    // Two ticks take the envelope through the attack and on to the sustain, so the gate falls
    // while it stands at 0.6; modes 1 and 2 then stay there.
    rig.tick();
    rig.tick();
    rig.context.gate = 0.0;
    rig.tick();
    EXPECT_EQ(rig.out[0], mode == 0.0 ? 0.0 : 0.6) << mode;
  }
}

TEST(GenericEnvelope, ModeTwoRestartsAnIdleEnvelopeWhileTheGateIsHigh) {
  // An attack time that is not a number keeps the envelope reconfiguring,
  // which leaves it idle every sample: mode 2 attacks again, mode 0 waits
  // for the next rise.
  for (double mode : {0.0, 2.0}) {
    GenericRig rig = generic_envelope(kGenericNaN, 0.0, 1.0, 0.0, mode);
    EXPECT_EQ(rig.tick(), 1.0) << mode;
    // The gate has been high since the first tick, so there is no new rise to wake mode 0, while
    // mode 2 needs only the level of the gate.
    EXPECT_EQ(rig.tick(), mode == 2.0 ? 1.0 : 0.0) << mode;
  }
}

TEST(GenericEnvelope, GateComesFromManThenGateThenTrigThenTheKey) {
  struct Case {
    const char* name;
    double man;
    bool gate_connected;
    double gate_in;
    bool trig_connected;
    double trig_in;
    double key_gate;
    bool opens;
  };
  // The sources below the deciding one often say the opposite, so a wrong order shows: in "gate
  // input over key" the cord is low while the key is down, and the envelope must stay shut. A
  // plugged cord decides even when it carries 0.
  const Case cases[] = {
      {"key", 0, false, 0, false, 0, 1, true},
      {"key up", 0, false, 0, false, 0, 0, false},
      {"gate input over key", 0, true, 0, false, 0, 1, false},
      {"gate input open", 0, true, 1, false, 0, 0, true},
      {"trig input over key", 0, false, 0, true, 0, 1, false},
      {"gate input over trig", 0, true, 0, true, 0, 1, false},
      {"man over all", 1, true, 0, false, 0, 0, true},
  };
  for (const Case& c : cases) {
    // No attack and a full sustain make the first tick read 1 or 0 according to the gate alone.
    GenericRig rig = generic_envelope(0.0, 0.0, 1.0, 0.0);
    rig.set(envelope_port::param::kMan, c.man);
    rig.context.gate = c.key_gate;
    if (c.gate_connected) rig.plug(envelope_port::in::kGate, c.gate_in);
    if (c.trig_connected) rig.plug(envelope_port::in::kTrig, c.trig_in);
    EXPECT_EQ(rig.tick(), c.opens ? 1.0 : 0.0) << c.name;
  }
}

TEST(GenericEnvelope, TriggerRestartsTheAttackAtOnce) {
  GenericRig rig = generic_envelope(0.01, 0.0, 0.5, 0.0);
  rig.plug(envelope_port::in::kGate, 1.0);
  rig.plug(envelope_port::in::kTrig, 0.0);
  // Ten samples of attack and a decay that jumps, so after twenty ticks the envelope rests at its
  // sustain of 0.5.
  for (int k = 0; k < 20; ++k) rig.tick();
  EXPECT_EQ(rig.out[0], 0.5);
  rig.in[envelope_port::in::kTrig] = 1.0;
  // The restart climbs from 0 and not from the 0.5 it stood at: the first of ten attack steps is
  // 0.1.
  EXPECT_NEAR(rig.tick(), 0.1, 1e-15);  // the first attack step in the same sample
  EXPECT_NEAR(rig.tick(), 0.2, 1e-15);  // held high: no second restart
  // An attack shorter than two samples jumps to full and decays next.
  GenericRig short_attack = generic_envelope(0.001, 0.0, 0.5, 0.0);
  short_attack.plug(envelope_port::in::kGate, 1.0);
  for (int k = 0; k < 5; ++k) short_attack.tick();
  short_attack.plug(envelope_port::in::kTrig, 1.0);
  EXPECT_EQ(short_attack.tick(), 1.0);
  EXPECT_EQ(short_attack.as<EnvelopeState>().stage, kEnvelopeDecay);
  EXPECT_EQ(short_attack.tick(), 0.5);
}

TEST(GenericEnvelope, TimesChangedDuringANoteWaitUntilIdle) {
  GenericRig rig = generic_envelope(0.01, 0.1, 0.5, 0.1);
  for (int k = 0; k < 3; ++k) rig.tick();
  // The new time would make the attack 100 samples. The fourth tick still reads 0.4 and the tenth
  // 1.0, so the ten samples fixed at the start of the note stay in force.
  rig.set(envelope_port::param::kAtt, 0.1);  // ten times slower, held gate
  EXPECT_NEAR(rig.tick(), 0.4, 1e-15);
  for (int k = 0; k < 5; ++k) rig.tick();
  EXPECT_NEAR(rig.out[0], 0.9, 1e-15);
  EXPECT_EQ(rig.tick(), 1.0);
  EXPECT_EQ(rig.as<EnvelopeState>().attack_length, 10u);

  // While idle (no key yet) a change is taken at once.
  GenericRig idle = generic_envelope(0.01, 0.1, 0.5, 0.1);
  idle.context.gate = 0.0;
  idle.tick();
  // With the gate low the envelope is idle and takes the new 0.02 s at the next tick; the attack
  // is then 20 samples, and its first step 1 / 20.
  idle.set(envelope_port::param::kAtt, 0.02);
  idle.tick();
  idle.context.gate = 1.0;
  EXPECT_NEAR(idle.tick(), 0.05, 1e-15);
  EXPECT_EQ(idle.as<EnvelopeState>().attack_length, 20u);
}

// ---- sequencer ----

// A sequencer with row values a = 0.1 x (step + 1), b = -a, c = 0.5.
GenericRig generic_sequencer() {
  GenericRig rig(ModuleKind::Sequencer);
  for (std::size_t i = 0; i < 8; ++i) {
    rig.set(sequencer_port::param::kA1 + i, 0.1 * static_cast<double>(i + 1));
    rig.set(sequencer_port::param::kB1 + i, -0.1 * static_cast<double>(i + 1));
    rig.set(sequencer_port::param::kC1 + i, 0.5);
  }
  return rig;
}

TEST(GenericSequencer, OutputsAreTwiceTheRowsOfTheCurrentStep) {
  GenericRig rig = generic_sequencer();
  // Starting on step 2 makes row a 0.1 * 3 = 0.3, which the output doubles to 0.6.
  rig.state = SequencerState{.step = 2};
  rig.set(sequencer_port::param::kMode, 1.0);  // manual: stays put
  rig.tick();
  EXPECT_NEAR(rig.out[sequencer_port::out::kA], 0.6, 1e-15);
  EXPECT_NEAR(rig.out[sequencer_port::out::kB], -0.6, 1e-15);
  EXPECT_EQ(rig.out[sequencer_port::out::kC], 1.0);
  EXPECT_EQ(rig.out[sequencer_port::out::kGate], 0.0);
  // The step is an optional that stays empty until the sequencer reports one, and an empty one
  // does not equal 2, so this also checks that it was reported.
  EXPECT_EQ(rig.sequencer_step, 2u);
  GenericRig bare(ModuleKind::Sequencer);
  bare.set(sequencer_port::param::kMode, 1.0);
  bare.tick();
  EXPECT_EQ(bare.out[sequencer_port::out::kA], 0.0);
}

// The steps a sequencer stands on over a run of samples, and its gate.
struct GenericSteps {
  std::vector<std::uint64_t> steps;
  std::vector<double> gates;
};

TEST(GenericSequencer, ClockCordStepsThroughTheActiveStepsOnRises) {
  struct Case {
    const char* name;
    double len;  // < 0: no len parameter
    std::vector<std::size_t> switched_on;
    std::vector<std::uint64_t> steps;  // after each rise
  };
  // The steps listed are those after each rise, starting from step 0. A length of 2.6 rounds to 3
  // and wraps after step 2. With 1 and 3 switched out of four, only 0 and 2 remain and alternate.
  const Case cases[] = {
      {"eight steps", -1, {}, {1, 2, 3, 4, 5, 6, 7, 0, 1}},
      {"len 4", 4, {}, {1, 2, 3, 0, 1}},
      {"len rounds", 2.6, {}, {1, 2, 0, 1}},
      {"len held to 1", 0, {}, {0, 0}},
      {"len held to 8", 20, {}, {1, 2, 3, 4, 5, 6, 7, 0}},
      {"switched steps are skipped", 4, {1, 3}, {2, 0, 2}},
      {"switch beyond len does nothing", 3, {5}, {1, 2, 0}},
  };
  for (const Case& c : cases) {
    GenericRig rig = generic_sequencer();
    if (c.len >= 0) rig.set(sequencer_port::param::kLen, c.len);
    // A switch at 1 takes its step out, and 0 leaves it in.
    for (std::size_t sw = 0; sw < 8; ++sw) rig.set(sequencer_port::param::kSw1 + sw, 0.0);
    for (std::size_t sw : c.switched_on) rig.set(sequencer_port::param::kSw1 + sw, 1.0);
    rig.plug(sequencer_port::in::kClk, 0.0);
    // A first tick with the clock low shows that the sequencer begins on step 0 with its gate
    // closed, before any rise has moved it.
    rig.tick();
    EXPECT_EQ(rig.sequencer_step, 0u) << c.name;
    EXPECT_EQ(rig.out[sequencer_port::out::kGate], 0.0) << c.name;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      rig.in[sequencer_port::in::kClk] = 1.0;
      rig.tick();
      EXPECT_EQ(rig.sequencer_step, c.steps[i]) << c.name << " rise " << i;
      EXPECT_EQ(rig.out[sequencer_port::out::kGate], 1.0) << c.name;
      EXPECT_NEAR(rig.out[sequencer_port::out::kA], 0.2 * static_cast<double>(c.steps[i] + 1), 1e-15);
      rig.tick();  // held: no second step
      EXPECT_EQ(rig.sequencer_step, c.steps[i]) << c.name;
      // A clock at 0.5 counts as low: it closes the gate and makes the next 1.0 a rise again.
      rig.in[sequencer_port::in::kClk] = 0.5;
      rig.tick();
      EXPECT_EQ(rig.out[sequencer_port::out::kGate], 0.0) << c.name;
    }
  }
}

TEST(GenericSequencer, WithoutAClockCordItWalksTheHalfBeatsWhileTheTransportRuns) {
  GenericRig rig = generic_sequencer();
  rig.set(sequencer_port::param::kLen, 4.0);
  rig.context.playing = true;
  // Four samples per half beat.
  const std::int64_t indices[] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 5, -1};
  const std::uint64_t steps[] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 0, 1, 3};
  for (std::size_t i = 0; i < std::size(indices); ++i) {
    // Quarters of a half beat, matching the four samples that each index lasts in the first
    // sixteen entries.
    const double half_beats = static_cast<double>(indices[i]) + static_cast<double>(i % 4) * 0.25;
    rig.context.half_beats = half_beats;
    rig.context.half_beat_index = indices[i];
    // The transport's clock is high for the first half of each half beat, and without a cord the
    // gate follows it.
    rig.context.clock_high = half_beats - std::trunc(half_beats) < 0.5 ? 1.0 : 0.0;
    rig.tick();
    // The step is the index wrapped to the length of 4, so 4 gives 0 and 5 gives 1. A plain
    // remainder of -1 would be negative; the expected 3 shows that positions before zero wrap
    // downwards.
    EXPECT_EQ(rig.sequencer_step, steps[i]) << i;
    EXPECT_EQ(rig.out[sequencer_port::out::kGate], i < 16 && i % 4 < 2 ? 1.0 : rig.context.clock_high) << i;
  }
  // Stopped: the gate closes and the step stays.
  rig.context.playing = false;
  // Index 1 would mean step 1 if the transport ran. While it is stopped the step has to stay on 3,
  // and a high clock must not open the gate.
  rig.context.half_beat_index = 1;
  rig.context.clock_high = 1.0;
  rig.tick();
  EXPECT_EQ(rig.sequencer_step, 3u);
  EXPECT_EQ(rig.out[sequencer_port::out::kGate], 0.0);
}

TEST(GenericSequencer, ManualModesHoldTheStepOnAnActiveOne) {
  GenericRig rig = generic_sequencer();
  rig.set(sequencer_port::param::kMode, 1.0);
  // Steps 0 and 1 are both switched out, so standing on step 0 is not allowed and the sequencer
  // moves to step 2 without any clock.
  rig.set(sequencer_port::param::kSw1, 1.0);
  rig.set(sequencer_port::param::kSw1 + 1, kGenericNaN);  // a switch that is not a number is on
  // A rising clock cord and a running transport are both offered, and a manual mode has to ignore
  // them: one more step would land on 3.
  rig.plug(sequencer_port::in::kClk, 1.0);
  rig.context.playing = true;
  rig.tick();
  EXPECT_EQ(rig.sequencer_step, 2u);
  EXPECT_EQ(rig.out[sequencer_port::out::kGate], 0.0);
}

TEST(GenericSequencer, NextStepsOnEitherEdgeExceptInModeTwo) {
  for (double mode : {0.0, 1.0, 2.0}) {
    GenericRig rig = generic_sequencer();
    rig.set(sequencer_port::param::kMode, mode);
    rig.set(sequencer_port::param::kLen, 3.0);
    rig.plug(sequencer_port::in::kClk, 0.0);
    // A tick before "next" is touched lets the sequencer see it low, so the first 1.0 is an edge.
    rig.tick();
    std::vector<std::uint64_t> seen;
    // The changes are up, none, down, up, down: four edges, which walk 1, 2, 0, 1 through a length
    // of 3 and leave the counter at 4. The repeated 1.0 must not step.
    for (double next : {1.0, 1.0, 0.0, 1.0, 0.0}) {
      rig.set(sequencer_port::param::kNext, next);
      rig.tick();
      seen.push_back(*rig.sequencer_step);
    }
    const std::vector<std::uint64_t> expected =
        mode == 2.0 ? std::vector<std::uint64_t>{0, 0, 0, 0, 0} : std::vector<std::uint64_t>{1, 1, 2, 0, 1};
    EXPECT_EQ(seen, expected) << mode;
    EXPECT_EQ(rig.as<SequencerState>().counter, mode == 2.0 ? 0u : 4u) << mode;
  }
}

TEST(GenericSequencer, NextFromASwitchedStepGoesToTheSecondActiveStep) {
  GenericRig rig = generic_sequencer();
  rig.set(sequencer_port::param::kMode, 2.0);  // stays on a switched step
  rig.set(sequencer_port::param::kLen, 5.0);
  rig.set(sequencer_port::param::kSw1 + 3, 1.0);
  rig.state = SequencerState{.step = 3};
  rig.plug(sequencer_port::in::kClk, 0.0);
  rig.tick();
  // Mode 2 ignores "next", so the mode has to change before the button is pressed.
  rig.set(sequencer_port::param::kMode, 0.0);
  rig.set(sequencer_port::param::kNext, 1.0);
  rig.tick();
  EXPECT_EQ(rig.sequencer_step, 1u);  // active steps 0, 1, 2, 4: the second is 1
}

TEST(GenericSequencer, ResetInputAndResetKeyReturnToTheFirstStep) {
  GenericRig rig = generic_sequencer();
  rig.plug(sequencer_port::in::kClk, 0.0);
  rig.plug(sequencer_port::in::kRst, 0.0);
  // Three full clock cycles bring both the step and the counter to 3, so the reset below has
  // something to clear in each.
  for (int i = 0; i < 3; ++i) {
    rig.in[sequencer_port::in::kClk] = 1.0;
    rig.tick();
    rig.in[sequencer_port::in::kClk] = 0.0;
    rig.tick();
  }
  EXPECT_EQ(rig.sequencer_step, 3u);
  EXPECT_EQ(rig.as<SequencerState>().counter, 3u);
  rig.in[sequencer_port::in::kRst] = 1.0;
  rig.tick();
  EXPECT_EQ(rig.sequencer_step, 0u);
  EXPECT_EQ(rig.as<SequencerState>().counter, 0u);
  // A reset and a clock rise together: the reset first, then the step.
  rig.in[sequencer_port::in::kRst] = 0.0;
  rig.in[sequencer_port::in::kClk] = 1.0;
  rig.tick();
  rig.in[sequencer_port::in::kClk] = 0.0;
  rig.tick();
  rig.in[sequencer_port::in::kRst] = 1.0;
  rig.in[sequencer_port::in::kClk] = 1.0;
  // The sequencer stands on step 1 here. Reset and then step gives 1; the other order would give
  // 0, and a clock without the reset would give 2.
  rig.tick();
  EXPECT_EQ(rig.sequencer_step, 1u);

  // Either edge of "rstkey" resets, and wins over "next" in the same sample.
  rig.in[sequencer_port::in::kClk] = 0.0;
  rig.tick();
  rig.set(sequencer_port::param::kRstkey, 1.0);
  rig.set(sequencer_port::param::kNext, 1.0);
  // Both buttons change in this sample. With the reset winning the step is 0; had "next" been
  // applied after it, it would be 1.
  rig.tick();
  EXPECT_EQ(rig.sequencer_step, 0u);
  rig.in[sequencer_port::in::kClk] = 1.0;
  rig.tick();
  EXPECT_EQ(rig.sequencer_step, 1u);
  // Letting the key go is an edge as well, and it takes the sequencer from step 1 back to 0.
  rig.set(sequencer_port::param::kRstkey, 0.0);
  rig.tick();
  EXPECT_EQ(rig.sequencer_step, 0u);
}

TEST(GenericSequencer, TheStepCounterStopsAtItsEnd) {
  GenericRig rig = generic_sequencer();
  rig.state = SequencerState{.counter = std::numeric_limits<std::uint64_t>::max()};
  // High from the start, so the first tick sees a rise and steps to 1; "next" then steps to 2. The
  // step keeps moving while the counter stays at its end instead of wrapping to 0.
  rig.plug(sequencer_port::in::kClk, 1.0);
  rig.tick();
  EXPECT_EQ(rig.as<SequencerState>().counter, std::numeric_limits<std::uint64_t>::max());
  rig.set(sequencer_port::param::kNext, 1.0);
  rig.tick();
  EXPECT_EQ(rig.as<SequencerState>().counter, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(rig.sequencer_step, 2u);
}

TEST(GenericSequencer, WithEveryStepSwitchedOffNothingMoves) {
  GenericRig rig = generic_sequencer();
  rig.set(sequencer_port::param::kLen, 1.0);
  // The length leaves only step 0 and its switch takes that one out, so no active step is left to
  // go to.
  rig.set(sequencer_port::param::kSw1, 1.0);
  rig.plug(sequencer_port::in::kClk, 0.0);
  rig.context.playing = true;
  rig.tick();
  rig.set(sequencer_port::param::kNext, 1.0);
  // "next" and the clock change in the same sample, and neither may move the step, count or open
  // the gate.
  rig.in[sequencer_port::in::kClk] = 1.0;
  rig.tick();
  EXPECT_EQ(rig.sequencer_step, 0u);
  EXPECT_EQ(rig.as<SequencerState>().counter, 0u);
  EXPECT_EQ(rig.out[sequencer_port::out::kGate], 0.0);
  // The same pattern without a clock cord, to cover the path that follows the transport: its clock
  // is high, yet the gate stays closed.
  GenericRig walking = generic_sequencer();
  walking.set(sequencer_port::param::kLen, 1.0);
  walking.set(sequencer_port::param::kSw1, 1.0);
  walking.context.playing = true;
  walking.context.clock_high = 1.0;
  walking.tick();
  EXPECT_EQ(walking.out[sequencer_port::out::kGate], 0.0);
}

// ---- real time ----

TEST(GenericModuleTick, NoKindAllocates) {
  const ModuleKind kinds[] = {ModuleKind::Oscillator, ModuleKind::Noise,  ModuleKind::SampleHold, ModuleKind::Ring,
                              ModuleKind::FilterBank, ModuleKind::Mult,   ModuleKind::Sequencer,  ModuleKind::Envelope,
                              ModuleKind::Mixer,      ModuleKind::Filter, ModuleKind::Vca,        ModuleKind::Keyboard,
                              ModuleKind::Output};
  std::vector<GenericRig> rigs;
  for (ModuleKind kind : kinds) {
    // The reference is used only inside this pass, since the next emplace_back may move the rigs
    // to new storage.
    GenericRig& rig = rigs.emplace_back(kind);
    for (std::size_t p = 0; p < module_param_names(kind).size(); ++p) rig.set(p, 0.3);
    for (std::size_t i = 0; i < module_inputs(kind).size(); ++i) rig.plug(i, 0.7);
  }
  // Counting starts after the rigs are built, because the vector itself allocates; only the ticks
  // are measured.
  const test::CountedHeapCalls heap;
  double sink = 0.0;
  for (int i = 0; i < 512; ++i) {
    for (GenericRig& rig : rigs) {
      // The first input runs through 0 to 1.5 and falls back, so it rises through 0.5 once in
      // seven samples and the edge-driven paths run as well as the steady ones.
      rig.in[0] = (i % 7) * 0.25;
      // Adding the outputs up gives the finite check below one value that a NaN or infinity from
      // any first output or voice sample would spoil.
      sink += rig.tick() + rig.voice_out;
    }
  }
  EXPECT_EQ(heap.calls(), 0u);
  EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
}  // namespace engine
