#pragma once
// A Sound document into a Sound. Nothing refuses the document: what breaks
// a rule is set aside (to be written back), adjusted or dropped, each case
// with a note. Document mode reads an opened file; state mode rebuilds the
// Sound of the held document, whose "unknown" member is its starting store.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/sound_record.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// How many choices of a row the instrument's host holds, when it holds
// fewer than the row: the host keeps a choice past them at its last, so a
// document choice past them plays and is saved as that one. Said once by
// the instrument before any Sound is opened; without it the host holds
// every choice.
using HostChoiceCount = std::optional<std::uint16_t> (*)(std::string_view key);
void set_host_choice_count(HostChoiceCount count);

// "Init" with every row of the view at its default and every section empty.
Sound init_sound(const ParamTableView& view);

// `doc` is the document's object (anything else gives the default Sound
// under the name); `index` is the view's name index. Callers pass both flags
// false (document mode) or both true (state mode).
SoundConversion convert_doc_to_sound(const nlohmann::json& doc, std::string_view name,
                                     const ParamTableView& view, const ParamNameIndex& index,
                                     bool include_state_rows, bool state_mode);

}  // namespace pellam
