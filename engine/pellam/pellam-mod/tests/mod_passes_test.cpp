// The two modulation passes end to end on the process-wide table, run the
// way the chunk render runs them: the sound-wide pass, then every voice,
// each control period, with notes from a pattern player and the quick
// controls applied after each refill of the base values.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/pellam/pellam-core/curve_set.h"
#include "engine/pellam/pellam-engines/tests/bits_hash.h"
#include "engine/pellam/pellam-mod/mod_plan.h"
#include "engine/pellam/pellam-mod/quick_controls.h"
#include "engine/pellam/pellam-mod/route_compiler.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/pellam/pellam-play/pattern_player.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

constexpr float kPassesRate = 48000.0f;

SoundRoute passes_route(std::uint8_t slot, std::string src, std::string dst) {
  SoundRoute route;
  route.slot = slot;
  route.src = std::move(src);
  route.dst = std::move(dst);
  return route;
}

// One Sound's plan and bank with a set of voices, stepped one control period
// at a time.
struct PassesRig {
  static constexpr std::size_t kVoices = 16;

  const ParamTableView& table = param_table_view();
  ModPlan plan = build_mod_plan(table, kPassesRate, 11);
  // What the Sound stores, and the bank the passes read: the stored values
  // with the quick controls applied.
  std::vector<float> stored = std::vector<float>(table.len());
  std::vector<float> base = std::vector<float>(table.len());
  std::array<VoiceModContext, kVoices> contexts{};
  std::array<VoiceBlockInput, kVoices> inputs{};
  std::vector<BankLayer> layers;
  GlobalBlockInput global;
  std::uint64_t period = 0;
  std::uint32_t note_ids = 0;

  PassesRig() {
    for (std::uint16_t row = 0; row < table.len(); ++row) stored[row] = table.default_value(row);
    base = stored;
    layers.reserve(kVoices);
    for (std::size_t v = 0; v < kVoices; ++v) {
      layers.emplace_back(table.len());
      inputs[v].base = base;
    }
    global.base = base;
    global.transport_valid = true;
    global.playing = true;
    global.tempo = 120.0;
  }

  std::uint16_t row(const std::string& key) const {
    const auto found = table.find(key);
    EXPECT_TRUE(found.has_value()) << key;
    return found.value_or(0);
  }

  // Sets a stored value and the bank the passes read.
  void set(const std::string& key, float value) {
    const std::uint16_t slot = row(key);
    stored[slot] = value;
    base[slot] = value;
  }

  std::unique_ptr<CompiledRoutes> compile(const std::vector<SoundRoute>& routes, const CurveSet& curves = {}) const {
    auto compiled = compile_mod_plan(routes, table, curves);
    EXPECT_TRUE(compiled.has_value());
    return compiled ? std::move(*compiled) : nullptr;
  }

  void start(std::size_t v, float note, float velocity) {
    inputs[v].note = note;
    inputs[v].velocity = velocity;
    NoteStart start;
    start.note = note;
    start.velocity = velocity;
    start.note_id = ++note_ids;
    start.voice_index = static_cast<std::uint8_t>(v);
    start.part = static_cast<std::uint8_t>(v % 2);
    plan.begin_note(contexts[v], start);
  }

  // The sound-wide pass and then the first `voices` voices' passes.
  void step(std::size_t voices = kVoices) {
    const std::uint64_t position = period * kControlPeriod;
    global.position_beats = static_cast<double>(position) / kPassesRate * global.tempo / 60.0;
    global.bar_start_beats = static_cast<double>(static_cast<std::uint64_t>(global.position_beats / 4.0)) * 4.0;
    plan.eval_global(position, global);
    for (std::size_t v = 0; v < voices; ++v) plan.eval_voice(position, contexts[v], inputs[v], layers[v]);
    ++period;
  }
};

// A route set touching every kind of source and target: per-voice and
// Global LFOs, envelopes, a random source, a combiner, macros and a
// performance source; layer rows, sound-wide rows (one reached from a
// per-voice envelope through the focus voice), sample-accurate rows, a route
// depth, a modulator setting and drawn points; with polarity, curves (one
// drawn), smoothing, a via and a morph.
std::vector<SoundRoute> passes_mixed_routes() {
  std::vector<SoundRoute> routes = {
      passes_route(1, "env.1", "a.f1.cut"),          passes_route(2, "lfo.1", "a.s1.fine"),
      passes_route(3, "lfo.5", "a.f1.res"),          passes_route(4, "rnd.1", "b.f1.cut"),
      passes_route(5, "mac.m1", "a.lay.pan"),        passes_route(6, "a.aenv", "zone.xfade"),
      passes_route(7, "perf.key", "a.lay.vol"),      passes_route(8, "cmb.1", "b.s2.semi"),
      passes_route(9, "lfo.2", "mod.3.amount"),      passes_route(10, "mac.m2", "lfo.1.rate"),
      passes_route(11, "lfo.3", "lfo.2.pt2y"),       passes_route(12, "env.2", "env.1.st2l"),
      passes_route(13, "perf.velocity", "a.f2.cut"), passes_route(14, "rnd.2", "b.s1.fine"),
  };
  routes[1].pol = 1;
  routes[2].curve = kRouteCurveS;
  routes[3].smooth = {0.01f, 0.04f};
  routes[4].via = "lfo.4";
  routes[6].curve = kRouteCurveDrawn;
  routes[7].mode = 1;
  routes[7].srcB = "lfo.6";
  routes[7].via = "mac.m3";
  routes[13].curve = kRouteCurveSteps8;
  return routes;
}

CurveSet passes_mixed_curves() {
  CurveSet curves;
  curves.points["lfo.2"] = {{0.0f, -1.0f, 0.0f}, {0.3f, 0.6f, 0.4f}, {0.6f, -0.2f, 0.0f}, {0.9f, 0.8f, -0.5f}};
  curves.points["mod.7"] = {{0.0f, 0.0f, 0.0f}, {0.5f, 0.9f, 0.0f}, {1.0f, 1.0f, 0.0f}};
  DocEnvelope envelope;
  envelope.stages = {{0.01f, 1.0f, 0.0f}, {0.2f, 0.5f, -0.5f}, {0.1f, 0.4f, 0.0f}, {0.3f, 0.0f, 0.3f}};
  envelope.peak = 0;
  envelope.sustain = 2;
  curves.envelopes["env.1"] = envelope;
  return curves;
}

// The Sound's settings the mixed routes play through.
void passes_mixed_settings(PassesRig& rig) {
  struct Setting {
    const char* key;
    float value;
  };
  static constexpr Setting kSettings[] = {
      {"mac.m1", 0.8f},
      {"mac.m2", 0.3f},
      {"mac.m3", 0.6f},
      {"lfo.5.poly", 1.0f},
      {"lfo.2.rate", 3.7f},
      {"lfo.3.rate", 0.9f},
      {"env.1.s", 0.5f},
      {"env.2.s", 0.4f},
      {"cmb.1.srca", 3.0f},  // env.2
      {"cmb.1.srcb", 7.0f},  // lfo.1
      // Targets away from their limits, so the routes move them both ways.
      {"a.f1.cut", 1200.0f},
      {"a.f2.cut", 3000.0f},
      {"b.f1.cut", 600.0f},
      {"a.f1.res", 0.3f},
  };
  for (const Setting& setting : kSettings) rig.set(setting.key, setting.value);
  for (int slot = 1; slot <= 14; ++slot) {
    rig.set("mod." + std::to_string(slot) + ".amount",
            (slot % 3 == 0 ? -0.25f : 0.25f) + 0.01f * static_cast<float>(slot));
  }
}

// A depth is read from the bank every period: moving it moves the target in
// the very next period, in the voice layer and the sound-wide layer alike,
// with the compiled set left as it was.
TEST(ModPasses, DepthChangeIsHeardInTheNextPeriodWithoutARecompile) {
  PassesRig rig;
  rig.set("mac.m1", 1.0f);
  rig.plan.install(rig.compile({passes_route(1, "mac.m1", "a.f1.key"), passes_route(2, "mac.m1", "zone.xfade")}));
  const CompiledRoutes* compiled = rig.plan.compiled.get();
  rig.start(0, 60.0f, 0.8f);
  const std::uint16_t key_row = rig.row("a.f1.key");     // 0..2, base 0.5: position 0.25
  const std::uint16_t fade_row = rig.row("zone.xfade");  // 0..1, base 0.5: position 0.5

  struct Case {
    float key_depth, fade_depth;
    float key, fade;
  };
  const Case cases[] = {
      {0.5f, 0.25f, 1.5f, 0.75f},
      {-0.125f, -0.5f, 0.25f, 0.0f},
      {1.0f, 0.0f, 2.0f, 0.5f},
      {0.0f, 0.4f, 0.5f, 0.9f},
  };
  for (const Case& c : cases) {
    rig.set("mod.1.amount", c.key_depth);
    rig.set("mod.2.amount", c.fade_depth);
    rig.step(1);
    EXPECT_NEAR(rig.layers[0].values[key_row], c.key, 1e-6f) << "depth " << c.key_depth;
    EXPECT_NEAR(rig.plan.layer.values[fade_row], c.fade, 1e-6f) << "depth " << c.fade_depth;
    EXPECT_EQ(rig.plan.compiled.get(), compiled);
  }
}

// The audio side of a whole period, with its notes from a pattern player:
// the quick controls after the refill, the player's block, note starts and
// releases, an install of a set compiled beforehand, and both passes over
// sixteen voices. None of it may touch the heap.
TEST(ModPasses, TenThousandPeriodsWithNotesAndInstallsTouchNoHeap) {
  PassesRig rig;
  passes_mixed_settings(rig);
  rig.set("qc.tone", 0.4f);
  rig.set("qc.motion", 0.6f);
  rig.set("qc.space", 1.3f);
  const QuickMap quick = build_quick_map(rig.table);
  std::unique_ptr<CompiledRoutes> spare = rig.compile(passes_mixed_routes(), passes_mixed_curves());
  rig.plan.install(rig.compile(passes_mixed_routes()));

  PatternPlayer player(0, 0x5eedu);
  StepPatternSet patterns{};
  patterns[0].ratchet[3] = 3;
  patterns[0].dur[5] = 1.5f;
  player.load_patterns(patterns);
  PatternSettings settings;
  settings.on = true;
  settings.rate = 2;  // the fastest
  settings.octaves = 2;
  player.apply_settings(settings);
  TransportSnapshot transport;
  transport.valid = 1;
  transport.playing = 1;
  transport.sample_rate = kPassesRate;
  BlockEventList events;
  const std::array<std::uint8_t, 4> chord = {48, 55, 60, 64};
  // The pattern's note ids by voice, 0 when the voice is free.
  std::array<std::int32_t, PassesRig::kVoices> voice_ids{};
  std::size_t next_voice = 0;
  std::size_t note_ons = 0;
  std::size_t note_offs = 0;
  std::size_t written_periods = 0;

  const engine::test::CountedHeapCalls heap;
  for (std::uint32_t p = 0; p < 10000; ++p) {
    std::copy(rig.stored.begin(), rig.stored.end(), rig.base.begin());
    quick.apply(rig.base, rig.base);

    // Held for 0.4 s in every 0.6 s.
    const bool holding = (p % 1800) < 1200;
    const std::span<const std::uint8_t> held =
        holding ? std::span<const std::uint8_t>(chord) : std::span<const std::uint8_t>{};
    transport.position = rig.global.position_beats;
    events.clear();
    player.process(static_cast<std::uint64_t>(p) * kControlPeriod, kControlPeriod, transport, held, events);
    rig.global.lane_a = player.mod_value();
    for (const BlockEvent& entry : events.events()) {
      if (entry.event.kind == kPatternNoteOn) {
        const std::size_t v = next_voice++ % PassesRig::kVoices;
        rig.plan.release_note(rig.contexts[v], 0.0f);
        rig.start(v, static_cast<float>(entry.event.note) + entry.event.fine, entry.event.velocity);
        voice_ids[v] = entry.event.id;
        ++note_ons;
      } else if (entry.event.kind == kPatternNoteOff) {
        for (std::size_t v = 0; v < PassesRig::kVoices; ++v) {
          if (voice_ids[v] != entry.event.id || voice_ids[v] == 0) continue;
          rig.plan.release_note(rig.contexts[v], 0.5f);
          voice_ids[v] = 0;
          ++note_offs;
        }
      }
    }
    if (p % 1000 == 999) spare = rig.plan.install(std::move(spare));
    rig.step();
    if (!rig.layers[0].touched.empty() && !rig.plan.layer.touched.empty()) ++written_periods;
  }
  EXPECT_EQ(heap.calls(), 0u);
  EXPECT_GT(note_ons, 40u);
  EXPECT_GT(note_offs, 40u);
  EXPECT_GT(written_periods, 5000u);
}

// The layers' values over three seconds of the mixed set, hashed bit for
// bit: the constant was recorded once from this code, and the Windows
// build must give the same.
TEST(ModPasses, MixedRoutesGiveTheSameBitsInEveryBuild) {
  PassesRig rig;
  passes_mixed_settings(rig);
  rig.set("qc.motion", 0.5f);
  rig.plan.install(rig.compile(passes_mixed_routes(), passes_mixed_curves()));
  constexpr std::size_t kVoices = 4;
  std::uint64_t hash = 0xcbf29ce484222325ull;
  std::vector<float> rows;
  for (std::uint32_t p = 0; p < 9000; ++p) {
    // Voices start a quarter second apart; the first lets go after a second
    // and starts again half a second later.
    if (p % 750 == 0 && p / 750 < kVoices) {
      const std::size_t v = p / 750;
      rig.start(v, 48.0f + 7.0f * static_cast<float>(v), 0.3f + 0.2f * static_cast<float>(v));
    }
    if (p == 3000) rig.plan.release_note(rig.contexts[0], 0.7f);
    if (p == 4500) rig.start(0, 50.5f, 0.9f);
    rig.step(std::min<std::size_t>(kVoices, p / 750 + 1));
    // The voices' layers, then the sound-wide one.
    for (std::size_t v = 0; v <= kVoices; ++v) {
      const BankLayer& layer = v < kVoices ? rig.layers[v] : rig.plan.layer;
      rows.clear();
      for (const std::uint16_t row : layer.touched) {
        rows.push_back(static_cast<float>(row));
        rows.push_back(layer.values[row]);
      }
      hash = test::bits_hash(rows, hash);
      for (const ControlLanes& lanes : layer.sample_values) hash = test::bits_hash(lanes, hash);
    }
  }
  EXPECT_EQ(hash, 0xb269a1fa0c1cdffcull);
}

}  // namespace
}  // namespace pellam
