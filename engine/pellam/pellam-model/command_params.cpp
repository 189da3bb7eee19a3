#include "engine/pellam/pellam-model/command_params.h"

#include <cstddef>
#include <string>
#include <utility>

#include "common/text.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/lock_set.h"
#include "engine/pellam/pellam-model/param_lookups.h"

namespace pellam {

namespace {

// The longest sentence that a lock, a preset load or a material assignment
// may carry into the journal.
constexpr std::size_t kLockTextChars = 128;

bool lock_text_within_chars(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    if (count == limit) return false;
    common::next_code_point(text, pos);
  }
  return true;
}

}  // namespace

CommandError params_not_object_error() { return invalid_params("the parameters are an object"); }

CommandResult<double> json_param_number(const nlohmann::json& params, std::string_view key) {
  const nlohmann::json* member = json_member(params, key);
  if (!member || !member->is_number()) return std::unexpected(invalid_params(std::string(key) + " is required (a number)"));
  return member->get<double>();
}

CommandResult<std::string> json_param_string(const nlohmann::json& params, std::string_view key) {
  const nlohmann::json* member = json_member(params, key);
  if (!member || !member->is_string()) return std::unexpected(invalid_params(std::string(key) + " is required (text)"));
  return member->get<std::string>();
}

CommandResult<std::optional<bool>> json_param_bool(const nlohmann::json& params, std::string_view key) {
  const nlohmann::json* member = json_member(params, key);
  if (!member || member->is_null()) return std::optional<bool>();
  if (!member->is_boolean()) return std::unexpected(invalid_params(std::string(key) + " is true or false"));
  return std::optional<bool>(member->get<bool>());
}

CommandResult<std::optional<std::string>> lock_text_check(const nlohmann::json& params) {
  const nlohmann::json* member = json_member(params, "text");
  if (!member || member->is_null()) return std::optional<std::string>();
  if (member->is_string()) {
    const std::string& text = member->get_ref<const std::string&>();
    if (lock_text_within_chars(text, kLockTextChars) && !common::trim_white_space(text).empty()) {
      return std::optional<std::string>(text);
    }
  }
  return std::unexpected(invalid_params("text is a sentence of up to 128 characters"));
}

double doc_param_value(const WorkingDoc& doc, const ParamTableView& view, std::string_view key) {
  if (const auto held = doc.params.find(std::string(key)); held != doc.params.end()) return held->second;
  if (const auto row = param_row_find(view, key)) return param_row_default(view, *row);
  return 0.0;
}

bool layer_b_enabled(const WorkingDoc& doc, const ParamTableView& view) {
  return doc_param_value(doc, view, "b.lay.on") >= 0.5;
}

std::optional<nlohmann::json> section_member(const WorkingDoc& doc, std::string_view section, std::string_view member) {
  const nlohmann::json* object = doc_section(doc, std::string(section));
  const nlohmann::json* value = object ? json_member(*object, member) : nullptr;
  if (!value) return std::nullopt;
  return *value;
}

void set_section_member(WorkingDoc& doc, std::string_view section, std::string_view member,
                        std::optional<nlohmann::json> value) {
  const std::string name(section);
  const auto found = doc.sections.find(name);
  const bool is_object = found != doc.sections.end() && found->second.is_object();
  if (value) {
    if (is_object) {
      found->second[std::string(member)] = std::move(*value);
    } else {
      doc.sections[name] = nlohmann::json::object({{std::string(member), std::move(*value)}});
    }
    return;
  }
  if (!is_object) return;
  found->second.erase(std::string(member));
  if (found->second.empty()) doc.sections.erase(found);
}

std::vector<RouteRecord> doc_route_rows(const WorkingDoc& doc) {
  std::vector<RouteRecord> records;
  const nlohmann::json* routes = doc_section(doc, "routes");
  if (!routes || !routes->is_array()) return records;
  for (const nlohmann::json& row : *routes) {
    if (auto record = read_route_row(row)) records.push_back(std::move(*record));
  }
  return records;
}

bool lock_covers_key(const nlohmann::json* entry, std::string_view key) {
  // An entry is read by the rules of the Sound's own lock set and covers
  // exactly what that set would lock; its other members lock nothing here.
  return entry != nullptr && is_key_locked(parse_lock_set(entry), key);
}

std::vector<std::string> layer_param_keys(char layer, std::span<const std::string_view> keys) {
  // The generic source slot, then the analogue, wavetable, sample, harmonic
  // and modal engines' rows of the same slot.
  static constexpr std::string_view kSourceFamilies[] = {".s", ".an", ".wt", ".smp", ".hm", ".md"};
  std::vector<std::string> out;
  for (const std::string_view key : keys) {
    if (key.starts_with('s')) {
      for (const std::string_view family : kSourceFamilies) {
        out.push_back(std::string(1, layer).append(family).append(key.substr(1)));
      }
    } else {
      out.push_back(std::string(1, layer).append(".").append(key));
    }
  }
  return out;
}

}  // namespace pellam
