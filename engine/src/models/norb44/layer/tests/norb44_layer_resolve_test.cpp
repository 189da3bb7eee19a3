/*
 * Checks how a bank of base values and overrides becomes the parameters of one layer: quality and
 * oversampling, three sources with their engine records, sub, noise and filters. Base values start
 * as table defaults, and an override of NaN means that the base value stands. Most tests set a few
 * rows by key, resolve one part and compare the result with the expected ranges and codes. Some
 * call the source resolver directly, which leaves out the layer's oversampling. The last one shows
 * that resolving allocates nothing once the row tables exist.
 */
#include "engine/src/models/norb44/layer/norb44_layer_resolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

constexpr float kResolveTestNaN = std::numeric_limits<float>::quiet_NaN();

// The table's defaults with some rows set by key; layer A unless a key says
// otherwise.
struct ResolveBank {
  std::vector<float> base;
  std::vector<float> overrides;

  ResolveBank() {
    const pellam::ParamTableView& table = pellam::param_table_view();
    base.resize(table.len());
    for (std::uint16_t row = 0; row < table.len(); ++row) base[row] = table.default_value(row);
    // NaN marks a row as not overridden. Zero couldn't do this, as it is a valid value for many
    // rows.
    overrides.assign(table.len(), kResolveTestNaN);
  }
  // Returns the bank itself so that calls can be chained; at() throws on an index outside the
  // vector instead of writing past it.
  ResolveBank& set(std::string_view key, float value) {
    base.at(row(key)) = value;
    return *this;
  }
  ResolveBank& over(std::string_view key, float value) {
    overrides.at(row(key)) = value;
    return *this;
  }
  static std::uint16_t row(std::string_view key) {
    const std::optional<std::uint16_t> found = pellam::param_table_view().find(key);
    // This failure isn't fatal, and the function must still return a row. An unknown key therefore
    // marks the test as failed and then uses row 0.
    if (!found) ADD_FAILURE() << "no row " << key;
    return found.value_or(0);
  }
  LayerParams resolve(std::uint8_t part = 0, double rate = 48000.0,
                      const std::optional<std::array<float, 3>>& pitch = std::nullopt) const {
    LayerParams out;
    resolve_layer_params(out, base, overrides, part, rate, pitch);
    return out;
  }
};

// Quality 0 stays at 1, and so does a rate of zero or below. At 44,100 Hz quality 1 gives 2 and
// quality 2 gives 4, and the factor falls as the rate rises: quality 2 gives 2 at 96,000 Hz and 1
// at 192,000 Hz. Even 30 Hz gets no more than 4, and the unknown quality 7 acts as 1.
TEST(LayerOversampling, ByRateAndQuality) {
  const struct {
    std::uint8_t quality;
    double rate;
    std::uint32_t factor;
  } cases[] = {
      {0, 44100.0, 1},  {0, 8000.0, 1},   {1, 0.0, 1},      {1, -5.0, 1},     {1, 44100.0, 2},
      {2, 44100.0, 4},  {1, 96000.0, 1},  {2, 96000.0, 2},  {2, 192000.0, 1}, {2, 48000.0, 4},
      {2, 100000.0, 2}, {1, 30.0, 4},     {1, 88200.0, 1},  {2, 88200.0, 2},  {7, 44100.0, 2},
  };
  for (const auto& c : cases) {
    // The cast makes the stream print a number; a std::uint8_t would print as a character.
    EXPECT_EQ(layer_oversampling(c.quality, c.rate), c.factor) << int(c.quality) << " " << c.rate;
  }
}

TEST(ResolveLayerParams, TheQualityComesFromTheBaseValuesOnly) {
  // Fractions round to the nearest quality, so 1.6 is 2 and 0.4 is 0. Values outside 0..2 become 1
  // instead of the nearer end, while NaN becomes 0.
  const struct {
    float quality;
    std::uint8_t want;
    std::uint32_t factor;  // at 44,100 Hz
  } cases[] = {
      {0.0f, 0, 1}, {1.0f, 1, 2}, {2.0f, 2, 4}, {1.6f, 2, 4}, {0.4f, 0, 1},
      {-1.0f, 1, 2}, {7.0f, 1, 2}, {kResolveTestNaN, 0, 1},
  };
  for (const auto& c : cases) {
    ResolveBank bank;
    // The override of 2 is present in each case and would give a factor of 4 if it were read, so
    // the cases that expect 1 or 2 show that it is ignored.
    bank.set("out.quality", c.quality).over("out.quality", 2.0f).set("a.s1.engine", 1.0f);
    const LayerParams p = bank.resolve(0, 44100.0);
    EXPECT_EQ(p.quality, c.want) << c.quality;
    EXPECT_EQ(p.oversampling, c.factor) << c.quality;
    EXPECT_EQ(p.filters.oversampling, c.factor) << c.quality;
    EXPECT_EQ(p.filters.f1.config, filter_config(c.want)) << c.quality;
    // Guards the dereference below: a source that is off has no parameters.
    ASSERT_TRUE(p.sources[0].params.has_value());
    EXPECT_EQ(p.sources[0].params->oversampling, c.factor) << c.quality;
  }
  // Base values that stop short of the quality row: Standard.
  LayerParams p;
  // With empty spans no row can be read. Quality becomes 1, which at 44,100 Hz gives a factor of
  // 2, and all sources stay off.
  resolve_layer_params(p, {}, {}, 1, 44100.0, std::nullopt);
  EXPECT_EQ(p.quality, 1);
  EXPECT_EQ(p.oversampling, 2u);
  EXPECT_EQ(p.layer, 1);
  for (const SourceSlot& slot : p.sources) EXPECT_EQ(slot.engine, kSourceOff);
}

TEST(ResolveLayerParams, EngineCodesFollowTheEngineAndSampleModeRows) {
  // Engine 3 splits into codes 2, 3 and 4 by sample mode, which moves engines 4 and 5 to codes 5
  // and 6. For example, 2.5 rounds to engine 3, mode 7 is held to 2, and the code is 2 + 2 = 4.
  // Zero, negative and NaN engines are off, and 9 is held to 5.
  const struct {
    float engine;
    float mode;
    std::uint8_t code;
    std::size_t alternative;  // of pellam::SourceParams
    std::uint8_t sample_mode = 0;
  } cases[] = {
      {0.0f, 0.0f, kSourceOff, 0},
      {-2.0f, 0.0f, kSourceOff, 0},
      {kResolveTestNaN, 0.0f, kSourceOff, 0},
      {1.0f, 0.0f, 0, 0},
      {2.0f, 2.0f, 1, 1},
      {3.0f, 0.0f, 2, 2, 0},
      {3.0f, 1.0f, 3, 2, 1},
      {3.0f, 2.0f, 4, 2, 2},
      {2.5f, 7.0f, 4, 2, 2},
      {4.0f, 0.0f, 5, 3},
      {5.0f, 0.0f, 6, 4},
      {9.0f, 0.0f, 6, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.engine) + " " + std::to_string(c.mode));
    ResolveBank bank;
    bank.set("a.s2.engine", c.engine).set("a.smp2.mode", c.mode);
    const LayerParams p = bank.resolve();
    const SourceSlot& slot = p.sources[1];
    EXPECT_EQ(slot.engine, c.code);
    // The code can also be read straight from the rows without resolving a layer, and both ways
    // have to agree.
    EXPECT_EQ(source_engine_code(layer_row_table(0).sources[1], pellam::BankView{bank.base, {}}), c.code);
    if (c.code == kSourceOff) {
      EXPECT_FALSE(slot.params.has_value());
      continue;
    }
    ASSERT_TRUE(slot.params.has_value());
    // Codes 2, 3 and 4 share one alternative of the variant, so the mode inside it is what keeps
    // them apart.
    EXPECT_EQ(slot.params->engine_params.index(), c.alternative);
    if (const auto* sample = std::get_if<pellam::SampleExtras>(&slot.params->engine_params)) {
      EXPECT_EQ(sample->mode, c.sample_mode);
    }
  }
}

TEST(ResolveLayerParams, PitchFromTheRowsOrTheCallersOffsets) {
  // Pitch is in semitones: 12 * oct + semi + fine / 100. The first case is -12 + 7 + 0.5 = -4.5.
  // Octaves and semitones are rounded first, halves away from zero, so 0.5 and -0.5 give 12 - 1 =
  // 11.
  const struct {
    float oct, semi, fine, want;
  } cases[] = {
      {-1.0f, 7.0f, 50.0f, -4.5f},
      {0.5f, -0.5f, 0.0f, 11.0f},
      {2.0f, 0.0f, -100.0f, 23.0f},
  };
  for (const auto& c : cases) {
    ResolveBank bank;
    bank.set("b.s3.engine", 1.0f).set("b.s3.oct", c.oct).set("b.s3.semi", c.semi).set("b.s3.fine", c.fine);
    EXPECT_EQ(bank.resolve(1).sources[2].pitch, c.want) << c.oct << " " << c.semi << " " << c.fine;
  }
  ResolveBank bank;
  bank.set("a.s1.engine", 2.0f).set("a.s3.engine", 5.0f).set("a.s1.oct", 3.0f);
  // Offsets from the caller replace the rows instead of adding to them: source 1's octave row of 3
  // alone would give 36, yet its pitch is -0.25.
  const LayerParams p = bank.resolve(0, 48000.0, std::array<float, 3>{-0.25f, 5.0f, 12.5f});
  EXPECT_EQ(p.sources[0].pitch, -0.25f);
  EXPECT_EQ(p.sources[2].pitch, 12.5f);
}

TEST(ResolveSource, ScaleMasksUnisonAndTheCommonFields) {
  const SourceRows& rows = layer_row_table(0).sources[0];
  // A scale past either end gives an empty mask; it isn't held to the nearest scale, so 17 and -3
  // both give 0.
  const struct {
    float scale;
    std::uint16_t mask;
  } scales[] = {{0.0f, 0}, {1.0f, 0x0AB5}, {2.0f, 0x06AD}, {8.0f, 0x09AD}, {16.0f, 0x09CD},
                {17.0f, 0}, {40.0f, 0}, {-3.0f, 0}};
  for (const auto& c : scales) {
    ResolveBank bank;
    bank.set("key.scale", c.scale);
    EXPECT_EQ(resolve_source_plain(rows, {bank.base, {}}).scale_mask, c.mask) << c.scale;
  }
  // Unison is rounded and held to 1..8, so 3.4 gives 3, 9.6 gives 8, and zero still leaves one
  // voice.
  const struct {
    float uni;
    std::uint8_t want;
  } unisons[] = {{0.0f, 1}, {1.0f, 1}, {3.4f, 3}, {8.0f, 8}, {9.6f, 8}, {-4.0f, 1}};
  for (const auto& c : unisons) {
    ResolveBank bank;
    bank.set("a.s1.uni", c.uni);
    EXPECT_EQ(resolve_source_plain(rows, {bank.base, {}}).unison, c.want) << c.uni;
  }

  // Most values here lie outside their ranges, so one resolved source shows many limits at once.
  // Two rows also carry overrides.
  ResolveBank bank;
  bank.set("a.s1.engine", 1.0f)
      .set("a.s1.lvl", 1.7f)
      .set("a.s1.pan", -3.0f)
      .set("a.s1.bal", 0.25f)
      .set("a.s1.route", 1.0f)
      .set("a.s1.detune", 250.0f)
      .set("a.s1.spread", -1.0f)
      .set("a.s1.width", 0.4f)
      .set("a.s1.chord", 20.0f)
      .set("key.root", 13.0f)
      .set("a.s1.unimode", 5.0f)
      .set("a.s1.sh1type", 15.0f)
      .set("a.s1.sh1amt", 2.0f)
      .set("a.s1.sh1src", 9.0f)
      .set("a.s1.sh2type", 3.0f)
      .set("a.s1.sh2amt", 0.3f)
      .over("a.s1.lvl", 0.6f)
      .over("a.s1.sh2src", 2.0f);
  const SourceParams s = resolve_source_plain(rows, {bank.base, bank.overrides});
  EXPECT_EQ(s.level, 0.6f);  // the override wins
  EXPECT_EQ(s.pan, -1.0f);
  // The row runs from 0 to 1 but the field from -1 to 1: 2 * 0.25 - 1 = -0.5.
  EXPECT_EQ(s.balance, -0.5f);
  EXPECT_TRUE(s.direct);
  EXPECT_EQ(s.detune, 100.0f);
  EXPECT_EQ(s.spread, 0.0f);
  EXPECT_EQ(s.width, 0.4f);
  EXPECT_EQ(s.chord, 11);
  EXPECT_EQ(s.root, 11);
  EXPECT_EQ(s.unimode, 2);
  // The plain resolver leaves the factor at 1; resolving a whole layer is what puts the layer's
  // factor in.
  EXPECT_EQ(s.oversampling, 1u);
  // The shape stage keeps kinds up to 12, so 15 is held to 12. The shape source 9 is likewise held
  // to 4.
  EXPECT_EQ(s.shapes[0].kind, 12);
  EXPECT_EQ(s.shapes[0].amount, 1.0f);
  EXPECT_EQ(s.shapes[0].source, 4);
  EXPECT_EQ(s.shapes[1].kind, 3);
  EXPECT_EQ(s.shapes[1].amount, 0.3f);
  EXPECT_EQ(s.shapes[1].source, 2);
  // The analogue engine gets the phase shapes only (kinds 1..6).
  const auto* analogue = std::get_if<pellam::AnalogueParams>(&s.engine_params);
  ASSERT_NE(analogue, nullptr);
  EXPECT_EQ(analogue->shape1.kind, 0);
  EXPECT_EQ(analogue->shape2.kind, 3);
  // The engine's first spread is the source's width of 0.4, not its spread row.
  EXPECT_EQ(analogue->spread1, 0.4f);
  EXPECT_EQ(analogue->spread2, 0.0f);
}

TEST(ResolveSource, WavetableRecord) {
  const SourceRows& rows = layer_row_table(1).sources[1];
  // The position is held to 1..256 and the tuning to 300..600 Hz, so 0 becomes 1 and 900 becomes
  // 600. An interpolation of 0.4 counts as 0.
  const struct {
    float pos, a4, interp;
    float want_pos, want_a4;
    std::uint8_t want_interp;
  } cases[] = {
      {0.0f, 100.0f, 0.0f, 1.0f, 300.0f, 0},
      {300.0f, 900.0f, 1.0f, 256.0f, 600.0f, 1},
      {17.5f, 442.0f, 0.4f, 17.5f, 442.0f, 0},
  };
  for (const auto& c : cases) {
    ResolveBank bank;
    bank.set("b.s2.engine", 2.0f).set("b.wt2.pos", c.pos).set("tun.a4", c.a4).set("b.wt2.interp", c.interp);
    // Shape kinds 7 and 6 lie on either side of the engine's limit: 7 is dropped to 0 and 6 is
    // kept.
    bank.set("b.s2.sh1type", 7.0f).set("b.s2.sh2type", 6.0f).set("b.s2.uni", 4.0f).set("out.quality", 2.0f);
    const SourceParams s = resolve_source_plain(rows, {bank.base, {}});
    const auto* wt = std::get_if<pellam::WavetableParams>(&s.engine_params);
    ASSERT_NE(wt, nullptr);
    EXPECT_EQ(wt->pos, c.want_pos);
    EXPECT_EQ(wt->a4, c.want_a4);
    EXPECT_EQ(wt->interp, c.want_interp);
    EXPECT_EQ(wt->quality, 2);
    EXPECT_EQ(wt->unison, 4);
    EXPECT_EQ(wt->shape1.kind, 0);  // Fold is the shape stage's, not the engine's
    EXPECT_EQ(wt->shape2.kind, 6);
  }
}

TEST(ResolveSource, ModalExciterMap) {
  // Rows 2 to 6 map to exciters 0 to 4 by taking away 2, so row 5 gives 3. The other rows, and
  // engines that aren't modal, give 255, which stands for no exciter.
  const struct {
    float engine;
    float exc;
    std::uint8_t exciter;
  } cases[] = {
      {5.0f, 0.0f, 255}, {5.0f, 1.0f, 255}, {5.0f, 2.0f, 0}, {5.0f, 4.0f, 2},
      {5.0f, 5.0f, 3},   {5.0f, 6.0f, 4},   {5.0f, 7.0f, 255}, {5.0f, 40.0f, 255},
      {1.0f, 5.0f, 255},  // only a modal source has an exciter
      {4.0f, 3.0f, 255},
  };
  for (const auto& c : cases) {
    ResolveBank bank;
    bank.set("a.s3.engine", c.engine).set("a.md3.exc", c.exc);
    const LayerParams p = bank.resolve();
    ASSERT_TRUE(p.sources[2].params.has_value());
    EXPECT_EQ(p.sources[2].params->exciter, c.exciter) << c.engine << " " << c.exc;
  }
}

TEST(ResolveLayerParams, EngineExtrasGetTheSourcesUnisonAndWidth) {
  ResolveBank bank;
  bank.set("a.s1.engine", 3.0f).set("a.s1.uni", 5.0f).set("a.s1.width", 0.7f);
  // Three limits in one source: unison 0 is raised to 1, width 2 is held to 1, and the limit of
  // 100.4 is rounded to 100.
  bank.set("a.s2.engine", 4.0f).set("a.s2.uni", 0.0f).set("a.s2.width", 2.0f).set("a.hm2.limit", 100.4f);
  bank.set("a.s3.engine", 5.0f).set("a.s3.uni", 3.0f).set("a.s3.width", 0.2f).set("a.md3.type", 9.0f);
  bank.set("out.quality", 2.0f);
  const LayerParams p = bank.resolve();
  // std::get throws if the variant holds another alternative, so a wrong engine ends the test
  // here.
  const auto& sample = std::get<pellam::SampleExtras>(p.sources[0].params->engine_params);
  EXPECT_EQ(sample.unison, 5);
  EXPECT_EQ(sample.spread1, 0.7f);
  EXPECT_EQ(sample.spread2, 0.0f);
  EXPECT_EQ(sample.quality, 2);
  const auto& harmonic = std::get<pellam::HarmonicExtras>(p.sources[1].params->engine_params);
  EXPECT_EQ(harmonic.unison, 1);
  EXPECT_EQ(harmonic.spread1, 1.0f);
  EXPECT_EQ(harmonic.limit, 100);
  const auto& modal = std::get<pellam::ModalExtras>(p.sources[2].params->engine_params);
  EXPECT_EQ(modal.unison, 3);
  EXPECT_EQ(modal.spread1, 0.2f);
  EXPECT_EQ(modal.body, 3);
  EXPECT_EQ(modal.quality, 2);
  EXPECT_EQ(p.sources[2].params->unison, 3);
}

TEST(ResolveLayerParams, SubAndNoise) {
  // The octave is the row held to 0..1, less 2: row 1 gives -1, row 0 gives -2, and row 3 is held
  // to 1 and gives -1. Wave 9 is held to 3, and the switch is on from 0.5, so 0.4 stays off.
  const struct {
    float on, wave, oct, lvl, route;
    pellam::SubSettings want;
  } subs[] = {
      {1.0f, 2.0f, 1.0f, 1.7f, 0.0f, {.level = 1.0f, .a4 = 440.0f, .octave = -1, .wave = 2, .enabled = 1, .route = 0}},
      {0.5f, 9.0f, 0.0f, -1.0f, 1.0f, {.level = 0.0f, .a4 = 440.0f, .octave = -2, .wave = 3, .enabled = 1, .route = 1}},
      {0.4f, 0.0f, 3.0f, 0.3f, 0.0f, {.level = 0.3f, .a4 = 440.0f, .octave = -1, .wave = 0, .enabled = 0, .route = 0}},
  };
  for (const auto& c : subs) {
    ResolveBank bank;
    bank.set("b.sub.on", c.on).set("b.sub.wave", c.wave).set("b.sub.oct", c.oct).set("b.sub.lvl", c.lvl);
    bank.set("b.sub.route", c.route).set("tun.a4", 440.0f);
    const pellam::SubSettings got = bank.resolve(1).sub;
    EXPECT_EQ(got.level, c.want.level);
    EXPECT_EQ(got.a4, c.want.a4);
    EXPECT_EQ(got.octave, c.want.octave);
    EXPECT_EQ(got.wave, c.want.wave);
    EXPECT_EQ(got.enabled, c.want.enabled);
    EXPECT_EQ(got.route, c.want.route);
  }
  ResolveBank bank;
  // Tuning, noise type and noise level all start outside their ranges and come back as 600, 5 and
  // 0.
  bank.set("tun.a4", 1000.0f).set("a.noi.on", 1.0f).set("a.noi.type", 9.0f).set("a.noi.lvl", -1.0f);
  bank.set("a.noi.route", 1.0f);
  const LayerParams p = bank.resolve();
  EXPECT_EQ(p.sub.a4, 600.0f);
  EXPECT_EQ(p.noise.on, 1);
  EXPECT_EQ(p.noise.type, 5);
  EXPECT_EQ(p.noise.level, 0.0f);
  EXPECT_EQ(p.noise.route, 1);
}

TEST(ResolveLayerParams, ResolvingABlockAllocatesNothing) {
  ResolveBank bank;
  bank.set("a.s1.engine", 1.0f).set("a.s2.engine", 3.0f).set("a.s3.engine", 5.0f).set("a.sub.on", 1.0f);
  bank.over("a.s2.lvl", 0.5f);
  // Both layers' tables exist before the audio thread resolves a block.
  (void)layer_row_table(0);
  (void)layer_row_table(1);
  // One object takes the results of all four calls, so resolving into parameters that already hold
  // engine records is covered too.
  LayerParams out;
  test::CountedHeapCalls heap;
  for (const std::uint8_t part : {std::uint8_t{0}, std::uint8_t{1}}) {
    // The two calls differ in overrides, rate and pitch source, so the paths with and without
    // overrides and caller offsets are both counted.
    resolve_layer_params(out, bank.base, bank.overrides, part, 44100.0, std::array<float, 3>{1.0f, 2.0f, 3.0f});
    resolve_layer_params(out, bank.base, {}, part, 96000.0, std::nullopt);
  }
  EXPECT_EQ(heap.calls(), 0u);
}

}  // namespace
}  // namespace engine
