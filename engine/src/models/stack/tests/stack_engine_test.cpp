#include "engine/src/models/stack/stack.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/design_queries.h"
#include "engine/src/engine.h"
#include "engine/src/models/stack/tests/stack_test_design.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/tests/model_guard_checks.h"
#include "engine/src/tests/model_sound_checks.h"

namespace engine {
namespace {

constexpr double kStackEngineRate = 48000.0;

EngineDesign stack_design(const test::StackTestValues& values, std::uint64_t voice_mode = 0) {
  EngineDesign design = test::stack_test_design(voice_mode);
  return std::move(test::stack_store(design, values));
}

struct StackRig {
  explicit StackRig(const EngineDesign& design) : engine(design) { engine.prepare(kStackEngineRate); }
  StackState& state() { return EngineTestAccess::state<StackModel>(engine); }
  void on(double note) { (void)engine.note_on(note, kStackEngineRate, false); }
  void off(double note) { engine.note_off(note); }
  void render(std::size_t frames = 256) {
    left.assign(frames, 0.0F);
    right.assign(frames, 0.0F);
    engine.render(left, right);
  }
  std::vector<double> notes() {
    std::vector<double> out;
    for (const StackVoice& v : state().voices) out.push_back(v.note);
    return out;
  }
  std::size_t gated() {
    return static_cast<std::size_t>(std::ranges::count_if(state().voices, [](const StackVoice& v) { return v.held; }));
  }
  Engine engine;
  std::vector<float> left;
  std::vector<float> right;
};

TEST(StackNotes, PolyNinthKeyTakesTheReleasedOrElseTheOldestVoice) {
  StackRig rig(stack_design({}));
  for (int k = 0; k < 8; ++k) rig.on(60 + k);
  EXPECT_EQ(rig.state().voices.size(), 8U);
  rig.on(70);
  EXPECT_EQ(rig.notes(), (std::vector<double>{61, 62, 63, 64, 65, 66, 67, 70}));
  rig.off(64);
  rig.on(71);
  EXPECT_EQ(rig.notes(), (std::vector<double>{61, 62, 63, 65, 66, 67, 70, 71}));
  // Sixteen held keys: eight sound, each a voice of its own.
  StackRig many(stack_design({}));
  for (int k = 0; k < 16; ++k) many.on(40 + 3 * k);
  EXPECT_EQ(many.state().held_keys.size(), 16U);
  EXPECT_EQ(many.gated(), 8U);
}

TEST(StackNotes, UnisonSpreadsEightVoicesAndThreeNotesLeaveSixteen) {
  StackRig rig(stack_design({{"uni_detune", 1.0}}, 2));
  rig.on(60);
  std::vector<double> cents;
  for (const StackVoice& v : rig.state().voices) cents.push_back(v.cents_offset);
  const std::vector<double> expected{-25, -17.857, -10.714, -3.571, 3.571, 10.714, 17.857, 25};
  ASSERT_EQ(cents.size(), expected.size());
  for (std::size_t j = 0; j < cents.size(); ++j) EXPECT_NEAR(cents[j], expected[j], 1e-3) << j;
  rig.on(64);
  rig.on(67);
  EXPECT_EQ(rig.state().voices.size(), 16U);
  EXPECT_EQ(rig.gated(), 8U);
  // The first note's voices, released and oldest, went first.
  EXPECT_EQ(std::ranges::count(rig.notes(), 60.0), 0);
  // Letting the sounding key go slides the stack to the key still held.
  rig.off(67);
  EXPECT_EQ(rig.gated(), 8U);
  for (const StackVoice& v : rig.state().voices) {
    if (v.held) {
      EXPECT_EQ(v.note, 64.0);
    }
  }
}

TEST(StackNotes, MonoLegatoMovesTheOneVoice) {
  StackRig rig(stack_design({}, 1));
  rig.on(60);
  rig.render(64);
  rig.on(64);
  ASSERT_EQ(rig.state().voices.size(), 1U);
  EXPECT_EQ(rig.state().voices[0].note, 64.0);
  EXPECT_EQ(rig.state().voices[0].sample_count, 0U);
  EXPECT_EQ(rig.state().voices[0].amp_env.stage, kStageAttack);
  rig.off(64);
  ASSERT_EQ(rig.state().voices.size(), 1U);
  EXPECT_EQ(rig.state().voices[0].note, 60.0);
  EXPECT_TRUE(rig.state().voices[0].held);
  rig.off(60);
  EXPECT_FALSE(rig.state().voices[0].held);
}

TEST(StackNotes, GlideOnlyAfterAFirstNote) {
  StackRig rig(stack_design({{"glide_on", 1}, {"glide_time", 0.1}}));
  const EngineDesign& design = EngineTestAccess::design(rig.engine);
  rig.on(57);
  EXPECT_FALSE(rig.state().voices[0].gliding);
  rig.on(69);
  const StackVoice& second = rig.state().voices[1];
  EXPECT_TRUE(second.gliding);
  const double from = note_frequency(design, 57.0);
  EXPECT_NEAR(second.frequency, from, 1e-9);
  EXPECT_NEAR(second.glide_step, (note_frequency(design, 69.0) - from) / 4800.0, 1e-9);
}

TEST(StackNotes, HoldKeepsKeysUntilAllNotesOffWithItOff) {
  StackRig rig(stack_design({{"hold", 1}}));
  rig.on(60);
  rig.off(60);
  EXPECT_EQ(rig.state().latched, (std::vector<double>{60.0}));
  EXPECT_EQ(rig.gated(), 1U);
  rig.engine.all_notes_off();
  EXPECT_EQ(rig.gated(), 1U);  // the hold still holds
  test::stack_store(EngineTestAccess::design(rig.engine), {{"hold", 0}});
  EngineTestAccess::document_changed(rig.engine);
  rig.render(16);
  EXPECT_TRUE(rig.state().latched.empty());
  EXPECT_EQ(rig.gated(), 0U);
}

TEST(StackGate, StepLengthsAtTheirTempoAndSwing) {
  StackSettings s;
  s.gate_rate = 4;
  s.gate_swing = 0.5;
  EXPECT_EQ(stack_gate_step_samples(s, 0, 120.0, 48000.0), 6000.0);
  EXPECT_EQ(stack_gate_step_samples(s, 1, 120.0, 48000.0), 6000.0);
  s.gate_swing = 0.75;
  EXPECT_EQ(stack_gate_step_samples(s, 0, 120.0, 48000.0), 9000.0);
  EXPECT_EQ(stack_gate_step_samples(s, 1, 120.0, 48000.0), 3000.0);
  s.gate_rate = 0;
  s.gate_swing = 0.5;
  EXPECT_EQ(stack_gate_step_samples(s, 0, 120.0, 48000.0), 96000.0);  // a whole bar
  EXPECT_EQ(stack_gate_step_samples(s, 0, 60.0, 0.0), 44100.0 * 4);   // no rate reads as 44,100
  const StackGateLock lock = stack_gate_lock(5.3, 1.0, 0.5, 120.0, 48000.0);
  EXPECT_EQ(lock.step, 5U);
  EXPECT_NEAR(lock.samples, 0.3 * 24000.0, 1e-6);
  EXPECT_EQ(stack_gate_lock(16.5, 1.0, 0.5, 120.0, 48000.0).step, 0U);  // the pattern wraps every four bars
  EXPECT_EQ(stack_gate_lock(1.5, 1.0, 0.75, 120.0, 48000.0).step, 1U);
}

TEST(StackGate, FreeRunningStepsOpenAndClose) {
  test::StackTestValues values{{"gate_run", 1}, {"gate_rate", 4}, {"gate_swing", 0.5}, {"host_tempo", 120}};
  StackRig rig(stack_design(values));
  rig.on(60);
  rig.render(3599);
  EXPECT_FALSE(rig.state().gate.closed);
  rig.render(1);
  EXPECT_TRUE(rig.state().gate.closed);
  EXPECT_EQ(rig.state().gate.step, 0U);
  rig.render(2400);
  EXPECT_EQ(rig.state().gate.step, 1U);
  EXPECT_FALSE(rig.state().gate.closed);
}

TEST(StackGate, LocksToTheTransport) {
  StackRig rig(stack_design({{"gate_run", 1}, {"gate_rate", 2}, {"gate_swing", 0.5}}));
  rig.on(60);
  rig.engine.host_clock = HostClock{120.0, true, 5.3};
  rig.render(16);
  EXPECT_EQ(rig.state().gate.step, 5U);
  EXPECT_NEAR(rig.state().gate.position, 0.3 * 24000.0 + 16.0, 1e-6);
  ASSERT_TRUE(rig.state().transport.has_value());
  EXPECT_TRUE(rig.state().transport->running);
}

TEST(StackGate, AnEventFallsOnTheFirstSampleAtItsTimeLessTheSlack) {
  // A transport 600 samples and a little before the first step's open part
  // ends (3,600 of 6,000 at 120 beats a minute, 48 kHz): the step closes at
  // the sample the position reaches the end less 1e-9 of a sample, whether
  // a block ends there or runs on past it.
  const struct {
    double before;  // how far short of 600 samples the transport stands
    std::size_t closes_after;
  } cases[] = {{0.0, 600}, {5e-10, 600}, {2e-9, 601}, {0.25, 601}};
  const test::StackTestValues values{{"gate_run", 1}, {"gate_rate", 4}, {"gate_swing", 0.5},
                                     {"gate_depth", 1}, {"gate_step_1", 1}, {"gate_level_1", 1}};
  constexpr std::size_t kFrames = 700;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    const double at = 3000.0 - c.before;
    StackRig whole(stack_design(values));
    whole.on(60);
    whole.engine.host_clock = HostClock{120.0, true, at / 24000.0};
    whole.render(kFrames);
    StackRig cut(stack_design(values));
    cut.on(60);
    std::vector<float> pieces;
    std::size_t done = 0;
    for (const std::size_t frames : {c.closes_after - 1, std::size_t{1}, kFrames - c.closes_after}) {
      cut.engine.host_clock = HostClock{120.0, true, (at + static_cast<double>(done)) / 24000.0};
      cut.render(frames);
      done += frames;
      EXPECT_EQ(cut.state().gate.closed, done >= c.closes_after) << done;
      pieces.insert(pieces.end(), cut.left.begin(), cut.left.end());
    }
    ASSERT_EQ(pieces.size(), whole.left.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) ASSERT_NEAR(pieces[i], whole.left[i], 1e-6) << i;
    EXPECT_EQ(cut.state().gate.step, 0U);
  }
}

TEST(StackGate, AFreeRunningGateKeepsTheTempoOverABar) {
  // At 44.1 kHz a sixteenth at 120 beats a minute is 5,512.5 samples: the
  // steps take 5,513 and 5,512 in turn, so sixteen of them end on the bar's
  // 88,200th sample rather than eight samples later.
  StackRig rig(stack_design({{"gate_run", 1}, {"gate_rate", 4}, {"gate_swing", 0.5}, {"host_tempo", 120}}));
  (void)rig.engine.note_on(60.0, 44100.0, false);
  for (int block = 0; block < 344; ++block) rig.render(256);
  rig.render(88200 - 344 * 256 - 1);
  EXPECT_EQ(rig.state().gate.step, 15U);
  rig.render(1);
  EXPECT_EQ(rig.state().gate.step, 0U);
  EXPECT_NEAR(rig.state().gate.position, 0.0, 1e-6);
}

TEST(StackGate, ArpPlaysTheSortedKeysAtTheStepsVelocity) {
  test::StackTestValues values{{"gate_run", 1}, {"gate_mode", 1}, {"gate_rate", 4}, {"host_tempo", 120}};
  for (int n = 1; n <= 16; ++n) {
    values.emplace_back("gate_step_" + std::to_string(n), n == 2 ? 2.0 : 1.0);
    values.emplace_back("gate_level_" + std::to_string(n), n == 2 ? 1.0 : 0.1);
  }
  StackRig rig(stack_design(values));
  for (const double key : {64.0, 60.0, 67.0}) rig.on(key);
  EXPECT_TRUE(rig.state().voices.empty());  // the pattern plays the keys
  std::vector<double> played;
  std::vector<double> velocities;
  for (int step = 0; step < 4; ++step) {
    rig.render(6000);
    played.push_back(rig.state().voices.back().note);
    velocities.push_back(rig.state().voices.back().velocity);
  }
  EXPECT_EQ(played, (std::vector<double>{64.0, 67.0, 60.0, 64.0}));
  rig.render(1);
  EXPECT_EQ(rig.state().gate.counter, 5U);
  // The first step (On, 0.1) and the second (Accent, 1.0).
  StackRig fresh(stack_design(values));
  for (const double key : {64.0, 60.0, 67.0}) fresh.on(key);
  fresh.render(1);
  EXPECT_EQ(fresh.state().voices.back().note, 60.0);
  EXPECT_DOUBLE_EQ(fresh.state().voices.back().velocity, 0.2);
  fresh.render(6000);
  EXPECT_EQ(fresh.state().voices.back().note, 64.0);
  EXPECT_DOUBLE_EQ(fresh.state().voices.back().velocity, 1.0);
}

TEST(StackGate, GateDepthSilencesClosedSteps) {
  test::StackTestValues values{{"gate_run", 1}, {"gate_depth", 1}, {"gate_rate", 4}, {"host_tempo", 120},
                               {"fx_chorus_on", 0}, {"fx_delay_on", 0}, {"fx_reverb_on", 0}};
  for (int n = 1; n <= 16; ++n) {
    values.emplace_back("gate_step_" + std::to_string(n), n % 2 == 1 ? 1.0 : 0.0);
    values.emplace_back("gate_level_" + std::to_string(n), 1.0);
  }
  StackRig rig(stack_design(values));
  rig.on(60);
  rig.render(6000);
  rig.render(30);  // the closed second step: the gain falls within half a millisecond
  rig.render(5000);
  for (const float x : rig.left) ASSERT_EQ(x, 0.0F);
  EXPECT_EQ(rig.state().gate.level, 0.0);
}

// Where a clocked gate takes its beats from: a host that gives its beat at
// each block's first frame, or the engine's own clock at the design's
// tempo.
enum class StackClock { Host, Own };

// A second and a half of a held chord through the running gate in blocks of
// `block` frames, both channels one after the other.
std::vector<float> stack_clocked_render(const test::StackTestValues& values, StackClock clock, double tempo,
                                        double rate, std::size_t block) {
  test::StackTestValues all = values;
  all.emplace_back("host_tempo", tempo);
  Engine engine(stack_design(all));
  engine.prepare(rate);
  if (clock == StackClock::Own) engine.restart_clock(rate);
  for (const double key : {48.0, 55.0, 60.0}) (void)engine.note_on(key, rate, false);
  const auto total = static_cast<std::size_t>(1.5 * rate);
  std::vector<float> left(total), right(total);
  for (std::size_t at = 0; at < total; at += block) {
    const std::size_t n = std::min(block, total - at);
    if (clock == StackClock::Host) {
      engine.host_clock = HostClock{tempo, true, static_cast<double>(at) * tempo / 60.0 / rate};
    }
    engine.render(std::span(left).subspan(at, n), std::span(right).subspan(at, n));
  }
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

TEST(StackGate, AClockedGateSoundsTheSameAtEveryBlockSize) {
  // The gate re-reads its step from the beat at each block's start and
  // counts samples between: a step that ended within a block once began
  // the next from its own first sample, losing the fraction of a sample
  // the beat keeps, so its events moved by a sample with the block size.
  // At 120 beats a minute a sixteenth is 6,000 samples at 48 kHz, events on
  // whole samples where the beat's rounding falls either side, and 5,512.5
  // at 44.1 kHz, events between them; 138 puts every event off the grid.
  // What a call's length may still change is the last bit of a float; a
  // step a sample early or late differs by far more than the bound.
  constexpr double kRounding = 1e-6;
  test::StackTestValues steps;
  constexpr double kPattern[] = {1, 0, 2, 3, 1, 1, 0, 2, 3, 1, 2, 0, 1, 3, 1, 2};
  for (int n = 1; n <= 16; ++n) {
    steps.emplace_back("gate_step_" + std::to_string(n), kPattern[n - 1]);
    steps.emplace_back("gate_level_" + std::to_string(n), 0.5 + 0.03 * n);
  }
  const auto with_steps = [&steps](test::StackTestValues values) {
    values.insert(values.end(), steps.begin(), steps.end());
    return values;
  };
  const struct {
    const char* what;
    test::StackTestValues values;
  } gates[] = {
      {"the Gate chopping sixteenths", with_steps({{"gate_run", 1}, {"gate_rate", 4}, {"gate_depth", 1}})},
      {"the Gate swung on thirty-seconds",
       with_steps({{"gate_run", 1}, {"gate_rate", 5}, {"gate_depth", 0.9}, {"gate_swing", 0.62}})},
      {"the Arp on sixteenths", with_steps({{"gate_run", 1}, {"gate_mode", 1}, {"gate_rate", 4}})},
  };
  for (const auto& gate : gates) {
    for (const StackClock clock : {StackClock::Host, StackClock::Own}) {
      for (const double tempo : {120.0, 138.0}) {
        for (const double rate : {44100.0, 48000.0}) {
          SCOPED_TRACE(testing::Message() << gate.what << (clock == StackClock::Host ? " on the host's clock"
                                                                                      : " on the engine's own")
                                          << " at " << tempo << " beats a minute, " << rate);
          const std::vector<float> reference = stack_clocked_render(gate.values, clock, tempo, rate, 256);
          double peak = 0.0;
          for (const float x : reference) peak = std::max(peak, std::fabs(static_cast<double>(x)));
          ASSERT_GT(peak, 1e-3);
          for (const std::size_t block : {32u, 100u, 513u, 1024u, 2048u, 4096u}) {
            const std::vector<float> out = stack_clocked_render(gate.values, clock, tempo, rate, block);
            ASSERT_EQ(out.size(), reference.size());
            const auto near = [](float a, float b) {
              return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= kRounding;
            };
            const auto at = std::ranges::mismatch(out, reference, near).in1;
            const auto frame = static_cast<std::size_t>(at - out.begin()) % (out.size() / 2);
            EXPECT_TRUE(at == out.end()) << block << "-frame blocks differ from frame " << frame;
          }
        }
      }
    }
  }
}

TEST(StackEngine, EffectsFollowTheRateOnlyPastOneHertz) {
  StackRig rig(stack_design({}));
  EXPECT_EQ(rig.state().fx.rate, kStackEngineRate);
  const std::size_t delay = rig.state().fx.delay[0].size();
  EXPECT_EQ(delay, 96004U);
  EXPECT_EQ(rig.state().fx.chorus[0].size(), 1924U);
  rig.engine.prepare(kStackEngineRate + 0.5);
  EXPECT_EQ(rig.state().fx.rate, kStackEngineRate);
  rig.engine.prepare(44100.0);
  EXPECT_EQ(rig.state().fx.rate, 44100.0);
  EXPECT_EQ(rig.state().fx.delay[0].size(), 88204U);
}

// A loud unison leaves through the soft clip after the effects: eight
// voices at one pitch from one phase, so that they add up. With the saw
// stack out of the mix both sides carry the same voices, and with the
// effects off the sides are the voices' sum; at a tenth of the amplifier's
// level the sum stays under the knee, and that level scales the voices
// alone, so ten times the quiet render is the sum the clip bends.
TEST(StackEngine, ALoudUnisonFollowsTheSoftClipsCurve) {
  const auto unison = [](double level) {
    StackRig rig(stack_design({{"aeg_level", level}, {"saw_mix", 0.0}, {"mix_osc2", 0.0}, {"uni_detune", 0.0},
                               {"osc1_phase", 1.0}, {"fx_chorus_on", 0.0}, {"fx_delay_on", 0.0},
                               {"fx_reverb_on", 0.0}},
                              2));
    rig.on(48.0);
    return test::left_of_blocks(rig, 24);
  };
  EXPECT_GT(test::expect_soft_clipped(unison(0.1), unison(1.0), 10.0), 1.5);
}

TEST(StackEngine, TransportTakesTheEnginesClockFirst) {
  StackRig rig(stack_design({}));
  rig.render(8);
  EXPECT_FALSE(rig.state().transport.has_value());
  rig.engine.host_clock = HostClock{133.0, true, 2.0};
  rig.render(8);
  ASSERT_TRUE(rig.state().transport.has_value());
  EXPECT_EQ(rig.state().transport->tempo, 133.0);
  rig.engine.restart_clock(kStackEngineRate);
  rig.render(8);
  EXPECT_EQ(rig.state().transport->position, 0.0);
  EXPECT_NE(rig.state().transport->tempo, 133.0);
}

std::vector<std::pair<std::string, EngineDesign>> stack_sound_designs() {
  std::vector<std::pair<std::string, EngineDesign>> designs;
  designs.emplace_back("test design", test::stack_test_design());
  EngineDesign fixture = test::instantiate_fixture(test::read_design_fixture("stack"));
  test::stack_store(fixture, test::stack_in_tune_values(0));
  designs.emplace_back("stack fixture", std::move(fixture));
  return designs;
}

TEST(StackEngineSound, HeldNoteInTuneThenSilentAndBounded) {
  for (const auto& [what, design] : stack_sound_designs()) {
    test::SoundCheck check;
    check.release_seconds = 4.0;  // the voice's release, then the delay's and the reverb's tails
    test::expect_sound(design, check, what);
  }
}

// The fixture as it ships, every control at its table's start: oscillator
// 1 (mix 0.85) sounds 4 cents above the key and oscillator 2 (mix 0.45) 6
// below, a 1.3 Hz beat at A3 that a quarter second cannot resolve. Two
// seconds of the settled note part them, and the louder line stands at
// oscillator 1's 4 cents, give or take its drift (15 cents at 1, so 2.7 at
// the table's 0.18).
TEST(StackEngineSound, TheFixtureAsItShipsPlaysInTune) {
  test::SoundCheck check;
  check.release_seconds = 4.0;
  check.held_seconds = 3.0;
  check.measured_seconds = 2.0;
  check.pitch_hz = 220.0 * std::exp2(4.0 / 1200.0);
  test::expect_sound(test::instantiate_fixture(test::read_design_fixture("stack")), check,
                     "stack fixture as it ships");
}

TEST(StackEngine, NotesGateAndControlsAllocateNothing) {
  test::StackTestValues values{{"glide_on", 1}, {"glide_time", 0.05}, {"gate_rate", 5}, {"host_tempo", 240}};
  StackRig rig(stack_design(values));
  Engine& engine = rig.engine;
  const std::size_t voice_mode = engine.bind_value("voice_mode");
  const std::size_t gate_mode = engine.bind_value("gate_mode");
  const std::size_t gate_run = engine.bind_value("gate_run");
  const std::size_t gate_latch = engine.bind_value("gate_latch");
  const std::size_t hold = engine.bind_value("hold");
  std::vector<std::size_t> effects;
  for (const char* name : {"fx_chorus_on", "fx_delay_on", "fx_reverb_on", "fx_delay_sync"}) {
    effects.push_back(engine.bind_value(name));
  }
  std::vector<std::size_t> moved;
  for (const char* name : {"vcf_cut", "osc1_wave", "osc2_mod", "saw_mix", "lfo1_sync", "fx_delay_time",
                           "gate_depth", "gate_swing", "kb_octave", "bend", "beam", "beam_dest"}) {
    moved.push_back(engine.bind_value(name));
  }
  rig.render(256);
  std::vector<float> left(256);
  std::vector<float> right(256);
  const test::CountedHeapCalls heap;
  const test::CountedLockCalls locks;
  for (int round = 0; round < 6; ++round) {
    engine.set_value(voice_mode, round % 3, "test");
    engine.set_value(gate_mode, round % 2, "test");
    engine.set_value(gate_run, round >= 2 ? 1 : 0, "test");
    engine.set_value(gate_latch, round == 3 ? 1 : 0, "test");
    engine.set_value(hold, round == 4 ? 1 : 0, "test");
    for (std::size_t i = 0; i < effects.size(); ++i) engine.set_value(effects[i], (round + i) % 2, "test");
    for (std::size_t i = 0; i < moved.size(); ++i) engine.set_value(moved[i], 0.1 * (round + 1) + 0.05 * i, "test");
    // Keys beyond every cap: steals, glides, Mono retargets, Unison stacks.
    for (int k = 0; k < 18; ++k) {
      (void)engine.note_on(40.0 + 3 * k, kStackEngineRate, false);
      engine.render(left, right);
    }
    engine.note_off(43.0);
    engine.note_off(91.0);
    if (round == 5) engine.host_clock = HostClock{100.0, true, 3.7};
    for (int block = 0; block < 12; ++block) engine.render(left, right);
    engine.all_notes_off();
    for (int block = 0; block < 20; ++block) engine.render(left, right);
    // A note at another rate: its voices play at their own.
    (void)engine.note_on(60.0, round == 1 ? 44100.0 : kStackEngineRate, false);
    engine.render(left, right);
    engine.all_notes_off();
    engine.render(left, right);
  }
  EXPECT_EQ(heap.calls(), 0U);
  EXPECT_EQ(locks.calls(), 0U);
}

TEST(StackEngine, MovingEveryControlUnderSoundingNotesAllocatesNothing) {
  const EngineDesign design = test::stack_test_design();
  Engine engine(design);
  engine.prepare(kStackEngineRate);
  const double keys[] = {40.0, 47.0, 52.0, 59.0, 64.0};
  test::expect_control_sweep_allocates_nothing(engine, design, keys, kStackEngineRate);
}

}  // namespace
}  // namespace engine
