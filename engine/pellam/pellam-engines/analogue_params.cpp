/*
 * Keeps string work out of block processing: one function resolves keys to slot numbers, the other
 * turns the values in those slots into a bounded record. Binding gives up at the first key that
 * checked_slot refuses, so a caller holds either a complete AnalogueRows or nothing. The choice
 * counts captured while binding travel with the slots and later limit the model and subshape
 * reads. No state is kept here.
 */
#include "engine/pellam/pellam-engines/analogue_params.h"

#include <algorithm>
#include <string>

#include "engine/pellam/pellam-engines/checked_row.h"

namespace pellam {
namespace {

// NaN passes (std::max and std::min keep their first argument when the
// comparison fails), so the engine's own fallback for a missing value holds.
float analogue_clamp_or_nan(float value, float lo, float hi) { return std::min(std::max(value, lo), hi); }

// Gives the highest index a row may select: 3 choices give 2. A count of zero or less gives 0,
// because subtracting 1 from an unsigned zero would wrap to a huge limit and let every value
// through.
std::uint32_t analogue_choice_limit(std::int32_t choices) {
  return choices > 0 ? static_cast<std::uint32_t>(choices) - 1u : 0u;
}

// An unknown kind discards the whole lane, not just its kind, so none of its other values travel
// on to the engine.
ShapeLane analogue_engine_lane(const ShapeLane& lane) {
  if (lane.kind >= 1 && lane.kind <= 6) return lane;
  return ShapeLane{};
}

}  // namespace

std::optional<AnalogueRows> bind_analogue_rows(const ParamTableView& table, std::uint8_t part, std::uint8_t n) {
  const std::string prefix = part == 0 ? "a" : "b";
  const std::string source = source_row_prefix(part, "an", n);
  const auto find = [&](const std::string& key) { return checked_slot(table, key); };

  AnalogueRows bound;
  const auto model = find(source + "model");
  if (!model) return std::nullopt;
  const auto subshape = find(source + "subshape");
  if (!subshape) return std::nullopt;
  bound.model_choices = table.choice_count(*model);
  bound.subshape_choices = table.choice_count(*subshape);

  const auto wave = find(source + "wave");
  if (!wave) return std::nullopt;
  const auto pw = find(source + "pw");
  if (!pw) return std::nullopt;
  const auto sublvl = find(source + "sublvl");
  if (!sublvl) return std::nullopt;
  const auto mdetune = find(source + "mdetune");
  if (!mdetune) return std::nullopt;
  // The analogue amount is keyed by part alone, so sources 1 to 3 of a part share one slot. The
  // tuning and quality keys below carry no part either and serve both parts.
  const auto ana_amt = find(prefix + ".ana.amt");
  if (!ana_amt) return std::nullopt;
  const auto a4 = find("tun.a4");
  if (!a4) return std::nullopt;
  const auto quality = find("out.quality");
  if (!quality) return std::nullopt;

  bound.model = *model;
  bound.wave = *wave;
  bound.pw = *pw;
  bound.sublvl = *sublvl;
  bound.subshape = *subshape;
  bound.mdetune = *mdetune;
  bound.ana_amt = *ana_amt;
  bound.a4 = *a4;
  bound.quality = *quality;
  return bound;
}

AnalogueParams resolve_source_params(const AnalogueRows& rows, const BankView& bank,
                                     const std::array<ShapeLane, 2>& shapes, std::uint8_t unison, float spread1,
                                     float spread2) {
  AnalogueParams params;
  // Two limits apply: the table's own choice count, then the last AnalogueModel value. With 5
  // choices and a stored 4, the first leaves 4 and the second brings it to 2.
  const std::uint32_t model = std::min(bank_read_whole(bank, rows.model), analogue_choice_limit(rows.model_choices));
  params.model = static_cast<std::uint8_t>(std::min<std::uint32_t>(model, 2));
  const std::uint32_t subshape =
      std::min(bank_read_whole(bank, rows.subshape), analogue_choice_limit(rows.subshape_choices));
  params.subshape = static_cast<std::uint8_t>(std::min<std::uint32_t>(subshape, 5));
  params.wave = analogue_clamp_or_nan(bank_read(bank, rows.wave), 0.0f, 1.0f);
  params.pw = analogue_clamp_or_nan(bank_read(bank, rows.pw), 0.05f, 0.5f);
  params.sublvl = analogue_clamp_or_nan(bank_read(bank, rows.sublvl), 0.0f, 1.0f);
  params.mdetune = analogue_clamp_or_nan(bank_read(bank, rows.mdetune), 0.0f, 50.0f);
  params.a4 = analogue_clamp_or_nan(bank_read(bank, rows.a4), 300.0f, 600.0f);
  params.ana_amt = analogue_clamp_or_nan(bank_read(bank, rows.ana_amt), 0.0f, 1.0f);
  params.quality = static_cast<std::uint8_t>(std::min<std::uint32_t>(bank_read_whole(bank, rows.quality), 2));
  params.shape1 = analogue_engine_lane(shapes[0]);
  params.shape2 = analogue_engine_lane(shapes[1]);
  params.unison = unison;
  params.spread1 = spread1;
  params.spread2 = spread2;
  params.elapsed = 0;
  params.length = 0;
  return params;
}

}  // namespace pellam
