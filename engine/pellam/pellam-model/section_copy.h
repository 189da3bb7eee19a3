#pragma once
// Copying one section of the Sound onto another of the same kind: the body
// that layer.copy and section.paste share, and layer.copy itself (layer A
// onto layer B or back, with the routes into the layer).

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// The document members whose entries are keyed by the control they belong
// to, in the order a copy or a clear walks them.
inline constexpr std::array<std::string_view, 3> kSectionEntryMembers = {"curves", "steps", "assign"};

// Removes the entries of one member (an object; anything else is left
// alone) whose key lies under the section; a member left empty goes.
void remove_member_entries(WorkingDoc& doc, std::string_view member, std::string_view section);

// Puts the settings of section `from` onto section `to` in doc (changed in
// place): every counterpart key takes the source's current value, explicitly
// stored; the entries of "curves", "steps" and "assign" under `to` give way
// to copies of those under `from`; with routes, the routes into `to` are
// removed and those into `from` are copied into free slots, in
// free_route_slots' order. Gives the number of routes copied. A refusal names
// the label first ("Copy layer", "Paste"); doc may then be half done, so
// callers run it on a copy they drop.
CommandResult<std::size_t> copy_section_body(WorkingDoc& doc, std::string_view from, std::string_view to,
                                             bool with_routes, const ParamTableView& view, std::string_view label);

// A change record with the number of routes its copy added.
struct SectionCopyRecord {
  nlohmann::json payload;
  std::size_t routes = 0;
};

// The copy body on a copy of doc through commit_sound_edit: the change
// record gains extra's members; a refusal comes back unchanged.
CommandResult<SectionCopyRecord> commit_section_copy(const WorkingDoc& doc, nlohmann::json extra,
                                                     std::string_view from, std::string_view to, bool with_routes,
                                                     const ParamTableView& view, std::string_view label);

// The commit step of layer.copy: the copy body from layer `from` onto layer
// `to` ('a' or 'b'), with routes, on a copy of doc.
CommandResult<SectionCopyRecord> layer_copy_body(const WorkingDoc& doc, char from, char to,
                                                 const ParamTableView& view);

// The change record of layer.copy with "what" {"from", "to", "routes"}; doc
// is never changed.
CommandResult<nlohmann::json> layer_copy_apply(const WorkingDoc& doc, const nlohmann::json& params,
                                               const ParamTableView& view);

// "A" or "B" for the layer letter 'a' or 'b'.
std::string layer_letter_text(char layer);

// The text member `name` of the payload's "what", else the fallback: what
// the section commands' sentences read.
std::string what_text(const nlohmann::json& payload, std::string_view name, std::string_view fallback);

// "Copied Layer A → B"; "?" for a letter the payload lacks. Never fails.
std::string layer_copy_describe(const nlohmann::json& payload);
// The same with the command table's describe signature.
std::string layer_copy_row_describe(const nlohmann::json& payload, const ParamTableView& view);

}  // namespace pellam
