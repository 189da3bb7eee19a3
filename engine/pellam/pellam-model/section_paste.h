#pragma once
// section.paste: the settings of one section of the Sound put onto another
// of the same kind (a source of layer A onto a source of layer B, one filter
// onto the other), and on request the routes into it.

#include <string>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/section_copy.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

struct SectionPaste {
  std::string from;
  std::string to;
  bool with_routes = false;
};

// The commit step of section.paste: the copy body with the label "Paste" on
// a copy of doc; the record gains extra's members and comes back with the
// number of routes copied.
CommandResult<SectionCopyRecord> section_paste_body(const WorkingDoc& doc, nlohmann::json extra,
                                                    const SectionPaste& paste, const ParamTableView& view);

// The change record with "what" {"from", "to", "with_routes", "routes",
// "section", "layered"}; doc is never changed.
CommandResult<nlohmann::json> section_paste_apply(const WorkingDoc& doc, const nlohmann::json& params,
                                                  const ParamTableView& view);

// "Pasted Filter 1 with routes", "Pasted section" for a payload without
// "what". Never fails.
std::string section_paste_describe(const nlohmann::json& payload);
// The same with the command table's describe signature.
std::string section_paste_row_describe(const nlohmann::json& payload, const ParamTableView& view);

}  // namespace pellam
