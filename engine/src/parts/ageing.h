#pragma once
// How the years an instrument has lived wear its parts, and what the worn
// parts do to the sound. The drift of each part is spread by a figure drawn
// from its name and the vintage's seed, so one instrument always ages the
// same way and two instruments of one design age differently.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/src/commands/instrument_records.h"
#include "engine/src/parts/circuit_parts.h"

namespace engine {

struct ControlTrim {
  double scale = 1.0;
  double offset = 0.0;
  double gain = 1.0;

  friend bool operator==(const ControlTrim&, const ControlTrim&) = default;
};

// What the voices read of a design's parts and history. The defaults are
// the neutral values: a character that changes nothing.
struct CircuitCharacter {
  double decay_scale = 1.0;     // multiplies envelope decay times
  double detune_cents = 0.0;    // added to every note's tuning
  double vibrato_rate = 0.0;    // Hz
  double vibrato_depth = 0.0;   // cents
  double amp_bleed = 0.0;       // share passing a closed amplifier
  double resonance_loss = 0.0;  // share of filter resonance lost
  double dropout_period = 0.0;  // seconds
  double dropout_width = 0.0;   // seconds
  std::map<std::string, ControlTrim, std::less<>> control_trims;

  friend bool operator==(const CircuitCharacter&, const CircuitCharacter&) = default;
};

// One control's wear on the panel: how often it was turned and how long the
// instrument was played wear its track, and the panel conductor's health sets
// its gain.
struct PanelControlRecord {
  std::string name;
  std::optional<std::string> net;
  std::string domain = "panel";
  std::uint64_t uses = 0;
  double scale = 1.0;
  double offset = 0.0;
  double gain = 1.0;

  friend bool operator==(const PanelControlRecord&, const PanelControlRecord&) = default;
};

// 1.0 for a temperate or unknown climate; the text is trimmed and
// lower-cased first.
double climate_factor(std::string_view climate);

// Fifty years in a temperate climate make 1. Negative or NaN years count
// as none.
double age(const Vintage& vintage);

// In [0.5, 1.5): the same name and seed always give the same figure.
double spread(std::string_view name, std::uint64_t seed);

// Panel trims are kept with or without a vintage; the sound fields stay
// neutral unless the vintage gives an age above 0.
CircuitCharacter age_circuit(const std::optional<Vintage>& vintage,
                             std::span<const PartEntry> parts,
                             std::span<const PanelControlRecord> panel_records);

}  // namespace engine
