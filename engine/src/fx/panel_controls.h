#pragma once
// The front panel of a modelled effect unit as a list of controls, each with
// its value kept normalised to 0..1 beside it. The units' circuit code finds
// a control by key and turns its value into a circuit quantity; the rules
// here (kinds from the panel's wording, keys from its labels, plain values)
// are shared so that every unit reads a panel the same way.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class ControlKind : std::uint8_t {
  Continuous = 0,
  Switch = 1,
  Selector = 2,
  Unclassified = 3,
  Trimmer = 4,
  Group = 5,
};

// Where a control's description comes from.
inline constexpr std::uint8_t kSourceManual = 0;
inline constexpr std::uint8_t kSourceOther = 1;
inline constexpr std::uint8_t kSourceRecalled = 2;

struct PanelControl {
  std::string key;  // unique within its list
  std::string label;
  std::string unit;
  std::vector<std::string> positions;  // a selector's printed positions
  float min = 0.0f;
  float max = 1.0f;
  float default_value = 0.0f;
  std::uint8_t source = kSourceOther;
  ControlKind kind = ControlKind::Unclassified;

  static PanelControl continuous(std::string_view label, ControlKind kind, float min, float max,
                                 float default_value, std::string_view unit = {});
  static PanelControl selector(std::string_view label, std::span<const std::string> positions,
                               std::uint64_t default_position);

  bool operator==(const PanelControl&) const = default;
};

struct PanelItem {
  std::string label;
  std::string description;  // the kind of control in words: "rotary selector"
  std::vector<std::string> positions;
  std::string source;  // empty: the panel's word
};

struct PanelDescription {
  std::string id;
  std::string name;
  std::string source;  // "photo", "manual", "recalled", ...
  std::vector<PanelItem> items;
};

// The i-th value, in 0..1, belongs to the i-th control.
struct ControlSet {
  std::vector<PanelControl> controls;
  std::vector<float> values;
};

// Lower-case ASCII letters and digits of the label, each run of anything
// else between two kept characters becoming one "_".
std::string control_key_from_label(std::string_view label);

ControlKind classify_control_kind(std::string_view description, bool lists_positions);

// One record per item, in order, keys made unique with "_2", "_3", ...
std::vector<PanelControl> panel_controls_from_description(const PanelDescription& panel);

// Where the control's default sits on its travel, 0..1; 0 when the travel
// is empty.
float normalised_default(const PanelControl& control);

// The value on the control's own scale; switches, selectors and
// unclassified controls land on whole numbers.
float plain_value(const PanelControl& control, float normalised);

// The controls with every value at its normalised default.
ControlSet control_set_new(std::vector<PanelControl> controls);

// The first control of that key.
std::optional<std::size_t> find_panel_control(std::span<const PanelControl> controls,
                                        std::string_view key);

}  // namespace engine
