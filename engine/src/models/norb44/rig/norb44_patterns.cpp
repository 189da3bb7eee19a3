#include "engine/src/models/norb44/rig/norb44_patterns.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "common/saturating.h"
#include "engine/src/models/norb44/norb44_state.h"
#include "engine/src/models/norb44/pool/norb44_pool.h"

namespace engine {

namespace {

// The rows in the order they are looked up: a missing row is named by the
// first key not found.
constexpr std::array<std::string_view, 9> kPatternsRowNames{"pat.on",    "pat.mode",  "pat.rate",
                                                            "pat.order", "pat.oct",   "pat.swing",
                                                            "pat.strum", "pat.latch", "pat.slot"};

// The largest position a choice row of `count` labels offers, and no more
// than `ceiling`.
std::uint32_t patterns_choice_limit(std::uint32_t value, std::uint32_t count, std::uint32_t ceiling) {
  const std::uint32_t last = count == 0 ? 0 : count - 1;
  return std::min({value, last, ceiling});
}

std::int32_t patterns_round(float value) { return common::saturating_nearest<std::int32_t>(value); }

// Clamped with NaN passed on, so that the player's own default fills it in.
float patterns_clamp_keep_nan(float value, float lo, float hi) {
  if (std::isnan(value)) return value;
  return std::min(hi, std::max(lo, value));
}

}  // namespace

std::expected<PatternRowRefs, std::string> pattern_row_refs(const pellam::ParamTableView& table,
                                                            std::uint8_t part) {
  const std::string_view prefix = part == 0 ? "a." : "b.";
  std::array<std::uint16_t, kPatternsRowNames.size()> rows{};
  std::array<char, 16> key{};
  for (std::size_t i = 0; i < kPatternsRowNames.size(); ++i) {
    const std::string_view name = kPatternsRowNames[i];
    const auto end = std::copy(name.begin(), name.end(), std::copy(prefix.begin(), prefix.end(), key.begin()));
    const std::string_view full(key.data(), static_cast<std::size_t>(end - key.begin()));
    const std::optional<std::uint16_t> row = table.find(full);
    if (!row) return std::unexpected(std::string(full));
    rows[i] = *row;
  }
  PatternRowRefs refs;
  refs.on = rows[0];
  refs.mode = rows[1];
  refs.rate = rows[2];
  refs.order = rows[3];
  refs.oct = rows[4];
  refs.swing = rows[5];
  refs.strum = rows[6];
  refs.latch = rows[7];
  refs.slot = rows[8];
  refs.rate_choices = table.choice_count(refs.rate);
  refs.order_choices = table.choice_count(refs.order);
  return refs;
}

pellam::PatternSettings read_pattern_settings(const PatternRowRefs& refs, const pellam::BankView& bank) {
  const auto read = [&bank](std::uint16_t row) { return pellam::bank_read(bank, row); };
  pellam::PatternSettings s;
  // Choice positions: halves away from zero, negatives 0, within the row's
  // labels and the player's own tables.
  s.rate = static_cast<std::uint8_t>(
      patterns_choice_limit(pellam::whole_from_value(read(refs.rate)), refs.rate_choices, 17));
  s.order = static_cast<std::uint8_t>(
      patterns_choice_limit(pellam::whole_from_value(read(refs.order)), refs.order_choices, 8));
  s.on = read(refs.on) >= 0.5f;
  s.mode = pellam::whole_from_value(read(refs.mode)) != 0 ? pellam::PatternMode::Sequence
                                                          : pellam::PatternMode::Arp;
  s.latch = read(refs.latch) >= 0.5f;
  const std::int32_t octaves = std::max(patterns_round(read(refs.oct)), 1);
  s.octaves = static_cast<std::uint8_t>(std::min(octaves, 4));
  // Slots are shown from 1; past the last one the last plays.
  const std::int32_t slot = std::max(patterns_round(read(refs.slot)), 1);
  s.slot = static_cast<std::uint8_t>(slot > 8 ? 7 : slot - 1);
  s.swing = patterns_clamp_keep_nan(read(refs.swing), 0.5f, 0.75f);
  s.strum = patterns_clamp_keep_nan(read(refs.strum), 0.0f, 0.1f);
  return s;
}

std::size_t pattern_held_notes(const Norb44State& state, std::uint8_t part,
                               std::span<std::uint8_t, pellam::PatternPlayer::kMaxHeld> out) {
  std::size_t count = 0;
  for (const double note : state.held_notes) {
    if (count == out.size()) break;
    if (!voice_matches_note(state, part, note)) continue;
    const std::int32_t key = std::clamp(common::saturating_nearest<std::int32_t>(note), 0, 127);
    out[count++] = static_cast<std::uint8_t>(key);
  }
  return count;
}

}  // namespace engine
