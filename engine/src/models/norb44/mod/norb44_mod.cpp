/*
 * Creates the modulation state shared by a synth's voices, keeps its routes and curves current,
 * and recycles or discards it. Voices reach their records through small integer handles; the
 * records live in one pool sized at construction, and a plan holds the compiled routes. Control
 * values are reduced to a signature, a changed signature signals that a newly compiled set of
 * routes is due, and installing that set stores the signature along with it. For a voice, a record
 * is acquired first, then its note begun, then released. A used state can be overwritten from a
 * fresh one, but only after the room check has passed.
 */
#include "engine/src/models/norb44/mod/norb44_mod.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/models/norb44/layer/norb44_layer_engines.h"
#include "engine/src/models/norb44/norb44_state.h"
#include "engine/src/models/norb44/rig/norb44_workshop.h"

namespace engine {

namespace {

// A route control as the signature holds it: rounded, negatives (and NaN) 0.
std::uint64_t mod_route_index(double value) {
  // Written as !(x > 0) so that NaN, which fails every comparison, also lands on 0. The upper
  // literal is 2^64 once stored as a double, so the >= test catches every value whose cast would
  // be undefined, infinity included. For example 0.4 gives 0 and 2.5 gives 3.
  const double rounded = std::round(value);
  if (!(rounded > 0.0)) return 0;
  if (rounded >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(rounded);
}

// Same rounding, but capped at 7 while still a double, so a huge or infinite value never reaches
// the cast: 9.2 rounds to 9 and becomes 7.
std::uint64_t mod_route_curve(double value) {
  const double rounded = std::round(value);
  if (!(rounded > 0.0)) return 0;
  return static_cast<std::uint64_t>(std::min(rounded, 7.0));
}

}  // namespace

// A rate that is zero, negative or NaN falls back to 44100. The seed's low bit is forced on, so it
// is never 0, and seeds 4 and 5 build the same plan.
Norb44ModState::Norb44ModState(double rate, std::uint32_t seed)
    : plan(pellam::build_mod_plan(pellam::param_table_view(), static_cast<float>(rate > 0.0 ? rate : 44100.0),
                                  seed | 1u)),
      curves(empty_curve_set_ref()) {
  quick = pellam::build_quick_map(pellam::param_table_view());
  sample_rate = static_cast<float>(rate > 0.0 ? rate : 44100.0);
  const pellam::ParamTableView& table = pellam::param_table_view();
  pitch_rows[0] = bind_source_pitch_rows(table, {1, 2, 3}, "a");
  pitch_rows[1] = bind_source_pitch_rows(table, {1, 2, 3}, "b");
  // Handles are indexes into this list, so it is filled to its full count here, each record sized
  // to the parameter table.
  records.reserve(kNorb44ModRecords);
  for (std::size_t n = 0; n < kNorb44ModRecords; ++n) records.emplace_back(table.len());
}

namespace {

// Compares capacity, not size: a vector assigned no more elements than its capacity reuses its
// storage.
template <class T>
bool mod_has_room(const std::vector<T>& into, const std::vector<T>& from) {
  return into.capacity() >= from.size();
}

bool mod_layer_has_room(const pellam::BankLayer& into, const pellam::BankLayer& from) {
  return mod_has_room(into.values, from.values) && mod_has_room(into.touched, from.touched) &&
         mod_has_room(into.sample_rows, from.sample_rows) && mod_has_room(into.sample_values, from.sample_values);
}

// Whether copying `from` over `into` neither allocates nor frees: every
// list has room, and no list of lists or optional list holds storage the
// copy would drop or needs storage it would take.
bool mod_routes_have_room(const pellam::CompiledRoutes& into, const pellam::CompiledRoutes& from) {
  const auto lists_have_room = [](const auto& a, const auto& b) {
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (!mod_has_room(a[k], b[k])) return false;
    }
    return true;
  };
  // Copying a shorter outer list destroys its surplus inner lists, so any inner list with capacity
  // would be freed. Hence the source must be empty and the destination's inner lists must own
  // nothing.
  const bool curves_free = from.route_curves.empty() &&
                           std::ranges::all_of(into.route_curves, [](const auto& c) { return c.capacity() == 0; });
  bool combiners_free = true;
  for (std::size_t k = 0; k < into.combiner_curves.size(); ++k) {
    const auto& a = into.combiner_curves[k];
    const auto& b = from.combiner_curves[k];
    // A filled source curve needs an existing destination with enough capacity: 5 points into a
    // capacity of 4 fails. An absent source would reset the destination, so that one must own no
    // storage. A present but empty source always passes.
    if (b ? (b->size() > 0 && (!a || a->capacity() < b->size())) : (a && a->capacity() > 0)) combiners_free = false;
  }
  return curves_free && combiners_free && mod_has_room(into.routes, from.routes) &&
         mod_has_room(into.targets, from.targets) && mod_has_room(into.order, from.order) &&
         mod_has_room(into.feedback_slots, from.feedback_slots) && mod_has_room(into.row_targets, from.row_targets) &&
         lists_have_room(into.lfo_point_targets, from.lfo_point_targets) &&
         lists_have_room(into.env_stage_targets, from.env_stage_targets);
}

}  // namespace

bool mod_state_resettable(const Norb44ModState& state, const Norb44ModState& fresh) {
  if (state.sample_rate != fresh.sample_rate || state.curves != fresh.curves) return false;
  if (state.records.size() != fresh.records.size() || !mod_has_room(state.plan.rows, fresh.plan.rows) ||
      !mod_layer_has_room(state.plan.layer, fresh.plan.layer)) {
    return false;
  }
  for (std::size_t n = 0; n < state.records.size(); ++n) {
    if (!mod_layer_has_room(state.records[n].layer, fresh.records[n].layer)) return false;
  }
  // Both sides must have compiled routes or both lack them, because the reset copies routes only
  // when both exist.
  if (!fresh.plan.compiled) return !state.plan.compiled;
  return state.plan.compiled && mod_routes_have_room(*state.plan.compiled, *fresh.plan.compiled);
}

// Call only after mod_state_resettable has returned true for the same pair; the record loop relies
// on equal counts. The plan is assigned through its base type, and the compiled routes are then
// copied by content, so the state keeps its own routes object.
void reset_mod_state(Norb44ModState& state, const Norb44ModState& fresh) {
  static_cast<Norb44ModValues&>(state) = fresh;
  static_cast<pellam::ModPlanData&>(state.plan) = fresh.plan;
  for (std::size_t n = 0; n < state.records.size(); ++n) state.records[n] = fresh.records[n];
  if (state.plan.compiled && fresh.plan.compiled) *state.plan.compiled = *fresh.plan.compiled;
}

// Slots beyond the end of a span stay zero and extra entries are ignored. Amounts are not part of
// the signature, so changing only an amount does not make routes_changed true.
Norb44RouteSignature norb44_route_signature(std::span<const double> sources,
                                            std::span<const double> destinations,
                                            std::span<const double> curves) {
  Norb44RouteSignature signature{};
  for (std::size_t slot = 0; slot < kNorb44ModSlots; ++slot) {
    Norb44RouteTriple& triple = signature[slot];
    if (slot < sources.size()) triple.source = mod_route_index(sources[slot]);
    if (slot < destinations.size()) triple.destination = mod_route_index(destinations[slot]);
    if (slot < curves.size()) triple.curve = mod_route_curve(curves[slot]);
  }
  return signature;
}

// Returns the lowest handle not listed in in_use, so {0, 1} yields 2, or nullopt when none is
// left. The handle is not marked as taken here; the caller must add it to its own list. Stopping
// below kNoModRecord keeps that marker from being handed out.
std::optional<std::uint8_t> acquire_mod_record(Norb44ModState& state, std::span<const std::uint8_t> in_use,
                                               bool part_b) {
  for (std::size_t handle = 0; handle < state.records.size() && handle < kNoModRecord; ++handle) {
    if (std::find(in_use.begin(), in_use.end(), static_cast<std::uint8_t>(handle)) != in_use.end()) continue;
    VoiceModRecord& record = state.records[handle];
    // A record a voice dropped without its release still counts as held.
    if (record.context.holding) state.plan.release_note(record.context, 0.0f);
    // Clearing comes after the release above, since a new context would lose the holding flag that
    // the release depends on.
    record.layer.clear();
    record.context = pellam::VoiceModContext{};
    record.part_b = part_b;
    record.released = false;
    record.glide = Glide{};
    record.vibrato_phase = 0.0;
    record.has_layer_params = false;
    record.layer_params = LayerParams{};
    return static_cast<std::uint8_t>(handle);
  }
  return std::nullopt;
}

// Reads part_b, which acquire_mod_record sets, so the record must be acquired first. Clearing
// released lets the next release through.
void begin_voice_note(Norb44ModState& state, VoiceModRecord& record, std::span<const float> /*base*/,
                      float velocity, float note, std::uint8_t voice_index, std::uint32_t serial) {
  pellam::NoteStart start;
  start.velocity = velocity;
  start.note = note;
  start.note_id = serial;
  start.voice_index = voice_index;
  start.part = record.part_b ? 1 : 0;
  state.plan.begin_note(record.context, start);
  record.released = false;
}

// The flag makes repeated calls harmless: only the first after a note begins reaches the plan.
void release_voice_context(Norb44ModState& state, VoiceModRecord& record) {
  if (record.released) return;
  record.released = true;
  // The plan's release marks the context let go (its gate off) and lowers
  // the held count, never below 0; a context that holds no note is left.
  state.plan.release_note(record.context, 0.0f);
}

// A null set is replaced by the shared empty one. Invalidating the signature makes routes_changed
// report true even when the controls are the same.
void set_mod_curves(Norb44ModState& state, pellam::CurveSetRef curves) {
  state.curves = curves ? std::move(curves) : empty_curve_set_ref();
  state.signature_valid = false;
}

bool routes_changed(const Norb44ModState& state, const Norb44RouteSignature& signature) {
  return !state.signature_valid || state.signature != signature;
}

// Ownership of the returned routes passes to the caller, who thus decides where they are
// destroyed. With no compiled routes in the input, the signature and route lists are still updated
// but the plan is left alone.
std::unique_ptr<pellam::CompiledRoutes> install_route_compile(Norb44ModState& state, Norb44RouteCompile& compile) {
  state.signature = compile.signature;
  state.signature_valid = true;
  state.voice_route_count = std::min(compile.voice_routes.size(), kNorb44ModSlots);
  std::copy_n(compile.voice_routes.begin(), state.voice_route_count, state.voice_routes.begin());
  state.pellam_route_count = compile.pellam_route_count;
  state.layer_a_reached = compile.layer_a_reached;
  state.layer_b_reached = compile.layer_b_reached;
  if (!compile.compiled) return nullptr;
  // Voice routes add their sources to the used mask, source 5 setting bit 32; sources must be
  // below 64 for the shift to be defined. This has to precede the move, which gives the routes
  // away.
  for (std::size_t n = 0; n < state.voice_route_count; ++n) {
    compile.compiled->used_sources |= std::uint64_t{1} << state.voice_routes[n].source;
  }
  return state.plan.install(std::move(compile.compiled));
}

// Works from the installed voice routes, so it follows install_route_compile. With routes on slots
// 2 and 5 and four amounts given, slot 2 is updated and slot 5 keeps its old amount.
void refresh_route_amounts(Norb44ModState& state, std::span<const double> amounts) {
  for (std::size_t n = 0; n < state.voice_route_count; ++n) {
    const std::size_t slot = state.voice_routes[n].slot;
    if (slot < amounts.size()) state.amounts[slot] = amounts[slot];
  }
}

void apply_quick_controls(Norb44ModState& state, std::span<float> values) {
  // The map reads every value it depends on before it writes, so the list
  // serves as its own copy.
  state.quick.apply(values, values);
}

void ensure_mod_state(Norb44State& state, std::span<const float> base) {
  if (state.mod) return;
  const double rate = norb44_rate(state);
  state.mod = state.workshop ? state.workshop->take_mod_state(rate)
                             : std::make_unique<Norb44ModState>(rate, kNorb44ModSeed);
  Norb44ModState& mod = *state.mod;
  if (state.sound) set_mod_curves(mod, state.sound->patterns.curves);

  // Handles given out so far in this loop, so that no two voices share a record.
  std::array<std::uint8_t, kNorb44ModRecords> in_use{};
  std::size_t held = 0;
  for (std::size_t index = 0; index < state.voices.size(); ++index) {
    PoolVoice& voice = state.voices[index];
    // Set before the attempt, so a voice that finds no free record is left without one rather than
    // with a stale handle.
    voice.mod_record = kNoModRecord;
    const std::optional<std::uint8_t> handle =
        acquire_mod_record(mod, std::span<const std::uint8_t>(in_use.data(), held), voice.part != 0);
    if (!handle) continue;
    if (held < in_use.size()) in_use[held++] = *handle;
    voice.mod_record = *handle;
    VoiceModRecord& record = mod.records[*handle];
    const float pitch = static_cast<float>(voice.pitch);
    // All three glide points start at the voice's present pitch, so adopting a sounding voice
    // causes no slide.
    record.glide.from = record.glide.to = record.glide.current = pitch;
    begin_voice_note(mod, record, base, static_cast<float>(voice.velocity), pitch,
                     static_cast<std::uint8_t>(index), static_cast<std::uint32_t>(voice.serial));
    // A voice whose gate is already off still begins its note first, because only a begun note can
    // be released.
    if (!voice.gate) release_voice_context(mod, record);
  }
}

// Voices are detached first, even when no state exists, so no handle outlives the pool it indexes.
// Pitch returns to the plain key, and the state goes back to the workshop if there is one,
// otherwise it is destroyed here.
void teardown_mod_state(Norb44State& state) {
  for (PoolVoice& voice : state.voices) {
    voice.mod_record = kNoModRecord;
    voice.settings_copy.reset();
    voice.amp_override.reset();
    voice.pitch = voice.key;
  }
  if (!state.mod) return;
  if (state.workshop) {
    state.workshop->retire_mod_state(std::move(state.mod));
  } else {
    state.mod.reset();
  }
}

}  // namespace engine
