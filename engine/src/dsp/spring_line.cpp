#include "engine/src/dsp/spring_line.h"

#include <bit>

#include "engine/src/dsp/numeric_conversions.h"

namespace engine {

SpringLine line_trio_line_new(double sample_rate) {
  // The tank never asks above 768 kHz; holding the rate there keeps an
  // infinite or absurd rate from asking for an unbounded line (and the
  // power of two from overflowing).
  const double rate = sample_rate > 768000.0 ? 768000.0 : sample_rate;
  SpringLine line;
  line.stride = std::bit_ceil(saturating_u64(rate * 0.01875) + 64);
  line.mask = line.stride - 1;
  line.segment_samples.assign(kSpringSegments * line.stride, 0.0f);
  line.current_gains.fill(0.9);
  line.target_gains.fill(0.9);
  return line;
}

}  // namespace engine
