#pragma once
// One filter position of a Pellam voice: a heard unit and a standby unit of
// the same type. When the variant moves into another band the slot fades
// from the heard unit to the standby, already set for the new band, and then
// swaps them, so a structural change never clicks and no unit is built on
// the audio thread. A type change builds new slots instead. The control step
// and the audio step both run on the owning voice's audio thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/pellam/pellam-filters/filter_unit.h"

namespace pellam {

inline constexpr std::size_t kFilterSlotChunk = 64;
// No unit ever waits to be installed: types change by rebuilding slots.
inline constexpr std::uint8_t kNoPendingKind = 255;

enum class FilterSlotState : std::uint8_t { BandSwitch = 1, Steady = 2 };

struct FilterSlot {
  FilterSlotState state = FilterSlotState::Steady;
  std::uint32_t countdown = 0;  // samples left of the band-switch fade
  FilterUnitPtr current;        // heard
  std::uint8_t current_kind = 0;
  FilterUnitPtr standby;  // same type, set for the band being faded in
  std::uint8_t standby_kind = 0;
  std::uint64_t band = 0;  // last band selected from the variant
  // The band the heard unit keeps through a fade: told the new band, it
  // would change structure at the fade's first sample, the click the fade
  // exists to hide.
  std::uint64_t fade_band = 0;
  float sample_rate = 48000.0f;
  float built_rate = 48000.0f;  // the rate the slot was made for
  std::uint32_t interval = 480;  // fade length: max(1, round(rate / 100))
  std::array<float, kFilterSlotChunk> scratch{};
  std::uint8_t pending_kind = kNoPendingKind;
};

// Band count of a type code (1 for types without bands and unknown codes).
std::uint32_t filter_band_count(std::uint8_t kind);

// Two units of the type from make_filter_unit, steady in band 0. A rate that
// is not above 0 (or NaN) runs the slot at 48,000.
FilterSlot filter_slot_new(std::uint8_t kind, float sample_rate);

// Back to the state filter_slot_new left the slot in, its units renewed in
// place: nothing is built or freed, so a slot kept for its type can be
// reused on the audio thread.
void filter_slot_renew(FilterSlot& slot);

// The control step, once per block before the audio: adopts the block's
// rate, picks the band from the variant (starting a fade when it changed
// and a standby of the same type exists) and configures both units.
void filter_slot_render(FilterSlot& slot, const FilterSettings& settings);

// The audio step: runs the units over the buffer in place, fading during a
// band switch and swapping the units when it ends. fm, when given, is read
// at the buffer's own indexes while they are below its length.
void filter_slot_process(FilterSlot& slot, std::span<float> buffer,
                         std::optional<std::span<const float>> fm);

}  // namespace pellam
