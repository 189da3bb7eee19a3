/*
 * Splits a stereo signal into four bands, compresses each with its own envelope and sums them
 * again in place. process() takes the bank's values once per block, redesigns the filters through
 * multiband_splits() and design(), sets the band targets in read_bands() and then runs the sample
 * loop. The filters therefore move in block steps, while threshold, ratio, knee, makeup and mix
 * are stepped per sample. The flag started_ links reset() to the next block: while it is false,
 * the smoothers jump to their targets. tail_len() measures the ring of the current designs and
 * caches it.
 */
#include "engine/pellam/pellam-fx/multiband_unit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-fx/dynamics_core.h"
#include "engine/pellam/pellam-fx/mod_unit_support.h"
#include "engine/pellam/pellam-fx/unit_document.h"

namespace pellam {

namespace {

// Two second-order sections of this Q in a row make a fourth-order Linkwitz-Riley slope, 6 dB down
// at the split. Its low and high halves sum to a second-order all-pass of the same Q, which is why
// one all-pass section per channel can match a whole split.
constexpr float kMbButterworthQ = 0.7071068f;
constexpr std::array<std::string_view, 3> kMbXoverKeys = {"xover1.freq", "xover2.freq", "xover3.freq"};
constexpr std::array<float, 3> kMbXoverDefaults = {120.0f, 1200.0f, 6000.0f};
// Six keys per band, found as b * 6 + k: b = 2 and k = 4 give index 16, band3.release. The order
// of k is shared with band_defaults and BandRows in the constructor and with refs in
// settings_document(), so the four have to change together.
constexpr std::array<std::string_view, MultibandUnit::kBands * 6> kMbBandKeys = {
    "band1.threshold", "band1.ratio", "band1.knee", "band1.attack", "band1.release", "band1.makeup",
    "band2.threshold", "band2.ratio", "band2.knee", "band2.attack", "band2.release", "band2.makeup",
    "band3.threshold", "band3.ratio", "band3.knee", "band3.attack", "band3.release", "band3.makeup",
    "band4.threshold", "band4.ratio", "band4.knee", "band4.attack", "band4.release", "band4.makeup"};

float mb_in_range(float f) { return std::min(std::max(f, 20.0f), 20000.0f); }

float mb_run_pair(std::array<BiquadSection, 2>& stages, float x) { return stages[1].run(stages[0].run(x)); }

}  // namespace

std::array<float, 3> multiband_splits(float f1, float f2, float f3) {
  f1 = mb_in_range(f1);
  // The octave gap is enforced upwards from the lowest split: 1000, 1500 and 3000 Hz become 1000,
  // 2000 and 4000.
  f2 = std::max(mb_in_range(f2), 2.0f * f1);
  f3 = mb_in_range(f3);
  if (2.0f * f2 > f3) {
    // With 8000 and 9000 Hz below, the middle split rises to 16000, whose double passes 20000, so
    // the fixed set replaces the three values together.
    if (2.0f * f2 > 20000.0f) return {5000.0f, 10000.0f, 20000.0f};
    f3 = 2.0f * f2;
  }
  return {f1, f2, f3};
}

std::uint32_t section_pair_response_len(const BiquadCoeffs& coeffs) {
  BiquadSection first{coeffs};
  BiquadSection second{coeffs};
  float peak = 0.0f;
  std::uint32_t last = 0;
  std::uint32_t quiet = 0;
  for (std::uint32_t i = 0; i < 32768; ++i) {
    const float m = std::fabs(second.run(first.run(i == 0 ? 1.0f : 0.0f)));
    peak = std::max(peak, m);
    if (peak > 0.0f && m >= 0.001f * peak) last = i;
    // It takes 65 samples in a row below a tenth of the level that counts as ring to stop, so a
    // zero crossing of an oscillating ring does not end the measurement. The negated comparison
    // also counts NaN as quiet, and a response that stays at zero stops at i = 64 with a length of
    // 0.
    if (!(m >= 1e-4f * peak) || peak == 0.0f) {
      if (++quiet > 64) break;
    } else {
      quiet = 0;
    }
  }
  return last;
}

MultibandUnit::MultibandUnit(std::string_view place, const ParamTableView& table, float sample_rate)
    : mix_(bind_unit_param(table, place, "mix", 1.0f)), place_(place), sample_rate_(fx_unit_rate(sample_rate)) {
  constexpr std::array<float, 6> band_defaults = {-18.0f, 2.0f, 6.0f, 0.01f, 0.12f, 0.0f};
  for (std::size_t i = 0; i < xover_.size(); ++i)
    xover_[i] = bind_unit_param(table, place, kMbXoverKeys[i], kMbXoverDefaults[i]);
  for (std::size_t b = 0; b < kBands; ++b) {
    const auto row = [&](std::size_t k) { return bind_unit_param(table, place, kMbBandKeys[b * 6 + k], band_defaults[k]); };
    band_rows_[b] = BandRows{row(0), row(1), row(2), row(3), row(4), row(5)};
    Band& band = bands_[b];
    band.threshold.snap(-18.0);
    band.knee.snap(6.0);
    band.makeup.snap(0.0);
    band.threshold.set_time(0.02f, sample_rate_);
    band.ratio.set_time(0.015f, sample_rate_);
    band.knee.set_time(0.02f, sample_rate_);
    band.makeup.set_time(0.02f, sample_rate_);
  }
  for (LogSmoother& xover : xover_smoothers_) xover.set_time(0.015f, sample_rate_);
  mix_smoother_.snap(1.0);
  mix_smoother_.set_time(0.02f, sample_rate_);
}

void MultibandUnit::reset() {
  for (Split& split : splits_) {
    for (std::size_t c = 0; c < 2; ++c) {
      for (BiquadSection& section : split.low[c]) section.clear();
      for (BiquadSection& section : split.high[c]) section.clear();
    }
  }
  for (AllPass* all_pass : {&all_pass_low_, &all_pass_high_})
    for (BiquadSection& section : all_pass->channel) section.clear();
  for (Band& band : bands_) band.envelope = 0.0;
  started_ = false;
}

bool MultibandUnit::is_idle() const {
  // Idle depends on the settings here, not on the signal: the mix has to be at or below kNoneBelow
  // and the four makeup gains at exactly 0. The negated test makes a NaN mix count as busy. FxRack
  // bases sleep and unit resets on this answer.
  if (!(mix_smoother_.current <= dynamics::kNoneBelow)) return false;
  return std::all_of(bands_.begin(), bands_.end(),
                     [](const Band& band) { return static_cast<float>(band.makeup.current) == 0.0f; });
}

void MultibandUnit::design(const std::array<float, 3>& splits) {
  for (std::size_t i = 0; i < splits_.size(); ++i) {
    Split& split = splits_[i];
    const float f = splits[i];
    // designed_at starts at -1, so the first call designs each filter; later calls skip moves
    // under 0.001 Hz. The section states are left alone, so a moving split does not cut off the
    // sound in the filters.
    if (std::fabs(f - split.designed_at) < 0.001f) continue;
    split.low_design = BiquadCoeffs::low_pass(f, kMbButterworthQ, sample_rate_);
    split.high_design = BiquadCoeffs::high_pass(f, kMbButterworthQ, sample_rate_);
    for (std::size_t c = 0; c < 2; ++c) {
      for (BiquadSection& section : split.low[c]) section.coeffs = split.low_design;
      for (BiquadSection& section : split.high[c]) section.coeffs = split.high_design;
    }
    split.designed_at = f;
  }
  const auto design_all_pass = [this](AllPass& all_pass, float f) {
    if (std::fabs(f - all_pass.designed_at) < 0.001f) return;
    const BiquadCoeffs coeffs = BiquadCoeffs::all_pass(f, kMbButterworthQ, sample_rate_);
    for (BiquadSection& section : all_pass.channel) section.coeffs = coeffs;
    all_pass.designed_at = f;
  };
  design_all_pass(all_pass_low_, splits[0]);
  design_all_pass(all_pass_high_, splits[2]);
}

void MultibandUnit::read_bands(const BankView& bank) {
  for (std::size_t b = 0; b < kBands; ++b) {
    const BandRows& rows = band_rows_[b];
    Band& band = bands_[b];
    band.threshold.target = modfx::row_within(rows.threshold.read(bank), -60.0f, 0.0f);
    band.ratio.set_target(modfx::row_within(rows.ratio.read(bank), 1.0f, 20.0f));
    band.knee.target = modfx::row_within(rows.knee.read(bank), 0.0f, 36.0f);
    band.makeup.target = modfx::row_within(rows.makeup.read(bank), -12.0f, 24.0f);
    band.attack = dynamics::time_coefficient(modfx::row_within(rows.attack.read(bank), 0.0001f, 0.25f), sample_rate_);
    band.release = dynamics::time_coefficient(modfx::row_within(rows.release.read(bank), 0.01f, 2.5f), sample_rate_);
    // process() sets started_ after this call, so the first block after construction or reset()
    // begins on its own settings. The ratio copies target to current directly, which keeps both in
    // the form set_target() stored.
    if (!started_) {
      band.threshold.current = band.threshold.target;
      band.ratio.current = band.ratio.target;
      band.knee.current = band.knee.target;
      band.makeup.current = band.makeup.target;
    }
  }
}

void MultibandUnit::process(const BankView& bank, const FxContext&, std::span<float> left, std::span<float> right) {
  mix_smoother_.target = modfx::row_within(mix_.read(bank), 0.0f, 2.0f);
  for (std::size_t i = 0; i < xover_.size(); ++i)
    xover_smoothers_[i].set_target(modfx::row_within(xover_[i].read(bank), 20.0f, 20000.0f));
  if (!started_) {
    mix_smoother_.current = mix_smoother_.target;
    for (LogSmoother& xover : xover_smoothers_) xover.current = xover.target;
  }
  // One design per block, from the values before the loop; the xover.step() calls below prepare
  // the design of the next block.
  design(multiband_splits(xover_smoothers_[0].value(), xover_smoothers_[1].value(), xover_smoothers_[2].value()));
  read_bands(bank);
  started_ = true;

  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto mix = static_cast<float>(mix_smoother_.step());
    for (LogSmoother& xover : xover_smoothers_) xover.step();

    // band[b][0] left, band[b][1] right
    std::array<std::array<float, 2>, kBands> band{};
    const std::array<float, 2> input = {modfx::clean_input(left[i]), modfx::clean_input(right[i])};
    for (std::size_t c = 0; c < 2; ++c) {
      // Each half passes the other half's outer split as an all-pass, so
      // all four bands carry the same phase and sum flat.
      const float low = all_pass_high_.channel[c].run(mb_run_pair(splits_[1].low[c], input[c]));
      const float high = all_pass_low_.channel[c].run(mb_run_pair(splits_[1].high[c], input[c]));
      band[0][c] = mb_run_pair(splits_[0].low[c], low);
      band[1][c] = mb_run_pair(splits_[0].high[c], low);
      band[2][c] = mb_run_pair(splits_[2].low[c], high);
      band[3][c] = mb_run_pair(splits_[2].high[c], high);
    }

    float out_l = 0.0f;
    float out_r = 0.0f;
    for (std::size_t b = 0; b < kBands; ++b) {
      Band& state = bands_[b];
      const double threshold = state.threshold.step();
      state.ratio.step();
      const double knee = state.knee.step();
      const auto makeup = static_cast<float>(state.makeup.step());
      // One level taken from both channels leads to one gain for both, so compression does not
      // shift the stereo image.
      const float level = dynamics::linked_level(std::fabs(band[b][0]), std::fabs(band[b][1]));
      const double ratio = std::max(state.ratio.value(), 1.0f);
      dynamics::follow_reduction(state.envelope, gain_to_db(level), threshold, knee, ratio, state.attack,
                                 state.release);
      const float gain = dynamics::reduction_gain(makeup, mix, state.envelope);
      out_l += band[b][0] * gain;
      out_r += band[b][1] * gain;
    }
    left[i] = out_l;
    right[i] = out_r;
  }
}

std::uint32_t MultibandUnit::tail_len(const BankView&, const FxContext&) const {
  bool same = true;
  // Exact comparison works because tail_measured_at_ holds copies of designed_at. Before the first
  // design both are -1 and the answer is 0. A new measurement can take six runs of 32768 samples,
  // so the result is kept until a split is designed anew.
  for (std::size_t i = 0; i < splits_.size(); ++i) same = same && splits_[i].designed_at == tail_measured_at_[i];
  if (!same) {
    std::uint32_t longest = 0;
    for (std::size_t i = 0; i < splits_.size(); ++i) {
      longest = std::max({longest, section_pair_response_len(splits_[i].low_design),
                          section_pair_response_len(splits_[i].high_design)});
      tail_measured_at_[i] = splits_[i].designed_at;
    }
    tail_ = longest;
  }
  return tail_;
}

std::optional<nlohmann::json> MultibandUnit::settings_document(const BankView& bank) const {
  std::vector<UnitRowEntry> rows;
  rows.reserve(28);
  for (std::size_t i = 0; i < xover_.size(); ++i) rows.push_back({kMbXoverKeys[i], xover_[i]});
  for (std::size_t b = 0; b < kBands; ++b) {
    const BandRows& band = band_rows_[b];
    const std::array<ParamRef, 6> refs = {band.threshold, band.ratio, band.knee, band.attack, band.release, band.makeup};
    for (std::size_t k = 0; k < refs.size(); ++k) rows.push_back({kMbBandKeys[b * 6 + k], refs[k]});
  }
  rows.push_back({"mix", mix_});
  nlohmann::json document = write_unit_document("velmor-mb", place_, rows, bank);
  document["name"] = unit_document_name("Multiband", place_);
  return document;
}

}  // namespace pellam
