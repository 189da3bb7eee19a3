#pragma once
// One oscillator of the Sextet voice: the mean of up to three switched
// waves at one phase, smoothed at the saw's wrap and the pulse's edges.

namespace engine {

// The saw morphs into the triangle as `shape` goes from 0 to 1; the pulse
// width is held to 0.1..0.9. The phase is in cycles and need not be
// wrapped; a step of 0 or less gives the unsmoothed waves. No wave on gives
// 0.
double sextet_osc_tick(bool saw_on, bool pulse_on, bool tri_on, double shape, double pulse_width,
                       double phase, double dt);

}  // namespace engine
