/*
 * Joins the Station's state to the Model interface. Notes and blocks read their settings afresh
 * from the context's slots through bindings made once in the constructor, and pass them with the
 * state to the station functions that do the work. A render clears the buses, lets the voices fill
 * them in sub-blocks between the two halves of the sequencer clock, and then runs the effects over
 * the whole block. `prepare` sets the room rate that later notes and sequencer starts are measured
 * against.
 */
#include "engine/src/models/station/station.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/src/design/trimmed_values.h"

namespace engine {
namespace {

constexpr double kStationBuildRate = 44100.0;

}  // namespace

// Each bus holds kMaxRenderFrames, so render takes its spans without resizing, and a pass must not
// be longer than that. The waveform bank is called for its effect alone: it is built here and not
// at the first note.
StationModel::StationModel(const EngineDesign& design, const TrimmedSlots& values)
    : state(station_state_new(design, kStationBuildRate)),
      binding_(values),
      pitch_(design, values),
      bus_left_(kMaxRenderFrames),
      bus_right_(kMaxRenderFrames),
      bus_reverb_(kMaxRenderFrames),
      bus_chorus_(kMaxRenderFrames) {
  (void)station_waveform_bank();
}

void StationModel::prepare(double sample_rate) {
  const double rate = usable_sample_rate(sample_rate);
  // Room for the host's rate, for the default one a render uses before any
  // note brings a rate and for any rate a note may bring, so moving between
  // them rebuilds in place.
  room_rate_ = std::max({rate, kStationBuildRate, kNoteRoomRate});
  station_fx_rebuild(state.fx, room_rate_, state.figures.dac_bits);
  // The order matters: the first rebuild makes the room, and this last one leaves the host's rate
  // in force.
  station_fx_rebuild(state.fx, rate, state.figures.dac_bits);
}

void StationModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  const TrimmedSlots& values = context.core.values;
  const StationSettings settings = binding_.settings(values);
  const StationParts parts = binding_.parts(values);
  // The rate goes through note_rate_within because render later rebuilds the effects at the rate
  // held in the state, which must fit the room made in `prepare`.
  station_note_on(state, StationNoteCall{settings, parts, pitch_, values}, note,
                  note_rate_within(sample_rate, room_rate_));
}

void StationModel::note_off(ModelContext& context, double note) {
  station_note_off(state, binding_.settings(context.core.values), note);
}

void StationModel::all_notes_off(ModelContext& context) {
  station_all_notes_off(state, binding_.settings(context.core.values));
}

std::uint64_t StationModel::active_voices(const EngineCore& /*core*/) const { return state.voices.size(); }

void StationModel::render(ModelContext& context, const RenderPass& pass) {
  const std::size_t frames = pass.left.size();
  // The core advances before the slots are read, so the block uses the values the advance leaves;
  // they then stay fixed for the whole block.
  context.core.advance(frames, pass.beats_per_sample);
  const TrimmedSlots& values = context.core.values;
  const StationSettings settings = binding_.settings(values);
  const StationParts parts = binding_.parts(values);
  const StationNoteCall call{settings, parts, pitch_, values};
  const std::span<const StoredStep> sequence = context.design.document.sequence;
  const double rate = station_rate(state);

  station_release_unheld(state, settings);

  const StationBuses buses{std::span<float>(bus_left_).first(frames), std::span<float>(bus_right_).first(frames),
                           std::span<float>(bus_reverb_).first(frames), std::span<float>(bus_chorus_).first(frames)};
  for (const std::span<float> bus : {buses.left, buses.right, buses.reverb, buses.chorus}) {
    // All voices write into the same four spans, so these must start from silence and not from the
    // last block.
    std::fill(bus.begin(), bus.end(), 0.0F);
  }
  std::array<bool, kStationPartCount> audible{};
  for (std::size_t p = 0; p < kStationPartCount; ++p) audible[p] = station_part_audible(parts, p);
  // In cents: half a bend with a range of 2 gives 0.5 * 2 * 100 = 100, plus the tuning.
  const double bend_cents = settings.bend * settings.bend_range * 100.0 + settings.tuning;
  const double vibrato = settings.mod * settings.lfo_depth;

  std::size_t done = 0;
  while (done < frames) {
    // The clock is offered the smaller of the frames left and 64, and its answer m sets the length
    // of everything in this turn.
    const std::size_t m = station_clock_before(state, call, sequence, std::min(frames - done, kStationSubBlock));
    const double advanced = state.lfo_phase + settings.lfo_rate * static_cast<double>(m) / rate;
    state.lfo_phase = advanced - std::floor(advanced);
    // A non-finite phase would stay so through every later addition, so it starts again from zero.
    if (!std::isfinite(state.lfo_phase)) state.lfo_phase = 0.0;
    const double factor =
        std::exp2((bend_cents + vibrato * std::sin(2.0 * std::numbers::pi * state.lfo_phase)) / 1200.0);
    // The voices get the old factor with the new one. The old one is kept in the state, so the
    // first sub-block of a block joins on to the last of the block before.
    const double previous = state.pitch_factor;
    state.pitch_factor = factor;
    for (StationVoice& voice : state.voices) {
      station_voice_render(voice, parts[voice.part_index], settings, audible[voice.part_index], rate, previous,
                           factor, buses, done, m);
    }
    done += m;
    station_clock_after(state, call, sequence, m);
  }
  // Pruned after the loop, so the list keeps its voices while the sub-blocks walk through it.
  station_voices_prune(state.voices);

  // Follows a rate brought by a note before the effects run. A difference of 1 Hz or less, such as
  // 48,000 against 48,000.5, leaves the lines as they are.
  if (std::abs(state.fx.sample_rate - rate) > 1.0) station_fx_rebuild(state.fx, rate, state.figures.dac_bits);
  station_fx_process(state.fx, settings, buses, pass.left, pass.right, frames);
  fold_to_mono(pass.left, pass.right);
}

// The step sequencer is the Station's own, with or without a sequencer
// block in the design.
std::optional<std::string_view> StationModel::start_sequencer(ModelContext& /*context*/, double sample_rate) {
  station_start_sequencer(state, note_rate_within(sample_rate, room_rate_));
  return std::nullopt;
}

void StationModel::stop_sequencer(ModelContext& /*context*/) { station_release_keys(state); }

void StationModel::rewind_sequencer(ModelContext& /*context*/) { station_release_keys(state); }

void StationModel::write_status(ModelContext& context, nlohmann::json& report) {
  // The settings come by name from the design here, not through binding_ and the slots.
  report = station_sequencer_status(state,
                                    station_settings(context.design, trimmed_control_values(context.design)));
}

std::optional<std::int64_t> StationModel::sequencer_step(const EngineCore& /*core*/) const {
  return step_as_int64(state.step);
}

}  // namespace engine
