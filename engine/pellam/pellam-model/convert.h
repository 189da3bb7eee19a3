#pragma once
// A Sound document into a Sound. Nothing refuses the document: what breaks
// a rule is set aside (to be written back), adjusted or dropped, each case
// with a note. Document mode reads an opened file; state mode rebuilds the
// Sound of the held document, whose "unknown" member is its starting store.

#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/sound_record.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// "Init" with every row of the view at its default and every section empty.
Sound init_sound(const ParamTableView& view);

// `doc` is the document's object (anything else gives the default Sound
// under the name); `index` is the view's name index. Callers pass both flags
// false (document mode) or both true (state mode).
SoundConversion convert_doc_to_sound(const nlohmann::json& doc, std::string_view name,
                                     const ParamTableView& view, const ParamNameIndex& index,
                                     bool include_state_rows, bool state_mode);

}  // namespace pellam
