/*
 * Turns a list of parts, an instrument's age and its panel records into the figures the voices
 * read. age_circuit copies the panel trims first, then gives each part a spread from its name and
 * the seed, and age_part sorts the wear into pools by stage. The means of those pools become sound
 * fields, some held to limits, and an empty pool leaves its field neutral. No state outlasts a
 * call, so equal inputs in the same order give equal results.
 */
#include "engine/src/parts/ageing.h"

#include <algorithm>
#include <array>

#include "engine/src/documents/name_helpers.h"

namespace engine {
namespace {

// A plain mean, summed in visiting order so that two runs agree to the bit.
struct AgeingPool {
  double sum = 0.0;
  std::size_t count = 0;

  void add(double figure) {
    sum += figure;
    ++count;
  }
  bool empty() const { return count == 0; }
  // With nothing added this is 0 / 0, so callers ask empty() first.
  double mean() const { return sum / static_cast<double>(count); }
};

struct AgeingPools {
  AgeingPool envelope;
  AgeingPool resistor;
  AgeingPool trimmer;
  AgeingPool amplifier;
  AgeingPool filter;
  bool switch_chosen = false;
};

// Below this age contacts have not yet oxidised enough to drop out.
constexpr double kDropoutAge = 0.6;
constexpr double kDropoutPeriod = 2.0;

bool names_a_trimmer(std::string_view name) {
  return name.size() >= 2 && (name[0] == 'T' || name[0] == 't') && (name[1] == 'M' || name[1] == 'm');
}

void age_part(PartKind kind, std::string_view stage, std::string_view name, double s, double a,
              AgeingPools& pools, CircuitCharacter& character) {
  switch (kind) {
    case PartKind::ElectrolyticCapacitor:
      // A dried-out capacitor cannot lose more than nine tenths of its charge.
      if (stage == "envelope") pools.envelope.add(std::min(s * 0.2 * a, 0.9));
      return;
    case PartKind::FixedResistor:
      if (stage == "oscillator") pools.resistor.add(s * 0.02 * a);
      return;
    case PartKind::VariableResistor:
      // The kind covers other variable resistors too, so the name must start with TM for the wear
      // to count.
      if (stage == "oscillator" && names_a_trimmer(name)) pools.trimmer.add(s * 3.0 * a);
      return;
    case PartKind::Transistor:
      if (stage == "envelope") pools.envelope.add(s * 0.05 * a);
      if (stage == "amplifier") pools.amplifier.add(s * 0.02 * a);
      if (stage == "filter") pools.filter.add(s * 0.1 * a);
      return;
    case PartKind::Switch:
      // One worn switch is enough to be heard; a second would only blur it.
      if (stage == "oscillator" && a >= kDropoutAge && !pools.switch_chosen) {
        character.dropout_period = kDropoutPeriod;
        // Taking off 0.5, less than kDropoutAge, gives the first drop-outs some width already: 0.2
        // ms at age 0.6 and 1 ms at age 1, for a spread of 1.
        character.dropout_width = s * (a - 0.5) * 0.002;
        pools.switch_chosen = true;
      }
      return;
    case PartKind::FilmCapacitor:
    case PartKind::Other:
    case PartKind::Unclassified:
      return;
  }
}

}  // namespace

double climate_factor(std::string_view climate) {
  const std::string key = ascii_lower(trim_white_space(climate));
  if (key == "dry" || key == "arid") return 0.6;
  if (key == "damp" || key == "humid") return 1.4;
  if (key == "tropical") return 1.8;
  return 1.0;
}

double age(const Vintage& vintage) {
  const double years = vintage.years > 0.0 ? vintage.years : 0.0;
  // 25 years in a tropical climate make 0.5 x 1.8 = 0.9.
  return years / 50.0 * climate_factor(vintage.climate);
}

// An FNV-1a hash of the name is joined with the seed and mixed by the SplitMix64 finaliser; the
// top 53 bits become a fraction added to 0.5. Changing any constant or step here changes how
// existing instruments age.
double spread(std::string_view name, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : name) {
    // The cast keeps bytes above 127 from being sign-extended where char is signed, which would
    // make the hash differ between platforms.
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  std::uint64_t z = (h ^ seed) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  return 0.5 + static_cast<double>(z >> 11) * 0x1.0p-53;
}

CircuitCharacter age_circuit(const std::optional<Vintage>& vintage,
                             std::span<const PartEntry> parts,
                             std::span<const PanelControlRecord> panel_records) {
  CircuitCharacter character;
  for (const PanelControlRecord& record : panel_records) {
    if (record.scale == 1.0 && record.offset == 0.0 && record.gain == 1.0) continue;
    // Of several records for one control that are not neutral, the last wins.
    character.control_trims.insert_or_assign(record.name,
                                              ControlTrim{record.scale, record.offset, record.gain});
  }
  if (!vintage) return character;
  const double a = age(*vintage);
  if (!(a > 0.0)) return character;

  AgeingPools pools;
  for (const PartEntry& part : parts) {
    // A kind already set wins. The nominal capacitor needs this: with no parsed value it would
    // count as film, which does not wear here.
    const PartKind kind = part.kind != PartKind::Unclassified
                              ? part.kind
                              : part_kind(part.name, part.value_text, part.value);
    const double s = spread(part.name, vintage->seed);
    // Parts with no value text do not wear; nominal_parts writes a text of its own and so gets
    // past this.
    if (!part.value_text) continue;
    age_part(kind, part.stage, part.name, s, a, pools, character);
  }

  // A lone electrolytic at age 1 with a spread of 1 loses 0.2, so decays shrink to 0.8 of their
  // length.
  if (!pools.envelope.empty()) character.decay_scale = std::max(1.0 - pools.envelope.mean(), 0.1);
  if (!pools.resistor.empty()) character.detune_cents = -100.0 * pools.resistor.mean();
  if (!pools.trimmer.empty()) {
    character.vibrato_rate = 0.05;
    character.vibrato_depth = pools.trimmer.mean();
  }
  if (!pools.amplifier.empty()) character.amp_bleed = std::min(pools.amplifier.mean(), 0.2);
  if (!pools.filter.empty()) character.resonance_loss = std::min(pools.filter.mean(), 0.6);
  return character;
}

}  // namespace engine
