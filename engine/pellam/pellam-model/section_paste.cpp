/*
 * Copies one section's settings onto another and words the outcome for display.
 * section_paste_apply checks the params, gathers the "what" member and passes it to
 * section_paste_body, which leaves the copying to commit_section_copy under the label "Paste". The
 * describe functions work from the payload alone, so whatever they are to show has to be stored in
 * "what" at apply time.
 */
#include "engine/pellam/pellam-model/section_paste.h"

#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "engine/pellam/pellam-model/command_params.h"
#include "engine/pellam/pellam-model/control_labels.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/section_keys.h"

namespace pellam {
namespace section_paste_words {

// The section's label without its layer ("Layer A Filter 1" is "Filter 1"):
// the paste stays within one kind, so the layer says nothing. A label that
// is the layer alone stays whole.
std::string pasted_section_name(std::string_view from) {
  std::string label = prefix_label(from);
  constexpr std::string_view kLayer = "Layer ";
  // The size test demands at least 8 characters before index 7 is read, so "Layer A" with its 7
  // stays whole. "Layer A Filter 1" loses its first 8 characters, the space included.
  if (label.size() > kLayer.size() + 1 && label.starts_with(kLayer) &&
      (label[kLayer.size()] == 'A' || label[kLayer.size()] == 'B') && label[kLayer.size() + 1] == ' ') {
    label.erase(0, kLayer.size() + 2);
  }
  return label;
}

}  // namespace section_paste_words

using nlohmann::json;

CommandResult<SectionCopyRecord> section_paste_body(const WorkingDoc& doc, json extra, const SectionPaste& paste,
                                                    const ParamTableView& view) {
  return commit_section_copy(doc, std::move(extra), paste.from, paste.to, paste.with_routes, view, "Paste");
}

CommandResult<json> section_paste_apply(const WorkingDoc& doc, const json& params, const ParamTableView& view) {
  if (!params.is_object()) return std::unexpected(params_not_object_error());
  CommandResult<std::string> from = json_param_string(params, "from");
  if (!from) return std::unexpected(from.error());
  CommandResult<std::string> to = json_param_string(params, "to");
  if (!to) return std::unexpected(to.error());
  for (const std::string* section : {&*from, &*to}) {
    if (!section_exists(view, *section)) return std::unexpected(invalid_params("no such section: " + *section));
  }
  const CommandResult<std::optional<bool>> with_routes = json_param_bool(params, "with_routes");
  if (!with_routes) return std::unexpected(with_routes.error());
  // A switch that was not given reads as false, so routes are pasted only on request.
  const bool routes_too = with_routes->value_or(false);

  json what = {{"from", *from},
               {"to", *to},
               {"with_routes", routes_too},
               {"section", section_paste_words::pasted_section_name(*from)},
               {"layered", layer_b_enabled(doc, view)}};
  CommandResult<SectionCopyRecord> record =
      section_paste_body(doc, json{{"what", std::move(what)}}, SectionPaste{*from, *to, routes_too}, view);
  if (!record) return std::unexpected(std::move(record.error()));
  // The number of routes is known only once the copy has run, so it joins "what" here and not with
  // the members above.
  record->payload["what"]["routes"] = record->routes;
  // A member of a local is not moved implicitly; without std::move the payload would be copied.
  return std::move(record->payload);
}

std::string section_paste_describe(const json& payload) {
  // A payload without "what" gives a null pointer here and simply gets no suffix.
  const json* what = json_member(payload, "what");
  const bool suffix = what != nullptr && json_bool_member(*what, "with_routes");
  return fmt::format("Pasted {}{}", what_text(payload, "section", "section"), suffix ? " with routes" : "");
}

std::string section_paste_row_describe(const json& payload, const ParamTableView&) {
  return section_paste_describe(payload);
}

}  // namespace pellam
