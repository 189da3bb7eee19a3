#include "engine/src/models/norb44/norb44.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <cmath>
#include <vector>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/engine.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/models/norb44/voice/norb44_voice.h"

namespace engine {
namespace {

TEST(Norb44Render, PartGainsTable) {
  const struct {
    const char* what;
    double balance, pan_a, pan_b;
    bool mute_a, solo_a, mute_b, solo_b;
    double al, ar, bl, br;  // in units of level · 0.35
  } cases[] = {
      {"centre", 0, 0, 0, false, false, false, false, 1, 1, 1, 1},
      {"balance +1 silences A", 1, 0, 0, false, false, false, false, 0, 0, 1, 1},
      {"balance -1 silences B", -1, 0, 0, false, false, false, false, 1, 1, 0, 0},
      {"balance +0.5", 0.5, 0, 0, false, false, false, false, 0.5, 0.5, 1, 1},
      {"pan +1 is hard right", 0, 1, -0.5, false, false, false, false, 0, 1, 1, 0.5},
      {"mute A", 0, 0, 0, true, false, false, false, 0, 0, 1, 1},
      {"solo B silences A", 0, 0, 0, false, false, false, true, 0, 0, 1, 1},
      {"a muted solo is silent", 0, 0, 0, false, false, true, true, 0, 0, 0, 0},
      {"both soloed", 0, 0, 0, false, true, false, true, 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Norb44GlobalSettings g;
    g.a.level = 1.0;
    g.b.level = 1.0;
    g.balance = c.balance;
    g.a.pan = c.pan_a;
    g.b.pan = c.pan_b;
    g.a.mute = c.mute_a;
    g.a.solo = c.solo_a;
    g.b.mute = c.mute_b;
    g.b.solo = c.solo_b;
    const auto [a, b] = norb44_part_gains(g);
    EXPECT_DOUBLE_EQ(a.left, c.al * 0.35);
    EXPECT_DOUBLE_EQ(a.right, c.ar * 0.35);
    EXPECT_DOUBLE_EQ(b.left, c.bl * 0.35);
    EXPECT_DOUBLE_EQ(b.right, c.br * 0.35);
  }
}

Engine builtin_engine() {
  auto built = Engine::from_documents(builtin_netlist_text(), builtin_manual_model_text(), std::nullopt);
  if (!built) ADD_FAILURE() << built.error();
  return std::move(*built);
}

double peak_of(std::span<const float> x) {
  double p = 0.0;
  for (float v : x) p = std::max(p, static_cast<double>(std::fabs(v)));
  return p;
}

TEST(Norb44Render, ChordSoundsAndVoicesLeaveAfterRelease) {
  Engine engine = builtin_engine();
  engine.prepare(48000.0);
  ASSERT_TRUE(EngineTestAccess::plays<Norb44Model>(engine));
  for (double note : {48.0, 55.0, 60.0, 64.0}) ASSERT_TRUE(engine.note_on(note, 48000.0, false));
  const Norb44State& state = EngineTestAccess::norb44(engine);
  EXPECT_EQ(state.voices.size(), 8u);  // DUAL: A and B per key

  std::vector<float> left(512), right(512);
  engine.render(left, right);
  EXPECT_GT(peak_of(left), 0.01);
  EXPECT_GT(peak_of(right), 0.01);
  for (const PoolVoice& voice : state.voices) EXPECT_GT(voice.peak, 0.0) << voice.key;
  for (float x : left) ASSERT_LE(std::fabs(x), 0.97f);

  engine.all_notes_off();
  for (int block = 0; block < 400 && !state.voices.empty(); ++block) engine.render(left, right);
  EXPECT_TRUE(state.voices.empty());
}

// The model's console gets its effects stage when prepared, at the
// prepared rate; an engine never prepared builds it in its first block at
// the voices' rate and plays exactly as one prepared at that rate.
TEST(Norb44Render, TheConsoleStageIsBuiltAtThePreparedRateOrTheFirstBlocksRate) {
  Engine prepared = builtin_engine();
  prepared.prepare(48000.0);
  EXPECT_EQ(EngineTestAccess::norb44(prepared).console.fx_rate, 48000.0);
  EXPECT_EQ(EngineTestAccess::norb44(prepared).console.fx.sample_rate, 48000.0);

  Engine at_default = builtin_engine();
  Engine unprepared = builtin_engine();
  at_default.prepare(44100.0);
  for (Engine* engine : {&at_default, &unprepared}) {
    for (double note : {45.0, 57.0, 64.0}) ASSERT_TRUE(engine->note_on(note, 44100.0, false));
  }
  std::vector<float> a(256), a_right(256), b(256), b_right(256);
  for (int block = 0; block < 40; ++block) {
    at_default.render(a, a_right);
    unprepared.render(b, b_right);
    ASSERT_EQ(a, b) << block;
    ASSERT_EQ(a_right, b_right) << block;
  }
  EXPECT_GT(peak_of(a), 0.01);
  EXPECT_EQ(EngineTestAccess::norb44(unprepared).console.fx.sample_rate, 44100.0);
}

// A block works out its settings once per change of the values in force:
// a value moved between blocks, bound or typed, is heard from the next
// block on, exactly as if it had been set from the start (the master acts
// only on the output, so the two engines' voices stay the same).
TEST(Norb44Render, AValueMovedBetweenBlocksIsHeardFromTheNextBlock) {
  for (const bool bound : {true, false}) {
    SCOPED_TRACE(bound ? "set_value" : "PanelSet");
    Engine moved = builtin_engine();
    Engine from_start = builtin_engine();
    const auto set_master = [&](Engine& engine, double value) {
      if (bound) {
        engine.set_value(engine.bind_value("master"), value, kHostParticipant);
      } else {
        ASSERT_EQ(engine.apply_command(PanelSet{"master", value}, kHostParticipant), CommandAnswer::Applied);
      }
    };
    set_master(from_start, 0.3);
    for (Engine* engine : {&moved, &from_start}) {
      engine->prepare(48000.0);
      ASSERT_TRUE(engine->note_on(57.0, 48000.0, false));
    }
    std::vector<float> a(256), a_right(256), b(256), b_right(256);
    for (int block = 0; block < 8; ++block) {
      if (block == 4) set_master(moved, 0.3);
      moved.render(a, a_right);
      from_start.render(b, b_right);
      if (block < 4) {
        EXPECT_NE(a, b) << block;
      } else {
        ASSERT_EQ(a, b) << block;
        ASSERT_EQ(a_right, b_right) << block;
      }
    }
    EXPECT_GT(peak_of(a), 0.01);
  }
}

// The RMS of the difference between `near`, rendered with the faster
// formulas, and `exact`, rendered exactly, over `blocks` blocks, the notes
// let go at block `release`; and the RMS of the exact render.
struct RenderDifference {
  double difference = 0.0;
  double signal = 0.0;
};

RenderDifference render_difference(Engine& near, Engine& exact, int blocks, int release) {
  double sum = 0.0;
  double signal = 0.0;
  std::size_t count = 0;
  std::vector<float> near_left(256), near_right(256), exact_left(256), exact_right(256);
  for (int block = 0; block < blocks; ++block) {
    if (block == release) {
      near.all_notes_off();
      exact.all_notes_off();
    }
    set_exact_formulas(false);
    near.render(near_left, near_right);
    set_exact_formulas(true);
    exact.render(exact_left, exact_right);
    set_exact_formulas(false);
    for (std::size_t i = 0; i < near_left.size(); ++i) {
      for (const auto& [a, b] : {std::pair{near_left[i], exact_left[i]}, std::pair{near_right[i], exact_right[i]}}) {
        const double d = static_cast<double>(a) - static_cast<double>(b);
        sum += d * d;
        signal += static_cast<double>(b) * static_cast<double>(b);
        ++count;
      }
    }
  }
  return {std::sqrt(sum / static_cast<double>(count)), std::sqrt(signal / static_cast<double>(count))};
}

const double kBoundOfTheExactRender = std::pow(10.0, -110.0 / 20.0);

// The shipped patch with sixteen voices through their attack, decay, the
// sustain their envelopes settle on (about 2.6 s in) and release against the
// same render with the voices' exact arithmetic (the ticks' exp2, tan and
// divisions, the supersaw's sums in saw order sample after sample): the RMS
// of the difference stays below -110 dBFS of full scale.
TEST(Norb44Render, ShippedPatchStaysWithinTheBoundOfTheExactRender) {
  Engine near = builtin_engine();
  Engine exact = builtin_engine();
  for (Engine* e : {&near, &exact}) {
    // What reads the formulas' switch at prepare takes the exact ones too.
    set_exact_formulas(e == &exact);
    e->prepare(48000.0);
    set_exact_formulas(false);
    for (int k = 0; k < 8; ++k) ASSERT_TRUE(e->note_on(36.0 + k * 41 / 8, 48000.0, false));
  }
  const RenderDifference d = render_difference(near, exact, 685, 560);
  // The patch sounds: a bound met by silence would say nothing.
  EXPECT_GT(d.signal, 0.01);
  EXPECT_LT(d.difference, kBoundOfTheExactRender);
}

// The same patch with every send of both parts at the top of its range, so
// that the distortion, the spring tank and the tape delay carry the chord
// too and their faster formulas are held to the bound as well. The effects
// read the formulas' switch when they are built, at prepare: the exact
// engine is made and prepared with the exact formulas on.
TEST(Norb44Render, ShippedPatchWithEverySendUpStaysWithinTheBoundOfTheExactRender) {
  const auto sending = [](bool exact_formulas) {
    set_exact_formulas(exact_formulas);
    Engine engine = builtin_engine();
    for (const char* part : {"a_", "b_"}) {
      for (const char* send : {"send_dist", "send_spring", "send_delay"}) {
        const std::string name = std::string(part) + send;
        EXPECT_EQ(engine.apply_command(PanelSet{name, 1.0}, kHostParticipant), CommandAnswer::Applied) << name;
      }
    }
    engine.prepare(48000.0);
    for (int k = 0; k < 8; ++k) EXPECT_TRUE(engine.note_on(36.0 + k * 41 / 8, 48000.0, false));
    set_exact_formulas(false);
    return engine;
  };
  Engine near = sending(false);
  Engine exact = sending(true);
  const RenderDifference d = render_difference(near, exact, 685, 560);
  EXPECT_GT(d.signal, 0.01);
  EXPECT_LT(d.difference, kBoundOfTheExactRender);
}

// The supersaw alone at full level, held at low, middle and high keys, its
// saws at one pitch and at their widest, centred and spread across the
// field: the saws' runs between edges are summed as lines, and the render
// stays within the same bound of the exact one.
TEST(Norb44Render, SupersawStaysWithinTheBoundOfTheExactRender) {
  for (const double detune : {0.0, 1.0}) {
    for (const double spread : {0.0, 1.0}) {
      SCOPED_TRACE(testing::Message() << "detune " << detune << ", spread " << spread);
      Engine near = builtin_engine();
      Engine exact = builtin_engine();
      for (Engine* e : {&near, &exact}) {
        for (const auto& [name, value] : {std::pair{"a_osc1_ss_detune", detune}, std::pair{"a_osc1_ss_spread", spread},
                                          std::pair{"a_mix_osc1", 1.0}, std::pair{"a_mix_osc2", 0.0}}) {
          ASSERT_EQ(e->apply_command(PanelSet{name, value}, kHostParticipant), CommandAnswer::Applied) << name;
        }
        e->prepare(48000.0);
        for (const double key : {24.0, 43.0, 60.0, 79.0, 96.0}) ASSERT_TRUE(e->note_on(key, 48000.0, false));
      }
      const RenderDifference d = render_difference(near, exact, 400, 400);
      EXPECT_GT(d.signal, 0.01);
      EXPECT_LT(d.difference, kBoundOfTheExactRender);
    }
  }
}

TEST(Norb44Render, SteadyStateAllocatesNothing) {
  Engine engine = builtin_engine();
  engine.prepare(48000.0);
  std::vector<float> left(256), right(256);
  // From the first block on: the render takes the stage prepared for the
  // host's rate.
  test::CountedHeapCalls heap;
  engine.render(left, right);
  for (int k = 0; k < 16; ++k) engine.note_on(36.0 + k * 41 / 16, 48000.0, false);
  for (int block = 0; block < 20; ++block) engine.render(left, right);
  for (int k = 0; k < 24; ++k) {
    engine.note_on(70.0 + k, 48000.0, false);  // steals
    engine.render(left, right);
    engine.note_off(70.0 + k);
  }
  engine.all_notes_off();
  for (int block = 0; block < 20; ++block) engine.render(left, right);
  EXPECT_EQ(heap.calls(), 0u);
}

TEST(Norb44Render, VeryLowRateStaysFinite) {
  Engine engine = builtin_engine();
  engine.prepare(30.0);
  ASSERT_TRUE(engine.note_on(60.0, 30.0, false));
  std::vector<float> left(64), right(64);
  for (int block = 0; block < 4; ++block) {
    engine.render(left, right);
    for (std::size_t i = 0; i < left.size(); ++i) {
      ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
    }
  }
}

}  // namespace
}  // namespace engine
