/*
 * Turns a run of spectral frames into a short list of sine partials. step keeps the previous
 * frame's spectrum, so that analyse can read a peak's exact frequency from its phase advance;
 * match then joins the peaks to the live tracks, and end_unmatched_tracks retires those missing
 * for too long. The live tracks must stay sorted by frequency between frames, because match
 * searches them by bisection. finish closes what is left and picks the strongest. refine_partials
 * is a separate pass over the samples, comparing two longer frames an eighth of their length
 * apart.
 */
#include "engine/pellam/pellam-analysis/partial_tracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <limits>

#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {

namespace {

constexpr double kTrackPi = std::numbers::pi;
constexpr double kTrackTwoPi = 2.0 * std::numbers::pi;
constexpr double kTrackFourOverPi = 1.2732395447351628;
constexpr double kTrackSqrtHalf = 0.7071067811865476;

// A bin's own phase advance over a hop of an eighth of the frame,
// e^(i pi k/4), by k mod 8. Written out so that the multiples of a quarter
// turn stay exact.
constexpr double kHopAdvance[8][2] = {
    {1.0, 0.0},  {kTrackSqrtHalf, kTrackSqrtHalf},   {0.0, 1.0},  {-kTrackSqrtHalf, kTrackSqrtHalf},
    {-1.0, 0.0}, {-kTrackSqrtHalf, -kTrackSqrtHalf}, {0.0, -1.0}, {kTrackSqrtHalf, -kTrackSqrtHalf},
};

constexpr std::size_t kTrackFrameBins = kSpectrumBins;
constexpr double kTrackFrameSize = 2048.0;
constexpr std::size_t kFinishedLimit = 40000;
constexpr std::size_t kFinishedKept = 8192;
// A peak whose phase advance strays this far from its bin's is a side lobe
// or noise, not a sine.
constexpr double kMaxBinDeviation = 0.65;

// The Hann window's response to a sine delta bins off a bin centre,
// relative to a centred one.
double tracker_hann_response(double delta) {
  // At delta = ±1 the quotient becomes zero over zero, so callers first bound |delta| to 0.75 or
  // less. Half a bin off gives 0.637 / 0.75 = 0.849.
  const double sinc = std::fabs(delta) < 1e-9 ? 1.0 : sin_turns(delta / 2.0) / (kTrackPi * delta);
  return sinc / (1.0 - delta * delta);
}

// Turns to radians in (-pi, pi].
double tracker_wrap(double u) {
  // Taking off the nearest whole turn leaves [-0.5, 0.5): 0.75 turns become -0.25, or -pi/2.
  // Exactly half a turn comes out as -pi, which the next line moves to pi.
  double r = (u - std::floor(u + 0.5)) * kTrackTwoPi;
  if (r <= -kTrackPi) r += kTrackTwoPi;
  return r;
}

// The deviation in bins of bin k's measured phase advance, x × conj(y),
// from its own, for a hop of an eighth of the transform.
double tracker_advance_deviation(double x_re, double x_im, double y_re, double y_im, std::size_t k) {
  const double z_re = x_re * y_re + x_im * y_im;
  const double z_im = x_im * y_re - x_re * y_im;
  const double c = kHopAdvance[k % 8][0];
  const double s = kHopAdvance[k % 8][1];
  // Multiplying by the conjugate of the bin's own advance leaves only the excess rotation. One bin
  // of offset turns pi/4 over the hop, hence the factor 4/pi: pi/8 left over means half a bin.
  const double r_re = z_re * c + z_im * s;
  const double r_im = z_im * c - z_re * s;
  return phase_angle(r_im, r_re) * kTrackFourOverPi;
}

// Summed squares favour tracks that are loud, long or both; equal sums fall back to the lower
// frequency.
bool tracker_louder(const PartialTrack& x, const PartialTrack& y) {
  return x.amp2_sum > y.amp2_sum || (x.amp2_sum == y.amp2_sum && x.freq < y.freq);
}

bool tracker_lower_partial(const Partial& x, const Partial& y) { return x.freq < y.freq; }

}  // namespace

PartialTracker::PartialTracker(double sample_rate, std::size_t frame_count)
    : sample_rate_(sample_rate),
      prev_re_(kTrackFrameBins, 0.0),
      prev_im_(kTrackFrameBins, 0.0),
      first_mag_(kTrackFrameBins, 0.0),
      first_phase_(kTrackFrameBins, 0.0) {
  // frame_count is used as a length in samples here. Short sounds have every frame after the first
  // analysed, with no upper limit.
  if (frame_count < 4096) {
    first_analysed_ = 1;
    last_analysed_ = std::numeric_limits<std::size_t>::max();
  } else {
    // Frame 4 is the first lying wholly inside the sound: it only gives the
    // phase reference for frame 5.
    first_analysed_ = 5;
    // The last frame that ends inside the sound: 4096 samples give (4096 - 1024) / 256 = 12,
    // centred on 3072 and reaching to 4096.
    last_analysed_ = (frame_count - 1024) / 256;
  }
  peaks_.reserve(kTrackFrameBins);
}

void PartialTracker::step(std::size_t a, const SpectralFrame& frame) {
  // The first frame has no predecessor to compare with, so it is only stored, for
  // finish_single_frame.
  if (frames_seen_ == 0) {
    std::copy(frame.mag.begin(), frame.mag.end(), first_mag_.begin());
    first_phase_ = frame_phases(frame, 0, kTrackFrameBins);
  } else if (a >= first_analysed_ && a <= last_analysed_) {
    analyse(a, frame);
  }
  // Done for skipped frames too, and only after analyse has read the old values: the next frame
  // needs its direct predecessor as phase reference.
  std::copy(frame.re.begin(), frame.re.end(), prev_re_.begin());
  std::copy(frame.im.begin(), frame.im.end(), prev_im_.begin());
  ++frames_seen_;
}

void PartialTracker::analyse(std::size_t a, const SpectralFrame& frame) {
  const auto& m = frame.mag;
  ++frames_analysed_;
  double energy = 0.0;
  double loudest = 0.0;
  for (std::size_t k = 0; k < kTrackFrameBins; ++k) {
    energy += m[k] * m[k];
    loudest = std::max(loudest, m[k]);
  }
  // The strict comparison keeps the earliest of equally loud frames.
  if (energy > loudest_energy_) {
    loudest_energy_ = energy;
    loudest_frame_ = a;
  }
  const double threshold = std::max(1e-4 * loudest, 1e-7);

  peaks_.clear();
  const double frame_centre = 256.0 * static_cast<double>(a);
  for (std::size_t k = 2; k <= 1022; ++k) {
    // Strict on the left and not on the right, so two equal neighbouring bins yield one peak, the
    // lower. The negated form also drops NaN.
    if (!(m[k] > threshold && m[k] > m[k - 1] && m[k] >= m[k + 1])) continue;
    const double delta = tracker_advance_deviation(frame.re[k], frame.im[k], prev_re_[k], prev_im_[k], k);
    if (!(std::fabs(delta) < kMaxBinDeviation)) continue;
    const double kd = static_cast<double>(k);
    const double b = kd + delta;
    const double phi = phase_angle(frame.im[k], frame.re[k]);
    // The sine gains b * frame_centre / 2048 turns between sample 0 and the frame's centre; taking
    // them off refers the phase to sample 0. With b = 10.25 in frame 8, centre 2048, that is 10.25
    // turns.
    const double turns =
        (kTrackPi * delta / kTrackFrameSize + kTrackPi * kd + phi - kTrackTwoPi * b * frame_centre / kTrackFrameSize) /
        kTrackTwoPi;
    peaks_.push_back({b, m[k] / std::fabs(tracker_hann_response(delta)), tracker_wrap(turns)});
  }

  // keys_ and claimed_ share active_'s indices, so active_ may not grow or be reordered until all
  // peaks are matched. New tracks wait in born_, where a later peak of the same frame cannot take
  // them.
  keys_.resize(active_.size());
  for (std::size_t i = 0; i < active_.size(); ++i) keys_[i] = active_[i].freq;
  claimed_.assign(active_.size(), 0);
  born_.clear();
  for (const SpectralPeak& peak : peaks_) match(peak);
  end_unmatched_tracks();

  // Bounds the memory for long sounds: passing 40000 ended tracks cuts the list to the 8192
  // loudest.
  if (finished_.size() > kFinishedLimit) {
    std::stable_sort(finished_.begin(), finished_.end(), tracker_louder);
    finished_.resize(kFinishedKept);
  }
}

void PartialTracker::match(const SpectralPeak& peak) {
  const double b = peak.freq;
  // Only the nearest key on either side is considered. If those are claimed or more than a bin
  // away, the peak starts a new track, even when a free key lies just beyond a claimed one.
  const std::size_t above = static_cast<std::size_t>(std::lower_bound(keys_.begin(), keys_.end(), b) - keys_.begin());
  const bool above_free = above < keys_.size() && claimed_[above] == 0 && keys_[above] - b <= 1.0;
  // The lower track must be at least as near as a free upper one. For a peak at 10.4 between keys
  // 10.0 and 10.9, reach is 0.5 and the lower, 0.4 away, wins.
  const double reach = above_free ? keys_[above] - b : 1.0;
  std::size_t taken = keys_.size();
  // On a tie the lower track continues.
  if (above > 0 && claimed_[above - 1] == 0 && b - keys_[above - 1] <= reach) {
    taken = above - 1;
  } else if (above_free) {
    taken = above;
  }
  const double hz = b * sample_rate_ / kTrackFrameSize;
  if (taken == keys_.size()) {
    born_.push_back({b, peak.amp, hz * peak.amp, peak.amp * peak.amp, peak.amp, peak.phase, 1, 0});
    return;
  }
  claimed_[taken] = 1;
  PartialTrack& t = active_[taken];
  t.freq = b;
  t.misses = 0;
  t.frame_count += 1;
  t.amp_sum += peak.amp;
  t.hz_amp_sum += hz * peak.amp;
  t.amp2_sum += peak.amp * peak.amp;
  // The phase follows the loudest peak, the earliest one on a tie, and is not averaged.
  if (peak.amp > t.max_amp) {
    t.max_amp = peak.amp;
    t.phase = peak.phase;
  }
}

void PartialTracker::end_unmatched_tracks() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < active_.size(); ++i) {
    PartialTrack t = active_[i];
    if (claimed_[i] == 0) {
      t.misses += 1;
      // A match resets the count, so only three misses in a row end a track; gaps of one or two
      // frames are bridged.
      if (t.misses >= 3) {
        // A track seen in one frame only is a stray peak, not a partial.
        if (t.frame_count > 1) finished_.push_back(t);
        continue;
      }
    }
    // Compacts in place: kept never passes i, so no unread track is overwritten.
    active_[kept++] = t;
  }
  active_.resize(kept);
  active_.insert(active_.end(), born_.begin(), born_.end());
  // Matched tracks may have drifted past each other and the new ones sit at the end, so the order
  // the next search relies on is restored here.
  std::stable_sort(active_.begin(), active_.end(),
                   [](const PartialTrack& x, const PartialTrack& y) { return x.freq < y.freq; });
}

std::vector<Partial> PartialTracker::finish(std::size_t max_count) {
  if (frames_seen_ == 0) return {};
  if (frames_seen_ == 1) return finish_single_frame(max_count);

  // Live tracks count as ended whatever their misses. This empties the tracker's live list, so
  // finish belongs after the last step.
  finished_.insert(finished_.end(), active_.begin(), active_.end());
  active_.clear();
  // With fewer than four analysed frames a track cannot be expected to last three, so one sighting
  // is enough.
  const std::uint32_t min_frames = frames_analysed_ < 4 ? 1 : 3;
  std::erase_if(finished_, [min_frames](const PartialTrack& t) { return t.frame_count < min_frames; });
  std::stable_sort(finished_.begin(), finished_.end(), tracker_louder);

  double strongest = 0.0;
  for (const PartialTrack& t : finished_) strongest = std::max(strongest, t.amp_sum / t.frame_count);
  const double threshold = 0.001 * strongest;
  std::vector<Partial> partials;
  for (const PartialTrack& t : finished_) {
    if (partials.size() >= max_count) break;
    const double mean = t.amp_sum / t.frame_count;
    // Skips instead of stopping, since the order is by summed squares, not by mean: 100 frames at
    // 0.1 (sum 1.0) come before 4 frames at 0.4 (sum 0.64).
    if (mean < threshold) continue;
    // The frequency is weighted by amplitude: 440 Hz at 3 and 444 Hz at 1 give 441 Hz.
    partials.push_back({static_cast<float>(t.hz_amp_sum / t.amp_sum), static_cast<float>(mean),
                        static_cast<float>(t.phase)});
  }
  std::stable_sort(partials.begin(), partials.end(), tracker_lower_partial);
  return partials;
}

// A sound of one frame has no phase advance to measure: its peaks are
// placed by a parabola through the log magnitudes instead.
std::vector<Partial> PartialTracker::finish_single_frame(std::size_t max_count) const {
  const auto& m = first_mag_;
  double loudest = 0.0;
  for (double v : m) loudest = std::max(loudest, v);
  const double threshold = std::max(0.001 * loudest, 1e-7);

  struct Candidate {
    double amp2;
    Partial partial;
  };
  std::vector<Candidate> found;
  for (std::size_t k = 2; k <= 1022; ++k) {
    if (!(m[k] > threshold && m[k] > m[k - 1] && m[k] >= m[k + 1])) continue;
    const double t = log_peak_offset(m[k - 1], m[k], m[k + 1]);
    // Keeps the window response below away from its zero divisor at one bin.
    if (!(std::fabs(t) < 0.75)) continue;
    const double kd = static_cast<double>(k);
    const double amp = m[k] / std::fabs(tracker_hann_response(t));
    const double hz = (kd + t) * sample_rate_ / kTrackFrameSize;
    const double phase = tracker_wrap((kTrackPi * t / kTrackFrameSize + kTrackPi * kd + first_phase_[k]) / kTrackTwoPi);
    found.push_back({amp * amp, {static_cast<float>(hz), static_cast<float>(amp), static_cast<float>(phase)}});
  }
  // Loudest first for the cut to max_count, then by frequency for the caller.
  std::stable_sort(found.begin(), found.end(), [](const Candidate& x, const Candidate& y) { return x.amp2 > y.amp2; });
  std::vector<Partial> partials;
  for (std::size_t i = 0; i < found.size() && i < max_count; ++i) partials.push_back(found[i].partial);
  std::stable_sort(partials.begin(), partials.end(), tracker_lower_partial);
  return partials;
}

LongFrame long_frame(std::span<const double> signal, std::size_t offset, std::span<const double> window,
                     const AnalysisFft& plan) {
  const std::size_t n = plan.size();
  LongFrame out{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = offset + i;
    // The first test catches an index that wrapped past the largest size_t; samples beyond the
    // signal read as zero.
    const double x = at >= offset && at < signal.size() ? signal[at] : 0.0;
    out.re[i] = x * (i < window.size() ? window[i] : 0.0);
  }
  (void)plan.forward(out.re, out.im);  // both arrays hold the plan's size
  return out;
}

void refine_partials(std::vector<Partial>& partials, std::span<const double> mid, double sample_rate,
                     std::int64_t centre) {
  const std::size_t length = mid.size();
  // Each limit is the next size plus its hop, 8192 + 1024 and 16384 + 2048, so the largest
  // transform whose two frames both fit is chosen.
  const std::size_t n = length < 9216 ? 4096 : (length < 18432 ? 8192 : 16384);
  const std::size_t hop = n / 8;
  if (partials.empty() || length < n + hop) return;

  auto plan = AnalysisFft::make(n);
  if (!plan) return;  // n is a power of two
  const double nd = static_cast<double>(n);
  std::vector<double> window(n);
  for (std::size_t i = 0; i < n; ++i) window[i] = 0.5 - 0.5 * sin_turns(static_cast<double>(i) / nd + 0.25);

  const auto half = static_cast<std::int64_t>(n / 2);
  // Cannot wrap, as the length was checked above. Clamping to it keeps both frames inside the
  // signal.
  const auto last_start = static_cast<std::int64_t>(length - n - hop);
  const std::int64_t wanted = centre < half ? 0 : centre - half;
  const auto start = static_cast<std::size_t>(std::min(wanted, last_start));
  const LongFrame a = long_frame(mid, start, window, *plan);
  const LongFrame b = long_frame(mid, start + hop, window, *plan);
  auto magnitude = [&b](std::size_t k) { return std::sqrt(b.re[k] * b.re[k] + b.im[k] * b.im[k]); };

  // How far the long transform may move a partial: the tracker's frame
  // cannot place a sine closer than this.
  const double tolerance = 0.75 * sample_rate / kTrackFrameSize;
  const double b_centre = static_cast<double>(start + hop) + nd / 2.0;
  for (Partial& partial : partials) {
    const double f = partial.freq;
    const auto beta = common::saturating_nearest<std::int64_t>(nd * f / sample_rate);
    // Leaves room for the search two bins either way plus one more neighbour: beta = 3 reads down
    // to bin 0.
    if (beta < 3 || beta > half - 3) continue;
    auto p = static_cast<std::size_t>(beta);
    double best = magnitude(p);
    // The end is taken from beta because p moves during the loop.
    for (std::size_t k = p - 2; k <= static_cast<std::size_t>(beta) + 2; ++k) {
      const double v = magnitude(k);
      if (v > best) {
        best = v;
        p = k;
      }
    }
    // The loudest of the five bins may only be the slope of a peak outside them; such a partial
    // stays as tracked.
    if (!(best >= magnitude(p - 1) && best >= magnitude(p + 1))) continue;
    const double delta = tracker_advance_deviation(b.re[p], b.im[p], a.re[p], a.im[p], p);
    if (!(std::fabs(delta) < kMaxBinDeviation)) continue;
    const double pd = static_cast<double>(p);
    const double refined = sample_rate * (pd + delta) / nd;
    if (!(std::fabs(refined - f) <= tolerance)) continue;
    // A sine of amplitude A peaks at A * n / 4 under this window, half of n from the window's sum
    // and half again from the mirrored frequency. With n = 8192, a peak of 1024 means 0.5.
    const double amp = best * (4.0 / nd) / std::fabs(tracker_hann_response(delta));
    // Beyond 1.5 dB the long transform has likely caught a neighbour or a
    // changing level; the tracked mean is the safer amplitude then.
    const double ratio_db = 20.0 * log2_series(amp / std::max(static_cast<double>(partial.amp), 1e-30)) * kLog10Of2;
    // Only the amplitude depends on this test; phase and frequency are replaced either way.
    if (std::fabs(ratio_db) <= 1.5) partial.amp = static_cast<float>(amp);
    const double phi = phase_angle(b.im[p], b.re[p]);
    // pi * pd moves the phase from the frame's start to its middle, and the b_centre term takes it
    // back to sample 0 of the whole signal.
    const double turns =
        (kTrackPi * pd + phi + kTrackPi * delta / nd - kTrackTwoPi * (pd + delta) * b_centre / nd) / kTrackTwoPi;
    partial.phase = static_cast<float>(tracker_wrap(turns));
    partial.freq = static_cast<float>(refined);
  }
}

}  // namespace pellam
