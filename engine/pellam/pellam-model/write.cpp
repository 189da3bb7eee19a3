/*
 * Writes a Sound as its JSON document, and converts between a Sound and the working document that
 * commands edit. The Sound's own params and sections are written first; then the content set aside
 * in sound.unknown is put back, without overwriting a member already there. A working document is
 * saved by turning it into a Sound and writing that Sound as a preset. Both the writer and the
 * split into a working document take their sections from sound_sections, so the two agree on what
 * is left out when empty.
 */
#include "engine/pellam/pellam-model/write.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/convert.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/route_record.h"
#include "engine/pellam/pellam-model/validate.h"
#include "engine/pellam/pellam-params/param_row.h"

namespace pellam {
namespace sound_write {

using nlohmann::json;

// The pointer leads into the store and is good only while the store is unchanged.
const json* store_section(const SetAsideStore& store, std::string_view name) {
  const auto found = store.find(std::string(name));
  return found == store.end() ? nullptr : &found->second;
}

// The row's value as the document writes it: choices and switches as whole
// numbers, others as floats, never a number that does not read back.
json row_value(const ParamTableView& view, std::uint16_t row, double v) {
  const std::uint16_t flags = view.flags(row);
  // A row flagged both ways is a switch, as the quantiser takes it.
  if ((flags & param_flags::kToggleRow) != 0) return v >= 0.5 ? 1 : 0;
  if ((flags & param_flags::kChoiceRow) != 0) {
    // Clamping lets a NaN through, and casting it to an integer is undefined, so it is caught
    // first.
    if (std::isnan(v)) return 0;
    const double top = static_cast<double>(choice_positions(view, row) - 1);
    // With four positions top is 3: 2.6 rounds to 3, 7.2 is held at 3 and -1 at 0.
    return static_cast<std::int64_t>(std::clamp(std::round(v), 0.0, top));
  }
  // JSON has no form for infinity or NaN, so the row's default takes their place, and null if that
  // is not finite either.
  if (std::isfinite(v)) return v;
  const double fallback = param_row_default(view, row);
  if (std::isfinite(fallback)) return fallback;
  return nullptr;
}

// Writes a value for each row of the table, defaults included, and then adds the kept params whose
// keys the table did not write.
json write_params(const Sound& sound, const ParamTableView& view, bool as_state) {
  const json* choices = store_section(sound.unknown, "choices");
  if (choices != nullptr && !choices->is_object()) choices = nullptr;
  json params = json::object();
  for (std::size_t i = 0; i < view.len(); ++i) {
    const auto row = static_cast<std::uint16_t>(i);
    // Rows flagged kProject go into a state but not into a preset.
    if (!as_state && (view.flags(row) & param_flags::kProject) != 0) continue;
    const double fallback = param_row_default(view, row);
    // The Sound may hold fewer values than the table has rows; the rest stand at their defaults.
    const double v = i < sound.values.size() ? sound.values[i] : fallback;
    std::string key(view.key(row));
    // An index the Sound could not hold stands in the store while the row
    // keeps its default; any other value of the row replaces it.
    if (choices != nullptr && std::bit_cast<std::uint64_t>(v) == std::bit_cast<std::uint64_t>(fallback)) {
      // The test above compares bits, not numbers: -0.0 does not count as a default of 0.0, and a
      // NaN default matches the same NaN.
      const auto held = choices->find(key);
      if (held != choices->end()) {
        params[key] = *held;
        continue;
      }
    }
    params[key] = row_value(view, row, v);
  }
  if (const json* extra = store_section(sound.unknown, "params"); extra != nullptr && extra->is_object()) {
    for (const auto& [key, value] : extra->items()) {
      if (!params.contains(key)) params[key] = value;
    }
  }
  return params;
}

// An existing member of another type takes nothing.
json* array_member(json& document, const char* name) {
  json& member = document[name];
  // Looking up a missing member creates it as null, which becomes an empty array here.
  if (member.is_null()) member = json::array();
  return member.is_array() ? &member : nullptr;
}

void append_rows(json& document, const SetAsideStore& store, const char* name) {
  const json* rows = store_section(store, name);
  // Tested before array_member is called, which would otherwise leave an empty array in a document
  // that had none.
  if (rows == nullptr || !rows->is_array() || rows->empty()) return;
  if (json* target = array_member(document, name)) {
    for (const json& row : *rows) target->push_back(row);
  }
}

// Object keys are text, so a slot number 3 is looked up as "3", while a text id is used without
// added quotes.
std::string identity_key(const json& identity) {
  return identity.is_string() ? identity.get<std::string>() : common::to_json_text(identity);
}

// A member missing on both sides counts as the same, and one missing on a single side as
// different. Through json_identical, 1 and 1.0 differ.
bool same_member(const json& element, const json& entry, const char* name) {
  const auto a = element.find(name);
  const auto b = entry.find(name);
  if (a == element.end() || b == entry.end()) return (a == element.end()) == (b == entry.end());
  return json_identical(*a, *b);
}

// Members of kept rows beyond the record's own go back on the row, but only
// while the row is still the one they came with.
void restore_fields(json& document, const SetAsideStore& store, const char* array_name,
                    const char* section, const char* identity, std::initializer_list<const char*> compared) {
  const json* entries = store_section(store, section);
  if (entries == nullptr || !entries->is_object() || entries->empty()) return;
  const auto target = document.find(array_name);
  if (target == document.end() || !target->is_array()) return;
  for (json& element : *target) {
    if (!element.is_object()) continue;
    const auto id = element.find(identity);
    if (id == element.end()) continue;
    const auto entry = entries->find(identity_key(*id));
    if (entry == entries->end() || !entry->is_object()) continue;
    // A route in the same slot with another src or dst is a different route, and the kept fields
    // must not be attached to it.
    if (!std::all_of(compared.begin(), compared.end(),
                     [&](const char* name) { return same_member(element, *entry, name); })) {
      continue;
    }
    const auto fields = entry->find("fields");
    if (fields == entry->end() || !fields->is_object()) continue;
    for (const auto& [name, value] : fields->items()) {
      // A member the row already has wins over the kept one.
      if (!element.contains(name)) element[name] = value;
    }
  }
}

// Does for objects what append_rows does for arrays, except that a key already present keeps its
// value.
void merge_entries(json& document, const SetAsideStore& store, const char* name) {
  const json* entries = store_section(store, name);
  if (entries == nullptr || !entries->is_object() || entries->empty()) return;
  json& member = document[name];
  if (member.is_null()) member = json::object();
  if (!member.is_object()) return;
  for (const auto& [key, value] : entries->items()) {
    if (!member.contains(key)) member[key] = value;
  }
}

// Lists the positions of the flags that are set: flags 0, 4 and 7 give the list 0, 4, 7.
json scale_list(const ScaleFlags& flags) {
  json list = json::array();
  for (std::size_t semitone = 0; semitone < flags.size(); ++semitone) {
    if (flags[semitone]) list.push_back(semitone);
  }
  return list;
}

}  // namespace sound_write

// The seed is always written, and empty containers are left out. Corners, tuning and scale depend
// on being set, not on being empty, so a scale with no flags on still gives an empty list.
std::vector<std::pair<std::string, nlohmann::json>> sound_sections(const Sound& sound) {
  using nlohmann::json;
  std::vector<std::pair<std::string, json>> sections;
  sections.emplace_back("seed", sound.seed);
  if (!sound.routes.empty()) {
    json rows = json::array();
    for (const SoundRoute& route : sound.routes) rows.push_back(route_row_to_json(route));
    sections.emplace_back("routes", std::move(rows));
  }
  if (!sound.curves.empty()) sections.emplace_back("curves", json(sound.curves));
  if (!sound.steps.empty()) sections.emplace_back("steps", json(sound.steps));
  if (!sound.materials.empty()) {
    json list = json::array();
    for (const SoundMaterial& material : sound.materials) list.push_back(material_to_json(material));
    sections.emplace_back("materials", std::move(list));
  }
  if (!sound.assign.empty()) sections.emplace_back("assign", json(sound.assign));
  if (!sound.variations.empty()) sections.emplace_back("variations", json(sound.variations));
  if (sound.corners) {
    json corners = json::array();
    for (const std::uint8_t n : *sound.corners) corners.push_back(n);
    sections.emplace_back("corners", std::move(corners));
  }
  if (!sound.macros.empty()) sections.emplace_back("macros", json(sound.macros));
  if (sound.tuning) sections.emplace_back("tuning", *sound.tuning);
  if (sound.scale) sections.emplace_back("scale", sound_write::scale_list(*sound.scale));
  if (!sound.alg.empty()) sections.emplace_back("alg", json(sound.alg));
  if (!sound.meta.is_null()) sections.emplace_back("meta", sound.meta);
  return sections;
}

// The order of the steps matters: each later step tests what is already in the document, so the
// Sound's own content has to come first.
nlohmann::json write_sound_document(const Sound& sound, const ParamTableView& view, bool as_state) {
  using nlohmann::json;
  json document = json::object();
  document["format"] = "velmor.state";
  document["schema"] = 1;
  document["kind"] = as_state ? "state" : "preset";
  document["product"] = "velmor-pellam";
  document["product_version"] = "1.0.0";
  document["name"] = sound.name;
  document["params"] = sound_write::write_params(sound, view, as_state);
  for (auto& [name, value] : sound_sections(sound)) document[name] = std::move(value);

  const SetAsideStore& store = sound.unknown;
  // Kept routes are appended before fields are restored, so they are matched too. Kept materials
  // are appended afterwards, so only the Sound's own materials are matched.
  sound_write::append_rows(document, store, "routes");
  sound_write::restore_fields(document, store, "routes", "route_fields", "slot", {"src", "dst"});
  sound_write::restore_fields(document, store, "materials", "material_fields", "id", {"hash"});
  sound_write::append_rows(document, store, "materials");
  sound_write::append_rows(document, store, "variations");
  for (const char* name : {"curves", "steps", "macros", "assign"}) sound_write::merge_entries(document, store, name);
  // Comes last, so that a kept top-level member is added only if no earlier step has made one of
  // that name.
  if (const json* members = sound_write::store_section(store, "members"); members != nullptr && members->is_object()) {
    for (const auto& [name, value] : members->items()) {
      if (!document.contains(name)) document[name] = value;
    }
  }
  return document;
}

// Builds a document in memory for the converter. The name is passed beside it, and sections not
// listed in kSoundContentSections are not carried over.
SoundConversion sound_from_held_doc(const WorkingDoc& doc, const ParamTableView& view) {
  using nlohmann::json;
  const std::shared_ptr<const ParamNameIndex> index = param_name_index(view);
  json document = json::object();
  json params = json::object();
  // Values that are not finite go in as null rather than as numbers JSON cannot express.
  for (const auto& [key, value] : doc.params) params[key] = std::isfinite(value) ? json(value) : json(nullptr);
  document["params"] = std::move(params);
  for (const std::string_view name : kSoundContentSections) {
    const auto found = doc.sections.find(std::string(name));
    if (found != doc.sections.end()) document[std::string(name)] = found->second;
  }
  return convert_doc_to_sound(document, doc.name, view, *index, true, true);
}

// Gives each table row an explicit value, even at its default, although a working document may
// leave such keys out.
WorkingDoc sound_doc_parts(const Sound& sound, const ParamTableView& view) {
  WorkingDoc held;
  held.name = sound.name;
  for (std::size_t i = 0; i < view.len(); ++i) {
    const auto index = static_cast<std::uint16_t>(i);
    held.params.insert_or_assign(std::string(view.key(index)),
                                 i < sound.values.size() ? sound.values[i] : param_row_default(view, index));
  }
  for (auto& [name, value] : sound_sections(sound)) held.sections[name] = std::move(value);
  // The set-aside content travels as a section of its own, and is added only when there is some.
  if (!sound.unknown.empty()) held.sections["unknown"] = nlohmann::json(sound.unknown);
  return held;
}

// Passing false writes a preset, so kProject rows are left out.
nlohmann::json sound_state_to_document(const WorkingDoc& doc, const ParamTableView& view) {
  return write_sound_document(sound_from_held_doc(doc, view).sound, view, false);
}

// Measures the same compact text against the same limit as check_variation_size, but reports plain
// text instead of a command error. A size equal to the limit passes.
Checked<> variation_file_size_check(const nlohmann::json& variation) {
  const std::size_t size = common::json_text_size(variation);
  if (size <= kMaxVariationBytes) return {};
  return std::unexpected("this Variation is " + kilobytes_text(size) + " and a Variation is at most " +
                         kilobytes_text(kMaxVariationBytes));
}

}  // namespace pellam
