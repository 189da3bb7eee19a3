/*
 * Thickens a stereo signal by mixing in several delayed copies of it, each drifting slowly in
 * time. Every sample is written to one delay line per channel, then each active voice reads both
 * lines at its own base delay, moved by a fast and a slow sine, and is weighted towards one side.
 * The voice count is fixed for a block, while detune, width and mix glide per sample. The count of
 * silent input samples must outlast the longest delay before the unit reports idle.
 */
#include "engine/pellam/pellam-fx/ensemble_unit.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"
#include "engine/pellam/pellam-core/flush.h"

namespace pellam {
namespace {

// The longest delay a copy reaches: the last voice's 62 ms plus both sweeps
// at full detune (2.5 + 1.2 ms).
constexpr double kEnsembleLongestSeconds = 0.0657;

// All voices share these two rates and differ only in phase. Together the sines repeat after 100
// s, that is 113 fast and 47 slow turns.
constexpr float kEnsembleFastHz = 1.13f;
constexpr float kEnsembleSlowHz = 0.47f;

// Start phases stepped by the golden ratio (and the slow LFOs offset again)
// so that no two voices ever sweep in step.
constexpr double kEnsembleVoicePhaseStep = 0.6180339887498949;
constexpr double kEnsembleSlowPhaseOffset = 0.2912859970626636;

// In whole samples, rounded up: at 48 kHz 0.0657 s is 3153.6, giving 3154.
std::size_t ensemble_span(double sample_rate) {
  return common::saturating_ceil<std::size_t>(kEnsembleLongestSeconds * sample_rate);
}

// Voice count from the row: rounded, 2 to 6; NaN plays two voices.
std::size_t ensemble_voice_count(float row) {
  return static_cast<std::size_t>(common::round_half_away(modfx::row_within(row, 2.0f, 6.0f)));
}

}  // namespace

// Several initialisers read line_left_ and sample_rate_, so the class must declare those two
// before the members derived from them. The 16 samples added to the idle span let the last sound
// pass beyond the farthest voice before the unit may sleep.
EnsembleUnit::EnsembleUnit(std::string_view place, const ParamTableView& table, float sample_rate)
    : voices_(bind_unit_param(table, place, "voices", 3.0f)),
      detune_(bind_unit_param(table, place, "detune", 0.35f)),
      width_(bind_unit_param(table, place, "width", 1.0f)),
      mix_(bind_unit_param(table, place, "mix", 0.5f)),
      place_(place),
      line_left_(ensemble_span(fx_unit_rate(sample_rate)) + 24),
      line_right_(line_left_.length()),
      sample_rate_(fx_unit_rate(sample_rate)),
      max_read_delay_(static_cast<double>(line_left_.length()) - 5.0),
      fast_rotation_(sincos_turns(static_cast<double>(kEnsembleFastHz) / sample_rate_)),
      slow_rotation_(sincos_turns(static_cast<double>(kEnsembleSlowHz) / sample_rate_)),
      idle_span_(common::saturate_whole<std::uint32_t>(static_cast<double>(ensemble_span(sample_rate_)) + 16.0)) {
  restart_lfos();
  const float rate = fx_unit_rate(sample_rate);
  mix_smoother_.set_time(modfx::kSmoothSeconds, rate);
  detune_smoother_.set_time(modfx::kSmoothSeconds, rate);
  width_smoother_.set_time(modfx::kSmoothSeconds, rate);
  mix_smoother_.snap(0.5);
  detune_smoother_.snap(0.0);
  width_smoother_.snap(1.0);
}

std::uint8_t EnsembleUnit::kind() const { return static_cast<std::uint8_t>(FxKind::Ensemble); }

// The fast sines fill the first kMaxVoices slots and the slow ones the next kMaxVoices; process()
// relies on that layout. The first three fast phases are 0.618, 0.236 and 0.854 of a turn once
// whole turns are dropped.
void EnsembleUnit::restart_lfos() {
  for (std::size_t j = 0; j < 2; ++j) {
    for (std::size_t i = 0; i < kMaxVoices; ++i) {
      const double phase = static_cast<double>(i + 1) * kEnsembleVoicePhaseStep +
                           static_cast<double>(j) * kEnsembleSlowPhaseOffset;
      lfos_[i + kMaxVoices * j] = modfx::Phasor::at_turns(phase);
    }
  }
}

// Both lines are emptied so that old sound cannot return through the voices. The snapped smoother
// values are only placeholders: with started_ false, the next block replaces them with its rows.
void EnsembleUnit::reset() {
  line_left_.clear();
  line_right_.clear();
  restart_lfos();
  mix_smoother_.snap(0.5);
  detune_smoother_.snap(0.0);
  width_smoother_.snap(1.0);
  silence_ = modfx::kRestingSilence;
  started_ = false;
}

void EnsembleUnit::process(const BankView& bank, const FxContext&, std::span<float> left,
                           std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  if (n == 0) return;
  const std::size_t voices = ensemble_voice_count(voices_.read(bank));
  detune_smoother_.target = modfx::row_within(detune_.read(bank), 0.0f, 1.0f);
  width_smoother_.target = modfx::row_within(width_.read(bank), 0.0f, 1.0f);
  mix_smoother_.target = modfx::row_within(mix_.read(bank), 0.0f, 1.0f);
  if (!started_) {
    detune_smoother_.current = detune_smoother_.target;
    width_smoother_.current = width_smoother_.target;
    mix_smoother_.current = mix_smoother_.target;
    started_ = true;
  }

  // Each voice's place before the width: -1 for the first, +1 for the last.
  std::array<double, kMaxVoices> spread{};
  std::array<double, kMaxVoices> base_delay{};
  for (std::size_t k = 0; k < voices; ++k) {
    // Three voices sit at -1, 0 and +1. The division needs at least two voices, which
    // ensemble_voice_count() ensures. Base delays run 12, 22, 32 ms and so on up to 62 ms for the
    // sixth, and do not depend on the voice count.
    spread[k] = 2.0 * static_cast<double>(k) / static_cast<double>(voices - 1) - 1.0;
    base_delay[k] = static_cast<double>(12 + 10 * k) / 1000.0;
  }

  for (std::size_t i = 0; i < n; ++i) {
    const double t = detune_smoother_.step();
    const double m = mix_smoother_.step();
    const double w = width_smoother_.step();
    // Unused voices turn too, so one that joins when the count rises is already at its proper
    // phase.
    for (std::size_t k = 0; k < kMaxVoices; ++k) {
      lfos_[k].rotate(fast_rotation_);
      lfos_[k + kMaxVoices].rotate(slow_rotation_);
    }

    const float dry_left = modfx::clean_input(left[i]);
    const float dry_right = modfx::clean_input(right[i]);
    // Writing comes before reading, which is why the read delay below carries one extra sample.
    line_left_.write(flush_tiny_f32(dry_left));
    line_right_.write(flush_tiny_f32(dry_right));

    double wet_left = 0.0;
    double wet_right = 0.0;
    for (std::size_t k = 0; k < voices; ++k) {
      // In seconds, at most 3.7 ms either way at full detune; at detune 0 the voices stand still.
      // An unswept first voice at 48 kHz reads 576 + 1 = 577 samples back.
      const double sweep = lfos_[k].sin * 0.0025 * t + lfos_[k + kMaxVoices].sin * 0.0012 * t;
      // The written sample is one back: the extra sample keeps each voice at
      // its base delay behind the input.
      const double delay = std::min(std::max((sweep + base_delay[k]) * sample_rate_, 2.0), max_read_delay_) + 1.0;
      // A voice is placed by lowering the far side only: p = 0.5 gives left 0.5 and right 1, and a
      // centred voice plays at full level on both. Width 0 centres them all.
      const double p = spread[k] * w;
      const double left_gain = std::min(1.0 - p, 1.0);
      const double right_gain = std::min(1.0 + p, 1.0);
      // A fully panned voice has a gain of exactly 0 on one side, so that interpolated read is
      // skipped.
      if (left_gain != 0.0) wet_left += line_left_.read_cubic(delay, max_read_delay_) * left_gain;
      if (right_gain != 0.0) wet_right += line_right_.read_cubic(delay, max_read_delay_) * right_gain;
    }

    left[i] = static_cast<float>((1.0 - m) * dry_left + m * wet_left);
    right[i] = static_cast<float>((1.0 - m) * dry_right + m * wet_right);
    modfx::count_silence(silence_, dry_left, dry_right);
  }
}

std::uint32_t EnsembleUnit::tail_len(const BankView& bank, const FxContext&) const {
  // Written as a negated test so that a NaN mix also reports no tail.
  if (!(mix_.read(bank) > 0.0f)) return 0;
  return common::saturate_whole<std::uint32_t>(static_cast<double>(ensemble_span(sample_rate_)) + 2.0);
}

bool EnsembleUnit::is_idle() const { return silence_ >= idle_span_; }

float EnsembleUnit::cost(const BankView& bank) const {
  // Grows with the voices: 25 for two, 35 for three, 65 for six.
  return static_cast<float>(ensemble_voice_count(voices_.read(bank)) * 10 + 5);
}

std::optional<nlohmann::json> EnsembleUnit::settings_document(const BankView&) const { return std::nullopt; }

}  // namespace pellam
