#include "engine/pellam/pellam-model/change_record.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/route_slots.h"

namespace pellam {
namespace {

using nlohmann::json;

// Sections whose objects are compared member by member, so that a record
// holds only the members that changed.
constexpr std::string_view kMemberSections[] = {"alg", "meta", "steps", "curves", "assign", "macros"};

bool compared_by_member(std::string_view name) {
  for (std::string_view section : kMemberSections) {
    if (section == name) return true;
  }
  return false;
}

json delta_param_value(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

json delta_param_item(const std::string& key, const json& old_value, const json& new_value) {
  return json{{"key", key}, {"old", old_value}, {"new", new_value}};
}

json delta_params(const WorkingDoc& old_doc, const WorkingDoc& new_doc) {
  json items = json::array();
  auto o = old_doc.params.begin();
  auto n = new_doc.params.begin();
  while (o != old_doc.params.end() || n != new_doc.params.end()) {
    if (n == new_doc.params.end() || (o != old_doc.params.end() && o->first < n->first)) {
      items.push_back(delta_param_item(o->first, delta_param_value(o->second), nullptr));
      ++o;
    } else if (o == old_doc.params.end() || n->first < o->first) {
      items.push_back(delta_param_item(n->first, nullptr, delta_param_value(n->second)));
      ++n;
    } else {
      // By bit pattern: 0.0 against -0.0 is a change, a value set to what
      // it was is none.
      if (std::bit_cast<std::uint64_t>(o->second) != std::bit_cast<std::uint64_t>(n->second)) {
        items.push_back(delta_param_item(o->first, delta_param_value(o->second), delta_param_value(n->second)));
      }
      ++o;
      ++n;
    }
  }
  return items;
}

std::vector<const json*> route_section_rows(const WorkingDoc& doc) {
  std::vector<const json*> rows;
  const json* routes = doc_section(doc, "routes");
  if (routes != nullptr && routes->is_array()) {
    for (const json& row : *routes) rows.push_back(&row);
  }
  return rows;
}

// The rows of `from` that the other document does not hold as they are: a
// row's counterpart is the first row of `to` with the same slot, or the
// first slotless row for a row without one.
json unmatched_rows(const std::vector<const json*>& from, const std::vector<const json*>& to) {
  json out = json::array();
  for (const json* row : from) {
    const std::optional<std::uint8_t> slot = route_row_slot(*row);
    const json* counterpart = nullptr;
    for (const json* candidate : to) {
      if (route_row_slot(*candidate) == slot) {
        counterpart = candidate;
        break;
      }
    }
    if (counterpart == nullptr || !json_identical(*row, *counterpart)) out.push_back(*row);
  }
  return out;
}

json value_or_null(const json* value) { return value != nullptr ? *value : json(nullptr); }

void delta_section_items(json& items, const std::string& name, const json* old_value, const json* new_value) {
  if (old_value != nullptr && new_value != nullptr && json_identical(*old_value, *new_value)) return;
  if (old_value != nullptr && new_value != nullptr && old_value->is_object() && new_value->is_object() &&
      compared_by_member(name)) {
    std::set<std::string> members;
    for (const auto& [member, value] : old_value->items()) members.insert(member);
    for (const auto& [member, value] : new_value->items()) members.insert(member);
    for (const std::string& member : members) {
      const auto o = old_value->find(member);
      const auto n = new_value->find(member);
      const json* vo = o == old_value->end() ? nullptr : &*o;
      const json* vn = n == new_value->end() ? nullptr : &*n;
      if (vo != nullptr && vn != nullptr && json_identical(*vo, *vn)) continue;
      items.push_back(json{{"p", json::array({name, member})}, {"old", value_or_null(vo)}, {"new", value_or_null(vn)}});
    }
    return;
  }
  items.push_back(json{{"p", json::array({name})}, {"old", value_or_null(old_value)}, {"new", value_or_null(new_value)}});
}

CommandError malformed_record(std::string_view detail) {
  return invalid_params("the row's payload is malformed (" + std::string(detail) + ")");
}

const json* record_member(const json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

const json* record_array(const json& object, std::string_view name) {
  const json* value = record_member(object, name);
  return value != nullptr && value->is_array() ? value : nullptr;
}

// Every shape the replay would stop at, in the order the replay meets them,
// so that nothing is written unless the whole record can be replayed.
std::optional<CommandError> check_record(const json& record, std::string_view side) {
  if (const json* name = record_member(record, "name")) {
    const json* value = record_member(*name, side);
    if (value == nullptr || !value->is_string()) return malformed_record("name");
  }
  if (const json* params = record_array(record, "params")) {
    for (const json& item : *params) {
      const json* key = record_member(item, "key");
      if (key == nullptr || !key->is_string()) return malformed_record("param key");
    }
  }
  if (const json* ext = record_array(record, "ext")) {
    for (const json& item : *ext) {
      const json* path = record_member(item, "p");
      if (path == nullptr || !path->is_array() || path->empty() || path->size() > 2) return malformed_record("ext path");
    }
  }
  return std::nullopt;
}

void replay_routes(WorkingDoc& doc, const json& routes, bool forward) {
  const json* removed = record_array(routes, "removed");
  const json* added = record_array(routes, "added");
  const json* drop = forward ? removed : added;
  const json* add = forward ? added : removed;
  std::array<bool, 65> in_question{};
  for (const json* rows : {drop, add}) {
    if (rows == nullptr) continue;
    for (const json& row : *rows) {
      if (const auto slot = route_row_slot(row)) in_question[*slot] = true;
    }
  }
  std::vector<json> kept;
  if (auto current = doc.sections.find("routes"); current != doc.sections.end() && current->second.is_array()) {
    for (json& row : current->second) {
      const auto slot = route_row_slot(row);
      if (!slot || !in_question[*slot]) kept.push_back(std::move(row));
    }
  }
  if (add != nullptr) kept.insert(kept.end(), add->begin(), add->end());
  set_doc_routes(doc, std::move(kept));
}

std::string ext_path_name(const json& element) { return element.is_string() ? element.get<std::string>() : std::string(); }

void replay_ext_item(WorkingDoc& doc, const json& item, std::string_view side) {
  const json& path = item.at("p");
  const json* value = record_member(item, side);
  const bool removal = value == nullptr || value->is_null();
  const std::string section = ext_path_name(path[0]);
  if (path.size() == 1) {
    if (removal) {
      doc.sections.erase(section);
    } else {
      doc.sections[section] = *value;
    }
    return;
  }
  const std::string name = ext_path_name(path[1]);
  auto found = doc.sections.find(section);
  const bool is_object = found != doc.sections.end() && found->second.is_object();
  if (removal) {
    // An object left empty stays: the record took a member away, not the
    // section.
    if (is_object) found->second.erase(name);
    return;
  }
  if (is_object) {
    found->second[name] = *value;
  } else {
    doc.sections[section] = json{{name, *value}};
  }
}

}  // namespace

json doc_delta(const WorkingDoc& old_doc, const WorkingDoc& new_doc, bool keep_other_only_if_present) {
  json record = json::object();

  if (json items = delta_params(old_doc, new_doc); !items.empty()) record["params"] = std::move(items);

  if (old_doc.name != new_doc.name) record["name"] = json{{"old", old_doc.name}, {"new", new_doc.name}};

  const std::vector<const json*> old_rows = route_section_rows(old_doc);
  const std::vector<const json*> new_rows = route_section_rows(new_doc);
  json removed = unmatched_rows(old_rows, new_rows);
  json added = unmatched_rows(new_rows, old_rows);
  if (!removed.empty() || !added.empty()) {
    record["routes"] = json{{"removed", std::move(removed)}, {"added", std::move(added)}};
  }

  const bool leave_out_other = keep_other_only_if_present && !new_doc.sections.contains("other");
  std::set<std::string> names;
  for (const WorkingDoc* doc : {&old_doc, &new_doc}) {
    for (const auto& [name, value] : doc->sections) {
      if (name == "routes" || (leave_out_other && name == "other")) continue;
      names.insert(name);
    }
  }
  json ext = json::array();
  for (const std::string& name : names) delta_section_items(ext, name, doc_section(old_doc, name), doc_section(new_doc, name));
  if (!ext.empty()) record["ext"] = std::move(ext);
  return record;
}

CommandResult<void> replay_change(WorkingDoc& doc, const json& record, std::string_view side) {
  if (auto error = check_record(record, side)) return std::unexpected(std::move(*error));
  const bool forward = side == "new";

  if (const json* name = record_member(record, "name")) doc.name = name->at(side).get<std::string>();

  if (const json* params = record_array(record, "params")) {
    for (const json& item : *params) {
      std::string key = item.at("key").get<std::string>();
      const json* value = record_member(item, side);
      if (value != nullptr && value->is_number()) {
        doc.params[std::move(key)] = value->get<double>();
      } else {
        doc.params.erase(key);
      }
    }
  }

  if (const json* routes = record_member(record, "routes")) replay_routes(doc, *routes, forward);

  if (const json* ext = record_array(record, "ext")) {
    if (forward) {
      for (const json& item : *ext) replay_ext_item(doc, item, side);
    } else {
      for (auto item = ext->rbegin(); item != ext->rend(); ++item) replay_ext_item(doc, *item, side);
    }
  }
  return {};
}

}  // namespace pellam
