#pragma once
// The rows the Sound document keeps for Norb44 controls: one per control a
// Sound may hold that the Pellam rows do not already cover.

#include <string_view>
#include <vector>

#include "engine/pellam/pellam-params/param_row.h"

namespace engine {

// One of the 1081 Sound keys the Norb44 voice leaves unbound: the four runs
// of the control table from "out_quality" to "b_f1_fm", "env_1_a" to
// "b_aenv_curve", "fxa_on" to "b_pat_slot" and "a_smp1_mode" to
// "b_smp3_smorph".
bool is_unbound_sound_key(std::string_view name);

// Whether a control is already covered by the Sound: an unbound Sound key,
// or a control whose dotted name (first two '_' as '.') is a Pellam row.
bool is_covered_sound_control(std::string_view name);

// Built once; in control table order.
const std::vector<pellam::ParamRow>& norb44_sound_rows();

}  // namespace engine
