/*
 * Runs a stereo signal through two convolvers built once from a Recording, with the pre-delay
 * ahead of them and a pair of shelves behind. Each block sets the smoother targets, redesigns the
 * shelves and fixes the used length and delay; its samples are then cleaned, delayed, convolved,
 * tilted and blended with the dry input. The silence count is taken on the input, so is_idle
 * weighs it against the length and delay of the latest block. used_length and pre_delay_samples
 * serve both the audio path and tail_len, which keeps the two in step.
 */
#include "engine/pellam/pellam-fx/convolution_unit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "common/saturating.h"
#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-dsp/biquad_coeffs.h"

namespace pellam {
namespace {

constexpr float kConvolutionLongestSeconds = 2.0f;
constexpr float kConvolutionShortestSeconds = 0.01f;
constexpr float kConvolutionLongestPreDelay = 0.25f;
constexpr float kConvolutionToneHz = 1200.0f;
constexpr float kConvolutionToneQ = 0.7071068f;
constexpr float kConvolutionToneDb = 3.0f;
constexpr double kConvolutionMixAtRest = 0.3;

}  // namespace

ConvolutionUnit::ConvolutionUnit(std::string_view place, const ParamTableView& table, float sample_rate,
                                 std::size_t, MaterialRef material)
    : pre_row_(bind_unit_param(table, place, "pre", 0.0f)),
      len_row_(bind_unit_param(table, place, "len", 2.0f)),
      tone_row_(bind_unit_param(table, place, "tone", 0.0f)),
      mix_row_(bind_unit_param(table, place, "mix", 0.3f)),
      sample_rate_(fx_unit_rate(sample_rate)),
      rate_(fx_unit_rate(sample_rate)) {
  mix_smoother_.set_time(modfx::kSmoothSeconds, rate_);
  tone_smoother_.set_time(modfx::kSmoothSeconds, rate_);
  mix_smoother_.snap(kConvolutionMixAtRest);
  tone_smoother_.snap(0.0);

  const Recording* recording = material ? material->recording() : nullptr;
  if (recording != nullptr) {
    const std::size_t channels = recording->channels;
    // Samples are interleaved, one value per channel in each frame; a channel count of 0 is taken
    // as 1 to keep the division defined.
    const std::size_t stride = std::max<std::size_t>(channels, 1);
    const std::size_t frames = recording->samples.size() / stride;
    // One Recording frame per output sample: the response plays at the
    // unit's rate whatever the Recording was made at.
    const std::uint64_t longest = std::max<std::uint64_t>(
        common::saturating_ceil<std::uint64_t>(kConvolutionLongestSeconds * sample_rate_), 1);
    const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(longest, frames));
    // With zero frames convolvers_ stays empty, which has_impulse reads as no response.
    if (taken > 0) {
      const ConvolverPlans& plans = shared_convolver_plans();
      const std::size_t second = channels >= 2 ? 1 : 0;
      std::vector<float> taps(taken);
      convolvers_.reserve(2);
      for (const std::size_t channel : {std::size_t{0}, second}) {
        for (std::size_t i = 0; i < taken; ++i) taps[i] = recording->samples[i * stride + channel];
        convolvers_.emplace_back(taps, plans);
      }
      // At 48 kHz the ring holds 12,016 samples, 16 more than the longest pre-delay, so the length
      // - 1 limit in process does not shorten it.
      const std::size_t ring = common::saturating_ceil<std::size_t>(kConvolutionLongestPreDelay * sample_rate_) + 16;
      pre_delay_.reserve(2);
      for (int channel = 0; channel < 2; ++channel) pre_delay_.emplace_back(ring);
    }
  }
  material.reset();
}

// Needs a built convolver, since it reads the front one; callers test has_impulse first. A len row
// of 0.5 at 48 kHz gives 24,000 taps, or the whole response if that is shorter, and a NaN row
// gives 0.
std::uint64_t ConvolutionUnit::used_length(const BankView& bank) const {
  const float len = len_row_.read(bank);
  if (std::isnan(len)) return 0;
  const float seconds = std::min(std::max(len, kConvolutionShortestSeconds), kConvolutionLongestSeconds);
  return std::min(convolvers_.front().impulse_length(),
                  common::saturating_ceil<std::uint64_t>(static_cast<double>(seconds) * sample_rate_));
}

std::uint64_t ConvolutionUnit::pre_delay_samples(const BankView& bank) const {
  const float pre = modfx::row_within(pre_row_.read(bank), 0.0f, kConvolutionLongestPreDelay);
  if (!(pre > 0.0f)) return 0;
  // Any positive row gives at least one sample, because 0 makes process bypass the line; 0.02 s at
  // 48 kHz gives 960.
  return std::max<std::uint64_t>(1, common::saturating_nearest<std::uint64_t>(static_cast<double>(pre) * sample_rate_));
}

void ConvolutionUnit::reset() {
  for (PartitionedConvolver& convolver : convolvers_) convolver.reset();
  for (DelayLine& line : pre_delay_) line.clear();
  for (BiquadSection& section : tone_sections_) section.clear();
  mix_smoother_.snap(kConvolutionMixAtRest);
  tone_smoother_.snap(0.0);
  // The next block copies its targets into the smoothers, so the resting values set above are not
  // heard as a ramp.
  started_ = false;
  silence_ = modfx::kRestingSilence;
  samples_ = 0;
}

void ConvolutionUnit::pass_through(std::span<float> left, std::span<float> right) {
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = modfx::clean_input(left[i]);
    right[i] = modfx::clean_input(right[i]);
    modfx::count_silence(silence_, left[i], right[i]);
  }
}

void ConvolutionUnit::process(const BankView& bank, const FxContext&, std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  if (n == 0) return;
  if (!has_impulse()) {
    pass_through(left.first(n), right.first(n));
    return;
  }

  tone_smoother_.target = modfx::row_within(tone_row_.read(bank), -1.0f, 1.0f);
  mix_smoother_.target = modfx::row_within(mix_row_.read(bank), 0.0f, 1.0f);
  if (!started_) {
    tone_smoother_.current = tone_smoother_.target;
    mix_smoother_.current = mix_smoother_.target;
    started_ = true;
  }
  // The tilt follows its smoother block by block; the section states carry
  // over.
  const auto tilt_db = static_cast<float>(kConvolutionToneDb * tone_smoother_.current);
  // A tone of 1 gives the high shelf +3 dB and the low shelf -3 dB; at 0 both gains are 0 dB.
  const BiquadCoeffs high = BiquadCoeffs::high_shelf(kConvolutionToneHz, kConvolutionToneQ, tilt_db, rate_);
  const BiquadCoeffs low = BiquadCoeffs::low_shelf(kConvolutionToneHz, kConvolutionToneQ, -tilt_db, rate_);
  for (std::size_t channel = 0; channel < 2; ++channel) {
    tone_sections_[2 * channel].coeffs = high;
    tone_sections_[2 * channel + 1].coeffs = low;
  }

  used_ = used_length(bank);
  delay_ = pre_delay_samples(bank);
  // used_ must be settled before this point: the convolvers, the partition set and the push_sample
  // calls of the block all work with the same length.
  for (PartitionedConvolver& convolver : convolvers_) convolver.set_length(used_);
  const ConvolverPartitions in_use = convolver_partitions_in_use(used_);
  const std::size_t back = static_cast<std::size_t>(std::min<std::uint64_t>(delay_, pre_delay_[0].length() - 1));

  for (std::size_t i = 0; i < n; ++i) {
    const auto k = static_cast<float>(mix_smoother_.step());
    tone_smoother_.step();
    const std::array<float, 2> dry = {modfx::clean_input(left[i]), modfx::clean_input(right[i])};
    std::array<float, 2> wet{};
    for (std::size_t channel = 0; channel < 2; ++channel) {
      float x = dry[channel];
      if (delay_ > 0) {
        DelayLine& line = pre_delay_[channel];
        // Read before write: the newest stored sample is then 1 back, so a tap at delay_ returns
        // the input from delay_ samples ago.
        const float delayed = line.tap(back);
        line.write(x);
        x = delayed;
      }
      // No denormal enters the transforms.
      const float y = modfx::clean_input(convolvers_[channel].push_sample(flush_tiny_f32(x), used_));
      wet[channel] = tone_sections_[2 * channel + 1].run(tone_sections_[2 * channel].run(y));
    }
    left[i] = dry[0] * (1.0f - k) + wet[0] * k;
    right[i] = dry[1] * (1.0f - k) + wet[1] * k;
    ++samples_;
    // Comes after both channels have taken this sample, with samples_ already counting it.
    run_due_level_blocks(convolvers_, samples_, in_use);
    modfx::count_silence(silence_, dry[0], dry[1]);
  }
}

std::uint32_t ConvolutionUnit::tail_len(const BankView& bank, const FxContext&) const {
  if (!has_impulse() || !(mix_row_.read(bank) > 0.0f)) return 0;
  const std::uint64_t m = used_length(bank);
  const std::uint64_t p = pre_delay_samples(bank);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(m + p, std::numeric_limits<std::uint32_t>::max()));
}

// The count starts when the input goes quiet, so the pre-delay and the used response must still
// run out, plus 8 samples.
bool ConvolutionUnit::is_idle() const { return silence_ >= std::max<std::uint64_t>(used_ + delay_ + 8, 8); }

float ConvolutionUnit::cost(const BankView& bank) const {
  if (!has_impulse()) return 0.0f;
  const auto whole = common::saturating_trunc<std::uint64_t>(static_cast<double>(kConvolutionLongestSeconds) * sample_rate_);
  const std::uint64_t used = std::min(used_length(bank), whole);
  // Linear in the used taps: 2 s costs 512, and 1 s at 48 kHz costs 512 × 48,000 / 96,000 = 256.
  return 512.0f * static_cast<float>(used) / static_cast<float>(whole);
}

}  // namespace pellam
