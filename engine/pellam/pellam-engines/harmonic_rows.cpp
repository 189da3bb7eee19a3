#include "engine/pellam/pellam-engines/harmonic_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/saturating.h"
#include "engine/pellam/pellam-engines/checked_row.h"

namespace pellam {
namespace {

float harmonic_row_clamp(float value, float lo, float hi, float fallback) {
  return std::isnan(value) ? fallback : std::min(std::max(value, lo), hi);
}

}  // namespace

std::optional<HarmonicRows> bind_harmonic_rows(const ParamTableView& table, std::uint8_t part, unsigned source) {
  if (source < 1 || source > 3) return std::nullopt;
  const std::string prefix = source_row_prefix(part, "hm", source);
  RowBinder binder(table);
  HarmonicRows rows{.limit = binder.row(prefix + "limit"),
                    .tilt = binder.row(prefix + "tilt"),
                    .morph = binder.row(prefix + "morph"),
                    .parity = binder.row(prefix + "parity"),
                    .a4 = binder.row("tun.a4"),
                    .quality = binder.row("out.quality")};
  if (!binder.complete()) return std::nullopt;
  const auto [lo, hi] = table.range(rows.limit.slot);
  rows.limit_min = lo;
  rows.limit_max = hi;
  return rows;
}

HarmonicExtras fill_harmonic_extras(const HarmonicRows& rows, const BankView& view, const UnisonSettings& unison) {
  const HarmonicExtras neutral;
  const float limit = rows.limit.read(view);
  const std::uint16_t held_limit =
      std::isnan(limit) ? neutral.limit
                        : common::saturating_nearest<std::uint16_t>(
                              std::min(std::max(static_cast<double>(limit), static_cast<double>(rows.limit_min)),
                                       static_cast<double>(rows.limit_max)));
  const float quality = rows.quality.read(view);
  return HarmonicExtras{
      .tilt = harmonic_row_clamp(rows.tilt.read(view), -12.0f, 12.0f, neutral.tilt),
      .morph = harmonic_row_clamp(rows.morph.read(view), 0.0f, 1.0f, neutral.morph),
      .parity = harmonic_row_clamp(rows.parity.read(view), -1.0f, 1.0f, neutral.parity),
      .a4 = harmonic_row_clamp(rows.a4.read(view), 300.0f, 600.0f, neutral.a4),
      .spread1 = harmonic_row_clamp(unison.width, 0.0f, 1.0f, neutral.spread1),
      .spread2 = harmonic_row_clamp(unison.width_mod, -1.0f, 1.0f, neutral.spread2),
      .limit = held_limit,
      .unison = static_cast<std::uint8_t>(unison_members(unison.count)),
      .quality = std::isnan(quality) ? neutral.quality
                                     : static_cast<std::uint8_t>(std::min(whole_from_value(quality), 2u)),
  };
}

}  // namespace pellam
