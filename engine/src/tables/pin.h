#pragma once
// The Pin's controls: two oscillators' mix rows, the panel rows, the 256 pins
// of its matrix and five last rows. The matrix's names are one constant
// table fixed at compile time: the voice reads a pin's name for every socket
// on every render, so the names must be there without a lock, a first-use
// build or an allocation.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/tables/instance_rows.h"

namespace engine {

inline constexpr std::size_t kPinMatrixSize = 16;
inline constexpr std::size_t kPinNameCount = kPinMatrixSize * kPinMatrixSize;

// The matrix's rows, the sources, in order.
inline constexpr auto kPinSources = std::to_array<std::string_view>(
    {"Input 1", "Input 2", "Osc 1 sine", "Osc 1 pulse", "Osc 2 sine", "Osc 2 pulse", "Osc 3 ramp",
     "Osc 3 square", "Noise", "Ring mod", "Filter", "Reverb", "Env signal", "Trapezoid", "Stick X",
     "Stick Y"});
// The matrix's columns, the destinations, in order.
inline constexpr auto kPinDestinations = std::to_array<std::string_view>(
    {"Out 1", "Out 2", "Filter in", "Ring in A", "Ring in B", "Reverb in", "Env in", "Osc 1 freq",
     "Osc 2 freq", "Osc 3 freq", "Osc 1 shape", "Osc 2 shape", "Filter freq", "Response",
     "Env decay", "Out level"});
static_assert(kPinSources.size() == kPinMatrixSize && kPinDestinations.size() == kPinMatrixSize);

namespace pin_detail {

inline constexpr std::size_t kPinNameLength = 6;  // "pm", the row's two digits, the column's two
using PinNameText = std::array<char, kPinNameLength>;

consteval std::array<PinNameText, kPinNameCount> pin_name_texts() {
  std::array<PinNameText, kPinNameCount> texts{};
  for (std::size_t k = 0; k < kPinNameCount; ++k) {
    const std::size_t row = k / kPinMatrixSize;
    const std::size_t column = k % kPinMatrixSize;
    texts[k] = {'p',
                'm',
                static_cast<char>('0' + row / 10),
                static_cast<char>('0' + row % 10),
                static_cast<char>('0' + column / 10),
                static_cast<char>('0' + column % 10)};
  }
  return texts;
}

inline constexpr std::array<PinNameText, kPinNameCount> kPinNameTexts = pin_name_texts();

consteval std::array<std::string_view, kPinNameCount> pin_name_views() {
  std::array<std::string_view, kPinNameCount> views{};
  for (std::size_t k = 0; k < kPinNameCount; ++k) views[k] = {kPinNameTexts[k].data(), kPinNameLength};
  return views;
}

}  // namespace pin_detail

// Entry row * 16 + column names the pin from source `row` to destination
// `column`: "pm0000" ... "pm1515".
inline constexpr std::array<std::string_view, kPinNameCount> kPinNames = pin_detail::pin_name_views();

// The pin from source `row` to destination `column`; empty outside the
// matrix, so a reader on the audio thread never throws.
constexpr std::string_view pin_name(std::size_t row, std::size_t column) {
  if (row >= kPinMatrixSize || column >= kPinMatrixSize) return {};
  return kPinNames[row * kPinMatrixSize + column];
}

// The two oscillators whose mix rows the table expands, oscillator 1 first;
// each instance's phrase is the oscillator's number.
inline constexpr auto kPinOscillators = std::to_array<RowInstance>({
    {"osc1_", "OSC 1 ", "1"},
    {"osc2_", "OSC 2 ", "2"},
});
// The mix rows' own names, after an oscillator's head.
std::span<const std::string_view> pin_mix_row_names();
// The names of the panel rows and the five last rows, in table order.
std::span<const std::string_view> pin_panel_row_names();

// Replaces the Pin's controls in the list by name and appends them: the mix
// rows, the panel rows, the matrix pins row by row, the five last rows.
void pin_controls(std::vector<Control>& controls);

}  // namespace engine
