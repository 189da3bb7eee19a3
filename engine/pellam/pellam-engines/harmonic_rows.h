#pragma once
// The harmonic source's per-block record from its rows: the Harmonic rows of
// the source (a.hm1.limit, .tilt, .morph, .parity), the Sound's concert pitch
// and quality, and the source's unison count and width amounts.

#include <cstdint>
#include <optional>

#include "engine/pellam/pellam-engines/source_params.h"
#include "engine/pellam/pellam-params/param_bank.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

struct HarmonicRows {
  // The limit row's range, which the rounded limit is held in.
  float limit_min = 8.0f;
  float limit_max = 512.0f;
  std::uint16_t limit = 0, tilt = 0, morph = 0, parity = 0;
  std::uint16_t a4 = 0;       // tun.a4
  std::uint16_t quality = 0;  // out.quality
};

// Source 1..3 of layer A or B; none when a row is missing or its slot is not
// below the table's row count.
std::optional<HarmonicRows> bind_harmonic_rows(const ParamTableView& table, std::uint8_t part, unsigned source);

// The block's record: each row read through the view and held to its range;
// a value that is not a number (a slot the bank does not hold) reads as the
// record's neutral setting. The unison count and the two width amounts are
// the source's own, resolved beforehand.
HarmonicExtras resolve_harmonic_extras(const HarmonicRows& rows, const BankView& view, std::uint8_t unison,
                                       float width, float width_offset);

}  // namespace pellam
