#pragma once
// The four sound-wide quick controls. Tone, Length and Space reshape a Sound
// by rewriting a handful of its base values after every refill, so the
// stored settings stay as they were made; Motion is only bound here and is
// applied by the modulation passes. The map is built once per parameter
// table, off the audio thread; applying it allocates nothing.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/pellam/pellam-params/param_bank.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// The quick controls as read for one application, each within its range.
struct QuickValues {
  float tone = 0.0f;    // -1..1: cutoffs times 2^(2 tone)
  float length = 1.0f;  // 0.25..4: factor on amp envelope times
  float motion = 0.0f;  // -1..1: route depth factor 1 + motion
  float space = 1.0f;   // 0..2: factor on the sends and the reverb and delay mixes
};

// A continuous row Tone or Length rescales, with the range it is held to.
// An absent row keeps 0..1 and no slot, and is skipped.
struct QuickRangeTarget {
  float min = 0.0f;
  float max = 1.0f;
  std::uint16_t slot = kNoSlot;
};

// A reverb or delay unit: its 1-based number in the rack unit list (what the
// rack position rows hold), -1 when the name is no rack unit, and the slot
// of its mix row.
struct QuickUnitMix {
  float unit_number = -1.0f;
  std::uint16_t mix_slot = kNoSlot;
};

struct QuickMap {
  BoundValue tone{0.0f, kNoSlot};
  BoundValue length{1.0f, kNoSlot};
  BoundValue motion{0.0f, kNoSlot};
  BoundValue space{1.0f, kNoSlot};
  // verb1, verb2, delay1, delay2.
  std::array<QuickUnitMix, 4> mixes{};
  // a.f1.cut, a.f2.cut, b.f1.cut, b.f2.cut.
  std::array<QuickRangeTarget, 4> cutoffs{};
  // Attack, decay and release of a.aenv, then of b.aenv.
  std::array<QuickRangeTarget, 6> env_times{};
  // a.lay.send, b.lay.send.
  std::array<std::uint16_t, 2> sends{kNoSlot, kNoSlot};
  // slot1..slot3 of fxa, fxb and fxm. The aux chain is left out on purpose:
  // it is fed by the sends, which Space already scales, so scaling an aux
  // reverb's mix as well would apply Space twice.
  std::array<std::uint16_t, 9> rack_positions{kNoSlot, kNoSlot, kNoSlot, kNoSlot, kNoSlot,
                                              kNoSlot, kNoSlot, kNoSlot, kNoSlot};

  // Writes every bound target of the destination from the source values.
  // The two spans may be the same one: every value the controls and the
  // placement depend on is read before anything is written, and each target
  // reads only its own slot, which no other target writes. A slot past
  // either span is skipped.
  void apply(std::span<const float> source, std::span<float> destination) const;
};

QuickMap build_quick_map(const ParamTableView& table);

// The unit's number in the rack unit list and the slot of "<unit>.mix".
QuickUnitMix find_unit_mix(const ParamTableView& table, std::string_view unit);

// The four controls through the bank view (an override value unless it is
// NaN, else the base value), clamped to their ranges. A NaN or unreadable
// value reads as the control's neutral value, so it can never leak into the
// rows the control rescales.
QuickValues quick_values(const QuickMap& map, const BankView& view);
// The same, read from plain values.
QuickValues quick_values(const QuickMap& map, std::span<const float> values);

}  // namespace pellam
