#pragma once
// One row of the Pellam parameter table and the builder the row tables are
// made with. A row's position in the table is its slot in the parameter bank.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-dsp/param_law.h"

namespace pellam {

enum class RowKind : std::uint8_t { Continuous = 0, Toggle = 1, Choice = 2 };


// How a value is shown as text.
enum class ValueDisplay : std::uint8_t {
  Frequency = 0,
  FrequencyFixed = 1,
  FrequencySigned = 2,
  FrequencyOrOff = 3,
  Time = 4,
  Decibel = 5,
  DecibelSigned = 6,
  DecibelPerOctave = 7,
  Percent = 8,
  PercentSigned = 9,
  Cents = 10,
  Semitones = 11,
  Octaves = 12,
  Multiplier = 13,
  Degrees = 14,
  Count = 15,
  Note = 16,
  Choice = 17,
  Toggle = 18,
  Number = 19,
};

// Bits of ParamRow::flags.
namespace param_flags {
inline constexpr std::uint16_t kNotAutomated = 0x01;
inline constexpr std::uint16_t kVoiceSound = 0x02;
inline constexpr std::uint16_t kLevelPitch = 0x04;
inline constexpr std::uint16_t kVoiceSetup = 0x08;
inline constexpr std::uint16_t kNoVariation = 0x10;
inline constexpr std::uint16_t kChoiceRow = 0x20;
inline constexpr std::uint16_t kToggleRow = 0x40;
inline constexpr std::uint16_t kProject = 0x80;
// An on/off switch that no variation changes.
inline constexpr std::uint16_t kSwitch = kNoVariation | kToggleRow;
}  // namespace param_flags

struct ParamRow {
  // Dotted lower case; layer rows carry "a." or "b.".
  std::string key;
  std::string label;
  // The section the row was built in; for layer rows the layer letter first.
  std::string group;
  // Shown after the number; a leading '^' puts it before.
  std::string_view unit;
  // Labels of a choice row's positions (possibly fewer than its positions).
  std::vector<std::string_view> choices;
  std::string help;
  std::string try_text;
  double min = 0.0;
  double max = 1.0;
  double default_value = 0.0;
  std::uint16_t positions = 0;
  std::uint16_t flags = 0;
  RowKind kind = RowKind::Continuous;
  ParamLaw law = ParamLaw::Linear;
  // 0: moves only in whole steps; anything else blends continuously.
  std::uint8_t blend = 0;
  ValueDisplay display = ValueDisplay::Number;
  std::uint8_t digits = 0;
};

// Scope of the rows a builder is making.
inline constexpr std::uint8_t kScopeLayerA = 0;
inline constexpr std::uint8_t kScopeLayerB = 1;
inline constexpr std::uint8_t kScopeSound = 2;

struct RowBuilder {
  std::vector<ParamRow> rows;
  std::string section;
  std::uint8_t scope = kScopeSound;
};

// A row with the two texts, kind and display set and everything else at its
// start value (range 0..1, default 0).
ParamRow make_param_row(std::string_view key, std::string_view label, RowKind kind, ValueDisplay display);

// Completes the key and group from the builder's scope and section, appends
// the row and hands back the stored row for further touches (unit, digits,
// flags, blend). The reference is valid until the next push.
ParamRow& push_param_row(RowBuilder& builder, ParamRow row);

// "a.<key>" for layer A (0), "b.<key>" for any other layer value.
std::string layer_key(std::uint8_t layer, std::string_view key);

// (0, rest) for "a.rest", (1, rest) for "b.rest", else (2, key unchanged).
std::pair<std::uint8_t, std::string_view> split_layer_key(std::string_view key);

}  // namespace pellam
