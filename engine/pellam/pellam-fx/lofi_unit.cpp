#include "engine/pellam/pellam-fx/lofi_unit.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"

namespace pellam {
namespace {

constexpr float kLofiLowestRate = 200.0f;
constexpr float kLofiHighestRate = 48000.0f;

// The seed depends on the place name's length only, so a fresh and a reset
// unit draw the same noise.
std::uint64_t lofi_seed(std::string_view place) {
  return static_cast<std::uint64_t>(place.size()) * 0x10000001B3ull ^ 0x9E3779B97F4A7C15ull;
}

// Phase advance per frame for the rate row: at most 1, a new sample every
// frame; a NaN rate takes a sample every frame too.
float lofi_increment(float rate, float sample_rate) {
  if (std::isnan(rate)) return 1.0f;
  return std::min(std::min(std::max(rate, kLofiLowestRate), kLofiHighestRate) / sample_rate, 1.0f);
}

// The longest hold plus two: after that many quiet input frames the held
// value and the output are quiet too.
std::uint32_t lofi_hold_span(float increment) {
  if (increment == 1.0f) return 2;
  return common::saturate_whole<std::uint32_t>(std::ceil(static_cast<double>(1.0f / increment)) + 2.0);
}

// xorshift64*: the top 24 bits as a value uniform in [-1, 1).
float lofi_draw(std::uint64_t& state) {
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  const std::uint64_t out = state * 0x2545F4914F6CDD1Dull;
  return static_cast<float>(out >> 40) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
}

float lofi_quantise(float value, float steps) {
  const float y = std::floor(value * steps + 0.5f) / steps;
  return std::min(std::max(y, -1.0f), 1.0f);
}

}  // namespace

LofiUnit::LofiUnit(std::string_view place, const ParamTableView& table, float sample_rate)
    : bits_(bind_unit_param(table, place, "bits", 12.0f)),
      rate_(bind_unit_param(table, place, "rate", 12000.0f)),
      noise_(bind_unit_param(table, place, "noise", 0.0f)),
      mix_(bind_unit_param(table, place, "mix", 1.0f)),
      place_(place),
      noise_state_(lofi_seed(place)),
      sample_rate_(fx_unit_rate(sample_rate)),
      idle_limit_(lofi_hold_span(lofi_increment(kLofiLowestRate, sample_rate_))) {
  mix_smoother_.set_time(modfx::kSmoothSeconds, sample_rate_);
  noise_smoother_.set_time(modfx::kSmoothSeconds, sample_rate_);
  mix_smoother_.snap(1.0);
  noise_smoother_.snap(0.0);
}

std::uint8_t LofiUnit::kind() const { return static_cast<std::uint8_t>(FxKind::LoFi); }

void LofiUnit::reset() {
  phase_ = 1.0f;
  silence_ = modfx::kRestingSilence;
  held_left_ = 0.0f;
  held_right_ = 0.0f;
  noise_state_ = lofi_seed(place_);
  mix_smoother_.snap(1.0);
  noise_smoother_.snap(0.0);
  started_ = false;
  idle_limit_ = lofi_hold_span(lofi_increment(kLofiLowestRate, sample_rate_));
}

void LofiUnit::process(const BankView& bank, const FxContext&, std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  if (n == 0) return;
  const float bits_row = bits_.read(bank);
  // 2^(bits - 1) steps per unit: 1 bit measures -1, 0 and +1 only.
  const std::uint32_t bits =
      std::isnan(bits_row) ? 1u : static_cast<std::uint32_t>(common::round_half_away(std::min(std::max(bits_row, 1.0f), 24.0f)));
  const auto steps = static_cast<float>(std::uint32_t{1} << (bits - 1));
  noise_smoother_.target = modfx::row_within(noise_.read(bank), 0.0f, 1.0f);
  mix_smoother_.target = modfx::row_within(mix_.read(bank), 0.0f, 1.0f);
  if (!started_) {
    noise_smoother_.current = noise_smoother_.target;
    mix_smoother_.current = mix_smoother_.target;
    started_ = true;
  }
  const float increment = lofi_increment(rate_.read(bank), sample_rate_);
  idle_limit_ = lofi_hold_span(increment);

  // 2^-150: below every f32, so any noise the smoother has not flushed counts.
  constexpr double kLofiNoiseFloor = 7.006492321624085e-46;
  for (std::size_t i = 0; i < n; ++i) {
    const float p = phase_ + increment;
    const double amount = noise_smoother_.step();
    const double m = mix_smoother_.step();
    phase_ = p >= 1.0f ? p - std::floor(p) : p;
    const float x_left = modfx::clean_input(left[i]);
    const float x_right = modfx::clean_input(right[i]);
    if (p >= 1.0f) {
      held_left_ = x_left;
      held_right_ = x_right;
    }
    float noise_left = 0.0f;
    float noise_right = 0.0f;
    if (amount > kLofiNoiseFloor) {
      const double scale = amount / steps;
      noise_left = static_cast<float>(lofi_draw(noise_state_) * scale);
      noise_right = static_cast<float>(lofi_draw(noise_state_) * scale);
    }
    const float wet_left = lofi_quantise(held_left_ + noise_left, steps);
    const float wet_right = lofi_quantise(held_right_ + noise_right, steps);
    left[i] = static_cast<float>((1.0 - m) * x_left + m * wet_left);
    right[i] = static_cast<float>((1.0 - m) * x_right + m * wet_right);
    modfx::count_silence(silence_, x_left, x_right);
  }
}

std::uint32_t LofiUnit::tail_len(const BankView& bank, const FxContext&) const {
  if (!(mix_.read(bank) > 0.0f)) return 0;
  return lofi_hold_span(lofi_increment(rate_.read(bank), sample_rate_));
}

bool LofiUnit::is_idle() const { return silence_ >= idle_limit_; }

float LofiUnit::cost(const BankView&) const { return 10.0f; }

std::optional<nlohmann::json> LofiUnit::settings_document(const BankView&) const { return std::nullopt; }

}  // namespace pellam
