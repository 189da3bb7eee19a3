/*
 * Plays whole engines of the Octet family through note, render and control changes, then inspects
 * the voices and the samples that result. OctetRig prepares an engine at 48 kHz, sends it keys and
 * reaches its OctetState through EngineTestAccess, while octet_engine_design supplies a patch that
 * sounds unless a test overrides it. The tests cover voice allocation, key modes, glide, hold, the
 * arpeggiator, the soft clip, tuning and silence, allocation-free playing and the text of the
 * oscillator stage. Many of them depend on how many frames are rendered between two keys, because
 * envelopes, gates and arpeggio steps advance only with rendering.
 */
#include "engine/src/models/octet/octet.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/engine.h"
#include "engine/src/models/octet/tests/octet_test_design.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_sound_checks.h"

namespace engine {
namespace {

constexpr double kOctetEngineRate = 48000.0;

// A model of the family with its oscillator block and a patch that sounds:
// oscillator 1's saw through an open filter, the amplifier on envelope 1.
void octet_engine_store(EngineDesign& design, const test::OctetTestValues& values) {
  // Order decides here: the list is stored from front to back, so a later entry of the same name
  // replaces an earlier one. The loud chord test passes volume 1.0, which lands after this 0.5 and
  // wins.
  test::OctetTestValues all = {{"volume", 0.5}};
  for (const std::string prefix : {"upper.", "lower."}) {
    for (const auto& [name, value] : test::OctetTestValues{{"mix_v1", 1.0},
                                                           {"v1_wave", 1},
                                                           {"v1_range", 1},
                                                           {"vcf_cut", 8000.0},
                                                           {"vca_level", 1.0},
                                                           {"env1_a", 0.002},
                                                           {"env1_d", 0.1},
                                                           {"env1_s", 1.0},
                                                           {"env1_r", 0.1}}) {
      // These names go in for every feature, even where a model does not use them. The Horn, for
      // instance, has its mix_v1 fixed at 1 and takes its saw from o1_saw.
      all.emplace_back(prefix + name, value);
    }
  }
  all.insert(all.end(), values.begin(), values.end());
  for (const auto& [name, value] : all) design.document.controls[name] = value;
}

EngineDesign octet_engine_design(std::string_view feature, const test::OctetTestValues& values) {
  EngineDesign design = test::octet_family_design(feature);
  design.features.push_back(test::feature_on("oscillator"));
  octet_engine_store(design, values);
  return design;
}

struct OctetRig {
  // The engine is prepared before a test can send a key, at the same rate that on() passes with
  // its notes.
  explicit OctetRig(const EngineDesign& design) : engine(design) { engine.prepare(kOctetEngineRate); }
  OctetState& state() { return EngineTestAccess::state<OctetModel>(engine); }
  void on(double note) { (void)engine.note_on(note, kOctetEngineRate, false); }
  void off(double note) { engine.note_off(note); }
  void render(std::size_t frames = 256) {
    // Refilling with zeros also sets the length, so a test may ask for a different number of
    // frames on each call.
    left.assign(frames, 0.0F);
    right.assign(frames, 0.0F);
    engine.render(left, right);
  }
  std::vector<double> keys_of_voices() {
    std::vector<double> keys;
    // The state is dereferenced without a check, so this holds only for voices the Octet itself
    // started.
    for (const GenericVoice& v : state().voices) keys.push_back(v.octet_state->note);
    return keys;
  }
  std::size_t gated() {
    return static_cast<std::size_t>(
        std::count_if(state().voices.begin(), state().voices.end(), [](const GenericVoice& v) { return v.gate; }));
  }
  Engine engine;
  std::vector<float> left;
  std::vector<float> right;
};

TEST(OctetEngine, NinthKeyStealsTheReleasedOrElseTheOldestVoice) {
  OctetRig rig(octet_engine_design("octet", {}));
  for (int k = 0; k < 8; ++k) rig.on(60.0 + k);
  ASSERT_EQ(rig.state().voices.size(), 8U);
  rig.on(70.0);  // all eight gated: the oldest (60) stops at once
  EXPECT_EQ(rig.state().voices.size(), 8U);
  const std::vector<double> before = rig.keys_of_voices();
  EXPECT_EQ(std::count(before.begin(), before.end(), 60.0), 0);
  // 63 is released before 62, so the order of release and the order of serials disagree. That 62
  // goes and 63 stays shows that the serial decides.
  rig.off(63.0);
  rig.off(62.0);
  rig.on(71.0);  // the released voice with the lowest serial (62) goes
  const std::vector<double> keys = rig.keys_of_voices();
  EXPECT_EQ(std::count(keys.begin(), keys.end(), 62.0), 0);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), 63.0), 1);
  EXPECT_EQ(keys.size(), 8U);
}

TEST(OctetEngine, KeyModesChooseThePatches) {
  struct Row {
    double key_mode;
    double note;
    std::vector<std::uint8_t> patches;
  };
  // With the split point at 60, key 59 plays patch 1 and key 60 already plays patch 0, so the
  // split point belongs to the upper side. Mode 0 plays patch 0 even at key 40, and mode 2 starts
  // one voice on each patch, patch 0 first.
  for (const Row& row : {Row{1, 59, {1}}, Row{1, 60, {0}}, Row{0, 40, {0}}, Row{2, 64, {0, 1}}}) {
    OctetRig rig(octet_engine_design("octet", {{"key_mode", row.key_mode}, {"split_point", 60}}));
    rig.on(row.note);
    std::vector<std::uint8_t> patches;
    for (const GenericVoice& v : rig.state().voices) patches.push_back(v.octet_state->patch);
    EXPECT_EQ(patches, row.patches) << row.key_mode << " " << row.note;
  }
}

TEST(OctetEngine, DualKeepsFourVoicesAPatch) {
  OctetRig rig(octet_engine_design("octet", {{"key_mode", 2}}));
  // Six keys on two patches ask for twelve voices. Eight remain, and stealing must have kept them
  // balanced at four and four instead of letting one patch crowd out the other.
  for (int k = 0; k < 6; ++k) rig.on(60.0 + k);
  std::array<int, 2> per_patch{};
  for (const GenericVoice& v : rig.state().voices) per_patch[v.octet_state->patch] += 1;
  EXPECT_EQ(per_patch[0], 4);
  EXPECT_EQ(per_patch[1], 4);
}

TEST(OctetEngine, PolyTwoStrikesTheSameVoiceAgain) {
  // With assign 1 the second strike reuses the voice, leaving one. With assign 0 it starts a
  // second voice while the first is still in its 0.1 second release, leaving two.
  for (const auto& [assign, voices] : {std::pair{1.0, 1U}, std::pair{0.0, 2U}}) {
    OctetRig rig(octet_engine_design("octet", {{"voice_assign", assign}}));
    rig.on(60.0);
    // 1000 frames are about 21 ms, well past the 2 ms attack, so the attack stage found at the end
    // can only come from the second strike.
    rig.render(1000);
    rig.off(60.0);
    rig.on(60.0);
    EXPECT_EQ(rig.state().voices.size(), voices) << assign;
    EXPECT_TRUE(rig.state().voices.back().gate);
    EXPECT_EQ(rig.state().voices.back().amp_env.stage, kStageAttack);
  }
}

TEST(OctetEngine, UnisonStacksEightVoicesAcrossTheSpread) {
  OctetRig rig(octet_engine_design("octet", {{"voice_assign", 2}}));
  rig.on(60.0);
  ASSERT_EQ(rig.state().voices.size(), 8U);
  for (std::size_t i = 0; i < 8; ++i) {
    // The eight voices spread evenly from -6 to +6 cents in steps of 12/7, about 1.71: voice 0
    // sits at -6, voice 3 at -0.86 and voice 7 at +6.
    EXPECT_NEAR(rig.state().voices[i].octet_state->detune_cents, -6.0 + 12.0 * static_cast<double>(i) / 7.0, 1e-12);
  }
}

TEST(OctetEngine, SoloLowPriorityMovesBetweenKeysWithoutStriking) {
  OctetRig rig(octet_engine_design("octet", {{"voice_assign", 3}, {"assign_prio", 1}, {"upper.env1_trig", 1}}));
  rig.on(60.0);
  // 256 frames last 5.3 ms, longer than the 2 ms attack. Without this render the voice would still
  // be in its attack and the last check could not tell a move from a strike.
  rig.render();
  const std::uint64_t serial = rig.state().voices[0].octet_state->serial;
  rig.on(64.0);
  EXPECT_EQ(rig.keys_of_voices(), std::vector<double>{60.0});
  rig.on(55.0);
  EXPECT_EQ(rig.keys_of_voices(), std::vector<double>{55.0});
  // 60 and 64 are still held, and the lower of them gets the voice back. The unchanged serial
  // shows it is the same voice moved to another key and not a new one.
  rig.off(55.0);
  ASSERT_EQ(rig.state().voices.size(), 1U);
  EXPECT_EQ(rig.state().voices[0].octet_state->note, 60.0);
  EXPECT_EQ(rig.state().voices[0].octet_state->serial, serial);
  EXPECT_FALSE(rig.state().voices[0].gliding);
  EXPECT_NE(rig.state().voices[0].amp_env.stage, kStageAttack);
}

TEST(OctetEngine, GlideLegatoGlidesOnlyOverAHeldKey) {
  OctetRig rig(octet_engine_design("octet", {{"glide_on", 1}, {"glide_legato", 1}, {"glide_time", 0.1}}));
  rig.on(60.0);
  rig.off(60.0);
  rig.on(67.0);  // after every key went up
  EXPECT_FALSE(rig.state().voices.back().gliding);
  rig.on(72.0);  // over the held 67
  const GenericVoice& glider = rig.state().voices.back();
  EXPECT_TRUE(glider.gliding);
  // Nothing is rendered after the last key, so the glide still stands at its start, key 67 at
  // about 392.0 Hz. The target is key 72 at about 523.25 Hz, and 0.1 seconds at 48 kHz are 4800
  // samples, which gives a step of about 0.0273 Hz a sample.
  EXPECT_NEAR(glider.current_hz, 440.0 * std::exp2((67.0 - 69.0) / 12.0), 1e-6);
  EXPECT_NEAR(glider.glide_step, (glider.target_hz - glider.current_hz) / 4800.0, 1e-9);
}

TEST(OctetEngine, HoldKeepsVoicesUntilItIsSwitchedOff) {
  EngineDesign design = octet_engine_design("octet", {{"hold", 1}});
  OctetRig rig(design);
  rig.on(60.0);
  rig.on(64.0);
  rig.off(60.0);
  rig.off(64.0);
  rig.render();
  EXPECT_EQ(rig.gated(), 2U);
  // The control is changed in the document behind the engine's back, so document_changed has to
  // follow before the engine can take it up. The keys went up long before, and switching hold off
  // must now release both voices and empty the held list.
  EngineTestAccess::design(rig.engine).document.controls["hold"] = 0.0;
  EngineTestAccess::document_changed(rig.engine);
  rig.render();
  EXPECT_EQ(rig.gated(), 0U);
  EXPECT_TRUE(rig.state().held.empty());
}

TEST(OctetEngine, RepeatedUnisonRetrigsNeverHoldMoreThanTwentyFour) {
  OctetRig rig(octet_engine_design("octet", {{"voice_assign", 2}}));
  std::uint64_t last_serial = 0;
  for (int strike = 0; strike < 6; ++strike) {
    rig.on(60.0);
    EXPECT_LE(rig.state().voices.size(), kOctetMaxVoices);
    EXPECT_EQ(rig.gated(), 8U);
    // Six renders of 64 frames are 8 ms in all, far less than the 0.1 second release. The old
    // stacks are therefore still sounding, and only the limit on voices can remove them.
    rig.render(64);
    last_serial = rig.state().voices.back().octet_state->serial;
  }
  // The oldest released stacks went first: the list runs up to the newest.
  EXPECT_EQ(rig.state().voices.size(), 24U);
  // Six strikes start 48 voices and 24 remain. A front serial 23 below the newest means that the
  // last 24 survived, which is the last three stacks of eight.
  EXPECT_EQ(rig.state().voices.front().octet_state->serial, last_serial - 23);
}

TEST(OctetEngine, SoftClipBendsAboveSevenTenths) {
  struct Row {
    float in;
    double out;
  };
  // Above the knee the curve is 0.7 + 0.3 * tanh((x - 0.7) / 0.3). An input of 1.2 is 0.5 over,
  // and 0.5 / 0.3 is the 5/3 here. Negative inputs mirror it, and inputs up to 0.7 pass unchanged.
  const double bent = 0.7 + 0.3 * std::tanh(5.0 / 3.0);
  for (const Row row : {Row{1.2F, bent}, Row{-1.2F, -bent}, Row{0.7F, 0.7}, Row{-0.5F, -0.5}}) {
    EXPECT_NEAR(soft_clip(row.in), static_cast<float>(row.out), 1e-7) << row.in;
  }
  EXPECT_NEAR(bent, 0.9793, 5e-5);
  // NaN has to come out as NaN, so the clip does not turn a broken sample into a plausible one.
  EXPECT_TRUE(std::isnan(soft_clip(std::numeric_limits<float>::quiet_NaN())));
}

// A loud chord leaves through the soft clip. The same chord at a tenth of
// the volume stays under the knee, and the volume scales the voices alone,
// so ten times that render is the sum the clip bends.
TEST(OctetEngine, ALoudChordFollowsTheSoftClipsCurve) {
  const auto chord = [](double volume) {
    OctetRig rig(octet_engine_design("octet", {{"volume", volume}}));
    for (const double n : {48.0, 55.0, 60.0, 64.0}) rig.on(n);
    return test::left_of_blocks(rig, 24);
  };
  // Well past the knee, where the clip bends hardest.
  EXPECT_GT(test::expect_soft_clipped(chord(0.1), chord(1.0), 10.0), 1.5);
}

TEST(OctetArpeggiator, StepLengths) {
  OctetSettings s;
  s.arp_tempo = 120.0;
  s.arp_rate = 1;
  // At 120 beats a minute a beat lasts 24000 samples, so rate 1 is a quarter of a beat.
  EXPECT_DOUBLE_EQ(octet_arp_step_samples(s, 48000.0), 6000.0);
  s.arp_rate = 0;
  // Rate 0 is half a beat, 0.25 seconds. A sample rate of zero is replaced by 44100, which gives
  // 11025 samples.
  EXPECT_DOUBLE_EQ(octet_arp_step_samples(s, 0.0), 11025.0);
  s.arp_rate = 2;
  s.arp_tempo = test::kNaN;
  // A NaN tempo counts as one beat a minute, the same floor as the 0.2 below. Rate 2 is an eighth
  // of a beat, so the step is 360000 samples.
  EXPECT_DOUBLE_EQ(octet_arp_step_samples(s, 48000.0), 48000.0 * 60.0 * 0.125);
  s.arp_tempo = 0.2;  // below one a minute reads as one
  EXPECT_DOUBLE_EQ(octet_arp_step_samples(s, 48000.0), 48000.0 * 60.0 * 0.125);
}

std::vector<double> octet_arp_notes(double mode, double range, std::size_t steps) {
  OctetRig rig(octet_engine_design(
      "octet", {{"arp_on", 1}, {"arp_mode", mode}, {"arp_range", range}, {"arp_tempo", 120}, {"arp_rate", 1}}));
  // The keys go down out of order, so the rising results show that the arpeggio sorts by pitch and
  // not by time of arrival.
  for (const double n : {64.0, 60.0, 67.0}) rig.on(n);
  std::vector<double> played;
  for (std::size_t i = 0; i < steps; ++i) {
    rig.render(6000);  // one step a render at 48 kHz
    played.push_back(rig.state().arp_note);
  }
  return played;
}

// Range 1 adds one octave above the chord: 60, 64, 67, 72, 76, 79. Mode 0 climbs it, mode 1
// descends from 79, and mode 2 goes up and down without repeating 79 or 60, a cycle of ten steps.
TEST(OctetArpeggiator, OrdersOverTwoOctaves) {
  // The first render starts the first step and ends on the second.
  EXPECT_EQ(octet_arp_notes(0, 1, 7), (std::vector<double>{64, 67, 72, 76, 79, 60, 64}));
  EXPECT_EQ(octet_arp_notes(1, 1, 7), (std::vector<double>{76, 72, 67, 64, 60, 79, 76}));
  EXPECT_EQ(octet_arp_notes(2, 1, 11), (std::vector<double>{64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64}));
}

TEST(OctetArpeggiator, RandomFirstIndexAndGateTime) {
  OctetRig rig(octet_engine_design("octet", {{"arp_on", 1}, {"arp_mode", 3}, {"arp_tempo", 120}, {"arp_rate", 1}}));
  for (const double n : {60.0, 64.0, 67.0, 71.0, 74.0}) rig.on(n);
  rig.render(4799);
  const std::vector<double> sorted{60, 64, 67, 71, 74};
  // 3960563 % 5 is 3, so the note is 71. The random order has to be repeatable for this to hold on
  // every run.
  EXPECT_EQ(rig.state().arp_note, sorted[3960563 % 5]);
  EXPECT_EQ(rig.gated(), 1U);
  // The step is 6000 samples and the gate is open for 80 percent of it. Rendering 4799 frames and
  // then one more pins the release to the exact sample.
  rig.render(1);  // 4,800 samples in: the note lets go
  EXPECT_EQ(rig.gated(), 0U);
  EXPECT_TRUE(rig.state().arp_gate_off);
}

TEST(OctetArpeggiator, LatchKeepsPlayingUntilANewChord) {
  OctetRig rig(octet_engine_design("octet", {{"arp_on", 1}, {"arp_latch", 1}}));
  rig.on(60.0);
  rig.on(64.0);
  rig.off(60.0);
  rig.off(64.0);
  EXPECT_EQ(rig.state().arp_notes, (std::vector<double>{60, 64}));
  // Both keys are up by now, so this key begins a new chord and replaces the latched notes; 60 had
  // only been joined by 64 because it was still held.
  rig.on(50.0);
  EXPECT_EQ(rig.state().arp_notes, (std::vector<double>{50}));
}

// The model's sound: a held note's fundamental where its key puts it,
// silence after the release, every sample finite and within [-1, 1].
// Each model's controls for one saw (the second oscillator silent, as a
// fixture's table would otherwise start it) through an open filter, its
// amplifier opening at once and closing in a tenth of a second.
test::OctetTestValues octet_sound_values(std::string_view feature) {
  // Stays empty for the Octet, whose sounding patch octet_engine_store already supplies.
  test::OctetTestValues plain;
  if (feature == "horn") {
    plain = {{"o1_saw", 1},     {"o1_octave", 1}, {"o2_saw", 0},     {"o2_pulse", 0},
             {"vcf_cut", 8000}, {"aenv_a", 0.002}, {"aenv_s", 1}, {"aenv_r", 0.1}};
  } else if (feature == "split") {
    plain = {{"a_wave", 1},  {"a_octave", 0},  {"a_tune", 0},   {"a_fine", 0}, {"mix_a", 1},    {"mix_b", 0},
             {"vcf_cut", 8000}, {"vca_level", 1}, {"env_a", 0.002}, {"env_s", 1},  {"env_r", 0.1}};
  } else if (feature == "quint") {
    // The Quint's controls have no patch prefix, so it returns before the loop that adds one.
    // Without a taper, cutoff 0.9 is about 8200 Hz, close to the 8000 the other models get.
    return {{"a_saw", 1}, {"mix_a", 1}, {"cutoff", 0.9}, {"volume", 0.5}, {"attack", 0.002},
            {"sustain", 1}, {"release", 0.1}, {"release_on", 1}, {"envelope2_sustain", 1}};
  }
  test::OctetTestValues all;
  for (const std::string prefix : {"upper.", "lower."}) {
    for (const auto& [name, value] : plain) all.emplace_back(prefix + name, value);
  }
  return all;
}

// Each model built by hand, then as its fixture instantiates with the same
// stored values.
std::vector<std::pair<std::string, EngineDesign>> octet_sound_designs() {
  std::vector<std::pair<std::string, EngineDesign>> designs;
  for (const std::string_view feature : {"octet", "horn", "split", "quint"}) {
    designs.emplace_back(std::string(feature), octet_engine_design(feature, octet_sound_values(feature)));
  }
  for (const std::string_view feature : {"octet", "horn", "split", "quint"}) {
    EngineDesign fixture = test::instantiate_fixture(test::read_design_fixture(feature));
    octet_engine_store(fixture, octet_sound_values(feature));
    designs.emplace_back(std::string(feature) + " fixture", std::move(fixture));
  }
  return designs;
}

TEST(OctetEngineSound, HeldNoteInTuneThenSilentAndBounded) {
  for (auto& [feature, design] : octet_sound_designs()) {
    OctetRig rig(design);
    rig.on(57.0);
    std::vector<float> held;
    for (int block = 0; block < 94; ++block) {
      rig.render(256);
      held.insert(held.end(), rig.left.begin(), rig.left.end());
    }
    for (const float x : held) ASSERT_TRUE(std::isfinite(x) && std::abs(x) <= 1.0F) << feature;
    double energy = 0.0;
    for (const float x : held) energy += static_cast<double>(x) * x;
    // A silent render has no peak to measure. This records one failure and goes on to the next
    // design, where an assert would end the whole test.
    if (energy < 1e-3) {
      ADD_FAILURE() << feature << " is silent";
      continue;
    }
    // The 94 blocks give 24064 frames, and the last 12000 are a quarter of a second taken well
    // after the onset. Key 57 is 220 Hz, and 3 cents there are about 0.38 Hz.
    const std::vector<float> tail(held.end() - 12000, held.end());
    EXPECT_NEAR(1200.0 * std::log2(test::sound_peak_hz(tail, 220.0, kOctetEngineRate) / 220.0), 0.0, 3.0) << feature;
    rig.off(57.0);
    float last = 1.0F;
    // 300 blocks are 1.6 seconds, sixteen times the 0.1 second release. The variable is
    // overwritten on each pass, so only the peak of the final block is judged.
    for (int block = 0; block < 300; ++block) {
      rig.render(256);
      for (const float x : rig.left) ASSERT_TRUE(std::isfinite(x) && std::abs(x) <= 1.0F) << feature;
      last = *std::max_element(rig.left.begin(), rig.left.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    }
    EXPECT_LT(std::abs(last), 1e-4F) << feature;  // -80 dBFS
  }
}

TEST(OctetEngine, NotesArpeggioAndRendersAllocateNothing) {
  for (const std::string_view feature : {"octet", "horn", "split", "quint"}) {
    test::OctetTestValues values = octet_sound_values(feature);
    values.insert(values.end(), {{"glide_on", 1}, {"glide_time", 0.05}});
    OctetRig rig(octet_engine_design(feature, values));
    // One block is rendered before the counters exist, which keeps anything the first render sets
    // up out of the count.
    rig.render(256);
    std::vector<float> left(256);
    std::vector<float> right(256);
    const test::CountedHeapCalls heap;
    const test::CountedLockCalls locks;
    // Only round 1 ends with a note at 44100, so round 2 also covers the way back to 48000 without
    // allocating.
    for (int round = 0; round < 3; ++round) {
      // Twelve keys against eight voices make the later ones steal, so stealing is counted too.
      for (int k = 0; k < 12; ++k) {
        (void)rig.engine.note_on(48.0 + 3 * k, kOctetEngineRate, false);
        rig.engine.render(left, right);
      }
      rig.engine.note_off(51.0);
      rig.engine.all_notes_off();
      for (int block = 0; block < 20; ++block) rig.engine.render(left, right);
      // A note at another rate: the voices and the Split's line follow it in place.
      (void)rig.engine.note_on(60.0, round == 1 ? 44100.0 : kOctetEngineRate, false);
      rig.engine.render(left, right);
      rig.engine.all_notes_off();
    }
    EXPECT_EQ(heap.calls(), 0U) << feature;
    EXPECT_EQ(locks.calls(), 0U) << feature;
  }
}

TEST(OctetEngine, ArpeggioAndUnisonAllocateNothing) {
  OctetRig rig(octet_engine_design("octet", {{"arp_on", 1}, {"arp_range", 2}, {"arp_tempo", 600}, {"voice_assign", 2}}));
  rig.render(256);
  std::vector<float> left(256);
  std::vector<float> right(256);
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  // These forty keys are not released until the end, so the arpeggiator's note list has to grow to
  // forty entries within the counted stretch, while unison starts a stack for a step.
  for (int k = 0; k < 40; ++k) {
    (void)rig.engine.note_on(40.0 + k, kOctetEngineRate, false);
    rig.engine.render(left, right);
  }
  for (int block = 0; block < 200; ++block) rig.engine.render(left, right);
  rig.engine.all_notes_off();
  rig.engine.render(left, right);
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
}

// The second stage the catalogue gives the Octet stands for its two
// oscillators: the manual's VCO block with its pages, the functions the
// manual names, the spans it leaves unknown, and what the engine gives each
// oscillator, which the part rows of both patches play.
TEST(OctetEngine, TheOscillatorStageSaysWhatTheOscillatorsDo) {
  const EngineDesign design = test::instantiate_fixture(test::read_design_fixture("octet"));
  ASSERT_GE(design.stages.size(), 2U);
  const StageEntry& stage = design.stages[1];
  EXPECT_EQ(stage.id, "MODEL_OCTET_OSCILLATORS");
  EXPECT_EQ(stage.label, "OCTET OSCILLATORS");
  EXPECT_EQ(stage.key, "oscillators");
  EXPECT_EQ(stage.provenance, "manual model");
  EXPECT_EQ(stage.block, std::optional<std::string>("vco"));
  EXPECT_EQ(stage.pages, (PageList{8, 9}));  // the fixture's VCO block
  const auto component = std::ranges::find(design.ir.components, stage.id, &IrComponent::id);
  ASSERT_NE(component, design.ir.components.end());
  EXPECT_EQ(component->stereotypes, (std::vector<std::string>{"Block", "ModelStage", "ManualModelStage"}));
  // What the manual names, in the order it names them, and what the engine
  // gives each oscillator.
  std::size_t at = 0;
  for (const std::string_view said :
       {"VCO-1 and VCO-2", "waveform", "range", "tuning", "modulation", "synchronization", "level", "unknowns",
        "triangle", "saw", "pulse", "square", "16'", "8'", "4'", "2'", "fine tune", "sync to the first",
        "key switch", "low switch"}) {
    // The search resumes where the last phrase ended, so the phrases must appear in this order and
    // not merely somewhere in the text.
    const std::size_t found = stage.text.find(said, at);
    // This must stop the test: adding a length to npos wraps round to a small number, and the
    // following searches would begin near the start of the text again.
    ASSERT_NE(found, std::string::npos) << said << " in: " << stage.text;
    at = found + said.size();
  }
  // The four waves and the four ranges are the oscillators' positions; the
  // fine tune, the sync and the two switches are the second's.
  const auto control = [&](const std::string& name) -> const Control* {
    const auto c = std::ranges::find(design.controls, std::string_view(name), &Control::name);
    // The pointer leads into the design's own control list, so it is valid only while the design
    // lives unchanged. A missing control gives null, which the loops below test for.
    return c == design.controls.end() ? nullptr : &*c;
  };
  for (const std::string part : {"upper.", "lower."}) {
    for (const std::string row : {"v1_wave", "v2_wave", "v1_range", "v2_range"}) {
      const Control* c = control(part + row);
      ASSERT_NE(c, nullptr) << part << row;
      // Both ends count as positions, so a control running from 0 to 3 has four.
      EXPECT_EQ(c->max - c->min + 1, 4) << part << row;
    }
    for (const std::string row : {"v2_fine", "v2_sync", "v2_key", "v2_low"}) {
      EXPECT_NE(control(part + row), nullptr) << part << row;
    }
  }
}

}  // namespace
}  // namespace engine
