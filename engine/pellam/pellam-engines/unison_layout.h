#pragma once
// Where each member of a source's unison stack sits for one block: its pitch
// offset (detune, chord tone or octave), pan, share of the level modulation
// and timbre offset. The voice applies pitch, pan and level; the engines place
// the timbre themselves from the same member position (unison_position).

#include <array>
#include <cstdint>
#include <optional>

#include "engine/pellam/pellam-params/param_bank.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

inline constexpr unsigned kUnisonMembers = 8;

struct UnisonSettings {
  float detune_mod = 0.0f;  // cents
  float spread_mod = 0.0f;
  float width_mod = 0.0f;
  float level_mod = 0.0f;
  float detune = 0.0f;  // 0..100 cents
  float spread = 0.0f;  // 0..1
  float width = 0.0f;   // 0..1
  // Bit k: k semitones above the key's root is in the scale; 0 when Off.
  std::uint16_t scale_mask = 0;
  std::uint8_t count = 1;
  std::uint8_t chord = 0;     // 0..11
  std::uint8_t key_root = 0;  // 0 C .. 11 B
  std::uint8_t mode = 0;      // 0 Detune, 1 Chord, 2 Octave
};

struct UnisonLayout {
  std::array<float, kUnisonMembers> pitch{};  // semitones
  std::array<float, kUnisonMembers> pan{};
  std::array<float, kUnisonMembers> level{};
  std::array<float, kUnisonMembers> timbre{};
  std::uint64_t count = 1;
};

// Members in a stack: 0 reads as 1, at most 8.
constexpr unsigned unison_members(unsigned count) { return count == 0 ? 1u : (count > kUnisonMembers ? kUnisonMembers : count); }

// Member i's place in a stack of `count`: -1 for the first, +1 for the last,
// 0 for a single member.
constexpr float unison_position(unsigned member, unsigned count) {
  const unsigned n = unison_members(count);
  if (n < 2) return 0.0f;
  return static_cast<float>(2 * member) / static_cast<float>(n - 1) - 1.0f;
}

// The interval moved to the nearest tone of the scale (ties downwards); whole
// octaves and an empty mask leave it alone.
std::int32_t quantise_interval(std::int32_t note, std::int32_t interval, std::int32_t root, std::uint16_t mask);

UnisonLayout unison_layout(const UnisonSettings& settings, std::int32_t note);

// The rows one source's unison settings are filled from.
struct UnisonRows {
  ParamRef uni;
  ParamRef unimode;
  ParamRef detune;
  ParamRef spread;
  ParamRef width;
  ParamRef chord;
  ParamRef lvl;
  ParamRef key_root;
};

// Source 1..3 of layer A or B; none when a row is missing or its slot is not
// below the table's row count.
std::optional<UnisonRows> bind_unison_rows(const ParamTableView& table, std::uint8_t part, unsigned source);

// The block's settings: base values from the bank, modulation offsets from
// the override layer. The scale mask comes from the key's scale, which the
// voice resolves with its quantiser.
UnisonSettings fill_unison_settings(const UnisonRows& rows, const BankView& view, std::uint16_t scale_mask);

}  // namespace pellam
