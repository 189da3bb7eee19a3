/*
 * Runs a filter position as a pair of units and covers a band change with a linear crossfade. The
 * control step compares the variant's band with the stored one, starts the fade and configures
 * both units. The audio step counts the fade down over as many blocks as it needs, then swaps the
 * pair. Both steps share the state, countdown and interval, so a change is heard only if the
 * control step runs before the block's audio.
 */
#include "engine/pellam/pellam-filters/filter_slot.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/saturating.h"

namespace pellam {

namespace {

// Band counts of codes 0..15; 16 and above have no bands.
constexpr std::array<std::uint8_t, 16> kSlotBandCounts = {2, 4, 1, 2, 1, 4, 2, 2, 2, 2, 1, 2, 1, 1, 6, 2};

// A hundredth of a second in samples: 44,100 gives 441. A rate of 20 would round to 0 and is
// raised to 1.
std::uint32_t slot_interval(float rate) {
  return std::max<std::uint32_t>(1, common::saturating_nearest<std::uint32_t>(static_cast<double>(rate) * 0.01));
}

// The number of the type's thresholds k / G (k = 1 .. G - 1) not above v.
std::uint64_t slot_band_of(std::uint32_t count, float variant) {
  // Four bands have thresholds 0.25, 0.5 and 0.75, so a variant of exactly 0.5 gives band 2. NaN
  // lands in band 0.
  const float v = std::isnan(variant) ? 0.0f : variant;
  std::uint64_t band = 0;
  for (std::uint32_t k = 1; k < count; ++k) {
    if (static_cast<float>(k) / static_cast<float>(count) <= v) ++band;
  }
  return band;
}

std::optional<std::span<const float>> slot_fm_range(std::optional<std::span<const float>> fm,
                                                    std::size_t begin, std::size_t end) {
  // Offsets may run out inside a range: with 100 of them, samples 64 to 127 get 36 and later
  // ranges none.
  if (!fm || begin >= fm->size()) return std::nullopt;
  return fm->subspan(begin, std::min(end, fm->size()) - begin);
}

// A steady slot in band 0 at the rate around two units of the kind made
// for that rate.
FilterSlot slot_around(std::uint8_t kind, float rate, FilterUnitPtr current, FilterUnitPtr standby) {
  FilterSlot slot;
  slot.sample_rate = rate;
  slot.built_rate = rate;
  slot.interval = slot_interval(rate);
  slot.current_kind = kind;
  slot.standby_kind = kind;
  slot.current = std::move(current);
  slot.standby = std::move(standby);
  return slot;
}

}  // namespace

std::uint32_t filter_band_count(std::uint8_t kind) {
  return kind < kSlotBandCounts.size() ? kSlotBandCounts[kind] : 1;
}

FilterSlot filter_slot_new(std::uint8_t kind, float sample_rate) {
  const float rate = sample_rate > 0.0f ? sample_rate : 48000.0f;
  return slot_around(kind, rate, make_filter_unit(kind, rate), make_filter_unit(kind, rate));
}

// The slot is remade at built_rate, which drops any rate the control step adopted since.
void filter_slot_renew(FilterSlot& slot) {
  if (slot.current) slot.current->renew();
  if (slot.standby) slot.standby->renew();
  // A band switch may have swapped the units; both are of the slot's type.
  slot = slot_around(slot.current_kind, slot.built_rate, std::move(slot.current), std::move(slot.standby));
}

void filter_slot_render(FilterSlot& slot, const FilterSettings& settings) {
  const float rate = settings.sample_rate > 0.0f ? settings.sample_rate : slot.sample_rate;
  if (!(rate == slot.sample_rate)) {
    slot.sample_rate = rate;
    slot.interval = slot_interval(rate);
    // A fade longer than its new length would ramp past both units.
    slot.countdown = std::min(slot.countdown, slot.interval);
  }

  const std::uint32_t count = filter_band_count(slot.current_kind);
  // While a fade runs the band is not picked again; a further move of the variant waits for the
  // first control step after it.
  if (slot.state == FilterSlotState::Steady && count > 1) {
    const std::uint64_t band = slot_band_of(count, settings.variant);
    if (band != slot.band) {
      if (slot.standby && slot.standby_kind == slot.current_kind) {
        slot.state = FilterSlotState::BandSwitch;
        slot.countdown = slot.interval;
        slot.fade_band = slot.band;
      }
      slot.band = band;
    }
  }

  if (slot.current) {
    if (slot.state == FilterSlotState::BandSwitch) {
      FilterSettings held = settings;
      // The middle of the old band keeps clear of both thresholds: band 1 of 4 gives 0.375, which
      // selects band 1 again.
      held.variant = (static_cast<float>(slot.fade_band) + 0.5f) / static_cast<float>(count);
      slot.current->configure(held);
    } else {
      slot.current->configure(settings);
    }
  }
  if (slot.standby) slot.standby->configure(settings);
}

void filter_slot_process(FilterSlot& slot, std::span<float> buffer,
                         std::optional<std::span<const float>> fm) {
  if (!slot.current) return;
  for (std::size_t begin = 0; begin < buffer.size(); begin += kFilterSlotChunk) {
    const std::size_t end = std::min(buffer.size(), begin + kFilterSlotChunk);
    std::size_t done = begin;
    if (slot.state == FilterSlotState::BandSwitch) {
      // A fade of 480 takes seven full chunks and 32 samples of the eighth; the rest of that chunk
      // runs below on the swapped-in unit alone.
      const std::size_t fade = std::min<std::size_t>(end - begin, slot.countdown);
      const std::span<float> heard = buffer.subspan(begin, fade);
      const std::span<float> incoming(slot.scratch.data(), fade);
      // Copied before the heard unit overwrites its input in place, so both units filter the same
      // signal.
      std::ranges::copy(heard, incoming.begin());
      const auto fm_range = slot_fm_range(fm, begin, begin + fade);
      slot.current->process(heard, fm_range);
      if (slot.standby) {
        slot.standby->process(incoming, fm_range);
        const float length = static_cast<float>(std::max<std::uint32_t>(slot.interval, 1));
        for (std::size_t i = 0; i < fade; ++i) {
          // With a length of 480, r climbs from 0 at the first sample to 479/480 at the last, and
          // the swap completes it.
          const float left = static_cast<float>(slot.countdown - i);
          const float r = 1.0f - left / length;
          heard[i] = heard[i] + (incoming[i] - heard[i]) * r;
        }
      }
      done = begin + fade;
      if (fade == slot.countdown) {
        slot.state = FilterSlotState::Steady;
        slot.countdown = 0;
        std::swap(slot.current, slot.standby);
        std::swap(slot.current_kind, slot.standby_kind);
        // Without a standby the swap leaves the heard place empty; swapping back keeps the call
        // below from using a null unit.
        if (!slot.current) std::swap(slot.current, slot.standby);
      } else {
        slot.countdown -= static_cast<std::uint32_t>(fade);
      }
    }
    if (done < end) slot.current->process(buffer.subspan(done, end - done), slot_fm_range(fm, done, end));
  }
}

}  // namespace pellam
