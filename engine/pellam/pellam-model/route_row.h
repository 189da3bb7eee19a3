#pragma once
// The rules a route row answers to beyond its reading (which destinations
// a route may take, the polarity a new route starts with, the check of a
// row read from a file) and the edits of one slot of a document: its row,
// its amount and the data kept beside the row.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/route_record.h"
#include "engine/pellam/pellam-model/sound_record.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// Which destinations the instrument's host can hold a route to, said once
// by the instrument before any command runs; without one, every
// destination the table allows. A destination it refuses is refused by
// check_route_destination and never rolled by the dice.
using RouteDestinationFilter = bool (*)(std::string_view dst);
void set_route_destination_filter(RouteDestinationFilter filter);
bool route_destination_held(std::string_view dst);

// A parameter the table knows and that is no structural or set-up control,
// or a drawn point or stage key, that the host can hold a route to. Else
// "not-a-destination" or "unknown-destination", code -32602.
std::optional<CommandError> check_route_destination(std::string_view dst, const ParamTableView& view);

// True (bipolar) for the macros, pitch bend, MPE pitch and the XY axes; for
// the y of a drawn point; for a parameter whose range is symmetric about 0
// to within 5 % of its span. Unipolar otherwise.
bool default_route_polarity(std::string_view src, std::string_view dst, const ParamTableView& view);

// A row read from a file as the Sound may hold it: none for a slot outside
// 1..64, a source, second source or via that is no source, or a destination
// that check_route_destination refuses; an add route loses its second
// source; smoothing and the via weight are clamped into range, with an
// Adjusted note "route {slot}" when that changed anything.
std::optional<RouteRecord> sanitize_route_row(RouteRecord route, const ParamTableView& view, SoundNotes& notes);

// The params' "amount" brought into the slot's amount row (unchanged when
// the table has none); none when absent or null; "amount is a number" for
// anything else.
CommandResult<std::optional<double>> read_route_amount(const nlohmann::json& params, std::uint8_t slot,
                                                       const ParamTableView& view);

// The slot's amount as the document holds it, else its row's default, else 0.
double route_amount_now(const WorkingDoc& doc, std::uint8_t slot, const ParamTableView& view);

// Stores the slot's amount, or with none its row's default (0 without a
// row): the key is always written, never removed.
void set_route_amount(WorkingDoc& doc, std::uint8_t slot, std::optional<double> amount,
                      const ParamTableView& view);

// Puts the route into its slot, in place of the rows that held that slot;
// rows without a readable slot stay.
void set_routes_from_rows(WorkingDoc& doc, const RouteRecord& route);

// Takes the slot's rows out of "routes", with the slot's drawn curve and the
// members of its row that were set aside.
void remove_route_row(WorkingDoc& doc, std::uint8_t slot);

// Forgets the slot's drawn curve "mod.{slot}" and its set-aside row members
// ("unknown" → "route_fields" → "{slot}"); containers left empty go too.
void clear_route_extras(WorkingDoc& doc, std::uint8_t slot);

}  // namespace pellam
