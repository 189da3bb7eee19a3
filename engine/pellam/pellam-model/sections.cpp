/*
 * Lays out the fixed table of sections, finds which section owns a key, and judges which sections
 * and keys are in use for a given set of values and routes. The table is built first; the key
 * index is derived from it by asking covering_position for each parameter row, so table order
 * decides ownership. For activity, section_activity stores the values, then collects the used
 * modulation sources and the effect placements, and section_is_active and key_is_active answer
 * from that snapshot. Values are looked up by key through known_value, which tells a missing row
 * from a stored zero.
 */
#include "engine/pellam/pellam-model/sections.h"

#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

#include "common/saturating.h"
#include "engine/pellam/pellam-mod/mod_sources.h"
#include "engine/pellam/pellam-model/control_keys.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-params/param_row.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {

namespace sections_detail {

using Json = nlohmann::json;

// Modulators without a layer, in table order after the layers.
struct ModulatorFamily {
  std::string_view prefix;
  std::string_view label;
  SectionKind kind;
  std::uint8_t count;
};
// Ids are the prefix, a dot and a number from 1, as in "lfo.3". The counts add up to 20 of the 57
// sections without a layer; changing one shifts every later table position and has to be matched
// in kSoundSectionCount.
constexpr ModulatorFamily kModulators[] = {
    {"env", "Mod ", SectionKind::ModEnvelope, 4},
    {"lfo", "LFO ", SectionKind::Lfo, 8},
    {"rnd", "Random ", SectionKind::Random, 4},
    {"cmb", "Combiner ", SectionKind::Combiner, 4},
};

// Sound-wide sections that sit between the modulators and the racks, and
// after the effect units.
constexpr std::pair<NamedUnit, SectionKind> kPanelsBeforeRacks[] = {
    {{"mac", "Macros"}, SectionKind::Macros},
    {{"qc", "Quick controls"}, SectionKind::QuickControls},
    {{"xy", "XY pad"}, SectionKind::XyPad},
};
constexpr std::pair<NamedUnit, SectionKind> kPanelsAfterEffects[] = {
    {{"vox", "Voices"}, SectionKind::Voices},     {{"zone", "Layer mode"}, SectionKind::Zone},
    {{"tun", "Tuning"}, SectionKind::Tuning},     {{"key", "Key and Scale"}, SectionKind::KeyScale},
    {{"out", "Output"}, SectionKind::Output},
};

// Combiner chains feeding combiners are followed this many levels deep.
constexpr int kCombinerPasses = 4;

std::string joined(std::string_view a, std::string_view b) {
  std::string text(a);
  text.append(b);
  return text;
}

SoundSection section_of(std::string id, std::string label, SectionKind kind, std::uint8_t number,
                        std::uint8_t layer, std::vector<std::string> members) {
  return SoundSection{std::move(id), std::move(label), kind, number, layer, std::move(members)};
}

// A section of one unit that owns exactly its own id.
SoundSection sole_section(std::string_view id, std::string label, SectionKind kind, std::uint8_t number) {
  return section_of(std::string(id), std::move(label), kind, number, kSectionNoLayer, {std::string(id)});
}

// Adds the twelve sections of one layer. Ids, labels and members are all built from the layer's
// prefix, so both layers get the same sections in the same order.
void push_layer_sections(std::vector<SoundSection>& table, std::uint8_t layer) {
  const std::string l = layer == kSectionLayerA ? "a." : "b.";
  const std::string title = layer == kSectionLayerA ? "Layer A " : "Layer B ";
  const auto unit = [&](std::string_view name, std::string_view label, SectionKind kind, std::uint8_t number,
                        std::vector<std::string> members) {
    table.push_back(section_of(joined(l, name), joined(title, label), kind, number, layer, std::move(members)));
  };
  unit("lay", "Mixer", SectionKind::Mixer, 0, {l + "lay"});
  for (std::uint8_t n = 1; n <= 3; ++n) {
    const std::string digit = std::to_string(n);
    // A source owns its own keys and those of each engine that carries its digit: source 2 of
    // layer A owns "a.s2", "a.an2", "a.wt2", "a.smp2", "a.hm2" and "a.md2".
    std::vector<std::string> members{l + "s" + digit};
    for (const EngineGroup& group : kEngineGroups) members.push_back(joined(l, group.prefix) + digit);
    unit("s" + digit, "S" + digit, SectionKind::Source, n, std::move(members));
  }
  unit("sub", "Sub", SectionKind::Sub, 0, {l + "sub"});
  unit("noi", "Noise", SectionKind::Noise, 0, {l + "noi"});
  // The id "a.core" is only a name here: the section owns "a.drv", "a.hp", "a.fb", "a.ana" and
  // "a.flt", not keys under "a.core".
  std::vector<std::string> core;
  for (const std::string_view name : kCoreMembers) core.push_back(joined(l, name));
  unit("core", "Core", SectionKind::Core, 0, std::move(core));
  unit("f1", "Filter 1", SectionKind::Filter, 1, {l + "f1"});
  unit("f2", "Filter 2", SectionKind::Filter, 2, {l + "f2"});
  // The amp section also owns the "aenv" keys, which have no section of their own.
  unit("amp", "Amp", SectionKind::Amp, 0, {l + "amp", l + "aenv"});
  unit("pat", "Pattern", SectionKind::Pattern, 0, {l + "pat"});
  unit("zone", "Zone", SectionKind::Zone, 0, {l + "zone"});
}

std::vector<SoundSection> build_table() {
  std::vector<SoundSection> table;
  table.reserve(kSoundSectionCount);
  push_layer_sections(table, kSectionLayerA);
  push_layer_sections(table, kSectionLayerB);
  for (const ModulatorFamily& family : kModulators) {
    for (std::uint8_t n = 1; n <= family.count; ++n) {
      const std::string digit = std::to_string(n);
      table.push_back(sole_section(joined(family.prefix, ".") + digit, joined(family.label, digit), family.kind, n));
    }
  }
  for (const auto& [panel, kind] : kPanelsBeforeRacks) table.push_back(sole_section(panel.id, std::string(panel.label), kind, 0));
  // Racks and effects are numbered from 0, unlike sources, filters and modulators, because the
  // number doubles as an index: section_is_active uses an effect's number directly in the
  // placement array.
  for (std::size_t i = 0; i < kRackSections.size(); ++i) {
    table.push_back(sole_section(kRackSections[i].id, std::string(kRackSections[i].label), SectionKind::Rack,
                                 static_cast<std::uint8_t>(i)));
  }
  for (std::size_t i = 0; i < kEffectSlots.size(); ++i) {
    table.push_back(sole_section(kEffectSlots[i].id, std::string(kEffectSlots[i].label), SectionKind::Effect,
                                 static_cast<std::uint8_t>(i)));
  }
  for (const auto& [panel, kind] : kPanelsAfterEffects) table.push_back(sole_section(panel.id, std::string(panel.label), kind, 0));
  return table;
}

struct KeyHash {
  using is_transparent = void;
  // Together with std::equal_to<> this lets the index be searched with a string_view without
  // building a std::string for each lookup.
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};
using KeyIndex = std::unordered_map<std::string, std::uint8_t, KeyHash, std::equal_to<>>;

// Walks the table in order and stops at the first member that covers the key, so an earlier
// section wins if two could claim it. The cost grows with the table, which is why rows of the
// parameter table go through the index instead.
std::optional<std::size_t> covering_position(std::string_view key) {
  const std::vector<SoundSection>& table = sound_section_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    for (const std::string& member : table[i].members) {
      if (key_under_prefix(key, member)) return i;
    }
  }
  return std::nullopt;
}

KeyIndex build_key_index() {
  KeyIndex index;
  for (const ParamRow& row : param_table()) {
    if (const std::optional<std::size_t> position = covering_position(row.key)) {
      // A position fits in 8 bits because the table has 81 entries; a table of more than 256 would
      // need a wider type. Rows that no section covers get no entry, and section_of_key then gives
      // nullptr for them.
      index.emplace(row.key, static_cast<std::uint8_t>(*position));
    }
  }
  return index;
}

const KeyIndex& key_index() {
  static const KeyIndex index = build_key_index();
  return index;
}

// The key's value when it is a row, else none.
std::optional<double> known_value(const SectionActivity& activity, std::string_view key) {
  const std::optional<std::uint16_t> index = param_index(key);
  // The bounds test covers a values vector shorter than the parameter table: its missing rows read
  // as unknown.
  if (!index || *index >= activity.values.size()) return std::nullopt;
  return activity.values[*index];
}

bool known_at_least_half(const SectionActivity& activity, std::string_view key) {
  const std::optional<double> value = known_value(activity, key);
  // Exactly 0.5 counts as on, while NaN fails the comparison and counts as off.
  return value && *value >= 0.5;
}

// Rounded to the nearest whole number, halves away from zero; NaN and
// negative values read as 0, the far ends saturate.
std::int64_t whole_count(double value) {
  const std::int64_t whole = common::saturating_nearest<std::int64_t>(value);
  return whole < 0 ? 0 : whole;
}

// Anything other than layer A gives "b.", kSectionNoLayer included, so a caller must not use the
// result for a section without a layer.
std::string layer_prefix(std::uint8_t layer) { return layer == kSectionLayerA ? "a." : "b."; }

std::set<std::string, std::less<>> used_sources_of(const std::map<std::uint8_t, Json>& routes,
                                                   const SectionActivity& activity) {
  std::set<std::string, std::less<>> used;
  for (const auto& [slot, row] : routes) {
    if (!row.is_object()) continue;
    // Only a boolean true mutes a route; a "mute" of another type leaves the route counted.
    if (const auto mute = row.find("mute"); mute != row.end() && mute->is_boolean() && mute->get<bool>()) continue;
    for (const char* member : {"src", "srcB", "via"}) {
      const auto found = row.find(member);
      if (found != row.end() && found->is_string()) used.insert(found->get<std::string>());
    }
  }
  // The worst case is a chain running down the numbers, since each pass visits them upwards. With
  // only cmb.4 routed, fed by cmb.3, then cmb.2, then cmb.1, the first three passes add cmb.3,
  // cmb.2 and cmb.1, and the fourth reads the inputs of cmb.1. The fixed number of passes also
  // ends combiners that feed each other in a loop.
  for (int pass = 0; pass < kCombinerPasses; ++pass) {
    for (int n = 1; n <= 4; ++n) {
      const std::string combiner = "cmb." + std::to_string(n);
      if (!used.contains(combiner)) continue;
      for (const char* input : {".srca", ".srcb"}) {
        const std::int64_t v = whole_count(activity_value(activity, combiner + input));
        // Input choices count from 1, so a value of 3 picks kModSourceKeys[2]. A value of 0, a
        // missing row or a number past the end adds nothing.
        if (v >= 1 && v <= static_cast<std::int64_t>(kModSourceCount)) {
          used.insert(std::string(kModSourceKeys[static_cast<std::size_t>(v - 1)]));
        }
      }
    }
  }
  return used;
}

void place_effects(SectionActivity& activity) {
  for (std::size_t rack = 0; rack < kRackSections.size(); ++rack) {
    const std::string id(kRackSections[rack].id);
    const std::optional<double> on = known_value(activity, id + ".on");
    // "Not below one half", so a NaN switch still counts as on.
    if (!on || *on < 0.5) continue;
    for (int position = 1; position <= 3; ++position) {
      const std::optional<double> slot = known_value(activity, id + ".slot" + std::to_string(position));
      const std::int64_t w = slot ? whole_count(*slot) : 0;
      if (w < 1 || w > static_cast<std::int64_t>(kEffectSlotCount)) continue;
      // Slot values count from 1: a value of 9 marks placement[8], which is "verb1". Racks are
      // visited in chain order and each write replaces the one before, so a unit chosen in two
      // racks keeps the later one.
      activity.placement[static_cast<std::size_t>(w - 1)] = EffectPlacement{true, static_cast<std::uint8_t>(rack)};
    }
  }
}

// The engine code named by the first word of a layer key's rest, when that
// word is an engine word with exactly one source digit after it.
std::optional<std::pair<std::uint8_t, char>> engine_word(std::string_view word) {
  for (const EngineGroup& group : kEngineGroups) {
    // The exact length rejects both "wt" and "wt12".
    if (word.size() != group.prefix.size() + 1 || !word.starts_with(group.prefix)) continue;
    const char digit = word.back();
    // The digit test keeps the core member "ana" from being taken for engine word "an" with a
    // source number.
    if (digit >= '0' && digit <= '9') return std::pair{group.engine, digit};
  }
  return std::nullopt;
}

}  // namespace sections_detail

bool section_kind_closed_to_random(SectionKind kind) {
  switch (kind) {
    case SectionKind::Zone:
    case SectionKind::QuickControls:
    case SectionKind::XyPad:
    case SectionKind::Rack:
    case SectionKind::Voices:
    case SectionKind::Tuning:
    case SectionKind::KeyScale:
    case SectionKind::Output:
      return true;
    // A kind added to the enum without a case above counts as open to random changes.
    default:
      return false;
  }
}

const std::vector<SoundSection>& sound_section_table() {
  // Built on the first call and never changed, so the section pointers handed out by the lookups
  // below stay valid for as long as the program uses them.
  static const std::vector<SoundSection> table = sections_detail::build_table();
  return table;
}

const SoundSection* section_by_name(std::string_view id) {
  for (const SoundSection& section : sound_section_table()) {
    if (section.id == id) return &section;
  }
  return nullptr;
}

const SoundSection* section_covering(std::string_view key) {
  const std::optional<std::size_t> position = sections_detail::covering_position(key);
  return position ? &sound_section_table()[*position] : nullptr;
}

const SoundSection* section_of_key(std::string_view key) {
  const sections_detail::KeyIndex& index = sections_detail::key_index();
  const auto found = index.find(key);
  return found == index.end() ? nullptr : &sound_section_table()[found->second];
}

SectionActivity section_activity(std::vector<double> values, const std::map<std::uint8_t, nlohmann::json>& routes) {
  SectionActivity activity;
  activity.values = std::move(values);
  // The values must be in place before this call and the next, since both read switches and
  // choices from activity.
  activity.used_sources = sections_detail::used_sources_of(routes, activity);
  sections_detail::place_effects(activity);
  return activity;
}

double activity_value(const SectionActivity& activity, std::string_view key) {
  // A missing row and a stored 0 look alike here; code that must tell them apart uses known_value.
  return sections_detail::known_value(activity, key).value_or(0.0);
}

bool activity_layer_on(const SectionActivity& activity, std::uint8_t layer) {
  return sections_detail::known_at_least_half(activity, sections_detail::layer_prefix(layer) + "lay.on");
}

bool section_is_active(const SectionActivity& activity, const SoundSection& section) {
  using sections_detail::known_at_least_half;
  const bool layered = section.layer == kSectionLayerA || section.layer == kSectionLayerB;
  // A layer that is off makes all its sections inactive, even the mixer, core and amp that
  // otherwise always count as in use.
  if (layered && !activity_layer_on(activity, section.layer)) return false;
  const std::string l = sections_detail::layer_prefix(section.layer);
  const std::string number = std::to_string(section.number);
  switch (section.kind) {
    case SectionKind::Mixer:
    case SectionKind::Core:
    case SectionKind::Amp:
    case SectionKind::Macros:
      return true;
    case SectionKind::Source: {
      const std::optional<double> engine = sections_detail::known_value(activity, l + "s" + number + ".engine");
      // An engine value of 0.4 rounds to 0 and is off, while 0.5 rounds to 1 and is on. NaN is
      // excluded first because it compares unequal to 0.
      return engine && !std::isnan(*engine) && common::round_half_away(*engine) != 0.0;
    }
    case SectionKind::Sub:
      return known_at_least_half(activity, l + "sub.on");
    case SectionKind::Noise:
      return known_at_least_half(activity, l + "noi.on");
    case SectionKind::Pattern:
      return known_at_least_half(activity, l + "pat.on");
    case SectionKind::Filter:
      return known_at_least_half(activity, l + "f" + number + ".on");
    case SectionKind::ModEnvelope:
    case SectionKind::Lfo:
    case SectionKind::Random:
    case SectionKind::Combiner:
      // Matches the section id against the route's source text byte for byte, so ids such as
      // "lfo.3" must stay spelled like the source keys.
      return activity.used_sources.contains(section.id);
    case SectionKind::Effect:
      // The number is checked before it is used as an index. An effect needs both a place in a
      // rack that is on and its own switch on.
      return section.number < kEffectSlotCount && activity.placement[section.number].placed &&
             activity_value(activity, section.id + ".on") >= 0.5;
    // What falls through here are the same kinds that section_kind_closed_to_random names.
    default:
      return false;
  }
}

// For "a.wt2.pos" the word is "wt2", which gives engine 2 and source '2', so the key is active
// when "a.s2.engine" rounds to 2. Keys that are not engine keys count as active, and the layer's
// own switch is not consulted.
bool key_is_active(const SectionActivity& activity, std::string_view key) {
  const auto [layer, rest] = split_layer_key(key);
  if (layer != kScopeLayerA && layer != kScopeLayerB) return true;
  const std::string_view word = rest.substr(0, rest.find('.'));
  if (word.size() < 2) return true;
  const auto group = sections_detail::engine_word(word);
  if (!group) return true;
  // The source digit is kept as a character, so adding it to the string appends "2" and not a
  // character code.
  const std::string engine_key = sections_detail::layer_prefix(layer) + "s" + group->second + ".engine";
  const std::optional<double> engine = sections_detail::known_value(activity, engine_key);
  return engine && sections_detail::whole_count(*engine) == group->first;
}

}  // namespace pellam
