#pragma once
// The short dotted keys a Sound document uses besides parameter keys: the
// owners of drawn data ("lfo.2", "a.aenv", "mod.17", "b.f1"), the point and
// stage keys inside them ("lfo.2.pt5x", "a.aenv.st3l") and the modulation
// sources routes name. Keys compare byte for byte, case-sensitively and
// untrimmed; a key that fits no form is none, and the caller decides what to
// say. A key that owns drawn data of one kind is never read as another.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-model/material_target.h"

namespace pellam {

// The key equals the prefix or lies under it after a ".": "a.s1" holds
// "a.s1" and "a.s1.lvl" but not "a.s10". Locks, section copies and route
// drops all mean this by a prefix.
bool key_under_prefix(std::string_view key, std::string_view prefix);

// The one-letter layer words "a" and "b", exactly.
bool is_layer_word(std::string_view part);

// The kinds of drawn data; the order is the kind's number, 0 to 8.
enum class DrawnKind : std::uint8_t {
  Lfo = 0,
  Envelope = 1,
  Route = 2,
  Shape = 3,
  SampleMask = 4,
  Velocity = 5,
  Filter = 6,
  Spectrum = 7,
  Combiner = 8,
};

// One coordinate of one point of an LFO shape, or one field of one stage of
// an envelope.
struct PointKey {
  std::string owner;        // the key's first two parts: "lfo.2", "a.aenv"
  std::uint32_t index = 0;  // point 1..64 or stage 1..32
  bool is_point = false;    // false: an envelope stage
  char coordinate = 'x';    // 'x' or 'y' for a point, 't' or 'l' for a stage
  friend bool operator==(const PointKey&, const PointKey&) = default;
};

// The kind of drawn data the key owns.
std::optional<DrawnKind> parse_control_key(std::string_view key);

std::optional<PointKey> parse_point_key(std::string_view key);

// One of the 55 keys of the modulation sources' table (pellam-mod's).
bool is_mod_source(std::string_view key);

// The source's label ("CC D", "Mod lane A"); a key that is no source is its
// own label.
std::string source_label(std::string_view key);

// "mac.m1" to "mac.m8", "xy.x" and "xy.y": ten of the sources.
bool is_macro_or_xy_key(std::string_view key);

// The slot of "mod.{slot}.amount" with the slot in plain decimal 1..64 (no
// sign, no leading zero), else none.
std::optional<std::uint8_t> parse_mod_amount_key(std::string_view key);

}  // namespace pellam
