#pragma once
// The Sound as the commands and the XY morph see it: the host values (what
// the host automates and the audio side reads) joined with the stored Sound
// document (curves, patterns, materials, Variations...), and the document's
// 64 route slots as three host values each.

#include <cstddef>
#include <map>
#include <string_view>
#include <unordered_map>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/src/sound/sound_keys.h"

namespace engine {

// The stored document upgraded, its members as sections with "routes"
// rebuilt from the host values, and the host values but the route controls
// as parameters under their Sound keys, joined by the document-only Sound
// keys of the stored "params" (which is no section). The name is empty.
pellam::WorkingDoc sound_doc_from_host(const HostValues& values, const nlohmann::json& stored);

// The sections the held document keeps of `doc`: every section, with
// "params" holding the values of the document-only Sound keys the document
// has (no host parameter carries them), left out when it has none.
std::map<std::string, nlohmann::json> held_sections(const pellam::WorkingDoc& doc);

// Whether the host's route values can hold a route to `dst` (a Sound or
// host key): a destination the routes' host list names.
bool host_route_destination(std::string_view dst);

// The route rows of the slots whose source and destination are set, in
// slot order.
nlohmann::json route_rows_from_controls(const HostValues& values);

// Always the 192 route keys; a slot no readable row holds is 0, 0, 0.
HostValues route_controls_from_rows(const nlohmann::json& routes);

// The stored "base" when there is one, else the current state.
nlohmann::json variation_base(const pellam::WorkingDoc& doc);

// A copy of steps[owner].slots[index]; null when any step of the path is
// missing.
nlohmann::json steps_slot_value(const std::map<std::string, nlohmann::json>& sections, std::string_view owner,
                                std::size_t index);

// The host values the Variations blended at (x, y) change, parameters then
// routes. The reference form of the morph: it builds documents and states
// and belongs off the audio thread.
ControlPairs apply_xy_morph(const nlohmann::json& held, const std::unordered_map<std::string, double>& current,
                            double x, double y);

}  // namespace engine
