/*
 * Turns key events into changes of the voice list and keeps the effect lines ready for the sample
 * rate. TwinModel is a thin layer: it reads the settings anew for each event and block and hands
 * them, with its TwinState, to the free functions. A strike picks a slot in one or both groups,
 * replaces what sounded there and puts the new voice at the back of the list. twin_prepare notes
 * in room_rate how high a rate the lines have room for, and twin_note_on bounds a note's rate by
 * it.
 */
#include "engine/src/models/twin/twin.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/saturating.h"
#include "engine/src/voices/voice_dsp.h"

namespace engine {
namespace {

constexpr double kTwinFallbackRate = 44100.0;

// A group's slots in the order a key takes them, and the slots it never
// takes (which the stealing searches pass over).
struct TwinGroup {
  // Both spans only view the constant arrays below; a group built on shorter-lived storage would
  // dangle.
  std::span<const std::uint32_t> order;
  std::span<const std::uint32_t> others;
};

constexpr std::array<std::uint32_t, 8> kTwinWholeOrder{0, 4, 1, 5, 2, 6, 3, 7};
constexpr std::array<std::uint32_t, 4> kTwinLowerSlots{0, 1, 2, 3};
constexpr std::array<std::uint32_t, 4> kTwinUpperSlots{4, 5, 6, 7};

// Covers the time before a note has brought a rate; a NaN also fails the comparison and gets the
// fallback.
double twin_rate(const TwinState& state) { return state.sample_rate > 0.0 ? state.sample_rate : kTwinFallbackRate; }

bool twin_in(std::span<const std::uint32_t> slots, std::uint64_t slot) {
  return std::find(slots.begin(), slots.end(), slot) != slots.end();
}

// Tries three things in turn: the slot where this key already sounds, the first empty slot in the
// group's order, then a stolen one.
std::uint64_t twin_choose_slot(const TwinState& state, const TwinGroup& group, double note) {
  for (const TwinVoice& voice : state.voices) {
    // The group check matters in mode 2, where a key sounds in both groups: without it the upper
    // strike would find the voice just made in slot 0 and replace it.
    if (voice.note == note && twin_in(group.order, voice.slot)) return voice.slot;
  }
  for (const std::uint32_t slot : group.order) {
    const bool taken = std::any_of(state.voices.begin(), state.voices.end(),
                                   [&](const TwinVoice& v) { return v.slot == slot; });
    if (!taken) return slot;
  }
  const std::span<const TwinVoice> voices(state.voices);
  // A voice already let go is preferred; only if there is none may a held one be taken. The
  // searches return an index into the voice list, not a slot.
  std::optional<std::size_t> found = twin_free_voice(voices, group.others);
  if (!found) found = twin_any_voice(voices, group.others);
  return found ? voices[*found].slot : group.order.front();
}

void twin_strike(TwinState& state, const TwinGroup& group, double note, double g, double glide_steps,
                 const TwinSettings& settings) {
  const std::uint64_t slot = twin_choose_slot(state, group, note);
  // Stamps order the voices by age. A counter that wrapped to 0 would make the newest voice look
  // like the oldest, so it stays at its maximum.
  state.stamp_counter = common::saturating_add_u64(state.stamp_counter, 1);
  TwinVoice voice;
  voice.note = note;
  voice.target_pitch = g;
  voice.slot = slot;
  voice.stamp = state.stamp_counter;
  voice.pitch = g;
  if (settings.glide_time > 0.0) {
    // The glide starts from the last key's folded pitch, not from where an unfinished glide had
    // got to. A first key starts on its own pitch and so gets a step of 0.
    const double start = state.has_last_pitch ? state.last_pitch : g;
    voice.glide_step = std::abs(g - start) > 1e-9 ? (g - start) / glide_steps : 0.0;
    voice.pitch = start;
  }
  // Slot and note must both match: a stolen slot holds another key's voice, whose phase and level
  // must not carry over.
  const auto same = std::find_if(state.voices.begin(), state.voices.end(),
                                 [&](const TwinVoice& v) { return v.slot == slot && v.note == note; });
  if (same != state.voices.end()) {
    // The key strikes its sounding voice again: no jump in level or phase.
    voice.phase = same->phase;
    voice.level = same->level;
    voice.release_start = same->release_start;
    // Erasing invalidates the iterator, so everything kept has to be copied before this.
    state.voices.erase(same);
  } else {
    // Keeps the rule of one voice per slot, and so at most eight voices.
    std::erase_if(state.voices, [&](const TwinVoice& v) { return v.slot == slot; });
  }
  state.voices.push_back(voice);
}

}  // namespace

TwinState twin_state_new() {
  TwinState state;
  state.voices.reserve(kTwinVoiceRoom);
  state.held.reserve(kTwinKeyRoom);
  state.hold_list.reserve(kTwinKeyRoom);
  return state;
}

void twin_note_on(TwinState& state, const TwinSettings& settings, double note, double sample_rate) {
  // A rate above the lines' room would rebuild them on the audio thread.
  sample_rate = note_rate_within(sample_rate, state.room_rate);
  if (std::isfinite(sample_rate) && sample_rate > 0.0) state.sample_rate = sample_rate;
  // Leaving the hold list means that letting hold go later won't release a key that is down again.
  // Leaving the held list first keeps the key there once.
  remove_value(state.hold_list, note);
  remove_value(state.held, note);
  state.held.push_back(note);

  std::array<TwinGroup, 2> groups{};
  std::size_t group_count = 1;
  switch (settings.key_mode) {
    case 1:
      // The comparison is strict, so the split key itself goes to the upper group.
      groups[0] = note < settings.split_point ? TwinGroup{kTwinLowerSlots, kTwinUpperSlots}
                                              : TwinGroup{kTwinUpperSlots, kTwinLowerSlots};
      break;
    case 2:
      groups[0] = TwinGroup{kTwinLowerSlots, kTwinUpperSlots};
      groups[1] = TwinGroup{kTwinUpperSlots, kTwinLowerSlots};
      group_count = 2;
      break;
    default: groups[0] = TwinGroup{kTwinWholeOrder, {}}; break;
  }

  const double g = twin_fold_note(note);
  // At least one step, so a glide time of 0 never divides by zero, and 0.00001 s at 48000 Hz, 0.48
  // of a sample, counts as one.
  const double steps = std::fmax(twin_rate(state) * settings.glide_time, 1.0);
  for (std::size_t k = 0; k < group_count; ++k) twin_strike(state, groups[k], note, g, steps, settings);

  // Set only after all strikes, so in mode 2 both groups glide from the previous key; set earlier,
  // the second would start on its target.
  state.has_last_pitch = true;
  state.last_pitch = g;
  state.key_pitch = g;
  // Only the stage is reset: the filter envelope climbs again from its present level, even while
  // other keys are held.
  state.filter_stage = kTwinAttack;
}

void twin_note_off(TwinState& state, const TwinSettings& settings, double note) {
  remove_value(state.held, note);
  if (settings.hold) {
    // The gate stays open; the key is only noted for release when hold ends.
    add_once(state.hold_list, note);
    return;
  }
  twin_release_note(state.voices, note);
}

void twin_all_notes_off(TwinState& state, const TwinSettings& settings) {
  for (const double note : state.held) {
    if (settings.hold) {
      add_once(state.hold_list, note);
    } else {
      twin_release_note(state.voices, note);
    }
  }
  state.held.clear();
  // Under hold the kept keys must stay listed, or nothing would release them later.
  if (settings.hold) return;
  for (const double note : state.hold_list) twin_release_note(state.voices, note);
  state.hold_list.clear();
}

void twin_prepare(TwinState& state, double sample_rate) {
  const double rate = std::isfinite(sample_rate) && sample_rate > 0.0 ? sample_rate : kTwinFallbackRate;
  // Until a note brings its rate the render runs at the fallback rate; the
  // lines keep room for it and for any rate a note may bring, so that no
  // move between them allocates.
  const double room = std::fmax(std::fmax(rate, kTwinFallbackRate), kNoteRoomRate);
  // New lines start out silent and cut off any echo still sounding, so they are built only when
  // there are none, the rate has moved past the tolerance or the room is too small.
  if (!state.fx || std::abs(state.fx->rate - rate) > kTwinFxRateTolerance || state.room_rate < room) {
    state.fx = twin_fx_new(rate, room);
  }
  state.room_rate = room;
}

TwinModel::TwinModel(const TrimmedSlots& values) : state(twin_state_new()), binding_(values) {}

void TwinModel::prepare(double sample_rate) { twin_prepare(state, sample_rate); }

void TwinModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  // Settings are read at the moment of the strike, so a changed control counts from the next key
  // on. The accent is ignored.
  twin_note_on(state, twin_settings(binding_, context.core.values), note, sample_rate);
}

void TwinModel::note_off(ModelContext& context, double note) {
  twin_note_off(state, twin_settings(binding_, context.core.values), note);
}

void TwinModel::all_notes_off(ModelContext& context) {
  twin_all_notes_off(state, twin_settings(binding_, context.core.values));
}

// Counts releasing voices too, until a render removes them.
std::uint64_t TwinModel::active_voices(const EngineCore& /*core*/) const { return state.voices.size(); }

void TwinModel::render(ModelContext& context, const RenderPass& pass) {
  // The core moves on before the settings are read, so the block is rendered with the values as
  // they stand after the advance.
  context.core.advance(pass.left.size(), pass.beats_per_sample);
  twin_render(state, twin_settings(binding_, context.core.values), pass.left, pass.right);
}

}  // namespace engine
