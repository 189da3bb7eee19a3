#pragma once
// The Sound's 81 sections: labelled units of its controls (a layer's mixer,
// one of its sources, a modulator, an effect unit, the macros...), the
// owner of each parameter key, and the test of whether a section is in use
// in a given Sound, which the dice and the randomiser ask before they touch
// a control. The table and the key index are built once, on first use, and
// read without locks afterwards; nothing here runs on the audio thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pellam {

// Stored and compared by number: the order is part of the format.
enum class SectionKind : std::uint8_t {
  Mixer = 0,
  Source = 1,
  Sub = 2,
  Noise = 3,
  Core = 4,
  Filter = 5,
  Amp = 6,
  Pattern = 7,
  Zone = 8,
  ModEnvelope = 9,
  Lfo = 10,
  Random = 11,
  Combiner = 12,
  Macros = 13,
  QuickControls = 14,
  XyPad = 15,
  Rack = 16,
  Effect = 17,
  Voices = 18,
  Tuning = 19,
  KeyScale = 20,
  Output = 21,
};

// Zone, quick controls, XY pad, racks, voices, tuning, key and scale and
// output: the dice skips their keys and the randomiser refuses them as its
// scope, since a random change there breaks the setup rather than the sound.
bool section_kind_closed_to_random(SectionKind kind);

inline constexpr std::uint8_t kSectionLayerA = 0;
inline constexpr std::uint8_t kSectionLayerB = 1;
inline constexpr std::uint8_t kSectionNoLayer = 2;

struct SoundSection {
  // For a layer's section it begins with the layer letter ("a.s2").
  std::string id;
  std::string label;
  SectionKind kind = SectionKind::Mixer;
  // Source 1-3, filter 1-2, modulator 1-8, rack 0-3 or effect slot 0-24;
  // 0 for the other kinds.
  std::uint8_t number = 0;
  std::uint8_t layer = kSectionNoLayer;
  // The key prefixes the section owns (key_under_prefix).
  std::vector<std::string> members;
};

inline constexpr std::size_t kSoundSectionCount = 81;

// A source's engine words and the engine code its "s{n}.engine" choice
// takes while it runs that engine (0 is off).
struct EngineGroup {
  std::string_view prefix;
  std::uint8_t engine = 0;
};
inline constexpr std::array<EngineGroup, 5> kEngineGroups = {{
    {"an", 1}, {"wt", 2}, {"smp", 3}, {"hm", 4}, {"md", 5},
}};

// The layer's core stage, each joined to the layer as "{l}.{name}".
inline constexpr std::array<std::string_view, 5> kCoreMembers = {"drv", "hp", "fb", "ana", "flt"};

struct NamedUnit {
  std::string_view id;
  std::string_view label;
};

// Chain order; the rack index is the position.
inline constexpr std::array<NamedUnit, 4> kRackSections = {{
    {"fxa", "Layer A rack"}, {"fxb", "Layer B rack"}, {"fxx", "Aux rack"}, {"fxm", "Master rack"},
}};

// Rack slot order: a rack slot value v (1..25) places the unit at v - 1.
inline constexpr std::size_t kEffectSlotCount = 25;
inline constexpr std::array<NamedUnit, kEffectSlotCount> kEffectSlots = {{
    {"eq1", "EQ 1"},
    {"eq2", "EQ 2"},
    {"comp1", "Compressor 1"},
    {"comp2", "Compressor 2"},
    {"mb1", "Multiband 1"},
    {"lim1", "Limiter 1"},
    {"sat1", "Saturation 1"},
    {"sat2", "Saturation 2"},
    {"verb1", "Reverb 1"},
    {"verb2", "Reverb 2"},
    {"delay1", "Delay 1"},
    {"delay2", "Delay 2"},
    {"dist1", "Distortion 1"},
    {"dist2", "Distortion 2"},
    {"lofi1", "Lo-fi 1"},
    {"chor1", "Chorus 1"},
    {"ens1", "Ensemble 1"},
    {"phas1", "Phaser 1"},
    {"flng1", "Flanger 1"},
    {"shift1", "Frequency shifter 1"},
    {"filt1", "Filter 1"},
    {"filt2", "Filter 2"},
    {"conv1", "Convolve 1"},
    {"util1", "Utility 1"},
    {"util2", "Utility 2"},
}};

// The 81 sections in their fixed order: twelve of layer A, the same twelve
// of layer B, then the 57 without a layer.
const std::vector<SoundSection>& sound_section_table();

// The first section whose id is the text, byte for byte; nullptr for none.
const SoundSection* section_by_name(std::string_view id);

// The first section, in table order, one of whose members covers the key
// (equals it, or is followed in it by "."): the rule that fixes each key's
// owner. nullptr when no member covers it.
const SoundSection* section_covering(std::string_view key);

// The owner of a key of the global parameter table, one lookup in the key
// index built from section_covering; nullptr for any other key.
const SoundSection* section_of_key(std::string_view key);

// One effect slot's place in the racks.
struct EffectPlacement {
  bool placed = false;
  // The last rack, in chain order, that selects the slot.
  std::uint8_t rack = 0;
};

// What is in use in one Sound, built for one question and dropped after.
struct SectionActivity {
  // One value per row of the global parameter table, in table order.
  std::vector<double> values;
  // The modulation sources the unmuted routes and the combiners they reach
  // use.
  std::set<std::string, std::less<>> used_sources;
  std::array<EffectPlacement, kEffectSlotCount> placement{};
};

// From the dense values and the Sound's route rows by slot 1-64.
SectionActivity section_activity(std::vector<double> values, const std::map<std::uint8_t, nlohmann::json>& routes);

// The key's value; 0 for a key that is no row of the global table.
double activity_value(const SectionActivity& activity, std::string_view key);

// The layer's "{l}.lay.on" is a row and at least 0.5.
bool activity_layer_on(const SectionActivity& activity, std::uint8_t layer);

// Whether the section is in use: its layer is on, and its unit is switched
// on, drives an unmuted route or sits in a rack that is on.
bool section_is_active(const SectionActivity& activity, const SoundSection& section);

// False only for a key of a source's engine words ("a.wt2.pos") while that
// source runs another engine or has no engine row.
bool key_is_active(const SectionActivity& activity, std::string_view key);

}  // namespace pellam
