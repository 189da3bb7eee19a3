#pragma once
// One LFO instance: a phase accumulator drawing one of eight shapes, in one
// of four modes, with fade-in and smoothing. A Global LFO has one instance in
// the plan, a Per voice LFO one in every voice's context; the passes decide
// which instance runs, when it restarts and when it is released.

#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "engine/pellam/pellam-core/curve_point.h"
#include "engine/pellam/pellam-mod/bank_layer.h"
#include "engine/pellam/pellam-mod/compiled_routes.h"

namespace pellam {

// Shapes, modes and restarts as their rows number them.
inline constexpr std::uint8_t kLfoSine = 0;
inline constexpr std::uint8_t kLfoTriangle = 1;
inline constexpr std::uint8_t kLfoSaw = 2;
inline constexpr std::uint8_t kLfoRamp = 3;
inline constexpr std::uint8_t kLfoSquare = 4;
inline constexpr std::uint8_t kLfoSampleHold = 5;
inline constexpr std::uint8_t kLfoSmoothRandom = 6;
inline constexpr std::uint8_t kLfoDrawn = 7;

inline constexpr std::uint8_t kLfoLoop = 0;
inline constexpr std::uint8_t kLfoOneShot = 1;
inline constexpr std::uint8_t kLfoEnvelope = 2;
inline constexpr std::uint8_t kLfoEnvelopeLoop = 3;

inline constexpr std::uint8_t kLfoFree = 0;
inline constexpr std::uint8_t kLfoNote = 1;
inline constexpr std::uint8_t kLfoBar = 2;

// The control period's settings, resolved from the LFO's rows.
struct LfoSettings {
  float rate = 2.0f;    // Hz, 0.01..100, when not synced
  float phase = 0.0f;   // start phase in turns, 0..1
  float fade = 0.0f;    // seconds, 0..20
  float smooth = 0.0f;  // seconds, 0..1
  std::uint8_t div = 4;
  std::uint8_t shape = kLfoSine;
  std::uint8_t mode = kLfoLoop;
  std::uint8_t trig = kLfoNote;
  bool sync = false;
  bool global = false;
};

// Offsets that routes put on the points of a drawn LFO shape: x plain,
// y in half-units (the y range is twice the target's).
struct LfoPointBlock {
  std::array<float, kMaxCurvePoints> dx{};
  std::array<float, kMaxCurvePoints> dy{};
  bool live = false;
};

struct LfoInput {
  LfoSettings settings;
  double bar_seconds = 0.0;    // since the last bar line
  double clock_seconds = 0.0;  // since the host's sample count began
  const LfoShape* shape = nullptr;
  const LfoPointBlock* points = nullptr;
  float rate = 0.0f;  // effective cycles per second, tempo sync resolved
};

struct LfoState {
  double position = 0.0;  // phase in cycles, not wrapped
  double elapsed = 0.0;   // seconds since the start, for the fade
  std::int64_t cycle = 0; // cycle at which the random pair last moved
  double end = std::numeric_limits<double>::infinity();
  std::uint64_t rng = 0;
  float current = 0.0f;
  float next = 0.0f;
  float output = 0.0f;
  bool released = false;
  bool started = false;
  // The smoothing factor and the step and time constant it was worked out
  // for: the passes step by one control period again and again, so it is
  // rarely worked out twice.
  double smooth_dt = 0.0;
  double smooth_time = 0.0;
  double smooth_factor = 0.0;

  // Moves the instance on by dt seconds; the output lies in -1..1.
  float advance(const LfoInput& input, double dt);
  // advance by dt for the control period, and the period's per-sample
  // values: lanes[0] the new output, lanes[i] what i further advances of
  // `step` seconds on a copy would give, with the bar and clock read i steps
  // on, to the bit.
  void advance_lanes(const LfoInput& input, double dt, double step, ControlLanes& lanes);
  // The owner's duties: a restart starts the instance afresh at its next
  // advance; a release (once) lets an Envelope mode run to its end.
  void restart();
  void release();
};

// The value of a drawn cycle at phase x in [0, 1): the segment from the last
// point wraps round to the first.
float cycle_points_eval(std::span<const CurvePoint> points, float x);

}  // namespace pellam
