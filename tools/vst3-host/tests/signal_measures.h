#pragma once
// What the render tests read off a rendered stereo signal: where a note
// starts and the pitch that sounds.

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace vst3host::testing {

// The frames' sum of left and right, each frame's change from the one
// before: the change brings out a note's start over whatever already rings
// low and steady.
inline std::vector<double> stereo_change(std::span<const float> interleaved) {
  const std::size_t frames = interleaved.size() / 2;
  std::vector<double> out(frames, 0.0);
  double before = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double mid = static_cast<double>(interleaved[2 * i]) + static_cast<double>(interleaved[2 * i + 1]);
    out[i] = i == 0 ? 0.0 : mid - before;
    before = mid;
  }
  return out;
}

// The frame in [from, to) where the signal's energy rises most: the one
// whose next `window` frames hold the most energy for the energy of the
// `window` frames before it. A note's attack puts it a few milliseconds
// past the note's start.
inline std::size_t steepest_rise(std::span<const double> signal, std::size_t from, std::size_t to,
                                 std::size_t window) {
  std::vector<double> sum(signal.size() + 1, 0.0);
  for (std::size_t i = 0; i < signal.size(); ++i) sum[i + 1] = sum[i] + signal[i] * signal[i];
  from = std::max(from, window);
  to = std::min(to, signal.size() - std::min(signal.size(), window));
  constexpr double kFloor = 1e-12;
  std::size_t best = from;
  double best_ratio = -1.0;
  for (std::size_t t = from; t < to; ++t) {
    const double ratio = (sum[t + window] - sum[t] + kFloor) / (sum[t] - sum[t - window] + kFloor);
    if (ratio > best_ratio) {
      best_ratio = ratio;
      best = t;
    }
  }
  return best;
}

// The spans between a channel's rising zero crossings in [from, to)
// (frames, each crossing placed between its two samples).
struct Periods {
  std::size_t count = 0;
  double mean = 0.0;
  double shortest = 0.0;
  double longest = 0.0;
};

inline Periods zero_crossing_periods(std::span<const float> interleaved, std::size_t channel, std::size_t from,
                                     std::size_t to) {
  Periods p;
  to = std::min(to, interleaved.size() / 2);
  double last = -1.0;
  double total = 0.0;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) {
    const double a = interleaved[2 * (i - 1) + channel];
    const double b = interleaved[2 * i + channel];
    if (!(a < 0.0 && b >= 0.0)) continue;
    const double at = static_cast<double>(i - 1) + a / (a - b);
    if (last >= 0.0) {
      const double span = at - last;
      p.shortest = p.count == 0 ? span : std::min(p.shortest, span);
      p.longest = std::max(p.longest, span);
      total += span;
      ++p.count;
    }
    last = at;
  }
  if (p.count > 0) p.mean = total / static_cast<double>(p.count);
  return p;
}

}  // namespace vst3host::testing
