/*
 * Turns key events and the edges of an LFO clock into strikes, retunes and releases of one voice.
 * A note event edits the key lists in the state; with the arpeggio off a struck key sounds at
 * once, with it on the key only marks a start for the next render. A render first looks for
 * switches that changed since the render before, then serves a marked start, then renders in
 * stretches that end at clock edges and acts on each edge before going on. When RUN and the
 * arpeggio are both on, the clock plays the sequence. The merged and sorted note lists are scratch
 * buffers, so a span over one lasts only until its next fill.
 */
#include "engine/src/models/strap/strap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/saturating.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

constexpr std::string_view kStrapNotRunning =
    "the Strap's sequencer plays when its RUN key is on, and it keeps time by its own LFO/CLK "
    "rate: turn RUN on to play the stored steps";
constexpr std::string_view kStrapNothingToArpeggiate =
    "the arpeggio is on and no key is held (and HOLD keeps none): there is nothing to play";
constexpr std::string_view kStrapNoSequence =
    "RUN is on and no step is stored: there is no sequence to play";
// Indexed by the value of StrapArpMode, so the order must follow that enum.
constexpr std::string_view kStrapArpModeNames[] = {"OFF", "UP", "DOWN", "U&D"};

// Every MIDI key, so that the key lists never grow while notes play.
constexpr std::size_t kStrapKeyRoom = 128;
// The note a clock-started voice sounds until its first step moves it.
constexpr double kStrapClockNote = 60.0;
// A sounding voice already on its note by more than rounding: no retune.
constexpr double kStrapSameNote = 0x1p-52;
// A voice whose gate is closed still counts as active while its amplitude envelope is above this
// level.
constexpr double kStrapSilentLevel = 1e-4;

// Gate restarts the envelope only for a note struck while the gate is closed, GateAndTrigger at
// every strike, and Lfo at none. The numbers are control positions turned into the enum by a cast,
// so they must not be reordered.
enum class StrapTrigger : std::uint8_t { Gate = 0, GateAndTrigger = 1, Lfo = 2 };
// On glides to every new note, Auto only when the gate was already open as the note came.
enum class StrapGlideMode : std::uint8_t { Off = 0, On = 1, Auto = 2 };

bool strap_switch(const StrapValues& values, StrapControl control) { return values[control] >= 0.5; }

StrapArpMode strap_arp_mode(const StrapValues& values) {
  return static_cast<StrapArpMode>(read_position(values[StrapControl::ArpMode], 0, 3));
}

void strap_remove(std::vector<double>& list, double note) {
  list.erase(std::remove(list.begin(), list.end(), note), list.end());
}

// Notes are compared exactly, so a key-off finds its key only with the very value its key-on
// brought.
bool strap_contains(std::span<const double> list, double note) {
  return std::find(list.begin(), list.end(), note) != list.end();
}

void strap_add_once(std::vector<double>& list, double note) {
  if (!strap_contains(list, note)) list.push_back(note);
}

// Sets the voice's pitch: a glide in equal Hz steps over `glide` seconds
// when the mode allows one and the voice has sounded, else a jump.
void strap_move_pitch(GenericVoice& voice, double pitch, double glide, bool mode_glides) {
  voice.target_hz = pitch;
  if (mode_glides && glide > 0.0 && voice.sample_counter >= 1) {
    // From 220 Hz to 440 Hz over 0.1 s at 48,000 Hz the step is 220 / 4,800, about 0.046 Hz a
    // sample. The floor of one sample keeps a glide shorter than that from taking a step larger
    // than the whole distance.
    voice.glide_step = (pitch - voice.current_hz) / std::fmax(glide * voice.rate, 1.0);
    voice.gliding = true;
  } else {
    // A jump also ends a glide still under way, so the pitch does not go on moving by the old
    // step.
    voice.current_hz = pitch;
    voice.gliding = false;
  }
}

// The order matters: with the arpeggio off, the last entry is the note the voice falls back to.
// Kept {60, 64} and keys {64, 67} give {60, 64, 67}, each note once.
void strap_fill_held(const StrapState& state, std::vector<double>& held) {
  held.assign(state.kept.begin(), state.kept.end());
  for (const double key : state.keys) {
    if (!strap_contains(state.kept, key)) held.push_back(key);
  }
}

// JSON has no infinity or NaN, so such a value is reported as null.
nlohmann::json strap_number(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

nlohmann::json strap_number(const std::optional<double>& value) {
  return value ? strap_number(*value) : nlohmann::json(nullptr);
}

// The next arpeggio note after `last` among `sorted` (ascending, not empty).
double strap_next_arp_note(StrapArpMode mode, std::span<const double> sorted,
                           const std::optional<double>& last, bool& going_up) {
  const double lowest = sorted.front();
  const double highest = sorted.back();
  // Strictly above, so `last` itself need no longer be held: after 64, among {60, 62, 67}, the
  // next is 67.
  const auto above = [&](double l) -> std::optional<double> {
    const auto at = std::upper_bound(sorted.begin(), sorted.end(), l);
    return at == sorted.end() ? std::nullopt : std::optional<double>(*at);
  };
  const auto below = [&](double l) -> std::optional<double> {
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), l);
    return at == sorted.begin() ? std::nullopt : std::optional<double>(*(at - 1));
  };
  switch (mode) {
    // UP starts at the lowest note and wraps to it from the top; DOWN mirrors this.
    case StrapArpMode::Up: return last ? above(*last).value_or(lowest) : lowest;
    case StrapArpMode::Down: return last ? below(*last).value_or(highest) : highest;
    default: break;
  }
  if (!last) {
    going_up = true;
    return lowest;
  }
  // At the top the direction turns and the step goes down at once, so the end note is not struck
  // twice: {60, 64, 67} gives 60, 64, 67, 64, 60, 64. When nothing lies on either side, `last` is
  // the only note held, and it repeats.
  if (going_up) {
    if (const auto next = above(*last)) return *next;
    going_up = false;
    return below(*last).value_or(*last);
  }
  if (const auto next = below(*last)) return *next;
  going_up = true;
  return above(*last).value_or(*last);
}

}  // namespace

// What one operation reads once: the values in force and the circuit.
struct StrapModel::Call {
  const EngineDesign& design;
  EngineCore& core;
  StrapValues values;
};

std::vector<double> strap_held_notes(const StrapState& state) {
  std::vector<double> held;
  strap_fill_held(state, held);
  return held;
}

std::size_t strap_sequence_length(std::size_t stored, double steps) {
  if (stored == 0) return 0;
  // Rounded, then kept between one and the number stored: with 5 stored, a setting of 3 plays 3, 0
  // plays 1 and 100 plays 5.
  const std::uint64_t most = std::max<std::uint64_t>(common::saturating_nearest<std::uint64_t>(steps), 1);
  return static_cast<std::size_t>(std::min<std::uint64_t>(stored, most));
}

std::vector<StoredStep> strap_sequence_steps(const EngineDesign& design,
                                             const ControlValues& overrides) {
  const std::span<const StoredStep> stored = design.document.sequence;
  const std::size_t n =
      strap_sequence_length(stored.size(), strap_values(design, overrides)[StrapControl::SeqSteps]);
  return {stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(n)};
}

nlohmann::json strap_sequencer_status(const StrapState& state, const EngineDesign& design) {
  const StrapValues values = strap_values(design, ControlValues{});
  const std::vector<double> held = strap_held_notes(state);
  const StrapArpMode mode = strap_arp_mode(values);
  const bool arp_on = mode != StrapArpMode::Off;
  const std::size_t stored = design.document.sequence.size();
  const double max_steps = values[StrapControl::SeqSteps];
  const std::size_t length = strap_sequence_length(stored, max_steps);
  const bool run_on = strap_switch(values, StrapControl::SeqRun);

  nlohmann::json arpeggio = nlohmann::json::object();
  arpeggio["mode"] = kStrapArpModeNames[static_cast<std::size_t>(mode)];
  arpeggio["on"] = arp_on;
  arpeggio["last"] = strap_number(state.last_arp_note);
  arpeggio["nothingToPlay"] =
      arp_on && held.empty() ? nlohmann::json(kStrapNothingToArpeggiate) : nlohmann::json(nullptr);

  nlohmann::json sequencer = nlohmann::json::object();
  sequencer["load"] = strap_switch(values, StrapControl::SeqLoad);
  // RUN alone is not enough: with no step stored, `runOn` is true while `running` is false and
  // `nothingToPlay` gives the reason.
  sequencer["running"] = run_on && length > 0;
  sequencer["runOn"] = run_on;
  sequencer["stored"] = stored;
  sequencer["length"] = length;
  sequencer["max"] = strap_number(max_steps);
  sequencer["step"] =
      state.step_position ? nlohmann::json(*state.step_position) : nlohmann::json(nullptr);
  // Also true when more is stored than is played: 5 stored steps at a maximum of 3 report full,
  // with a length of 3.
  sequencer["full"] = stored >= common::saturating_nearest<std::uint64_t>(max_steps);
  sequencer["nothingToPlay"] =
      run_on && length == 0 ? nlohmann::json(kStrapNoSequence) : nlohmann::json(nullptr);

  nlohmann::json status = nlohmann::json::object();
  // Stays null until the first voice is made; the note and the pitch are then reported as null and
  // the gate as closed.
  const GenericVoice* voice = state.voice ? &*state.voice : nullptr;
  status["note"] = voice ? strap_number(voice->note) : nlohmann::json(nullptr);
  status["gateOpen"] = voice != nullptr && voice->gate;
  status["soundingHz"] = voice ? strap_number(voice->current_hz) : nlohmann::json(nullptr);
  status["keys"] = state.keys;
  status["kept"] = state.kept;
  status["held"] = held;
  status["hold"] = strap_switch(values, StrapControl::Hold);
  status["clockHz"] = strap_number(values[StrapControl::LfoRate]);
  status["arpeggio"] = std::move(arpeggio);
  status["sequencer"] = std::move(sequencer);
  return status;
}

StrapModel::StrapModel(const EngineDesign& design, const TrimmedSlots& values)
    : binding_(design, values) {
  state.keys.reserve(kStrapKeyRoom);
  state.kept.reserve(kStrapKeyRoom);
  // The merged list can take in both key lists, so it has room for the two together and a fill
  // during a render need not allocate.
  held_.reserve(2 * kStrapKeyRoom);
  sorted_.reserve(2 * kStrapKeyRoom);
}

// The result refers into the context, so it must not outlive the operation that made it.
StrapModel::Call StrapModel::call(ModelContext& context) const {
  return Call{context.design, context.core, strap_values(binding_, context.core.values)};
}

double StrapModel::fallback_rate(const EngineCore& core) const {
  // The rate the pool was built for, so that a voice made before any note
  // brought a rate still comes from the pool.
  return state.sample_rate > 0.0 ? state.sample_rate : core.pool_rate;
}

std::span<const double> StrapModel::held_notes() {
  strap_fill_held(state, held_);
  return held_;
}

void StrapModel::make_voice(Call& at, double note, double rate) {
  // The one voice comes from the pool at the pool's rate. The Strap reads
  // nothing the pool sized by the rate, so a voice for another rate is a
  // pool voice started again at that rate: nothing is built or freed.
  if (!state.voice) state.voice = at.core.take_voice(note, at.core.pool_rate);
  GenericVoice& voice = *state.voice;
  // A voice already at this rate that has not rendered a sample is used without a second start.
  if (voice.rate != rate || voice.sample_counter > 0) {
    voice.rate = rate;
    generic_voice_start(voice, at.core.generic_binding, at.core.values, at.core.character(), note);
  }
  // Making a voice sounds nothing by itself. With the gate closed, the strike that follows counts
  // as a first one, so the Gate trigger restarts the envelope and AUTO does not glide.
  voice.gate = false;
  voice.amp_env.stage = kStageIdle;
  voice.amp_env.level = 0.0;
  voice.amp_env.counter = 0;
}

void StrapModel::start_note(Call& at, GenericVoice& voice, double note) {
  if (!state.range_octaves) state.range_octaves = binding_.octaves;
  // Read before the gate is opened below, since both the Gate trigger and the AUTO glide depend on
  // whether a note was already being held open.
  const bool was_open = voice.gate;
  const auto trigger =
      static_cast<StrapTrigger>(read_position(at.values[StrapControl::EnvTrigger], 0, 2));
  const bool restart = trigger == StrapTrigger::GateAndTrigger ||
                       (trigger == StrapTrigger::Gate && !was_open);
  const double pitch = strap_note_pitch(at.values, *state.range_octaves, note);
  const auto mode = static_cast<StrapGlideMode>(read_position(at.values[StrapControl::GlideMode], 0, 2));
  const double glide = at.values[StrapControl::Glide];
  voice.note = note;
  voice.gate = true;
  strap_move_pitch(voice, pitch, glide,
                   mode == StrapGlideMode::On || (mode == StrapGlideMode::Auto && was_open));
  if (restart) voice.amp_env = strap_envelope(at.values, at.core.character(), voice.rate);
}

// Changes only the note and the pitch: the gate and the envelope are left as they are, which is
// what sets a tie or a fallback to an older key apart from a strike by start_note.
void StrapModel::retune(Call& at, GenericVoice& voice, double note) {
  if (!state.range_octaves) state.range_octaves = binding_.octaves;
  const double pitch = strap_note_pitch(at.values, *state.range_octaves, note);
  const auto mode = static_cast<StrapGlideMode>(read_position(at.values[StrapControl::GlideMode], 0, 2));
  const double glide = at.values[StrapControl::Glide];
  voice.note = note;
  // The gate is open, so AUTO glides.
  strap_move_pitch(voice, pitch, glide, mode != StrapGlideMode::Off);
}

// Does nothing until a voice has been made, so callers need not check first.
void StrapModel::release(Call& at) {
  if (state.voice) voice_release(at.core.voice_binding, at.core.values, *state.voice);
}

// Settles the voice after a note has left the held list. With 60, 64 and 67 down, letting go of 67
// moves the voice back to 64, while letting go of 60 changes nothing because 67 is still last.
// While RUN is on the keys do not steer the voice, and under the arpeggio only an empty list
// matters, as the next note comes from the clock.
void StrapModel::follow_held(Call& at) {
  if (!state.voice || strap_switch(at.values, StrapControl::SeqRun)) return;
  const std::span<const double> held = held_notes();
  if (strap_arp_mode(at.values) != StrapArpMode::Off) {
    if (held.empty()) release(at);
    return;
  }
  if (held.empty()) {
    release(at);
  } else if (std::abs(state.voice->note - held.back()) > kStrapSameNote) {
    retune(at, *state.voice, held.back());
  }
}

// Finds switch changes by comparing with the values saved at the end of the previous call, so each
// change is acted on once, at the start of the next render.
void StrapModel::sync_controls(Call& at) {
  const bool run = strap_switch(at.values, StrapControl::SeqRun);
  const auto arp = static_cast<std::uint64_t>(strap_arp_mode(at.values));
  const bool hold = strap_switch(at.values, StrapControl::Hold);
  if (run != state.last_run) {
    // Forgotten on either change, so a sequence turned on again begins at step 0.
    state.step_position.reset();
    if (run) {
      state.start_pending = true;
    } else {
      release(at);
    }
  }
  // Going from one order to another, such as UP to DOWN, counts too: the last note is forgotten
  // and the clock restarts.
  if (arp != state.last_arp_mode) {
    state.last_arp_note.reset();
    state.arp_going_up = false;
    if (arp != 0) {
      state.start_pending = true;
    } else if (!run && state.voice) {
      const std::span<const double> held = held_notes();
      if (held.empty()) {
        release(at);
      } else {
        start_note(at, *state.voice, held.back());
      }
    }
  }
  // Runs after the arpeggio's part, so if both go off together the note struck above may have been
  // a kept one; follow_held then moves the voice to a key still down or releases it.
  if (state.last_hold && !hold) {
    state.kept.clear();
    follow_held(at);
  }
  state.last_run = run;
  state.last_arp_mode = arp;
  state.last_hold = hold;
}

void StrapModel::arpeggio_step(Call& at) {
  const std::span<const double> held = held_notes();
  // The last note is remembered here, so keys struck later carry on from it instead of starting
  // the order over.
  if (held.empty()) {
    release(at);
    return;
  }
  // Sorted in a copy, since the held list is in the order notes were kept and struck, not by
  // pitch.
  sorted_.assign(held.begin(), held.end());
  std::sort(sorted_.begin(), sorted_.end());
  const double next =
      strap_next_arp_note(strap_arp_mode(at.values), sorted_, state.last_arp_note, state.arp_going_up);
  state.last_arp_note = next;
  start_note(at, *state.voice, next);
}

void StrapModel::sequence_step(Call& at, StrapClockEdge edge) {
  // The stored steps, read in place.
  const std::span<const StoredStep> stored = at.design.document.sequence;
  const std::size_t n = strap_sequence_length(stored.size(), at.values[StrapControl::SeqSteps]);
  if (n == 0) {
    release(at);
    return;
  }
  // Wraps to 0 at the end, and also when the length has been cut below the current position: from
  // position 7 with 3 steps played, the next is 0.
  const auto after = [n](std::uint64_t position) -> std::size_t {
    return position + 1 < n ? static_cast<std::size_t>(position + 1) : 0;
  };
  // Half a cycle after a step the gate closes, unless the next step is a slide that is not a rest;
  // it must then find the gate open to be tied. A single stored step with slide on is its own next
  // step and so holds its gate through.
  if (edge == StrapClockEdge::Half) {
    const bool tied = state.step_position && stored[after(*state.step_position)].slide &&
                      stored[after(*state.step_position)].value > 0.0;
    if (!tied) release(at);
    return;
  }
  const std::size_t position = state.step_position ? after(*state.step_position) : 0;
  state.step_position = position;
  const StoredStep& step = stored[position];
  GenericVoice& voice = *state.voice;
  // A value of zero or less is a rest: it takes up its cycle but strikes nothing.
  if (step.value <= 0.0) {
    release(at);
  } else if (step.slide && voice.gate) {
    retune(at, voice, step.note);
  } else {
    start_note(at, voice, step.note);
  }
}

void StrapModel::clock_step(Call& at, StrapClockEdge edge) {
  // The step functions below use the voice without checking, so this test must stay ahead of them.
  if (!state.voice || edge == StrapClockEdge::None) return;
  if (strap_switch(at.values, StrapControl::SeqRun)) {
    sequence_step(at, edge);
    return;
  }
  if (strap_arp_mode(at.values) == StrapArpMode::Off) return;
  if (edge == StrapClockEdge::Half) {
    release(at);  // the arpeggio's gate is half a clock period
    return;
  }
  arpeggio_step(at);
}

void StrapModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  Call at = call(context);
  const bool rate_given = std::isfinite(sample_rate) && sample_rate > 0.0;
  if (rate_given) state.sample_rate = sample_rate;
  // Rates within half a hertz count as equal, so rounding does not cost the sounding voice its
  // state.
  const bool other_rate = rate_given && state.voice && std::abs(state.voice->rate - sample_rate) > 0.5;
  if (!state.voice || other_rate) make_voice(at, note, fallback_rate(context.core));
  // Taken out before it is added, so a key struck again moves to the end and is listed once.
  strap_remove(state.keys, note);
  state.keys.push_back(note);
  if (strap_arp_mode(at.values) != StrapArpMode::Off) {
    // The strike waits for the render, so keys struck in the same block all join the first step:
    // 64, 60, 67 under UP begins with 60.
    state.start_pending = true;
  } else {
    start_note(at, *state.voice, note);
  }
}

void StrapModel::note_off(ModelContext& context, double note) {
  // A note kept by HOLD has no key down, so a further key-off for it changes nothing; it goes when
  // HOLD is turned off.
  if (!strap_contains(state.keys, note)) return;
  Call at = call(context);
  strap_remove(state.keys, note);
  if (strap_switch(at.values, StrapControl::Hold)) {
    strap_add_once(state.kept, note);
  } else {
    follow_held(at);
  }
}

void StrapModel::all_notes_off(ModelContext& context) {
  Call at = call(context);
  const bool hold = strap_switch(at.values, StrapControl::Hold);
  // With HOLD on this amounts to letting go of each key in turn: the notes move to the kept list,
  // and the voice plays on.
  if (hold) {
    for (const double key : state.keys) strap_add_once(state.kept, key);
  }
  state.keys.clear();
  if (!hold) follow_held(at);
}

std::uint64_t StrapModel::active_voices(const EngineCore& /*core*/) const {
  if (!state.voice) return 0;
  return state.voice->gate || state.voice->amp_env.level > kStrapSilentLevel ? 1 : 0;
}

void StrapModel::render(ModelContext& context, const RenderPass& pass) {
  context.core.advance(pass.left.size(), pass.beats_per_sample);
  const std::span<float> out = pass.left;
  Call at = call(context);
  // Must come before the voice test, because turning on RUN or the arpeggio marks a start, which
  // can call for a voice before any key was struck.
  sync_controls(at);
  if (!state.voice) {
    if (!state.start_pending) {
      std::fill(out.begin(), out.end(), 0.0F);
      return;
    }
    make_voice(at, kStrapClockNote, fallback_rate(context.core));
  }
  if (state.start_pending) {
    // A marked start plays its step at the first sample of the block instead of waiting for the
    // clock, and the zeroed phase makes the next step come a full cycle later.
    state.start_pending = false;
    if (state.voice->strap) state.voice->strap->lfo_phase = 0.0;  // the clock starts afresh here
    clock_step(at, StrapClockEdge::Cycle);
  }
  const bool clocked = strap_switch(at.values, StrapControl::SeqRun) ||
                       strap_arp_mode(at.values) != StrapArpMode::Off;
  const CircuitCharacter& character = context.core.character();
  std::size_t made = 0;
  while (made < out.size()) {
    // The voice stops at each clock edge, so a strike or release falls on its own sample inside
    // the block, not at a block boundary. An edge at the very end of the block is still acted on
    // here.
    const StrapRenderEnd end =
        strap_voice_render(binding_, at.values, character, *state.voice, out.subspan(made), clocked);
    made += end.frames;
    // No edge means there is nothing more to act on; a stretch of no frames also ends the loop,
    // which otherwise might never advance.
    if (end.edge == StrapClockEdge::None || end.frames == 0) break;
    clock_step(at, end.edge);
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(made), out.end(), 0.0F);
}

// Starts nothing: it returns the reason when RUN is off and no value when it is on.
std::optional<std::string_view> StrapModel::start_sequencer(ModelContext& context,
                                                            double /*sample_rate*/) {
  if (!strap_switch(strap_values(binding_, context.core.values), StrapControl::SeqRun)) {
    return kStrapNotRunning;
  }
  return std::nullopt;
}

void StrapModel::write_status(ModelContext& context, nlohmann::json& report) {
  const nlohmann::json status = strap_sequencer_status(state, context.design);
  const nlohmann::json& sequencer = status["sequencer"];
  report["design"] =
      "the Strap's own sequencer, clocked by its LFO/CLK rate (tempo is steps a second here)";
  report["length"] = sequencer["length"];
  report["running"] = sequencer["running"];
  report["sequencer"] = sequencer;
  report["step"] = sequencer["step"];
  report["tempo"] = status["clockHz"];
}

// Empty until the first step is played, and again after RUN changes until a step follows.
std::optional<std::int64_t> StrapModel::sequencer_step(const EngineCore& /*core*/) const {
  if (!state.step_position) return std::nullopt;
  return step_as_int64(*state.step_position);
}

}  // namespace engine
