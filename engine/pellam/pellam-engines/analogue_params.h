#pragma once
// The nine parameter rows of an analogue source: found once by key in the
// Pellam parameter table when the voice binds a source, then read every
// block through the layered bank into the analogue engine's record.

#include <array>
#include <cstdint>
#include <optional>

#include "engine/pellam/pellam-engines/source_params.h"
#include "engine/pellam/pellam-params/param_bank.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

struct AnalogueRows {
  std::int32_t model_choices = 0;
  std::int32_t subshape_choices = 0;
  std::uint16_t model = 0;
  std::uint16_t wave = 0;
  std::uint16_t pw = 0;
  std::uint16_t sublvl = 0;
  std::uint16_t subshape = 0;
  std::uint16_t mdetune = 0;
  std::uint16_t ana_amt = 0;
  std::uint16_t a4 = 0;
  std::uint16_t quality = 0;
};

// Binds source n (1..3) of part A (part 0) or B (any other part byte). Absent
// when the table lacks a row, or answers a slot at or past its own length:
// every slot kept here is one the table's bank holds.
std::optional<AnalogueRows> bind_analogue_rows(const ParamTableView& table, std::uint8_t part, std::uint8_t n);

// The analogue record of one block. Shape lanes of kinds 1..6 are copied,
// any other arrives off. Continuous values are clamped to their ranges; a
// value that is not a number (a slot the bank does not hold reads as one)
// stays so, and the engine puts its own default in its place.
AnalogueParams resolve_source_params(const AnalogueRows& rows, const BankView& bank,
                                     const std::array<ShapeLane, 2>& shapes, std::uint8_t unison, float spread1,
                                     float spread2);

}  // namespace pellam
