#pragma once
// What the randomiser's row records of its changes, element by element, so
// that the journal can show them and undo can put every value back: the
// parameters it moved, the step-lane values it wrote and, per step owner,
// how many pattern slots there were before it touched them.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/working_doc.h"

namespace pellam {

// A parameter key and the value it is given.
using ParamChange = std::pair<std::string, double>;

struct StepChange {
  std::string owner;  // the key of the pattern under "steps"
  std::uint32_t slot = 0;
  std::string lane;
  std::optional<nlohmann::json> old_value;  // none: the lane held nothing
  nlohmann::json new_value;
};

// Each appends one record per element to `out`, in the elements' order; an
// `out` that is no array is made an empty array first. None can fail.

// {"key", "new", "old"}: "old" is the key's value in `params_before`, null
// when absent or not finite; "new" is null when not finite.
void param_change_records(std::span<const ParamChange> changes, const std::map<std::string, double>& params_before,
                          nlohmann::json& out);

// {"lane", "new", "old", "owner", "slot"}: "old" null for a lane that held
// nothing.
void step_change_records(std::span<const StepChange> changes, nlohmann::json& out);

// {"owner", "slots_before"}: the length of the owner's "slots" array under
// the document's "steps", null when the section, the owner's entry or an
// array of slots is missing.
void slot_count_records(std::span<const std::string> owners, const WorkingDoc& doc, nlohmann::json& out);

}  // namespace pellam
