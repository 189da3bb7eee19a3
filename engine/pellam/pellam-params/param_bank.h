#pragma once
// Reading a Sound's values through override layers. The bank holds one plain
// value per table row, at the row's slot; modulation never writes it but
// fills override layers over it, where NaN means "no value here". Every read
// below runs on the audio thread for every bound parameter of every unit each
// block: no allocation, no lock, no search, inlined at the caller.

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "common/saturating.h"

namespace pellam {

// The bank values and one override layer, borrowed for one block or one bind
// step. The layer may be shorter than the table, even empty: a slot at or past
// its end counts as unset. The bank covers every row of the table; a slot past
// it reads as unset as well.
struct BankView {
  std::span<const float> bank;
  std::span<const float> layer;
};

// The layer's value at the slot, or NaN when it holds none there.
inline float layer_value(std::span<const float> layer, std::uint16_t slot) {
  return slot < layer.size() ? layer[slot] : std::numeric_limits<float>::quiet_NaN();
}

// The override layer when it holds a value for the slot, else the bank. A NaN
// stored in the bank itself is passed on; each unit applies its own default.
// A slot past the bank reads as NaN too: binders refuse such slots, but a
// bank shorter than the table it was bound against must not read past its
// end or stop the host's audio thread.
inline float bank_read(const BankView& view, std::uint16_t slot) {
  const float over = layer_value(view.layer, slot);
  if (!std::isnan(over)) return over;
  return layer_value(view.bank, slot);
}

// A choice position or a count from a read value: nearest whole number with
// halves away from zero; NaN and negatives give 0, and values past the range
// of the result saturate rather than wrap.
inline std::uint32_t whole_from_value(float value) { return common::saturating_nearest<std::uint32_t>(value); }

inline std::uint32_t bank_read_whole(const BankView& view, std::uint16_t slot) {
  return whole_from_value(bank_read(view, slot));
}

enum class RefTag : std::uint8_t { Literal = 0, Slot = 1 };

// One parameter of a unit: a fixed value, or a bank slot that a binder found
// in the table. A reference no binder touched keeps its literal.
struct ParamRef {
  RefTag tag = RefTag::Literal;
  std::uint16_t slot = 0;
  float literal = 0.0f;

  float read(const BankView& view) const { return tag == RefTag::Literal ? literal : bank_read(view, slot); }
};

// The modulation plan's form of a reference: kNoSlot means the literal is the
// value.
inline constexpr std::uint16_t kNoSlot = 0xFFFF;

struct BoundValue {
  float literal = 0.0f;
  std::uint16_t slot = kNoSlot;
};

// The voice's layer wins over the plan's sound-wide layer, which wins over
// the view's own layer, which wins over the bank: a route that moves one
// voice's attack leaves every other voice on the Sound's value.
inline float bound_read(const BoundValue& value, std::span<const float> voice_layer, std::span<const float> sound_layer,
                        const BankView& view) {
  if (value.slot == kNoSlot) return value.literal;
  const float voice = layer_value(voice_layer, value.slot);
  if (!std::isnan(voice)) return voice;
  const float sound = layer_value(sound_layer, value.slot);
  if (!std::isnan(sound)) return sound;
  return bank_read(view, value.slot);
}

}  // namespace pellam
