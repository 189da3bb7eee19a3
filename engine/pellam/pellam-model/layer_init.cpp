/*
 * Resets one layer by editing a copy of the document inside commit_sound_edit, and labels the
 * resulting payload for the journal. layer_init_apply reads the layer and its present on state,
 * layer_init_body makes the edit, and the describe functions read back only the "what" member that
 * apply adds.
 */
#include "engine/pellam/pellam-model/layer_init.h"

#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "engine/pellam/pellam-model/command_params.h"
#include "engine/pellam/pellam-model/commit.h"
#include "engine/pellam/pellam-model/control_keys.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/section_copy.h"
#include "engine/pellam/pellam-model/section_keys.h"

namespace pellam {

using nlohmann::json;

void remove_section_entries(WorkingDoc& doc, std::string_view section) {
  for (const std::string_view member : kSectionEntryMembers) remove_member_entries(doc, member, section);
}

CommandResult<json> layer_init_body(const WorkingDoc& doc, const ParamTableView& view, char layer) {
  // The one-letter section, "a" or "b", serves as the key prefix for the rows, the entries and the
  // routes alike.
  const std::string section(1, layer);
  return commit_sound_edit(doc, json::object(), [&](WorkingDoc& copy) -> CommandResult<void> {
    // Every row stored, also at its default, so that the layer no longer
    // leans on what an absent key would read as.
    for (std::size_t i = 0; i < view.len(); ++i) {
      const auto row = static_cast<std::uint16_t>(i);
      const std::string_view key = view.key(row);
      if (key_under_prefix(key, section)) copy.params[std::string(key)] = param_row_default(view, row);
    }
    // Must come after the loop, which would otherwise put this switch back to its default.
    copy.params[section + ".lay.on"] = 1.0;
    remove_section_entries(copy, section);
    remove_routes_under(copy, view, section);
    return {};
  });
}

CommandResult<json> layer_init_apply(const WorkingDoc& doc, const json& params, const ParamTableView& view) {
  const CommandResult<char> layer = read_layer_param(params, "layer");
  if (!layer) return std::unexpected(layer.error());
  // Read from the document before the edit, since the result always has the layer on and could no
  // longer tell the two verbs apart.
  const double on = doc_param_value(doc, view, std::string(1, *layer) + ".lay.on");
  // A value that is not a number counts as off.
  const char* verb = on >= 0.5 ? "Initialised" : "Added";
  CommandResult<json> payload = layer_init_body(doc, view, *layer);
  // The label is added only after the commit succeeded; a refusal is passed on unchanged.
  if (!payload) return payload;
  (*payload)["what"] = json{{"verb", verb}, {"layer", layer_letter_text(*layer)}};
  return payload;
}

std::string layer_init_describe(const json& payload) {
  return fmt::format("{} Layer {}", what_text(payload, "verb", "?"), what_text(payload, "layer", "?"));
}

std::string layer_init_row_describe(const json& payload, const ParamTableView&) {
  return layer_init_describe(payload);
}

}  // namespace pellam
