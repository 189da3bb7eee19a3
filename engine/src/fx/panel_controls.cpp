/*
 * Turns a panel's wording into control records and converts values between a control's own scale
 * and a 0..1 travel. panel_controls_from_description picks a kind from each description, builds
 * the record, then makes its key unique against the records already listed. control_set_new stores
 * the normalised defaults once, so ranges and defaults have to be adjusted before it runs. Later
 * reads take an index from find_panel_control and a number from plain_value. Nothing here keeps
 * state between calls.
 */
#include "engine/src/fx/panel_controls.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

#include "common/saturating.h"

namespace engine {

namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::ranges::any_of(words,
                             [&](std::string_view w) { return text.find(w) != text.npos; });
}

// The match is case-sensitive; an empty word, or one such as "photo", gives kSourceOther.
std::uint8_t source_from_word(std::string_view word) {
  if (word == "recalled") return kSourceRecalled;
  if (word == "manual") return kSourceManual;
  return kSourceOther;
}

// NaN lands on 0 (the lower bound), like a knob with no reading.
float clamp_unit(float v) { return std::max(0.0f, std::min(v, 1.0f)); }

}  // namespace

// Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so walking
// bytes drops a non-ASCII character exactly as walking characters would.
std::string control_key_from_label(std::string_view label) {
  std::string key;
  bool previous_kept = false;
  for (char c : label) {
    const bool kept = is_ascii_alnum(c);
    if (kept) {
      // The separator waits for the next kept character, so none is left at either end: "(output
      // level)" gives "output_level" and "ECHO / NORMAL" gives "echo_normal".
      if (!previous_kept && !key.empty()) key += '_';
      key += ascii_lower(c);
    }
    previous_kept = kept;
  }
  return key;
}

// Words match as substrings and the first hit wins, so the order of the tests is part of the rule.
// A "slide switch" is a Selector when positions are listed and a Switch when not; a "slider
// switch" is Continuous, because "slider" is tested before "switch".
ControlKind classify_control_kind(std::string_view description, bool lists_positions) {
  std::string d(description);
  std::ranges::transform(d, d.begin(), ascii_lower);
  const bool trimmer = d.find("trimmer") != d.npos;
  // A trimmer stays a Trimmer even when it lists positions.
  if (lists_positions || trimmer) return trimmer ? ControlKind::Trimmer : ControlKind::Selector;
  if (contains_any(d, {"selector", "rotary switch", "position"})) return ControlKind::Selector;
  if (!d.empty() && d.front() >= '0' && d.front() <= '9') return ControlKind::Group;
  if (contains_any(d, {"group", "pair", "keys", "cluster", "bank"})) return ControlKind::Group;
  if (contains_any(d, {"knob", "dial", "potentiometer", "slider", "fader", "wheel", "encoder",
                       "pedal", "treadle", "joystick"})) {
    return ControlKind::Continuous;
  }
  // A footswitch is held back here and, with no other known word beside it, ends as Unclassified.
  if (d.find("switch") != d.npos && d.find("footswitch") == d.npos) return ControlKind::Switch;
  if (contains_any(d, {"lever", "rocker", "toggle"})) return ControlKind::Switch;
  return ControlKind::Unclassified;
}

PanelControl PanelControl::continuous(std::string_view label, ControlKind kind, float min,
                                      float max, float default_value, std::string_view unit) {
  return {.key = control_key_from_label(label),
          .label = std::string(label),
          .unit = std::string(unit),
          .positions = {},
          .min = min,
          .max = max,
          .default_value = default_value,
          .source = kSourceOther,
          .kind = kind};
}

PanelControl PanelControl::selector(std::string_view label, std::span<const std::string> positions,
                                    std::uint64_t default_position) {
  // The plain value is the position's index, so six positions span 0..5. The default is stored
  // unchecked; normalised_default clamps it to the travel.
  return {.key = control_key_from_label(label),
          .label = std::string(label),
          .unit = {},
          .positions = {positions.begin(), positions.end()},
          .min = 0.0f,
          .max = positions.empty() ? 0.0f : static_cast<float>(positions.size() - 1),
          .default_value = static_cast<float>(default_position),
          .source = kSourceOther,
          .kind = ControlKind::Selector};
}

std::vector<PanelControl> panel_controls_from_description(const PanelDescription& panel) {
  std::vector<PanelControl> controls;
  controls.reserve(panel.items.size());
  for (const PanelItem& item : panel.items) {
    const ControlKind kind = classify_control_kind(item.description, !item.positions.empty());
    PanelControl control;
    if (kind == ControlKind::Selector) {
      control = PanelControl::selector(item.label, item.positions, 0);
      // A selector known only by its wording gets two places, 0 and 1; the 0..0 travel of an empty
      // list would hold it at 0.
      if (item.positions.empty()) control.max = 1.0f;
    } else {
      const bool centred = kind == ControlKind::Continuous || kind == ControlKind::Trimmer;
      control = PanelControl::continuous(item.label, kind, 0.0f, 1.0f, centred ? 0.5f : 0.0f);
    }
    control.source = source_from_word(item.source.empty() ? panel.source : item.source);

    const std::string base = control.key;
    // Each candidate is checked against the whole list so far, so a number already taken by
    // another label is skipped. Two items labelled "MIC VOLUME" become mic_volume and
    // mic_volume_2.
    for (unsigned n = 2; find_panel_control(controls, control.key); ++n) {
      control.key = base + "_" + std::to_string(n);
    }
    controls.push_back(std::move(control));
  }
  return controls;
}

float normalised_default(const PanelControl& control) {
  // An empty travel would divide by zero below.
  if (control.min == control.max) return 0.0f;
  return clamp_unit((control.default_value - control.min) / (control.max - control.min));
}

float plain_value(const PanelControl& control, float normalised) {
  const float plain = control.min + clamp_unit(normalised) * (control.max - control.min);
  switch (control.kind) {
    case ControlKind::Switch:
    case ControlKind::Selector:
    case ControlKind::Unclassified:
      // A six-position selector at 0.5 works out at 2.5 and lands on position 3.
      return common::round_half_away(plain);
    case ControlKind::Continuous:
    case ControlKind::Trimmer:
    case ControlKind::Group:
      break;
  }
  return plain;
}

ControlSet control_set_new(std::vector<PanelControl> controls) {
  ControlSet set{.controls = std::move(controls), .values = {}};
  set.values.reserve(set.controls.size());
  // Reads set.controls because the parameter has already been moved from.
  for (const PanelControl& control : set.controls) set.values.push_back(normalised_default(control));
  return set;
}

std::optional<std::size_t> find_panel_control(std::span<const PanelControl> controls,
                                        std::string_view key) {
  const auto it = std::ranges::find(controls, key, &PanelControl::key);
  if (it == controls.end()) return std::nullopt;
  return static_cast<std::size_t>(it - controls.begin());
}

}  // namespace engine
