#pragma once
// The Wave model's controls and its stage notes. The table models all 37
// panel controls (the manual's model lists their spans among its unknowns)
// and cites the manual for the three it states a figure for: the oscillator
// levels, the noise level and the filter slope. The stage notes say, for
// each kind of stage the model's parts stand for, what the manual's model
// names for it and what the engine does instead; the design puts them on
// the Wave model's parts once the table is built.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/catalogue/stage_kinds.h"
#include "engine/src/controls/control.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

// The notes of a stage of that kind, in order; none for a kind the model
// has no note for (accent, output, and every kind past the mixer but the
// clock).
std::optional<std::vector<std::string>> mixer_stage_note(StageKind kind);

inline constexpr std::size_t kWaveRowCount = 37;

// The table's names in table order: what the Wave model's voice owns.
std::span<const std::string_view, kWaveRowCount> wave_control_names();

// Replaces the Wave model's controls in the list by name and appends the 37
// rows, reading the manual's stated values for the filter slope, the
// waveform generator count and the CV amplifier count.
void wave_controls(std::vector<Control>& controls, const ManualModel& manual);

}  // namespace engine
