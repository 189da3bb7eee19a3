#include "engine/pellam/pellam-model/rand_records.h"

#include <cmath>

#include "engine/pellam/pellam-model/doc_json.h"

namespace pellam {
namespace rand_records_detail {

using Json = nlohmann::json;

Json finite_or_null(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

Json& array_out(Json& out) {
  if (!out.is_array()) out = Json::array();
  return out;
}

Json slots_before(const WorkingDoc& doc, const std::string& owner) {
  const Json* steps = doc_section(doc, "steps");
  const Json* entry = steps != nullptr ? json_member(*steps, owner) : nullptr;
  const Json* slots = entry != nullptr ? json_member(*entry, "slots") : nullptr;
  if (slots == nullptr || !slots->is_array()) return nullptr;
  return static_cast<std::uint64_t>(slots->size());
}

}  // namespace rand_records_detail

using rand_records_detail::Json;

void param_change_records(std::span<const ParamChange> changes, const std::map<std::string, double>& params_before,
                          Json& out) {
  Json& list = rand_records_detail::array_out(out);
  for (const auto& [key, value] : changes) {
    const auto before = params_before.find(key);
    list.push_back(Json{{"key", key},
                        {"new", rand_records_detail::finite_or_null(value)},
                        {"old", before != params_before.end() ? rand_records_detail::finite_or_null(before->second)
                                                              : Json(nullptr)}});
  }
}

void step_change_records(std::span<const StepChange> changes, Json& out) {
  Json& list = rand_records_detail::array_out(out);
  for (const StepChange& change : changes) {
    list.push_back(Json{{"lane", change.lane},
                        {"new", change.new_value},
                        {"old", change.old_value ? *change.old_value : Json(nullptr)},
                        {"owner", change.owner},
                        {"slot", static_cast<std::uint64_t>(change.slot)}});
  }
}

void slot_count_records(std::span<const std::string> owners, const WorkingDoc& doc, Json& out) {
  Json& list = rand_records_detail::array_out(out);
  for (const std::string& owner : owners) {
    list.push_back(Json{{"owner", owner}, {"slots_before", rand_records_detail::slots_before(doc, owner)}});
  }
}

}  // namespace pellam
