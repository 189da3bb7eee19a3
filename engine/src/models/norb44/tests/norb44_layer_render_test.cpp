#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/controls/build_features.h"
#include "engine/src/engine.h"
#include "engine/src/models/norb44/norb44.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"

namespace engine {
namespace {

constexpr double kLayerRate = 48000.0;
// The module's word with the layers' controls switched on.
constexpr std::uint32_t kLayersOn = kShippedBuildFeatures | 0x04u | 0x08u;  // "sources", "core"
constexpr std::uint32_t kLayersAndTypesOn = kLayersOn | 0x10u;             // and "filter_types"

using LayerControls = std::vector<std::pair<std::string, double>>;

Engine layer_test_engine(std::uint32_t features, double rate = kLayerRate) {
  auto built = Engine::from_documents(builtin_netlist_text(), builtin_manual_model_text(), std::nullopt, features);
  if (!built) {
    ADD_FAILURE() << built.error();
    std::abort();
  }
  built->prepare(rate);
  return std::move(*built);
}

// Through the editor's way in: the text command, off the audio thread.
// Whether the engine applied it.
bool layer_panel_set(Engine& engine, std::string_view key, double value) {
  const auto answer = engine.run_command_json(
      nlohmann::json{{"type", "panel.set"}, {"payload", {{"key", key}, {"value", value}}}}.dump());
  return answer && nlohmann::json::parse(*answer).at("result") == "applied";
}

// Part A's layer: an analogue, a wavetable and a modal source, the sub and
// the noise.
const LayerControls& part_a_layer() {
  static const LayerControls controls = {{"a_s1_engine", 1}, {"a_s2_engine", 2}, {"a_s3_engine", 4},
                                         {"a_sub_on", 1},    {"a_noi_on", 1}};
  return controls;
}

// Renders `blocks` blocks of `frames`; both channels, one after the other.
std::pair<std::vector<float>, std::vector<float>> layer_render(Engine& engine, int blocks, std::size_t frames = 256) {
  std::vector<float> left, right, l(frames), r(frames);
  for (int b = 0; b < blocks; ++b) {
    engine.render(l, r);
    left.insert(left.end(), l.begin(), l.end());
    right.insert(right.end(), r.begin(), r.end());
  }
  return {std::move(left), std::move(right)};
}

double layer_peak(const std::vector<float>& x) {
  double p = 0.0;
  for (float v : x) p = std::max(p, static_cast<double>(std::fabs(v)));
  return p;
}

bool all_finite(const std::vector<float>& x) {
  return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

TEST(Norb44LayerRender, APartWhoseLayerIsOnPlaysItsVoicesThroughLayerVoices) {
  Engine plain = layer_test_engine(kLayersOn);
  Engine layered = layer_test_engine(kLayersOn);
  for (const auto& [key, value] : part_a_layer()) ASSERT_TRUE(layer_panel_set(layered, key, value)) << key;
  for (Engine* engine : {&plain, &layered}) {
    for (double note : {48.0, 60.0, 67.0}) ASSERT_TRUE(engine->note_on(note, kLayerRate, false));
  }
  const auto [plain_left, plain_right] = layer_render(plain, 8);
  const auto [left, right] = layer_render(layered, 8);
  ASSERT_TRUE(all_finite(left) && all_finite(right));
  EXPECT_GT(layer_peak(left), 0.01);
  EXPECT_GT(layer_peak(right), 0.01);
  EXPECT_NE(left, plain_left);

  // DUAL: each key plays A and B; only A's layer is on, and each of its
  // voices holds a layer voice of its own from A's sixteen.
  const Norb44State& state = EngineTestAccess::norb44(layered);
  ASSERT_EQ(state.voices.size(), 6u);
  std::vector<std::uint8_t> handles;
  for (const PoolVoice& voice : state.voices) {
    if (voice.part == 0) {
      EXPECT_LT(voice.layer_voice, kLayerVoicesPerPart) << voice.key;
      handles.push_back(voice.layer_voice);
      EXPECT_GT(voice.peak, 0.0) << voice.key;
    } else {
      EXPECT_EQ(voice.layer_voice, kNoLayerVoice) << voice.key;
    }
  }
  std::ranges::sort(handles);
  EXPECT_EQ(std::ranges::adjacent_find(handles), handles.end());
  for (const PoolVoice& voice : EngineTestAccess::norb44(plain).voices) EXPECT_EQ(voice.layer_voice, kNoLayerVoice);
}

// An engine built for the host's rate builds its layer pool once, for that
// rate, and plays exactly as one built for 44,100 and then prepared: with
// both parts' layers stored in the design (stocked as the engine is built)
// and one part's sources changed afterwards, at the rates a host picks.
TEST(Norb44LayerRender, AnEngineBuiltForTheHostsRatePlaysAsOneBuiltThenPrepared) {
  auto design = Engine::design_from_documents(builtin_netlist_text(), builtin_manual_model_text(), std::nullopt,
                                              kLayersAndTypesOn);
  ASSERT_TRUE(design) << design.error();
  for (const auto& [key, value] : part_a_layer()) design->document.controls[key] = value;
  design->document.controls["b_s1_engine"] = 3;
  for (const double rate : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    auto built_for = Engine::from_design(*design, rate);
    auto prepared = Engine::from_design(*design);
    ASSERT_TRUE(built_for && prepared);
    prepared->prepare(rate);
    EXPECT_EQ(EngineTestAccess::norb44(*built_for).layer_pool->base_rate(), static_cast<float>(rate));
    EXPECT_EQ(built_for->clock().sample_rate, prepared->clock().sample_rate);
    for (Engine* engine : {&*built_for, &*prepared}) {
      ASSERT_TRUE(layer_panel_set(*engine, "b_s2_engine", 2));
      for (double note : {48.0, 60.0, 67.0}) ASSERT_TRUE(engine->note_on(note, rate, false));
    }
    const auto [left, right] = layer_render(*built_for, 8);
    const auto [prepared_left, prepared_right] = layer_render(*prepared, 8);
    EXPECT_GT(layer_peak(left), 0.01);
    EXPECT_EQ(left, prepared_left);
    EXPECT_EQ(right, prepared_right);
    EXPECT_EQ(EngineTestAccess::norb44(*built_for).layer_pool->footprint_bytes(),
              EngineTestAccess::norb44(*prepared).layer_pool->footprint_bytes());
  }
}

// A voice's layer voice after the voice's first block, rendered on its own
// with a fixed input: what its note history left in it.
std::vector<float> layer_voice_after(Engine& engine, std::uint8_t handle) {
  Norb44State& state = EngineTestAccess::norb44(engine);
  LayerVoice& layer = state.layer_pool->voice(handle);
  const std::array<float, kLayerSubBlock> in = {0.25f, -0.25f, 0.5f, 0.0f, 0.125f};
  std::array<float, kLayerSubBlock> left{}, right{};
  VoiceFilterSettings settings;
  settings.cutoff = 4000.0f;
  std::vector<float> out;
  for (int sub = 0; sub < 64; ++sub) {
    layer.render(in, in, 62.0, state.layer_params[0], settings, left, right);
    out.insert(out.end(), left.begin(), left.end());
  }
  return out;
}

// The part-A voice of `key`.
PoolVoice& layer_part_a_voice(Engine& engine, double key) {
  Norb44State& state = EngineTestAccess::norb44(engine);
  const auto a = std::ranges::find_if(state.voices, [&](const PoolVoice& v) { return v.part == 0 && v.key == key; });
  EXPECT_NE(a, state.voices.end());
  return *a;
}

TEST(Norb44LayerRender, AKeyUpReleasesTheVoicesLayerVoice) {
  // Three engines hear the same key. The first is left to the engine; in
  // the second the same is done by hand (the layer voice started and
  // released as the engine should), in the third the layer voice is never
  // released, so that a release that did nothing shows (a bowed modal
  // source stops its bow at the release). Released before the voice's
  // first block, the render starts its layer voice and releases it at once;
  // released later, the key-up does.
  constexpr double kKey = 62.0;
  const LayerControls kBowed = {{"a_s1_engine", 4}, {"a_md1_exc", 1}};
  for (const bool before_first_block : {true, false}) {
    SCOPED_TRACE(before_first_block ? "released before the first block" : "released after a block");
    Engine by_engine = layer_test_engine(kLayersOn);
    Engine by_hand = layer_test_engine(kLayersOn);
    Engine held = layer_test_engine(kLayersOn);
    std::vector<float> left(256), right(256);
    for (Engine* engine : {&by_engine, &by_hand, &held}) {
      // A bowed modal source: the bow stops at the release.
      for (const auto& [key, value] : kBowed) ASSERT_TRUE(layer_panel_set(*engine, key, value)) << key;
      ASSERT_TRUE(engine->note_on(kKey, kLayerRate, false));
      if (!before_first_block) engine->render(left, right);
    }
    by_engine.note_off(kKey);
    for (Engine* engine : {&by_hand, &held}) {
      Norb44State& state = EngineTestAccess::norb44(*engine);
      PoolVoice& voice = layer_part_a_voice(*engine, kKey);
      if (before_first_block) {
        const std::optional<std::uint8_t> handle = state.layer_pool->acquire(0, LayerHandleSet{});
        ASSERT_TRUE(handle);
        NoteEvent event;
        event.pitch = static_cast<float>(voice.pitch);
        event.velocity = static_cast<float>(voice.velocity);
        event.serial = static_cast<std::uint32_t>(voice.serial);
        event.id = static_cast<std::uint32_t>(voice.serial * 2654435761u) | 1u;
        event.part = 0;
        // The part's onset row at its default: Free.
        state.layer_pool->voice(*handle).note_on(event, 0);
        voice.layer_voice = *handle;
      }
      // The key goes up with the layer voice out of the engine's reach.
      const std::uint8_t handle = voice.layer_voice;
      ASSERT_NE(handle, kNoLayerVoice);
      voice.layer_voice = kNoLayerVoice;
      engine->note_off(kKey);
      voice.layer_voice = handle;
      if (engine == &by_hand) state.layer_pool->voice(handle).note_off();
    }
    for (Engine* engine : {&by_engine, &by_hand, &held}) engine->render(left, right);

    const Norb44State& state = EngineTestAccess::norb44(by_engine);
    const auto voice = std::ranges::find(state.voices, std::uint64_t{0}, &PoolVoice::part);
    // A voice released before it sounded may be gone after its first block;
    // its layer voice stays in the pool as it left it.
    const std::uint8_t handle = voice != state.voices.end() ? voice->layer_voice : 0;
    ASSERT_LT(handle, kLayerVoicesPerPart);
    const auto& note = state.layer_pool->voice(handle).held_note();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->pitch, static_cast<float>(kKey));
    EXPECT_EQ(note->id % 2, 1u);
    const std::vector<float> released = layer_voice_after(by_engine, handle);
    EXPECT_EQ(released, layer_voice_after(by_hand, handle));
    // Before its first block a layer voice has no source voice for the
    // release to reach (its sources start at its first render, with the
    // held note), so only the later release can tell.
    if (!before_first_block) {
      EXPECT_NE(released, layer_voice_after(held, handle));
    }
  }
}

TEST(Norb44LayerRender, TheShippedWordIgnoresTheLayerControls) {
  // Every trigger of a part's layer, none of them the voice's own filter.
  const LayerControls triggers = {{"a_s1_engine", 1}, {"a_sub_on", 1},   {"a_noi_on", 1},  {"a_f2_on", 1},
                                  {"a_drv_amt", 6},   {"a_hp_cut", 200}, {"a_fb_amt", 0.5}, {"a_f1_drive", 0.5},
                                  {"a_f1_var", 0.5},  {"a_f1_fm", 0.5},  {"b_s2_engine", 4}};
  Engine untouched = layer_test_engine(kShippedBuildFeatures);
  Engine asked = layer_test_engine(kShippedBuildFeatures);
  for (const auto& [key, value] : triggers) (void)layer_panel_set(asked, key, value);
  for (Engine* engine : {&untouched, &asked}) {
    for (double note : {55.0, 64.0}) ASSERT_TRUE(engine->note_on(note, kLayerRate, false));
  }
  const auto [left, right] = layer_render(asked, 8);
  const auto [untouched_left, untouched_right] = layer_render(untouched, 8);
  EXPECT_EQ(left, untouched_left);
  EXPECT_EQ(right, untouched_right);
  EXPECT_GT(layer_peak(left), 0.01);
  for (const PoolVoice& voice : EngineTestAccess::norb44(asked).voices) EXPECT_EQ(voice.layer_voice, kNoLayerVoice);
}

TEST(Norb44LayerRender, AVeryLowRateLayerStaysFinite) {
  Engine engine = layer_test_engine(kLayersAndTypesOn, 30.0);
  for (const auto& [key, value] : part_a_layer()) ASSERT_TRUE(layer_panel_set(engine, key, value)) << key;
  ASSERT_TRUE(layer_panel_set(engine, "a_f_type", 7));
  ASSERT_TRUE(engine.note_on(60.0, 30.0, false));
  const auto [left, right] = layer_render(engine, 4, 64);
  EXPECT_TRUE(all_finite(left));
  EXPECT_TRUE(all_finite(right));
  EXPECT_NE(EngineTestAccess::norb44(engine).voices.front().layer_voice, kNoLayerVoice);
}

TEST(Norb44LayerRender, FilterSettingsFromThePartTable) {
  const struct {
    const char* what;
    std::uint64_t f_type;
    bool slope;
    double cutoff, offset, rate;
    std::uint8_t type;
    float var, want_cutoff;
  } cases[] = {
      {"LP two-pole", 0, false, 1000, 0, 48000, 6, 0.0f, 1000.0f},
      {"BP four-pole", 1, true, 1000, 1, 48000, 8, 1.0f, 2000.0f},
      {"HP four-pole", 2, true, 1000, -1, 48000, 7, 1.0f, 500.0f},
      {"Ladder takes the var control", 3, true, 1000, 0, 48000, 0, 0.25f, 1000.0f},
      {"the last unit type", 20, false, 1000, 0, 48000, 17, 0.25f, 1000.0f},
      {"past the last", 40, false, 1000, 0, 48000, 17, 0.25f, 1000.0f},
      {"below 20 Hz", 0, false, 30, -2, 48000, 6, 0.0f, 20.0f},
      {"above 0.45 R", 0, false, 20000, 2, 48000, 6, 0.0f, 21600.0f},
      // A rate whose ceiling is below the floor: the ceiling, below Nyquist.
      {"at 30 Hz", 0, false, 1000, 0, 30, 6, 0.0f, 13.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Norb44PartSettings part;
    part.f_type = c.f_type;
    part.f_slope = c.slope;
    part.f_cutoff = c.cutoff;
    part.f_res = 0.5;
    part.f_l_cut = 0.25;
    part.f_r_res = -0.125;
    const VoiceFilterSettings s = layer_filter_settings(part, {12.0, 0.25, -0.5}, c.offset, c.rate);
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(s.var, c.var);
    EXPECT_FLOAT_EQ(s.cutoff, c.want_cutoff);
    EXPECT_EQ(s.res, 0.5f);
    EXPECT_EQ(s.drive, 0.5f);
    EXPECT_EQ(s.fm, -2.0f);
    EXPECT_EQ(s.cut_left, 0.25f);
    EXPECT_EQ(s.res_right, -0.125f);
  }
  const FilterTypeSet three = layer_filter1_types(kShippedBuildFeatures);
  EXPECT_EQ(three.size(), 3u);
  for (std::uint8_t code : {6, 7, 8}) EXPECT_TRUE(three.contains(code));
  EXPECT_EQ(layer_filter1_types(kLayersAndTypesOn).size(), 18u);
}

// The steady state of a design playing both layers, three sources each:
// notes and blocks, with the host automating part A's filter type through
// the typed command inside the counted scope, and the editor changing
// source engines between blocks (outside it, where the stock is built).
TEST(Norb44LayerRender, BothLayersPlayWithoutAllocatingOrLocking) {
  Engine engine = layer_test_engine(kLayersAndTypesOn);
  const LayerControls both = {{"a_s1_engine", 1}, {"a_s2_engine", 2}, {"a_s3_engine", 4},
                              {"b_s1_engine", 1}, {"b_s2_engine", 3}, {"b_s3_engine", 1}};
  for (const auto& [key, value] : both) ASSERT_TRUE(layer_panel_set(engine, key, value)) << key;
  std::vector<float> left(256), right(256);
  // Warm-up: the typed path has stored the automated control once (as the
  // module stores every control when it starts), and every part's voices
  // have met a layer voice.
  ASSERT_EQ(engine.apply_command(PanelSet{"a_f_type", 0.0}, kHostParticipant), CommandAnswer::Applied);
  for (int k = 0; k < 8; ++k) ASSERT_TRUE(engine.note_on(48.0 + 3 * k, kLayerRate, false));
  for (int block = 0; block < 4; ++block) engine.render(left, right);
  engine.all_notes_off();
  for (int block = 0; block < 4; ++block) engine.render(left, right);

  const auto drain = engine.journal_drain();
  constexpr std::array<double, 4> kEngines = {2, 4, 3, 1};  // Wavetable, Modal, Harmonic, Analogue
  std::size_t heap_calls = 0;
  std::size_t lock_calls = 0;
  double peak = 0.0;
  for (int round = 0; round < 12; ++round) {
    ASSERT_TRUE(layer_panel_set(engine, "a_s1_engine", kEngines[round % kEngines.size()]));
    ASSERT_TRUE(layer_panel_set(engine, "b_s2_engine", kEngines[(round + 1) % kEngines.size()]));
    drain();
    test::CountedHeapCalls heap;
    test::CountedLockCalls locks;
    for (int k = 0; k < 8; ++k) (void)engine.note_on(50.0 + 5 * k + round, kLayerRate, false);
    for (int block = 0; block < 3; ++block) {
      const DocumentCommand automation = PanelSet{"a_f_type", static_cast<double>((round * 3 + block) % 21)};
      EXPECT_EQ(engine.apply_command(automation, kHostParticipant), CommandAnswer::Applied);
      engine.render(left, right);
      for (float x : left) peak = std::max(peak, static_cast<double>(std::fabs(x)));
    }
    for (int k = 0; k < 8; k += 2) engine.note_off(50.0 + 5 * k + round);
    engine.render(left, right);
    heap_calls += heap.calls();
    lock_calls += locks.calls();
  }
  EXPECT_EQ(heap_calls, 0u);
  if (test::CountedLockCalls::available()) {
    EXPECT_EQ(lock_calls, 0u);
    // The counter sees what it counts.
    test::CountedLockCalls locks;
    std::mutex mutex;
    mutex.lock();
    mutex.unlock();
    EXPECT_EQ(locks.calls(), 1u);
  }
  EXPECT_GT(peak, 0.01);
  const Norb44State& state = EngineTestAccess::norb44(engine);
  EXPECT_TRUE(std::ranges::all_of(state.voices, [](const PoolVoice& v) { return v.layer_voice != kNoLayerVoice; }));
}

// The bits of today's layered renders, recorded: the layers' inner loops
// are tuned for speed, and any change to what they compute shows here. Each
// patch plays eight keys for twelve blocks, lets half of them go and plays
// on, so that fresh, steady and releasing voices all take part.
TEST(Norb44LayerRender, LayeredRendersKeepTheirRecordedBits) {
  struct Patch {
    const char* name;
    LayerControls controls;  // for both parts, without the part's letter
    std::uint64_t hash;
  };
  const LayerControls three = {{"s1_engine", 1}, {"s2_engine", 1}, {"s3_engine", 1}};
  const auto with = [&three](LayerControls more) {
    LayerControls c = three;
    c.insert(c.end(), more.begin(), more.end());
    return c;
  };
  const std::vector<Patch> patches = {
      {"three analogue, Draft", with({{"out_quality", 0}}), 0xd91a09db5e420657},
      {"three analogue, Standard", with({{"out_quality", 1}}), 0x75a153d2bb4eb865},
      {"three analogue, Render", with({{"out_quality", 2}}), 0xc0d027e4325162ae},
      {"sub, noise, filter 2, feedback", with({{"sub_on", 1}, {"noi_on", 1}, {"f2_on", 1}, {"fb_amt", 0.4},
                                              {"drv_amt", 0.5}, {"hp_cut", 0.3}}),
       0xd5be690294e95c0b},
      {"one source silent", with({{"s2_lvl", 0}}), 0x513d84bafb300727},
  };
  for (const Patch& patch : patches) {
    SCOPED_TRACE(patch.name);
    Engine engine = layer_test_engine(kLayersAndTypesOn | 0x02u);  // and "quality"
    for (const auto& [key, value] : patch.controls) {
      if (key == "out_quality") {
        ASSERT_TRUE(layer_panel_set(engine, key, value));
        continue;
      }
      for (const char* part : {"a_", "b_"}) ASSERT_TRUE(layer_panel_set(engine, part + key, value)) << key;
    }
    for (int k = 0; k < 8; ++k) ASSERT_TRUE(engine.note_on(36.0 + 41 * k / 8, kLayerRate, false));
    auto [left, right] = layer_render(engine, 12);
    for (int k = 0; k < 8; k += 2) engine.note_off(36.0 + 41 * k / 8);
    auto [left2, right2] = layer_render(engine, 12);
    left.insert(left.end(), left2.begin(), left2.end());
    right.insert(right.end(), right2.begin(), right2.end());
    ASSERT_GT(layer_peak(left), 0.01);
    // FNV-1a over the samples' bits, left then right.
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::vector<float>* channel : {&left, &right}) {
      for (float v : *channel) {
        hash ^= std::bit_cast<std::uint32_t>(v);
        hash *= 1099511628211ull;
      }
    }
    EXPECT_EQ(hash, patch.hash) << fmt::format("{:#x}", hash);
  }
}

}  // namespace
}  // namespace engine
