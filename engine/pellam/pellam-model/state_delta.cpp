/*
 * Records how a document differs from a SoundState as a JSON delta, and replays such a delta
 * forwards for redo or backwards for undo. diff_states builds the params, routes and assign parts;
 * the replay also takes steps entries, which come with notes on how long the patterns were before.
 * Each entry carries a "new" and an "old" side, with null standing for nothing there, while routes
 * carry whole rows in two lists. Replay works on a copy of the document and moves it back only on
 * success. state_overlay compares two states instead and keeps just the target's side.
 */
#include "engine/pellam/pellam-model/state_delta.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "common/saturating.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/route_slots.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

using Json = nlohmann::json;

// Pattern slots of one owner: the randomiser writes lanes of slots 1..8.
constexpr std::int64_t kPatternSlots = 8;

// A member of the wrong type reads the same as a missing one, so callers skip that part instead of
// failing.
const Json* delta_array_member(const Json& object, std::string_view name) {
  const Json* member = json_member(object, name);
  return member != nullptr && member->is_array() ? member : nullptr;
}

bool delta_flag(const Json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

// Differ, with a NaN on either side counting as a difference.
bool values_differ(double a, double b) { return std::isnan(a) || std::isnan(b) || a != b; }

// JSON has no NaN or infinity, so those become null, which the replay takes as an order to erase
// the key.
Json float_or_null(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

// The side's value of an entry: none for a missing or null member.
const Json* delta_side_value(const Json& entry, std::string_view side) {
  const Json* value = json_member(entry, side);
  return value != nullptr && !value->is_null() ? value : nullptr;
}

const Json* delta_text_member(const Json& entry, std::string_view name) {
  const Json* value = json_member(entry, name);
  return value != nullptr && value->is_string() ? value : nullptr;
}

// Over the state's own rows, the plug-in's included: a row left out here
// would never be recalled, while the morph moves it.
Json diff_params(const WorkingDoc& doc, const SoundState& state) {
  Json entries = Json::array();
  for (const ParamRow& row : state_table_rows()) {
    if (!is_state_row(row)) continue;
    const auto stored = doc.params.find(row.key);
    const bool held = stored != doc.params.end();
    const bool finite = held && std::isfinite(stored->second);
    // The stored value is quantised before comparing, so one that merely lies off its grid gives
    // no entry: a switch stored as 0.7 counts as 1 and agrees with a state that holds 1.
    const double old_value = quantise_param(row, finite ? stored->second : row.default_value);
    const double new_value = SoundState::value_of(state, row.key);
    // A stored NaN or infinity is always written out, so that replaying
    // "new" cleans it from the document even where the values agree.
    if (!values_differ(old_value, new_value) && !(held && !finite)) continue;
    // "old" keeps the raw stored number, not the quantised one used for the comparison, so undo
    // gives back exactly what was stored. For a key the document lacks it is null, and undo erases
    // the key again.
    entries.push_back(Json{{"key", row.key},
                           {"new", float_or_null(new_value)},
                           {"old", finite ? Json(stored->second) : Json(nullptr)}});
  }
  return entries;
}

// Works slot by slot: a changed row appears in both lists, its old form in "removed" and its new
// one in "added". With rows 1 and 2 in the document and a different 2 plus a 3 in the state,
// "removed" holds 1 and the old 2, "added" the new 2 and 3. A null result means no slot changed,
// which diff_states tests for.
Json diff_routes(const WorkingDoc& doc, const SoundState& state) {
  const std::map<std::uint8_t, Json> doc_rows = read_routes(doc_section(doc, "routes"));
  Json removed = Json::array();
  Json added = Json::array();
  for (std::uint8_t slot = 1; slot <= kRouteSlotCount; ++slot) {
    const auto before = doc_rows.find(slot);
    const auto after = state.routes.find(slot);
    const bool has_before = before != doc_rows.end();
    const bool has_after = after != state.routes.end();
    if (has_before && has_after && json_equal(before->second, after->second)) continue;
    if (has_before) removed.push_back(before->second);
    if (has_after) added.push_back(after->second);
  }
  if (removed.empty() && added.empty()) return nullptr;
  // "absent" tells a document without the section from one with an empty list; the rows alone
  // can't show that, and undo needs it.
  return Json{{"absent", doc_section(doc, "routes") == nullptr}, {"added", std::move(added)}, {"removed", std::move(removed)}};
}

Json diff_assign(const WorkingDoc& doc, const SoundState& state) {
  const std::map<std::string, std::string> doc_map = read_assign(doc_section(doc, "assign"));
  Json entries = Json::array();
  for (const std::string& owner : owner_union(doc_map, state.assign)) {
    const auto before = doc_map.find(owner);
    const auto after = state.assign.find(owner);
    const bool has_before = before != doc_map.end();
    const bool has_after = after != state.assign.end();
    if (has_before && has_after && before->second == after->second) continue;
    // At least one side is present here, as owner_union only lists owners found in one of the
    // maps, so "new" and "old" are never both null.
    entries.push_back(Json{{"new", has_after ? Json(after->second) : Json(nullptr)},
                           {"old", has_before ? Json(before->second) : Json(nullptr)},
                           {"owner", owner}});
  }
  return entries;
}

// ---- replay -------------------------------------------------------------

CommandResult<void> replay_delta_params(WorkingDoc& doc, const Json& entries, std::string_view side) {
  for (const Json& entry : entries) {
    const Json* key = delta_text_member(entry, "key");
    if (key == nullptr) return std::unexpected(invalid_params("a params entry lacks its key"));
    const Json* value = delta_side_value(entry, side);
    // Erasing is how a value goes back to the default: readers of the document fall back to the
    // table row when the key is missing.
    if (value == nullptr) {
      doc.params.erase(key->get<std::string>());
    } else if (value->is_number()) {
      doc.params.insert_or_assign(key->get<std::string>(), value->get<double>());
    } else {
      return std::unexpected(invalid_params("a params entry is not a number"));
    }
  }
  return {};
}

// One routine serves both directions by swapping the lists: redo takes out "removed" and puts in
// "added", undo the reverse. Rows are taken out by slot and not by content, so whatever row now
// holds a listed slot goes, even if it differs from the recorded one.
void replay_delta_routes(WorkingDoc& doc, const Json& routes, bool old_side) {
  const Json* removed = delta_array_member(routes, "removed");
  const Json* added = delta_array_member(routes, "added");
  const Json* take_out = old_side ? added : removed;
  const Json* put_in = old_side ? removed : added;

  std::vector<Json> rows;
  if (const Json* current = doc_section(doc, "routes"); current != nullptr && current->is_array()) {
    rows.assign(current->begin(), current->end());
  }
  // Indexed by the slot number itself, hence 65 places for slots 1 to 64, with place 0 unused.
  std::array<bool, 65> dropped{};
  if (take_out != nullptr) {
    for (const std::uint8_t slot : route_slot_list(std::span<const Json>(take_out->get_ref<const Json::array_t&>()))) {
      dropped[slot] = true;
    }
  }
  // Rows without a slot are never dropped.
  std::erase_if(rows, [&](const Json& row) {
    const std::optional<std::uint8_t> slot = route_row_slot(row);
    return slot && dropped[*slot];
  });
  // Appending must follow the erase: a changed slot stands in both lists, and the reverse order
  // would drop the row just put in.
  if (put_in != nullptr) rows.insert(rows.end(), put_in->begin(), put_in->end());

  if (rows.empty()) {
    // Undo gives back exactly what the document had: no section, or an
    // empty one. Redo leaves no section, as every other edit of the routes
    // does: an empty list left behind would be taken away by the next route
    // edit's record, whose undo could then not bring it back.
    if (old_side && !delta_flag(json_member(routes, "absent"))) {
      doc.sections.insert_or_assign("routes", Json::array());
    } else {
      doc.sections.erase("routes");
    }
    return;
  }
  // One stable sort by slot after the put-in rows are appended: slotless
  // rows first, put-in rows after kept rows of their slot.
  set_doc_routes(doc, std::move(rows));
}

CommandResult<void> replay_delta_assign(WorkingDoc& doc, const Json& delta, const Json& entries, bool old_side,
                                  std::string_view side) {
  Json assign = Json::object();
  // Starts from the section as it stands, so owners the delta does not name keep their entry. A
  // section that is no object counts as empty and is replaced.
  if (const Json* current = doc_section(doc, "assign"); current != nullptr && current->is_object()) assign = *current;
  for (const Json& entry : entries) {
    const Json* owner = delta_text_member(entry, "owner");
    if (owner == nullptr) return std::unexpected(invalid_params("an assign entry lacks its owner"));
    const Json* value = delta_side_value(entry, side);
    // A side that is present but no text erases the owner just as null does; params entries refuse
    // the like instead.
    if (value != nullptr && value->is_string()) {
      assign[owner->get<std::string>()] = *value;
    } else {
      assign.erase(owner->get<std::string>());
    }
  }
  // Only undo takes the section away, and only if the delta says there was none and nothing is
  // left in it. In other cases an empty object stays.
  if (old_side && assign.empty() && delta_flag(json_member(delta, "assign_absent"))) {
    doc.sections.erase("assign");
  } else {
    doc.sections.insert_or_assign("assign", std::move(assign));
  }
  return {};
}

// Writes or erases one lane in one slot of an owner's pattern. Everything in the entry is checked
// before steps_slots_of is called, because that call already changes the document.
CommandResult<void> replay_delta_steps_entry(WorkingDoc& doc, const Json& entry, std::string_view side) {
  const Json* owner = delta_text_member(entry, "owner");
  if (owner == nullptr) return std::unexpected(invalid_params("a steps entry lacks its owner"));
  const Json* slot_member = json_member(entry, "slot");
  const std::optional<std::int64_t> slot = slot_member != nullptr ? json_whole_number(*slot_member) : std::nullopt;
  if (!slot || *slot < 1 || *slot > kPatternSlots) return std::unexpected(invalid_params("a steps entry lacks its slot"));
  const Json* lane = delta_text_member(entry, "lane");
  if (lane == nullptr) return std::unexpected(invalid_params("a steps entry lacks its lane"));

  Json& slots = steps_slots_of(doc, owner->get<std::string>());
  // Slots count from 1 and the array from 0, so gaps are filled with empty objects first. Slot 5
  // in a pattern of 2 adds three and then writes index 4.
  const auto position = static_cast<std::size_t>(*slot);
  while (slots.size() < position) slots.push_back(Json::object());
  // Taken only after the padding, since push_back can move the elements and leave an earlier
  // reference dangling.
  Json& element = slots[position - 1];
  if (!element.is_object()) element = Json::object();
  if (const Json* value = delta_side_value(entry, side)) {
    element[lane->get<std::string>()] = *value;
  } else {
    element.erase(lane->get<std::string>());
  }
  return {};
}

// Undoes the shape of the patterns, which the lane entries can't: they erase lanes but leave the
// slots added as padding. A pattern that had 2 slots and grew to 5 is cut back to 2 here. The
// entry without a whole "slots_before" stands for an owner that had no pattern.
void restore_steps_meta(WorkingDoc& doc, const Json& delta) {
  if (const Json* meta = delta_array_member(delta, "steps_meta")) {
    for (const Json& entry : *meta) {
      const Json* owner = delta_text_member(entry, "owner");
      if (owner == nullptr) continue;
      const Json* before = json_member(entry, "slots_before");
      const std::optional<std::int64_t> count = before != nullptr ? json_whole_number(*before) : std::nullopt;
      if (count) {
        Json& slots = steps_slots_of(doc, owner->get<std::string>());
        // A negative count is raised to 0 before the cast, which would otherwise turn it into a
        // huge size and cut nothing.
        const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(*count, 0));
        if (slots.size() > keep) slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(keep), slots.end());
      } else if (const auto steps = doc.sections.find("steps");
                 steps != doc.sections.end() && steps->second.is_object()) {
        // The owner had no pattern before: it goes again.
        steps->second.erase(owner->get<std::string>());
      }
    }
  }
  // Comes after the loop, because removing the owners is what can leave the section empty. A
  // section that still holds an owner stays.
  if (delta_flag(json_member(delta, "steps_absent"))) {
    const auto steps = doc.sections.find("steps");
    if (steps != doc.sections.end() && steps->second.is_object() && steps->second.empty()) doc.sections.erase(steps);
  }
}

CommandResult<void> replay_delta_steps(WorkingDoc& doc, const Json& delta, const Json& entries, bool old_side,
                                 std::string_view side) {
  const std::size_t count = entries.size();
  for (std::size_t n = 0; n < count; ++n) {
    // Undo runs backwards, so that the first entry's "old" is what stays.
    const Json& entry = entries[old_side ? count - 1 - n : n];
    if (CommandResult<void> done = replay_delta_steps_entry(doc, entry, side); !done) return done;
  }
  // Has to follow the entries, as undoing one may itself create a pattern or pad it again through
  // steps_slots_of.
  if (old_side) restore_steps_meta(doc, delta);
  return {};
}

// The replay proper, onto the document it is given; the caller hands it a
// copy so that a malformed entry leaves no part of the replay behind.
CommandResult<void> replay_onto(WorkingDoc& doc, const Json& delta, std::string_view side) {
  const bool old_side = side == "old";
  if (const Json* params = delta_array_member(delta, "params")) {
    if (CommandResult<void> done = replay_delta_params(doc, *params, side); !done) return done;
  }
  if (const Json* routes = json_member(delta, "routes")) replay_delta_routes(doc, *routes, old_side);
  if (const Json* assign = delta_array_member(delta, "assign")) {
    if (CommandResult<void> done = replay_delta_assign(doc, delta, *assign, old_side, side); !done) return done;
  }
  if (const Json* steps = delta_array_member(delta, "steps")) {
    if (CommandResult<void> done = replay_delta_steps(doc, delta, *steps, old_side, side); !done) return done;
  }
  return {};
}

// Compared as doubles, so 1 and 1.0 are equal, and a NaN equals nothing, itself included.
bool numbers_equal(const Json& a, const Json& b) { return a.get<double>() == b.get<double>(); }

}  // namespace

// A part without changes is left out, so a state that matches the document gives an empty object.
// No steps part arises here, since a SoundState holds no patterns.
Json diff_states(const WorkingDoc& doc, const SoundState& state) {
  Json delta = Json::object();
  if (Json params = diff_params(doc, state); !params.empty()) delta["params"] = std::move(params);
  if (Json routes = diff_routes(doc, state); !routes.is_null()) delta["routes"] = std::move(routes);
  if (Json assign = diff_assign(doc, state); !assign.empty()) {
    delta["assign"] = std::move(assign);
    delta["assign_absent"] = doc_section(doc, "assign") == nullptr;
  }
  return delta;
}

// Builds a sparse overlay: what it doesn't mention is the same in both states. A removal therefore
// needs a mark of its own, a bare slot for a route and null for an assignment. The XY pad keys are
// left out even where they differ.
Json state_overlay(const SoundState& reference, const SoundState& target) {
  Json params = Json::object();
  // The plug-in's own rows too: a Variation that left them out would hand
  // the morph the base's value for them at every corner.
  for (const ParamRow& row : state_table_rows()) {
    if (!is_state_row(row) || is_xy_pad_key(row.key)) continue;
    const double r = SoundState::value_of(reference, row.key);
    const double t = SoundState::value_of(target, row.key);
    if (!values_differ(r, t)) continue;
    if (row.kind == RowKind::Continuous) {
      params[row.key] = float_or_null(t);
    } else {
      // Rows that aren't continuous are stored as whole numbers, 2.0 as 2. The saturating
      // conversion matters because a plain cast of a double outside the integer's range is
      // undefined.
      params[row.key] = common::saturating_nearest<std::int64_t>(t);
    }
  }
  Json routes = Json::array();
  for (std::uint8_t slot = 1; slot <= kRouteSlotCount; ++slot) {
    const auto before = reference.routes.find(slot);
    const auto after = target.routes.find(slot);
    const bool has_before = before != reference.routes.end();
    const bool has_after = after != target.routes.end();
    if (has_after) {
      if (!has_before || !json_equal(before->second, after->second)) routes.push_back(after->second);
    } else if (has_before) {
      // The reference has a row here and the target none. Without this mark the overlay would read
      // as if the slot were unchanged.
      routes.push_back(Json{{"slot", static_cast<std::int64_t>(slot)}});
    }
  }
  Json assign = Json::object();
  for (const std::string& owner : owner_union(reference.assign, target.assign)) {
    const auto before = reference.assign.find(owner);
    const auto after = target.assign.find(owner);
    const bool has_before = before != reference.assign.end();
    const bool has_after = after != target.assign.end();
    if (has_before && has_after && before->second == after->second) continue;
    assign[owner] = has_after ? Json(after->second) : Json(nullptr);
  }
  Json overlay = Json::object();
  if (!params.empty()) overlay["params"] = std::move(params);
  if (!routes.empty()) overlay["routes"] = std::move(routes);
  if (!assign.empty()) overlay["assign"] = std::move(assign);
  return overlay;
}

// The side is checked first because a misspelt one would match no member of an entry, and each
// named param would then be erased as if its value were null.
CommandResult<void> replay_state_delta(WorkingDoc& doc, const Json& delta, std::string_view side) {
  if (side != "new" && side != "old") {
    return std::unexpected(invalid_params("a state difference replays its new or its old side"));
  }
  WorkingDoc replayed = doc;
  if (CommandResult<void> done = replay_onto(replayed, delta, side); !done) return done;
  doc = std::move(replayed);
  return {};
}

CommandResult<void> state_delta_redo(WorkingDoc& doc, const Json& payload) {
  return replay_state_delta(doc, payload, "new");
}

// The recorded values are set without comparing them to what the document holds now, so deltas
// must be undone newest first to get back to the earlier state.
CommandResult<void> state_delta_undo(WorkingDoc& doc, const Json& payload) {
  return replay_state_delta(doc, payload, "old");
}

// Owners "a", "c" and "b", "c" give a, b, c: an owner in both maps is listed once, as the last
// branch steps both iterators. The end tests stand before each key comparison so that no end
// iterator is read.
std::vector<std::string> owner_union(const std::map<std::string, std::string>& first,
                                     const std::map<std::string, std::string>& second) {
  std::vector<std::string> owners;
  owners.reserve(first.size() + second.size());
  // Both maps are in byte order already: a merge keeps it.
  auto a = first.begin();
  auto b = second.begin();
  while (a != first.end() || b != second.end()) {
    if (b == second.end() || (a != first.end() && a->first < b->first)) {
      owners.push_back((a++)->first);
    } else if (a == first.end() || b->first < a->first) {
      owners.push_back((b++)->first);
    } else {
      owners.push_back(a->first);
      ++a;
      ++b;
    }
  }
  return owners;
}

// Creates whatever is missing on the way to the owner's slots and replaces anything of the wrong
// type, so it is no plain lookup. Other members of an existing pattern are kept. The reference
// points into the document and lasts only while that pattern stays in place.
Json& steps_slots_of(WorkingDoc& doc, const std::string& owner) {
  Json& steps = doc.sections["steps"];
  if (!steps.is_object()) steps = Json::object();
  Json& entry = steps[owner];
  if (!entry.is_object()) entry = Json{{"slots", Json::array()}};
  Json& slots = entry["slots"];
  if (!slots.is_array()) slots = Json::array();
  return slots;
}

bool json_equal(const Json& a, const Json& b) {
  // Must precede the type test: nlohmann gives integers and floats different types, and 1 against
  // 1.0 would fail there.
  if (a.is_number() && b.is_number()) return numbers_equal(a, b);
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!json_equal(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    // With equal sizes and unique names, finding each name of one object in the other is enough;
    // no second walk is needed.
    if (a.size() != b.size()) return false;
    for (const auto& [name, value] : a.items()) {
      const auto other = b.find(name);
      if (other == b.end() || !json_equal(value, *other)) return false;
    }
    return true;
  }
  // Null, booleans and texts: only the identical value. Binary values never
  // come from a document; nlohmann's comparison decides them.
  return a == b;
}

}  // namespace pellam
