/*
 * Sets, replaces or removes one parameter's Tip and describes the resulting change record.
 * tip_set_apply checks the request against the parameter table, edits a copy of the document's Tip
 * list and hands the whole list to tip_set_body, which writes it into "meta" through
 * commit_sound_edit. Refusals return before the commit step, so a bad request produces no record.
 * The describe functions work later from the record's "what" alone.
 */
#include "engine/pellam/pellam-model/tip_set.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "common/text.h"
#include "engine/pellam/pellam-model/command_params.h"
#include "engine/pellam/pellam-model/commit.h"
#include "engine/pellam/pellam-model/control_labels.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/sound_utilities.h"
#include "engine/pellam/pellam-model/validate.h"

namespace pellam {
namespace tip_set_edit {

using nlohmann::json;

// Returns a copy that the caller may edit freely. A document without "meta", or with "tips" that
// is no array, gives an empty list, so the next Tip set starts a new one.
std::vector<json> doc_tips(const WorkingDoc& doc) {
  const json* meta = doc_section(doc, "meta");
  const json* tips = meta != nullptr ? json_member(*meta, "tips") : nullptr;
  if (tips == nullptr || !tips->is_array()) return {};
  return tips->get<std::vector<json>>();
}

// The key's Tip is the first object whose "key" is the key byte for byte.
std::optional<std::size_t> tip_position(const std::vector<json>& tips, const std::string& key) {
  for (std::size_t i = 0; i < tips.size(); ++i) {
    const json* tip_key = json_member(tips[i], "key");
    if (tip_key != nullptr && tip_key->is_string() && tip_key->get_ref<const std::string&>() == key) return i;
  }
  return std::nullopt;
}

// The Tip of a note that is set: words of at most kTipNoteChars characters
// over a range the key's row accepts, lo first.
CommandResult<json> new_tip(const json& params, const std::string& key, std::uint16_t row, bool layered,
                            const ParamTableView& view) {
  // A null note never gets here from tip_set_apply, which takes it as a removal, so what fails
  // this test is a note that is absent or of another type.
  const json* note = json_member(params, "note");
  if (note == nullptr || !note->is_string()) {
    return std::unexpected(invalid_params("note is required (text of up to 140 characters, or null to remove)"));
  }
  const std::string& text = note->get_ref<const std::string&>();
  // Trimming serves the test alone: a note of blanks is refused, but one with blanks around its
  // words is stored and counted with them.
  if (common::trim_white_space(text).empty()) return std::unexpected(invalid_params("a Tip needs words"));
  if (const std::size_t chars = text_chars(text); chars > kTipNoteChars) {
    return std::unexpected(command_error(
        kLimit, fmt::format("a Tip's note is at most {} characters, this one has {}", kTipNoteChars, chars)));
  }
  const auto [min, max] = param_row_range(view, row);
  const CommandResult<double> lo = json_param_number(params, "lo");
  if (!lo) return std::unexpected(lo.error());
  const CommandResult<double> hi = json_param_number(params, "hi");
  if (!hi) return std::unexpected(hi.error());
  // The row check's own text would speak of one end only; the refusal names
  // the whole range instead.
  if (!(*lo <= *hi) || !check_param_value(view, row, *lo) || !check_param_value(view, row, *hi)) {
    return std::unexpected(invalid_params(fmt::format("lo and hi are values of {} from {} to {}, lo first",
                                                      control_label_with_value(key, layered), message_number(min),
                                                      message_number(max))));
  }
  return json{{"key", key}, {"lo", *lo}, {"hi", *hi}, {"note", text}};
}

}  // namespace tip_set_edit

using nlohmann::json;

CommandResult<json> tip_set_body(const WorkingDoc& doc, json description, std::vector<json> tips) {
  // The list is captured by reference and moved from, so the edit has to run at most once and
  // before this function returns.
  return commit_sound_edit(doc, std::move(description), [&tips](WorkingDoc& copy) -> CommandResult<void> {
    json meta = json::object();
    // Starts from the held "meta" so that its other members survive the edit; one that is no
    // object is replaced by a new object.
    if (const json* held = doc_section(copy, "meta"); held != nullptr && held->is_object()) meta = *held;
    if (tips.empty()) {
      meta.erase("tips");
    } else {
      meta["tips"] = json(std::move(tips));
    }
    if (meta.empty()) {
      copy.sections.erase("meta");
    } else {
      copy.sections["meta"] = std::move(meta);
    }
    return {};
  });
}

CommandResult<json> tip_set_apply(const WorkingDoc& doc, const json& params, const ParamTableView& view) {
  if (!params.is_object()) return std::unexpected(params_not_object_error());
  const CommandResult<std::string> key = json_param_string(params, "key");
  if (!key) return std::unexpected(key.error());
  const std::optional<std::uint16_t> row = param_row_find(view, *key);
  if (!row) return std::unexpected(invalid_params(fmt::format("{} is not a control", *key)));

  const bool layered = layer_b_enabled(doc, view);
  std::vector<json> tips = tip_set_edit::doc_tips(doc);
  const std::optional<std::size_t> held = tip_set_edit::tip_position(tips, *key);
  bool removed = false;
  const json* note = json_member(params, "note");
  // Null means remove and an absent note does not: the latter goes on to new_tip and is refused
  // there. Removing a Tip that is not held is an error.
  if (note != nullptr && note->is_null()) {
    if (!held) return std::unexpected(tip_not_found_error(*key, layered));
    tips.erase(tips.begin() + static_cast<std::ptrdiff_t>(*held));
    removed = true;
  } else {
    CommandResult<json> tip = tip_set_edit::new_tip(params, *key, *row, layered, view);
    if (!tip) return std::unexpected(tip.error());
    // The limit applies to a new key alone, so a full list still accepts another note for a key it
    // holds, and the Tip keeps its place in the order.
    if (held) {
      tips[*held] = std::move(*tip);
    } else if (tips.size() >= kMaxTips) {
      return std::unexpected(command_error(kLimit, fmt::format("a Sound holds at most {} Tips", kMaxTips)));
    } else {
      tips.push_back(std::move(*tip));
    }
  }
  json what = {{"key", *key}, {"layered", layered}, {"removed", removed}};
  return tip_set_body(doc, json{{"what", std::move(what)}}, std::move(tips));
}

std::string tip_set_describe(const json& row) {
  // Static because what may refer to it: a record without "what" is read as an empty object, with
  // "?" given as the text for its key.
  static const json kNoWhat = json::object();
  const json* found = json_member(row, "what");
  const json& what = found != nullptr ? *found : kNoWhat;
  return fmt::format("{} {}", json_bool_member(what, "removed") ? "Removed Tip on" : "Tip on",
                     control_label_with_value(json_text_member(what, "key", "?"), json_bool_member(what, "layered")));
}

std::string tip_set_row_describe(const json& row, const ParamTableView&) { return tip_set_describe(row); }

}  // namespace pellam
