#include "engine/pellam/pellam-model/route_commands.h"

#include <array>
#include <cmath>
#include <vector>
#include <utility>

#include <fmt/format.h>

#include "engine/pellam/pellam-model/command_params.h"
#include "engine/pellam/pellam-model/commit.h"
#include "engine/pellam/pellam-model/control_keys.h"
#include "engine/pellam/pellam-model/control_labels.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/point_removal.h"
#include "engine/pellam/pellam-model/route_row.h"
#include "engine/pellam/pellam-model/route_slots.h"

namespace pellam {
namespace route_commands_detail {

using nlohmann::json;

constexpr std::string_view kArrow = "\u2192";

// A member that is absent or null: the row's "absent" for every member but
// via and srcB, where null says "clear it".
const json* given_member(const json& params, std::string_view name) {
  const json* member = json_member(params, name);
  return member && !member->is_null() ? member : nullptr;
}

CommandResult<std::uint8_t> slot_in_range(const json& value) {
  const std::optional<std::int64_t> slot = json_whole_number(value);
  if (!slot || *slot < 1 || *slot > static_cast<std::int64_t>(kRouteSlotCount)) {
    return std::unexpected(invalid_params("slot is 1 to 64"));
  }
  return static_cast<std::uint8_t>(*slot);
}

// route.set and route.remove name the slot of a route that must exist.
CommandResult<std::uint8_t> required_slot(const json& params) {
  const CommandResult<double> number = json_param_number(params, "slot");
  if (!number || !std::isfinite(*number)) return std::unexpected(invalid_params("slot is required (a number)"));
  return slot_in_range(*json_member(params, "slot"));
}

CommandResult<RouteRecord> route_in_slot(const WorkingDoc& doc, std::uint8_t slot) {
  for (RouteRecord& route : doc_route_rows(doc)) {
    if (route.slot == slot) return std::move(route);
  }
  return std::unexpected(not_found_error(fmt::format("route slot {} is empty", slot)));
}

// "src" and "dst": a text, or the existing row's, or required.
CommandResult<std::string> route_text(const json& params, std::string_view name, const std::string* existing) {
  const json* member = given_member(params, name);
  if (member == nullptr) {
    if (existing != nullptr) return *existing;
    return std::unexpected(invalid_params(fmt::format("{} is required", name)));
  }
  if (!member->is_string()) return std::unexpected(invalid_params(fmt::format("{} is text", name)));
  return member->get<std::string>();
}

// "via" and "srcB": absent keeps, null clears, a text must name a source.
CommandResult<std::optional<std::string>> route_source_member(const json& params, std::string_view name,
                                                              std::optional<std::string> existing,
                                                              std::string_view message) {
  const json* member = json_member(params, name);
  if (member == nullptr) return existing;
  if (member->is_null()) return std::optional<std::string>();
  if (member->is_string() && is_mod_source(member->get_ref<const std::string&>())) {
    return std::optional<std::string>(member->get<std::string>());
  }
  return std::unexpected(command_error(kUnknownSource, std::string(message)));
}

// One of two words, giving 0 for the first and 1 for the second.
CommandResult<std::optional<std::uint8_t>> route_word(const json& params, std::string_view name,
                                                      std::string_view first, std::string_view second,
                                                      std::string_view message) {
  const json* member = given_member(params, name);
  if (member == nullptr) return std::optional<std::uint8_t>();
  if (member->is_string()) {
    const std::string& word = member->get_ref<const std::string&>();
    if (word == first) return std::optional<std::uint8_t>(0);
    if (word == second) return std::optional<std::uint8_t>(1);
  }
  return std::unexpected(invalid_params(std::string(message)));
}

std::optional<CommandError> check_drawn_destination(std::string_view dst, const WorkingDoc& doc) {
  const std::optional<PointKey> point = parse_point_key(dst);
  if (!point) return std::nullopt;
  if (point->index <= drawn_list_size(doc, point->owner, point->is_point)) return std::nullopt;
  return drawn_missing_error(point->owner, point->is_point, point->index);
}

template <class T>
json with_what(T&& what) {
  return json::object({{"what", std::forward<T>(what)}});
}

// A JSON integer that is not negative; a float, even a whole one, is not.
std::optional<std::uint64_t> what_count(const json& what, std::string_view name) {
  const json* member = json_member(what, name);
  if (!member) return std::nullopt;
  if (member->is_number_unsigned()) return member->get<std::uint64_t>();
  if (member->is_number_integer() && member->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(member->get<std::int64_t>());
  }
  return std::nullopt;
}

std::string drawn_sentence(const json& what, const std::string& verb) {
  const std::uint64_t k = what_count(what, "k").value_or(0);
  std::string text = fmt::format("{} {} {} {}", verb, control_label(json_text_member(what, "owner")),
                                 json_text_member(what, "what"), k);
  const std::uint64_t routes = what_count(what, "routes").value_or(0);
  if (routes > 0) text += fmt::format(" and {} route{}", routes, routes == 1 ? "" : "s");
  return text;
}

std::string route_sentence(const json& what, const std::string& verb) {
  const std::string dst = json_text_member(what, "dst", "?");
  const json* amount = json_member(what, "amount");
  return fmt::format("{} {} {} {}, {}", verb, json_text_member(what, "src_name", "?"), kArrow,
                     control_label_with_value(dst, json_bool_member(what, "layered")),
                     format_control_value(dst, amount && amount->is_number() ? amount->get<double>() : 0.0));
}

}  // namespace route_commands_detail

using nlohmann::json;
namespace rcd = route_commands_detail;

CommandError routes_full_error() { return command_error(kLimit, "all 64 routes are used"); }
CommandError amount_required_error() { return invalid_params("amount is required (a number from -1 to 1)"); }
CommandError via_amount_error() { return invalid_params("viaAmt is 0 to 1"); }
CommandError morph_source_error() { return invalid_params("a Morph route names its second source srcB"); }

CommandResult<RouteRecord> route_from_params(const json& params, std::uint8_t slot,
                                             const std::optional<RouteRecord>& existing, const WorkingDoc& doc,
                                             const ParamTableView& view) {
  RouteRecord route = existing.value_or(RouteRecord{});
  route.slot = slot;

  auto src = rcd::route_text(params, "src", existing ? &existing->src : nullptr);
  if (!src) return std::unexpected(std::move(src.error()));
  auto dst = rcd::route_text(params, "dst", existing ? &existing->dst : nullptr);
  if (!dst) return std::unexpected(std::move(dst.error()));
  route.src = std::move(*src);
  route.dst = std::move(*dst);
  if (!is_mod_source(route.src)) {
    return std::unexpected(command_error(kUnknownSource, fmt::format("{} is not one of the 55 sources", route.src)));
  }
  if (auto refused = check_route_destination(route.dst, view)) return std::unexpected(std::move(*refused));
  if (auto missing = rcd::check_drawn_destination(route.dst, doc)) return std::unexpected(std::move(*missing));

  auto pol = rcd::route_word(params, "pol", "uni", "bi", "pol is uni or bi");
  if (!pol) return std::unexpected(std::move(pol.error()));
  if (*pol) {
    route.pol = **pol;
  } else if (!existing) {
    route.pol = default_route_polarity(route.src, route.dst, view) ? 1 : 0;
  }

  if (const json* curve = rcd::given_member(params, "curve")) {
    if (!curve->is_string()) return std::unexpected(invalid_params("curve is text"));
    const std::optional<std::uint8_t> index = route_curve_from_name(curve->get_ref<const std::string&>());
    if (!index) return std::unexpected(invalid_params(fmt::format("{} is not a curve", curve->get<std::string>())));
    route.curve = *index;
  }

  if (const json* smooth = rcd::given_member(params, "smooth")) {
    if (!smooth->is_array() || smooth->size() != 2 ||
        !smooth_pair_in_range(smooth->get_ref<const json::array_t&>())) {
      return std::unexpected(invalid_params("smooth is [rise, fall] in seconds, 0 to 2"));
    }
    route.smooth = {json_finite_f32((*smooth)[0]).value, json_finite_f32((*smooth)[1]).value};
  }

  auto via = rcd::route_source_member(params, "via", route.via, "via is a source id or null");
  if (!via) return std::unexpected(std::move(via.error()));
  route.via = std::move(*via);

  if (const json* weight = rcd::given_member(params, "viaAmt")) {
    const double value = weight->is_number() ? weight->get<double>() : -1.0;
    if (!(value >= 0.0 && value <= static_cast<double>(kRouteViaAmtMax))) {
      return std::unexpected(via_amount_error());
    }
    route.viaAmt = static_cast<float>(value);
  }

  auto mute = json_param_bool(params, "mute");
  if (!mute) return std::unexpected(std::move(mute.error()));
  if (*mute) route.mute = **mute;

  auto mode = rcd::route_word(params, "mode", "add", "morph", "mode is add or morph");
  if (!mode) return std::unexpected(std::move(mode.error()));
  if (*mode) route.mode = **mode;

  auto src_b = rcd::route_source_member(params, "srcB", route.srcB, "srcB is a source id");
  if (!src_b) return std::unexpected(std::move(src_b.error()));
  route.srcB = std::move(*src_b);

  if (route.mode != 0 && !route.srcB) return std::unexpected(morph_source_error());
  // An add route has no use for a second source; none is stored.
  if (route.mode == 0) route.srcB.reset();
  return route;
}

json route_change_what(std::string_view verb, const RouteRecord& route, double amount, const WorkingDoc& doc,
                       const ParamTableView& view) {
  // Macros and XY axes carry the names the user gave them.
  std::string src_name = source_label(route.src);
  if (route.src.starts_with("mac.") || route.src.starts_with("xy.")) {
    if (std::optional<json> named = section_member(doc, "macros", route.src); named && named->is_string()) {
      src_name = named->get<std::string>();
    }
  }
  json what = json::object();
  what["verb"] = std::string(verb);
  what["slot"] = static_cast<std::int64_t>(route.slot);
  what["src"] = route.src;
  what["src_name"] = std::move(src_name);
  what["dst"] = route.dst;
  what["amount"] = std::isfinite(amount) ? json(amount) : json(nullptr);
  what["layered"] = layer_b_enabled(doc, view);
  return what;
}

RowSentence route_describe(const json& payload) {
  static const json kNoWhat = json::object();
  const json* found = json_member(payload, "what");
  const json& what = found ? *found : kNoWhat;
  const std::string verb = json_text_member(what, "verb", "Changed");
  const json* drawn = json_member(what, "what");
  std::string text = drawn && drawn->is_string() ? rcd::drawn_sentence(what, verb)
                                                 : rcd::route_sentence(what, verb);
  return RowSentence{std::move(text), RowCategory::kRoute};
}

CommandResult<json> route_add_apply(const WorkingDoc& doc, const json& params, const ParamTableView& view) {
  if (!params.is_object()) return std::unexpected(params_not_object_error());

  const std::array<bool, 65> taken = doc_routes(doc);
  std::uint8_t slot = 0;
  if (const json* asked = rcd::given_member(params, "slot")) {
    if (!asked->is_number()) return std::unexpected(invalid_params(fmt::format("{} is a number", "slot")));
    auto in_range = rcd::slot_in_range(*asked);
    if (!in_range) return std::unexpected(std::move(in_range.error()));
    slot = *in_range;
    if (taken[slot]) return std::unexpected(command_error(kTaken, fmt::format("route slot {} is taken", slot)));
  } else {
    const std::vector<std::uint8_t> free = free_route_slots(doc, view);
    if (free.empty()) return std::unexpected(routes_full_error());
    slot = free.front();
  }

  auto route = route_from_params(params, slot, std::nullopt, doc, view);
  if (!route) return std::unexpected(std::move(route.error()));
  auto amount = read_route_amount(params, slot, view);
  if (!amount) return std::unexpected(std::move(amount.error()));
  if (!*amount) return std::unexpected(amount_required_error());

  json what = route_change_what("Added", *route, **amount, doc, view);
  return route_add_body(doc, rcd::with_what(std::move(what)), *route, **amount);
}

CommandResult<json> route_set_apply(const WorkingDoc& doc, const json& params, const ParamTableView& view) {
  if (!params.is_object()) return std::unexpected(params_not_object_error());
  auto slot = rcd::required_slot(params);
  if (!slot) return std::unexpected(std::move(slot.error()));
  auto existing = rcd::route_in_slot(doc, *slot);
  if (!existing) return std::unexpected(std::move(existing.error()));

  auto edited = route_from_params(params, *slot, *existing, doc, view);
  if (!edited) return std::unexpected(std::move(edited.error()));
  auto amount = read_route_amount(params, *slot, view);
  if (!amount) return std::unexpected(std::move(amount.error()));

  // One verb per change: muting wins over a polarity flip, and a flip is
  // only one when the route still joins the same two ends.
  std::string_view verb = "Changed";
  if (edited->mute != existing->mute) {
    verb = edited->mute ? "Muted" : "Unmuted";
  } else if (edited->pol != existing->pol && edited->src == existing->src && edited->dst == existing->dst) {
    verb = "Flipped polarity of";
  }
  const double shown = amount->value_or(route_amount_now(doc, *slot, view));
  json what = route_change_what(verb, *edited, shown, doc, view);
  return route_set_body(doc, rcd::with_what(std::move(what)), *edited, *amount);
}

CommandResult<json> route_remove_apply(const WorkingDoc& doc, const json& params, const ParamTableView& view) {
  if (!params.is_object()) return std::unexpected(params_not_object_error());
  if (auto drawn = route_remove_drawn_apply(doc, params, view)) return std::move(*drawn);

  auto slot = rcd::required_slot(params);
  if (!slot) return std::unexpected(std::move(slot.error()));
  auto route = rcd::route_in_slot(doc, *slot);
  if (!route) return std::unexpected(std::move(route.error()));
  json what = route_change_what("Removed", *route, route_amount_now(doc, *slot, view), doc, view);
  return route_remove_slots_body(doc, rcd::with_what(std::move(what)), *slot, view);
}

CommandResult<json> route_add_body(const WorkingDoc& doc, json extra, const RouteRecord& route, double amount) {
  return route_set_body(doc, std::move(extra), route, amount);
}

CommandResult<json> route_set_body(const WorkingDoc& doc, json extra, const RouteRecord& route,
                                   std::optional<double> amount) {
  return commit_sound_edit(doc, std::move(extra), [&](WorkingDoc& copy) -> CommandResult<void> {
    set_routes_from_rows(copy, route);
    if (amount) copy.params[route_amount_key(route.slot)] = *amount;
    return {};
  });
}

CommandResult<json> route_remove_slots_body(const WorkingDoc& doc, json extra, std::uint8_t slot,
                                            const ParamTableView& view) {
  return commit_sound_edit(doc, std::move(extra), [&](WorkingDoc& copy) -> CommandResult<void> {
    remove_route_row(copy, slot);
    set_route_amount(copy, slot, std::nullopt, view);
    return {};
  });
}

CommandResult<json> route_remove_body(const WorkingDoc& doc, json extra, const std::string& owner, bool is_point,
                                      std::uint32_t n, const ParamTableView& view) {
  return commit_sound_edit(doc, std::move(extra), [&](WorkingDoc& copy) {
    return edit_route_curves(copy, owner, is_point, n, view);
  });
}

}  // namespace pellam
