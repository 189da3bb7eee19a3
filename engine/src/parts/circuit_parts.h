#pragma once
// A circuit part as the manual prints it (R12, "4.7k") read into a value in
// its base unit (ohm, farad, henry), and the kind of part a designator
// stands for, which decides how the part ages. Pure functions of their
// inputs; nothing here keeps state.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/documents/manual_model.h"

namespace engine {

struct PartValue {
  std::string unit;  // "ohm", "farad", "henry" or empty
  std::string text;  // trimmed, taper mark included
  double value = 0.0;
  std::optional<char> taper;  // 'a', 'B', ... as written

  bool operator==(const PartValue&) const = default;
};

enum class PartKind : std::uint8_t {
  ElectrolyticCapacitor = 0,
  FilmCapacitor = 1,
  FixedResistor = 2,
  VariableResistor = 3,
  Transistor = 4,
  Switch = 5,
  Other = 6,
  // A part read from the manual, left for the ageing model to classify.
  Unclassified = 255,
};

struct DesignPart {
  std::string name;  // trimmed, ASCII upper case
  PageList pages;
  std::string block;
  std::optional<std::string> value_text;
  std::optional<PartValue> value;

  bool operator==(const DesignPart&) const = default;
};

struct PartEntry {
  std::string name;
  std::string block;
  PageList pages;  // ascending, each once
  std::optional<std::string> value_text;
  std::optional<PartValue> value;
  std::string stage;
  // The manual component list the entry was drawn from; empty for nominal
  // parts.
  std::span<const ModelComponent> components;
  PartKind kind = PartKind::Unclassified;
};

// The run of ASCII letters that opens the text; empty when it opens with a
// blank or a digit.
std::string_view leading_letters(std::string_view text);

// None when the text is empty, does not read as a number with a known
// suffix, or gives a value that is not finite and above 0. A bare number
// on a capacitor is in microfarads.
std::optional<PartValue> parse_part_value(std::string_view designator, std::string_view value_text);

// The part of the designator (compared trimmed and upper-cased), valued
// from the first of its components whose value is usable; none when no
// component bears the designator.
std::optional<DesignPart> design_part(std::span<const ModelComponent> components,
                                      std::string_view designator);

// The parts of one manual block, each designator once, sorted by name.
std::vector<PartEntry> valued_parts_of_block(std::span<const ModelComponent> components,
                                             std::string_view stage, std::string_view block);

// The parts that stand for a stage whose block the manual values none,
// named "Q·filter (nominal)" and so on; none for stages without such parts.
std::vector<PartEntry> nominal_parts(std::string_view stage, std::string_view block);

PartKind part_kind(std::string_view designator, std::optional<std::string_view> value_text,
                   const std::optional<PartValue>& value);

}  // namespace engine
