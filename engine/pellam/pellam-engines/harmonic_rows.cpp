/*
 * Turns the harmonic source's settings into the record its engine renders from, in two stages.
 * Binding looks each row up by name and keeps its slot, together with the limit row's range, so
 * that resolving needs no parameter table. Resolving then reads the slots through a bank view and
 * holds each value to its bounds. A failed binding yields no rows at all, never a partly filled
 * set.
 */
#include "engine/pellam/pellam-engines/harmonic_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/saturating.h"
#include "engine/pellam/pellam-engines/checked_row.h"
#include "engine/pellam/pellam-engines/value_guards.h"

namespace pellam {

std::optional<HarmonicRows> bind_harmonic_rows(const ParamTableView& table, std::uint8_t part, unsigned source) {
  if (source < 1 || source > 3) return std::nullopt;
  const std::string prefix = source_row_prefix(part, "hm", source);
  RowBinder binder(table);
  HarmonicRows rows;
  rows.limit = binder.row(prefix + "limit");
  // The range is asked for only once the limit row has bound; the rows after it are checked
  // together at the end.
  if (!binder.complete()) return std::nullopt;
  const auto [lo, hi] = table.range(rows.limit);
  rows.limit_min = lo;
  rows.limit_max = hi;
  rows.tilt = binder.row(prefix + "tilt");
  rows.morph = binder.row(prefix + "morph");
  rows.parity = binder.row(prefix + "parity");
  rows.a4 = binder.row("tun.a4");
  rows.quality = binder.row("out.quality");
  if (!binder.complete()) return std::nullopt;
  return rows;
}

HarmonicExtras resolve_harmonic_extras(const HarmonicRows& rows, const BankView& view, std::uint8_t unison,
                                       float width, float width_offset) {
  const HarmonicExtras neutral;
  // Kept raw so that the NaN test below sees it before rounding. With a range of 8..512, 700.6
  // rounds to 701 and is held at 512.
  const float limit = bank_read(view, rows.limit);
  // The lower bound first, then the upper: a range whose ends cross still
  // gives one defined limit (its upper end) rather than depending on the
  // order a clamp happens to test them in.
  const double held = std::min(std::max(common::round_half_away(limit), static_cast<double>(rows.limit_min)),
                               static_cast<double>(rows.limit_max));
  // A unison of 0 becomes 1, and a quality above 2 becomes 2.
  return HarmonicExtras{
      .tilt = clamp_or(bank_read(view, rows.tilt), -12.0f, 12.0f, neutral.tilt),
      .morph = clamp_or(bank_read(view, rows.morph), 0.0f, 1.0f, neutral.morph),
      .parity = clamp_or(bank_read(view, rows.parity), -1.0f, 1.0f, neutral.parity),
      .a4 = clamp_or(bank_read(view, rows.a4), 300.0f, 600.0f, neutral.a4),
      .spread1 = clamp_or(width, 0.0f, 1.0f, neutral.spread1),
      .spread2 = clamp_or(width_offset, -1.0f, 1.0f, neutral.spread2),
      .limit = std::isnan(limit) ? neutral.limit : common::saturating_trunc<std::uint16_t>(held),
      .unison = std::max<std::uint8_t>(unison, 1),
      .quality = static_cast<std::uint8_t>(std::min(bank_read_whole(view, rows.quality), 2u)),
  };
}

}  // namespace pellam
