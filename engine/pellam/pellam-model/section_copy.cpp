#include "engine/pellam/pellam-model/section_copy.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/pellam/pellam-model/command_params.h"
#include "engine/pellam/pellam-model/commit.h"
#include "engine/pellam/pellam-model/control_keys.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/route_record.h"
#include "engine/pellam/pellam-model/route_row.h"
#include "engine/pellam/pellam-model/route_slots.h"
#include "engine/pellam/pellam-model/section_keys.h"

namespace pellam {
namespace section_copy_steps {

using nlohmann::json;

struct KeyPair {
  std::string source;
  std::string target;
};

// Every key of `from` with its counterpart under `to`, in table order; the
// whole copy is refused when one counterpart is not a control, so no half
// of a section is ever copied.
CommandResult<std::vector<KeyPair>> key_pairs(std::string_view from, std::string_view to,
                                              const ParamTableView& view, std::string_view label) {
  std::vector<KeyPair> pairs;
  for (std::string& key : keys_of_section(view, from)) {
    std::string target = map_section_key(key, from, to).value_or(std::string());
    if (!param_row_find(view, target)) {
      return std::unexpected(invalid_params(fmt::format(
          "{}: {} and {} are not sections of the same kind ({} does not exist)", label, from, to, target)));
    }
    pairs.push_back(KeyPair{std::move(key), std::move(target)});
  }
  if (pairs.empty()) return std::unexpected(invalid_params(fmt::format("{}: {} is not a section", label, from)));
  return pairs;
}

void copy_member_entries(WorkingDoc& doc, std::string_view member, std::string_view from, std::string_view to) {
  const json* held = doc_section(doc, std::string(member));
  if (held == nullptr || !held->is_object()) return;
  const json snapshot = *held;
  remove_member_entries(doc, member, to);
  for (const auto& [key, value] : snapshot.items()) {
    // An entry keyed "mod" alone speaks for the route slots as a whole,
    // never for one section: it is not carried over.
    if (key == "mod" || !key_under_prefix(key, from)) continue;
    if (std::optional<std::string> mapped = map_section_key(key, from, to)) {
      set_section_member(doc, member, *mapped, value);
    }
  }
}

std::vector<json> route_list(const WorkingDoc& doc) {
  const json* routes = doc_section(doc, "routes");
  if (routes == nullptr || !routes->is_array()) return {};
  return routes->get<std::vector<json>>();
}

// Step by step as the routes are paired with their new slots: each copy
// reads its source's amount and curve as the document holds them now.
void copy_route(WorkingDoc& doc, const RouteRecord& route, std::uint8_t slot, std::string_view from,
                std::string_view to, const ParamTableView& view) {
  const double amount = route_amount_now(doc, route.slot, view);
  const std::optional<char> from_layer = section_layer_letter(from);
  const std::optional<char> to_layer = section_layer_letter(to);
  RouteRecord copied = route;
  copied.slot = slot;
  copied.dst = map_section_key(route.dst, from, to).value_or(route.dst);
  copied.src = move_layer_source(route.src, from_layer, to_layer);
  if (copied.srcB) copied.srcB = move_layer_source(*copied.srcB, from_layer, to_layer);
  if (copied.via) copied.via = move_layer_source(*copied.via, from_layer, to_layer);

  std::vector<json> rows = route_list(doc);
  rows.push_back(route_row_to_json(copied));
  set_doc_routes(doc, std::move(rows));
  set_route_amount(doc, slot, amount, view);
  if (route.curve != kRouteCurveDrawn) return;
  // A drawn route's curve is the entry "mod.{slot}" of "curves".
  const auto curve_key = [](std::uint8_t n) { return "mod." + std::to_string(n); };
  if (std::optional<json> curve = section_member(doc, "curves", curve_key(route.slot))) {
    set_section_member(doc, "curves", curve_key(slot), std::move(*curve));
  }
}

}  // namespace section_copy_steps

using nlohmann::json;

void remove_member_entries(WorkingDoc& doc, std::string_view member, std::string_view section) {
  const json* held = doc_section(doc, std::string(member));
  if (held == nullptr || !held->is_object()) return;
  std::vector<std::string> under;
  for (const auto& [key, value] : held->items()) {
    if (key_under_prefix(key, section)) under.push_back(key);
  }
  for (const std::string& key : under) set_section_member(doc, member, key, std::nullopt);
}

CommandResult<std::size_t> copy_section_body(WorkingDoc& doc, std::string_view from, std::string_view to,
                                             bool with_routes, const ParamTableView& view, std::string_view label) {
  if (from == to) return std::unexpected(invalid_params(fmt::format("{}: from and to are the same section", label)));
  if (key_under_prefix(from, to) || key_under_prefix(to, from)) {
    return std::unexpected(invalid_params(fmt::format("{}: {} and {} overlap", label, from, to)));
  }
  auto pairs = section_copy_steps::key_pairs(from, to, view, label);
  if (!pairs) return std::unexpected(std::move(pairs.error()));
  // The sections do not overlap, so no source is also a target: reading
  // while writing sees every source as it was.
  for (const section_copy_steps::KeyPair& pair : *pairs) {
    doc.params[pair.target] = doc_param_value(doc, view, pair.source);
  }
  for (const std::string_view member : kSectionEntryMembers) {
    section_copy_steps::copy_member_entries(doc, member, from, to);
  }
  if (!with_routes) return std::size_t{0};

  // The routes to copy are read before those into the target go, so slots
  // that removal frees are open to the copies.
  std::vector<RouteRecord> copied;
  // Qualified: the unity build also sees a file-local helper of that name.
  for (RouteRecord& route : doc_route_rows(doc)) {
    if (key_under_prefix(route.dst, from)) copied.push_back(std::move(route));
  }
  remove_routes_under(doc, view, to);
  const std::vector<std::uint8_t> free = free_route_slots(doc, view);
  if (free.size() < copied.size()) {
    return std::unexpected(command_error(kLimit, fmt::format("{} needs {} route slots and {} {} free", label,
                                                             copied.size(), free.size(),
                                                             free.size() == 1 ? "is" : "are")));
  }
  for (std::size_t i = 0; i < copied.size(); ++i) {
    section_copy_steps::copy_route(doc, copied[i], free[i], from, to, view);
  }
  return copied.size();
}

CommandResult<SectionCopyRecord> commit_section_copy(const WorkingDoc& doc, json extra, std::string_view from,
                                                     std::string_view to, bool with_routes, const ParamTableView& view,
                                                     std::string_view label) {
  std::size_t routes = 0;
  CommandResult<json> payload = commit_sound_edit(doc, std::move(extra), [&](WorkingDoc& copy) -> CommandResult<void> {
    CommandResult<std::size_t> copied = copy_section_body(copy, from, to, with_routes, view, label);
    if (!copied) return std::unexpected(std::move(copied.error()));
    routes = *copied;
    return {};
  });
  if (!payload) return std::unexpected(std::move(payload.error()));
  return SectionCopyRecord{std::move(*payload), routes};
}

CommandResult<SectionCopyRecord> layer_copy_body(const WorkingDoc& doc, char from, char to,
                                                 const ParamTableView& view) {
  return commit_section_copy(doc, json::object(), std::string(1, from), std::string(1, to), true, view, "Copy layer");
}

CommandResult<json> layer_copy_apply(const WorkingDoc& doc, const json& params, const ParamTableView& view) {
  const CommandResult<char> from = read_layer_param(params, "from");
  if (!from) return std::unexpected(from.error());
  const CommandResult<char> to = read_layer_param(params, "to");
  if (!to) return std::unexpected(to.error());
  if (*from == *to) return std::unexpected(invalid_params("from and to are the same layer"));
  CommandResult<SectionCopyRecord> record = layer_copy_body(doc, *from, *to, view);
  if (!record) return std::unexpected(std::move(record.error()));
  record->payload["what"] =
      json{{"from", layer_letter_text(*from)}, {"to", layer_letter_text(*to)}, {"routes", record->routes}};
  return std::move(record->payload);
}

std::string layer_letter_text(char layer) { return layer == 'b' ? "B" : "A"; }

std::string what_text(const json& payload, std::string_view name, std::string_view fallback) {
  const json* what = json_member(payload, "what");
  return what != nullptr ? json_text_member(*what, name, fallback) : std::string(fallback);
}

std::string layer_copy_describe(const json& payload) {
  return fmt::format("Copied Layer {} \u2192 {}", what_text(payload, "from", "?"), what_text(payload, "to", "?"));
}

std::string layer_copy_row_describe(const json& payload, const ParamTableView&) {
  return layer_copy_describe(payload);
}

}  // namespace pellam
