#pragma once
// The layers' pattern players as the Norb44 voice drives them: where each
// part's pattern rows sit in the Pellam table, their reading into the
// player's settings each block, a player with its defaults, and the held
// keys a part's player hears.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "engine/pellam/pellam-params/param_bank.h"
#include "engine/pellam/pellam-params/param_table_view.h"
#include "engine/pellam/pellam-play/pattern_player.h"

namespace engine {

struct Norb44State;

// A part's pattern rows in the Pellam table, with the choice counts of its
// rate and order rows.
struct PatternRowRefs {
  std::uint32_t rate_choices = 0;
  std::uint32_t order_choices = 0;
  std::uint16_t on = 0;
  std::uint16_t mode = 0;
  std::uint16_t rate = 0;
  std::uint16_t order = 0;
  std::uint16_t oct = 0;
  std::uint16_t swing = 0;
  std::uint16_t strum = 0;
  std::uint16_t latch = 0;
  std::uint16_t slot = 0;
};

// Part A (index 0: "a.pat.on" ...) or any other index (B); the key of the first row the
// table lacks otherwise.
std::expected<PatternRowRefs, std::string> pattern_row_refs(const pellam::ParamTableView& table,
                                                            std::uint8_t part);

// The player settings under the bank (an override value unless NaN, else
// the base value). Allocates nothing.
pellam::PatternSettings read_pattern_settings(const PatternRowRefs& refs, const pellam::BankView& bank);

// Part A's and part B's players take these seeds.
inline constexpr std::array<std::uint32_t, 2> kNorb44PatternSeeds{1180193347u, 3540580041u};

// The keys held for `part` under the stored keyboard mode and split, in
// press order, rounded and held to 0..127; at most the span's size (64)
// are written. Returns how many.
std::size_t pattern_held_notes(const Norb44State& state, std::uint8_t part,
                               std::span<std::uint8_t, pellam::PatternPlayer::kMaxHeld> out);

}  // namespace engine
