#pragma once
// The three route commands of the Sound command table: route.add,
// route.set and route.remove. Each apply reads its params into a route row,
// edits a copy of the document through the commit step and hands back the
// change record with a "what" object, from which the journal sentence is
// made. route.remove can also take out one drawn point or stage; that road
// lives in point_removal.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/route_record.h"
#include "engine/pellam/pellam-model/row_sentences.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

CommandResult<nlohmann::json> route_add_apply(const WorkingDoc& doc, const nlohmann::json& params,
                                              const ParamTableView& view);
CommandResult<nlohmann::json> route_set_apply(const WorkingDoc& doc, const nlohmann::json& params,
                                              const ParamTableView& view);
CommandResult<nlohmann::json> route_remove_apply(const WorkingDoc& doc, const nlohmann::json& params,
                                                 const ParamTableView& view);

// The route that params describe in the slot. With an existing row (an edit)
// a member params leave out keeps its value; without one it takes its
// default. Members are checked in a fixed order and the first failure is the
// one reported.
CommandResult<RouteRecord> route_from_params(const nlohmann::json& params, std::uint8_t slot,
                                             const std::optional<RouteRecord>& existing, const WorkingDoc& doc,
                                             const ParamTableView& view);

// {"verb", "slot", "src", "src_name", "dst", "amount", "layered"}: what the
// journal sentence of a route change is made of. The amount is null when it
// is not finite.
nlohmann::json route_change_what(std::string_view verb, const RouteRecord& route, double amount,
                                 const WorkingDoc& doc, const ParamTableView& view);

// The sentence of a route or a point or stage change; never fails. The
// category is always the route one.
RowSentence route_describe(const nlohmann::json& payload);

CommandError routes_full_error();
CommandError amount_required_error();
CommandError via_amount_error();
CommandError morph_source_error();

// The commit steps of the three commands: each edits a copy and gives the
// change record with extra's members put in.
CommandResult<nlohmann::json> route_add_body(const WorkingDoc& doc, nlohmann::json extra, const RouteRecord& route,
                                             double amount);
// The amount is stored only when one is given.
CommandResult<nlohmann::json> route_set_body(const WorkingDoc& doc, nlohmann::json extra, const RouteRecord& route,
                                             std::optional<double> amount);
// The slot's rows, drawn curve and set-aside members go; its amount returns
// to the default and stays stored.
CommandResult<nlohmann::json> route_remove_slots_body(const WorkingDoc& doc, nlohmann::json extra, std::uint8_t slot,
                                                      const ParamTableView& view);
// Takes point or stage n out of the owner's drawing (edit_route_curves); its
// error is the command's and no record is made.
CommandResult<nlohmann::json> route_remove_body(const WorkingDoc& doc, nlohmann::json extra, const std::string& owner,
                                                bool is_point, std::uint32_t n, const ParamTableView& view);

}  // namespace pellam
