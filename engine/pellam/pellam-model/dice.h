#pragma once
// The XY dice: throws away the XY pad's routes that no lock keeps and rolls
// two to six new ones from the pad's axes to controls of the sections the
// Sound uses, each with a random depth. A Sound, a seed and a press count
// always roll the same routes; the next press rolls others. The row xy.dice
// journals the roll as a difference of states.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/sound_state.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// The dice's own stream of draws (SplitMix64 from seed and press). It is
// not the randomiser's: a roll must come out the same whatever the
// randomiser's stream does.
class DiceRng {
 public:
  DiceRng(std::uint32_t seed, std::uint32_t press);
  std::uint64_t next();
  // The upper 32 bits of the next draw.
  std::uint32_t next_u32();

 private:
  std::uint64_t state_ = 0;
};

struct DicePlan {
  // The XY routes the locks leave free, ascending slot.
  std::vector<std::uint8_t> replaceable;
  // The slots a roll may fill: those replaced and those no route holds.
  std::size_t available = 0;
};

struct DiceOutcome {
  std::vector<std::uint8_t> removed;  // ascending
  std::vector<std::uint8_t> rolled;   // in roll order
  SoundState state;
};

DicePlan dice_plan(const WorkingDoc& doc);

// Refusals, in this order: Morph mode, the Routes Lock, no slot, no
// control to route to. The document is only read.
CommandResult<DiceOutcome> xy_dice_body(const WorkingDoc& doc, std::uint32_t seed, std::uint32_t press);

// diff_states of the document and the outcome's state, with "seed",
// "press", "count" (routes rolled) and "replaced" (XY routes removed).
nlohmann::json xy_dice_delta(const WorkingDoc& doc, const DiceOutcome& outcome, std::uint32_t seed,
                             std::uint32_t press);

// The row: params "seed" (else the Sound's seed) and "press" (else 0), each
// a whole number 0..4294967295 when given. Its redo and undo are the state
// difference's own (state_delta_redo, state_delta_undo): the new and the old
// side. The view is not read; the dice routes to rows of the global table.
CommandResult<nlohmann::json> xy_dice_apply(const WorkingDoc& doc, const nlohmann::json& params,
                                            const ParamTableView& view);
std::string xy_dice_describe(const nlohmann::json& payload, const ParamTableView& view);

}  // namespace pellam
