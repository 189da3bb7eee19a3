/*
 * Checks that engine codes build the right kind of sound engine with the right material, and that
 * a source hears the blocks of units rendered before it. Factory results are compared with
 * directly built engines by playing the same note through both. Material ownership is read from
 * reference counts, so those tests rely on recordings that nobody else holds. The remaining tests
 * store and clear short blocks in a Chain and read them back through cross_view. Sources and
 * layers count from 0 throughout. Tests that build or play engines warm the shared tables first,
 * apart from the one on caps and materials.
 */
#include "engine/src/models/norb44/layer/norb44_layer_engines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/pellam/pellam-engines/analogue_engine.h"
#include "engine/pellam/pellam-engines/builtin_tables.h"
#include "engine/pellam/pellam-engines/granular_engine.h"
#include "engine/pellam/pellam-engines/harmonic_engine.h"
#include "engine/pellam/pellam-engines/modal_engine.h"
#include "engine/pellam/pellam-engines/sample_engine.h"
#include "engine/pellam/pellam-engines/spectral_engine.h"
#include "engine/pellam/pellam-engines/tests/analysed_recording.h"
#include "engine/pellam/pellam-engines/tests/bits_hash.h"
#include "engine/pellam/pellam-engines/warm_tables.h"
#include "engine/pellam/pellam-engines/wavetable_engine.h"

namespace engine {
namespace {

constexpr float kLayerEnginesRate = 44100.0f;

// Gives a material whose payload is a wavetable and not a recording. It is a separate object from
// the built-in set, so pointer comparison can tell the two apart.
pellam::MaterialRef layer_engines_table_material() {
  auto material = std::make_shared<pellam::Material>();
  material->payload = pellam::build_builtin_table(2);
  return material;
}

TEST(LayerEngines, EachCodeBuildsItsKindAndKeepsOnlyTheMaterialItPlays) {
  pellam::warm_pellam_tables();
  struct Case {
    std::uint8_t code;
    // Read from the reference count: 2 when the engine holds the recording beside the test's own
    // reference, 1 when it does not.
    bool keeps;  // the engine holds the recording it was given
  };
  // The unknown codes build a silent engine that answers them, so a source
  // that keeps asking for one is not rebuilt every block.
  const Case cases[] = {{0, false}, {1, false}, {2, true},  {3, true},  {4, true},
                        {5, false}, {6, false}, {7, false}, {200, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    // Taken anew for each case, so that a reference held by an earlier engine cannot change the
    // count.
    const pellam::MaterialRef recording = pellam::test::analysed_recording();
    const std::unique_ptr<pellam::SoundEngine> engine =
        make_sound_engine(c.code, kLayerEnginesRate, 9, engine_caps(c.code), recording, empty_curve_set(), 1, 2);
    EXPECT_EQ(engine->kind(), c.code);
    // Codes 0 to 6 hand back the build argument 9. The silent engine for 7 and 200 answers 1
    // whatever it was given.
    EXPECT_EQ(engine->build_arg(), c.code <= 6 ? 9u : 1u);
    // The engine must still be alive at this point, since destroying it would drop its reference
    // and bring the count back to 1.
    EXPECT_EQ(recording.use_count(), c.keeps ? 2 : 1);
  }
}

TEST(LayerEngines, WavetableSourcePlaysItsTableOrElseTheBuiltInOne) {
  pellam::warm_pellam_tables();
  const pellam::MaterialRef table = layer_engines_table_material();
  const pellam::MaterialRef recording = pellam::test::analysed_recording();
  const struct {
    // A missing material and one of the wrong kind must both fall back to the built-in table. A
    // real table must be played as given.
    pellam::MaterialRef given;
    pellam::MaterialRef plays;
  } cases[] = {{nullptr, pellam::builtin_table_set()}, {recording, pellam::builtin_table_set()}, {table, table}};
  for (const auto& c : cases) {
    const std::unique_ptr<pellam::SoundEngine> engine =
        make_sound_engine(1, kLayerEnginesRate, 1, engine_caps(1), c.given, empty_curve_set(), 0, 0);
    const auto* wavetable = dynamic_cast<const pellam::WavetableEngine*>(engine.get());
    ASSERT_NE(wavetable, nullptr);
    // Compares pointers, so a copy of the table with equal contents would fail.
    EXPECT_EQ(wavetable->table(), c.plays);
  }
}

// Each kind as the factory builds it plays a note exactly as the engine
// built directly from the same rate, argument, caps, material, tables, layer
// and source: nothing is dropped or swapped on the way.
TEST(LayerEngines, FactoryHandsEveryKindItsArguments) {
  pellam::warm_pellam_tables();
  const pellam::MaterialRef material = pellam::test::analysed_recording();
  pellam::CurveSet tables;
  // The key matches layer 1 and source 2, written as "b" and 3. The "a.hm1" entry is a decoy with
  // a different spectrum, which would change the sound if layer or source were lost on the way.
  tables.spectra["b.hm3"] = {0.2f, 1.0f, 0.4f};
  tables.spectra["a.hm1"] = {1.0f};
  tables.points["b.smp3.mask"] = {{0.0f, 0.1f, 0.0f}, {1.0f, 1.0f, 0.0f}};
  // Layer and source differ from each other and from 0, so swapping them or leaving them at zero
  // picks other values.
  constexpr std::uint8_t kLayer = 1;
  constexpr std::uint8_t kSource = 2;
  const auto caps = [](std::uint8_t code) { return engine_caps(code); };
  using Built = std::unique_ptr<pellam::SoundEngine>;
  struct Case {
    std::uint8_t code;
    pellam::SourceParams params;
    // Deferred, so that each reference engine is built inside the loop, right beside the factory's
    // one.
    std::function<Built()> direct;
  };
  pellam::AnalogueParams analogue;
  analogue.wave = 0.3f;
  analogue.ana_amt = 1.0f;
  analogue.unison = 2;
  pellam::WavetableParams wavetable;
  wavetable.pos = 40.0f;
  wavetable.unison = 2;
  // Each case carries parameters of its own engine's type, with values away from silence and two
  // unison voices so that more of the engine is exercised.
  const std::vector<Case> cases = {
      {0, analogue,
       [&] { return std::make_unique<pellam::AnalogueEngine>(kLayerEnginesRate, 1, kLayer, kSource); }},
      {1, wavetable,
       [&] { return pellam::make_wavetable_engine(kLayerEnginesRate, 1, material, kLayer, kSource); }},
      {2, pellam::SampleExtras{.pos = 0.3f, .unison = 2, .mode = 0},
       [&] { return std::make_unique<pellam::SamplePlayEngine>(kLayerEnginesRate, 1, material, kLayer, kSource); }},
      {3, pellam::SampleExtras{.gsize = 0.01f, .gdens = 150.0f, .gspray = 0.2f, .unison = 2, .mode = 1},
       [&] {
         return std::make_unique<pellam::GranularEngine>(kLayerEnginesRate, 1, caps(3), material, kLayer, kSource);
       }},
      {4, pellam::SampleExtras{.pos = 0.2f, .mask = 1.0f, .unison = 2, .mode = 2},
       [&] {
         return std::make_unique<pellam::SpectralEngine>(kLayerEnginesRate, 1, material, tables, kLayer, kSource);
       }},
      {5, pellam::HarmonicExtras{.morph = 0.3f, .unison = 2},
       [&] { return pellam::make_harmonic_engine(kLayerEnginesRate, 1, caps(5), material, tables, kLayer, kSource); }},
      {6, pellam::ModalExtras{.modes = 64, .unison = 2},
       [&] {
         // The modal engine is built here without a material, while the factory is handed one.
         // Equal output shows that the material has no influence on this kind.
         return std::make_unique<pellam::ModalEngine>(kLayerEnginesRate, 1, caps(6), nullptr, tables, kLayer, kSource);
       }},
  };
  // The note is fixed, id included, so both engines start from the same input and any difference
  // comes from how they were built.
  const pellam::SourceNote note{.pitch = 62.0f, .velocity = 0.8f, .id = 0x2f6b3a15u, .group = 1, .part = kLayer};
  // Starts every voice but renders just the first two, mixing them into one buffer. 256 samples in
  // steps of 16 make 16 blocks per voice.
  const auto play = [&](pellam::SoundEngine& engine, const pellam::SourceParams& params) {
    std::vector<float> out(256);
    for (unsigned v = 0; v < pellam::kEngineVoices; ++v) engine.note_on(v, note);
    for (std::size_t at = 0; at < out.size(); at += 16) {
      for (unsigned v = 0; v < 2; ++v) {
        // Cleared for each voice and block, so nothing from the previous render is added to the
        // sum twice.
        std::array<float, 16> block{};
        engine.render(v, params, pellam::PitchLane{.start = -7.0f, .end = -7.0f}, std::nullopt, block);
        for (std::size_t i = 0; i < 16; ++i) out[at + i] += block[i];
      }
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    const Built built =
        make_sound_engine(c.code, kLayerEnginesRate, 1, engine_caps(c.code), material, tables, kLayer, kSource);
    const Built direct = c.direct();
    const std::vector<float> expected = play(*direct, c.params);
    // Compares the bits and not values within a tolerance, so even a rounding difference counts as
    // a failure.
    EXPECT_EQ(pellam::test::bits_hash(play(*built, c.params)), pellam::test::bits_hash(expected));
    // Two silent engines would also match, so the reference has to produce at least one sample
    // other than zero.
    EXPECT_TRUE(std::ranges::any_of(expected, [](float s) { return s != 0.0f; }));
  }
}

TEST(LayerEngines, LayerBuildsWithItsCapsAndTheMaterialOfTheKind) {
  // Goes past the last real kind, 6, so that unknown codes are checked for caps as well.
  for (std::uint8_t code = 0; code < 10; ++code) {
    const pellam::EngineCaps caps = engine_caps(code);
    // Grains are granted to the granular kind alone, while the other limits are the same for all
    // codes.
    EXPECT_EQ(caps.grains, code == 3 ? 64 : 0) << int(code);
    EXPECT_EQ(caps.partials, 512);
    EXPECT_EQ(caps.modes, 128);
    EXPECT_EQ(caps.voices, 8);
  }

  LayerMaterials materials;
  for (auto& ref : materials.sources) ref = pellam::test::analysed_recording();
  for (auto& ref : materials.spectra_b) ref = pellam::test::analysed_recording();
  materials.noise = pellam::test::analysed_recording();
  // Numbers the slots in one row: 0 to 2 are the sources' own materials and 3 to 5 their spectra
  // B. Slot 5 is therefore spectra_b[2].
  const auto slot_ref = [&](std::size_t slot) { return slot < 3 ? materials.sources[slot] : materials.spectra_b[slot - 3]; };
  struct Case {
    std::uint8_t code;
    std::uint8_t source;
    // Empty when the kind takes no material. The analogue and modal kinds and unknown codes must
    // get null even though every slot is filled.
    std::optional<std::size_t> slot;
  };
  // Sources read their own material for the sample and table kinds and
  // their spectrum B for the harmonic kind; the noise slot is never a
  // source's.
  const Case cases[] = {{0, 0, std::nullopt}, {1, 0, 0}, {2, 1, 1}, {3, 2, 2}, {4, 1, 1},
                        {5, 0, 3},            {5, 2, 5}, {6, 1, std::nullopt}, {7, 0, std::nullopt}};
  for (const Case& c : cases) {
    const pellam::MaterialRef chosen = materials.for_engine(c.code, c.source);
    EXPECT_EQ(chosen, c.slot ? slot_ref(*c.slot) : nullptr) << int(c.code) << "/" << int(c.source);
  }

  // Source index 1 must lead to materials.sources[1], which ties the choice checked above to the
  // engine that is really built.
  const std::unique_ptr<pellam::SoundEngine> sampled =
      build_source_engine(2, kLayerEnginesRate, materials, empty_curve_set(), 0, 1);
  EXPECT_EQ(sampled->kind(), 2);
  EXPECT_EQ(sampled->build_arg(), kLayerBuildArg);
  // One reference is the slot's and the other the engine's. The references taken in the loop above
  // are already gone.
  EXPECT_EQ(materials.sources[1].use_count(), 2) << "the sample engine keeps source 2's material";
}

TEST(LayerEngines, ModalCostCountsModesUpToTheCaps) {
  pellam::warm_pellam_tables();
  struct Case {
    std::uint16_t cap;
    std::uint16_t modes;
    float cost;
  };
  // Each mode costs 5 and the count is held between 1 and the cap. 0 modes cost 1 * 5 = 5, 300
  // under a cap of 128 cost 128 * 5 = 640, and 100 under a cap of 16 cost 16 * 5 = 80.
  const Case cases[] = {{128, 0, 5.0f}, {128, 300, 640.0f}, {16, 100, 80.0f}};
  for (const Case& c : cases) {
    pellam::EngineCaps caps = engine_caps(6);
    caps.modes = c.cap;
    const auto modal = make_modal_engine(kLayerEnginesRate, 1, caps, nullptr, empty_curve_set(), 0, 0);
    EXPECT_EQ(modal->cost(pellam::ModalExtras{.modes = c.modes}, 1), c.cost) << c.cap << " caps, " << c.modes;
    // Parameters of another kind cost nothing and must not be read as modal ones.
    EXPECT_EQ(modal->cost(pellam::HarmonicExtras{}, 1), 0.0f);
  }
  // Built with no materials at all, which this kind accepts. The layer's own caps allow 128 modes,
  // so 300 again cost 640.
  const auto layer_built = build_source_engine(6, kLayerEnginesRate, LayerMaterials{}, empty_curve_set(), 1, 2);
  EXPECT_EQ(layer_built->cost(pellam::ModalExtras{.modes = 300}, 0), 640.0f);
}

TEST(LayerEngines, ChainKeepsTheLastSubBlockOfEachUnit) {
  // The samples run from 1 to 20, all different and none zero, so a block kept from the wrong
  // offset cannot compare equal.
  std::array<float, 20> run{};
  for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<float>(i + 1);
  struct Case {
    std::uint8_t kind;
    std::uint8_t source;
    std::size_t entry;
    std::size_t stored;
    std::size_t kept;
  };
  // Entry 0 is the sub, 1 the noise and 2 to 4 the sources. The source number is ignored for the
  // sub, and source 9 is held to the last entry. An entry keeps at most 16 samples, so of 20
  // stored the first 16 remain.
  const Case cases[] = {
      {Chain::kSub, 2, 0, 9, 9},      {Chain::kNoise, 0, 1, 16, 16},  {Chain::kSource, 0, 2, 20, 16},
      {Chain::kSource, 1, 3, 1, 1},   {Chain::kSource, 2, 4, 5, 5},   {Chain::kSource, 9, 4, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.kind) << "/" << int(c.source));
    Chain chain;
    // A marker length in the second set, so that a store touching both sets would be noticed.
    chain.second[c.entry].length = 3;
    chain.store(c.kind, c.source, std::span<const float>(run).first(c.stored));
    for (std::size_t e = 0; e < chain.current.size(); ++e) {
      EXPECT_EQ(chain.current[e].length, e == c.entry ? c.kept : 0u) << "entry " << e;
    }
    const std::optional<std::span<const float>> kept = chain.current[c.entry].view();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(std::ranges::equal(*kept, std::span<const float>(run).first(c.kept)));
    EXPECT_EQ(chain.second[c.entry].length, 3u) << "storing leaves the second set alone";

    // Clearing empties both sets, whereas storing changes the current one alone.
    chain.clear(c.kind, c.source);
    EXPECT_FALSE(chain.current[c.entry].view());
    EXPECT_FALSE(chain.second[c.entry].view());
  }
}

TEST(LayerEngines, SourceHearsOnlyTheUnitsThatRenderedBeforeIt) {
  Chain chain;
  // The values after the first three are zero. The checks below look at lengths and addresses, so
  // the content hardly matters.
  const std::array<float, 16> block{0.5f, -0.5f, 0.25f};
  chain.store(Chain::kSub, 0, block);
  chain.store(Chain::kNoise, 0, std::span<const float>(block).first(8));
  // Every unit gets its own length: 16 for the sub, 8 for the noise, then 4, 5 and 6. A mixed-up
  // entry is thus visible from the size alone.
  for (std::uint8_t s = 0; s < 3; ++s) chain.store(Chain::kSource, s, std::span<const float>(block).first(4 + s));

  struct Case {
    std::uint8_t source;
    std::array<bool, 3> hears;  // S1, S2, S3
  };
  // All units have stored a block, so what a source may hear depends on its position alone: S2
  // hears S1, S3 hears S1 and S2, and none hears itself.
  const Case cases[] = {{0, {false, false, false}}, {1, {true, false, false}}, {2, {true, true, false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.source));
    const CrossView view = cross_view(chain, c.source);
    ASSERT_TRUE(view.sub);
    EXPECT_EQ(view.sub->size(), 16u);
    // The view points into the chain's own storage, so it must not outlive the chain, and a later
    // store can change what it shows.
    EXPECT_EQ(view.sub->data(), chain.current[0].samples.data());
    ASSERT_TRUE(view.noise);
    EXPECT_EQ(view.noise->size(), 8u);
    for (std::uint8_t which = 0; which < 3; ++which) {
      const std::optional<std::span<const float>> heard = view.pick(which);
      // Must stop the test on failure, and heard is read only when it holds a block.
      ASSERT_EQ(heard.has_value(), c.hears[which]) << "S" << which + 1;
      if (heard) {
        EXPECT_EQ(heard->size(), 4u + which);
      }
    }
    // Input codes 3 and 4 are the sub and the noise; there are no others.
    EXPECT_EQ(view.pick(3)->data(), view.sub->data());
    EXPECT_EQ(view.pick(4)->data(), view.noise->data());
    EXPECT_FALSE(view.pick(5));
    EXPECT_FALSE(view.pick(255));
  }

  chain.clear(Chain::kSub, 0);
  chain.clear(Chain::kSource, 0);
  // Taken after the clearing, because the view decides when it is made which units are present.
  // Clearing S1 must leave S2 audible for S3.
  const CrossView after = cross_view(chain, 2);
  EXPECT_FALSE(after.sub);
  EXPECT_FALSE(after.s1);
  EXPECT_TRUE(after.s2);
}

TEST(LayerEngines, LayersStartFromOneSharedEmptyTableSet) {
  const pellam::CurveSetRef first = empty_curve_set_ref();
  // Asking twice must give the same object and not merely an equal one. The reference form below
  // leads to that object too.
  EXPECT_EQ(first, empty_curve_set_ref());
  EXPECT_EQ(&empty_curve_set(), first.get());
  EXPECT_TRUE(first->points.empty());
  EXPECT_TRUE(first->envelopes.empty());
  EXPECT_TRUE(first->spectra.empty());
}

}  // namespace
}  // namespace engine
