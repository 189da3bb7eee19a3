#pragma once
// What the Sound commands' applies share: the readers of single members of
// their params, each with its own message, and the accessors of the working
// document they look values up in.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/route_record.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// Params that are no object read every member as absent.

// The refusal of params that are no object, where a command needs one.
CommandError params_not_object_error();

// "{key} is required (a number)" when absent or not a number.
CommandResult<double> json_param_number(const nlohmann::json& params, std::string_view key);
// "{key} is required (text)" when absent or not a text.
CommandResult<std::string> json_param_string(const nlohmann::json& params, std::string_view key);
// None when absent or null; "{key} is true or false" for any other value.
CommandResult<std::optional<bool>> json_param_bool(const nlohmann::json& params, std::string_view key);
// "text": none when absent or null; else a text of at most 128 characters
// holding more than white space, given back untrimmed.
CommandResult<std::optional<std::string>> lock_text_check(const nlohmann::json& params);

// The document's value; else the row's default; else 0.
double doc_param_value(const WorkingDoc& doc, const ParamTableView& view, std::string_view key);
// "b.lay.on" at 0.5 or more.
bool layer_b_enabled(const WorkingDoc& doc, const ParamTableView& view);

// The member when the section is an object holding it.
std::optional<nlohmann::json> section_member(const WorkingDoc& doc, std::string_view section, std::string_view member);
// With a value: sets the member, making the section a new object when it is
// absent or no object. With none: removes the member from an object section
// and the section when that empties it; anything else is left alone.
void set_section_member(WorkingDoc& doc, std::string_view section, std::string_view member,
                        std::optional<nlohmann::json> value);

// The readable rows of "routes", in array order.
std::vector<RouteRecord> doc_route_rows(const WorkingDoc& doc);

// Whether a lock entry ({"keys", "prefixes", "mpe", "tuning"}) covers the
// key; no entry covers nothing.
bool lock_covers_key(const nlohmann::json* entry, std::string_view key);

// The full keys of layer-relative keys, in order: a key beginning "s" names
// the generic source slot and each engine family's (six keys), any other
// gives "{layer}.{key}".
std::vector<std::string> layer_param_keys(char layer, std::span<const std::string_view> keys);

}  // namespace pellam
