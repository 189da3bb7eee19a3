#pragma once
// Which host parameters are Sound keys and how a key crosses between the
// host's underscore names ("a_s1_engine", "route_3_dst") and the Sound
// document's dotted keys ("a.s1.engine"), with the engine choice renumbered
// on the way: the host list and the Sound's rows order the engines
// differently. Pure lookups over sets built once.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// Host parameter key to value, in key order.
using HostValues = std::map<std::string, double, std::less<>>;
// (key, value) pairs in the order they were made.
using ControlPairs = std::vector<std::pair<std::string, double>>;

// At least 6 bytes, "route_" first, "_src", "_dst" or "_curve" last.
bool is_route_control(std::string_view key);

// The state parameter table: the Sound's rows followed by one row for each
// host parameter is_extra_state_key accepts, with the routes and choices
// the host can hold said to the Sound's commands and opener. Built once;
// later calls return at once. Every Engine calls it when it is built, so
// that no reader ever builds the table, on the audio thread least of all.
void ensure_state_param_table();

// A host parameter the state table needs a row of its own for: not a Sound
// key, not "voices_active", not a route control.
bool is_extra_state_key(std::string_view host_key);

// The key a host value enters the Sound document under: a Sound key dotted
// at its first two underscores, any other key unchanged.
std::string control_name_for_key(std::string_view host_key);

// Every "." of the Sound key made "_", when the host table has that key.
std::optional<std::string> host_key_for_sound_key(std::string_view sound_key);

// The Sound keys (rows of the Sound's parameter table) that no host
// parameter stands for, in table order: the layer mixers and zones, filter
// 1 and the layer modes. Their values live in the held document's "params"
// alone. Built once.
const std::vector<std::string>& document_only_sound_keys();
bool is_document_only_sound_key(std::string_view sound_key);

// The Sound engine number of a host engine choice, and back; values are
// rounded half away from zero and clamped to 0..5 first (NaN as 0).
double pellam_engine_of_host(double host_choice);
double host_engine_of_pellam(double pellam_engine);

// One Sound value as one host value; none for a key the host lacks.
std::optional<std::pair<std::string, double>> engine_control_pair(std::string_view sound_key, double value);

// Every host value but the route controls, under its Sound document key,
// engine choices renumbered to Sound engine numbers.
ControlPairs bind_route_controls(const HostValues& values);

// The host values of the Sound values that differ from `reference` (a NaN
// never equals), in key order.
ControlPairs collect_engine_controls(const std::map<std::string, double>& values,
                                     const std::map<std::string, double>& reference);

}  // namespace engine
