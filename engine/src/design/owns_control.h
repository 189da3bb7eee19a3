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
#include "engine/src/tables/pin.h"
#include "engine/src/tables/song.h"
#include "engine/src/tables/steps_voices.h"

namespace engine {

// ---- Grid ---------------------------------------------------------------------

inline constexpr auto kGridFixedControls = std::to_array<std::string_view>(
    {"mix", "tune", "tempo", "filter", "pattern", "threshold", "voice_level", "voice_pitch",
     "voice_decay"});
// The voices and their words are the rows': engine/src/tables/grid.h.

// ---- Click --------------------------------------------------------------------

inline constexpr auto kClickFixedControls =
    std::to_array<std::string_view>({"volume", "tempo", "wired", "shuffle"});
// The voices, their words and the step lanes are the rows':
// engine/src/tables/click.h.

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

inline constexpr auto kDustFixedControls = std::to_array<std::string_view>(
    {"scan", "tempo", "program", "out_level", "voice_tune", "voice_start", "voice_level",
     "voice_decay"});
// The sources and their words are the rows': engine/src/tables/dust.h.

// ---- Pads ---------------------------------------------------------------------

inline constexpr auto kPadsControlRows = std::to_array<std::string_view>(
    {"kick_level",       "kick_decay",      "snare_level",       "snare_decay",
     "tom_level",        "tom_decay",       "clap_level",        "clap_decay",
     "hat_level",        "hat_decay",       "synth_bass_tone",   "synth_bass_decay",
     "synth_snare_tone", "synth_snare_decay", "synth_tom_tone",  "synth_tom_decay",
     "synth_clap_tone",  "synth_clap_decay", "synth_hat_tone",   "synth_hat_decay",
     "synth_ride_tone",  "synth_ride_decay", "synth_tone",       "synth_level",
     "source",           "out_level",       "tempo",             "swing",
     "pattern"});
static_assert(kPadsControlRows.size() == 29);

// ---- Split --------------------------------------------------------------------

// The Split's names are its table's own (engine/src/tables/split.h): the
// keyboard's rows, and each sound's head before a sound's row.

// ---- Operator -----------------------------------------------------------------

// The Operator's names are its table's own (engine/src/tables/operator.h):
// the instrument rows, and each operator's head before an operator row.

// ---- Twin ---------------------------------------------------------------------

inline constexpr auto kTwinPanelRows = std::to_array<std::string_view>(
    {"volume",      "tuning",      "key_mode",    "split_point", "glide_time",  "bend",
     "bend_range",  "kb_octave",   "hold",        "width",       "detune",      "mg_rate",
     "mg_dco",      "mg_vcf",      "chorus_on",   "chorus_rate", "chorus_depth", "noise_level",
     "dco1_octave", "dco1_wave",   "dco1_level",  "dco2_octave", "dco2_wave",   "dco2_level"});
inline constexpr auto kTwinFilterRows = std::to_array<std::string_view>(
    {"cutoff", "resonance", "eg_int", "kbd_track", "vcf_slope"});
inline constexpr auto kTwinEffectRows = std::to_array<std::string_view>(
    {"reverb_on", "reverb_level", "delay_on", "delay_level", "delay_time", "delay_feedback",
     "fx_mix"});
static_assert(kTwinPanelRows.size() + kTwinFilterRows.size() + kTwinEffectRows.size() == 36);
// "deg" + envelope + "_" + word, envelopes 1 to 3.
inline constexpr unsigned kTwinEnvelopes = 3;
inline constexpr auto kTwinEnvelopeWords = std::to_array<std::string_view>(
    {"attack", "decay", "break", "slope", "sustain", "release"});

// ---- Copy ---------------------------------------------------------------------

inline constexpr auto kCopyFixedControls = std::to_array<std::string_view>({"voice", "out_level"});
// The voices are the sampler's own voice table (v01 to v12).
inline constexpr auto kCopyVoiceWords =
    std::to_array<std::string_view>({"start", "pitch", "level", "decay"});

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
bool operator_owns_control(std::string_view name);
bool twin_owns_control(std::string_view name);
bool copy_owns_control(std::string_view name);
bool console_owns_control(std::string_view name);
// Besides the names above, every name of six bytes that is "pm" and four
// ASCII digits counts as a matrix pin.
bool pin_owns_control(std::string_view name);
// Besides the names above, every name that starts with the arrangement's
// head counts, the bare head included.
bool song_owns_control(std::string_view name);

}  // namespace engine
