/*
 * Writes the input into one delay line per channel, reads up to four swept copies back and
 * crossfades them with the dry sound in place. process reads the rows once per block: mix and
 * depth then glide per sample, while voice count and rate apply at once. Both channels share the
 * LFOs and smoothers, so a voice has the same delay on either side. A count of silent input tells
 * is_idle when the lines have run out.
 */
#include "engine/pellam/pellam-fx/chorus_unit.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"
#include "engine/pellam/pellam-core/flush.h"

namespace pellam {
namespace {

// The longest delay a copy reaches: 15 ms plus a full 10 ms sweep.
constexpr double kChorusLongestSeconds = 0.025;

// The first turns of the four LFOs: a quarter turn apart so that the copies
// never move together.
constexpr std::array<double, 4> kChorusLfoStarts = {0.0, 0.25, 0.5, 0.75};

// At 48,000 this is 1200 samples.
std::size_t chorus_span(double sample_rate) {
  return common::saturating_ceil<std::size_t>(kChorusLongestSeconds * sample_rate);
}

// Voice count from the row: rounded, 1 to 4; NaN plays one voice.
std::size_t chorus_voice_count(float row) {
  return static_cast<std::size_t>(common::round_half_away(modfx::row_within(row, 1.0f, 4.0f)));
}

}  // namespace

// The lines get 24 samples beyond the longest delay, and reads stop 5 short of the end, which
// leaves the cubic reader room for its neighbours. The right line and the read limit use the left
// line's actual length, so the member order matters here. At 48,000 idle_span_ is 1200 + 16 =
// 1216.
ChorusUnit::ChorusUnit(std::string_view place, const ParamTableView& table, float sample_rate)
    : voices_(bind_unit_param(table, place, "voices", 2.0f)),
      rate_(bind_unit_param(table, place, "rate", 0.5f)),
      depth_(bind_unit_param(table, place, "depth", 0.4f)),
      mix_(bind_unit_param(table, place, "mix", 0.5f)),
      place_(place),
      line_left_(chorus_span(fx_unit_rate(sample_rate)) + 24),
      line_right_(line_left_.length()),
      sample_rate_(fx_unit_rate(sample_rate)),
      max_read_delay_(static_cast<double>(line_left_.length()) - 5.0),
      idle_span_(common::saturate_whole<std::uint32_t>(static_cast<double>(chorus_span(sample_rate_)) + 16.0)) {
  restart_lfos();
  const float rate = fx_unit_rate(sample_rate);
  mix_smoother_.set_time(modfx::kSmoothSeconds, rate);
  depth_smoother_.set_time(modfx::kSmoothSeconds, rate);
  mix_smoother_.snap(0.5);
  depth_smoother_.snap(0.0);
}

std::uint8_t ChorusUnit::kind() const { return static_cast<std::uint8_t>(FxKind::Chorus); }

void ChorusUnit::restart_lfos() {
  for (std::size_t k = 0; k < kMaxVoices; ++k) lfos_[k] = modfx::Phasor::at_turns(kChorusLfoStarts[k]);
}

// Clearing started_ makes the next block jump to the rows, so the values snapped here are never
// heard. rotation_ stays, since it depends on the rate and not on the sound.
void ChorusUnit::reset() {
  line_left_.clear();
  line_right_.clear();
  restart_lfos();
  mix_smoother_.snap(0.5);
  depth_smoother_.snap(0.0);
  counter_ = 0;
  silence_ = modfx::kRestingSilence;
  started_ = false;
}

void ChorusUnit::process(const BankView& bank, const FxContext&, std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  if (n == 0) return;
  const std::size_t voices = chorus_voice_count(voices_.read(bank));
  const float rate = modfx::row_within(rate_.read(bank), 0.05f, 10.0f);
  rotation_.follow(rate, sample_rate_, 1e-6);
  depth_smoother_.target = modfx::row_within(depth_.read(bank), 0.0f, 1.0f);
  mix_smoother_.target = modfx::row_within(mix_.read(bank), 0.0f, 1.0f);
  // Without this jump the first block would glide in from a mix of 0.5 and a depth of 0.
  if (!started_) {
    depth_smoother_.current = depth_smoother_.target;
    mix_smoother_.current = mix_smoother_.target;
    started_ = true;
  }

  for (std::size_t i = 0; i < n; ++i) {
    const double m = mix_smoother_.step();
    const double d = depth_smoother_.step();
    // Repeated rotation lets rounding errors build up in the length of the LFO vector, which would
    // change the sweep width; every 64 samples it is corrected.
    if (counter_ % 64 == 0) {
      for (modfx::Phasor& lfo : lfos_) lfo.renormalise();
    }
    // All four turn even when fewer voices play, so an added voice keeps its quarter-turn spacing.
    for (modfx::Phasor& lfo : lfos_) lfo.rotate(rotation_.step);
    ++counter_;

    const float dry_left = modfx::clean_input(left[i]);
    const float dry_right = modfx::clean_input(right[i]);
    line_left_.write(flush_tiny_f32(dry_left));
    line_right_.write(flush_tiny_f32(dry_right));

    // The written sample is one back, so the extra sample keeps the shortest
    // copy 15 ms behind the input.
    const auto delay_of = [&](std::size_t k) {
      // At full depth and 48,000 the delay runs from 5 ms, or 241 samples with the extra one, to
      // 25 ms, or 1201.
      return std::max(0.0, 0.015 + 0.01 * d * lfos_[k].sin) * sample_rate_ + 1.0;
    };
    float wet_left = 0.0f;
    float wet_right = 0.0f;
    // A single voice goes to both sides at half level.
    if (voices == 1) {
      const double delay = delay_of(0);
      wet_left = line_left_.read_cubic(delay, max_read_delay_) / 2.0f;
      wet_right = line_right_.read_cubic(delay, max_read_delay_) / 2.0f;
    } else {
      // Voice 1 is heard on the left only and voice 2 on the right only, so
      // their other taps are never read.
      wet_left = line_left_.read_cubic(delay_of(0), max_read_delay_);
      wet_right = line_right_.read_cubic(delay_of(1), max_read_delay_);
      // Voices 3 and 4 are heard in the middle at half level. With all four, the weights on a side
      // are 1 + 0.5 + 0.5, so the wet sound can reach twice the input's peak.
      for (std::size_t k = 2; k < voices; ++k) {
        const double delay = delay_of(k);
        wet_left += line_left_.read_cubic(delay, max_read_delay_) / 2.0f;
        wet_right += line_right_.read_cubic(delay, max_read_delay_) / 2.0f;
      }
    }

    left[i] = static_cast<float>((1.0 - m) * dry_left + m * wet_left);
    right[i] = static_cast<float>((1.0 - m) * dry_right + m * wet_right);
    // Counts the input, not the output, because the copies can still sound after the input has
    // stopped.
    modfx::count_silence(silence_, dry_left, dry_right);
  }
}

std::uint32_t ChorusUnit::tail_len(const BankView& bank, const FxContext&) const {
  // Written as a negation so that NaN also means no tail.
  if (!(mix_.read(bank) > 0.0f)) return 0;
  const double depth = modfx::row_within(depth_.read(bank), 0.0f, 1.0f);
  // At full depth and 48,000 this gives about 1202 samples. It follows the depth row, whereas
  // idle_span_ always assumes the full sweep.
  return common::saturate_whole<std::uint32_t>(std::ceil(sample_rate_ * (0.015 + 0.01 * depth)) + 2.0);
}

// By then the silent stretch is longer than the longest delay, so no copy can still reach older
// sound.
bool ChorusUnit::is_idle() const { return silence_ >= idle_span_; }

// Grows with the voice count: two voices cost 2 * 9 + 3 = 21.
float ChorusUnit::cost(const BankView& bank) const {
  return static_cast<float>(chorus_voice_count(voices_.read(bank)) * 9 + 3);
}

std::optional<nlohmann::json> ChorusUnit::settings_document(const BankView&) const { return std::nullopt; }

}  // namespace pellam
