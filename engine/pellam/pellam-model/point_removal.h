#pragma once
// Taking one point out of an LFO's drawn shape, or one stage out of an
// envelope, while every route that targets the owner's points or stages
// stays consistent: routes to the removed one go, routes to later ones move
// down by one, and an envelope's peak, sustain and loop follow.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// The number of points (the "pts" array, 0 without one) or stages (the
// "st" array, 4 without one, as an envelope starts with four) that the
// owner's "curves" entry holds.
std::size_t drawn_list_size(const WorkingDoc& doc, std::string_view owner, bool is_point);

// "{owner label} has no point {n}" / "... has no stage {n}", not-found.
CommandError drawn_missing_error(std::string_view owner, bool is_point, std::uint32_t n);

// The road of route.remove with a "point" or "stage" text: none when params
// name neither (the slot road is then taken), else the change record or the
// command's error. params are an object.
std::optional<CommandResult<nlohmann::json>> route_remove_drawn_apply(const WorkingDoc& doc,
                                                                      const nlohmann::json& params,
                                                                      const ParamTableView& view);

// Removes point or stage n of the owner from doc (a copy the caller owns)
// and renumbers the routes that target the owner's points or stages. On an
// error doc is as it was.
CommandResult<void> edit_route_curves(WorkingDoc& doc, const std::string& owner, bool is_point, std::uint32_t n,
                                      const ParamTableView& view);

}  // namespace pellam
