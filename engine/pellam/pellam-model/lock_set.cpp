#include "engine/pellam/pellam-model/lock_set.h"

#include "engine/pellam/pellam-model/control_keys.h"

namespace pellam {
namespace {

// Text elements in order; anything else in the array is passed over, and a
// member that is no array reads as an empty list.
std::vector<std::string> lock_texts(const nlohmann::json& section, const char* member) {
  std::vector<std::string> out;
  const auto it = section.find(member);
  if (it == section.end() || !it->is_array()) return out;
  for (const nlohmann::json& element : *it) {
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return out;
}

// Only the JSON value true turns a flag on: "yes", 1 and null leave it off.
bool lock_flag(const nlohmann::json& section, const char* member) {
  const auto it = section.find(member);
  return it != section.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

LockSet parse_lock_set(const nlohmann::json* value) {
  LockSet locks;
  if (value == nullptr || !value->is_object()) return locks;
  locks.prefixes = lock_texts(*value, "prefixes");
  locks.keys = lock_texts(*value, "keys");
  locks.never = lock_texts(*value, "never");
  locks.routes = lock_flag(*value, "routes");
  locks.tuning = lock_flag(*value, "tuning");
  locks.mpe = lock_flag(*value, "mpe");
  return locks;
}

LockSet read_locks(const WorkingDoc& doc) {
  const auto it = doc.sections.find("locks");
  return parse_lock_set(it == doc.sections.end() ? nullptr : &it->second);
}

bool is_key_locked(const LockSet& locks, std::string_view key) {
  for (const std::string& locked : locks.keys) {
    if (key == locked) return true;
  }
  for (const std::string& prefix : locks.prefixes) {
    if (key_under_prefix(key, prefix)) return true;
  }
  if (locks.mpe && (key == "vox.mpe" || key == "vox.mpebend")) return true;
  return locks.tuning && key_under_prefix(key, "tun");
}

}  // namespace pellam
