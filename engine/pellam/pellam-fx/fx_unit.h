#pragma once
// The effect unit family of the Pellam racks: one interface every unit kind
// implements, the 25 places of a rack and the factory that fills them. Units
// are built off the audio thread; process, reset and is_idle run on it and
// allocate nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-material/material.h"
#include "engine/pellam/pellam-params/param_bank.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// Kind codes, in the order of the parameter table's unit kinds.
enum class FxKind : std::uint8_t {
  Eq = 0,
  Compressor = 1,
  Multiband = 2,
  Limiter = 3,
  Saturation = 4,
  Reverb = 5,
  Delay = 6,
  Distortion = 7,
  LoFi = 8,
  Chorus = 9,
  Ensemble = 10,
  Phaser = 11,
  Flanger = 12,
  FreqShifter = 13,
  Filter = 14,
  Convolution = 15,
  Utility = 16,
};

inline constexpr std::size_t kFxPlaceCount = 25;

// Place index i is unit number i + 1 in the slot rows; the name is also the
// prefix of the unit's row keys.
inline constexpr std::array<std::string_view, kFxPlaceCount> kFxPlaceNames = {
    "eq1",  "eq2",  "comp1", "comp2",  "mb1",   "lim1",  "sat1",  "sat2",  "verb1",
    "verb2", "delay1", "delay2", "dist1", "dist2", "lofi1", "chor1", "ens1",  "phas1",
    "flng1", "shift1", "filt1", "filt2", "conv1", "util1", "util2"};

// What every unit of one block sees.
struct FxContext {
  float sample_rate = 48000.0f;
  float tempo = 120.0f;  // 120 when the transport has none
  std::uint8_t quality = 1;
};

class FxUnit {
 public:
  virtual ~FxUnit() = default;

  virtual std::uint8_t kind() const = 0;
  // Back to the state of a fresh unit; rows are not read again.
  virtual void reset() = 0;
  // In place over min(left, right) samples.
  virtual void process(const BankView& bank, const FxContext& context, std::span<float> left,
                       std::span<float> right) = 0;
  // Samples of sound after the input stops, under the current rows.
  virtual std::uint32_t tail_len(const BankView& bank, const FxContext& context) const = 0;
  // At rest: may sleep and be reset without an audible change.
  virtual bool is_idle() const = 0;
  virtual float cost(const BankView& bank) const = 0;
  // Built off the audio thread.
  virtual std::optional<nlohmann::json> settings_document(const BankView& bank) const = 0;
};

using FxUnitPtr = std::unique_ptr<FxUnit>;

// Passes audio unchanged and reports nothing: tail 0, idle, cost 0, no
// document.
class EmptyUnit final : public FxUnit {
 public:
  explicit EmptyUnit(std::uint8_t kind) : kind_(kind) {}

  std::uint8_t kind() const override { return kind_; }
  void reset() override {}
  void process(const BankView&, const FxContext&, std::span<float>, std::span<float>) override {}
  std::uint32_t tail_len(const BankView&, const FxContext&) const override { return 0; }
  bool is_idle() const override { return true; }
  float cost(const BankView&) const override { return 0.0f; }
  std::optional<nlohmann::json> settings_document(const BankView&) const override { return std::nullopt; }

 private:
  std::uint8_t kind_;
};

// The row `<unit>.<param>` of the table, its default as the literal; a
// table without the row gives the literal `fallback`, so the unit keeps
// working at that value.
ParamRef bind_unit_param(const ParamTableView& table, std::string_view unit, std::string_view param,
                         float fallback);

// A choice row's position: nearest, halves away from zero; negatives and
// NaN give 0, a value past the last position the last.
inline std::uint32_t fx_choice(float value, std::uint32_t last) {
  const std::uint32_t position = whole_from_value(value);
  return position < last ? position : last;
}

// A rate not above 1000 Hz, or NaN, runs at 48 kHz.
float fx_unit_rate(float sample_rate);

// The unit of place `index`; 25 and beyond give an EmptyUnit of the
// utility's kind. Only the convolution unit reads `size_hint` and keeps
// `material`. Allocates: never call it on the audio thread.
FxUnitPtr make_fx_unit(std::size_t index, const ParamTableView& table, float sample_rate, std::size_t size_hint,
                       MaterialRef material);

}  // namespace pellam
