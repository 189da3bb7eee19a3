/*
 * Wraps the phase once, adds up the switched-on waves at that point and divides by how many there
 * were.
 */
#include "engine/src/dsp/sextet_oscillator.h"

#include <algorithm>
#include <cmath>

#include "engine/src/dsp/oscillators.h"

namespace engine {

double sextet_osc_tick(bool saw_on, bool pulse_on, bool tri_on, double shape, double pulse_width,
                       double phase, double dt) {
  const double p = wrap_phase(phase);
  // Unlike the shared triangle this one starts at its peak.
  const double tri = 4.0 * std::fabs(p - 0.5) - 1.0;
  double sum = 0.0;
  int count = 0;
  if (saw_on) {
    // Shape is not held to 0..1 here; a value outside would push one weight below zero.
    sum += shape * tri + (1.0 - shape) * polyblep_saw(p, dt);
    ++count;
  }
  if (pulse_on) {
    sum += polyblep_pulse(p, dt, std::clamp(pulse_width, 0.1, 0.9));
    ++count;
  }
  if (tri_on) {
    sum += tri;
    ++count;
  }
  return count == 0 ? 0.0 : sum / count;
}

}  // namespace engine
