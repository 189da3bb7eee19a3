#include "engine/pellam/pellam-fx/saturation_unit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-dsp/sincos.h"

namespace pellam {
namespace {

constexpr float kSatSmoothSeconds = 0.02f;
constexpr double kSatNaN = std::numeric_limits<double>::quiet_NaN();

// The wow line must hold the deepest swing, 0.42 ms at the doubled rate,
// plus the interpolation's second tap.
constexpr double kSatWowSpanSeconds = 0.00084;
// The wow: a slow 0.6 Hz swing of up to 0.4 ms with a faint 7 Hz flutter on
// top.
constexpr double kSatWowHz = 0.6;
constexpr double kSatWowSeconds = 0.0002;
constexpr double kSatFlutterHz = 7.0;
constexpr double kSatFlutterSeconds = 0.00002;

// Tape hiss sits at -58 dB and the hiss control lifts it by up to 1 dB.
constexpr float kSatHissDb = -58.0f;
constexpr float kSatEmphasisDb = 3.0f;

constexpr float kSatTwoOverPi = static_cast<float>(2.0 / std::numbers::pi);

std::size_t sat_wow_samples(float sample_rate) {
  return common::saturating_ceil<std::size_t>(kSatWowSpanSeconds * static_cast<double>(sample_rate)) + 8;
}

// (2/pi) atan v in single precision: three half-angle steps bring v below
// tan(pi/16), where four terms of the series suffice. Past 1e18 the result
// is ±1 to the last bit, and v² would overflow the steps.
float sat_arctan(float v) {
  if (!(std::fabs(v) < 1e18f)) return std::isnan(v) ? 0.0f : std::copysign(1.0f, v);
  float u = v;
  for (int k = 0; k < 3; ++k) u = u / (1.0f + std::sqrt(1.0f + u * u));
  const float u2 = u * u;
  return u * (1.0f + u2 * (-1.0f / 3.0f + u2 * (1.0f / 5.0f - u2 / 7.0f))) * 8.0f * kSatTwoOverPi;
}

// The curve's value at the bias alone, which the shaped sample has taken
// away so that silence stays silence.
float sat_bias_offset(float bias, bool tape) { return tape ? sat_arctan(bias) : tanh_f32(bias); }

}  // namespace

SaturationUnit::SaturationUnit(std::string_view place, const ParamTableView& table, float sample_rate)
    : mode_(bind_unit_param(table, place, "mode", 1.0f)),
      drive_(bind_unit_param(table, place, "drive", 6.0f)),
      tone_(bind_unit_param(table, place, "tone", 0.0f)),
      mix_(bind_unit_param(table, place, "mix", 1.0f)),
      output_(bind_unit_param(table, place, "output", 0.0f)),
      band_(bind_unit_param(table, place, "band", 1.0f)),
      band_freq_(bind_unit_param(table, place, "band.freq", 6000.0f)),
      band_drive_{bind_unit_param(table, place, "band1.drive", 6.0f),
                  bind_unit_param(table, place, "band2.drive", 6.0f),
                  bind_unit_param(table, place, "band3.drive", 6.0f)},
      band_mix_{bind_unit_param(table, place, "band1.mix", 1.0f), bind_unit_param(table, place, "band2.mix", 1.0f),
                bind_unit_param(table, place, "band3.mix", 1.0f)},
      band_output_{bind_unit_param(table, place, "band1.output", 0.0f),
                   bind_unit_param(table, place, "band2.output", 0.0f),
                   bind_unit_param(table, place, "band3.output", 0.0f)},
      tape_speed_(bind_unit_param(table, place, "tape.speed", 22.5f)),
      tape_bias_(bind_unit_param(table, place, "tape.bias", 0.0f)),
      tape_hiss_(bind_unit_param(table, place, "tape.hiss", 0.0f)),
      tape_wow_(bind_unit_param(table, place, "tape.wow", 0.0f)),
      tube_bias_(bind_unit_param(table, place, "tube.bias", 0.3f)),
      place_(place),
      channels_{SatChannel(fx_unit_rate(sample_rate), sat_wow_samples(fx_unit_rate(sample_rate))),
                SatChannel(fx_unit_rate(sample_rate), sat_wow_samples(fx_unit_rate(sample_rate)))},
      // The multiplier is one digit short of the FNV prime, so both places
      // of the kind, whose names are as long, hiss alike.
      noise_((static_cast<std::uint64_t>(place.size()) * 0x10000001B3ull) ^ 0x9E3779B97F4A7C15ull),
      sample_rate_(fx_unit_rate(sample_rate)) {
  drive_smoother_.snap(6.0);
  tone_smoother_.snap(0.0);
  mix_smoother_.snap(1.0);
  output_smoother_.snap(0.0);
  hiss_smoother_.snap(0.0);
  wow_smoother_.snap(0.0);
  speed_smoother_.snap(22.5);
  tape_bias_smoother_.snap(0.0);
  tube_bias_smoother_.snap(0.3);
  for (Smoother* s : {&drive_smoother_, &tone_smoother_, &mix_smoother_, &output_smoother_, &hiss_smoother_,
                      &wow_smoother_, &speed_smoother_, &tape_bias_smoother_, &tube_bias_smoother_}) {
    s->set_time(kSatSmoothSeconds, sample_rate_);
  }
  drive_db_ = kSatNaN;
  output_db_ = kSatNaN;
  hiss_level_ = kSatNaN;
  bias_ = std::numeric_limits<float>::quiet_NaN();
}

void SaturationUnit::reset() {
  for (SatChannel& ch : channels_) {
    ch.stages.clear();
    ch.wow.clear();
    ch.pre_high.clear();
    ch.pre_low.clear();
    ch.post_low.clear();
    ch.post_high.clear();
  }
  counter_ = 0;
  started_ = false;
}

std::uint32_t SaturationUnit::tail_len(const BankView&, const FxContext&) const {
  constexpr double kLnThousandth = -6.907755278982137;
  const double a = 1.0 - 10.0 * std::numbers::pi / static_cast<double>(sample_rate_);
  if (!(a > 0.0 && a < 1.0)) return 0;
  return common::saturating_ceil<std::uint32_t>(kLnThousandth / (log2_series(a) * kLn2));
}

bool SaturationUnit::is_idle() const {
  return mix_smoother_.current <= 0x1p-150 && static_cast<float>(output_smoother_.current) == 0.0f;
}

float SaturationUnit::cost(const BankView& bank) const {
  return whole_from_value(mode_.read(bank)) == 0 ? 79.0f : 43.0f;
}

std::array<UnitRowEntry, 21> SaturationUnit::document_rows() const {
  return {{{"mode", mode_},
           {"drive", drive_},
           {"tone", tone_},
           {"mix", mix_},
           {"output", output_},
           {"band", band_},
           {"band.freq", band_freq_},
           {"band1.drive", band_drive_[0]},
           {"band1.mix", band_mix_[0]},
           {"band1.output", band_output_[0]},
           {"band2.drive", band_drive_[1]},
           {"band2.mix", band_mix_[1]},
           {"band2.output", band_output_[1]},
           {"band3.drive", band_drive_[2]},
           {"band3.mix", band_mix_[2]},
           {"band3.output", band_output_[2]},
           {"tape.speed", tape_speed_},
           {"tape.bias", tape_bias_},
           {"tape.hiss", tape_hiss_},
           {"tape.wow", tape_wow_},
           {"tube.bias", tube_bias_}}};
}

std::optional<nlohmann::json> SaturationUnit::settings_document(const BankView& bank) const {
  const std::array<UnitRowEntry, 21> rows = document_rows();
  nlohmann::json document = write_unit_document("velmor-sat", place_, rows, bank);
  document["name"] = unit_document_name("Saturation", place_);
  return document;
}

void SaturationUnit::design_emphasis(bool tape) {
  BiquadCoeffs high;
  BiquadCoeffs low;
  if (tape) {
    // The corner follows the tape speed: 30 Hz at 15 ips, 60 Hz at 30.
    const float corner = 2.0f * static_cast<float>(speed_smoother_.current);
    high = BiquadCoeffs::high_shelf(corner, drivefx::kShelfQ, kSatEmphasisDb, sample_rate_);
    low = BiquadCoeffs::low_shelf(corner, drivefx::kShelfQ, -kSatEmphasisDb, sample_rate_);
  }
  for (SatChannel& ch : channels_) {
    ch.pre_high.coeffs = high;
    ch.pre_low.coeffs = low;
    ch.post_low.coeffs = low;
    ch.post_high.coeffs = high;
  }
}

float SaturationUnit::next_hiss() {
  std::uint64_t x = noise_;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  noise_ = x;
  const std::uint64_t bits = (x * 0x2545F4914F6CDD1Dull) >> 40;
  return static_cast<float>(bits) * 0x1p-24f * 2.0f - 1.0f;
}

float SaturationUnit::tape_wet(SatChannel& ch, float x, const SatFrame& f) {
  const float emphasised = ch.pre_low.run(ch.pre_high.run(ch.stages.block_in(x)));
  for (const float s : ch.stages.raise(emphasised)) {
    ch.wow.write((sat_arctan(s * f.drive + f.bias) - f.offset) / (1.0f - f.offset));
  }
  const float lowered = ch.stages.lower({ch.wow.read_linear(f.wow_delay), ch.wow.read_linear(f.wow_delay + 1.0)});
  return ch.stages.tilt(ch.post_high.run(ch.post_low.run(lowered)));
}

float SaturationUnit::shaped_wet(SatChannel& ch, float x, const SatFrame& f, bool tube) {
  std::array<float, 2> frame = ch.stages.raise(ch.stages.block_in(x));
  for (float& s : frame) {
    const float driven = s * f.drive;
    // Console has no level compensation: drive raises small signals too.
    s = tube ? (tanh_f32(driven + f.bias) - f.offset) / (1.0f - f.offset) : tanh_f32(driven);
  }
  return ch.stages.tilt(ch.stages.lower(frame));
}

void SaturationUnit::process(const BankView& bank, const FxContext&, std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  if (n == 0) return;

  const std::uint32_t mode = whole_from_value(mode_.read(bank));
  const bool tape = mode == 0;
  const bool tube = mode >= 2;
  drive_smoother_.target = drivefx::row_clamped(drive_.read(bank), 0.0f, 36.0f);
  tone_smoother_.target = drivefx::row_clamped(tone_.read(bank), -1.0f, 1.0f);
  mix_smoother_.target = drivefx::row_clamped(mix_.read(bank), 0.0f, 1.0f);
  output_smoother_.target = drivefx::row_clamped(output_.read(bank), -18.0f, 18.0f);
  speed_smoother_.target = drivefx::row_clamped(tape_speed_.read(bank), 15.0f, 30.0f);
  tape_bias_smoother_.target = drivefx::row_clamped(tape_bias_.read(bank), -1.0f, 1.0f);
  hiss_smoother_.target = drivefx::row_clamped(tape_hiss_.read(bank), 0.0f, 1.0f);
  wow_smoother_.target = drivefx::row_clamped(tape_wow_.read(bank), 0.0f, 1.0f);
  tube_bias_smoother_.target = drivefx::row_clamped(tube_bias_.read(bank), -1.0f, 1.0f);
  if (!started_) {
    for (Smoother* s : {&drive_smoother_, &tone_smoother_, &mix_smoother_, &output_smoother_, &hiss_smoother_,
                        &wow_smoother_, &speed_smoother_, &tape_bias_smoother_, &tube_bias_smoother_}) {
      s->current = s->target;
    }
    started_ = true;
  }

  const drivefx::Tilt tilt = drivefx::design_tilt(static_cast<float>(tone_smoother_.current), sample_rate_);
  for (SatChannel& ch : channels_) ch.stages.set_tilt(tilt);
  design_emphasis(tape);

  const double rate = sample_rate_;
  for (std::size_t i = 0; i < n; ++i) {
    const double drive_db = drive_smoother_.step();
    tone_smoother_.step();
    const auto m = static_cast<float>(mix_smoother_.step());
    const double output_db = output_smoother_.step();
    const double hiss = hiss_smoother_.step();
    const double wow = wow_smoother_.step();
    speed_smoother_.step();
    const double tape_bias = tape_bias_smoother_.step();
    const double tube_bias = tube_bias_smoother_.step();

    if (drive_db != drive_db_) {
      drive_db_ = drive_db;
      drive_gain_ = db_to_gain(static_cast<float>(drive_db));
    }
    if (output_db != output_db_) {
      output_db_ = output_db;
      output_gain_ = db_to_gain(static_cast<float>(output_db));
    }
    const auto bias = static_cast<float>(tape ? tape_bias : tube_bias);
    if (bias != bias_ || tape != bias_tape_) {
      bias_ = bias;
      bias_tape_ = tape;
      bias_offset_ = sat_bias_offset(bias, tape);
    }
    SatFrame frame{drive_gain_, bias_, bias_offset_, 1.0};
    float hiss_gain = 0.0f;
    if (tape) {
      if (hiss != hiss_level_) {
        hiss_level_ = hiss;
        // Tape hisses even with the control at 0.
        hiss_gain_ = db_to_gain(static_cast<float>(hiss) + kSatHissDb);
      }
      hiss_gain = hiss_gain_;
      double delay = 0.0;
      if (wow != 0.0) {
        const double tau = static_cast<double>(counter_) / rate;
        const double slow = sincos_turns(kSatWowHz * tau).sin;
        const double fast = sincos_turns(kSatFlutterHz * tau).sin;
        delay = std::max(0.0, wow * kSatWowSeconds * (1.0 + slow) + wow * kSatFlutterSeconds * fast);
      }
      frame.wow_delay = 2.0 * rate * delay + 1.0;
    }

    const float dry_left = std::isfinite(left[i]) ? left[i] : 0.0f;
    const float dry_right = std::isfinite(right[i]) ? right[i] : 0.0f;
    float wet_left = 0.0f;
    float wet_right = 0.0f;
    if (tape) {
      wet_left = tape_wet(channels_[0], dry_left, frame) + next_hiss() * hiss_gain;
      wet_right = tape_wet(channels_[1], dry_right, frame) + next_hiss() * hiss_gain;
    } else {
      wet_left = shaped_wet(channels_[0], dry_left, frame, tube);
      wet_right = shaped_wet(channels_[1], dry_right, frame, tube);
    }
    ++counter_;
    left[i] = (dry_left * (1.0f - m) + wet_left * m) * output_gain_;
    right[i] = (dry_right * (1.0f - m) + wet_right * m) * output_gain_;
  }
}

}  // namespace pellam
