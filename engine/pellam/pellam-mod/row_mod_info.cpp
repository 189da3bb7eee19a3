/*
 * Turns one parameter row into the record modulation works from: the range it sees, its law, its
 * octave span and its owner. The row's flags choose the range, its key alone decides the owner,
 * and the span is derived last from the law and range already chosen. Results depend only on the
 * arguments, with no state kept between calls. A key that fits no known pattern falls back to the
 * sound-wide owner.
 */
#include "engine/pellam/pellam-mod/row_mod_info.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-mod/mod_keys.h"
#include "engine/pellam/pellam-mod/mod_sources.h"

namespace pellam {
namespace {

// The lenient number in `text` when it lies in first..last.
std::optional<std::uint64_t> rowinfo_number_in(std::string_view text, std::uint64_t first, std::uint64_t last) {
  const std::optional<std::uint64_t> n = parse_key_number(text, KeyNumbers::Lenient);
  if (!n || *n < first || *n > last) return std::nullopt;
  return n;
}

RowClass rowinfo_source(std::uint64_t index) {
  return {.owner = RowOwner::Source, .index = static_cast<std::uint8_t>(index)};
}

}  // namespace

RowClass classify_row_key(std::string_view key) {
  const std::size_t first_dot = key.find('.');
  const std::string_view p = key.substr(0, first_dot);
  std::string_view q;
  if (first_dot != std::string_view::npos) {
    q = key.substr(first_dot + 1);
    // Only the second part of the key counts: "env.2.x" leaves "2" here, and a key without a dot
    // leaves q empty.
    q = q.substr(0, q.find('.'));
  }

  // Families numbered from 1 whose sources follow one another in the table.
  struct Family {
    std::string_view name;
    std::uint64_t count;
    std::uint8_t first_source;
  };
  static constexpr Family kFamilies[] = {
      {"env", 4, kSourceEnv1},
      {"lfo", kLfoCount, kSourceLfo1},
      {"rnd", kRandomCount, kSourceRandom1},
      {"cmb", kCombinerCount, kSourceCombiner1},
  };
  for (const Family& family : kFamilies) {
    if (p != family.name) continue;
    // Key numbers start at 1, so "env.2" gives kSourceEnv1 + 1. A number outside 1..count makes
    // the row sound-wide; no later family is tried.
    if (const auto n = rowinfo_number_in(q, 1, family.count)) return rowinfo_source(family.first_source + *n - 1);
    return {};
  }
  if (p == "mac") {
    if (!q.starts_with('m')) return {};
    if (const auto n = rowinfo_number_in(q.substr(1), 1, kMacroCount)) return rowinfo_source(kSourceMacro1 + *n - 1);
    return {};
  }
  if (p == "mod") {
    if (const auto n = rowinfo_number_in(q, 1, kRouteSlotCount)) {
      return {.owner = RowOwner::Route, .index = static_cast<std::uint8_t>(*n - 1)};
    }
    return {};
  }
  if (p == "xy") {
    if (q == "x") return rowinfo_source(kSourceXyX);
    if (q == "y") return rowinfo_source(kSourceXyY);
    return {};
  }
  if (p == "a" || p == "b") {
    if (q == "aenv") return rowinfo_source(p == "a" ? kSourceAmpA : kSourceAmpB);
    // These three stay sound-wide although they sit under a layer; any other second part, even an
    // empty one, is a voice row. The index is 0 for both "a" and "b", so the record does not tell
    // the layers apart.
    if (q == "lay" || q == "pat" || q == "zone") return {};
    return {.owner = RowOwner::Layer, .index = 0};
  }
  return {};
}

double log2_span(std::uint8_t law, float min, float max) {
  const bool logarithmic = law == static_cast<std::uint8_t>(ParamLaw::Log) || law == static_cast<std::uint8_t>(ParamLaw::LogOff);
  // The negated comparisons also send a NaN bound to 0.
  if (!logarithmic || !(min > 0.0f) || !(min < max)) return 0.0;
  const double ratio = static_cast<double>(max) / static_cast<double>(min);
  // Two finite floats cannot overflow a double ratio, so only an infinite max gets here.
  if (std::isinf(ratio)) return 1024.0;
  return log2_series(ratio);
}

RowModInfo row_mod_info(const ParamTableView& table, std::uint16_t row) {
  const std::uint16_t flags = table.flags(row);
  RowModInfo info;
  if ((flags & param_flags::kChoiceRow) != 0) {
    const std::uint16_t choices = std::max<std::uint16_t>(table.choice_count(row), 1);
    info.min = 0.0f;
    // Five choices give 0..4; a row with one choice or none still gets 0..1, which keeps min below
    // max.
    info.max = static_cast<float>(std::max(choices - 1, 1));
    info.law = 0;
    info.discrete = true;
  } else if ((flags & param_flags::kToggleRow) != 0) {
    info.min = 0.0f;
    info.max = 1.0f;
    info.law = 0;
    info.discrete = true;
  } else {
    const auto [min, max] = table.range(row);
    info.min = min;
    info.max = max;
    info.law = static_cast<std::uint8_t>(table.law(row));
    info.discrete = false;
  }
  const RowClass owner = classify_row_key(table.key(row));
  info.owner = owner.owner;
  info.owner_index = owner.index;
  info.span = log2_span(info.law, info.min, info.max);
  info.sample_accurate = (flags & param_flags::kLevelPitch) != 0;
  return info;
}

}  // namespace pellam
