#pragma once
// How a modulation amount maps onto one parameter row, and which modulator
// or route a row belongs to. The plan keeps one record per row; the route
// compiler makes the same record for every row target.

#include <cstdint>
#include <string_view>

#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// Owner of a row, from the first two parts of its key: a layer's voice row,
// a sound-wide row, a setting of modulation source `owner_index`, or a row of
// route slot `owner_index` + 1.
enum class RowOwner : std::uint8_t { Layer = 0, Sound = 1, Source = 2, Route = 3 };

struct RowClass {
  RowOwner owner = RowOwner::Sound;
  std::uint8_t index = 0;
};

struct RowModInfo {
  // Octaves a logarithmic range covers (1024 for an unbounded one); else 0.
  double span = 0.0;
  // The range as modulation sees it: choice rows 0..max(choices - 1, 1),
  // toggle rows 0..1.
  float min = 0.0f;
  float max = 1.0f;
  RowOwner owner = RowOwner::Sound;
  std::uint8_t owner_index = 0;
  std::uint8_t law = 0;  // 0 for choice and toggle rows
  bool discrete = false;
  bool sample_accurate = false;
};

RowClass classify_row_key(std::string_view key);

// log2(max / min) for the logarithmic laws (1 and 3) with 0 < min < max,
// 1024 when that ratio is infinite; 0 otherwise.
double log2_span(std::uint8_t law, float min, float max);

RowModInfo row_mod_info(const ParamTableView& table, std::uint16_t row);

}  // namespace pellam
