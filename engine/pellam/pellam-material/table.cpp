/*
 * Turns decoded recordings into wavetable materials. A recording is mixed to mono and cut into
 * 2048-sample frames, either as found, as equal slices or as single detected cycles; a list of
 * recordings gives one frame per file instead. Except for frames taken as found, loudness is
 * evened across the set, and then each frame goes through one forward FFT from which its
 * band-limited levels are rebuilt by inverse FFTs. Both entry points check the byte budget before
 * those levels are built. Failures come back as MaterialError values, and the only state shared
 * between calls is the set of FFT plans.
 */
#include "engine/pellam/pellam-material/table.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <utility>

#include "common/once.h"
#include "common/saturating.h"
#include "common/text.h"
#include "engine/pellam/pellam-material/material_hash.h"
#include "engine/pellam/pellam-material/mathx.h"
#include "engine/pellam/pellam-material/pitch.h"

namespace pellam {
namespace {

constexpr std::size_t kTableMaxSamples = kTableMaxFrames * kTableFrameLength;
// Least mono length for the Slices and Cycles cuts. It also keeps d - 2 in table_slice_bounds from
// wrapping below zero.
constexpr std::size_t kShortestTableRun = 64;
constexpr std::size_t kTableDescriptionChars = 280;
// Flat part of a Table's cost, added once however many frames it has.
constexpr std::uint64_t kTableFixedBytes = 64;
// A frame's share of one deviation below this is silence: it is neither
// scaled nor counted for the target loudness.
constexpr double kTableSilentDeviation = 1e-6;
// DC and Nyquist together at most this part of a frame's energy: the frame
// is band-limited already and level 0 keeps it sample for sample.
constexpr double kTablePassEnergyShare = 1e-11;

// Harmonics 1 .. (1024 >> level) - 1 survive at each level.
constexpr std::size_t table_level_harmonics(std::size_t level) { return (std::size_t{1024} >> level) - 1; }

// The five distinct level sizes, made once for the process and only read
// afterwards, so concurrent Table builds share them.
struct TablePlans {
  material::FftPlan p256{256};
  material::FftPlan p512{512};
  material::FftPlan p1024{1024};
  material::FftPlan p2048{2048};
  material::FftPlan p4096{4096};

  // A size without a case of its own gets the 2048 plan, so a new level length needs both a plan
  // and a case here.
  const material::FftPlan& of_size(std::size_t n) const {
    switch (n) {
      case 256: return p256;
      case 512: return p512;
      case 1024: return p1024;
      case 4096: return p4096;
      default: return p2048;
    }
  }
};

const TablePlans& table_plans() {
  static common::OnceCell<TablePlans> plans;
  return plans.get_or_init([] { return TablePlans{}; });
}

bool table_finite(float value) { return std::isfinite(value); }

// Slice j of an equal cut of d samples into n: at least two samples, and
// never past the end. When there are more frames than samples the last
// slices' two-sample minimum would reach beyond d; those slices are moved
// back to end at d instead.
std::pair<std::size_t, std::size_t> table_slice_bounds(std::size_t j, std::size_t n, std::size_t d) {
  const double step = static_cast<double>(d) / static_cast<double>(n);
  const auto start = common::saturating_floor<std::size_t>(static_cast<double>(j) * step);
  // Computed exactly as the start of slice j + 1, so neighbouring slices meet without a gap or
  // overlap while the step is at least two samples.
  const auto next = common::saturating_floor<std::size_t>(static_cast<double>(j + 1) * step);
  const std::size_t s = std::min(start, d - 2);
  const std::size_t e = std::min(std::max(s + 2, std::min(next, d)), d);
  return {s, e};
}

std::vector<std::vector<float>> table_cut_slices(std::span<const float> x, std::size_t n) {
  std::vector<std::vector<float>> frames;
  frames.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    const auto [s, e] = table_slice_bounds(j, n, x.size());
    // The slice is treated as one closed period, so its end is filtered together with its own
    // beginning, not with the slice that follows.
    frames.push_back(resample_cycle(x.subspan(s, e - s), kTableFrameLength));
  }
  return frames;
}

// The first upward zero crossing at or after g, within three quarters of a
// period; g itself when there is none.
double table_align_to_crossing(std::span<const float> x, double g, double period) {
  const std::size_t d = x.size();
  // The search starts at index 1 or later because each step reads x[j - 1].
  const auto j0 = common::saturating_floor<std::size_t>(std::max(g, 1.0));
  const auto reach = common::saturating_floor<std::size_t>(0.75 * period) + 1;
  const std::size_t last = std::min(d - 1, common::saturating_add_u64(j0, reach));
  for (std::size_t j = j0; j <= last; ++j) {
    const double before = x[j - 1];
    const double here = x[j];
    // Linear interpolation between the two samples: before = -0.25 and here = 0.75 give j - 0.75.
    // The test makes here - before positive, so the division cannot be by zero.
    if (before < 0.0 && here >= 0.0) return static_cast<double>(j - 1) - before / (here - before);
  }
  return g;
}

std::vector<std::vector<float>> table_cut_cycles(std::span<const float> x, std::size_t n, double period) {
  const std::size_t d = x.size();
  // Start points spread over the recording less 1.5 periods and 8 samples: 48000 samples with a
  // period of 100 leave 47842. A recording too short for that gives 0, and the search for a
  // crossing then begins at the start for each frame.
  const double span = std::max(static_cast<double>(d) - 1.5 * period - 8.0, 0.0);
  const double i0_beta = mathx::bessel_i0(mathx::kKaiserBeta80);
  const auto last_index = static_cast<std::int64_t>(d) - 1;
  std::vector<std::vector<float>> frames;
  frames.reserve(n);
  for (std::size_t u = 0; u < n; ++u) {
    // A single frame starts at 0, which also avoids dividing by n - 1 = 0.
    double g = n == 1 ? 0.0 : static_cast<double>(u) * span / static_cast<double>(n - 1);
    g = table_align_to_crossing(x, g, period);
    std::vector<float> frame(kTableFrameLength);
    for (std::size_t k = 0; k < kTableFrameLength; ++k) {
      // The 2048 points cover one period but stop one step short of its end, so a looped frame
      // does not repeat its first sample.
      const double p = static_cast<double>(k) * period / static_cast<double>(kTableFrameLength) + g;
      const auto centre = static_cast<std::int64_t>(std::floor(p));
      // A 32-tap windowed sinc around p, from centre - 15 to centre + 16, which keeps t / 16
      // within -1..1 for the window. Taps outside the recording are skipped and so count as zero;
      // unlike resample_cycle, nothing wraps round here.
      const std::int64_t lo = std::max<std::int64_t>(centre - 15, 0);
      const std::int64_t hi = std::min<std::int64_t>(centre + 16, last_index);
      double sum = 0.0;
      for (std::int64_t i = lo; i <= hi; ++i) {
        const double t = p - static_cast<double>(i);
        sum += static_cast<double>(x[static_cast<std::size_t>(i)]) * mathx::sinc(t) *
               mathx::kaiser(t / 16.0, mathx::kKaiserBeta80, i0_beta);
      }
      frame[k] = static_cast<float>(sum);
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// The error carries the total that would have been reached, the part being added and the limit.
// The sum saturates, so a huge total is not reported as a small one.
MaterialError table_size_error(std::uint64_t bytes_used, std::uint64_t adding, std::uint64_t limit) {
  return {MaterialError::Size{common::saturating_add_u64(bytes_used, adding), adding, limit}};
}

// 256 frames cost 256 * 44032 + 64 = 11272256 bytes. Saturating arithmetic makes an enormous count
// fail the limit check instead of wrapping to a small cost.
std::uint64_t table_cost(std::uint64_t frames) {
  return common::saturating_add_u64(common::saturating_mul_u64(frames, kTableFrameBytes), kTableFixedBytes);
}

}  // namespace

std::vector<float> mono_mix(const Recording& recording) {
  // Only a count of exactly two is mixed; with any other count the samples are returned in their
  // stored order.
  if (recording.channels != 2) return recording.samples;
  const std::size_t frames = recording.samples.size() / 2;
  std::vector<float> mono(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    mono[f] = (recording.samples[2 * f] + recording.samples[2 * f + 1]) * 0.5f;
  }
  return mono;
}

std::expected<CutFrames, MaterialError> cut_table_frames(const Recording& recording, TableCut cut,
                                                         std::size_t frame_count) {
  const std::vector<float> x = mono_mix(recording);
  const std::size_t d = x.size();
  CutFrames out;
  // This cut ignores frame_count and returns before normalise_frames, so ready-made frames keep
  // their own levels relative to each other. A length of 5000 is refused, since 904 samples would
  // be left over.
  if (cut == TableCut::Frames) {
    if (d == 0 || d % kTableFrameLength != 0) {
      return std::unexpected(MaterialError::unreadable(
          fmt::format("{} samples is not a whole number of 2,048-sample frames", d)));
    }
    if (d > kTableMaxSamples) {
      return std::unexpected(
          MaterialError::over_limit(fmt::format("{} frames is over the 256 of a Table", d / kTableFrameLength)));
    }
    out.frames.reserve(d / kTableFrameLength);
    for (std::size_t at = 0; at < d; at += kTableFrameLength) {
      out.frames.emplace_back(x.begin() + static_cast<std::ptrdiff_t>(at),
                              x.begin() + static_cast<std::ptrdiff_t>(at + kTableFrameLength));
    }
    return out;
  }
  if (d < kShortestTableRun) {
    return std::unexpected(MaterialError::unreadable("the file is too short to make a Table"));
  }
  // Zero asks for one frame, and requests above the maximum are lowered to it rather than refused.
  const std::size_t n = frame_count == 0 ? 1 : std::min(frame_count, kTableMaxFrames);
  std::optional<PitchEstimate> pitch;
  if (cut == TableCut::Cycles) {
    pitch = detect_pitch(x, recording.rate);
    // A usable pitch needs two whole periods in the recording. The negated comparison also drops a
    // NaN lag.
    if (pitch && !(2.0 * pitch->lag <= static_cast<double>(d))) pitch.reset();
  }
  // Cycles without a usable pitch falls back to equal slices and leaves pitch_hz empty, which is
  // how table_from_recording knows which description to write.
  if (pitch) {
    out.frames = table_cut_cycles(x, n, pitch->lag);
    out.pitch_hz = pitch->hz;
  } else {
    out.frames = table_cut_slices(x, n);
  }
  normalise_frames(out.frames);
  return out;
}

// Windowed-sinc resampling that reads the source as a loop. An empty source gives silence, and one
// already of the right length is copied unchanged.
std::vector<float> resample_cycle(std::span<const float> source, std::size_t length) {
  const std::size_t m = source.size();
  if (m == 0) return std::vector<float>(length, 0.0f);
  if (m == length) return {source.begin(), source.end()};
  std::vector<float> out(length);
  const double step = static_cast<double>(m) / static_cast<double>(length);
  // Shrinking lowers the cutoff to the output's bandwidth and widens the kernel to match: 8192
  // samples to 2048 give a cutoff of 0.25 and 48 taps a side, while 100 samples to 2048 keep 1.0
  // and 12.
  const double cutoff = std::min(static_cast<double>(length) / static_cast<double>(m), 1.0);
  const auto taps = common::saturating_ceil<std::int64_t>(12.0 / cutoff);
  const double i0_beta = mathx::bessel_i0(mathx::kKaiserBeta80);
  const auto period = static_cast<std::int64_t>(m);
  for (std::size_t i = 0; i < length; ++i) {
    const double x = static_cast<double>(i) * step;
    const auto centre = static_cast<std::int64_t>(std::floor(x));
    double weighted = 0.0;
    double weights = 0.0;
    for (std::int64_t j = centre - taps + 1; j <= centre + taps; ++j) {
      const double t = x - static_cast<double>(j);
      const double w = mathx::sinc(cutoff * t) * cutoff *
                       mathx::kaiser(t / static_cast<double>(taps), mathx::kKaiserBeta80, i0_beta);
      // The remainder of a negative number is negative in C++, hence the second step: j = -3 with
      // a period of 100 reads index 97.
      const std::int64_t wrapped = ((j % period) + period) % period;
      weighted += w * static_cast<double>(source[static_cast<std::size_t>(wrapped)]);
      weights += w;
    }
    // Dividing by the sum of the weights keeps a constant input at the same value wherever x falls
    // between samples.
    out[i] = static_cast<float>(weighted / weights);
  }
  return out;
}

// Loudness is the standard deviation, so a DC offset does not make a frame count as loud, though
// the gain scales the offset along with the rest.
void normalise_frames(std::vector<std::vector<float>>& frames) {
  std::vector<double> deviation(frames.size(), 0.0);
  std::vector<double> audible;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const auto& frame = frames[f];
    if (frame.empty()) continue;
    const double count = static_cast<double>(frame.size());
    double mean = 0.0;
    for (const float v : frame) mean += v;
    mean /= count;
    double squares = 0.0;
    for (const float v : frame) {
      const double centred = static_cast<double>(v) - mean;
      squares += centred * centred;
    }
    deviation[f] = std::sqrt(squares / count);
    if (deviation[f] > kTableSilentDeviation) audible.push_back(deviation[f]);
  }
  if (!audible.empty()) {
    std::sort(audible.begin(), audible.end());
    // The upper median, which one very loud or quiet frame hardly moves. Deviations 0.1, 0.2, 0.4
    // and 0.8 give a target of 0.4 and gains of 4, 2, 1 and 0.5.
    const double target = audible[audible.size() / 2];
    for (std::size_t f = 0; f < frames.size(); ++f) {
      // Written as a negation so that a frame whose deviation is NaN is left alone too.
      if (!(deviation[f] > kTableSilentDeviation)) continue;
      const auto gain = static_cast<float>(target / deviation[f]);
      for (float& v : frames[f]) v *= gain;
    }
  }
  float peak = 0.0f;
  for (const auto& frame : frames) {
    for (const float v : frame) {
      const float magnitude = std::fabs(v);
      if (magnitude > peak) peak = magnitude;  // NaN never compares above
    }
  }
  // One gain for all frames, so the loudness just evened stays even: a peak of 1.6 scales
  // everything by 0.625. A quieter set is not raised.
  if (peak > 1.0f) {
    const auto gain = static_cast<float>(1.0 / static_cast<double>(peak));
    for (auto& frame : frames) {
      for (float& v : frame) v *= gain;
    }
  }
}

std::array<std::vector<float>, kTableLevels> build_table_levels(const std::vector<std::vector<float>>& frames) {
  const std::size_t n = std::min(frames.size(), kTableMaxFrames);
  std::array<std::vector<float>, kTableLevels> levels;
  // Each level is one flat array with its frames end to end, so frame f starts at f *
  // table_level_length(j).
  for (std::size_t j = 0; j < kTableLevels; ++j) levels[j].assign(n * table_level_length(j), 0.0f);

  const TablePlans& plans = table_plans();
  const material::FftPlan& forward = plans.of_size(kTableFrameLength);
  std::vector<double> x_re(kTableFrameLength);
  std::vector<double> x_im(kTableFrameLength);
  // Scratch for one spectrum at a time, sized by level 1; no level may be longer, because the
  // spans below are taken from these buffers.
  std::vector<double> y_re(table_level_length(1));
  std::vector<double> y_im(table_level_length(1));
  std::vector<float> resized;

  for (std::size_t f = 0; f < n; ++f) {
    const bool whole = frames[f].size() == kTableFrameLength;
    // Frames of another length are accepted and resampled, an empty one becoming silence.
    if (!whole) resized = resample_cycle(frames[f], kTableFrameLength);
    const std::vector<float>& frame = whole ? frames[f] : resized;
    for (std::size_t k = 0; k < kTableFrameLength; ++k) {
      // Non-finite samples become zero before the transform, since a single NaN would spread to
      // every bin.
      x_re[k] = table_finite(frame[k]) ? static_cast<double>(frame[k]) : 0.0;
      x_im[k] = 0.0;
    }
    forward.transform(x_re, x_im, false);

    constexpr std::size_t kNyquist = kTableFrameLength / 2;
    double energy = 0.0;
    for (std::size_t k = 0; k <= kNyquist; ++k) energy += x_re[k] * x_re[k] + x_im[k] * x_im[k];
    const double edges =
        x_re[0] * x_re[0] + x_im[0] * x_im[0] + x_re[kNyquist] * x_re[kNyquist] + x_im[kNyquist] * x_im[kNyquist];
    // A resampled frame is always rebuilt, even at level 0. A silent frame has no energy and takes
    // the direct copy.
    const bool passes = whole && (energy <= 0.0 || edges <= kTablePassEnergyShare * energy);

    for (std::size_t j = 0; j < kTableLevels; ++j) {
      const std::size_t length = table_level_length(j);
      float* out = levels[j].data() + f * length;
      if (j == 0 && passes) {
        for (std::size_t k = 0; k < kTableFrameLength; ++k) out[k] = table_finite(frame[k]) ? frame[k] : 0.0f;
        continue;
      }
      const std::span<double> re(y_re.data(), length);
      const std::span<double> im(y_im.data(), length);
      // The buffers still hold the previous inverse result, and bins the loop below does not write
      // must be zero.
      std::fill(re.begin(), re.end(), 0.0);
      std::fill(im.begin(), im.end(), 0.0);
      // Corrects for the change of size. A unit cosine has 1024 in its bin; at length 256 that
      // becomes 128, and the two mirrored bins sum to 256, which the later division by 256 brings
      // back to 1.
      const double scale = static_cast<double>(length) / static_cast<double>(kTableFrameLength);
      for (std::size_t k = 1; k <= table_level_harmonics(j); ++k) {
        re[k] = x_re[k] * scale;
        im[k] = x_im[k] * scale;
        // The mirrored negative-frequency bin has to be copied along with bin k, or the result
        // would not be a real signal. The harmonic count must stay below length / 2 so that the
        // two halves do not meet.
        re[length - k] = x_re[kTableFrameLength - k] * scale;
        im[length - k] = x_im[kTableFrameLength - k] * scale;
      }
      plans.of_size(length).transform(re, im, true);
      const double inverse = 1.0 / static_cast<double>(length);
      for (std::size_t k = 0; k < length; ++k) out[k] = static_cast<float>(re[k] * inverse);
    }
  }
  return levels;
}

Material make_table(const std::vector<std::vector<float>>& frames, std::string name, std::string_view description) {
  Table table;
  table.levels = build_table_levels(frames);
  table.frames = static_cast<std::uint32_t>(std::min(frames.size(), kTableMaxFrames));
  Material material;
  // The hash covers the level 0 samples alone, so name and description do not affect it. It has to
  // be taken before the table is moved into the payload.
  material.content_hash = hash_samples(table.levels[0]);
  material.payload = std::move(table);
  material.name = std::move(name);
  material.description = common::truncate_chars(description, kTableDescriptionChars);
  return material;
}

std::expected<Material, MaterialError> table_from_recording(const Recording& recording, TableCut cut,
                                                            std::size_t frame_count, std::string name,
                                                            std::string_view lead_in, std::uint64_t bytes_used,
                                                            std::uint64_t byte_limit) {
  auto cut_frames = cut_table_frames(recording, cut, frame_count);
  if (!cut_frames) return std::unexpected(std::move(cut_frames.error()));
  const std::size_t count = std::min(cut_frames->frames.size(), kTableMaxFrames);
  const std::uint64_t cost = table_cost(count);
  // Reaching the limit exactly is allowed. The cost depends on the number of frames actually cut,
  // so the cut has to come first.
  if (common::saturating_add_u64(bytes_used, cost) > byte_limit) {
    return std::unexpected(table_size_error(bytes_used, cost, byte_limit));
  }
  const std::string frames_text = cut_frames->pitch_hz
                                      ? fmt::format("{} frames cut at {:.1f} Hz", count, *cut_frames->pitch_hz)
                                      : fmt::format("{} equal frames", count);
  return make_table(cut_frames->frames, std::move(name), fmt::format("{} as a Table of {}", lead_in, frames_text));
}

std::expected<Material, MaterialError> table_from_recordings(std::span<const Recording* const> recordings,
                                                             std::string name, std::string_view description,
                                                             std::uint64_t bytes_used, std::uint64_t byte_limit) {
  // The pointers must not be null. Frames follow the order of the recordings, and here the cost is
  // known from their count, so the budget is checked before any resampling.
  if (recordings.empty()) return std::unexpected(MaterialError::unreadable("no files to make a Table from"));
  if (recordings.size() > kTableMaxFrames) {
    return std::unexpected(MaterialError::over_limit(
        fmt::format("{} files is over the 256 frames of a Table", recordings.size())));
  }
  const std::uint64_t cost = table_cost(recordings.size());
  if (common::saturating_add_u64(bytes_used, cost) > byte_limit) {
    return std::unexpected(table_size_error(bytes_used, cost, byte_limit));
  }
  std::vector<std::vector<float>> frames;
  frames.reserve(recordings.size());
  for (const Recording* recording : recordings) {
    // The whole file, whatever its length, is taken as one period; a file without samples gives a
    // silent frame.
    frames.push_back(resample_cycle(mono_mix(*recording), kTableFrameLength));
  }
  normalise_frames(frames);
  return make_table(frames, std::move(name), description);
}

}  // namespace pellam
