#pragma once
// The controls any design offers from what its manual states: tempo, tuning,
// the reference pitch, the gate, the envelope, the modulation oscillator,
// voices, modes, the wheel, the octave range, steps, six knobs and the
// waveform selector. Model tables applied afterwards replace what they
// define.

#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

struct ManualControls {
  std::vector<Control> controls;
  // The figures the controls were read from, kept for later readers.
  std::vector<StatedFigure> figures;
};

// Never fails: a manual that states nothing still gives the controls that
// have ranges of the engine's own; the others are left out.
ManualControls manual_controls(const ManualModel& manual);

}  // namespace engine
