#include "engine/pellam/pellam-model/ab_slots.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/pellam/pellam-model/commit.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/open_sound.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/write.h"
#include "engine/pellam/pellam-params/param_row.h"

namespace pellam {
namespace ab_slot_parts {

using nlohmann::json;

std::string other_letter(const std::string& letter) { return letter == "A" ? "B" : "A"; }

bool is_sound_section(std::string_view name) {
  for (const std::string_view section : kSoundContentSections) {
    if (section == name) return true;
  }
  return false;
}

CommandError malformed(std::string_view what) {
  return invalid_params("the row's payload is malformed (" + std::string(what) + ")");
}

// The live Sound content as it stands, not normalised: what undo puts back.
json raw_content(const WorkingDoc& doc, const ParamTableView& view) {
  json params = json::object();
  for (const auto& [key, value] : doc.params) {
    if (is_sound_param(view, key)) params[key] = value;
  }
  json ext = json::object();
  for (const auto& [name, value] : doc.sections) {
    if (is_sound_section(name)) ext[name] = value;
  }
  return json{{"name", doc.name}, {"params", std::move(params)}, {"ext", std::move(ext)}};
}

}  // namespace ab_slot_parts

std::string live_slot(const WorkingDoc& doc) {
  const nlohmann::json* slot = doc_section(doc, "slot");
  return slot != nullptr && slot->is_string() && slot->get_ref<const std::string&>() == "B" ? "B" : "A";
}

bool is_sound_param(const ParamTableView& view, const std::string& key) {
  const std::optional<std::uint16_t> row = param_row_find(view, key);
  return !row || (view.flags(*row) & param_flags::kProject) == 0;
}

void clear_sound_content(WorkingDoc& doc, const ParamTableView& view) {
  doc.name.clear();
  std::erase_if(doc.params, [&](const auto& entry) { return is_sound_param(view, entry.first); });
  std::erase_if(doc.sections, [](const auto& entry) { return ab_slot_parts::is_sound_section(entry.first); });
}

nlohmann::json other_slot_body(const WorkingDoc& doc, nlohmann::json extra, nlohmann::json other) {
  auto record = commit_sound_edit(doc, std::move(extra), [&other](WorkingDoc& copy) -> CommandResult<void> {
    copy.sections["other"] = std::move(other);
    return {};
  });
  // The edit cannot fail, so neither can the commit.
  return record ? std::move(*record) : nlohmann::json::object();
}

CommandResult<nlohmann::json> ab_select_apply(const WorkingDoc& doc, const nlohmann::json& /*params*/,
                                              const ParamTableView& view) {
  using nlohmann::json;
  const std::string from = live_slot(doc);
  const std::string to = ab_slot_parts::other_letter(from);
  const json* other = doc_section(doc, "other");
  const nlohmann::json* slot = doc_section(doc, "slot");
  json payload = {{"from", from},
                  {"to", to},
                  {"had_slot", slot != nullptr},
                  {"cur_raw", ab_slot_parts::raw_content(doc, view)},
                  {"cur_norm", sound_state_to_document(doc, view)},
                  {"other", other != nullptr ? *other : json(nullptr)},
                  {"what", {{"from", from}, {"to", to}}}};
  // "from" names a slot by the rule, and a "slot" such as "b" or 2 reads as
  // A: undo puts back the member itself, not its letter.
  if (slot != nullptr) payload["old_slot"] = *slot;
  return payload;
}

CommandResult<void> ab_select_redo(WorkingDoc& doc, const nlohmann::json& payload, const ParamTableView& view) {
  using nlohmann::json;
  const json* current = json_member(payload, "cur_norm");
  if (current == nullptr) return std::unexpected(ab_slot_parts::malformed("cur_norm"));
  const json* to = json_member(payload, "to");
  if (to == nullptr || !to->is_string()) return std::unexpected(ab_slot_parts::malformed("to"));
  const json* stored = json_member(payload, "other");
  // The first switch has no other Sound yet: the live one is copied into it.
  const json& target = stored != nullptr && !stored->is_null() ? *stored : *current;
  WorkingDoc form = sound_doc_parts(sound_from_document(target, view).sound, view);

  clear_sound_content(doc, view);
  doc.name = std::move(form.name);
  for (auto& [key, value] : form.params) {
    if (is_sound_param(view, key)) doc.params.insert_or_assign(key, value);
  }
  for (auto& [name, value] : form.sections) doc.sections.insert_or_assign(name, std::move(value));
  doc.sections.insert_or_assign("other", *current);
  doc.sections.insert_or_assign("slot", *to);
  return {};
}

CommandResult<void> ab_select_undo(WorkingDoc& doc, const nlohmann::json& payload, const ParamTableView& view) {
  using nlohmann::json;
  using ab_slot_parts::malformed;
  // Every part is checked before the document is touched, so a refusal
  // leaves it as it was.
  const json* raw = json_member(payload, "cur_raw");
  if (raw == nullptr) return std::unexpected(malformed("cur_raw"));
  const json* name = json_member(*raw, "name");
  if (name == nullptr || !name->is_string()) return std::unexpected(malformed("name"));
  const json* params = json_member(*raw, "params");
  if (params == nullptr || !params->is_object()) return std::unexpected(malformed("params"));
  const json* ext = json_member(*raw, "ext");
  if (ext == nullptr || !ext->is_object()) return std::unexpected(malformed("ext"));

  clear_sound_content(doc, view);
  doc.name = name->get<std::string>();
  for (const auto& [key, value] : params->items()) {
    doc.params.insert_or_assign(key, value.is_number() ? value.get<double>() : 0.0);
  }
  for (const auto& [key, value] : ext->items()) doc.sections.insert_or_assign(key, value);

  const json* other = json_member(payload, "other");
  if (other != nullptr && !other->is_null()) {
    doc.sections.insert_or_assign("other", *other);
  } else {
    doc.sections.erase("other");
  }
  if (json_bool_member(payload, "had_slot")) {
    const json* old_slot = json_member(payload, "old_slot");
    const json* from = json_member(payload, "from");
    doc.sections.insert_or_assign("slot", old_slot != nullptr ? *old_slot : from != nullptr ? *from : json(nullptr));
  } else {
    doc.sections.erase("slot");
  }
  return {};
}

std::string ab_select_describe(const nlohmann::json& payload, const ParamTableView& /*view*/) {
  const nlohmann::json* what = json_member(payload, "what");
  return "Switched to " + (what != nullptr ? json_text_member(*what, "to", "B") : std::string("B"));
}

CommandResult<nlohmann::json> ab_copy_apply(const WorkingDoc& doc, const nlohmann::json& /*params*/,
                                            const ParamTableView& view) {
  const std::string from = live_slot(doc);
  const std::string to = ab_slot_parts::other_letter(from);
  nlohmann::json extra = {{"what", {{"from", from}, {"to", to}}}};
  return other_slot_body(doc, std::move(extra), sound_state_to_document(doc, view));
}

std::string ab_copy_describe(const nlohmann::json& payload, const ParamTableView& /*view*/) {
  const nlohmann::json* what = json_member(payload, "what");
  const nlohmann::json none;
  const nlohmann::json& letters = what != nullptr ? *what : none;
  return "Copied " + json_text_member(letters, "from", "?") + " \u2192 " +
         json_text_member(letters, "to", "?");
}

}  // namespace pellam
