#pragma once
// Whether a control name belongs to a model's or kit's own vocabulary. The
// note writer asks the chosen model about every control of a design and notes
// the ones its voice has no use for, so each predicate must agree name for
// name with the rows its model's table builds. The row and voice lists live
// here, or in the table's own header where the table builds from them, so
// that a table and its predicate read one list rather than two that can
// drift apart.
//
// Every comparison is exact (byte for byte, case-sensitive). The predicates
// parse the name instead of composing candidates, so they allocate nothing.

#include <array>
#include <string_view>

#include "engine/src/tables/click.h"
#include "engine/src/tables/dust.h"
#include "engine/src/tables/grid.h"
#include "engine/src/tables/pads.h"
#include "engine/src/tables/pin.h"
#include "engine/src/tables/song.h"
#include "engine/src/tables/steps_voices.h"

namespace engine {

// ---- Grid ---------------------------------------------------------------------

// The Grid's names are its table's: the machine's rows, and each voice's id
// before a voice row's word (engine/src/tables/grid.h).

// ---- Click --------------------------------------------------------------------

// The Click's names are its table's: the machine's rows, each voice's id
// before the words of the rows its panel has, and the step lanes
// (engine/src/tables/click.h).

// ---- Spark --------------------------------------------------------------------

// The Spark's names are its table's rows: engine/src/tables/spark.h.

// ---- Stack --------------------------------------------------------------------

// The Stack's names are its table's rows and gate rows: engine/src/tables/stack.h.

// ---- Steps --------------------------------------------------------------------

// The machine's names are its table's six rows (engine/src/tables/steps.h);
// the voices and their words are the voice rows' (engine/src/tables/steps_voices.h).

// ---- Vector -------------------------------------------------------------------

// The Vector's names are its table's: see engine/src/tables/vector.h.

// ---- Station ------------------------------------------------------------------

// The Station's names are its table's: engine/src/tables/station.h.

// ---- Dust ---------------------------------------------------------------------

// The Dust's names are its table's: the panel rows, and each source's id
// before a source row's word (engine/src/tables/dust.h).

// ---- Pads ---------------------------------------------------------------------

// The Pads kit's names are its table's rows: engine/src/tables/pads.h.

// ---- Split --------------------------------------------------------------------

// The Split's names are its table's own (engine/src/tables/split.h): the
// keyboard's rows, and each sound's head before a sound's row.

// ---- Horn ---------------------------------------------------------------------

// The Horn's names are its table's own (engine/src/tables/horn.h): the shared
// rows, and each part's head before a part row.

// ---- Operator -----------------------------------------------------------------

// The Operator's names are its table's own (engine/src/tables/operator.h):
// the instrument rows, and each operator's head before an operator row.

// ---- Twin ---------------------------------------------------------------------

// The Twin's names are its table's (engine/src/tables/twin.h): the panel,
// filter and effect rows, and each envelope generator's head before a field.

// ---- Copy ---------------------------------------------------------------------

// The Copy's names are its table's (engine/src/tables/copy.h): the two rows
// before the pads', and each pad's id before a pad item's key.

// ---- Clav ---------------------------------------------------------------------

// The Clav's names are its table's (engine/src/tables/clav.h): the panel and
// sequencer rows, and each partial head before a number from 1 to 24.

// ---- Console ------------------------------------------------------------------

// The Console's names are its table's: the panel rows, the tempo, each
// voice's rows and each lane's steps (engine/src/tables/console.h).

// ---- Pin ----------------------------------------------------------------------

// The shared clock, keyboard and filter names the Pin voice reads beside its
// table's own rows; the rows and the matrix's pins are the table's:
// engine/src/tables/pin.h.
inline constexpr auto kPinVoiceControls = std::to_array<std::string_view>(
    {"tempo", "steps_per_measure", "tuning", "reference_pitch", "width", "cutoff", "resonance", "env_mod",
     "attack", "decay", "volume"});

// ---- Song ---------------------------------------------------------------------

// The shared names the Song's voice reads beside its table's own rows; the
// rows, the parts and the arrangement's head are the table's:
// engine/src/tables/song.h.
inline constexpr auto kSongVoiceControls =
    std::to_array<std::string_view>({"tuning", "volume", "steps_per_measure"});

// ---- the predicates -------------------------------------------------------------

bool grid_owns_control(std::string_view name);
bool click_owns_control(std::string_view name);
bool spark_owns_control(std::string_view name);
bool stack_owns_control(std::string_view name);
bool steps_owns_control(std::string_view name);
bool vector_owns_control(std::string_view name);
bool station_owns_control(std::string_view name);
bool dust_owns_control(std::string_view name);
bool pads_owns_control(std::string_view name);
bool split_owns_control(std::string_view name);
// The Horn's: a part's head decides alone, so "upper.mod" is no name of it.
bool is_keyboard_control(std::string_view name);
// The Quint voice's: its table's names and four more it reads.
bool is_common_control(std::string_view name);
// The Octet voice's: its global rows and, after "upper." or "lower.", its
// patch rows.
bool is_octet_control(std::string_view name);
bool operator_owns_control(std::string_view name);
bool twin_owns_control(std::string_view name);
bool copy_owns_control(std::string_view name);
bool clav_owns_control(std::string_view name);
bool console_owns_control(std::string_view name);
// Besides the names above, every name of six bytes that is "pm" and four
// ASCII digits counts as a matrix pin.
bool pin_owns_control(std::string_view name);
// Besides the names above, every name that starts with the arrangement's
// head counts, the bare head included.
bool song_owns_control(std::string_view name);

}  // namespace engine
