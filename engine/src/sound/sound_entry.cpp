#include "engine/src/sound/sound_entry.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>

#include "engine/pellam/pellam-model/command_table.h"
#include "engine/pellam/pellam-model/lock_set.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/sound_state.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/models/norb44/layer/norb44_material.h"
#include "engine/src/models/norb44/sound/norb44_doc.h"
#include "engine/src/sound/doc_shorthand.h"
#include "engine/src/sound/sound_host_values.h"

namespace engine {
namespace sound_entry_parts {

using nlohmann::json;
using Outcome = std::expected<SoundCommandResult, std::string>;

// The document revision every document the entry hands back is written in.
constexpr int kDocRevision = 2;
constexpr int kRouteSlots = 64;

constexpr std::string_view kRelinkIdText = "material.relink: the record's id";
constexpr std::string_view kPickTargetText = "material.pick: a target (a.s1 .. b.s3, a.hm1.b, a.noi, b.noi or conv1)";

// A text member of the params; params that are no object have no members.
const std::string* text_member(const json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  const auto found = params.find(key);
  if (found == params.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

json sections_object(const std::map<std::string, json>& sections) {
  json object = json::object();
  for (const auto& [name, value] : sections) object[name] = value;
  return object;
}

// A NaN on either side never equals, so a NaN always counts as a change.
bool same_value(double a, double b) { return a == b; }

SoundCommandResult reading(json reply) { return SoundCommandResult{std::string(), std::move(reply), std::nullopt, {}}; }

Outcome material_relink(const json& stored, const json& params) {
  const std::string* id = text_member(params, "id");
  if (id == nullptr) return std::unexpected(std::string(kRelinkIdText));
  const std::string* path = text_member(params, "path");
  if (path == nullptr) return std::unexpected(std::string(kRelinkPathText));

  json doc = upgrade_sound_doc(stored);
  bool matched = false;
  std::string name;
  if (doc.is_object()) {
    const auto materials = doc.find("materials");
    if (materials != doc.end() && materials->is_array()) {
      for (json& record : *materials) {
        if (!record.is_object()) continue;
        const auto record_id = record.find("id");
        if (record_id == record.end() || !record_id->is_string() || record_id->get_ref<const std::string&>() != *id) {
          continue;
        }
        record["path"] = *path;
        const auto record_name = record.find("name");
        name = record_name != record.end() && record_name->is_string() ? record_name->get<std::string>()
                                                                        : std::string();
        matched = true;
      }
    }
  }
  if (!matched) {
    return std::unexpected(pellam::not_found_error("the Sound lists no Material " + *id).text());
  }
  doc["norb44v"] = kDocRevision;
  return SoundCommandResult{"Located \"" + name + "\"", json(nullptr), std::move(doc), {}};
}

Outcome material_pick(const HostValues& values, const json& stored, const json& params) {
  const std::string* target = text_member(params, "target");
  if (target == nullptr) return std::unexpected(std::string(kPickTargetText));
  const std::string* path = text_member(params, "path");
  if (path == nullptr) return std::unexpected(std::string(kPickPathText));

  json host = json::object();
  for (const auto& [key, value] : values) host[key] = value;
  json record;
  {
    auto assigned = assign_material(host, *target, *path);
    if (!assigned) return std::unexpected(std::move(assigned.error()));
    // The recording itself stays in the material cache; only its record
    // goes on, and the handle is let go before the assignment runs.
    record = json(assigned->entry);
  }
  return apply_sound_command(values, stored, "material.assign", json{{"target", *target}, {"record", record}});
}

Outcome doc_base(const pellam::WorkingDoc& st) {
  std::map<std::string, json> sections = held_sections(st);
  sections["base"] = pellam::SoundState::to_json(pellam::SoundState::from_doc(st));
  sections["norb44v"] = kDocRevision;
  return SoundCommandResult{"Set the base of the Variations", json(nullptr), sections_object(sections), {}};
}

// The route host values that new rows give and the host does not hold
// already (an absent key stands at 0).
void route_changes(const HostValues& values, const json& rows, HostValues& changes) {
  for (const auto& [key, value] : route_controls_from_rows(rows)) {
    const auto held = values.find(key);
    const double current = held == values.end() ? 0.0 : held->second;
    if (!same_value(current, value)) changes[key] = value;
  }
}

// A slot the command leaves without a route stands at rest, as the Sound
// reopened from a save has it: a blend of corners that hold the route
// moves the amount even where the nearest corner has none.
void rest_routeless_amounts(const HostValues& values, const json& rows, HostValues& changes) {
  const HostValues routes = route_controls_from_rows(rows);
  const pellam::ParamTableView& view = pellam::param_table_view();
  for (int slot = 1; slot <= kRouteSlots; ++slot) {
    const std::string n = std::to_string(slot);
    if (routes.at("route_" + n + "_src") != 0.0 && routes.at("route_" + n + "_dst") != 0.0) continue;
    const auto changed = changes.find("mod_" + n + "_amount");
    if (changed == changes.end()) continue;
    const std::optional<std::uint16_t> row = pellam::param_row_find(view, "mod." + n + ".amount");
    const double rest = row ? pellam::param_row_default(view, *row) : 0.0;
    const auto held = values.find(changed->first);
    if (held != values.end() && same_value(held->second, rest)) {
      changes.erase(changed);
    } else {
      changed->second = rest;
    }
  }
}

bool is_own_control(const std::string& key) {
  return is_extra_state_key(key) && host_key_for_sound_key(key) == key;
}

// An opened Sound brings the voice's own controls in its store, beside its
// rows. The host holds them: they go to the host and leave the store, where
// a copy would be a second and soon a stale answer. Only a store the
// command brought is news; a live lock keeps the live value, as it keeps a
// Sound row's.
void take_own_controls(const HostValues& values, const pellam::WorkingDoc& st, pellam::WorkingDoc& after,
                       HostValues& changes) {
  const auto store = after.sections.find("unknown");
  if (store == after.sections.end() || !store->second.is_object()) return;
  const auto params = store->second.find("params");
  if (params == store->second.end() || !params->is_object()) return;
  const auto before = st.sections.find("unknown");
  const bool brought = before == st.sections.end() || !pellam::json_identical(before->second, store->second);
  const pellam::LockSet locks = pellam::read_locks(st);
  for (auto it = params->begin(); it != params->end();) {
    if (!is_own_control(it.key())) {
      ++it;
      continue;
    }
    if (brought && it->is_number() && !pellam::is_key_locked(locks, it.key())) {
      const double value = it->get<double>();
      const auto held = values.find(it.key());
      if (held == values.end() || !same_value(held->second, value)) changes[it.key()] = value;
    }
    it = params->erase(it);
  }
  if (params->empty()) store->second.erase("params");
  if (store->second.empty()) after.sections.erase(store);
}

json take_section(std::map<std::string, json>& sections, const std::string& name) {
  const auto found = sections.find(name);
  if (found == sections.end()) return json(nullptr);
  json value = std::move(found->second);
  sections.erase(found);
  return value;
}

Outcome table_command(const HostValues& values, const pellam::WorkingDoc& st, std::string_view name,
                      const json& params) {
  std::string command(name);
  json command_params = params;
  std::optional<ShorthandCounter> counter;
  ShorthandResult expanded = expand_doc_shorthand(st, values, name, params);
  if (auto* failure = std::get_if<std::string>(&expanded)) return std::unexpected(std::move(*failure));
  if (auto* expansion = std::get_if<ShorthandExpansion>(&expanded)) {
    command = std::move(expansion->name);
    command_params = std::move(expansion->params);
    counter = std::move(expansion->counter);
  }

  // The table's own road: the Variations commands get the document's base
  // (made from the current sound when it has none) both as a section and,
  // whatever the request said, as their "base" param; apply, redo on a
  // copy, describe.
  pellam::WorkingDoc after = st;
  auto record = pellam::run_sound_command(after, command, std::move(command_params), pellam::param_table_view());
  if (!record) return std::unexpected(std::move(record.error()));

  HostValues changes;
  for (auto& [key, value] : collect_engine_controls(after.params, st.params)) changes[key] = value;

  if (counter) after.sections[counter->member] = counter->count;

  const json new_routes = take_section(after.sections, "routes");
  // Compared exactly: a slot written 3.0 is no slot, so 3 and 3.0 differ.
  static const json kNoRoutes;
  const auto old_routes = st.sections.find("routes");
  const json& old_value = old_routes == st.sections.end() ? kNoRoutes : old_routes->second;
  if (!pellam::json_identical(new_routes, old_value)) route_changes(values, new_routes, changes);
  rest_routeless_amounts(values, new_routes, changes);
  take_own_controls(values, st, after, changes);

  after.sections["norb44v"] = kDocRevision;
  std::string label = record->sentence.empty() ? record->name : std::move(record->sentence);
  return SoundCommandResult{std::move(label), std::move(record->payload), sections_object(held_sections(after)),
                            std::move(changes)};
}

}  // namespace sound_entry_parts

std::expected<SoundCommandResult, std::string> apply_sound_command(const HostValues& values,
                                                                    const nlohmann::json& stored,
                                                                    std::string_view name,
                                                                    const nlohmann::json& params) {
  using namespace sound_entry_parts;
  // The built-ins that read the stored document as it is come first and
  // need no view of the Sound.
  if (name == "material.status") return reading(json(materials_status(stored)));
  if (name == "doc.read") return reading(stored);
  if (name == "material.relink") return material_relink(stored, params);
  if (name == "material.pick") return material_pick(values, stored, params);

  // The states below (a base, a stored Variation, a recall) hold the
  // voice's own rows only once the state table is set; the entry may run
  // before any engine has set it.
  ensure_state_param_table();
  const pellam::WorkingDoc st = sound_doc_from_host(values, stored);
  if (name == "doc.base") return doc_base(st);
  return table_command(values, st, name, params);
}

}  // namespace engine
