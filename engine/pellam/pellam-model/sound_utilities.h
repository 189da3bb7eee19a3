#pragma once
// Small readings of the held document that many Sound commands share: the
// Sound's seed, and the error of a control that has no Tip.

#include <cstdint>
#include <string_view>

#include "engine/pellam/pellam-model/working_doc.h"

namespace pellam {

// The document's "seed" when it is a whole number 0..kMaxSoundSeed, else
// kDefaultSoundSeed (absent, negative, fractional, too large or no number).
std::uint32_t read_seed(const WorkingDoc& doc);

// "not-found": "{label} has no Tip", the key named as the sentences name it
// (`layered`: the Sound plays both layers, so layer A is named too).
CommandError tip_not_found_error(std::string_view key, bool layered);

}  // namespace pellam
