#pragma once
// The few row attributes most users of the parameter table need, by slot.
// Indices come from find() or from slots the table handed out, so every index
// is below len(); one past the end is a programming error and stops the
// process.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "engine/pellam/pellam-params/param_row.h"

namespace pellam {

class ParamTableView {
 public:
  virtual ~ParamTableView() = default;

  virtual std::size_t len() const = 0;
  // The first row whose key equals the name byte for byte; layer keys are
  // passed with their "a." or "b.". A linear scan: look a key up once and
  // keep the slot.
  virtual std::optional<std::uint16_t> find(std::string_view name) const = 0;
  virtual std::string_view key(std::uint16_t index) const = 0;
  // (min, max) narrowed to float.
  virtual std::pair<float, float> range(std::uint16_t index) const = 0;
  virtual float default_value(std::uint16_t index) const = 0;
  virtual ParamLaw law(std::uint16_t index) const = 0;
  virtual std::uint16_t flags(std::uint16_t index) const = 0;
  virtual std::uint8_t blend(std::uint16_t index) const = 0;
  // Labels, not positions: the effect-slot rows have 32 positions and 26 labels.
  virtual std::uint16_t choice_count(std::uint16_t index) const = 0;
};

// The view over a list of rows, which must outlive it. The process-wide
// table's view is param_table_view().
class RowTableView final : public ParamTableView {
 public:
  explicit RowTableView(std::span<const ParamRow> rows) : rows_(rows) {}

  std::size_t len() const override;
  std::optional<std::uint16_t> find(std::string_view name) const override;
  std::string_view key(std::uint16_t index) const override;
  std::pair<float, float> range(std::uint16_t index) const override;
  float default_value(std::uint16_t index) const override;
  ParamLaw law(std::uint16_t index) const override;
  std::uint16_t flags(std::uint16_t index) const override;
  std::uint8_t blend(std::uint16_t index) const override;
  std::uint16_t choice_count(std::uint16_t index) const override;

 private:
  const ParamRow& row(std::uint16_t index) const;

  std::span<const ParamRow> rows_;
};

}  // namespace pellam
