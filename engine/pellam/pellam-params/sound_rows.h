#pragma once
// The rows that exist once per Sound rather than once per layer: layer mode,
// the modulation sources, route depths, macros, quick controls, XY pad,
// voices, tuning, key and scale, output, and the four effect racks.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/pellam/pellam-params/param_row.h"

namespace pellam {

// The sound-wide rows are table rows 0 .. kSoundWideRowCount - 1, ahead of
// the layer rows.
inline constexpr std::size_t kSoundWideRowCount = 251;

// Appends every sound-wide row in table order. The builder must be in the
// sound scope (no key takes a layer prefix); its section is left at
// "Master rack".
void build_sound_wide_rows(RowBuilder& builder);

// A sound-wide row written as data. `name` is the key, or the key's last
// piece for rows repeated per instance. A choice row's positions follow from
// `max`, so they can never disagree with it. The row keeps views of `unit`
// and `choices`, so both must live as long as the table.
struct SoundRowSpec {
  std::string_view name{};
  std::string_view label{};
  RowKind kind = RowKind::Continuous;
  double min = 0.0;
  double max = 1.0;
  double default_value = 0.0;
  std::string_view unit{};
  ParamLaw law = ParamLaw::Linear;
  ValueDisplay display = ValueDisplay::Number;
  std::uint8_t digits = 0;
  std::uint16_t flags = 0;
  std::uint8_t blend = 0;
  std::span<const std::string_view> choices{};
};

// Pushes one row made from `spec` under `key` with the builder's section.
ParamRow& push_sound_row(RowBuilder& builder, std::string_view key, const SoundRowSpec& spec);

}  // namespace pellam
