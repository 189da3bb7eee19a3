#pragma once
// The modal source's rows, found once by key when the voice binds a layer,
// and the per-block record the modal engine renders from, read through the
// layered bank.

#include <cstdint>
#include <optional>

#include "engine/pellam/pellam-engines/source_params.h"
#include "engine/pellam/pellam-params/param_bank.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// Bank slots of one modal source's rows, the concert pitch and the quality,
// with the number of choices of the resonator-type and exciter rows.
struct ModalRows {
  std::uint32_t type_choices = 0;
  std::uint32_t exc_choices = 0;
  std::uint16_t type = 0;
  std::uint16_t exc = 0;
  std::uint16_t modes = 0;
  std::uint16_t decay = 0;
  std::uint16_t bright = 0;
  std::uint16_t damp = 0;
  std::uint16_t a4 = 0;
  std::uint16_t quality = 0;
};

// part 0 is layer "a", any other "b"; source 1 to 3. Absent when a row is
// missing, or when the table hands out a slot that is not below its row
// count: the bank covers only the table's rows, so such a slot would read
// past it on every block.
std::optional<ModalRows> bind_modal_rows(const ParamTableView& table, std::uint8_t part, unsigned source);

// The modal record of one block. unison is the source's member count (0
// reads as 1); the two width amounts shift each member's brightness. Values
// that are NaN (a row unset in every layer) take the field's lowest value,
// the neutral brightness or the standard concert pitch.
ModalExtras resolve_modal_extras(const ModalRows& rows, const BankView& bank, std::uint8_t unison, float width,
                                 float width_offset);

}  // namespace pellam
