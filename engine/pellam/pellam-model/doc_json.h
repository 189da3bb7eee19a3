#pragma once
// Reading members of the working document's JSON without indexing a value
// of the wrong type: a missing member, or a value that is no object, gives
// nullptr.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/working_doc.h"

namespace pellam {

inline const nlohmann::json* json_member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// The member's text; the fallback when it is missing or no text.
inline std::string json_text_member(const nlohmann::json& object, std::string_view name,
                                    std::string_view fallback = {}) {
  const nlohmann::json* member = json_member(object, name);
  return member != nullptr && member->is_string() ? member->get<std::string>() : std::string(fallback);
}

// The member when it is a boolean; the fallback otherwise.
inline bool json_bool_member(const nlohmann::json& object, std::string_view name, bool fallback = false) {
  const nlohmann::json* member = json_member(object, name);
  return member != nullptr && member->is_boolean() ? member->get<bool>() : fallback;
}

inline const nlohmann::json* doc_section(const WorkingDoc& doc, const std::string& name) {
  const auto found = doc.sections.find(name);
  return found == doc.sections.end() ? nullptr : &found->second;
}

}  // namespace pellam
