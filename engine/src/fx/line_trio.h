#pragma once
// The console's spring tank: three springs of about 300 mm, each a waveguide
// of sixteen segments (eight out to the far end, eight back) with dispersion
// all-passes, a low-pass and a gain per segment, tapped in the middle of the
// round trip. A felt damper at 0.78 of the length shortens the tail; its
// pressure is the console's spring pressure control.
//
// Everything a tank needs is sized by line_trio_new, off the audio thread;
// configure and process touch only that storage, so a pressure change in the
// middle of a block allocates nothing.

#include <array>
#include <cstddef>
#include <utility>

#include "engine/src/dsp/spring_line.h"

namespace engine {

inline constexpr std::size_t kLineTrioSprings = 3;

struct LineTrio {
  std::array<SpringLine, kLineTrioSprings> springs;
  double rate = 8000.0;      // held to 8000..768000
  double last_amount = -1.0;  // the pressure of the last configure; -1 before the first
  // Input shaping: a two-pole 5 kHz low-pass, then a 90 Hz high-pass.
  double s1 = 0.0;
  double s2 = 0.0;
  double s3 = 0.0;
  // The input's saturation in the voices' fast tanh, or exact (the tests'
  // reference, with the springs' chains in doubles).
  bool exact = false;
};

// The one-pole shares of the input low-pass and high-pass and of the output
// high-pass, for the tank's own (held) rate. The stage keeps them.
struct SpringShaping {
  double c5000 = 0.0;
  double c90 = 0.0;
  double c30 = 0.0;
};

// Three springs for a stage rate held to 8000..768000 Hz (a rate that is not
// a number gives 8000). The tank is not configured yet: its owner configures
// it (pressure 0) before the first sample.
LineTrio line_trio_new(double stage_rate);

SpringShaping spring_shaping_new(double tank_rate);

// Sets every spring's timing, dispersion, damping and gain targets for a
// damper pressure (held to 0..1) and remembers the held pressure. The first
// configure sets the gains at once; later ones only move the targets, and
// the gains glide there. A pressure that is not a finite number changes
// nothing, so a bad setting cannot reach the springs.
void line_trio_configure(LineTrio& trio, double pressure);

// One stereo sample of the tank for one sample of the spring send: the
// springs are reconfigured first when the pressure (held to 0..1) moved by
// more than 1e-9.
// The output high-pass states are the stage's, one per side. A drive that is
// not a number gives the springs silence rather than poisoning their lines.
std::pair<double, double> line_trio_process(LineTrio& trio, double pressure, double send_left,
                                            double send_right, double drive,
                                            const SpringShaping& shaping, double& high_pass_left,
                                            double& high_pass_right);

// One sample through one spring: returns the tap in the middle of the round
// trip (the output of segment 7) and keeps the end's inverted output as the
// next sample's feedback. A line whose storage does not match its stride
// (one never built by line_trio_line_new) gives silence.
double spring_line_step(SpringLine& line, double input);

}  // namespace engine
