#pragma once
// Stands in for the unit kinds whose DSP is not built yet (EQ, dynamics,
// saturation, reverb, delay, distortion, lo-fi, filter, convolution): it
// answers its place's kind, passes audio unchanged and reports nothing.

#include "engine/pellam/pellam-fx/fx_unit.h"

namespace pellam {

class StandInUnit : public FxUnit {
 public:
  explicit StandInUnit(FxKind kind) : kind_(static_cast<std::uint8_t>(kind)) {}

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

}  // namespace pellam
