/*
 * Measures one level for both channels, turns it into a smoothed gain reduction and applies the
 * same gain to left and right in place. For each block effective_settings first merges the chosen
 * style with the rows; process then aims the smoothers at the result and runs sample by sample.
 * The envelope, RMS averages and last outputs persist between blocks, and reset clears them.
 * effective_settings also records the style and the rows it saw, so its result depends on earlier
 * calls.
 */
#include "engine/pellam/pellam-fx/compressor_unit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-fx/dynamics_core.h"
#include "engine/pellam/pellam-fx/mod_unit_support.h"
#include "engine/pellam/pellam-fx/unit_document.h"

namespace pellam {

namespace {

// NaN equals nothing, so a remembered row set to it never matches and the row's own value is used.
constexpr float kCompNoRow = std::numeric_limits<float>::quiet_NaN();

// The preset's value while the row still shows what it showed when the
// style was chosen; the row's own once it has been moved.
float comp_preset_or_row(float row, float remembered, float preset) { return row == remembered ? preset : row; }

// One channel's RMS average; tiny means fall to 0 so no denormal lingers.
float comp_rms_level(double& mean_square, float x, double coefficient) {
  // Squared in 64 bits, because the square of a small float would underflow in 32: 1e-30 becomes
  // 1e-60.
  const double square = static_cast<double>(x) * static_cast<double>(x);
  mean_square += coefficient * (square - mean_square);
  // The negated test catches NaN too, so one bad value can't stay in the average.
  if (!(mean_square >= 1e-200)) mean_square = 0.0;
  return mean_square > 0.0 ? static_cast<float>(std::sqrt(mean_square)) : 0.0f;
}

}  // namespace

CompressorUnit::CompressorUnit(std::string_view place, const ParamTableView& table, float sample_rate)
    : style_(bind_unit_param(table, place, "style", 0.0f)),
      topology_(bind_unit_param(table, place, "topology", 0.0f)),
      detect_(bind_unit_param(table, place, "detect", 0.0f)),
      threshold_(bind_unit_param(table, place, "threshold", -18.0f)),
      ratio_(bind_unit_param(table, place, "ratio", 2.0f)),
      knee_(bind_unit_param(table, place, "knee", 6.0f)),
      attack_(bind_unit_param(table, place, "attack", 0.01f)),
      release_(bind_unit_param(table, place, "release", 0.12f)),
      makeup_(bind_unit_param(table, place, "makeup", 0.0f)),
      mix_(bind_unit_param(table, place, "mix", 1.0f)),
      place_(place),
      sample_rate_(fx_unit_rate(sample_rate)) {
  style_rows_.fill(kCompNoRow);
  threshold_smoother_.snap(-18.0);
  knee_smoother_.snap(6.0);
  makeup_smoother_.snap(0.0);
  mix_smoother_.snap(1.0);
  threshold_smoother_.set_time(0.02f, sample_rate_);
  ratio_smoother_.set_time(0.015f, sample_rate_);
  knee_smoother_.set_time(0.02f, sample_rate_);
  makeup_smoother_.set_time(0.02f, sample_rate_);
  mix_smoother_.set_time(0.02f, sample_rate_);
  // The RMS detector averages over 10 ms, independent of the attack and release rows.
  rms_coefficient_ = smoother_coefficient(0.01f, sample_rate_);
}

// Forgetting the style makes the next block adopt the selected one without applying its preset, so
// the rows play as they stand.
void CompressorUnit::reset() {
  mean_square_left_ = 0.0;
  mean_square_right_ = 0.0;
  envelope_ = 0.0;
  last_left_ = 0.0f;
  last_right_ = 0.0f;
  style_in_force_ = -1;
  started_ = false;
}

// Judged on the smoothed values, so after the rows go to 0 the unit keeps running until the glide
// has arrived.
bool CompressorUnit::is_idle() const {
  return static_cast<float>(makeup_smoother_.current) == 0.0f && mix_smoother_.current <= dynamics::kNoneBelow;
}

// Must run once per block and before the smoother targets are set. The arrays here share one order
// (ratio, knee, attack, release, detect), and a new entry has to go into the same place in each.
CompressorUnit::Settings CompressorUnit::effective_settings(const BankView& bank) {
  const auto style = static_cast<int>(fx_choice(style_.read(bank), 5));
  const std::array<float, 5> rows = {ratio_.read(bank), knee_.read(bank), attack_.read(bank), release_.read(bank),
                                     detect_.read(bank)};
  std::array<float, 5> chosen = rows;
  // On the first block there is no style change to react to. Filling style_rows_ with NaN keeps
  // the rows in charge until another style is picked.
  if (style_in_force_ < 0) {
    style_in_force_ = style;
    style_rows_.fill(kCompNoRow);
  } else {
    const dynamics::CompressorStyle& preset = dynamics::kCompressorStyles[static_cast<std::size_t>(style)];
    const std::array<float, 5> presets = {preset.ratio, preset.knee_db, preset.attack, preset.release,
                                          preset.detect};
    if (style != style_in_force_) {
      style_in_force_ = style;
      // Remembers where the rows stood at the change, so that later blocks can tell which of them
      // have been moved since.
      style_rows_ = rows;
      chosen = presets;
    } else {
      // Say the ratio row showed 2 when a style with ratio 4 was chosen: 4 applies until the row
      // moves, then 3 on the row means 3. Moving it back to exactly 2 brings the preset's 4 back.
      for (std::size_t i = 0; i < chosen.size(); ++i) chosen[i] = comp_preset_or_row(rows[i], style_rows_[i], presets[i]);
    }
  }
  // The limits apply to preset values and rows alike.
  return Settings{modfx::row_within(chosen[0], 1.0f, 20.0f), modfx::row_within(chosen[1], 0.0f, 36.0f),
                  modfx::row_within(chosen[2], 0.0001f, 0.25f), modfx::row_within(chosen[3], 0.01f, 2.5f),
                  chosen[4] >= 0.5f};
}

void CompressorUnit::process(const BankView& bank, const FxContext&, std::span<float> left, std::span<float> right) {
  const Settings settings = effective_settings(bank);
  threshold_smoother_.target = modfx::row_within(threshold_.read(bank), -60.0f, 0.0f);
  ratio_smoother_.set_target(settings.ratio);
  knee_smoother_.target = settings.knee;
  makeup_smoother_.target = modfx::row_within(makeup_.read(bank), -12.0f, 24.0f);
  mix_smoother_.target = modfx::row_within(mix_.read(bank), 0.0f, 2.0f);
  // The first block starts at its settings; otherwise the sound would open with a glide from older
  // values.
  if (!started_) {
    threshold_smoother_.current = threshold_smoother_.target;
    ratio_smoother_.current = ratio_smoother_.target;
    knee_smoother_.current = knee_smoother_.target;
    makeup_smoother_.current = makeup_smoother_.target;
    mix_smoother_.current = mix_smoother_.target;
    started_ = true;
  }
  // Computed once per block from unsmoothed times, so a change of attack or release takes effect
  // at the next block.
  attack_coefficient_ = dynamics::time_coefficient(settings.attack, sample_rate_);
  release_coefficient_ = dynamics::time_coefficient(settings.release, sample_rate_);
  const bool feedback = fx_choice(topology_.read(bank), 1) != 0;

  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double threshold = threshold_smoother_.step();
    // Only advances the ratio; its value is read further down.
    ratio_smoother_.step();
    const double knee = knee_smoother_.step();
    const auto makeup = static_cast<float>(makeup_smoother_.step());
    const auto mix = static_cast<float>(mix_smoother_.step());
    const float l = modfx::clean_input(left[i]);
    const float r = modfx::clean_input(right[i]);
    // In the feedback topology the detector hears the previous output sample, since the current
    // one needs the gain that is still to be found.
    const float heard_l = feedback ? last_left_ : l;
    const float heard_r = feedback ? last_right_ : r;
    float level;
    if (settings.rms) {
      // The averages advance only in RMS mode, so after a spell of peak detection they continue
      // from where they stopped. Linking the two levels gives both sides the same gain, which
      // keeps the stereo image in place.
      level = dynamics::linked_level(comp_rms_level(mean_square_left_, heard_l, rms_coefficient_),
                                     comp_rms_level(mean_square_right_, heard_r, rms_coefficient_));
    } else {
      level = dynamics::linked_level(std::fabs(heard_l), std::fabs(heard_r));
    }
    // A ratio under 1 would expand instead of compress, so the smoothed value is held to at least
    // 1.
    const double ratio = std::max(ratio_smoother_.value(), 1.0f);
    dynamics::follow_reduction(envelope_, gain_to_db(level), threshold, knee, ratio, attack_coefficient_,
                               release_coefficient_);
    const float gain = dynamics::reduction_gain(makeup, mix, envelope_);
    // Stored in both topologies, so switching to feedback finds a current sample. The stored value
    // includes makeup and mix, so in feedback mode more makeup also raises the level the detector
    // sees.
    last_left_ = l * gain;
    last_right_ = r * gain;
    left[i] = last_left_;
    right[i] = last_right_;
  }
}

std::optional<nlohmann::json> CompressorUnit::settings_document(const BankView& bank) const {
  // Stores the rows as they stand, not the preset values that may be in force instead.
  const std::array<UnitRowEntry, 10> rows = {{{"style", style_},
                                              {"topology", topology_},
                                              {"detect", detect_},
                                              {"threshold", threshold_},
                                              {"ratio", ratio_},
                                              {"knee", knee_},
                                              {"attack", attack_},
                                              {"release", release_},
                                              {"makeup", makeup_},
                                              {"mix", mix_}}};
  nlohmann::json document = write_unit_document("velmor-comp", place_, rows, bank);
  document["name"] = unit_document_name("Compressor", place_);
  return document;
}

}  // namespace pellam
