#pragma once
// The journal's category of every row kind, and the sentences of the kinds
// that build theirs from the payload alone (the Variations, the dice, the
// randomiser). Describing never fails: a missing or mistyped member takes a
// fixed fallback.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pellam {

enum class RowCategory : std::uint8_t {
  kEdit = 0,
  kRoute = 1,
  kLoad = 2,
  kRandom = 3,
  kVariation = 4,
  kUnknown = 255,
};

// Exact, case-sensitive name comparison.
RowCategory command_kind_of(std::string_view name);

struct RowSentence {
  std::string text;
  RowCategory category = RowCategory::kUnknown;
};

// The sentence of a kind that describes itself this way, or none for a kind
// that does not.
std::optional<RowSentence> describe_row(std::string_view name, const nlohmann::json& payload);

}  // namespace pellam
