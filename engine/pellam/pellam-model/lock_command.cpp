#include "engine/pellam/pellam-model/lock_command.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "engine/pellam/pellam-model/command_params.h"
#include "engine/pellam/pellam-model/commit.h"
#include "engine/pellam/pellam-model/control_labels.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/section_keys.h"

namespace pellam {
namespace lock_edit {

using nlohmann::json;

// The whole-Sound switches, by the entry text that names them and their
// item label.
struct LockSwitch {
  std::string_view name;
  std::string_view label;
};
constexpr std::array<LockSwitch, 3> kSwitches = {
    {{"mpe", "MPE"}, {"routes", "Routes"}, {"tuning", "Tuning"}}};
constexpr std::array<std::string_view, 3> kListMembers = {"keys", "never", "prefixes"};

enum class EntryKind : std::uint8_t { kSwitch, kKey, kPrefix };

struct Entry {
  std::string text;
  EntryKind kind = EntryKind::kSwitch;
};

const LockSwitch* switch_named(std::string_view text) {
  for (const LockSwitch& lock_switch : kSwitches) {
    if (lock_switch.name == text) return &lock_switch;
  }
  return nullptr;
}

// A list parameter's texts appended to the entries; present means any
// value, null included, so a null list is refused like any other non-list.
CommandResult<void> gather_list(const json& params, std::string_view name, std::string_view element_word,
                                std::vector<std::string>& entries) {
  const json* list = json_member(params, name);
  if (list == nullptr) return {};
  if (!list->is_array()) return std::unexpected(invalid_params(fmt::format("{} is a list", name)));
  for (const json& element : *list) {
    if (!element.is_string()) return std::unexpected(invalid_params(fmt::format("a {} is text", element_word)));
    entries.push_back(element.get<std::string>());
  }
  return {};
}

CommandResult<void> gather_one(const json& params, std::string_view name, std::vector<std::string>& entries) {
  const json* text = json_member(params, name);
  if (text == nullptr) return {};
  if (!text->is_string()) return std::unexpected(invalid_params(fmt::format("{} is text", name)));
  entries.push_back(text->get<std::string>());
  return {};
}

CommandResult<std::vector<std::string>> gather_entries(const json& params) {
  std::vector<std::string> entries;
  if (auto done = gather_list(params, "prefixes", "prefix", entries); !done) return std::unexpected(done.error());
  if (auto done = gather_list(params, "keys", "key", entries); !done) return std::unexpected(done.error());
  if (auto done = gather_one(params, "prefix", entries); !done) return std::unexpected(done.error());
  if (auto done = gather_one(params, "key", entries); !done) return std::unexpected(done.error());
  if (entries.empty()) {
    return std::unexpected(
        invalid_params("prefixes is required (a list of section prefixes, keys, routes, tuning or mpe)"));
  }
  return entries;
}

// The exact key comes before the section, so a key that also heads other
// keys locks itself alone.
CommandResult<EntryKind> classify(const std::string& text, const ParamTableView& view) {
  if (switch_named(text) != nullptr) return EntryKind::kSwitch;
  if (param_row_find(view, text)) return EntryKind::kKey;
  if (!text.empty() && section_exists(view, text)) return EntryKind::kPrefix;
  return std::unexpected(invalid_params(fmt::format("no such prefix: {}", text)));
}

// The text elements of a list member in their order; a member that is no
// list reads as empty.
std::vector<std::string> member_texts(const json& locks, std::string_view member) {
  std::vector<std::string> texts;
  const json* list = json_member(locks, member);
  if (list == nullptr || !list->is_array()) return texts;
  for (const json& element : *list) {
    if (element.is_string()) texts.push_back(element.get<std::string>());
  }
  return texts;
}


}  // namespace lock_edit

using nlohmann::json;

void lock_list_update(bool on, std::string_view member, const std::vector<std::string>& texts, json& locks) {
  std::vector<std::string> list = lock_edit::member_texts(locks, member);
  for (const std::string& text : texts) {
    if (on) {
      if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
    } else {
      std::erase(list, text);
    }
  }
  std::stable_sort(list.begin(), list.end());
  const std::string name(member);
  if (list.empty()) {
    locks.erase(name);
  } else {
    locks[name] = std::move(list);
  }
}

std::optional<json> normalise_locks(const json& locks) {
  json normal = json::object();
  for (const std::string_view member : lock_edit::kListMembers) {
    std::vector<std::string> list = lock_edit::member_texts(locks, member);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    if (!list.empty()) normal[std::string(member)] = std::move(list);
  }
  for (const lock_edit::LockSwitch& lock_switch : lock_edit::kSwitches) {
    if (json_bool_member(locks, lock_switch.name)) normal[std::string(lock_switch.name)] = true;
  }
  if (normal.empty()) return std::nullopt;
  return normal;
}

CommandResult<json> lock_set_body(const WorkingDoc& doc, json extra, std::optional<json> locks) {
  return commit_sound_edit(doc, std::move(extra), [&locks](WorkingDoc& copy) -> CommandResult<void> {
    if (locks) {
      copy.sections["locks"] = std::move(*locks);
    } else {
      copy.sections.erase("locks");
    }
    return {};
  });
}

CommandResult<json> lock_set_apply(const WorkingDoc& doc, const json& params, const ParamTableView& view) {
  if (!params.is_object()) return std::unexpected(params_not_object_error());
  const CommandResult<std::optional<bool>> on = json_param_bool(params, "on");
  if (!on) return std::unexpected(on.error());
  if (!*on) return std::unexpected(invalid_params("on is required (true or false)"));
  const CommandResult<std::optional<bool>> never_param = json_param_bool(params, "never");
  if (!never_param) return std::unexpected(never_param.error());
  const bool lock_on = **on;
  const bool never = never_param->value_or(false);

  CommandResult<std::vector<std::string>> texts = lock_edit::gather_entries(params);
  if (!texts) return std::unexpected(texts.error());
  std::vector<lock_edit::Entry> entries;
  for (std::string& text : *texts) {
    const CommandResult<lock_edit::EntryKind> kind = lock_edit::classify(text, view);
    if (!kind) return std::unexpected(kind.error());
    entries.push_back({std::move(text), *kind});
  }
  const CommandResult<std::optional<std::string>> label = lock_text_check(params);
  if (!label) return std::unexpected(label.error());

  json locks = json::object();
  if (const json* held = doc_section(doc, "locks"); held != nullptr && held->is_object()) locks = *held;
  const bool layered = layer_b_enabled(doc, view);
  std::vector<std::string> items;
  for (const lock_edit::Entry& entry : entries) {
    switch (entry.kind) {
      case lock_edit::EntryKind::kSwitch:
        if (never) {
          return std::unexpected(invalid_params(fmt::format("{} cannot be marked Never randomise", entry.text)));
        }
        if (lock_on) {
          locks[entry.text] = true;
        } else {
          locks.erase(entry.text);
        }
        items.emplace_back(lock_edit::switch_named(entry.text)->label);
        break;
      case lock_edit::EntryKind::kKey:
        lock_list_update(lock_on, never ? "never" : "keys", {entry.text}, locks);
        items.push_back(control_label_with_value(entry.text, layered));
        break;
      case lock_edit::EntryKind::kPrefix:
        // Never randomise marks hold single keys: a section marks each of
        // its keys, and clearing it clears exactly those.
        if (never) {
          lock_list_update(lock_on, "never", keys_of_section(view, entry.text), locks);
        } else {
          lock_list_update(lock_on, "prefixes", {entry.text}, locks);
        }
        items.push_back(prefix_label(entry.text));
        break;
    }
  }

  json what = {{"on", lock_on},
               {"never", never},
               {"items", std::move(items)},
               {"label", *label ? json(**label) : json(nullptr)}};
  return lock_set_body(doc, json{{"what", std::move(what)}}, normalise_locks(locks));
}

std::string lock_set_describe(const json& row) {
  const json* what = json_member(row, "what");
  const bool on = what == nullptr || json_bool_member(*what, "on", true);
  const bool never = what != nullptr && json_bool_member(*what, "never");
  const char* verb = never ? (on ? "Marked Never randomise:" : "Cleared Never randomise on")
                           : (on ? "Locked" : "Unlocked");

  std::string subject;
  const json* label = what != nullptr ? json_member(*what, "label") : nullptr;
  if (label != nullptr && label->is_string()) {
    subject = label->get<std::string>();
  } else {
    const std::vector<std::string> items = what != nullptr ? lock_edit::member_texts(*what, "items")
                                                           : std::vector<std::string>{};
    subject = items.size() == 1 ? items.front() : fmt::format("{} sections", items.size());
  }
  return fmt::format("{} {}", verb, subject);
}

std::string lock_set_row_describe(const json& row, const ParamTableView&) { return lock_set_describe(row); }

}  // namespace pellam
