#pragma once
// Binding the settings of the modulators, macros, XY pad, quick controls and
// route depths to their parameter rows. A missing row is no error: the
// setting keeps a fixed fallback value, so a Sound built against an older
// table still modulates.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-mod/mod_sources.h"
#include "engine/pellam/pellam-params/param_bank.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

inline constexpr std::size_t kRouteSlotCount = 64;

// Strict numbers (drawn-point destinations): digits only, no sign, no
// leading zero but "0" itself. Lenient numbers (row classification): an
// optional "+", digits, leading zeros allowed. Both refuse an empty text, a
// lone sign and anything past 64 bits.
enum class KeyNumbers : std::uint8_t { Strict, Lenient };
std::optional<std::uint64_t> parse_key_number(std::string_view text, KeyNumbers grammar);

// The row "<prefix>.<setting>": its slot and default when the table has it,
// else the fallback with no slot.
BoundValue resolve_key(const ParamTableView& table, std::string_view prefix, std::string_view setting, float fallback);
// The same, but a missing row is an error carrying the key.
std::expected<BoundValue, std::string> resolve_key_strict(const ParamTableView& table, std::string_view prefix,
                                                          std::string_view setting);

struct EnvKeys {
  BoundValue a, d, s, r, curve;
};
struct LfoKeys {
  BoundValue rate, sync, div, shape, mode, poly, trig, phase, fade, smooth;
};
struct RandomKeys {
  BoundValue type, rate, steps, chance, smooth;
};
struct CombinerKeys {
  BoundValue op, amt, srca, srcb;
  // The combiner's own number, 0 for cmb.1.
  std::uint32_t number = 0;
};

// Amp-envelope fallbacks for a prefix of more than three characters ending
// in "aenv", mod-envelope fallbacks otherwise.
EnvKeys read_env_keys(const ParamTableView& table, std::string_view prefix);
// "a.aenv" for an even layer number, "b.aenv" for an odd one.
EnvKeys read_amp_env_keys(const ParamTableView& table, std::uint32_t layer);
LfoKeys read_lfo_keys(const ParamTableView& table, std::string_view prefix);
RandomKeys read_random_keys(const ParamTableView& table, std::string_view prefix);
CombinerKeys read_combiner_keys(const ParamTableView& table, std::string_view prefix);
// mod.1.amount to mod.64.amount in slot order; fallback 1.0.
std::array<BoundValue, kRouteSlotCount> read_route_amount_keys(const ParamTableView& table);
// mac.m1 to mac.m8; fallback 0.5.
std::array<BoundValue, kMacroCount> read_macro_keys(const ParamTableView& table);

// The text after the prefix's last full stop as a number 0..255 ("+" allowed)
// minus one; 0 when that is no number or is 0.
std::uint32_t combiner_number_of_prefix(std::string_view prefix);

}  // namespace pellam
