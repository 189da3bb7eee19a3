#pragma once
// The touch plate and the low-pass gate of a plate-style patch. Their
// states hold no heap memory, so a voice is reset by assignment.

#include <array>
#include <cstdint>
#include <limits>
#include <variant>

#include "engine/src/dsp/voice_filters.h"
#include "engine/src/models/modular/module/module_io.h"
#include "engine/src/models/modular/module/module_kind.h"

namespace engine {

inline constexpr std::size_t kPlatePads = 6;

// Six touch pads: each keeps the voltage it last gave, for holding.
struct PlateTouchState {
  std::array<double, kPlatePads> last_voltage{};
  double sum = 0.0;  // the glided sum of the pads
  std::uint32_t pulse = 0;  // samples of the touch pulse still to give
  bool touched = false;  // last sample's touch
  // The note the held key's pad was last found for, and that pad.
  double pad_note = std::numeric_limits<double>::quiet_NaN();
  std::size_t pad = 0;
};

// A gate whose level falls slowly, and two identical low-pass sections in
// series that it can close.
struct PlateLpgState {
  double level = 0.0;
  VoiceBiquad first;
  VoiceBiquad second;
  // The angular frequency the sections were last designed for: the design
  // depends on nothing else, so an unchanged one keeps the coefficients.
  double designed_w = 0.0;
  bool designed = false;
  // The level the filter's opening was last worked out for and the power
  // of two it gave, kept while the level stays the same.
  double opened_level = std::numeric_limits<double>::quiet_NaN();
  double opening = 0.0;
};

using PlateDsp = std::variant<PlateTouchState, PlateLpgState>;

PlateDsp plate_state_new(ModuleKind kind);

// One sample of the touch plate: pads from the parameters, the pad of the
// voice's note pressed while its gate is on.
void plate_touch_tick(PlateTouchState& state, double sample_rate, const ModuleIo& io, double note,
                      double gate);

// One sample of the low-pass gate.
void plate_lpg_tick(PlateLpgState& state, double sample_rate, const ModuleIo& io);

// One sample of a plate module; the touch plate reads the context's note
// and gate.
void plate_module_tick(ModuleKind kind, PlateDsp& state, const ModuleIo& io,
                       const SampleContext& context);

}  // namespace engine
