#include "engine/src/models/norb44/layer/norb44_layer_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/pellam/pellam-engines/tests/bits_hash.h"
#include "engine/pellam/pellam-engines/warm_tables.h"
#include "engine/pellam/pellam-material/material.h"
#include "engine/pellam/pellam-material/material_hash.h"
#include "engine/src/models/norb44/layer/tests/norb44_layer_voice_fixture.h"

namespace engine {
namespace {

constexpr float kLayerTestRate = 48000.0f;
constexpr std::size_t kLayerTestN = 16;

// A mono recording whose content (and so its hash) differs by seed.
pellam::MaterialRef layer_test_recording(std::uint32_t seed) {
  pellam::Recording recording;
  recording.samples.resize(4800);
  for (std::size_t i = 0; i < recording.samples.size(); ++i) {
    const double phase = static_cast<double>(i) * (0.013 + 0.001 * seed);
    recording.samples[i] = static_cast<float>(0.6 * std::sin(6.283185307179586 * phase));
  }
  auto material = std::make_shared<pellam::Material>();
  material->content_hash = pellam::hash_samples(recording.samples);
  material->payload = std::move(recording);
  material->name = "take " + std::to_string(seed);
  return material;
}

void layer_test_set_source(LayerParams& params, std::size_t index, std::uint8_t code) {
  params.sources[index].engine = code;
  params.sources[index].params = test::layer_fixture_source(code, params.oversampling);
}

LayerParams layer_test_params(std::uint8_t code, std::uint32_t oversampling = 1) {
  LayerParams params;
  params.oversampling = oversampling;
  layer_test_set_source(params, 0, code);
  params.filters.oversampling = oversampling;
  params.filters.on2 = true;
  return params;
}

// Renders `blocks` sub-blocks with a quiet saw-like input from the voice
// and returns left then right of every block.
std::vector<float> layer_test_render(LayerVoice& layer, const LayerParams& params, const VoiceFilterSettings& settings,
                                     std::size_t blocks, double note = 57.0) {
  std::vector<float> out;
  std::array<float, kLayerTestN> in_left{};
  std::array<float, kLayerTestN> in_right{};
  std::array<float, kLayerTestN> left{};
  std::array<float, kLayerTestN> right{};
  for (std::size_t b = 0; b < blocks; ++b) {
    for (std::size_t k = 0; k < kLayerTestN; ++k) {
      const auto i = static_cast<float>(b * kLayerTestN + k);
      in_left[k] = 0.1f * (std::fmod(i * 0.01f, 1.0f) - 0.5f);
      in_right[k] = -in_left[k];
    }
    layer.render(in_left, in_right, note, params, settings, left, right);
    out.insert(out.end(), left.begin(), left.end());
    out.insert(out.end(), right.begin(), right.end());
  }
  return out;
}

// Same length and the same bit patterns (a hash is enough to tell).
bool layer_test_same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && pellam::test::bits_hash(a) == pellam::test::bits_hash(b);
}

float layer_test_peak(std::span<const float> run) {
  float peak = 0.0f;
  for (float v : run) peak = std::max(peak, std::abs(v));
  return peak;
}

class LayerVoiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pellam::warm_pellam_tables(); }
};

// Which of the seven material slots a case fills, by seed (0 = empty).
struct LayerTestMaterials {
  std::uint32_t source1 = 0;
  std::uint32_t spectrum_b1 = 0;

  std::shared_ptr<const LayerMaterials> make() const {
    auto m = std::make_shared<LayerMaterials>();
    if (source1 != 0) m->sources[0] = layer_test_recording(source1);
    if (spectrum_b1 != 0) m->spectra_b[0] = layer_test_recording(spectrum_b1);
    return m;
  }
};

struct RebuildCase {
  const char* name;
  std::uint8_t code_before;
  LayerTestMaterials before;
  std::uint8_t code_after;
  LayerTestMaterials after;
  bool rebuilt;
};

TEST_F(LayerVoiceTest, RebuildsASourceOnlyWhenItsKindOrItsOwnMaterialChanges) {
  const RebuildCase cases[] = {
      {"wavetable, new table", 1, {1, 0}, 1, {2, 0}, true},
      {"wavetable, same content in a new object", 1, {1, 0}, 1, {1, 0}, false},
      {"wavetable, spectrum B changes", 1, {1, 1}, 1, {1, 2}, false},
      {"analogue takes no material", 0, {0, 0}, 0, {1, 0}, false},
      {"sample play, new recording", 2, {1, 0}, 2, {2, 0}, true},
      {"harmonic, source material changes", 5, {1, 1}, 5, {2, 1}, false},
      {"harmonic, spectrum B changes", 5, {1, 1}, 5, {1, 2}, true},
      {"modal takes no material", 6, {0, 0}, 6, {2, 0}, false},
      {"kind changes", 0, {0, 0}, 6, {0, 0}, true},
      {"an unknown kind stays", 7, {0, 0}, 7, {0, 0}, false},
  };
  for (const RebuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    LayerVoice layer(0, kLayerTestRate);
    LayerVoice unchanged(0, kLayerTestRate);
    const VoiceFilterSettings settings;
    const LayerParams before = layer_test_params(c.code_before);
    const LayerParams after = layer_test_params(c.code_after);
    layer.set_materials(c.before.make());
    unchanged.set_materials(c.before.make());
    layer.note_on(test::layer_fixture_note(3), 0);
    unchanged.note_on(test::layer_fixture_note(3), 0);
    layer_test_render(layer, before, settings, 4);
    layer_test_render(unchanged, before, settings, 4);
    const SourceVoice* first = layer.source_voice(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind(), c.code_before);

    const auto materials_after = c.after.make();
    layer.set_materials(materials_after);
    const std::vector<float> out = layer_test_render(layer, after, settings, 4);
    const std::vector<float> reference = layer_test_render(unchanged, before, settings, 4);
    ASSERT_NE(layer.source_voice(0), nullptr);
    EXPECT_EQ(layer.source_voice(0)->kind(), c.code_after);
    EXPECT_EQ(layer.source_voice(0) != first, c.rebuilt);
    const pellam::MaterialRef& own = materials_after->for_engine(c.code_after, 0);
    EXPECT_EQ(layer.source_identity(0), material_identity(own));
    // A kept source plays on exactly as one that saw no change.
    if (!c.rebuilt) {
      EXPECT_TRUE(layer_test_same_bits(out, reference));
    }
  }
}

TEST_F(LayerVoiceTest, ASourceSwitchedOnAgainUnderAHeldNoteSoundsInThatSubBlock) {
  LayerVoice layer(0, kLayerTestRate);
  const VoiceFilterSettings settings;
  LayerParams on = layer_test_params(0);
  LayerParams off = on;
  off.sources[0].params.reset();
  layer.note_on(test::layer_fixture_note(1), 0);
  layer_test_render(layer, on, settings, 3);
  ASSERT_NE(layer.source_voice(0), nullptr);

  layer_test_render(layer, off, settings, 1);
  EXPECT_EQ(layer.source_voice(0), nullptr);
  EXPECT_EQ(layer.chain().current[2].length, 0u);
  EXPECT_EQ(layer_test_peak(layer.bus(LayerBus::Filter2Left)), 0.0f);

  layer_test_render(layer, on, settings, 1);
  ASSERT_NE(layer.source_voice(0), nullptr);
  const ChainEntry& entry = layer.chain().current[2];
  EXPECT_EQ(entry.length, kLayerTestN);
  EXPECT_GT(layer_test_peak(std::span<const float>(entry.samples.data(), entry.length)), 0.01f);
}

struct RouteCase {
  const char* name;
  float balance;
  bool direct;
  float to_filter1;  // share of the balance -1 signal on each bus
  float to_filter2;
  float to_direct;
};

TEST_F(LayerVoiceTest, BalanceAndDirectRouteASourcesOutput) {
  const RouteCase cases[] = {
      {"balance -1", -1.0f, false, 1.0f, 0.0f, 0.0f},
      {"balance +1", 1.0f, false, 0.0f, 1.0f, 0.0f},
      {"balance 0", 0.0f, false, 0.5f, 0.5f, 0.0f},
      {"direct", 1.0f, true, 0.0f, 0.0f, 1.0f},
  };
  const VoiceFilterSettings settings;
  const std::array<float, kLayerTestN> silence{};
  std::array<float, kLayerTestN> left{};
  std::array<float, kLayerTestN> right{};
  for (const std::uint32_t g : {1u, 4u}) {
    // Filter 1's bus of a source at balance -1 is the source's output.
    LayerVoice reference(0, kLayerTestRate);
    LayerParams base = layer_test_params(0, g);
    base.sources[0].params->pan = 0.5f;
    reference.note_on(test::layer_fixture_note(5), 0);
    reference.render(silence, silence, 60.0, base, settings, left, right);
    const std::vector<float> ref_left(reference.bus(LayerBus::Filter1Left).begin(),
                                      reference.bus(LayerBus::Filter1Left).end());
    const std::vector<float> ref_right(reference.bus(LayerBus::Filter1Right).begin(),
                                       reference.bus(LayerBus::Filter1Right).end());
    ASSERT_EQ(ref_left.size(), g * kLayerTestN);
    ASSERT_GT(layer_test_peak(ref_left), 0.01f);
    ASSERT_NE(ref_left, ref_right);

    for (const RouteCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at factor " + std::to_string(g));
      LayerVoice layer(0, kLayerTestRate);
      LayerParams params = base;
      params.sources[0].params->balance = c.balance;
      params.sources[0].params->direct = c.direct;
      layer.note_on(test::layer_fixture_note(5), 0);
      layer.render(silence, silence, 60.0, params, settings, left, right);
      for (std::size_t k = 0; k < ref_left.size(); ++k) {
        EXPECT_EQ(layer.bus(LayerBus::Filter1Left)[k], ref_left[k] * c.to_filter1);
        EXPECT_EQ(layer.bus(LayerBus::Filter1Right)[k], ref_right[k] * c.to_filter1);
        EXPECT_EQ(layer.bus(LayerBus::Filter2Left)[k], ref_left[k] * c.to_filter2);
        EXPECT_EQ(layer.bus(LayerBus::Filter2Right)[k], ref_right[k] * c.to_filter2);
        EXPECT_EQ(layer.bus(LayerBus::DirectLeft)[k], ref_left[k] * c.to_direct);
        EXPECT_EQ(layer.bus(LayerBus::DirectRight)[k], ref_right[k] * c.to_direct);
      }
    }
  }
}

TEST_F(LayerVoiceTest, SubAndNoiseGoToFilterOneOrToTheDirectBuses) {
  const VoiceFilterSettings settings;
  const std::array<float, kLayerTestN> silence{};
  std::array<float, kLayerTestN> left{};
  std::array<float, kLayerTestN> right{};
  for (const bool noise : {false, true}) {
    for (const std::uint8_t route : {0, 1}) {
      SCOPED_TRACE(std::string(noise ? "noise" : "sub") + " route " + std::to_string(route));
      LayerParams params;
      params.sources[0].params.reset();
      if (noise) {
        params.noise.on = 1;
        params.noise.level = 0.5f;
        params.noise.route = route;
      } else {
        params.sub.enabled = 1;
        params.sub.level = 0.5f;
        params.sub.route = route;
      }
      LayerVoice layer(0, kLayerTestRate);
      layer.note_on(test::layer_fixture_note(2), 0);
      layer.render(silence, silence, 60.0, params, settings, left, right);
      const LayerBus heard_left = route != 0 ? LayerBus::DirectLeft : LayerBus::Filter1Left;
      const LayerBus heard_right = route != 0 ? LayerBus::DirectRight : LayerBus::Filter1Right;
      const LayerBus quiet = route != 0 ? LayerBus::Filter1Left : LayerBus::DirectLeft;
      EXPECT_GT(layer_test_peak(layer.bus(heard_left)), 0.01f);
      EXPECT_TRUE(std::ranges::equal(layer.bus(heard_left), layer.bus(heard_right)));
      EXPECT_EQ(layer_test_peak(layer.bus(quiet)), 0.0f);
      EXPECT_EQ(layer_test_peak(layer.bus(LayerBus::Filter2Left)), 0.0f);
      EXPECT_EQ(layer.chain().current[noise ? 1 : 0].length, kLayerTestN);
      EXPECT_EQ(layer.chain().current[noise ? 0 : 1].length, 0u);
    }
  }
}

struct FmCase {
  const char* name;
  float fm1;
  float fm2;
  bool source1_on;
  bool expect_input;
};

TEST_F(LayerVoiceTest, SourceOnesChainOutputIsTheFilterFmInput) {
  const FmCase cases[] = {
      {"filter 1 FM", 1.5f, 0.0f, true, true},
      {"filter 2 FM", 0.0f, -2.0f, true, true},
      {"no FM amount", 0.0f, 0.0f, true, false},
      {"source 1 off", 1.5f, 1.0f, false, false},
  };
  for (const FmCase& c : cases) {
    SCOPED_TRACE(c.name);
    LayerVoice layer(0, kLayerTestRate);
    LayerParams params = layer_test_params(0);
    layer_test_set_source(params, 1, 6);
    if (!c.source1_on) params.sources[0].params.reset();
    params.filters.fm2 = c.fm2;
    VoiceFilterSettings settings;
    settings.fm = c.fm1;
    layer.note_on(test::layer_fixture_note(9), 0);
    layer_test_render(layer, params, settings, 2);
    const auto fm = layer.fm_input();
    ASSERT_EQ(fm.has_value(), c.expect_input);
    if (!fm) continue;
    const std::span<const float> chain = layer.source_voice(0)->chain_output();
    ASSERT_EQ(fm->size(), kLayerTestN);
    EXPECT_TRUE(std::ranges::equal(*fm, chain));
    EXPECT_GT(layer_test_peak(*fm), 0.0f);
  }
}

TEST_F(LayerVoiceTest, DrawnFilterCurvesAreAppliedAgainAfterEveryTypeChange) {
  // Two voices that differ only in their tables hear the voice's input
  // through a drawn filter: they differ exactly while the curve is applied.
  auto drawn = std::make_shared<pellam::CurveSet>();
  drawn->points["a.f1"] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
  drawn->points["a.f2"] = {{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
  for (const std::size_t filter : {0u, 1u}) {
    SCOPED_TRACE(filter == 0 ? "filter 1" : "filter 2");
    LayerVoice with_curve(0, kLayerTestRate);
    LayerVoice plain(0, kLayerTestRate);
    with_curve.set_tables(drawn);
    LayerParams params;
    VoiceFilterSettings settings;
    settings.var = 1.0f;
    params.filters.f2.var = 1.0f;
    params.filters.on2 = true;
    const auto same_with_type = [&](std::uint8_t type, std::size_t blocks) {
      (filter == 0 ? settings.type : params.filters.type2) = type;
      const std::vector<float> a = layer_test_render(with_curve, params, settings, blocks);
      const std::vector<float> b = layer_test_render(plain, params, settings, blocks);
      return layer_test_same_bits(a, b);
    };
    EXPECT_FALSE(same_with_type(16, 6));
    same_with_type(6, 2);
    // Clears every memory, so only the curves can tell the two apart.
    with_curve.note_on(test::layer_fixture_note(4), 3);
    plain.note_on(test::layer_fixture_note(4), 3);
    EXPECT_TRUE(same_with_type(6, 2));
    EXPECT_FALSE(same_with_type(16, 6));
  }
}

TEST_F(LayerVoiceTest, ANewVoiceKeepsItsStartUnitsUntilTheTypesChange) {
  LayerVoice layer(1, kLayerTestRate);
  const auto unit_types = [&] {
    const pellam::FilterCoreSlots& slots = layer.filter_core().slots();
    return std::array<std::uint8_t, 4>{slots[0].current_kind, slots[1].current_kind, slots[2].current_kind,
                                       slots[3].current_kind};
  };
  using Types = std::array<std::uint8_t, 4>;
  EXPECT_EQ(unit_types(), (Types{4, 0, 4, 0}));
  EXPECT_EQ(layer.recorded_type1(), 6);
  EXPECT_EQ(layer.recorded_type2(), 0);

  LayerParams params = layer_test_params(0);
  VoiceFilterSettings settings;
  settings.type = 6;
  layer_test_render(layer, params, settings, 2);
  EXPECT_EQ(unit_types(), (Types{4, 0, 4, 0}));

  settings.type = 8;
  layer_test_render(layer, params, settings, 1);
  EXPECT_EQ(unit_types(), (Types{8, 0, 8, 0}));
  settings.type = 6;
  params.filters.type2 = 12;
  layer_test_render(layer, params, settings, 1);
  EXPECT_EQ(unit_types(), (Types{6, 12, 6, 12}));
  EXPECT_EQ(layer.recorded_type1(), 6);
  EXPECT_EQ(layer.recorded_type2(), 12);

  layer.reset();
  EXPECT_EQ(unit_types(), (Types{4, 0, 4, 0}));
  EXPECT_EQ(layer.recorded_type1(), 6);
  EXPECT_EQ(layer.recorded_type2(), 0);
  EXPECT_FALSE(layer.held_note().has_value());
  EXPECT_EQ(layer.source_voice(0), nullptr);
}

struct ResetCase {
  std::uint8_t code;
  std::uint8_t type1;
  std::uint8_t type2;
  std::uint32_t oversampling;
  std::uint8_t restart;  // of the note after the reset
};

TEST_F(LayerVoiceTest, AResetVoiceRendersBitForBitAsANewOne) {
  const ResetCase cases[] = {
      {0, 6, 0, 1, 0},   {1, 8, 0, 2, 1},   {2, 4, 12, 1, 2}, {3, 6, 0, 4, 3},  {4, 0, 3, 1, 0},
      {5, 16, 0, 2, 0},  {6, 13, 14, 1, 1}, {7, 9, 17, 4, 0}, {0, 2, 15, 4, 2}, {6, 5, 11, 2, 3},
  };
  auto materials = std::make_shared<LayerMaterials>();
  materials->sources[0] = layer_test_recording(11);
  materials->sources[1] = layer_test_recording(12);
  materials->spectra_b[0] = layer_test_recording(13);
  for (const ResetCase& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.code) + ", types " + std::to_string(c.type1) + "/" +
                 std::to_string(c.type2) + ", factor " + std::to_string(c.oversampling) + ", restart " +
                 std::to_string(c.restart));
    LayerParams params = layer_test_params(c.code, c.oversampling);
    layer_test_set_source(params, 1, c.code == 0 ? 6 : 0);
    params.sub.enabled = 1;
    params.sub.level = 0.3f;
    params.noise.on = 1;
    params.noise.level = 0.2f;
    params.filters.type2 = c.type2;
    params.filters.fm2 = 0.5f;
    params.filters.core_drive = 6.0f;
    params.filters.fb_amt = 0.3f;
    VoiceFilterSettings settings;
    settings.type = c.type1;
    settings.fm = 1.0f;
    settings.var = 0.6f;

    // Played: other types first, a note, a release, then the reset.
    LayerVoice used(0, kLayerTestRate);
    used.set_materials(materials);
    LayerParams other = params;
    other.filters.type2 = 7;
    VoiceFilterSettings other_settings = settings;
    other_settings.type = 10;
    used.note_on(test::layer_fixture_note(21, 62.0f), 3);
    layer_test_render(used, other, other_settings, 3, 62.0);
    layer_test_render(used, params, settings, 5, 62.0);
    used.note_off();
    layer_test_render(used, params, settings, 2, 62.0);
    used.reset();

    LayerVoice fresh(0, kLayerTestRate);
    for (LayerVoice* layer : {&used, &fresh}) {
      layer->set_materials(materials);
      layer->note_on(test::layer_fixture_note(22), c.restart);
    }
    const std::vector<float> a = layer_test_render(used, params, settings, 12);
    const std::vector<float> b = layer_test_render(fresh, params, settings, 12);
    EXPECT_GT(layer_test_peak(b), 0.0f);
    EXPECT_TRUE(layer_test_same_bits(a, b));
  }
}

TEST_F(LayerVoiceTest, ARenderAtThirtyHertzStaysFinite) {
  LayerVoice layer(0, 30.0f);
  LayerParams params = layer_test_params(0, 4);
  layer_test_set_source(params, 1, 6);
  params.sub.enabled = 1;
  params.sub.level = 1.0f;
  params.noise.on = 1;
  params.noise.level = 1.0f;
  params.filters.hp_cut = 2000.0f;
  params.filters.f2.cutoff = 20000.0f;
  VoiceFilterSettings settings;
  settings.cutoff = 20.0f;
  settings.res = 1.0f;
  layer.note_on(test::layer_fixture_note(1, 100.0f), 3);
  const std::vector<float> out = layer_test_render(layer, params, settings, 40, 100.0);
  EXPECT_TRUE(std::ranges::all_of(out, [](float v) { return std::isfinite(v); }));
}

}  // namespace
}  // namespace engine
