#pragma once
// The Twin's controls: 24 panel rows, six rows for each of the three digital
// envelope generators, five filter rows and seven effect rows, each control
// reasoned against what the manual states.
//
// The names below are the ones the table builds; the Twin's owns-control
// predicate reads them from here, so the two cannot drift apart.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/tables/instance_rows.h"

namespace engine {

inline constexpr std::size_t kTwinPanelRowCount = 24;
inline constexpr std::size_t kTwinGeneratorCount = 3;
inline constexpr std::size_t kTwinEnvelopeRowCount = 6;
inline constexpr std::size_t kTwinFilterRowCount = 5;
inline constexpr std::size_t kTwinEffectRowCount = 7;
inline constexpr std::size_t kTwinTableSize = kTwinPanelRowCount + kTwinGeneratorCount * kTwinEnvelopeRowCount +
                                              kTwinFilterRowCount + kTwinEffectRowCount;

// The rows' names in table order.
std::span<const std::string_view, kTwinPanelRowCount> twin_panel_names();
std::span<const std::string_view, kTwinFilterRowCount> twin_filter_names();
std::span<const std::string_view, kTwinEffectRowCount> twin_effect_names();
// An envelope row's field, "attack" to "release": its name after the
// generator's head.
std::span<const std::string_view, kTwinEnvelopeRowCount> twin_envelope_fields();
// "deg1_"/"DEG1 " to "deg3_"/"DEG3 ", DEG1 first; the phrase says what the
// generator serves.
std::span<const RowInstance, kTwinGeneratorCount> twin_generators();

// Replaces the Twin's controls in the list by name and appends all 54: the
// panel rows, the envelope rows generator by generator, the filter rows and
// the effect rows. `figures` is the design's stated-figure list.
void twin_controls(std::vector<Control>& controls, std::span<const StatedFigure> figures);

}  // namespace engine
