#pragma once
// The Split model's bucket-brigade style effect: one 8192-sample ring read
// by one, two or three taps swept by triangle LFOs, as a chorus, a phase or
// an ensemble. The three modes share the ring and the LFO phases, so a
// change of mode keeps both where they are. The tick runs per sample on the
// audio thread and allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

inline constexpr std::size_t kEnsembleLength = 8192;  // a power of two: indices are masked

// Delay bounds in seconds. The phase pair is swept between its depth-0 and
// depth-1 values by the depth.
struct EnsembleBounds {
  double chorus_min = 0.0;
  double chorus_max = 0.0;
  double ensemble_min = 0.0;
  double ensemble_max = 0.0;
  double phase_low_0 = 0.0;
  double phase_high_0 = 0.0;
  double phase_low_1 = 0.0;
  double phase_high_1 = 0.0;
};

struct EnsembleLine {
  std::vector<float> buffer;  // kEnsembleLength samples
  std::size_t write = 0;
  std::array<double, 3> phases{0.0, 1.0 / 3.0, 2.0 / 3.0};
  double sample_rate = 1.0;  // at least 1
  EnsembleBounds bounds;
};

// A zeroed ring at the rate (held at 1 or more; NaN gives 1).
EnsembleLine ensemble_line_new(double sample_rate, const EnsembleBounds& bounds);

inline constexpr std::uint64_t kEnsembleChorus = 1;
inline constexpr std::uint64_t kEnsemblePhase = 2;
inline constexpr std::uint64_t kEnsembleEnsemble = 3;

// Half the input plus half the mean of the taps. Any mode but 1, 2 or 3
// returns x and leaves the line untouched. Depth is held to [0, 1], NaN 0.
float ensemble_tick(EnsembleLine& line, float x, std::uint64_t mode, double depth);

}  // namespace engine
