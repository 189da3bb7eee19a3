/*
 * Holds the choice of model, the reading of settings, the rendered samples and the voice pool to
 * known results. A table of designs settles which model wins, the readings through slots are
 * compared with readings by name, and rendered notes are compared with formulas written out here.
 * BoundRender carries a core through the steps of a real block: read the settings, gather them
 * with the values and the character, render. A value stored after a core is built reaches it
 * through a refresh of its values.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/src/design/generic_binding.h"
#include "engine/src/dsp/voice_filters.h"
#include "engine/src/engine.h"
#include "engine/src/models/core/core.h"
#include "engine/src/models/core/voice_renders.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/voices/render_design.h"
#include "engine/src/voices/voices.h"
#include "engine/src/voices/wave.h"

namespace engine {
namespace {

// Turns a time into an exponential's time constant: a fall that lasts T with the constant T / ln
// 10 ends at a tenth of where it began. For example, 0.3 s at 44,100 Hz is 13,230 samples and
// gives a constant of about 5,746 samples.
constexpr double kLn10 = 2.302585092994046;

// Renders `frames` of a fresh voice of the design through the bound path.
struct BoundRender {
  explicit BoundRender(const EngineDesign& design) : core(design) {}
  EngineCore core;
  std::size_t render(GenericVoice& voice, std::span<float> out) {
    // Read again for each call, so a changed value or character takes effect at the next block.
    // The DesignRender below only refers to these settings, which therefore have to live until the
    // render returns.
    const GenericBlockSettings block =
        generic_block_settings(core.generic_binding, core.values, core.character());
    const DesignRender render{core.generic_binding, core.values, core.character(), block};
    return render_design(render, voice, out, std::span<float>(spare).first(out.size()));
  }
  // Bounds what `render` may be asked for: it takes the first out.size() samples of this, so a
  // block of more than 512 frames would break the precondition of `first`.
  std::vector<float> spare = std::vector<float>(512, 0.0F);
};

ModelBlock block_id(std::string id) { return test::block(std::move(id)); }

std::vector<ModelBlock> blocks_of(std::initializer_list<const char*> ids) {
  std::vector<ModelBlock> blocks;
  for (const char* id : ids) blocks.push_back(block_id(id));
  return blocks;
}

// Cases that carry the marks of two models fix the order of the tests: strap wins over wavebank,
// wavebank over pin, and pin over clav. Changing that order changes which model an existing design
// plays, and the table shows it. Each design is also rendered, so the bound render is checked
// along with the choice.
TEST(ModelSelection, TheFirstTestThatHoldsPicksTheRender) {
  const auto mini = [] {
    return blocks_of({"oscillator-bank", "loudness-contour", "modulation-mix"});
  };
  const auto sextet = [] { return blocks_of({"oscillator-slop", "poly-mod", "arpeggiator"}); };
  struct Case {
    const char* what;
    EngineDesign design;
    VoiceModel model;
  };
  std::vector<Case> cases;
  cases.push_back({"triple beats the Mini blocks", test::design_with({"triple"}, mini()),
                   VoiceModel::Pilot});
  cases.push_back({"the Mini blocks", test::design_with({"oscillator"}, mini()), VoiceModel::Mini});
  cases.push_back({"the Pocket blocks",
                   test::design_with({}, blocks_of({"tombola", "tape-tricks", "synth-mode"})),
                   VoiceModel::Pocket});
  cases.push_back({"the Titan blocks",
                   test::design_with({"strap"}, blocks_of({"tone-selectors", "touch-response",
                                                           "ring-modulator", "memory-banks"})),
                   VoiceModel::Titan});
  cases.push_back({"strap beats wavebank", test::design_with({"wavebank", "strap"}),
                   VoiceModel::Strap});
  cases.push_back({"strap beats the Sextet blocks", test::design_with({"strap"}, sextet()),
                   VoiceModel::Strap});
  cases.push_back({"wavebank", test::design_with({"wavebank", "pin"}), VoiceModel::Wave});
  cases.push_back({"the Sextet blocks beat pin", test::design_with({"pin"}, sextet()),
                   VoiceModel::Sextet});
  cases.push_back({"pin beats clav", test::design_with({"clav", "pin"}), VoiceModel::Pin});
  cases.push_back({"clav", test::design_with({"clav", "octet"}), VoiceModel::Clav});
  cases.push_back({"horn is an Octet", test::design_with({"horn", "partials"}), VoiceModel::Octet});
  cases.push_back({"partials", test::design_with({"partials", "oscillator", "oscillator2"}),
                   VoiceModel::Partials});
  cases.push_back({"two oscillators", test::design_with({"oscillator", "oscillator2"}),
                   VoiceModel::TwoOsc});
  cases.push_back({"duophonic", test::design_with({"oscillator", "noise"}), VoiceModel::Duophonic});
  cases.push_back({"plain", test::design_with({"oscillator", "filter"}), VoiceModel::Generic});
  // Block ids count whole: a longer id is another block.
  cases.push_back({"whole block ids",
                   test::design_with({"oscillator"}, blocks_of({"oscillator-bank-2",
                                                                "loudness-contour",
                                                                "modulation-mix"})),
                   VoiceModel::Generic});
  // With triple switched off only the oscillator counts, which leaves the plain voice. Were the
  // feature judged by its presence alone, the design would be a Pilot.
  EngineDesign off = test::design_with({"triple", "oscillator"});
  off.features[0].component.reset();  // present but off
  cases.push_back({"a feature that is off", std::move(off), VoiceModel::Generic});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(select_voice_model(c.design), c.model);
    BoundRender bound(c.design);
    EXPECT_EQ(bound.core.generic_binding.model, c.model);
    GenericVoice voice = bound.core.take_voice(60.0, bound.core.pool_rate);
    // An uneven block length, to catch a render that works in fixed steps. Whichever model plays,
    // the whole block has to be reported as written and the voice's time has to move by the same
    // 37 samples.
    std::vector<float> out(37, 0.5F);
    EXPECT_EQ(bound.render(voice, out), 37U);
    EXPECT_EQ(voice.sample_counter, 37U);
  }
}

TEST(ModelSelection, ZeroFramesAndSilentDesigns) {
  // The first design plays through the Pin model and the second through the plain voice, so both
  // kinds of render are held to the same rules.
  for (const auto& features : {std::vector<std::string_view>{"pin"},
                               std::vector<std::string_view>{"filter", "amplifier"}}) {
    EngineDesign design;
    for (const std::string_view name : features) design.features.push_back(test::feature_on(name));
    BoundRender bound(design);
    GenericVoice voice = bound.core.take_voice(60.0, bound.core.pool_rate);
    // An empty block must leave the voice's time alone. If it moved, the count of 64 after the
    // next block would be wrong too.
    EXPECT_EQ(bound.render(voice, {}), 0U);
    EXPECT_EQ(voice.sample_counter, 0U);
    // Without an oscillator the generic voice is silent but its time runs.
    std::vector<float> out(64, 0.25F);
    EXPECT_EQ(bound.render(voice, out), 64U);
    EXPECT_EQ(out, std::vector<float>(64, 0.0F));
    EXPECT_EQ(voice.sample_counter, 64U);
  }
}

TEST(ModelSelection, APairFoldsToTheShorterChannel) {
  const std::vector<float> left{1.0F, 0.5F, -1.0F, 0.25F};
  const std::vector<float> right{0.0F, 0.5F, 1.0F};
  // Filled with 9 so that a write past the shorter channel would show. The three pairs give (1 +
  // 0) / 2 = 0.5, (0.5 + 0.5) / 2 = 0.5 and (-1 + 1) / 2 = 0, and the fourth sample keeps its 9.
  std::vector<float> out(4, 9.0F);
  EXPECT_EQ(fold_pair(left, right, out), 3U);
  EXPECT_EQ(out, (std::vector<float>{0.5F, 0.5F, 0.0F, 9.0F}));
}

// Compares exactly, without a tolerance: the two ways of building a voice have to arrive at the
// same numbers, not merely close ones.
void expect_same_envelope(const VoiceEnvelope& a, const VoiceEnvelope& b) {
  EXPECT_EQ(a.release, b.release);
  EXPECT_EQ(a.attack, b.attack);
  EXPECT_EQ(a.decay, b.decay);
  EXPECT_EQ(a.sustain, b.sustain);
  EXPECT_EQ(a.stage, b.stage);
  EXPECT_EQ(a.level, b.level);
  EXPECT_EQ(a.counter, b.counter);
}

// Only the pitch factor is allowed a few units in the last place. The other readings have to be
// equal to the bit, so a step done in another order on one side can fail here.
void expect_same_block(const GenericBlockSettings& a, const GenericBlockSettings& b) {
  EXPECT_EQ(a.filter, b.filter);
  EXPECT_EQ(a.envelope, b.envelope);
  EXPECT_EQ(a.amplifier, b.amplifier);
  EXPECT_EQ(a.silent, b.silent);
  EXPECT_DOUBLE_EQ(a.pitch_factor, b.pitch_factor);
  EXPECT_EQ(a.waveform, b.waveform);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.filter_mode, b.filter_mode);
  EXPECT_EQ(a.cutoff_hz, b.cutoff_hz);
  EXPECT_EQ(a.resonance, b.resonance);
  EXPECT_EQ(a.volume, b.volume);
  EXPECT_EQ(a.env_amount, b.env_amount);
  EXPECT_EQ(a.accent, b.accent);
  // Stands before the dereferences below. A failed ASSERT returns from this helper only, and the
  // test that called it goes on.
  ASSERT_EQ(a.lfo.has_value(), b.lfo.has_value());
  if (a.lfo) {
    EXPECT_EQ(a.lfo->rate, b.lfo->rate);
    EXPECT_EQ(a.lfo->depth, b.lfo->depth);
    EXPECT_EQ(a.lfo->delay, b.lfo->delay);
    EXPECT_EQ(a.lfo->destination, b.lfo->destination);
  }
}

ControlTaper taper_of(std::string name, std::uint8_t code) {
  ControlTaper taper;
  taper.control = std::move(name);
  taper.taper = code;
  return taper;
}

// A design that reads nearly every value the generic voice reads, the
// second envelope under either of its two name sets.
EngineDesign reading_design(bool envelope2) {
  // Each control is given as its name, lowest value, highest value and starting value. Several
  // starting values lie off the whole numbers on purpose of the comparison, such as 4.6 for the
  // waveform and 1.4 for the filter mode, so that both readings have to round alike.
  EngineDesign design = test::design_with(
      {"oscillator", "filter", "envelope", "amplifier", "lfo", "clav", "wavebank"}, {},
      {{"attack", 0, 10, 0.003},
       {"decay", 0, 10, 0.2},
       {"sustain", 0, 1, 0.6},
       {"release", 0, 10, 0.4},
       {envelope2 ? "envelope2_attack" : "filter_attack", 0, 10, 0.01},
       {envelope2 ? "envelope2_decay" : "filter_decay", 0, 10, 0.3},
       {envelope2 ? "envelope2_sustain" : "filter_sustain", 0, 1, 0.2},
       {envelope2 ? "envelope2_release" : "filter_release", 0, 10, 0.5},
       {"wenv_attack", 0, 10, 0.02},
       {"wenv_decay", 0, 10, 0.1},
       {"wenv_sustain", 0, 1, 0.7},
       {"wenv_release", 0, 10, 0.2},
       {"tuning", -100, 100, 12},
       {"pitch_bend", -200, 200, -30},
       {"octave", -2, 2, 1},
       {"waveform_position", -5, 10, 4.6},
       {"width", 0, 1, 0.3},
       {"filter_mode", 0, 5, 1.4},
       {"cutoff", 0, 1, 0.45},
       {"resonance", 0, 1, 0.7},
       {"volume", 0, 1, 0.8},
       {"env_mod", 0, 1, 0.35},
       {"accent", 0, 1, 0.6},
       {"lfo_rate", 0, 20, 4},
       {"lfo_depth", 0, 1, 0.5},
       {"lfo_delay", 0, 2, 0.25},
       {"lfo_destination", 0, 4, 0},
       {"lfo_key", 0, 1, 1}});
  // The labels are not in the order of the destination codes, so a stored position has to be read
  // through its label. Position 2 is "off", which comes out as code 0.
  for (Control& control : design.controls.edit()) {
    if (control.name == "lfo_destination") {
      control.note = "positions vcf, pitch, off, filter sweep, tremolo";
    }
  }
  // Different codes for different controls, so that a taper applied to the wrong control, or left
  // out by one of the two readings, changes a result.
  design.tapers = {taper_of("volume", 1), taper_of("cutoff", 2), taper_of("env_mod", 1),
                   taper_of("lfo_depth", 1), taper_of("accent", 0)};
  return design;
}

CircuitCharacter worn_character() {
  CircuitCharacter character;
  character.decay_scale = 0.8;
  character.detune_cents = 7.5;
  character.resonance_loss = 0.2;
  character.vibrato_rate = 5.0;
  character.vibrato_depth = 3.0;
  // Trims are looked up by control name. Only these three controls have one, so a reading that
  // mixes up its controls gives itself away.
  character.control_trims["cutoff"] = ControlTrim{0.95, -0.02, 0.97};
  character.control_trims["volume"] = ControlTrim{0.9, 0.0, 1.1};
  character.control_trims["width"] = ControlTrim{1.0, 0.05, 1.0};
  return character;
}

// Reads the same design twice, once through the slots bound when the core is built and once
// through maps by name, and expects equal block settings and equal voices. It does so for both
// name sets of the second envelope and for five LFO destinations, ten designs in all. A control
// added to one of the readings has to be added to the other.
TEST(GenericVoiceBinding, TheSlotsReadWhatTheMapsRead) {
  const CircuitCharacter character = worn_character();
  for (const bool envelope2 : {true, false}) {
    for (const double destination : {0.0, 1.0, 2.0, 3.0, 4.0}) {
      SCOPED_TRACE(destination);
      EngineDesign design = reading_design(envelope2);
      // Stored values take the place of the starting ones: the cutoff is read from 0.6 here and
      // not from 0.45. They are stored before the core is built, so no refresh is needed.
      test::store(design, {{"lfo_destination", destination}, {"cutoff", 0.6}});
      EngineCore core(design);
      core.set_character(&character);
      const GenericBlockSettings slot_block =
          generic_block_settings(core.generic_binding, core.values, character);
      expect_same_block(slot_block,
                        generic_block_settings(design, effective_values(design, {}), character));
      WaveLibrary library(0);
      // A note between two keys, so that both ways have to treat its fraction alike in the pitch
      // and in the seed.
      const GenericVoice mapped =
          generic_voice_with(design, 61.4, core.pool_rate, {}, character, &library);
      const GenericVoice bound = core.take_voice(61.4, core.pool_rate);
      EXPECT_DOUBLE_EQ(bound.target_hz, mapped.target_hz);
      EXPECT_EQ(bound.current_hz, bound.target_hz);
      expect_same_envelope(bound.amp_env, mapped.amp_env);
      expect_same_envelope(bound.mod_env, mapped.mod_env);
      // The wavebank feature gives both voices their wave state. It is checked first because the
      // lines below dereference it.
      ASSERT_TRUE(bound.wave && mapped.wave);
      expect_same_envelope(bound.wave->env, mapped.wave->env);
      EXPECT_EQ(bound.wave->lfo_phase, mapped.wave->lfo_phase);
      EXPECT_EQ(bound.wave->hold_rng, mapped.wave->hold_rng);
      EXPECT_EQ(bound.level, mapped.level);
      EXPECT_EQ(bound.seed, mapped.seed);
    }
  }
  // The readings themselves, once: the rounding and the labels.
  EngineDesign design = reading_design(true);
  test::store(design, {{"lfo_destination", 2.0}});
  EngineCore core(design);
  const GenericBlockSettings block =
      generic_block_settings(core.generic_binding, core.values, neutral_character());
  EXPECT_EQ(block.waveform, 2U);  // 4.6 rounds to 5, the triangle
  EXPECT_EQ(block.filter_mode, 1U);
  ASSERT_TRUE(block.lfo);
  EXPECT_EQ(block.lfo->destination, 0);  // "off"
  // A core that has not been prepared has its pool at 44,100 Hz, and the sample counts below rest
  // on that rate. The attack is 0.003 x 44,100 = 132.3, rounded to 132, while the decay stays an
  // unrounded time constant.
  const GenericVoice voice = core.take_voice(60.0, core.pool_rate);
  EXPECT_EQ(voice.level, 100.0 / 127.0);  // a Clav voice
  EXPECT_EQ(voice.amp_env.attack, 132U);  // round(0.003 x 44,100)
  EXPECT_DOUBLE_EQ(voice.mod_env.decay, 0.3 * 44100.0 / kLn10);
  EXPECT_EQ(voice.seed, 60U ^ 0x2545F491U);
}

TEST(GenericVoice, NoteOnStatesPerModel) {
  const std::vector<std::pair<const char*, EngineDesign>> designs = [] {
    std::vector<std::pair<const char*, EngineDesign>> list;
    list.emplace_back("triple", test::design_with({"triple"}));
    list.emplace_back("pin", test::design_with({"pin"}));
    list.emplace_back("pocket",
                      test::design_with({}, blocks_of({"tombola", "tape-tricks", "synth-mode"})));
    list.emplace_back("sextet", test::design_with(
                                    {}, blocks_of({"oscillator-slop", "poly-mod", "arpeggiator"})));
    list.emplace_back("partials", test::design_with({"partials"}));
    list.emplace_back("strap", test::design_with({"strap"}));
    return list;
  }();
  for (const auto& [what, design] : designs) {
    SCOPED_TRACE(what);
    EngineCore core(design);
    GenericVoice voice = core.take_voice(64.0, 48000.0);  // not the pool's rate: built here
    // Copied before anything is changed, as the picture of a new voice to compare with after the
    // restart.
    const GenericVoice fresh = voice;
    // Dirty every state, then start the voice again: it is as new.
    if (voice.strap) voice.strap->osc_phase = 0.5;
    voice.sample_counter = 99;
    voice.gate = false;
    // Starting a used voice has to clear what the last note left, because pooled voices are used
    // again. The counter and the gate are checked for every design, the inner state only where the
    // voice has a strap.
    generic_voice_start(voice, core.generic_binding, core.values, core.character(), 64.0);
    EXPECT_EQ(voice.sample_counter, 0U);
    EXPECT_TRUE(voice.gate);
    if (voice.strap) {
      EXPECT_EQ(*voice.strap, *fresh.strap);
    }
  }
}

TEST(GenericVoice, ReleaseAndGlideEdges) {
  EngineDesign design = test::design_with(
      {"oscillator"}, blocks_of({"tombola", "tape-tricks", "synth-mode"}),
      {{"hold", 0, 1, 0}, {"glide", 0, 5, 0.000001}, {"porta", 0, 1, 1}});
  EngineCore core(design);
  GenericVoice voice = core.take_voice(60.0, core.pool_rate);
  const double target = voice.target_hz;
  struct GlideCase {
    double from;
    bool glides;
  };
  // A glide needs a starting pitch that is finite and above 0; the other cases leave the voice on
  // its target. The 100 Hz case has to stay last, because the lines after the loop finish the
  // glide it starts.
  for (const GlideCase c : {GlideCase{0.0, false}, GlideCase{-5.0, false},
                            GlideCase{INFINITY, false}, GlideCase{NAN, false},
                            GlideCase{100.0, true}}) {
    SCOPED_TRACE(c.from);
    voice.gliding = false;
    voice.current_hz = target;
    set_voice_glide(core.voice_binding, core.values, voice, c.from);
    EXPECT_EQ(voice.gliding, c.glides);
  }
  // A glide shorter than a sample lands in one.
  glide_tick(voice);
  // The glide time of 0.000001 s is about 0.04 of a sample at 44,100 Hz. The pitch has to land
  // exactly on the target, not near it.
  EXPECT_FALSE(voice.gliding);
  EXPECT_EQ(voice.current_hz, target);

  // The glide time goes up to a full second here, so only the porta switch can be what keeps the
  // glide off.
  test::store(design, {{"porta", 0.4}, {"glide", 1.0}});
  // The voice calls take the core's values and not the design, so each store has to be followed by
  // a refresh before it can have an effect.
  core.values.refresh(design);
  voice.gliding = false;
  set_voice_glide(core.voice_binding, core.values, voice, 100.0);
  EXPECT_FALSE(voice.gliding);  // porta below 0.5 switches glide off

  // With "hold" on, the Pocket's voice keeps its gate.
  test::store(design, {{"hold", 1.0}});
  core.values.refresh(design);
  voice_release(core.voice_binding, core.values, voice);
  EXPECT_TRUE(voice.gate);
  test::store(design, {{"hold", 0.0}});
  core.values.refresh(design);
  voice_release(core.voice_binding, core.values, voice);
  EXPECT_FALSE(voice.gate);
}

TEST(LfoTick, DestinationsDelayAndPhase) {
  const double rate = 1000.0;
  double phase = 0.0;
  // Without an LFO both factors are 1, so the render can multiply by them without a test, and the
  // phase stays where it was.
  EXPECT_EQ(lfo_tick(std::nullopt, phase, 0, rate), (std::pair<double, double>{1.0, 1.0}));
  EXPECT_EQ(phase, 0.0);
  for (const std::uint8_t destination : {0, 1, 2, 7}) {
    SCOPED_TRACE(static_cast<int>(destination));
    // At 50 Hz and 1,000 samples a second each tick adds 0.05 of a turn, so the phase goes from
    // 0.9 to 0.95 and then wraps to 0. The delay of 0.1 s is a ramp over 100 samples, so sample 40
    // has 0.4 of the depth.
    const std::optional<LfoSettings> lfo = LfoSettings{50.0, 0.5, 0.1, destination};
    phase = 0.9;
    const auto [pitch, cutoff] = lfo_tick(lfo, phase, 40, rate);
    EXPECT_NEAR(phase, 0.95, 1e-12);  // turns for every destination
    // About -0.309 x 0.4 x 0.5 = -0.062. On the cutoff that is in octaves, a factor of about
    // 0.958. On the pitch it is scaled to 50 cents, a factor of about 0.998. Destination 0 moves
    // neither, and codes above 1 go to the pitch.
    const double s = std::sin(2.0 * std::numbers::pi * 0.95) * 0.4 * 0.5;  // 40 of 100 ramped in
    const double tolerance = 1e-12;
    if (destination == 0) {
      EXPECT_EQ(pitch, 1.0);
      EXPECT_EQ(cutoff, 1.0);
    } else if (destination == 1) {
      EXPECT_EQ(pitch, 1.0);
      EXPECT_NEAR(cutoff, std::exp2(s), tolerance);
    } else {
      EXPECT_NEAR(pitch, std::exp2(s * 50.0 / 1200.0), tolerance);
      EXPECT_EQ(cutoff, 1.0);
    }
    lfo_tick(lfo, phase, 41, rate);
    EXPECT_NEAR(phase, 0.0, 1e-12);  // wrapped
  }
}

// A note of a small design, sample by sample against the formulas: a saw
// with an LFO on its pitch, the envelope, the 24 dB filter and the
// amplifier through its audio taper; released part way.
TEST(GenericVoiceRender, ANoteFollowsTheFormulas) {
  EngineDesign design = test::design_with({"oscillator", "filter", "envelope", "amplifier", "lfo"},
                                          {},
                                          {{"attack", 0, 1, 0.002},
                                           {"decay", 0, 1, 0.01},
                                           {"sustain", 0, 1, 0.5},
                                           {"release", 0, 1, 0.005},
                                           {"cutoff", 0, 1, 0.4},
                                           {"resonance", 0, 1, 0.3},
                                           {"volume", 0, 1, 0.8},
                                           {"env_mod", 0, 1, 0.25},
                                           {"lfo_rate", 0, 20, 5},
                                           {"lfo_depth", 0, 1, 0.5}});
  design.tapers = {taper_of("volume", 1)};
  const double rate = 8000.0;
  BoundRender bound(design);
  bound.core.build_voice_pool(rate);
  GenericVoice voice = bound.core.take_voice(60.0, rate);
  std::vector<float> out(200, 0.0F);
  // Two blocks with the release between them, so the release begins exactly at sample 100. The
  // oscillator, LFO and filter have to run on across the join, as the single loop below does.
  bound.render(voice, std::span<float>(out).first(100));
  voice_release(bound.core.voice_binding, bound.core.values, voice);
  bound.render(voice, std::span<float>(out).subspan(100));

  const double f0 = 440.0 * std::pow(2.0, -9.0 / 12.0);
  // The audio taper takes a knob at v to (10^(2v) - 1) / 99. At 0.8 that is (39.8 - 1) / 99, about
  // 0.392, and the ends stay at 0 and 1.
  const double volume = (std::pow(10.0, 1.6) - 1.0) / 99.0;
  // The knob runs from 20 Hz in powers of 800, so 0.4 gives about 290 Hz. The envelope amount of
  // 0.25 adds 1,997.5 Hz here as a fixed lift, and the same amount again in the loop, scaled by
  // the envelope.
  const double cutoff_hz = 20.0 * std::pow(800.0, 0.4) + 7990.0 * 0.25;
  const double decay_tau = 0.01 * rate / kLn10;
  const double release_tau = 0.005 * rate / kLn10;
  double osc_phase = 0.0;
  double lfo_phase = 0.0;
  double env = 0.0;
  double release_from = 0.0;
  // The filter is the engine's own with a state of its own, so this test checks the signal and
  // cutoff fed to the filter and leaves the filter's response to other checks.
  VoiceBiquadPair filter;
  for (std::size_t t = 0; t < out.size(); ++t) {
    // Both phases move before they are read, so the first sample is already one step into the
    // wave. Reading first would shift the whole comparison by a sample.
    lfo_phase += 5.0 / rate;
    const double lfo = std::sin(2.0 * std::numbers::pi * lfo_phase) * 0.5;
    osc_phase += f0 * std::exp2(lfo * 50.0 / 1200.0) / rate;
    if (osc_phase >= 1.0) osc_phase -= 1.0;
    const double saw = 2.0 * osc_phase - 1.0;
    if (t < 100) {
      // The attack is 0.002 x 8,000 = 16 samples, so the envelope is 1/16 at the first sample and
      // 1 at the sixteenth. From there it falls towards the sustain of 0.5 and stands near 0.545
      // at sample 100.
      const std::size_t n = t + 1;  // 16 attack samples, then the decay
      env = n < 16 ? static_cast<double>(n) / 16.0
                   : n == 16 ? 1.0
                             : 0.5 + 0.5 * std::exp(-static_cast<double>(n - 16) / decay_tau);
      release_from = env;
    } else {
      // The release falls from the level the envelope had reached, not from the sustain level, so
      // there is no jump. Sample 100 is already one step down, hence t - 99.
      env = release_from * std::exp(-static_cast<double>(t - 99) / release_tau);
    }
    const double filtered =
        biquad_pair_tick(filter, saw, env * 7990.0 * 0.25 + cutoff_hz, 0.3, rate).four_pole;
    const double expected = std::clamp(env * volume * filtered, -1.0, 1.0);
    ASSERT_NEAR(out[t], expected, 1e-6) << "sample " << t;
  }
  EXPECT_EQ(voice.sample_counter, 200U);
  // The voice keeps the amplifier level of its last sample, without the filtered signal in it.
  EXPECT_NEAR(voice.amp_level, env * volume, 1e-12);
}

TEST(GenericVoiceRender, TheCharacterShapesTheVoice) {
  EngineDesign design = test::design_with({"oscillator", "amplifier"}, {},
                                          {{"volume", 0, 1, 0.5}, {"tuning", -100, 100, 0}});
  CircuitCharacter character;
  character.detune_cents = 1200.0;  // an octave up
  character.amp_bleed = 0.5;
  character.dropout_period = 0.01;
  character.dropout_width = 0.002;
  BoundRender bound(design);
  bound.core.build_voice_pool(1000.0);
  bound.core.set_character(&character);
  GenericVoice voice = bound.core.take_voice(69.0, 1000.0);
  EXPECT_DOUBLE_EQ(voice.target_hz, 880.0);
  std::vector<float> out(30, 0.0F);
  bound.render(voice, out);
  double phase = 0.0;
  for (std::size_t t = 0; t < out.size(); ++t) {
    // Steps of a quarter turn give the phases 0.25, 0.5, 0.75 and 0, so the saw repeats -0.5, 0,
    // 0.5, -1. The phase moves on during a dropout too, and the wave comes back in step.
    phase += 250.0 / 1000.0;  // 880 Hz held to a quarter of the rate
    phase -= std::floor(phase);
    const double s = 2.0 * phase - 1.0;
    // There is no envelope and the note is held, so the amplifier passes half at a volume of 0.5.
    // The bleed adds the other half, and the sum is the plain saw.
    const double shaped = s * 0.5 + 0.5 * s;  // the bleed beside the amplifier
    // Samples 0 and 1 are dropped, and sample 2, at exactly 0.002 s, sounds again. The expression
    // matches the render's, so rounding at the edge of a later dropout falls the same way on both
    // sides.
    const bool dropped = 0.002 > std::fmod(static_cast<double>(t) / 1000.0, 0.01);
    EXPECT_NEAR(out[t], dropped ? 0.0 : shaped, 1e-7) << t;
  }
  bound.core.set_character(nullptr);
  EXPECT_EQ(&bound.core.character(), &neutral_character());
}

// After setup, notes (steals, releases, a Pin and a Wave design among
// them) and renders touch the heap not once.
TEST(GenericVoicePool, NotesAndRendersAllocateNothing) {
  const std::vector<EngineDesign> designs = {
      test::design_with({"oscillator", "filter", "envelope", "amplifier", "lfo"}, {},
                        {{"voices", 1, 4, 4}, {"release", 0, 1, 0.01}, {"lfo_rate", 0, 10, 3}}),
      test::design_with({"pin"}, {}, {{"voices", 1, 3, 3}}),
      test::design_with({"wavebank", "oscillator"}, {}, {{"voices", 1, 2, 2}, {"wave", 0, 40, 3}}),
      test::design_with({"oscillator", "amplifier"}),
  };
  for (const EngineDesign& design : designs) {
    Engine engine(design);
    engine.prepare(48000.0);
    std::vector<float> left(256);
    std::vector<float> right(256);
    // Counting starts only after the engine is prepared and both output buffers exist, since all
    // of those allocate.
    const test::CountedHeapCalls counted;
    for (int round = 0; round < 3; ++round) {
      // Six notes against limits of four, three and two voices, so voices have to be taken from
      // sounding notes. The repeated 60 also plays a note that was started earlier in the round.
      for (const double note : {60.0, 62.0, 64.0, 65.0, 67.0, 60.0}) {
        (void)engine.note_on(note, 48000.0, note == 62.0);
        engine.render(left, right);
      }
      engine.note_off(64.0);
      engine.all_notes_off();
      // Twenty blocks of 256 frames are about 0.107 s at 48,000 Hz, well past the 0.01 s release
      // of the first design, so its voices can end and go back within the counted part.
      for (int block = 0; block < 20; ++block) engine.render(left, right);
    }
    EXPECT_EQ(counted.calls(), 0U);
    // Every voice that left went back to the pool.
    EXPECT_EQ(engine.core().voice_pool.size() + engine.active_voices(),
              engine.core().pool_capacity);
  }
}

TEST(GenericVoicePool, SizedForTheDesignAndRebuiltForTheRate) {
  Engine engine(test::design_with({"pin"}, {}, {{"voices", 1, 5.4, 2}}));
  // The pool is sized by the highest number of voices the control allows, 5.4 rounded to 5, and
  // not by its present value of 2. Turning the control up later then needs no new voices.
  EXPECT_EQ(engine.core().pool_capacity, 7U);  // 5 voices, the mono and the pattern's
  engine.prepare(96000.0);
  EXPECT_EQ(engine.core().pool_rate, 96000.0);
  ASSERT_EQ(engine.core().voice_pool.size(), 7U);
  ASSERT_TRUE(engine.core().voice_pool[0].model_state);
  EXPECT_EQ(engine.core().voice_pool[0].model_state.get()->model(), VoiceModel::Pin);
  // A note at another rate still sounds, from the pool at the prepared
  // rate: a voice built for its rate would allocate on the audio thread.
  (void)engine.note_on(60.0, 44100.0, false);
  ASSERT_TRUE(engine.voice().has_value());
  EXPECT_EQ(engine.voice()->rate, 96000.0);
  // One less than the full 7: the note took its voice from the pool.
  EXPECT_EQ(engine.core().voice_pool.size(), 6U);
}

TEST(GenericVoicePool, BeforePrepareANoteBuildsAVoiceForItsRate) {
  Engine engine(test::design_with({"pin"}, {}, {{"voices", 1, 5.4, 2}}));
  (void)engine.note_on(60.0, 96000.0, false);
  ASSERT_TRUE(engine.voice().has_value());
  EXPECT_EQ(engine.voice()->rate, 96000.0);
  // The pool is still full, which shows that the voice was built for the note and not taken from
  // the pool.
  EXPECT_EQ(engine.core().voice_pool.size(), 7U);
}

TEST(WaveDesigns, TheDrainBuildsTheWavesVoicesAskFor) {
  EngineDesign design = test::design_with({"wavebank", "oscillator"}, {}, {{"table", 0, 31, 2}});
  // The stored 5.4 takes the place of the starting 2 and is rounded to table 5.
  test::store(design, {{"table", 5.4}});
  Engine engine(design);
  WaveLibrary* library = engine.core().wave_library.get();
  ASSERT_NE(library, nullptr);
  EXPECT_NE(library->request(5), nullptr);  // the table in force is built with the engine
  // A request for a table that is not built returns null at once and leaves the table pending.
  // Asking again after the drain is what gets it.
  EXPECT_EQ(library->request(9), nullptr);
  EXPECT_TRUE(library->has_pending());
  // journal_drain returns a callable, and the second pair of brackets runs it. The build happens
  // there and not in the request, so a voice asking for a table does not have to wait for it.
  engine.journal_drain()();
  EXPECT_FALSE(library->has_pending());
  EXPECT_NE(library->request(9), nullptr);
}

}  // namespace
}  // namespace engine
