/*
 * Checks how the stored settings become the values a strike uses. Most cases start from
 * grid_neutral, change one or two settings and compare the result of grid_voice_params,
 * grid_mix_gain or grid_filter_hz with a worked value, including inputs beyond the limits. The
 * last test builds a design and requires the two ways of reading it, through bound slots and
 * through the control map, to agree.
 */
#include "engine/src/models/kits/grid/grid_settings.h"

#include <gtest/gtest.h>

#include "engine/src/engine.h"
#include "engine/src/models/kits/grid/tests/grid_test_design.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

// A kit at the kit-wide trims' neutral points.
GridSettings grid_neutral() {
  // With these values a row's own level, pitch and decay come through unchanged, so a case shows
  // only the setting it alters.
  GridSettings settings;
  settings.voice_level = 1.0;
  // The kit decay is divided by 0.4, so this value gives the factor 1.
  settings.voice_decay = 0.4;
  for (GridRowSettings& row : settings.rows) row = {1.0, 0.0, 0.3};
  return settings;
}

TEST(GridSettings, DecayScalesByTheKitDecayWithinItsBounds) {
  struct Case {
    double voice_decay, row_decay, want;
  };
  // The factor is voice_decay / 0.4, and the product with the row's decay is held to 0.005 to 4 s.
  // So 0.8 gives 2 × 0.3 = 0.6, and 0.0 with 0.02 gives 0.05 × 0.02 = 0.001, raised to 0.005.
  const Case cases[] = {
      {0.4, 0.3, 0.3},     // the kit decay's neutral point
      {0.0, 0.3, 0.015},   // factor 0.05, not 0
      {0.01, 0.3, 0.015},  // 0.025 is held to 0.05
      {0.8, 0.3, 0.6},     {2.0, 2.0, 4.0},    // 10 s held to 4
      {0.4, 0.001, 0.005}, {0.4, -1.0, 0.005},  {0.0, 0.02, 0.005},
  };
  for (const Case& c : cases) {
    GridSettings settings = grid_neutral();
    settings.voice_decay = c.voice_decay;
    settings.rows[2].decay = c.row_decay;
    EXPECT_NEAR(grid_voice_params(settings, 2, 1.0).decay, c.want, 1e-15) << c.voice_decay << " " << c.row_decay;
  }
}

TEST(GridSettings, LevelTuneAndTheThreshold) {
  struct Level {
    double row, kit, want;
  };
  // The row's level is limited before the product is taken: 2.0 counts as 1, so with a kit level
  // of 0.5 the result is 0.5 and not 1.
  for (const Level& c : {Level{0.5, 0.8, 0.4}, Level{2.0, 0.5, 0.5}, Level{-1.0, 1.0, 0.0}, Level{1.0, 3.0, 1.0}}) {
    GridSettings settings = grid_neutral();
    settings.rows[0].level = c.row;
    settings.voice_level = c.kit;
    EXPECT_DOUBLE_EQ(grid_voice_params(settings, 0, 1.0).level, c.want) << c.row << " " << c.kit;
  }
  struct Tune {
    double pitch, voice_pitch, tune, want;
  };
  // The tune is the row's pitch plus the kit's pitch plus tune / 100, in semitones. The row's
  // pitch is held to 12, so 20 with 50 cents gives 12.5, and the sum is held to 24 either way: 12
  // + 24 + 1 gives 24.
  const Tune tunes[] = {
      {0, 0, 150, 1.5},    {20, 0, 50, 12.5},  {-5, -3, -100, -9},
      {12, 24, 100, 24},   {0, -30, 0, -24},   {-12, -24, -100, -24},
  };
  for (const Tune& c : tunes) {
    GridSettings settings = grid_neutral();
    settings.rows[7].pitch = c.pitch;
    settings.voice_pitch = c.voice_pitch;
    settings.tune = c.tune;
    EXPECT_DOUBLE_EQ(grid_voice_params(settings, 7, 1.0).tune, c.want) << c.pitch;
  }
  struct Gate {
    double velocity, threshold, want;
  };
  // A velocity equal to the threshold is cut to 0, and one above it passes without rescaling: 0.6
  // over 0.5 stays 0.6. Velocities above 1 are held to 1.
  const Gate gates[] = {{1.0, 1.0, 0.0}, {1.0, 0.99, 1.0}, {1.5, 0.2, 1.0}, {0.5, 0.5, 0.0},
                        {0.6, 0.5, 0.6}, {1.0, 5.0, 0.0},  {0.1, -1.0, 0.1}};
  for (const Gate& c : gates) {
    GridSettings settings = grid_neutral();
    settings.threshold = c.threshold;
    EXPECT_DOUBLE_EQ(grid_voice_params(settings, 4, c.velocity).velocity, c.want)
        << c.velocity << " " << c.threshold;
  }
  const KitVoiceParams params = grid_voice_params(grid_neutral(), 9, 1.0);
  // The Grid has no controls for these five, so they come out at fixed values.
  EXPECT_EQ(params.attack, 0.0);
  EXPECT_EQ(params.noise, 0.0);
  EXPECT_EQ(params.tone, 0.5);
  EXPECT_EQ(params.width, 0.5);
  EXPECT_EQ(params.start, 0.0);
}

TEST(GridSettings, MixAndFilterHoldToTheirRanges) {
  struct Case {
    double value, want;
  };
  // The mix gain is held to 0 to 2.
  for (const Case& c : {Case{3.0, 2.0}, Case{-1.0, 0.0}, Case{1.25, 1.25}}) {
    GridSettings settings;
    settings.mix = c.value;
    EXPECT_EQ(grid_mix_gain(settings), c.want) << c.value;
  }
  // The filter is held to 20 Hz to 20 kHz, so a negative value also gives 20.
  for (const Case& c : {Case{10.0, 20.0}, Case{-5.0, 20.0}, Case{30000.0, 20000.0}, Case{5000.0, 5000.0}}) {
    GridSettings settings;
    settings.filter = c.value;
    EXPECT_EQ(grid_filter_hz(settings), c.want) << c.value;
  }
}

TEST(GridSettings, TheBoundSlotsReadWhatTheDesignMapReads) {
  const EngineDesign design = test::grid_test_design(
      {{"rim_decay", 0.9}, {"snare_level", 0.25}, {"cabasa_pitch", -7}, {"voice_pitch", 5},
       {"tune", -40}, {"mix", 1.5}, {"filter", 900}, {"threshold", 0.6}, {"voice_decay", 1.1}});
  Engine engine(design);
  const TrimmedSlots& values = EngineTestAccess::core(engine).values;
  // Reads through slots bound once, where the next line looks the controls up in the design; the
  // two must match exactly in every field.
  const GridSettings bound = grid_settings(GridBinding(values), values);
  const GridSettings mapped = grid_settings(design, ControlValues{});
  EXPECT_EQ(bound, mapped);
  EXPECT_EQ(mapped.rows[3].decay, 0.9);
  EXPECT_EQ(mapped.rows[1].level, 0.25);
  EXPECT_EQ(mapped.rows[14].pitch, -7);
  // Nothing was stored for this control, so the table's default has to show through.
  EXPECT_EQ(mapped.rows[0].decay, 0.45);  // the kick's own default
  EXPECT_EQ(mapped.voice_pitch, 5);
  EXPECT_EQ(mapped.tune, -40);
  EXPECT_EQ(mapped.mix, 1.5);
  EXPECT_EQ(mapped.filter, 900);
  EXPECT_EQ(mapped.threshold, 0.6);
  EXPECT_EQ(mapped.voice_decay, 1.1);
  // An override in the map form lays over the stored value.
  const KitVoiceParams params = grid_voice_params(design, 3, ControlValues{{"rim_decay", 0.2}}, 1.0);
  // The override 0.2 replaces the stored 0.9, while the stored kit decay still applies: 1.1 / 0.4
  // = 2.75, times 0.2 gives 0.55 s.
  EXPECT_NEAR(params.decay, 1.1 / 0.4 * 0.2, 1e-15);
}

}  // namespace
}  // namespace engine
