/*
 * Joins a prefix and a setting name into a row key, looks it up in the parameter table and returns
 * the row's default and slot, or a fixed fallback without a slot when the row is missing. The
 * readers for envelopes, LFOs, randoms, combiners, macros and route depths are lists of such
 * lookups that differ in their keys and fallbacks. No state is kept between calls, so a result
 * depends on the table and the arguments alone. Numbers inside keys are parsed by one routine with
 * two grammars, which the combiner's own number also goes through.
 */
#include "engine/pellam/pellam-mod/mod_keys.h"

#include <cstddef>
#include <limits>
#include <utility>

namespace pellam {
namespace {

struct KeysEnvFallbacks {
  float a, d, s, r, curve;
};
// Used where the table lacks a row; a row that exists brings its own default, even if that differs
// from these values.
constexpr KeysEnvFallbacks kKeysModEnv = {0.01f, 0.5f, 0.0f, 0.3f, 0.0f};
constexpr KeysEnvFallbacks kKeysAmpEnv = {0.002f, 0.3f, 0.8f, 0.25f, 0.0f};

std::string keys_join(std::string_view prefix, std::string_view setting) {
  std::string key;
  key.reserve(prefix.size() + 1 + setting.size());
  key.append(prefix);
  key.push_back('.');
  key.append(setting);
  return key;
}

// The literal is the row's default and the slot is the row's index, so a bound value can serve as
// a lookup into anything kept in table order.
std::optional<BoundValue> keys_find(const ParamTableView& table, std::string_view key) {
  const std::optional<std::uint16_t> row = table.find(key);
  if (!row) return std::nullopt;
  return BoundValue{.literal = table.default_value(*row), .slot = *row};
}

// "1" to "64" without building a string per slot.
std::string_view keys_decimal(std::uint32_t n, std::array<char, 4>& digits) {
  // Digits are written from the back of the buffer: 64 puts '4' at index 3 and '6' at index 2, and
  // the view starts at 2. The view points into the caller's buffer, so the next call with the same
  // buffer overwrites it.
  std::size_t start = digits.size();
  do {
    digits[--start] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0 && start > 0);
  return {digits.data() + start, digits.size() - start};
}

}  // namespace

std::optional<std::uint64_t> parse_key_number(std::string_view text, KeyNumbers grammar) {
  if (grammar == KeyNumbers::Lenient && !text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Refuses "07" but keeps "0", so under the strict grammar a number has just one spelling.
  if (grammar == KeyNumbers::Strict && text.size() > 1 && text.front() == '0') return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap unnoticed. At value
    // 1844674407370955161 the digit 5 still fits and gives exactly the 64-bit maximum, while 6 is
    // refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

BoundValue resolve_key(const ParamTableView& table, std::string_view prefix, std::string_view setting, float fallback) {
  return keys_find(table, keys_join(prefix, setting)).value_or(BoundValue{.literal = fallback, .slot = kNoSlot});
}

std::expected<BoundValue, std::string> resolve_key_strict(const ParamTableView& table, std::string_view prefix,
                                                          std::string_view setting) {
  // Kept in a named string because a failed lookup moves it into the error, which tells the caller
  // the full key that was missing.
  std::string key = keys_join(prefix, setting);
  if (const std::optional<BoundValue> bound = keys_find(table, key)) return *bound;
  return std::unexpected(std::move(key));
}

EnvKeys read_env_keys(const ParamTableView& table, std::string_view prefix) {
  // "a.aenv" takes the amp fallbacks, with s at 0.8, while "env.1" takes the mod ones, with s at
  // 0.
  const bool amp = prefix.size() > 3 && prefix.ends_with("aenv");
  const KeysEnvFallbacks& f = amp ? kKeysAmpEnv : kKeysModEnv;
  return {
      .a = resolve_key(table, prefix, "a", f.a),
      .d = resolve_key(table, prefix, "d", f.d),
      .s = resolve_key(table, prefix, "s", f.s),
      .r = resolve_key(table, prefix, "r", f.r),
      .curve = resolve_key(table, prefix, "curve", f.curve),
  };
}

EnvKeys read_amp_env_keys(const ParamTableView& table, std::uint32_t layer) {
  return read_env_keys(table, layer % 2 == 0 ? "a.aenv" : "b.aenv");
}

// The fallbacks describe a 2 Hz sine that loops, restarts per note and runs per voice, since poly
// below 0.5 resolves to not global. Should sync be on, div 4 means one beat.
LfoKeys read_lfo_keys(const ParamTableView& table, std::string_view prefix) {
  return {
      .rate = resolve_key(table, prefix, "rate", 2.0f),
      .sync = resolve_key(table, prefix, "sync", 0.0f),
      .div = resolve_key(table, prefix, "div", 4.0f),
      .shape = resolve_key(table, prefix, "shape", 0.0f),
      .mode = resolve_key(table, prefix, "mode", 0.0f),
      .poly = resolve_key(table, prefix, "poly", 0.0f),
      .trig = resolve_key(table, prefix, "trig", 1.0f),
      .phase = resolve_key(table, prefix, "phase", 0.0f),
      .fade = resolve_key(table, prefix, "fade", 0.0f),
      .smooth = resolve_key(table, prefix, "smooth", 0.0f),
  };
}

RandomKeys read_random_keys(const ParamTableView& table, std::string_view prefix) {
  return {
      .type = resolve_key(table, prefix, "type", 0.0f),
      .rate = resolve_key(table, prefix, "rate", 4.0f),
      .steps = resolve_key(table, prefix, "steps", 8.0f),
      .chance = resolve_key(table, prefix, "chance", 0.5f),
      .smooth = resolve_key(table, prefix, "smooth", 0.0f),
  };
}

// Both source fallbacks are 0, which resolves to no source, because source numbers in these rows
// count from 1.
CombinerKeys read_combiner_keys(const ParamTableView& table, std::string_view prefix) {
  return {
      .op = resolve_key(table, prefix, "op", 1.0f),
      .amt = resolve_key(table, prefix, "amt", 0.5f),
      .srca = resolve_key(table, prefix, "srca", 0.0f),
      .srcb = resolve_key(table, prefix, "srcb", 0.0f),
      .number = combiner_number_of_prefix(prefix),
  };
}

std::array<BoundValue, kRouteSlotCount> read_route_amount_keys(const ParamTableView& table) {
  std::array<BoundValue, kRouteSlotCount> depths{};
  std::array<char, 4> digits{};
  std::string prefix = "mod.";
  for (std::uint32_t slot = 0; slot < kRouteSlotCount; ++slot) {
    // Cuts the string back to "mod." before each number; without it slot 2 would look up
    // "mod.12.amount".
    prefix.resize(4);
    prefix.append(keys_decimal(slot + 1, digits));
    depths[slot] = resolve_key(table, prefix, "amount", 1.0f);
  }
  return depths;
}

std::array<BoundValue, kMacroCount> read_macro_keys(const ParamTableView& table) {
  std::array<BoundValue, kMacroCount> macros{};
  std::array<char, 4> digits{};
  std::string setting = "m";
  for (std::uint32_t n = 0; n < kMacroCount; ++n) {
    // Keeps just the "m", so that the last macro's digit does not stay in the key.
    setting.resize(1);
    setting.append(keys_decimal(n + 1, digits));
    macros[n] = resolve_key(table, "mac", setting, 0.5f);
  }
  return macros;
}

std::uint32_t combiner_number_of_prefix(std::string_view prefix) {
  const std::size_t dot = prefix.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? prefix : prefix.substr(dot + 1);
  const std::optional<std::uint64_t> n = parse_key_number(last, KeyNumbers::Lenient);
  // Everything refused here shares the result 0 with a true first combiner: "cmb.3" gives 2, while
  // "cmb.0", "cmb.256" and "cmb.x" all give 0.
  if (!n || *n == 0 || *n > 255) return 0;
  return static_cast<std::uint32_t>(*n - 1);
}

}  // namespace pellam
