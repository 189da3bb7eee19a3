#pragma once
// sound.set: the edit of one member of the held Sound other than its
// parameter values, routes, materials and Variations: a drawing under
// "curves", a stored Pattern or one lane of it under "steps", the "seed",
// the "tuning", the custom "scale", a macro or XY axis label under
// "macros", or "meta" (but not its Tips, which tip.set owns). The apply
// works on a copy and gives the change record, with "what" for the
// sentence; the table's default pair replays it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/sound_record.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// The largest saved Sound text, in bytes (256 KB).
inline constexpr std::size_t kSoundMaxBytes = 262144;

// Which drawn part of an owner a route targets.
enum class DrawnPart : std::uint8_t { kPoint, kStage };

// An upper bound of the byte length of the value's JSON text, cheap to
// work out.
std::size_t json_size_estimate(const nlohmann::json& value);

// Whether the document might be above kSoundMaxBytes once saved: only then
// is its exact size worth measuring.
bool may_exceed_size_limit(const WorkingDoc& doc);

// The byte length of the document's text as a saved Sound file holds it.
std::size_t saved_doc_size(const WorkingDoc& doc, const ParamTableView& view);

// The byte length of the Sound's text as a saved Sound file holds it: every
// row written, so it may be well above the length of the file it came from.
std::size_t written_sound_size(const Sound& sound, const ParamTableView& view);

// The "limit" refusal of an edit that takes the document from `before` to
// `after`, when after's saved text would be above kSoundMaxBytes and longer
// than before's: a Sound the editor saves must open again. An edit of a
// Sound already too large that does not make it larger passes.
std::optional<CommandError> edit_size_refusal(const WorkingDoc& before, const WorkingDoc& after,
                                              const ParamTableView& view);

// The change record of the edit that params ask for, or the refusal; doc
// is never changed.
CommandResult<nlohmann::json> sound_set_apply(const WorkingDoc& doc, const nlohmann::json& params,
                                              const ParamTableView& view);

// The journal sentence of a record that sound_set_apply gave; never fails.
std::string sound_set_describe(const nlohmann::json& row);
// The same with the command table's describe signature.
std::string sound_set_row_describe(const nlohmann::json& row, const ParamTableView& view);

// The "curves" edit of the owner's drawing on a working copy: sets it, or
// with a null value removes it, then drops the routes to points or stages
// that the new drawing no longer has. Gives how many routes went.
CommandResult<std::uint32_t> set_drawn_curve(WorkingDoc& doc, const std::optional<std::string>& owner,
                                             const nlohmann::json& value, const ParamTableView& view);

// Removes the routes whose destination is a point (or stage) of the owner
// numbered above count, their amounts back at default and their extras
// forgotten. Gives how many it removed.
std::uint32_t prune_curve_routes(WorkingDoc& doc, std::string_view owner, DrawnPart part, std::uint32_t count,
                                 const ParamTableView& view);

// The "steps" edit on a working copy: a whole Pattern set or removed (none
// given back), or one lane of one slot written (its lane given back).
CommandResult<std::optional<std::string>> set_pattern_steps(WorkingDoc& doc, const std::optional<std::string>& owner,
                                                            const nlohmann::json& params,
                                                            const nlohmann::json& value, const ParamTableView& view);

}  // namespace pellam
