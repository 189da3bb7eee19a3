/*
 * Shapes a stereo pair in place, sample by sample, each side through its own filter channel while
 * the smoothed drive, tone and mix are shared. process() reads the rows once per block as smoother
 * targets, then sends each cleaned input through wet() and blends the result with the dry signal.
 * The first block after construction or reset() starts the smoothers at their targets, so nothing
 * glides in from old settings. Input silence is counted alongside, and that count decides when the
 * unit reports idle.
 */
#include "engine/pellam/pellam-fx/distortion_unit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-fx/mod_unit_support.h"

namespace pellam {
namespace {

constexpr float kDistSmoothSeconds = 0.003f;
// Silence this long lets the blockers' and the shelves' tails die away
// before the unit may sleep.
constexpr double kDistIdleSeconds = 0.45;

// |s| folded back from ±1 into range, the fold repeating every 2.
float dist_fold(float s) {
  // The magnitude is reduced to 0..2 and its upper half mirrored: 1.3 gives 0.7, and -2.7 leaves
  // 0.7 and returns -0.7. An infinite input becomes NaN here, which lower() turns into 0.
  const float a = std::fabs(s);
  const float r = a - 2.0f * std::floor(a / 2.0f);
  return std::copysign(r <= 1.0f ? r : 2.0f - r, s);
}

}  // namespace

// drive_db_ starts as NaN because NaN equals nothing, so the first sample is certain to compute
// drive_gain_.
DistortionUnit::DistortionUnit(std::string_view place, const ParamTableView& table, float sample_rate)
    : mode_(bind_unit_param(table, place, "mode", 0.0f)),
      drive_(bind_unit_param(table, place, "drive", 12.0f)),
      tone_(bind_unit_param(table, place, "tone", 0.0f)),
      mix_(bind_unit_param(table, place, "mix", 1.0f)),
      channels_{drivefx::Channel(fx_unit_rate(sample_rate)), drivefx::Channel(fx_unit_rate(sample_rate))},
      sample_rate_(fx_unit_rate(sample_rate)),
      silence_(modfx::kRestingSilence),
      idle_limit_(common::saturating_trunc<std::uint32_t>(kDistIdleSeconds * static_cast<double>(sample_rate_))),
      drive_db_(std::numeric_limits<double>::quiet_NaN()) {
  drive_smoother_.snap(0.0);
  tone_smoother_.snap(0.0);
  mix_smoother_.snap(1.0);
  drive_smoother_.set_time(kDistSmoothSeconds, sample_rate_);
  tone_smoother_.set_time(kDistSmoothSeconds, sample_rate_);
  mix_smoother_.set_time(kDistSmoothSeconds, sample_rate_);
}

// The smoothers keep their values here; clearing started_ makes the next process() overwrite them.
// The cached drive gain stays valid, since it depends on the decibel value alone.
void DistortionUnit::reset() {
  for (drivefx::Channel& ch : channels_) ch.clear();
  silence_ = modfx::kRestingSilence;
  started_ = false;
}

// Only the curve runs at the doubled rate; both DC blockers and the tilt run at the unit's own
// rate. Hard and Fold ignore `compensation`.
float DistortionUnit::wet(drivefx::Channel& ch, float x, Curve curve, float drive, float compensation) {
  std::array<float, 2> frame = ch.raise(ch.block_in(x));
  for (float& sample : frame) {
    const float s = drive * sample;
    switch (curve) {
      case Curve::Soft:
        sample = tanh_f32(s) * compensation;
        break;
      case Curve::Hard:
        sample = std::min(std::max(s, -1.0f), 1.0f);
        break;
      case Curve::Fold:
        sample = dist_fold(s);
        break;
      case Curve::Rectify:
        sample = std::fabs(s) * compensation;
        break;
    }
  }
  return ch.tilt(ch.lower(frame));
}

void DistortionUnit::process(const BankView& bank, const FxContext&, std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  if (n == 0) return;

  const auto curve = static_cast<Curve>(fx_choice(mode_.read(bank), 3));
  drive_smoother_.target = drivefx::row_clamped(drive_.read(bank), 0.0f, 36.0f);
  tone_smoother_.target = drivefx::row_clamped(tone_.read(bank), -1.0f, 1.0f);
  mix_smoother_.target = drivefx::row_clamped(mix_.read(bank), 0.0f, 1.0f);
  if (!started_) {
    drive_smoother_.current = drive_smoother_.target;
    tone_smoother_.current = tone_smoother_.target;
    mix_smoother_.current = mix_smoother_.target;
    started_ = true;
  }
  // The shelves are designed once per block from the tone reached by the end of the previous
  // block, so the tilt moves in block-sized steps although its smoother advances every sample.
  const drivefx::Tilt tilt = drivefx::design_tilt(static_cast<float>(tone_smoother_.current), sample_rate_);
  for (drivefx::Channel& ch : channels_) ch.set_tilt(tilt);

  for (std::size_t i = 0; i < n; ++i) {
    const double drive_db = drive_smoother_.step();
    tone_smoother_.step();
    const auto m = static_cast<float>(mix_smoother_.step());
    if (drive_db != drive_db_) {
      drive_db_ = drive_db;
      drive_gain_ = db_to_gain(static_cast<float>(drive_db));
    }
    const float g = drive_gain_;
    // Soft keeps small signals at unity and Rectify ignores the drive; Hard
    // and Fold let it push the level.
    float compensation = 1.0f;
    // At 12 dB the gain is about 3.98 and the Soft compensation about 0.25: an input of 0.01 comes
    // back near 0.01, while a full-scale 1.0 flattens to about 0.25.
    if (curve == Curve::Soft) compensation = 1.0f / std::max(g, 1e-6f);
    if (curve == Curve::Rectify) compensation = 1.0f / std::max(g, 1.0f);

    // Non-finite input is replaced before both paths, because block_in() needs a finite sample and
    // the dry share goes straight to the output.
    const float dry_left = std::isfinite(left[i]) ? left[i] : 0.0f;
    const float dry_right = std::isfinite(right[i]) ? right[i] : 0.0f;
    const float wet_left = wet(channels_[0], dry_left, curve, g, compensation);
    const float wet_right = wet(channels_[1], dry_right, curve, g, compensation);
    left[i] = dry_left * (1.0f - m) + wet_left * m;
    right[i] = dry_right * (1.0f - m) + wet_right * m;
    modfx::count_silence(silence_, dry_left, dry_right);
  }
}

}  // namespace pellam
