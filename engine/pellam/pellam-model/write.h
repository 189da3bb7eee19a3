#pragma once
// A Sound back into a Sound document, with everything its conversion set
// aside put back where the document had it; and the Sound of the held
// document, rebuilt by converting it in state mode.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/sound_record.h"
#include "engine/pellam/pellam-model/validate.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// The sections of the held document that belong to its Sound; the others
// ("slot", "other", "locks", "maps", ...) belong to the instrument.
inline constexpr std::array<std::string_view, 14> kSoundContentSections = {
    "alg",     "seed",    "meta",    "steps",  "scale",   "routes",    "curves",
    "assign",  "macros",  "tuning",  "corners", "unknown", "materials", "variations"};

// The largest compact text of one Variation.
inline constexpr std::size_t kMaxVariationBytes = 8192;

// The header, "params" with one member per row of the view (state-only rows
// only when `as_state`), the Sound's sections, then the set-aside store's
// pieces. Never fails; nothing is written under "unknown".
nlohmann::json write_sound_document(const Sound& sound, const ParamTableView& view, bool as_state);

// The Sound's sections that are not empty, (name, value) in document order;
// "seed" always.
std::vector<std::pair<std::string, nlohmann::json>> sound_sections(const Sound& sound);

// The held document converted in state mode: its "unknown" member is the
// starting store, and state-only rows are read. Callers keep the Sound and
// drop the notes.
SoundConversion sound_from_held_doc(const WorkingDoc& doc, const ParamTableView& view);

// The held document of a converted Sound, the inverse of
// sound_from_held_doc: its name, the value of every row of the view (its
// default where the Sound holds none), its sections, and what the
// conversion set aside under "unknown". The rows set aside stay there
// rather than back in "routes" or "variations", so those sections hold only
// what the commands keep in order.
WorkingDoc sound_doc_parts(const Sound& sound, const ParamTableView& view);

// The held document in its normalised preset form.
nlohmann::json sound_state_to_document(const WorkingDoc& doc, const ParamTableView& view);

// A Variation's compact text is at most kMaxVariationBytes; else "this
// Variation is {} and a Variation is at most {}", both in KB with one
// decimal.
Checked<> variation_file_size_check(const nlohmann::json& variation);

}  // namespace pellam
