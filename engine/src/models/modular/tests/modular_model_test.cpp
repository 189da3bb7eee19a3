/*
 * Checks the modular model from two sides: through a whole engine, which takes a design, is
 * prepared, gets notes or commands and renders, and through a small bench that builds patch,
 * scratch and voices itself and calls the render loop with a chosen character. Engine tests hold a
 * const reference to the model's voice list and read it again after each call, so they see the
 * state a call left behind. Sound is judged by peak, by a measured pitch, or by exact comparison
 * with a second render. The later tests cover values and cords changed under sounding voices, heap
 * and lock counts in the real-time path, and the distance from the exact formulas.
 */
#include "engine/src/models/modular/modular.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/engine.h"
#include "engine/src/models/generic/voice/tests/exact_render_bound.h"
#include "engine/src/models/modular/tests/modular_test_designs.h"
#include "engine/src/models/modular/voice/modular_panel.h"
#include "engine/src/models/modular/voice/modular_render.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_guard_checks.h"

namespace engine {
namespace {

// The literal frame counts in the tests rest on this rate: 4800 frames are 0.1 s, 48000 are one
// second. A change here means working those counts out again.
constexpr double kModularRate = 48000.0;

// An oscillator straight into the output: no keyboard, so its pitch
// follows the note through (note - 60) / 12.
constexpr std::string_view kModularSinePatch = R"({"study": "sine", "keyId": "s", "kind": "modular",
  "modules": [
    {"id": "osc1", "type": "oscillator", "controls": [
      {"key": "osc1_freq", "param": "freq", "kind": "knob", "min": 20, "max": 2000, "default": 440}]},
    {"id": "out", "type": "output", "controls": [
      {"key": "out_vol", "param": "vol", "kind": "knob", "min": -60, "max": 12, "default": 0}]}
  ]})";

// Each cord end is written as the patch's keyId, a colon, the module id, a dot and the jack, so
// the prefix must match the "keyId" of the patch it is used with, here "s".
std::vector<PatchCord> modular_sine_cords() { return {{"s:osc1.sin", "s:out.l"}}; }

// The design's own sequencer, walked by the transport's half beats.
constexpr std::string_view kModularSequencerPatch = R"({"study": "seq", "keyId": "q", "kind": "modular",
  "modules": [
    {"id": "seq", "type": "sequencer", "controls": [
      {"key": "seq_len", "param": "len", "kind": "knob", "min": 1, "max": 8, "default": 4},
      {"key": "seq_a1", "param": "a1", "kind": "knob", "min": 0, "max": 1, "default": 0.1},
      {"key": "seq_a2", "param": "a2", "kind": "knob", "min": 0, "max": 1, "default": 0.2},
      {"key": "seq_a3", "param": "a3", "kind": "knob", "min": 0, "max": 1, "default": 0.3},
      {"key": "seq_a4", "param": "a4", "kind": "knob", "min": 0, "max": 1, "default": 0.4}]},
    {"id": "osc1", "type": "oscillator", "controls": [
      {"key": "osc1_freq", "param": "freq", "kind": "knob", "min": 20, "max": 2000, "default": 220}]},
    {"id": "vca", "type": "vca", "controls": [
      {"key": "vca_gain", "param": "gain", "kind": "knob", "min": -60, "max": 0, "default": -12},
      {"key": "vca_cv1", "param": "cv1", "kind": "knob", "min": 0, "max": 4, "default": 1}]},
    {"id": "out", "type": "output", "controls": []}
  ]})";

std::vector<PatchCord> modular_sequencer_cords() {
  // The sequencer's a row drives the pitch and its gate drives the vca. The gate cord is what
  // makes the second half of each half beat silent, which the sequencer test relies on.
  return {{"q:seq.a", "q:osc1.cv"}, {"q:seq.gate", "q:vca.cv"}, {"q:osc1.sin", "q:vca.in"},
          {"q:vca.out", "q:out.l"}};
}

// The reference points into the engine's own model, so it shows later changes without being
// fetched again, and it must not be used after the engine is gone.
const ModularState& modular_of(Engine& engine) { return EngineTestAccess::modular(engine); }

// The controls a generic patch's modules take their values from when the
// design publishes them.
void modular_publish(EngineDesign& design) {
  // The defaults matter to the values test: cutoff 0.6 has to arrive in the filter as 20 x
  // 1000^0.6, about 1262, and waveform_position 0 as wave 2. Call this before the design is moved
  // into an engine.
  for (const test::ControlSpec& spec : {test::ControlSpec{"cutoff", 0, 1, 0.6}, test::ControlSpec{"resonance", 0, 1, 0.2},
                                        test::ControlSpec{"attack", 0, 2, 0.01}, test::ControlSpec{"release", 0, 2, 0.3},
                                        test::ControlSpec{"volume", 0, 1, 0.5}, test::ControlSpec{"tuning", -100, 100, 0},
                                        test::ControlSpec{"waveform_position", 0, 2, 0}}) {
    design.controls.push_back(
        Control::make("test", spec.name, spec.name, spec.min, spec.max, spec.default_value, "", ""));
  }
}

// The value in force of `param` of module `id` in the voice.
double modular_slot_value(const ModularVoice& voice, const std::string& id, std::string_view param) {
  // A voice keeps the values of all its modules in one flat array. The module found through the
  // patch's id table gives the names of its slots and the base where they start, so slot k of a
  // module stands at slot_base + k.
  const PatchPrototype& patch = *voice.patch;
  const PatchModule& module = patch.modules[patch.ids.at(id)];
  for (std::size_t k = 0; k < module.slot_names.size(); ++k) {
    if (module.slot_names[k] == param) return voice.slots[module.slot_base + k];
  }
  // ADD_FAILURE marks the test as failed but lets it run on, so a value still has to be returned.
  ADD_FAILURE() << id << " has no " << param;
  return 0.0;
}

float modular_peak(std::span<const float> samples) {
  // An empty span gives 0. A NaN sample leaves the peak as it was, because std::max keeps its
  // first argument when the comparison is false, so a peak alone does not prove that samples are
  // finite; the sound test checks that separately.
  float peak = 0.0F;
  for (const float s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

// The frequency near `guess` where a Hann-windowed DFT of `samples` peaks,
// scanned over a quarter tone to a quarter of a cent.
double modular_measured_hz(std::span<const float> samples, double guess) {
  // Tries 401 candidate frequencies and keeps the strongest. The answer cannot lie more than 50
  // cents from the guess, so a tone further away shows up as a wrong value inside that range, not
  // as its real pitch. The cost is 401 passes over the samples.
  const std::size_t n = samples.size();
  std::vector<double> windowed(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The window runs from 0 at the first sample to 1 in the middle and back, so a span that does
    // not hold a whole number of periods does not smear the peak through its cut edges.
    const double turn = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    windowed[i] = (0.5 - 0.5 * std::cos(turn)) * samples[i];
  }
  double best_hz = guess;
  // Starting below zero lets the first candidate win even when its power is 0. Pure silence
  // therefore returns the lowest candidate, 50 cents under the guess, and fails a tolerance of a
  // few cents.
  double best_power = -1.0;
  for (int quarter = -200; quarter <= 200; ++quarter) {
    // An octave has 4800 quarter cents. For a guess of 440, the last step gives 440 x
    // 2^(200/4800), about 452.9 Hz.
    const double hz = guess * std::exp2(quarter / 4800.0);
    const double w = 2.0 * std::numbers::pi * hz / kModularRate;
    double re = 0.0;
    double im = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      // Correlating with both cosine and sine makes the power independent of the phase at which
      // the tone starts.
      re += windowed[i] * std::cos(w * static_cast<double>(i));
      im += windowed[i] * std::sin(w * static_cast<double>(i));
    }
    const double power = re * re + im * im;
    if (power > best_power) {
      best_power = power;
      best_hz = hz;
    }
  }
  return best_hz;
}

// Positive when hz is above the reference: 880 against 440 gives 1200. Both arguments must be
// above zero.
double modular_cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// ---- notes and the patch voice ----

TEST(ModularNotes, ThePolyphonyThinsTheKeyVoicesOldestFirstAndARepeatedNoteReplacesItsVoice) {
  Engine engine(test::modular_test_design(test::kGenericPatch, {{"voices", 2}}, test::generic_patch_cords()));
  engine.prepare(kModularRate);
  // Bound once and read after each note; the lambda below copies out the notes in list order,
  // oldest first.
  const std::vector<ModularVoice>& voices = modular_of(engine).voices;
  const auto notes = [&voices] {
    std::vector<double> out;
    for (const ModularVoice& voice : voices) out.push_back(voice.note);
    return out;
  };
  // With room for two, 60 and 62 fill the list and 64 pushes out 60, the oldest.
  for (const double note : {60.0, 62.0, 64.0}) ASSERT_TRUE(engine.note_on(note, kModularRate, false));
  EXPECT_EQ(notes(), (std::vector<double>{62.0, 64.0}));
  // The list is full again, yet 64 stays: the older voice of 62 gives way to the new one, which
  // goes to the end, so {62, 64} becomes {64, 62} and the count stays at 2.
  ASSERT_TRUE(engine.note_on(62.0, kModularRate, false));
  EXPECT_EQ(notes(), (std::vector<double>{64.0, 62.0}));
  EXPECT_EQ(engine.active_voices(), 2U);

  // With one voice the limit and the newest note meet: the second note must take the place of the
  // first, not be refused.
  Engine mono(test::modular_test_design(test::kGenericPatch, {{"voices", 1}}, test::generic_patch_cords()));
  mono.prepare(kModularRate);
  for (const double note : {60.0, 62.0}) ASSERT_TRUE(mono.note_on(note, kModularRate, false));
  ASSERT_EQ(modular_of(mono).voices.size(), 1U);
  EXPECT_EQ(modular_of(mono).voices.front().note, 62.0);
}

TEST(ModularNotes, ANewVoiceGlidesFromTheKeyCvOfTheLastKeyVoice) {
  Engine engine(test::modular_test_design(test::kTwoPanelPatch, {{"kbd_porta", 1.0}}));
  engine.prepare(kModularRate);
  const std::vector<ModularVoice>& voices = modular_of(engine).voices;
  ASSERT_TRUE(engine.note_on(72.0, kModularRate, false));
  engine.render(256);
  // Copied out before the second note, because after it back() is the new voice and no longer the
  // one being glided from.
  const std::optional<double> before = modular_voice_key_cv(voices.back());
  ASSERT_TRUE(before.has_value());
  ASSERT_TRUE(engine.note_on(48.0, kModularRate, false));
  // Both voices must be present, so that back() is known to be the added voice and not the first
  // one.
  ASSERT_EQ(voices.size(), 2U);
  // Not the new note's (48 - 60) / 12 = -1: the last voice's cv.
  EXPECT_EQ(modular_voice_key_cv(voices.back()), before);
}

TEST(ModularNotes, NoteOffReleasesTheNotesKeyVoicesButNeverThePatchVoiceAndHoldKeepsThem) {
  Engine engine(test::modular_test_design(test::kGenericPatch, {}, test::generic_patch_cords()));
  engine.prepare(kModularRate);
  const std::vector<ModularVoice>& voices = modular_of(engine).voices;
  // Restarting the clock puts the patch voice into the list before any key is played. It therefore
  // sits at the front, and the two keys below land at indexes 1 and 2.
  engine.restart_clock(kModularRate);
  for (const double note : {60.0, 64.0}) ASSERT_TRUE(engine.note_on(note, kModularRate, false));
  ASSERT_EQ(voices.size(), 3U);
  ASSERT_TRUE(voices.front().transport_voice);
  // The count leaves out the patch voice: three voices are in the list, two are active.
  EXPECT_EQ(engine.active_voices(), 2U);
  engine.note_off(60.0);
  EXPECT_FALSE(voices[1].gate);
  EXPECT_TRUE(voices[2].gate);
  engine.all_notes_off();
  EXPECT_FALSE(voices[2].gate);
  // Released and silent, the key voices leave; the patch voice, never
  // gated by a key, stays.
  engine.render(48000);
  ASSERT_EQ(voices.size(), 1U);
  EXPECT_TRUE(voices.front().transport_voice);

  EngineDesign held = test::modular_test_design(test::kGenericPatch, {{"hold", 1.0}}, test::generic_patch_cords());
  // The control's own default is 0 while the design's setting is 1.0, and the gate expected below
  // stays up only if the setting is the value in force.
  held.controls.push_back(Control::make("test", "hold", "hold", 0, 1, 0, "", ""));
  Engine holding(std::move(held));
  ASSERT_TRUE(holding.note_on(60.0, kModularRate, false));
  holding.note_off(60.0);
  holding.all_notes_off();
  // The clock was not restarted on this engine, so front() is the key voice. Neither its own note
  // off nor the release of all notes may lower its gate.
  EXPECT_TRUE(modular_of(holding).voices.front().gate);
}

TEST(ModularNotes, ThePatchVoiceAtTheRestartPlaysTheSequencerOnSuccessiveHalfBeats) {
  Engine engine(test::modular_test_design(kModularSequencerPatch, {}, modular_sequencer_cords()));
  engine.prepare(kModularRate);
  EXPECT_NE(engine.status_json().find(R"("patchUp":false)"), std::string::npos);
  ASSERT_TRUE(engine.start_sequencer(kModularRate));
  ASSERT_TRUE(engine.start_sequencer(kModularRate));  // a second start keeps the one patch voice
  ASSERT_EQ(modular_of(engine).voices.size(), 1U);
  // A running sequencer alone counts as no active voice, since its only voice is the patch voice.
  EXPECT_EQ(engine.active_voices(), 0U);
  // 120 beats a minute: a half beat is 12,000 samples at 48 kHz.
  const std::size_t half_beat = 12000;
  // The patch's seq_len defaults to 4, so the fifth half beat must be back at step 0.
  for (std::uint64_t expected : {0U, 1U, 2U, 3U, 0U, 1U}) {
    const std::vector<float> block = engine.render(half_beat);
    // Read after the block, the status must still name the step that block played: after the first
    // 12,000 frames it says 0, not 1.
    const std::string status = engine.status_json();
    EXPECT_NE(status.find(R"("patchUp":true)"), std::string::npos) << status;
    // The comma in the searched text ends the number, so looking for step 1 cannot match a step
    // such as 10.
    EXPECT_NE(status.find(R"("step":)" + std::to_string(expected) + ","), std::string::npos) << status;
    EXPECT_EQ(EngineTestAccess::model(engine).sequencer_step(EngineTestAccess::core(engine)),
              static_cast<std::int64_t>(expected));
    // The gate is high in the first half of the half beat only.
    EXPECT_GT(modular_peak(std::span(block).first(half_beat / 2)), 0.05F);
    // Only the last 3000 samples are held to exact zero. Samples 6000 to 8999, right after the
    // gate falls, are left unchecked.
    EXPECT_EQ(modular_peak(std::span(block).last(half_beat / 4)), 0.0F);
  }
}

TEST(ModularNotes, TheStatusNamesTheCordsThePatchCouldNotWire) {
  // With every cord wired, the key must be absent from the status altogether, not present as an
  // empty list.
  Engine clean(test::modular_test_design(kModularSinePatch, {}, modular_sine_cords()));
  clean.prepare(kModularRate);
  EXPECT_EQ(clean.status_json().find("cordNotes"), std::string::npos) << clean.status_json();

  std::vector<PatchCord> cords = modular_sine_cords();
  // Two different failures: this cord starts at an input jack, while the next one ends at a
  // module, vcf, that the sine patch does not contain.
  cords.push_back({"s:out.l", "s:osc1.freq.cv"});
  cords.push_back({"s:osc1.sin", "s:vcf.in1"});
  Engine engine(test::modular_test_design(kModularSinePatch, {}, cords));
  engine.prepare(kModularRate);
  // Parsed rather than searched as text, so the comparison does not depend on how the arrow
  // character is escaped in the JSON.
  const nlohmann::json status = nlohmann::json::parse(engine.status_json());
  ASSERT_TRUE(status.contains("cordNotes")) << status.dump();
  // The notes do not follow the order in which the cords were added: the osc1 cord was pushed last
  // and is listed first.
  EXPECT_EQ(status["cordNotes"], nlohmann::json::array({"s:osc1.sin \u2192 s:vcf.in1: a jack the design does not have",
                                                        "s:out.l \u2192 s:osc1.freq.cv: l is not an output of out"}));
  // The rest of the report stands as it was.
  EXPECT_EQ(status["design"], "the design's own sequencer module");
  EXPECT_EQ(status["length"], 8);
}

// ---- the render ----

TEST(ModularRender, AnOscillatorWithNoCordsIntoItPlaysItsFreqTimesTheNotesOctaves) {
  struct Case {
    double note;
    double hz;
  };
  // The expected pitch is 440 x 2^((note - 60) / 12), so note 72 gives 880 and 48 gives 220. Each
  // case has its own engine, because the comparison with a computed sine needs the phase to start
  // from zero.
  for (const Case c : {Case{60.0, 440.0}, Case{72.0, 880.0}, Case{48.0, 220.0}}) {
    Engine engine(test::modular_test_design(kModularSinePatch, {}, modular_sine_cords()));
    engine.prepare(kModularRate);
    ASSERT_TRUE(engine.note_on(c.note, kModularRate, false));
    const std::vector<float> out = engine.render(4800);
    // The phase steps before the first sample is taken.
    double worst = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      // Sample 0 at 440 Hz is expected at 1 x 440 / 48000 = 0.00917 of a turn, not at 0. The fmod
      // keeps the sine's argument within one turn.
      const double phase = std::fmod(static_cast<double>(i + 1) * c.hz / kModularRate, 1.0);
      worst = std::max(worst, std::fabs(out[i] - std::sin(2.0 * std::numbers::pi * phase)));
    }
    EXPECT_LT(worst, 1e-5) << c.note;
  }
}

TEST(ModularRender, TheVoiceKeepsItsPeakBeforeTheClampAndCountsTheClippedSamples) {
  Engine engine(test::modular_test_design(kModularSinePatch, {{"out_vol", 6.0}}, modular_sine_cords()));
  engine.prepare(kModularRate);
  ASSERT_TRUE(engine.note_on(60.0, kModularRate, false));
  const std::vector<float> out = engine.render(4800);
  const ModularVoice& voice = modular_of(engine).voices.front();
  // 6 dB is a gain of about 1.995, so the voice's level has to reach nearly 2 while the output
  // stops at exactly 1.
  const double gain = std::pow(10.0, 6.0 / 20.0);
  EXPECT_NEAR(voice.level, gain, 1e-3);
  EXPECT_EQ(modular_peak(out), 1.0F);
  // |sin| above 1 / gain: the share of a period (1 - 2 asin(1/g) / pi).
  const double share = 1.0 - 2.0 * std::asin(1.0 / gain) / std::numbers::pi;
  // 1 / 1.995 is about 0.501 and its arcsine about 0.525, which makes the share about 0.666:
  // roughly 3196 of the 4800 samples are clipped.
  EXPECT_NEAR(static_cast<double>(voice.clip_count) / 4800.0, share, 0.01);
  // 4800 frames at 440 Hz are 44 whole periods, so the sample compared here lies near zero and is
  // not a clipped one.
  EXPECT_EQ(static_cast<float>(voice.last_sample), out.back());
}

TEST(ModularRender, ACordIntoAParameterAddsItsSumScaledByTheControlsUnitWithinTheRange) {
  // The keyboard an octave up gives a steady 1.0 into the output's volume.
  struct Case {
    const char* unit;
    double db;
  };
  // The expected level is the default of -20 dB plus 1.0 times the scale of the unit. Hz and
  // octaves add 1, positions add 12 to reach -8, and volts add 0.2 to reach -19.8. Cents would go
  // far enough past the top of the range that the maximum of 0 dB holds.
  for (const Case c : {Case{"Hz", -19.0}, Case{"octaves", -19.0}, Case{"positions", -8.0}, Case{"cents", 0.0},
                       Case{"volts", -19.8}}) {
    // The JSON is joined from two raw strings so that the unit under test can be put in between;
    // it is the only thing that differs from case to case.
    const std::string modules = std::string(R"({"study": "cv", "keyId": "v", "kind": "modular", "modules": [
      {"id": "kb", "type": "keyboard", "controls": [
        {"key": "kb_oct", "param": "oct", "kind": "knob", "min": -2, "max": 2, "default": 1}]},
      {"id": "osc1", "type": "oscillator", "controls": [
        {"key": "osc1_freq", "param": "freq", "kind": "knob", "min": 20, "max": 2000, "default": 220}]},
      {"id": "out", "type": "output", "controls": [
        {"key": "out_vol", "param": "vol", "kind": "knob", "min": -60, "max": 0, "default": -20, "unit": ")") +
                                c.unit + R"("}]}]})";
    Engine engine(test::modular_test_design(modules, {}, {{"v:osc1.sin", "v:out.l"}, {"v:kb.cv", "v:out.vol.cv"}}));
    engine.prepare(kModularRate);
    ASSERT_TRUE(engine.note_on(60.0, kModularRate, false));
    const std::vector<float> out = engine.render(4800);
    // The sine peaks at 1, so the peak of the output is the volume's gain itself: for positions,
    // 10^(-8/20), about 0.398.
    EXPECT_NEAR(modular_peak(out), std::pow(10.0, c.db / 20.0), 1e-3) << c.unit;
  }
}

// The render loop itself, on a patch built here, with a character the
// engine would take from the design's vintage.
struct ModularBench {
  // The order of these members matters: they are initialized as declared, and values is built from
  // design. The patch and then the scratch follow in the constructor body, each needing the ones
  // before it. A voice points at the patch it was made from, so the bench must outlive its voices.
  EngineDesign design;
  TrimmedSlots values;
  std::shared_ptr<const PatchPrototype> patch;
  ModularScratch scratch;

  ModularBench(std::string_view modules, std::vector<PatchCord> cords,
               std::vector<std::pair<std::string, double>> settings = {})
      : design(test::modular_test_design(modules, std::move(settings), std::move(cords))), values(design) {
    patch = build_patch_prototype(design, design_cords(design), values);
    // The scratch is fitted to this patch and serves, one after another, whichever voices are
    // played on the bench.
    scratch = modular_scratch_for(*patch);
  }
  // What continues from block to block lives in the voice, so repeated calls with the same voice
  // give consecutive blocks of one sound.
  std::vector<float> play(ModularVoice& voice, const CircuitCharacter& character, std::size_t frames) {
    std::vector<float> out(frames);
    modular_voice_render(voice, out, character, scratch);
    return out;
  }
};

TEST(ModularRender, ADropoutWindowIsSilentWhileEveryModuleKeepsRunning) {
  ModularBench bench(kModularSinePatch, modular_sine_cords());
  ModularVoice plain = modular_voice_new(*bench.patch, 60.0, kModularRate, bench.values);
  ModularVoice dropped = modular_voice_new(*bench.patch, 60.0, kModularRate, bench.values);
  CircuitCharacter character;
  character.dropout_period = 0.1;   // 4800 samples
  character.dropout_width = 0.01;  // the first 480 of them
  // Both voices start from the same note and patch, so the plain render serves as the sample by
  // sample reference for the one with dropouts.
  const std::vector<float> want = bench.play(plain, neutral_character(), 9600);
  const std::vector<float> got = bench.play(dropped, character, 9600);
  std::size_t silent = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Time is taken modulo the period, so the windows cover samples 0 to 479 and again from 4800,
    // within rounding at the edges.
    const bool window = character.dropout_width > std::fmod(static_cast<double>(i) / kModularRate, character.dropout_period);
    silent += window ? 1 : 0;
    // Exact equality outside the windows proves that the oscillator moved on during the silence.
    // Had it paused, sample 480 would play what the plain voice played at sample 0.
    ASSERT_EQ(got[i], window ? 0.0F : want[i]) << i;
  }
  // Two windows of 480 samples fit into 9600. The slack of 2 allows for rounding of i / rate where
  // a window begins or ends.
  EXPECT_NEAR(static_cast<double>(silent), 960.0, 2.0);
  // Silent samples count as well, which keeps later windows in their places.
  EXPECT_EQ(dropped.sample_count, 9600U);
}

TEST(ModularRender, AModuleBeforeItsSourceReadsThePreviousSample) {
  // out runs before the two mixers of the cycle, so it hears mixb one
  // sample late.
  ModularBench bench(test::kCyclePatch, test::cycle_patch_cords());
  ModularVoice voice = modular_voice_new(*bench.patch, 60.0, kModularRate, bench.values);
  // osc1 first; the cycle and the output after it, in index order.
  ASSERT_EQ(bench.patch->order, (std::vector<std::uint32_t>{3, 0, 1, 2}));
  const std::vector<float> out = bench.play(voice, neutral_character(), 64);
  // At sample 0 the output reads what mixb held before it ever ran, which is 0.
  EXPECT_EQ(out[0], 0.0F);
  // mixb of sample 0 is sin(w) x 0.5 x 0.5, heard by out at sample 1.
  const double first = std::sin(2.0 * std::numbers::pi * 440.0 / kModularRate);
  // sin(2 pi x 440 / 48000) is about 0.0576, so the expected sample is about 0.0144.
  EXPECT_NEAR(out[1], first * 0.25, 1e-6);
}

TEST(ModularRender, ASineACordReadsPlaysWhateverWaveTheSwitchSelects) {
  // The generic patch's switch selects the saw; a cord from the sine output
  // must hear the sine all the same, as the saw output carries it when the
  // switch selects it.
  const auto play = [](std::string_view from, double wave) {
    // The cord from the switched output is taken out and one from the named jack put into the same
    // filter input. Nothing else in the wiring changes between the two renders.
    std::vector<PatchCord> cords = test::generic_patch_cords();
    std::erase(cords, PatchCord{"k:osc", "k:vcf.in1"});
    cords.emplace_back(std::string(from), "k:vcf.in1");
    const EngineDesign design = test::modular_test_design(test::kGenericPatch, {{"osc1_wave", wave}}, cords);
    const TrimmedSlots values(design);
    const auto patch = build_patch_prototype(design, design_cords(design), values);
    ModularScratch scratch = modular_scratch_for(*patch);
    ModularVoice voice = modular_voice_new(*patch, 57.0, kModularRate, values);
    std::vector<float> out(4096);
    modular_voice_render(voice, out, neutral_character(), scratch);
    return out;
  };
  const std::vector<float> heard = play("k:osc1.sin", 2.0);
  // Without this, two silent renders would satisfy the equality below.
  EXPECT_GT(modular_peak(heard), 0.1);
  // The first render reads the sine jack with the switch at 2, the second the saw jack with the
  // switch at 0. All 4096 samples must match exactly, so the filter and what follows it received
  // the same signal.
  EXPECT_EQ(heard, play("k:osc1.saw", 0.0));
}

TEST(ModularRender, TheVibratoAndDetuneOfTheCharacterBendEveryOscillator) {
  ModularBench bench(kModularSinePatch, modular_sine_cords());
  ModularVoice voice = modular_voice_new(*bench.patch, 60.0, kModularRate, bench.values);
  CircuitCharacter sharp;
  sharp.detune_cents = 1200.0;  // an octave up
  const std::vector<float> out = bench.play(voice, sharp, 24000);
  // Note 60 plays 440 Hz without the character. The search spans only about 855 to 906 Hz, so an
  // oscillator left at 440 would not be taken for one at 880.
  EXPECT_NEAR(modular_cents(modular_measured_hz(out, 880.0), 880.0), 0.0, 0.5);
}

// The two-panel patch without the unit of each id given, its comma with it.
std::string two_panel_without(std::initializer_list<std::string_view> ids) {
  std::string patch(test::kTwoPanelPatch);
  for (const std::string_view id : ids) {
    // Matches the exact spelling and spacing of the patch text, with the id as the object's first
    // key. An id that is not found is skipped without a failure.
    const std::size_t begin = patch.find(R"({"id": ")" + std::string(id) + '"');
    if (begin == std::string::npos) continue;
    std::size_t end = begin;
    // Counts braces from the unit's opening one, at depth 1, until the depth is back at 0. The
    // objects inside its controls are thus passed over and end stops on the unit's own closing
    // brace.
    for (int depth = 0; end < patch.size(); ++end) {
      depth += patch[end] == '{' ? 1 : patch[end] == '}' ? -1 : 0;
      if (depth == 0) break;
    }
    // Removing the comma after the unit keeps the array valid. The comma before it stays, so a
    // removed unit must have another one after it.
    const std::size_t comma = patch.find_first_not_of(" \n", end + 1);
    if (comma != std::string::npos && patch[comma] == ',') end = comma;
    patch.erase(begin, end + 1 - begin);
  }
  return patch;
}

TEST(ModularRender, TheTwoPanelPatchAsItComesPlaysAsAPanelExactlyAsModuleByModule) {
  // Vibrato, detune, resonance loss, decay and bleed are all set away from zero so that the
  // comparison also covers how each render applies them.
  CircuitCharacter character;
  character.vibrato_depth = 3.0;
  character.vibrato_rate = 5.0;
  character.detune_cents = 2.0;
  character.resonance_loss = 0.05;
  character.decay_scale = 1.3;
  character.amp_bleed = 1e-3;
  using Settings = std::vector<std::pair<std::string, double>>;
  // The empty entry plays the patch's own values. The others move waves, modulation, filters,
  // envelopes, levels and glide, and each list goes to both benches alike.
  const std::vector<Settings> settings{
      {},
      {{"vco1_wave", 2.0}, {"vco1_mgmod", 0.3}, {"vco1_pw", 0.3}, {"mg_wave", 0.0}, {"mg_rate", 7.0}},
      {{"vco1_wave", 0.0}, {"vco2_wave", 1.0}, {"mix_vco2", 0.7}, {"vco2_pitch", 7.0}, {"vcf_lppeak", 1.0},
       {"vcf_hppeak", 0.99}, {"vcf_hpcut", 200.0}},
      {{"eg1_delay", 0.01}, {"eg2_hold", 0.02}, {"eg2_sustain", 0.3}, {"eg2_decay", 0.02}, {"vca_gain", 0.1},
       {"out_vol", 6.0}, {"out_tune", 30.0}},
      {{"esp_level", -10.0}, {"esp_ext", 1.0}, {"kbd_porta", 0.05}, {"vco1_wave", 3.0}, {"mg_wave", 3.0}},
  };
  // Without the units a patch may leave out, the others read 0, or the
  // note's own values for the keyboard's.
  const std::vector<std::string> patches{std::string(test::kTwoPanelPatch),
                                         two_panel_without({"kbd", "mg", "eg1", "noise", "sh"})};
  for (std::size_t p = 0; p < patches.size(); ++p) {
    // An unwired generic module beside the units sends the patch through
    // the module by module render; it changes nothing the units hear.
    std::string spare = patches[p];
    // The last closing bracket ends the modules array, so the spare unit is appended behind the
    // others and does not shift their outputs.
    spare.insert(spare.rfind(']'), R"(, {"id": "spare", "type": "oscillator", "controls": []})");
    for (std::size_t c = 0; c < settings.size(); ++c) {
      ModularBench panel_bench(patches[p], {}, settings[c]);
      ModularBench module_bench(spare, {}, settings[c]);
      for (const double note : {36.0, 69.0}) {
        ModularVoice panel = modular_voice_new(*panel_bench.patch, note, kModularRate, panel_bench.values);
        ModularVoice modules = modular_voice_new(*module_bench.patch, note, kModularRate, module_bench.values);
        for (std::size_t block = 0; block < 40; ++block) {
          // Both gates fall together, after 25 blocks or 2640 samples, which leaves 15 blocks,
          // 1490 samples, to compare the release.
          if (block == 25) panel.gate = modules.gate = false;
          // Blocks that end mid-run and runs that end mid-block.
          const std::size_t frames = block % 3 == 0 ? 256 : block % 3 == 1 ? 37 : 5;
          const std::vector<float> want = module_bench.play(modules, character, frames);
          const std::vector<float> got = panel_bench.play(panel, character, frames);
          for (std::size_t i = 0; i < frames; ++i) {
            // Comparing bits is stricter than comparing values: it tells -0 from +0, which ==
            // treats as equal.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]))
                << "patch " << p << ", case " << c << ", note " << note << ", block " << block << ", sample " << i;
          }
        }
        // What the next block and the voice list read stays as the module
        // by module render leaves it.
        const std::size_t units = panel.outputs.size();
        // The module by module voice also carries the spare oscillator's outputs. They come after
        // the units', so only the leading ones are compared.
        ASSERT_LE(units, modules.outputs.size());
        for (std::size_t o = 0; o < units; ++o) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(panel.outputs[o]), std::bit_cast<std::uint64_t>(modules.outputs[o]))
              << "patch " << p << ", case " << c << ", output " << o;
        }
        EXPECT_EQ(panel.clip_count, modules.clip_count);
        EXPECT_EQ(panel.level, modules.level);
        Ms20Panel layout;
        const SampleContext context;
        // Shows that the two benches really take different paths. If the panel were refused here,
        // the equality above would only compare the module by module render with itself.
        EXPECT_TRUE(modular_panel_for(panel, panel_bench.scratch, context, 0.0, layout));
        EXPECT_EQ(layout.count, panel_bench.patch->modules.size());
        EXPECT_FALSE(modular_panel_for(modules, module_bench.scratch, context, 0.0, layout));
      }
    }
  }
}

TEST(ModularRender, OnlyThePanelsOwnRolesOfTheirOwnKindsPlayAsAPanel) {
  const auto as_panel = [](const std::string& patch) {
    ModularBench bench(patch, {});
    ModularVoice voice = modular_voice_new(*bench.patch, 60.0, kModularRate, bench.values);
    bench.play(voice, CircuitCharacter{}, 16);  // lays out the block's io the panel copies
    Ms20Panel layout;
    return modular_panel_for(voice, bench.scratch, SampleContext{}, 0.0, layout);
  };
  // The added unit has a known type but an id, vco3, for which the panel has no role.
  std::string extra(test::kTwoPanelPatch);
  extra.insert(extra.rfind(']'), R"(, {"id": "vco3", "type": "ms20-vco", "controls": []})");
  // Here the id mg remains but belongs to a noise unit, so neither a fitting id nor a fitting type
  // is enough without the other.
  std::string swapped = two_panel_without({"mg"});
  swapped.insert(swapped.rfind(']'), R"(, {"id": "mg", "type": "ms20-noise", "controls": []})");
  EXPECT_TRUE(as_panel(std::string(test::kTwoPanelPatch)));
  EXPECT_FALSE(as_panel(extra)) << "a unit of no role";
  EXPECT_FALSE(as_panel(swapped)) << "a role of another kind";
}

// ---- the sound of the fixtures ----

struct ModularSoundCase {
  const char* name;
  std::string_view modules;
  std::vector<PatchCord> cords;
  double note;
  // The pitch the held note is expected to sound. The allocation test reuses this struct and
  // leaves it at 0, since it measures no pitch.
  double hz;
};

TEST(ModularSound, AHeldNoteSoundsItsPitchAndTheReleaseFallsSilentWithinASecond) {
  // These patches are expected at 440 x 2^((note - 69) / 12), so A4 is note 69 and note 48 gives
  // 130.81 Hz. That differs from the bare sine patch, where note 60 plays 440.
  const ModularSoundCase cases[] = {
      {"generic, A4", test::kGenericPatch, test::generic_patch_cords(), 69.0, 440.0},
      {"generic, C3", test::kGenericPatch, test::generic_patch_cords(), 48.0, 130.8127826502993},
      {"two-panel, A4", test::kTwoPanelPatch, {}, 69.0, 440.0},
      {"two-panel, E2", test::kTwoPanelPatch, {}, 40.0, 82.40688922821748},
      {"plate, pad 0", test::kPlatePatch, test::plate_patch_cords(), 60.0, 261.6255653005986},
  };
  for (const ModularSoundCase& c : cases) {
    Engine engine(test::modular_test_design(c.modules, {}, c.cords));
    engine.prepare(kModularRate);
    ASSERT_TRUE(engine.note_on(c.note, kModularRate, false));
    // One second held, one second of release, then a tenth of a second that must be silent. All
    // three parts are checked for finite samples within full scale.
    const std::vector<float> held = engine.render(48000);
    engine.note_off(c.note);
    const std::vector<float> release = engine.render(48000);
    const std::vector<float> after = engine.render(4800);
    for (const std::vector<float>* part : {&held, &release, &after}) {
      for (const float s : *part) {
        ASSERT_TRUE(std::isfinite(s)) << c.name;
        ASSERT_LE(std::fabs(s), 1.0F) << c.name;
      }
    }
    // The second half of the held second is used, so the attack does not weigh on the level or the
    // pitch.
    EXPECT_GT(modular_peak(std::span(held).last(24000)), 0.05F) << c.name;
    const double hz = modular_measured_hz(std::span(held).last(24000), c.hz);
    EXPECT_LT(std::fabs(modular_cents(hz, c.hz)), 3.0) << c.name << ": " << hz << " Hz";
    // -80 dBFS.
    EXPECT_LT(modular_peak(after), 1e-4F) << c.name;
  }
}

// ---- real time ----

TEST(ModularValues, APanelMoveReachesEverySoundingVoiceAtTheNextBlock) {
  EngineDesign design = test::modular_test_design(test::kGenericPatch, {}, test::generic_patch_cords());
  modular_publish(design);
  Engine engine(std::move(design));
  engine.prepare(kModularRate);
  // The handles are bound once and then used for the moves below, made while both notes sound.
  const std::size_t cutoff = engine.bind_value("cutoff");
  const std::size_t wave = engine.bind_value("waveform_position");
  for (const double note : {60.0, 64.0}) ASSERT_TRUE(engine.note_on(note, kModularRate, false));
  engine.render(256);
  const std::vector<ModularVoice>& voices = modular_of(engine).voices;
  EXPECT_NEAR(modular_slot_value(voices.front(), "vcf", "cut"), 20.0 * std::pow(1000.0, 0.6), 1e-9);
  EXPECT_EQ(modular_slot_value(voices.front(), "osc1", "wave"), 2.0);
  // Setting a value is followed by a render before anything is read, because the voices take it up
  // at a block.
  engine.set_value(cutoff, 0.5, "test");
  engine.set_value(wave, 1.0, "test");
  engine.render(256);
  for (const ModularVoice& voice : voices) {
    // The middle of the knob gives 20 x 1000^0.5, about 632.46. The switch position 1 arrives as
    // wave 3, as 0 arrived as 2.
    EXPECT_NEAR(modular_slot_value(voice, "vcf", "cut"), 632.4555320336759, 1e-9);
    EXPECT_EQ(modular_slot_value(voice, "osc1", "wave"), 3.0);
  }
}


TEST(ModularGuard, NotesReleasesPanelMovesAndTheSequencerAllocateAndLockNothing) {
  for (const ModularSoundCase& c : {ModularSoundCase{"generic", test::kGenericPatch, test::generic_patch_cords(), 60.0, 0.0},
                             ModularSoundCase{"two-panel", test::kTwoPanelPatch, {}, 60.0, 0.0},
                             ModularSoundCase{"plate", test::kPlatePatch, test::plate_patch_cords(), 60.0, 0.0}}) {
    SCOPED_TRACE(c.name);
    EngineDesign design = test::modular_test_design(c.modules, {}, c.cords);
    modular_publish(design);
    Engine engine(std::move(design));
    // Real-time mode is chosen before prepare, so that preparation and the sweep both run under
    // it.
    engine.set_offline(false);
    engine.prepare(kModularRate);
    const double keys[] = {48.0, 55.0, 60.0, 64.0, 67.0, 72.0};
    test::expect_control_sweep_allocates_nothing(engine, engine.design(), keys, kModularRate);
  }
  Engine engine(test::modular_test_design(kModularSequencerPatch, {}, modular_sequencer_cords()));
  engine.set_offline(false);
  engine.prepare(kModularRate);
  // These buffers are allocated before counting starts. The render that fills them is used in the
  // loop, because the one that takes a frame count returns a new vector, which would itself be
  // counted.
  std::vector<float> left(256);
  std::vector<float> right(256);
  // The start and a first block come before the counters, so only the running state is measured.
  ASSERT_TRUE(engine.start_sequencer(kModularRate));
  engine.render(left, right);
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  for (int block = 0; block < 400; ++block) {
    // Notes 60 to 67 start at blocks 0, 50 and so on up to 350, and each is released 25 blocks, or
    // 6400 samples, later. The 400 blocks last about 2.1 s, with the sequencer running throughout.
    if (block % 50 == 0) (void)engine.note_on(60.0 + block / 50, kModularRate, false);
    if (block % 50 == 25) engine.note_off(60.0 + block / 50);
    engine.render(left, right);
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
}

// The generic patch without its cord into the output, prepared and
// holding A4: silent until that cord comes.
Engine modular_unplugged(bool offline) {
  std::vector<PatchCord> cords = test::generic_patch_cords();
  std::erase(cords, PatchCord{"k:vca.out", "k:out.l"});
  Engine engine(test::modular_test_design(test::kGenericPatch, {}, cords));
  engine.set_offline(offline);
  engine.prepare(kModularRate);
  // An ASSERT cannot stand in a function that returns a value, so a refused note is recorded with
  // EXPECT and the engine is returned all the same.
  EXPECT_TRUE(engine.note_on(69.0, kModularRate, false));
  return engine;
}

TEST(ModularCords, InRealTimeACordCommandRebuildsBesideTheAudioThreadAndTheVoicesMoveOnAfterIt) {
  Engine engine = modular_unplugged(false);
  EXPECT_EQ(modular_peak(engine.render(4800)), 0.0F);
  const PatchPrototype* before = modular_of(engine).patch.get();

  // The command is answered as applied at once, although the sound has not changed yet.
  ASSERT_EQ(engine.apply_command(PatchConnect{"k:vca.out", "k:out.l"}, "test"), CommandAnswer::Applied);
  // Until the worker ran, the voice keeps the old wiring.
  EXPECT_EQ(modular_peak(engine.render(4800)), 0.0F);
  EXPECT_EQ(modular_of(engine).patch.get(), before);
  EXPECT_EQ(modular_of(engine).voices.front().patch, before);

  // Fetches the pending work and runs it here, in place of the worker; the next render then plays
  // the new wiring.
  engine.journal_drain()();
  EXPECT_GT(modular_peak(engine.render(4800)), 0.05F);
  const PatchPrototype* after = modular_of(engine).patch.get();
  // The old patch's address is only compared from here on and must not be dereferenced, since the
  // model now holds another one.
  EXPECT_NE(after, before);
  EXPECT_EQ(modular_of(engine).voices.front().patch, after);
  EXPECT_TRUE(cords_match(*after, engine.design()));
  // The voice kept its states: it still plays the note it started on.
  EXPECT_EQ(modular_of(engine).voices.front().note, 69.0);
  // Two blocks of 4800 were played before the change and one after it, so a voice that was carried
  // over stands at 14400; one started afresh would have only 4800.
  EXPECT_GT(modular_of(engine).voices.front().sample_count, 9600U);

  // Taken between blocks, the new pool serves the next notes allocation-free.
  std::vector<float> left(256);
  std::vector<float> right(256);
  const test::CountedHeapCalls heap;
  for (const double note : {60.0, 62.0, 64.0}) (void)engine.note_on(note, kModularRate, false);
  engine.render(left, right);
  EXPECT_EQ(heap.calls(), 0U);
}

TEST(ModularCords, OfflineACordCommandRewiresBeforeTheNextBlock) {
  Engine engine = modular_unplugged(true);
  EXPECT_EQ(modular_peak(engine.render(4800)), 0.0F);
  ASSERT_EQ(engine.apply_command(PatchConnect{"k:vca.out", "k:out.l"}, "test"), CommandAnswer::Applied);
  // Checked before any render and without draining the journal: offline, the command itself
  // completes the rewiring.
  EXPECT_TRUE(cords_match(*modular_of(engine).patch, engine.design()));
  EXPECT_GT(modular_peak(engine.render(4800)), 0.05F);
  ASSERT_EQ(engine.apply_command(PatchDisconnect{"k:vca.out", "k:out.l"}, "test"), CommandAnswer::Applied);
  // This block, the first after the cord is pulled, is thrown away unchecked; the one after it
  // must be exactly zero.
  engine.render(4800);
  EXPECT_EQ(modular_peak(engine.render(4800)), 0.0F);
}

TEST(ModularExactFormulas, RendersStayWithinTheBoundOfTheExactPath) {
  // The oscillator's sine, heard straight, through the generic patch's
  // filter and in the touch plate's patch beside its saw.
  const std::vector<std::pair<const char*, EngineDesign>> cases{
      {"sine", test::modular_test_design(kModularSinePatch, {{"voices", 16.0}}, modular_sine_cords())},
      {"generic", test::modular_test_design(test::kGenericPatch, {{"voices", 16.0}, {"osc1_wave", 0.0}},
                                            test::generic_patch_cords())},
      {"plate", test::modular_test_design(test::kPlatePatch, {{"voices", 16.0}},
                                          {{"p:touch.sum", "p:osc1.cv"},
                                           {"p:osc1.sin", "p:lpg.in"},
                                           {"p:touch.gat", "p:lpg.cv"},
                                           {"p:lpg.out", "p:out.l"}})},
  };
  for (const auto& [name, design] : cases) {
    const test::ExactBound bound = test::exact_bound_of(design);
    // Keeps out renders that are nearly silent, for which the difference would be small whatever
    // the formulas do.
    EXPECT_GT(bound.peak, 0.01) << name;
    EXPECT_LT(bound.difference_db, test::kExactRenderBoundDb) << name;
  }
}

TEST(ModularExactFormulas, TheCharactersVibratoStaysWithinTheBoundOfTheExactPath) {
  // The running sine and the series' power of two against the exact ones,
  // heard through the two-panel patch and through the plain sine, in blocks
  // of two lengths, a deep vibrato included.
  struct Case {
    double depth;
    double rate;
    double detune;
  };
  // The first case is a mild vibrato; the second is ten times as deep, slower and detuned
  // downwards.
  for (const Case& v : {Case{6.0, 5.0, 2.0}, Case{60.0, 0.7, -20.0}}) {
    CircuitCharacter character;
    character.vibrato_depth = v.depth;
    character.vibrato_rate = v.rate;
    character.detune_cents = v.detune;
    for (const auto& [modules, cords] : {std::pair{test::kTwoPanelPatch, std::vector<PatchCord>{}},
                                         std::pair{kModularSinePatch, modular_sine_cords()}}) {
      const auto render = [&](bool exact) {
        // The switch outlives this lambda, so it is set before the bench is built and put back to
        // false at the end. Otherwise later renders and tests would run on the exact formulas.
        set_exact_formulas(exact);
        ModularBench bench(modules, cords);
        ModularVoice voice = modular_voice_new(*bench.patch, 57.0, kModularRate, bench.values);
        std::vector<float> all;
        // Blocks of 256 and 37 alternate until three seconds are reached, which ends at 144,119
        // samples. The count is the same for both renders, so they line up sample by sample.
        for (std::size_t block = 0; all.size() < 3 * 48000; ++block) {
          const std::vector<float> out = bench.play(voice, character, block % 2 == 0 ? 256 : 37);
          all.insert(all.end(), out.begin(), out.end());
        }
        set_exact_formulas(false);
        return all;
      };
      const std::vector<float> exact_f = render(true);
      // Widened to double because the difference is taken against a reference of doubles.
      const std::vector<double> exact(exact_f.begin(), exact_f.end());
      EXPECT_GT(modular_peak(exact_f), 0.01) << v.depth;
      EXPECT_LT(test::difference_dbfs(render(false), exact), test::kExactRenderBoundDb) << v.depth;
    }
  }
}

}  // namespace
}  // namespace engine
