#include "engine/pellam/pellam-mod/quick_controls.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-mod/mod_keys.h"
#include "engine/pellam/pellam-params/fx_rows.h"
#include "engine/pellam/pellam-params/param_row.h"

namespace pellam {

namespace {

// Tone never pushes a cutoff out of the audible band, whatever the row allows.
constexpr float kQuickLowestCutoff = 20.0f;
constexpr float kQuickHighestCutoff = 20000.0f;

constexpr std::array<std::string_view, 4> kQuickMixUnits = {"verb1", "verb2", "delay1", "delay2"};
constexpr std::array<std::string_view, 3> kQuickPlacedChains = {"fxa", "fxb", "fxm"};
constexpr std::array<std::string_view, 3> kQuickEnvStages = {"a", "d", "r"};
constexpr int kQuickFiltersPerLayer = 2;
constexpr int kQuickPositionsPerChain = 3;

QuickRangeTarget quick_range_target(const ParamTableView& table, const std::string& key) {
  const std::optional<std::uint16_t> slot = table.find(key);
  if (!slot) return {};
  const auto [min, max] = table.range(*slot);
  return {.min = min, .max = max, .slot = *slot};
}

std::uint16_t quick_slot(const ParamTableView& table, const std::string& key) {
  return table.find(key).value_or(kNoSlot);
}

float quick_read(const BoundValue& value, const BankView& view, float neutral, float lo, float hi) {
  const float read = value.slot == kNoSlot ? value.literal : bank_read(view, value.slot);
  if (std::isnan(read)) return neutral;
  return std::min(std::max(read, lo), hi);
}

bool quick_reachable(std::uint16_t slot, std::size_t reach) { return slot != kNoSlot && slot < reach; }

bool quick_unit_placed(const std::array<std::uint16_t, 9>& positions, std::span<const float> source, float number) {
  for (const std::uint16_t slot : positions) {
    if (quick_reachable(slot, source.size()) && std::fabs(source[slot] - number) < 0.5f) return true;
  }
  return false;
}

}  // namespace

QuickUnitMix find_unit_mix(const ParamTableView& table, std::string_view unit) {
  QuickUnitMix mix;
  const auto listed = std::find(kUnitSlotIds.begin(), kUnitSlotIds.end(), unit);
  if (listed != kUnitSlotIds.end()) mix.unit_number = static_cast<float>(listed - kUnitSlotIds.begin() + 1);
  mix.mix_slot = quick_slot(table, std::string(unit) + ".mix");
  return mix;
}

QuickMap build_quick_map(const ParamTableView& table) {
  QuickMap map;
  map.tone = resolve_key(table, "qc", "tone", 0.0f);
  map.length = resolve_key(table, "qc", "length", 1.0f);
  map.motion = resolve_key(table, "qc", "motion", 0.0f);
  map.space = resolve_key(table, "qc", "space", 1.0f);

  for (std::size_t unit = 0; unit < kQuickMixUnits.size(); ++unit) {
    map.mixes[unit] = find_unit_mix(table, kQuickMixUnits[unit]);
  }
  for (std::uint8_t layer = 0; layer < 2; ++layer) {
    for (int filter = 1; filter <= kQuickFiltersPerLayer; ++filter) {
      const std::string key = layer_key(layer, "f" + std::to_string(filter) + ".cut");
      map.cutoffs[layer * kQuickFiltersPerLayer + filter - 1] = quick_range_target(table, key);
    }
    for (std::size_t stage = 0; stage < kQuickEnvStages.size(); ++stage) {
      const std::string key = layer_key(layer, "aenv." + std::string(kQuickEnvStages[stage]));
      map.env_times[layer * kQuickEnvStages.size() + stage] = quick_range_target(table, key);
    }
    map.sends[layer] = quick_slot(table, layer_key(layer, "lay.send"));
  }
  for (std::size_t chain = 0; chain < kQuickPlacedChains.size(); ++chain) {
    for (int position = 1; position <= kQuickPositionsPerChain; ++position) {
      const std::string key = std::string(kQuickPlacedChains[chain]) + ".slot" + std::to_string(position);
      map.rack_positions[chain * kQuickPositionsPerChain + position - 1] = quick_slot(table, key);
    }
  }
  return map;
}

QuickValues quick_values(const QuickMap& map, const BankView& view) {
  return {
      .tone = quick_read(map.tone, view, 0.0f, -1.0f, 1.0f),
      .length = quick_read(map.length, view, 1.0f, 0.25f, 4.0f),
      .motion = quick_read(map.motion, view, 0.0f, -1.0f, 1.0f),
      .space = quick_read(map.space, view, 1.0f, 0.0f, 2.0f),
  };
}

QuickValues quick_values(const QuickMap& map, std::span<const float> values) {
  return quick_values(map, BankView{.bank = values, .layer = {}});
}

void QuickMap::apply(std::span<const float> source, std::span<float> destination) const {
  // Everything the targets depend on besides their own values is read up
  // front, so writing in place cannot feed back into a later target.
  const QuickValues q = quick_values(*this, source);
  const float h = q.space;
  std::array<bool, 4> scaled_mix{};
  if (h != 1.0f) {
    for (std::size_t unit = 0; unit < mixes.size(); ++unit) {
      scaled_mix[unit] = quick_unit_placed(rack_positions, source, mixes[unit].unit_number);
    }
  }
  const std::size_t reach = std::min(source.size(), destination.size());

  const float g = q.tone != 0.0f ? exp2_f32(2.0f * q.tone) : 1.0f;
  const bool tone_acts = q.tone != 0.0f && g != 1.0f;
  for (const QuickRangeTarget& cutoff : cutoffs) {
    if (!quick_reachable(cutoff.slot, reach)) continue;
    float value = source[cutoff.slot];
    if (tone_acts) {
      const float lo = std::max(cutoff.min, kQuickLowestCutoff);
      const float hi = std::min(cutoff.max, kQuickHighestCutoff);
      value = std::min(std::max(value * g, lo), hi);
    }
    destination[cutoff.slot] = value;
  }

  const float f = q.length;
  for (const QuickRangeTarget& time : env_times) {
    if (!quick_reachable(time.slot, reach)) continue;
    float value = source[time.slot];
    // A time of 0 is an instant stage and stays one.
    if (f != 1.0f && value > 0.0f) value = std::min(std::max(value * f, time.min), time.max);
    destination[time.slot] = value;
  }

  for (const std::uint16_t send : sends) {
    if (!quick_reachable(send, reach)) continue;
    const float value = source[send];
    destination[send] = h == 1.0f ? value : std::min(h * value, 1.0f);
  }
  for (std::size_t unit = 0; unit < mixes.size(); ++unit) {
    const std::uint16_t mix = mixes[unit].mix_slot;
    if (!quick_reachable(mix, reach)) continue;
    const float value = source[mix];
    destination[mix] = scaled_mix[unit] ? std::min(h * value, 1.0f) : value;
  }
}

}  // namespace pellam
