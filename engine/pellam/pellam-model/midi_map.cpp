#include "engine/pellam/pellam-model/midi_map.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "engine/pellam/pellam-model/command_params.h"
#include "engine/pellam/pellam-model/commit.h"
#include "engine/pellam/pellam-model/control_labels.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/row_filters.h"

namespace pellam {
namespace midi_map_rules {

using nlohmann::json;

// Rows the learn map may not move: the state-only rows and those kept out
// of learning.
constexpr std::uint16_t kNotLearnable = 0x80 | 0x100;

// A number read by its whole value, whatever its JSON form (74.0 is 74,
// 74.5 is none), from 0 to max.
std::optional<std::int64_t> whole_in_range(const json* value, std::int64_t max) {
  if (value == nullptr) return std::nullopt;
  const std::optional<std::int64_t> number = json_whole_number(*value);
  if (!number || *number < 0 || *number > max) return std::nullopt;
  return number;
}

// The stored form of one element, or none when it is no valid mapping.
std::optional<json> stored_mapping(const json& element) {
  const std::optional<std::int64_t> cc = whole_in_range(json_member(element, "cc"), 127);
  if (!cc) return std::nullopt;
  std::int64_t chan = kAnyMidiChannel;
  if (const json* given = json_member(element, "chan"); given != nullptr && !given->is_null()) {
    const std::optional<std::int64_t> number = whole_in_range(given, kAnyMidiChannel);
    if (!number || (*number > 15 && *number != kAnyMidiChannel)) return std::nullopt;
    chan = *number;
  }
  const json* key = json_member(element, "key");
  if (key == nullptr || !key->is_string() || !param_index(key->get_ref<const std::string&>())) return std::nullopt;
  std::string mode = "pickup";
  if (const json* given = json_member(element, "mode"); given != nullptr && !given->is_null()) {
    if (!given->is_string() || !is_map_mode(given->get_ref<const std::string&>())) return std::nullopt;
    mode = given->get<std::string>();
  }
  return json{{"cc", *cc}, {"chan", chan}, {"key", *key}, {"mode", std::move(mode)}};
}

// The member copied into map.clear's "what", null when the entry lacks it.
json member_or_null(const json& entry, std::string_view name) {
  const json* value = json_member(entry, name);
  return value != nullptr ? *value : json(nullptr);
}

}  // namespace midi_map_rules

using nlohmann::json;

CommandResult<std::optional<std::int64_t>> read_whole_param(const json& params, std::string_view name,
                                                            std::int64_t max) {
  const json* value = json_member(params, name);
  if (value == nullptr || value->is_null()) return std::optional<std::int64_t>{};
  if (!value->is_number()) return std::unexpected(invalid_params(fmt::format("{} is a number", name)));
  const std::optional<std::int64_t> number = midi_map_rules::whole_in_range(value, max);
  if (!number) return std::unexpected(invalid_params(fmt::format("{} is a whole number from 0 to {}", name, max)));
  return number;
}

bool is_map_mode(std::string_view text) { return text == "pickup" || text == "jump" || text == "scale"; }

std::vector<json> read_maps(const WorkingDoc& doc) {
  const json* maps = doc_section(doc, "maps");
  if (maps == nullptr || !maps->is_array()) return {};
  return maps->get<std::vector<json>>();
}

json normalise_maps(std::vector<json> list) {
  std::vector<json> kept;
  for (const json& element : list) {
    if (kept.size() >= kMaxMidiMaps) break;
    std::optional<json> mapping = midi_map_rules::stored_mapping(element);
    if (!mapping) continue;
    const json& cc = mapping->at("cc");
    // The first mapping of a CC wins.
    const bool taken = std::any_of(kept.begin(), kept.end(), [&cc](const json& held) { return held.at("cc") == cc; });
    if (!taken) kept.push_back(std::move(*mapping));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const json& a, const json& b) {
    return a.at("cc").get<std::int64_t>() < b.at("cc").get<std::int64_t>();
  });
  return json(std::move(kept));
}

void write_doc_maps(WorkingDoc& doc, std::vector<json> list) {
  json maps = normalise_maps(std::move(list));
  if (maps.empty()) {
    doc.sections.erase("maps");
  } else {
    doc.sections["maps"] = std::move(maps);
  }
}

bool map_entry_matches(const json& entry, std::optional<std::int64_t> cc, const std::optional<std::string>& key) {
  if (cc) {
    const json* held = json_member(entry, "cc");
    const std::optional<std::int64_t> number = held != nullptr ? json_whole_number(*held) : std::nullopt;
    if (number && *number == *cc) return true;
  }
  if (key) {
    const json* held = json_member(entry, "key");
    if (held != nullptr && held->is_string() && held->get_ref<const std::string&>() == *key) return true;
  }
  return false;
}

bool map_entry_kept(const json& entry, std::optional<std::int64_t> cc, const std::optional<std::string>& key) {
  return !map_entry_matches(entry, cc, key);
}

CommandResult<json> maps_body(const WorkingDoc& doc, json extra, std::vector<json> list) {
  return commit_sound_edit(doc, std::move(extra), [&list](WorkingDoc& copy) -> CommandResult<void> {
    write_doc_maps(copy, std::move(list));
    return {};
  });
}

CommandResult<json> map_set(const WorkingDoc& doc, const json& params, const ParamTableView& view) {
  if (!params.is_object()) return std::unexpected(params_not_object_error());
  const CommandResult<std::optional<std::int64_t>> cc = read_whole_param(params, "cc", 127);
  if (!cc) return std::unexpected(cc.error());
  if (!*cc) return std::unexpected(invalid_params("cc is required (0 to 127)"));
  const CommandResult<std::optional<std::int64_t>> chan_param = read_whole_param(params, "chan", kAnyMidiChannel);
  if (!chan_param) return std::unexpected(chan_param.error());
  const std::int64_t chan = chan_param->value_or(kAnyMidiChannel);
  if (chan > 15 && chan != kAnyMidiChannel) {
    return std::unexpected(invalid_params("chan is 0 to 15, or 255 for any channel"));
  }
  const CommandResult<std::string> key = json_param_string(params, "key");
  if (!key) return std::unexpected(key.error());
  const std::optional<std::uint16_t> row = param_row_find(view, *key);
  if (!row) return std::unexpected(not_found_error(fmt::format("{} is not a control", *key)));
  if ((view.flags(*row) & midi_map_rules::kNotLearnable) != 0) {
    return std::unexpected(invalid_params(fmt::format("{} cannot be learned", *key)));
  }
  std::string mode = "pickup";
  if (const json* given = json_member(params, "mode"); given != nullptr && !given->is_null()) {
    if (!given->is_string() || !is_map_mode(given->get_ref<const std::string&>())) {
      return std::unexpected(invalid_params("mode is pickup, jump or scale"));
    }
    mode = given->get<std::string>();
  }

  const bool layered = layer_b_enabled(doc, view);
  std::vector<json> list = read_maps(doc);
  // A CC moves one control: learning it again replaces its mapping on every
  // channel, while one control may be moved by several CCs.
  drop_maps_with_cc(list, static_cast<std::uint8_t>(**cc));
  list.push_back(json{{"cc", **cc}, {"chan", chan}, {"key", *key}, {"mode", mode}});
  json what = {{"cleared", false}, {"cc", **cc},          {"chan", chan},
               {"key", *key},      {"mode", std::move(mode)}, {"layered", layered}};
  return maps_body(doc, json{{"what", std::move(what)}}, std::move(list));
}

CommandResult<json> map_clear(const WorkingDoc& doc, const json& params, const ParamTableView& view) {
  if (!params.is_object()) return std::unexpected(params_not_object_error());
  const CommandResult<std::optional<std::int64_t>> cc = read_whole_param(params, "cc", 127);
  if (!cc) return std::unexpected(cc.error());
  std::optional<std::string> key;
  if (const json* given = json_member(params, "key"); given != nullptr && given->is_string()) {
    key = given->get<std::string>();
  }
  if (!*cc && !key) return std::unexpected(invalid_params("cc or key is required"));

  std::vector<json> list = read_maps(doc);
  const auto first = std::find_if(list.begin(), list.end(),
                                  [&](const json& entry) { return map_entry_matches(entry, *cc, key); });
  if (first == list.end()) return std::unexpected(not_found_error("no such mapping"));
  json what = {{"cleared", true},
               {"cc", midi_map_rules::member_or_null(*first, "cc")},
               {"chan", midi_map_rules::member_or_null(*first, "chan")},
               {"key", midi_map_rules::member_or_null(*first, "key")},
               {"layered", layer_b_enabled(doc, view)}};
  std::erase_if(list, [&](const json& entry) { return !map_entry_kept(entry, *cc, key); });
  return maps_body(doc, json{{"what", std::move(what)}}, std::move(list));
}

std::string describe_map_row(const json& row) {
  const json empty = json::object();
  const json* found = json_member(row, "what");
  const json& what = found != nullptr ? *found : empty;
  const bool forgot = json_bool_member(what, "cleared");
  const json* cc = json_member(what, "cc");
  const std::int64_t cc_number = cc != nullptr && cc->is_number_integer() ? cc->get<std::int64_t>() : 0;
  std::string channel;
  if (const json* chan = json_member(what, "chan"); chan != nullptr && chan->is_number_integer()) {
    const std::int64_t number = chan->get<std::int64_t>();
    if (number >= 0 && number <= 15) channel = fmt::format(" on channel {}", number + 1);
  }
  return fmt::format("{} CC {}{} \u2192 {}", forgot ? "Forgot" : "Learned", cc_number, channel,
                     control_label_with_value(json_text_member(what, "key", "?"), json_bool_member(what, "layered")));
}

std::string map_row_describe(const json& row, const ParamTableView&) { return describe_map_row(row); }

}  // namespace pellam
