#pragma once
// Parameter tables that hand out slots at or past their own rows, as a faulty
// table would: binders must refuse them rather than leave the audio thread to
// read past the bank.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/pellam/pellam-params/param_table.h"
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

// The process-wide table with two faults a binder must refuse: it may claim
// fewer rows than it holds, and it may hand out one key at a slot past its
// rows.
class PatchedTable final : public ParamTableView {
 public:
  PatchedTable(std::size_t rows, std::string_view past_end_key) : rows_(rows), past_end_key_(past_end_key) {}
  static PatchedTable shortened(std::size_t rows) { return PatchedTable(rows, {}); }
  static PatchedTable with_key_past_end(std::string_view key) { return PatchedTable(real().len(), key); }

  std::size_t len() const override { return rows_; }
  std::optional<std::uint16_t> find(std::string_view name) const override {
    if (!past_end_key_.empty() && name == past_end_key_) return static_cast<std::uint16_t>(rows_);
    return real().find(name);
  }
  std::string_view key(std::uint16_t i) const override { return real().key(i); }
  std::pair<float, float> range(std::uint16_t i) const override { return real().range(i); }
  float default_value(std::uint16_t i) const override { return real().default_value(i); }
  ParamLaw law(std::uint16_t i) const override { return real().law(i); }
  std::uint16_t flags(std::uint16_t i) const override { return real().flags(i); }
  std::uint8_t blend(std::uint16_t i) const override { return real().blend(i); }
  std::uint16_t choice_count(std::uint16_t i) const override { return real().choice_count(i); }

 private:
  static const ParamTableView& real() { return param_table_view(); }
  std::size_t rows_;
  std::string_view past_end_key_;
};

}  // namespace pellam::test
