/*
 * Turns a recall or a rebase of stored Variations into a journal payload, and plays a rebase
 * payload back into the document. The two apply functions take a constant document and only build
 * the payload; the document is written in var_rebase_replay, which redo and undo call with
 * opposite sides. A row has meaning only over the base it was written against, which is why a
 * rebase carries rows and base together. A recall's payload is a difference from the live state, a
 * rebase's holds whole row lists.
 */
#include "engine/pellam/pellam-model/variation_recall.h"

#include <array>
#include <optional>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/morph.h"
#include "engine/pellam/pellam-model/row_sentences.h"
#include "engine/pellam/pellam-model/state_delta.h"
#include "engine/pellam/pellam-model/variations.h"
#include "engine/pellam/pellam-model/write.h"

namespace pellam {
namespace variation_recall_impl {

using Json = nlohmann::json;

template <class T>
Json array_of(const std::array<T, 4>& values) {
  Json list = Json::array();
  for (const T& value : values) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      list.push_back(static_cast<std::uint64_t>(value));
    } else {
      list.push_back(value);
    }
  }
  return list;
}

Json morph_recall(const WorkingDoc& doc, const SoundState& base, const std::vector<Json>& rows,
                  const MorphPoint& point, const MorphCorners& corners) {
  // The blend starts from the live document and is then stored as a difference from that same
  // document. diff_states makes the payload first; morph and percent are added to it as a record
  // of the point, corners and weights used.
  const MorphResult blend = morph_states(SoundState::from_doc(doc), base, rows, corners, point.x, point.y);
  Json held_keys = Json::array();
  for (const std::string& key : blend.held_keys) held_keys.push_back(key);
  Json payload = diff_states(doc, blend.state);
  payload["morph"] = Json{{"corners", array_of(corners)},
                          {"held", array_of(blend.held)},
                          {"held_keys", std::move(held_keys)},
                          {"weights", array_of(blend.weights)},
                          {"x", point.x},
                          {"y", point.y}};
  payload["percent"] = array_of(blend.percent);
  return payload;
}

std::string sentence_of(std::string_view kind, const Json& payload) {
  std::optional<RowSentence> sentence = describe_row(kind, payload);
  return sentence ? std::move(sentence->text) : std::string();
}

// The rebase's "base" member: absent leaves the base alone; otherwise an
// object whose side is the section to write, null for none.
CommandResult<const Json*> rebase_base_side(const Json& payload, std::string_view side, bool& touch) {
  // touch is what tells a missing base from a null side, since both return a null pointer. Any
  // other pointer leads into payload, so payload has to outlive its use.
  const Json* base = json_member(payload, "base");
  touch = base != nullptr;
  if (!touch) return nullptr;
  const Json* value = json_member(*base, side);
  if (value == nullptr) return std::unexpected(invalid_params("a rebase row keeps its base"));
  return value->is_null() ? nullptr : value;
}

}  // namespace variation_recall_impl

using variation_recall_impl::Json;

CommandResult<RecalledVariation> var_recall_body(std::span<const Json> rows, const SoundState& base, std::uint8_t n) {
  const Json* row = variation_row(rows, n);
  if (row == nullptr) {
    return std::unexpected(not_found_error(fmt::format("Variation {} is empty: nothing is stored there", n)));
  }
  return RecalledVariation{SoundState::apply_json(base, *row), doc_name(*row)};
}

CommandResult<Json> var_recall_apply(const WorkingDoc& doc, const Json& params, const ParamTableView&) {
  const std::vector<Json> rows = doc_variations(doc);
  const SoundState base = variation_base(params);
  const CommandResult<std::optional<MorphPoint>> point = read_morph_point(params);
  if (!point) return std::unexpected(point.error());
  // A point in params decides the recall: the Variation number is then not read, and the corners
  // are read on this path only.
  if (*point) {
    const CommandResult<MorphCorners> corners = read_corner_list(doc, params);
    if (!corners) return std::unexpected(corners.error());
    return variation_recall_impl::morph_recall(doc, base, rows, **point, *corners);
  }

  const CommandResult<std::uint8_t> n = read_variation_number(params, true);
  if (!n) return std::unexpected(n.error());
  RecalledVariation recalled{base, "base"};
  // Number 0 stands for the base itself, already held in recalled under the name "base", so no row
  // is looked up and none need be stored.
  if (*n != 0) {
    CommandResult<RecalledVariation> body = var_recall_body(rows, base, *n);
    if (!body) return std::unexpected(body.error());
    recalled = std::move(*body);
  }
  // Has to come before diff_states, or what it changes in the recalled state would not reach the
  // payload. A morph has returned by now and does not pass here.
  keep_xy_position(recalled.state, SoundState::from_doc(doc));
  Json payload = diff_states(doc, recalled.state);
  payload["n"] = static_cast<std::uint64_t>(*n);
  payload["name"] = std::move(recalled.name);
  return payload;
}

std::string var_recall_describe(const Json& payload, const ParamTableView&) {
  return variation_recall_impl::sentence_of("var.recall", payload);
}

CommandResult<std::vector<Json>> var_rebase_body(std::span<const Json> rows, const SoundState& old_base,
                                                 const SoundState& new_base, bool keep) {
  // Refused in both modes, so a rebase without rows does not move the base either.
  if (rows.empty()) return std::unexpected(not_found_error("no Variation is stored: there is nothing to rebase"));
  std::vector<Json> rebased(rows.begin(), rows.end());
  if (!keep) return rebased;
  for (Json& row : rebased) {
    // heard is what the row gives over the old base; the new row is what it takes to reach heard
    // from the new base. If the old base has a value at 0.3 that the row leaves out, and the new
    // base has 0.5, the rewritten row must carry 0.3 itself.
    const SoundState heard = SoundState::apply_json(old_base, row);
    const Json* number = json_member(row, "n");
    const std::int64_t n = number != nullptr ? json_whole_number(*number).value_or(0) : 0;
    // Built afresh, so members of the old row outside n, name and the overlay do not survive. A
    // row without a readable number gets 0.
    Json kept = Json{{"n", static_cast<std::uint64_t>(n)}, {"name", doc_name(row)}};
    Json overlay = state_overlay(new_base, heard);
    for (auto member = overlay.begin(); member != overlay.end(); ++member) kept[member.key()] = std::move(*member);
    const std::size_t bytes = common::json_text_size(kept);
    // A row of exactly kMaxVariationBytes passes. One row over the limit refuses the whole rebase,
    // and as rebased is a local copy, the caller's rows stay as they were.
    if (bytes > kMaxVariationBytes) {
      return std::unexpected(command_error(
          kLimit, fmt::format("Keep as heard would make Variation {} {} take {} bytes (limit {}); choose Follow, or "
                              "trim the Variation first.",
                              n, doc_name(row), bytes, kMaxVariationBytes)));
    }
    row = std::move(kept);
  }
  return rebased;
}

CommandResult<Json> var_rebase_apply(const WorkingDoc& doc, const Json& params, const ParamTableView&) {
  const Json* mode_param = json_member(params, "mode");
  // A mode that is missing or not a string counts as keep; only a string other than the two is
  // refused.
  const std::string mode = mode_param != nullptr && mode_param->is_string() ? mode_param->get<std::string>() : "keep";
  if (mode != "keep" && mode != "follow") {
    return std::unexpected(invalid_params(fmt::format("mode is keep or follow (not {})", mode)));
  }
  const SoundState old_base = variation_base(params);
  const Json* new_base_param = json_member(params, "new_base");
  const SoundState new_base =
      new_base_param != nullptr ? SoundState::from_json(*new_base_param) : SoundState::from_doc(doc);
  const bool variations_absent = doc_section(doc, "variations") == nullptr;
  const std::vector<Json> rows = doc_variations(doc);

  CommandResult<std::vector<Json>> rebased = var_rebase_body(rows, old_base, new_base, mode == "keep");
  if (!rebased) return std::unexpected(rebased.error());
  // The old section is kept as it stands, or as null where there was none, and that null is what
  // makes undo erase the section again.
  const Json* base_section = doc_section(doc, "base");
  return Json{{"after", Json(std::move(*rebased))},
              {"base", Json{{"new", SoundState::to_json(new_base)},
                            {"old", base_section != nullptr ? *base_section : Json(nullptr)}}},
              {"before", Json(rows)},
              {"mode", mode},
              {"variations_absent", variations_absent}};
}

CommandResult<void> var_rebase_replay(WorkingDoc& doc, const Json& payload, std::string_view member) {
  const Json* rows = json_member(payload, member);
  if (rows == nullptr || !rows->is_array()) return std::unexpected(invalid_params("a rebase row keeps every Variation"));
  bool touch_base = false;
  const CommandResult<const Json*> base =
      variation_recall_impl::rebase_base_side(payload, member == "after" ? "new" : "old", touch_base);
  if (!base) return std::unexpected(base.error());

  // Everything is checked: from here on the replay cannot fail.
  const bool drop = member == "before" && json_bool_member(payload, "variations_absent");
  set_doc_variations(doc, variation_rows_of(rows), drop);
  if (touch_base) {
    if (*base != nullptr) {
      doc.sections.insert_or_assign("base", **base);
    } else {
      doc.sections.erase("base");
    }
  }
  return {};
}

// Redo and undo put back stored sides and work nothing out anew, so the result does not depend on
// the mode or on the bases given to apply.
CommandResult<void> var_rebase_redo(WorkingDoc& doc, const Json& payload, const ParamTableView&) {
  return var_rebase_replay(doc, payload, "after");
}

CommandResult<void> var_rebase_undo(WorkingDoc& doc, const Json& payload, const ParamTableView&) {
  return var_rebase_replay(doc, payload, "before");
}

std::string var_rebase_describe(const Json& payload, const ParamTableView&) {
  return variation_recall_impl::sentence_of("var.rebase", payload);
}

}  // namespace pellam
