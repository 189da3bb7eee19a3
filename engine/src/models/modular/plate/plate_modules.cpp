#include "engine/src/models/modular/plate/plate_modules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/saturating.h"

namespace engine {

namespace {

// A touch's pulse lasts 5 ms.
constexpr double kPlatePulseSeconds = 0.005;
// A pressure above this threshold at sensitivity 0 counts as a touch; full
// sensitivity lowers it by kPlateSensSpan to 0.1.
constexpr double kPlateThresholdAtZero = 0.6;
constexpr double kPlateSensSpan = 0.5;
// The glide input adds this many seconds per volt.
constexpr double kPlateGlidePerVolt = 0.4;
// A pad gives twice its voltage parameter.
constexpr double kPlatePadScale = 2.0;
// The voice's key presses pad (note - 60) mod 6.
constexpr std::int64_t kPlateFirstPadNote = 60;
// Both the filter's top and the gate's open setting.
constexpr double kPlateNyquistShare = 0.45;
constexpr double kPlateMinCutoff = 10.0;
// The gate's level opens the filter by three octaves.
constexpr double kPlateLevelOctaves = 3.0;
// Twice the Q of 1/sqrt(2): a flat low-pass.
constexpr double kPlateTwiceQ = 1.41421356;
// Below this DC gain the design is left unscaled rather than blown up.
constexpr double kPlateTinyGain = 1e-12;

// Lower bound first, then upper: crossed bounds give the upper one instead
// of the undefined result std::clamp has there.
double plate_clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// The pad a held key presses, 0..5 for every note.
std::size_t plate_key_pad(double note) {
  const std::int64_t key = common::saturating_nearest<std::int64_t>(note);
  // 60 is a multiple of 6, so it drops out of the remainder; subtracting it
  // first could overflow at the saturated ends.
  static_assert(kPlateFirstPadNote % static_cast<std::int64_t>(kPlatePads) == 0);
  const auto pads = static_cast<std::int64_t>(kPlatePads);
  return static_cast<std::size_t>(((key % pads) + pads) % pads);
}

// The flat low-pass at angular frequency w, normalised by a0, with the b's
// scaled to unity gain at 0 Hz.
void plate_lowpass_design(VoiceBiquad& section, double w) {
  const double c = std::cos(w);
  const double alpha = std::sin(w) / kPlateTwiceQ;
  const double a0 = 1.0 + alpha;
  double b0 = (1.0 - c) / 2.0 / a0;
  double b1 = (1.0 - c) / a0;
  double b2 = (1.0 - c) / 2.0 / a0;
  const double a1 = -2.0 * c / a0;
  const double a2 = (1.0 - alpha) / a0;
  const double gain = (b0 + b1 + b2) / (1.0 + a1 + a2);
  if (std::fabs(gain) > kPlateTinyGain) {
    b0 /= gain;
    b1 /= gain;
    b2 /= gain;
  }
  section.b0 = b0;
  section.b1 = b1;
  section.b2 = b2;
  section.a1 = a1;
  section.a2 = a2;
}

}  // namespace

PlateDsp plate_state_new(ModuleKind kind) {
  if (kind == ModuleKind::PlateLpg) return PlateLpgState{};
  return PlateTouchState{};
}

void plate_touch_tick(PlateTouchState& state, double sample_rate, const ModuleIo& io, double note,
                      double gate) {
  namespace port = plate_touch_port;
  if (io.out.size() <= port::out::kPls) return;

  std::array<double, kPlatePads> pressure{};
  for (std::size_t i = 0; i < kPlatePads; ++i) {
    pressure[i] = plate_clamp(io.param_at(port::param::kP1 + i), 0.0, 1.0);
  }
  if (gate > 0.5) {
    if (!(note == state.pad_note)) {
      state.pad_note = note;
      state.pad = plate_key_pad(note);
    }
    pressure[state.pad] = 1.0;
  }

  const double threshold =
      kPlateThresholdAtZero - kPlateSensSpan * plate_clamp(io.param_at(port::param::kSens), 0.0, 1.0);
  const bool holding = io.param_at(port::param::kMode) >= 0.5 ||
                       (!io.in.empty() && io.in_at(port::in::kHld) > 0.5);

  bool touched = false;
  double pads_total = 0.0;
  for (std::size_t i = 0; i < kPlatePads; ++i) {
    double v = 0.0;
    if (pressure[i] > threshold) {
      v = kPlatePadScale * io.param_at(port::param::kV1 + i);
      state.last_voltage[i] = v;
      touched = true;
    } else if (holding) {
      v = state.last_voltage[i];
    }
    io.out[port::out::kO1 + i] = v;
    pads_total += v;
  }

  double glide = io.param_at(port::param::kGlide);
  if (io.in.size() >= 2) glide += kPlateGlidePerVolt * std::max(io.in_at(port::in::kGld), 0.0);
  glide = std::max(glide, 0.0);
  const double c = glide > 0.0 ? 1.0 - std::exp(-1.0 / std::max(glide * sample_rate, 1.0)) : 1.0;
  state.sum += (pads_total - state.sum) * c;
  io.out[port::out::kSum] = state.sum;

  io.out[port::out::kPrs] = *std::max_element(pressure.begin(), pressure.end());
  io.out[port::out::kGat] = touched ? 1.0 : 0.0;

  if (touched && !state.touched) {
    state.pulse = common::saturating_ceil<std::uint32_t>(kPlatePulseSeconds * sample_rate);
  }
  if (state.pulse > 0) {
    --state.pulse;
    io.out[port::out::kPls] = 1.0;
  } else {
    io.out[port::out::kPls] = 0.0;
  }
  state.touched = touched;
}

void plate_lpg_tick(PlateLpgState& state, double sample_rate, const ModuleIo& io) {
  namespace port = plate_lpg_port;
  if (io.out.size() <= port::out::kOut) return;

  const double cv_in = io.in.size() < 2 ? 0.0 : io.in_at(port::in::kCv);
  double e = plate_clamp(io.param_at(port::param::kCv) * cv_in * 2.0, 0.0, 1.0);
  const double response = io.param_at(port::param::kResp);
  if (response > 0.0 && e < state.level) {
    e += (state.level - e) * std::exp(-1.0 / (std::max(sample_rate, 1.0) * response));
  }
  state.level = e;

  const std::int64_t mode = common::saturating_nearest<std::int64_t>(io.param_at(port::param::kMode));
  const double top = kPlateNyquistShare * sample_rate;
  if (mode != 0 && !(e == state.opened_level)) {
    state.opened_level = e;
    state.opening = std::exp2(kPlateLevelOctaves * e);
  }
  const double cutoff =
      mode == 0 ? top
                : std::min(top, std::max(kPlateMinCutoff, state.opening * io.param_at(port::param::kCut)));
  const double w = 2.0 * std::numbers::pi * plate_clamp(cutoff, 1.0, top) / sample_rate;
  // Equal w (NaN never is) gives the same coefficients bit for bit.
  if (!state.designed || w != state.designed_w) {
    plate_lowpass_design(state.first, w);
    plate_lowpass_design(state.second, w);
    state.designed_w = w;
    state.designed = true;
  }

  const double x = io.in.empty() ? 0.0 : io.in_at(port::in::kIn);
  const double filtered = biquad_section_tick(state.second, biquad_section_tick(state.first, x));
  io.out[port::out::kOut] = (mode == 2 ? 1.0 : e) * filtered;
}

void plate_module_tick(ModuleKind kind, PlateDsp& state, const ModuleIo& io,
                       const SampleContext& context) {
  switch (kind) {
    case ModuleKind::PlateTouch:
      if (auto* touch = std::get_if<PlateTouchState>(&state)) {
        plate_touch_tick(*touch, context.sample_rate, io, context.note, context.gate);
      }
      break;
    case ModuleKind::PlateLpg:
      if (auto* lpg = std::get_if<PlateLpgState>(&state)) plate_lpg_tick(*lpg, context.sample_rate, io);
      break;
    default:
      break;
  }
}

}  // namespace engine
