#pragma once
// A parameter table that hands out a slot past its own rows for every key, as
// a faulty table would: binders must refuse it rather than leave the audio
// thread to read past the bank.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam::test {

class PastEndTable final : public ParamTableView {
 public:
  std::size_t len() const override { return 4; }
  std::optional<std::uint16_t> find(std::string_view) const override { return std::uint16_t{4}; }
  std::string_view key(std::uint16_t) const override { return {}; }
  std::pair<float, float> range(std::uint16_t) const override { return {0.0f, 1.0f}; }
  float default_value(std::uint16_t) const override { return 0.0f; }
  ParamLaw law(std::uint16_t) const override { return ParamLaw::Linear; }
  std::uint16_t flags(std::uint16_t) const override { return 0; }
  std::uint8_t blend(std::uint16_t) const override { return 0; }
  std::uint16_t choice_count(std::uint16_t) const override { return 0; }
};

}  // namespace pellam::test
