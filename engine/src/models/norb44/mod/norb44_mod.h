#pragma once
// The Norb44 voice's modulation: its 64 route slots turned into voice
// routes (onto a part's own settings, applied here per voice) and Pellam
// routes (onto any row of the Pellam table, evaluated by the plan), the
// sixteen voices' modulation records, the quick "motion" control and the
// snapping of modulated pitch to the key's scale.
//
// Threads: a state and its records are built whole off the audio thread,
// for one rate and the fixed seed, so taking a built one equals making a
// new one. A route compile allocates and runs beside the audio thread; the
// audio thread only compares signatures, installs finished compiles
// between control periods and applies routes, allocating nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-core/curve_set.h"
#include "engine/pellam/pellam-mod/bank_layer.h"
#include "engine/pellam/pellam-mod/compiled_routes.h"
#include "engine/pellam/pellam-mod/mod_plan.h"
#include "engine/pellam/pellam-mod/quick_controls.h"
#include "engine/pellam/pellam-mod/sound_route.h"
#include "engine/pellam/pellam-mod/voice_mod_context.h"
#include "engine/src/controls/control.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/models/norb44/layer/norb44_layer_binding.h"
#include "engine/src/models/norb44/layer/norb44_layer_params.h"
#include "engine/src/models/norb44/voice/norb44_glide.h"
#include "engine/src/models/norb44/voice/norb44_voice.h"

namespace engine {

struct Norb44VoiceSettings;
struct Norb44State;

inline constexpr std::size_t kNorb44ModSlots = 64;
inline constexpr std::size_t kNorb44ModRecords = 16;
// "NORB" read as a big-endian number; the plan takes it with bit 0 set.
inline constexpr std::uint32_t kNorb44ModSeed = 1313821250u;
// A voice that holds no modulation record.
inline constexpr std::uint8_t kNoModRecord = kNoModRecordHandle;

// One slot's route controls as compiled: source and destination rounded
// with negatives at 0, the curve rounded and held to 0..7.
struct Norb44RouteTriple {
  std::uint64_t source = 0;
  std::uint64_t destination = 0;
  std::uint64_t curve = 0;
  bool operator==(const Norb44RouteTriple&) const = default;
};
using Norb44RouteSignature = std::array<Norb44RouteTriple, kNorb44ModSlots>;

// The 64 slots' triples from the route controls as read (src, dst, curve
// per slot), and their amounts.
Norb44RouteSignature norb44_route_signature(std::span<const double> sources,
                                            std::span<const double> destinations,
                                            std::span<const double> curves);

// One compiled voice route, with everything a modulation step needs.
struct Norb44Route {
  std::uint8_t kind = 0;  // 0..24, the voice destination kinds
  std::uint8_t stage = 0;  // envelope stage 0..3 for kinds 19 and 20
  std::uint8_t slot = 0;  // route slot - 1: index of its amount
  std::uint8_t part = 0;  // 0 A, 1 B
  double min = 0.0;  // the destination control's range; 0..1 without one
  double max = 1.0;
  bool log = false;
  bool bipolar = false;
  bool motion = false;
  std::uint8_t curve = 0;  // 0..7
  std::uint8_t source = 0;  // source number - 1 (0..54)
};

struct Norb44VoiceDestination {
  std::uint8_t kind = 0;
  std::uint8_t stage = 0;
};
// A voice destination name as it follows "a_" or "b_" ("f_cutoff",
// "aenv_r"); none for anything else.
std::optional<Norb44VoiceDestination> voice_destination(std::string_view name);

// `value` moved by `offset` in the unit space of the range under law 0
// (linear) or 1 (log), held to the range.
float offset_in_control_space(float value, float offset, std::uint8_t law, float min, float max);

// What one compile produces; built beside the audio thread.
struct Norb44RouteCompile {
  Norb44RouteSignature signature{};
  std::vector<Norb44Route> voice_routes;  // slot order, at most 64
  std::size_t pellam_route_count = 0;
  bool layer_a_reached = false;
  bool layer_b_reached = false;
  // Never empty: when neither the whole set nor any route alone compiles,
  // an empty plan, so that no route the user removed keeps sounding.
  std::unique_ptr<pellam::CompiledRoutes> compiled;
  // The Pellam routes left out, with why, for the worker's log.
  std::vector<std::string> refused;
};

// Compiles a signature: voice routes take their ranges from `controls`,
// Pellam routes are compiled with `curves` (all of them, else those that
// compile alone, else none). Allocates.
Norb44RouteCompile compile_route_set(const Norb44RouteSignature& signature,
                                     std::span<const Control> controls,
                                     const pellam::CurveSet& curves);

// Compiles a list of Sound route rows into a plan.
using Norb44PlanCompiler = std::function<std::expected<std::unique_ptr<pellam::CompiledRoutes>, pellam::CompileError>(
    std::span<const pellam::SoundRoute>)>;

// The Pellam half of a compile into `out.compiled`: `rows` whole; failing
// that the rows that compile alone, in slot order; failing that too no row
// (an empty plan). Every row left out is described in `out.refused`.
void compile_pellam_rows(Norb44RouteCompile& out, std::span<const pellam::SoundRoute> rows,
                         const Norb44PlanCompiler& compile);

// One voice's modulation: its override layer over the bank, its context,
// its glide and its motion vibrato, and the per-voice layer parameters the
// modulation step resolves while its layer is touched.
struct VoiceModRecord {
  pellam::BankLayer layer;
  pellam::VoiceModContext context;
  bool part_b = false;
  bool released = false;
  Glide glide;
  double vibrato_phase = 0.0;  // turns
  bool has_layer_params = false;
  LayerParams layer_params;

  explicit VoiceModRecord(std::size_t rows) : layer(rows) {}
};

// Everything of a modulation state but its plan, records and curves:
// copyable, so that a state played before is set back to a fresh one by
// assignment.
struct Norb44ModValues {
  // As last compiled; invalid makes the next compare ask for a compile.
  Norb44RouteSignature signature{};
  bool signature_valid = false;
  std::array<Norb44Route, kNorb44ModSlots> voice_routes{};
  std::size_t voice_route_count = 0;
  std::size_t pellam_route_count = 0;
  std::uint64_t sample_clock = 0;
  std::array<double, kNorb44ModSlots> amounts{};
  pellam::QuickMap quick;
  float sample_rate = 44100.0f;
  // [part][source 0..2]: the oct, semi and fine rows.
  std::array<std::array<PitchRows, 3>, 2> pitch_rows{};
  bool layer_a_reached = false;
  bool layer_b_reached = false;
};

struct Norb44ModState : Norb44ModValues {
  pellam::ModPlan plan;
  // The sixteen voices' records, by handle.
  std::vector<VoiceModRecord> records;
  // The Sound's drawn curves, shared with the Sound's record.
  pellam::CurveSetRef curves;

  // Built for `sample_rate` (44,100 when not above 0) and `seed`; throws
  // std::runtime_error "Pellam's table holds the pitch rows" when a pitch
  // row is missing. Allocates: off the audio thread.
  Norb44ModState(double sample_rate, std::uint32_t seed);
};

// Whether `state` can be set back to `fresh` (a state never played, for
// the same rate) without allocating or freeing: it holds no Sound's curves
// and its buffers, the installed compile's among them, have room for
// `fresh`'s.
bool mod_state_resettable(const Norb44ModState& state, const Norb44ModState& fresh);

// Sets a state `mod_state_resettable` allowed back to `fresh`: its plan,
// compile, records, clock and routes as `fresh` has them, so that it plays
// exactly as a new state would. Allocates and frees nothing.
void reset_mod_state(Norb44ModState& state, const Norb44ModState& fresh);

// A record handle no voice in `in_use` holds, cleared to a fresh record of
// part `part_b`; none when all sixteen are held.
std::optional<std::uint8_t> acquire_mod_record(Norb44ModState& state,
                                               std::span<const std::uint8_t> in_use, bool part_b);

// Starts a record's context on a note with the base values `base`.
void begin_voice_note(Norb44ModState& state, VoiceModRecord& record, std::span<const float> base,
                      float velocity, float note, std::uint8_t voice_index, std::uint32_t serial);

// The one release of a record's context: marks it released, gates it off
// and lowers the plan's count of held voices. Nothing for a released one.
void release_voice_context(Norb44ModState& state, VoiceModRecord& record);

// The Sound's curves (an empty set for none); the next compare recompiles.
void set_mod_curves(Norb44ModState& state, pellam::CurveSetRef curves);

// Whether `signature` differs from the one compiled, which then needs a
// compile. Allocates nothing.
bool routes_changed(const Norb44ModState& state, const Norb44RouteSignature& signature);

// Puts a finished compile in place (between control periods) and hands the
// previous plan back, to be dropped off the audio thread. Allocates nothing.
std::unique_ptr<pellam::CompiledRoutes> install_route_compile(Norb44ModState& state,
                                                              Norb44RouteCompile& compile);

// The amounts of the 64 slots ("mod_1_amount" ...), as read.
void refresh_route_amounts(Norb44ModState& state, std::span<const double> amounts);

// The quick controls' map run over the base values `values` in place.
// Allocates nothing.
void apply_quick_controls(Norb44ModState& state, std::span<float> values);

// The modulation state for the full path, when the voice has none: a spare
// from the workshop (built here without one, or without a spare for the
// voice's rate), the applied Sound's curves, and for every voice in pool
// order a fresh record begun on its note with the base values `base`
// (amp-envelope rows and quick controls applied by the caller), its glide
// resting at its pitch; a voice no longer gated is released at once.
void ensure_mod_state(Norb44State& state, std::span<const float> base);

// Back to the plain path: every voice drops its record, its settings copy
// and amp override and plays its key again; the state goes to the
// workshop to be parked or freed (freed here without one).
void teardown_mod_state(Norb44State& state);

// A voice's copy of its part's settings with its routes, pitch snap and
// motion vibrato applied.
Norb44PartSettings apply_voice_routes(Norb44ModState& state, VoiceModRecord& record, std::uint8_t part,
                                      const Norb44PartSettings& settings,
                                      const Norb44VoiceSettings& voice, double pitch);

// The three sources' pitch offsets of a layer in semitones, snapped to the
// key's scale where a route moved them and pitch snap is on.
std::array<float, 3> source_pitch_offsets(const Norb44ModState& state, std::uint8_t part,
                                          std::span<const float> base, std::span<const float> overrides,
                                          const Norb44VoiceSettings& voice, double pitch);

}  // namespace engine
