#pragma once
// The rand.apply command: its params read into a randomiser request, the
// payload that records every value the randomiser moved with its old and
// new side (redo and undo are the state-difference replay, so neither draws
// again), and its journal sentence. Beside it, the lock groups of a Sound
// and the lock.set params that lock or unlock a whole group.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/rand_candidates.h"
#include "engine/pellam/pellam-model/randomise.h"
#include "engine/pellam/pellam-model/working_doc.h"

namespace pellam {

// "nudge", "vary", "explore" or "wild" in any ASCII case; none otherwise.
std::optional<RandAmount> parse_rand_amount(std::string_view text);
// The word the payload records: "nudge" ... "wild".
std::string_view rand_amount_word(RandAmount amount);
// The word the journal shows: "Nudge" ... "Wild".
std::string_view rand_amount_title(RandAmount amount);

// The checks in order: scope, amount, seed, press; the first failure wins.
CommandResult<RandRequest> parse_rand_params(const WorkingDoc& doc, const nlohmann::json& params);

// The row's apply: the payload, never a change to doc.
CommandResult<nlohmann::json> rand_apply_apply(const WorkingDoc& doc, const nlohmann::json& params);
// "Randomise · Layer B · Wild".
std::string rand_apply_describe(const nlohmann::json& payload);

// Stored and compared by number.
enum class LockGroup : std::uint8_t {
  Sources = 0,
  Filters = 1,
  Amp = 2,
  Modulators = 3,
  Routes = 4,
  Effects = 5,
  Pattern = 6,
  Macros = 7,
  Voice = 8,
};

std::string_view lock_group_label(LockGroup group);
// The key prefixes of the sections the group gathers, in section-table
// order, each once; Routes is ["routes"].
std::vector<std::string> lock_group_prefixes(LockGroup group);
// The params of the lock.set that locks (on) or unlocks a whole group:
// {"on", "prefixes", "text"}, the group's label as the text.
nlohmann::json lock_change_set(LockGroup group, bool on);

}  // namespace pellam
