/*
 * Turns a request to store, rename or place a Variation into a JSON payload holding the state
 * before and after, without changing the document. Redo and undo pass that payload to one replay
 * function, which writes the chosen side back, so no blend or overlay is worked out a second time.
 * Replay looks at the payload's "op" to tell a corner change from a row change. The absence of a
 * row or section is recorded too, so that undo can remove what a store added.
 */
#include "engine/pellam/pellam-model/variation_store.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/morph.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/row_sentences.h"
#include "engine/pellam/pellam-model/sound_state.h"
#include "engine/pellam/pellam-model/variations.h"

namespace pellam {
namespace variation_store_impl {

using Json = nlohmann::json;

// The position in the list is the corner index that the corner operation takes, so the order must
// be kept.
Json corner_list_json(const MorphCorners& corners) {
  Json list = Json::array();
  for (const std::uint8_t n : corners) list.push_back(static_cast<std::uint64_t>(n));
  return list;
}

// Null stands for "no such row before". side_of reads it back as missing, and replay then leaves
// the number without a row.
Json optional_row(const std::optional<Json>& row) { return row ? *row : Json(nullptr); }

// The row is the difference between base and target. The target is the live Sound, or the blend
// when params carry a morph point. An error from any step is returned before a payload exists.
CommandResult<Json> store(const WorkingDoc& doc, const Json& params, bool variations_absent,
                          const std::vector<Json>& rows) {
  // False refuses 0 here: the base is not a row and cannot be stored over.
  const CommandResult<std::uint8_t> n = read_variation_number(params, false);
  if (!n) return std::unexpected(n.error());
  const Json* name_param = json_member(params, "name");
  // A missing name, or one that is not text, becomes empty, and var_store_body then chooses the
  // name.
  const std::string name = name_param != nullptr && name_param->is_string() ? name_param->get<std::string>() : "";
  const SoundState base = variation_base(params);
  const CommandResult<std::optional<MorphPoint>> point = read_morph_point(params);
  if (!point) return std::unexpected(point.error());

  const SoundState live = SoundState::from_doc(doc);
  SoundState target = live;
  Json morph;
  if (*point) {
    // The corners are read only for a blend, so a "corners" param without "morph" has no effect
    // and is not checked.
    const CommandResult<MorphCorners> corners = read_corner_list(doc, params);
    if (!corners) return std::unexpected(corners.error());
    // The rows are those from before this store, so Variation 2 can be overwritten by a blend that
    // has Variation 2 itself on a corner.
    MorphResult blend = morph_states(live, base, rows, *corners, (*point)->x, (*point)->y);
    Json percent = Json::array();
    for (const std::uint8_t share : blend.percent) percent.push_back(static_cast<std::uint64_t>(share));
    morph = Json{{"corners", corner_list_json(*corners)},
                 {"percent", std::move(percent)},
                 {"x", (*point)->x},
                 {"y", (*point)->y}};
    target = std::move(blend.state);
  }

  CommandResult<StoredVariation> body = var_store_body(rows, base, target, *n, name);
  if (!body) return std::unexpected(body.error());
  // Entries in braces are evaluated left to right, so "name" is read from the row before
  // "variation" moves the row away. Putting "variation" first would read a moved-from value.
  Json payload = Json{{"controls", static_cast<std::uint64_t>(body->controls)},
                      {"n", static_cast<std::uint64_t>(*n)},
                      {"name", doc_name(body->row)},
                      {"op", *point ? "blend" : "store"},
                      {"size", static_cast<std::uint64_t>(body->size)},
                      {"variation", Json{{"new", std::move(body->row)}, {"old", optional_row(body->replaced)}}},
                      {"variations_absent", variations_absent}};
  // A record of how the blend was made. Replay does not read it, because the finished row is
  // already in "variation".
  if (*point) payload["morph"] = std::move(morph);
  return payload;
}

// Only "name" changes. The rest of the row is copied as it stands, so a rename never takes in
// edits made to the live Sound.
CommandResult<Json> rename(const Json& params, bool variations_absent, const std::vector<Json>& rows) {
  const CommandResult<std::uint8_t> n = read_variation_number(params, false);
  if (!n) return std::unexpected(n.error());
  const Json* name = json_member(params, "name");
  if (name == nullptr || !name->is_string()) return std::unexpected(invalid_params("name is required to rename"));
  if (CommandResult<void> named = check_variation_name(name->get_ref<const std::string&>()); !named) {
    return std::unexpected(named.error());
  }
  // This points into rows and serves as the "old" side below, so the edit is made on a copy.
  const Json* old_row = variation_row(rows, *n);
  if (old_row == nullptr) {
    return std::unexpected(not_found_error(fmt::format("Variation {} is empty: nothing to rename", *n)));
  }
  Json new_row = *old_row;
  new_row["name"] = *name;
  // A longer name makes a longer row, and the opener sets aside a row over
  // the limit: measured as a store is, so a renamed Variation is kept.
  if (CommandResult<std::size_t> size = check_variation_size(new_row); !size) {
    return std::unexpected(size.error());
  }
  return Json{{"n", static_cast<std::uint64_t>(*n)},
              {"name", *name},
              {"op", "rename"},
              {"variation", Json{{"new", std::move(new_row)}, {"old", *old_row}}},
              {"variations_absent", variations_absent}};
}

// Changes one entry of the corner list and records the whole list on both sides. The Variation
// rows are only looked at, never changed.
CommandResult<Json> corner(const WorkingDoc& doc, const Json& params, const std::vector<Json>& rows) {
  const Json* corner_param = json_member(params, "corner");
  const std::optional<std::int64_t> index = corner_param != nullptr ? json_whole_number(*corner_param) : std::nullopt;
  // The range is checked before the index is used on the four corners. The test for no value comes
  // first because the other two read it.
  if (!index || *index < 0 || *index > 3) {
    return std::unexpected(invalid_params("corner is 0 to 3, bottom left to top right"));
  }
  const CommandResult<std::uint8_t> n = read_variation_number(params, true);
  if (!n) return std::unexpected(n.error());
  const Json* row = variation_row(rows, *n);
  // Number 0 puts the base on the corner and needs no row. It passes with row null, and the
  // payload's name is then empty.
  if (*n != 0 && row == nullptr) {
    return std::unexpected(
        not_found_error(fmt::format("Variation {} is empty: store it before putting it on a corner", *n)));
  }
  // With corners 1, 2, 3, 4, corner 2 and n 0, the new list is 1, 2, 0, 4.
  MorphCorners corners = read_corners(doc.sections);
  corners[static_cast<std::size_t>(*index)] = *n;
  // The old side keeps the section as the document held it rather than the parsed corners, so undo
  // puts back the same JSON, or erases the section when this is null.
  const Json* before = doc_section(doc, "corners");
  return Json{{"corner", static_cast<std::uint64_t>(*index)},
              {"corners", Json{{"new", corner_list_json(corners)}, {"old", before != nullptr ? *before : Json(nullptr)}}},
              {"n", static_cast<std::uint64_t>(*n)},
              {"name", row != nullptr ? doc_name(*row) : std::string()},
              {"op", "corner"}};
}

// The payload's side of a member, or null when the member or side is
// missing.
const Json* side_of(const Json& holder, std::string_view side) {
  const Json* value = json_member(holder, side);
  return value != nullptr && !value->is_null() ? value : nullptr;
}

}  // namespace variation_store_impl

using variation_store_impl::Json;

// An op that is missing or not text means "store"; any other text is refused. The document is
// const here, and the change itself is made by replay.
CommandResult<Json> var_store_apply(const WorkingDoc& doc, const Json& params, const ParamTableView&) {
  const Json* op_param = json_member(params, "op");
  const std::string op = op_param != nullptr && op_param->is_string() ? op_param->get<std::string>() : "store";
  if (op != "store" && op != "rename" && op != "corner") {
    return std::unexpected(invalid_params(fmt::format("op is store, rename or corner (not {})", op)));
  }
  // Noted now because the rows alone cannot tell a missing section from an empty one, and undo
  // needs to know which it was.
  const bool variations_absent = doc_section(doc, "variations") == nullptr;
  const std::vector<Json> rows = doc_variations(doc);
  if (op == "store") return variation_store_impl::store(doc, params, variations_absent, rows);
  if (op == "rename") return variation_store_impl::rename(params, variations_absent, rows);
  return variation_store_impl::corner(doc, params, rows);
}

// Each branch checks the members it needs before its first write. A payload whose op is missing or
// not text is taken as a row change.
CommandResult<void> var_store_replay(WorkingDoc& doc, const Json& payload, std::string_view side) {
  const Json* op = json_member(payload, "op");
  if (op != nullptr && op->is_string() && op->get_ref<const std::string&>() == "corner") {
    const Json* corners = json_member(payload, "corners");
    if (corners == nullptr) return std::unexpected(invalid_params("a corner row keeps its corners"));
    if (const Json* value = variation_store_impl::side_of(*corners, side)) {
      doc.sections.insert_or_assign("corners", *value);
    } else {
      doc.sections.erase("corners");
    }
    return {};
  }

  const Json* n_member = json_member(payload, "n");
  const std::optional<std::int64_t> n = n_member != nullptr ? json_whole_number(*n_member) : std::nullopt;
  if (!n) return std::unexpected(invalid_params("a Variation row keeps its n"));
  const Json* variation = json_member(payload, "variation");
  if (variation == nullptr) return std::unexpected(invalid_params("a Variation row keeps the Variation"));

  // Taking out number n and then adding the chosen side covers adding, replacing and removing
  // alike. With rows 1, 3, 5 and n 3, a null side leaves 1 and 5.
  Json rows = Json::array();
  for (Json& row : doc_variations(doc)) {
    // Never null: doc_variations keeps only rows with a whole "n" from 1 to 8.
    const Json* number = json_member(row, "n");
    if (json_whole_number(*number) != *n) rows.push_back(std::move(row));
  }
  if (const Json* value = variation_store_impl::side_of(*variation, side)) rows.push_back(*value);
  // Sorted and filtered as any reading of the section is, so the document
  // holds only numbers 1..8 in order whatever the payload carried.
  const bool drop = side == "old" && json_bool_member(payload, "variations_absent");
  // Undoing the first store in a document without the section removes the section again. If the
  // document had an empty array, it gets an empty array back.
  set_doc_variations(doc, variation_rows_of(&rows), drop);
  return {};
}

CommandResult<void> var_store_redo(WorkingDoc& doc, const Json& payload, const ParamTableView&) {
  return var_store_replay(doc, payload, "new");
}

CommandResult<void> var_store_undo(WorkingDoc& doc, const Json& payload, const ParamTableView&) {
  return var_store_replay(doc, payload, "old");
}

std::string var_store_describe(const Json& payload, const ParamTableView&) {
  // A payload that describe_row gives no sentence for is described by empty text.
  std::optional<RowSentence> sentence = describe_row("var.store", payload);
  return sentence ? std::move(sentence->text) : std::string();
}

}  // namespace pellam
