#include "engine/pellam/pellam-model/schema.h"

#include <limits>
#include <utility>

#include <fmt/format.h>

#include "engine/pellam/pellam-model/param_lookups.h"

namespace pellam {
namespace schema_read {

constexpr std::uint32_t kMaxSchema = std::numeric_limits<std::uint32_t>::max();

std::uint32_t stated_schema(const nlohmann::json& document) {
  if (!document.is_object()) return 1;
  const auto member = document.find("schema");
  if (member == document.end()) return 1;
  // An unsigned integer past the signed range is still a whole number; it
  // is capped like any other schema above the 32-bit range.
  if (member->is_number_unsigned()) {
    const std::uint64_t u = member->get<std::uint64_t>();
    if (u == 0) return 1;
    return u > kMaxSchema ? kMaxSchema : static_cast<std::uint32_t>(u);
  }
  const std::optional<std::int64_t> whole = json_whole_number(*member);
  if (!whole || *whole <= 0) return 1;
  return *whole > static_cast<std::int64_t>(kMaxSchema) ? kMaxSchema : static_cast<std::uint32_t>(*whole);
}

const SchemaStep* step_from(std::span<const SchemaStep> steps, std::uint32_t schema) {
  for (const SchemaStep& step : steps) {
    if (step.from == schema) return &step;
  }
  return nullptr;
}

}  // namespace schema_read

std::expected<SchemaRead, std::string> read_schema(nlohmann::json document, std::uint32_t target,
                                                   std::span<const SchemaStep> steps) {
  const std::uint32_t found = schema_read::stated_schema(document);
  // A schema at the cap has no next one, so the walk ends with it however
  // large the target is: current + 1 never wraps.
  for (std::uint32_t current = found; current < target; ++current) {
    const SchemaStep* step = schema_read::step_from(steps, current);
    if (step == nullptr || !step->run) {
      return std::unexpected(
          fmt::format("no migration from schema {} to {}", current, static_cast<std::uint64_t>(current) + 1));
    }
    step->run(document);
    if (document.is_object()) document["schema"] = current + 1;
  }
  return SchemaRead{std::move(document), found};
}

nlohmann::json empty_slots_object() { return nlohmann::json{{"slots", nlohmann::json::array()}}; }

CommandError pattern_malformed_error() { return invalid_params("the stored Pattern is malformed"); }

CommandResult<std::string> require_owner(const std::optional<std::string>& owner, std::string_view what) {
  if (!owner) return std::unexpected(invalid_params(fmt::format("owner is required for {}", what)));
  return *owner;
}

}  // namespace pellam
