#pragma once
// The Sound's MIDI learn map: which controller (CC 0..127, on one channel
// or any) moves which control, and how. It is the document's "maps"
// section, kept in one stored form: at most one mapping per CC, sorted by
// CC, each {"cc", "chan", "key", "mode"} with chan 255 for any channel.
// map.set learns a controller, map.clear forgets mappings by CC or control.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

inline constexpr std::size_t kMaxMidiMaps = 128;
inline constexpr std::int64_t kAnyMidiChannel = 255;

// The apply of map.set: learns params' "cc" for "key" (replacing whatever
// that CC moved before, on any channel), with "chan" and "mode". The change
// record carries "what" {"cleared": false, "cc", "chan", "key", "mode",
// "layered"}; doc is never changed.
CommandResult<nlohmann::json> map_set(const WorkingDoc& doc, const nlohmann::json& params,
                                      const ParamTableView& view);
// The apply of map.clear: forgets every mapping of params' "cc" and every
// mapping of params' "key". "what" {"cleared": true, "cc", "chan", "key",
// "layered"} names the first mapping forgotten.
CommandResult<nlohmann::json> map_clear(const WorkingDoc& doc, const nlohmann::json& params,
                                        const ParamTableView& view);

// "Learned CC 74 on channel 1 → {label}" or "Forgot CC 74 → {label}", for
// both rows; never fails.
std::string describe_map_row(const nlohmann::json& row);
// The same with the command table's describe signature.
std::string map_row_describe(const nlohmann::json& row, const ParamTableView& view);

// An optional whole-number parameter from 0 to max: none when absent or
// null; "{name} is a whole number from 0 to {max}" for a number outside or
// with a fraction, "{name} is a number" for any other value.
CommandResult<std::optional<std::int64_t>> read_whole_param(const nlohmann::json& params, std::string_view name,
                                                            std::int64_t max);

bool is_map_mode(std::string_view text);

// The elements of "maps" as they are held; empty when it is absent or no
// array.
std::vector<nlohmann::json> read_maps(const WorkingDoc& doc);

// The stored form of a list: the valid mappings rebuilt with exactly their
// four members, the first of each CC, at most kMaxMidiMaps, sorted by CC.
// Whatever does not fit is dropped without a word.
nlohmann::json normalise_maps(std::vector<nlohmann::json> list);

// The list's stored form becomes "maps"; none kept removes the section.
void write_doc_maps(WorkingDoc& doc, std::vector<nlohmann::json> list);

// map.clear's test: the entry's "cc" has the whole value of the CC, or its
// "key" is the key, for the ones given.
bool map_entry_matches(const nlohmann::json& entry, std::optional<std::int64_t> cc,
                       const std::optional<std::string>& key);
bool map_entry_kept(const nlohmann::json& entry, std::optional<std::int64_t> cc,
                    const std::optional<std::string>& key);

// The commit step of both rows: the list is written into a copy with
// write_doc_maps, and the record gains extra's members.
CommandResult<nlohmann::json> maps_body(const WorkingDoc& doc, nlohmann::json extra, std::vector<nlohmann::json> list);

}  // namespace pellam
