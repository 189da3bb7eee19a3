/*
 * Turns key events into sounding voices and sums those voices into one block. Note events edit the
 * lists `keys`, `held` and `arp_notes`. With the arpeggiator off they reach the voices at once
 * through `start_note` and `key_up`; with it on they change only the lists, and `render` plays the
 * notes through `arp_step`. Voices travel between `state.pool` and `state.voices`: a start takes
 * one from the pool, and a steal or the pruning after a block gives it back. Each note event and
 * each block first reads its settings into an `Event`, which the helpers then share.
 */
#include "engine/src/models/octet/octet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "common/saturating.h"
#include "engine/src/design/design_queries.h"

namespace engine {
namespace {

// Stands in until a note has brought a usable rate, and sizes the pool built by the constructor.
constexpr double kOctetDefaultRate = 44100.0;

bool octet_feature_on(const EngineDesign& design, std::string_view name) {
  return std::any_of(design.features.begin(), design.features.end(),
                     [name](const DesignFeature& f) { return f.name == name && f.on(); });
}

void octet_remove(std::vector<double>& list, double note) {
  // Drops each entry equal to `note` and keeps the rest in order, which the last-struck priority
  // depends on. A note that is not listed changes nothing.
  list.erase(std::remove(list.begin(), list.end(), note), list.end());
}

bool octet_contains(const std::vector<double>& list, double note) {
  return std::find(list.begin(), list.end(), note) != list.end();
}

// In these two assignments the gated voices of a patch follow a single key, so `note_on` and
// `key_up` have to weigh the keys that are down against each other.
bool octet_stacked(const OctetSettings& s) { return s.voice_assign == 2 || s.voice_assign == 3; }

// The key that sounds among `keys` (not empty) by the note priority: the
// last struck, the lowest or the highest.
double octet_priority_key(const OctetSettings& s, const std::vector<double>& keys) {
  if (s.assign_prio == 1) return *std::min_element(keys.begin(), keys.end());
  if (s.assign_prio == 2) return *std::max_element(keys.begin(), keys.end());
  return keys.back();
}

// Restarts the gate and both envelopes from zero but leaves pitch and serial alone, so a restruck
// voice keeps its old age when `octet_oldest` looks for one to drop.
void octet_strike_again(GenericVoice& voice) {
  voice.gate = true;
  for (VoiceEnvelope* env : {&voice.amp_env, &voice.mod_env}) {
    env->stage = kStageAttack;
    env->counter = 0;
    env->level = 0.0;
    env->attack_from = 0.0;
  }
}

// Zero ranks a voice without Octet state as the oldest, since `start_voice` hands out serials from
// 1.
std::uint64_t octet_serial(const GenericVoice& voice) {
  return voice.octet_state ? voice.octet_state->serial : 0;
}

double octet_key(const GenericVoice& voice) {
  return voice.octet_state ? voice.octet_state->note : voice.note;
}

}  // namespace

// What a note event or a block reads once: the settings, both patches,
// the values and the pitch factor of bend and tuning.
struct OctetModel::Event {
  // A reference, so an `Event` must not outlive the call that made it.
  ModelContext& context;
  OctetSettings settings;
  std::array<OctetPatchSettings, 2> patches;
  double pitch_cents = 0.0;  // bend and tuning
  QuintVoiceControls quint;  // read for a block of the Quint
};

OctetModel::Event OctetModel::event_for(ModelContext& context) const {
  const TrimmedSlots& values = context.core.values;
  Event event{context, octet_settings(settings_binding_, values), {}, 0.0, {}};
  event.patches[0] = octet_patch_settings(patch_binding_, false, values);
  event.patches[1] = octet_patch_settings(patch_binding_, true, values);
  // In cents: bend 0.5 with a depth of 2 and tuning 10 gives 0.5 * 2 * 100 + 10 = 110.
  event.pitch_cents = event.settings.bend * event.settings.bend_pitch_depth * 100.0 + event.settings.tuning;
  if (quint_) event.quint = quint_voice_controls(quint_binding_, values);
  return event;
}

// Samples per minute over the tempo give one beat, and `arp_rate` picks a half, a quarter or an
// eighth of it. At 44,100 Hz and tempo 120 a beat is 22,050 samples, so rate 0 gives 11,025. Rates
// above 2 read as 2, and a sample rate that is not positive falls back to the default.
double octet_arp_step_samples(const OctetSettings& s, double sample_rate) {
  static constexpr std::array<double, 3> kShare{0.5, 0.25, 0.125};
  const double minute = sample_rate > 0.0 ? sample_rate * 60.0 : kOctetDefaultRate * 60.0;
  // A tempo that is not a number reads as the slowest, 1 a minute.
  const double tempo = std::isnan(s.arp_tempo) ? 1.0 : std::max(s.arp_tempo, 1.0);
  return minute / tempo * kShare[std::min<std::uint64_t>(s.arp_rate, 2)];
}

OctetModel::OctetModel(const EngineDesign& design, const TrimmedSlots& values)
    : binding_(design, values),
      settings_binding_(design, values),
      patch_binding_(design, values),
      no_oscillator_(no_oscillator_note(design.features).has_value()),
      split_feature_(octet_feature_on(design, "split")) {
  quint_ = patch_binding_.model() == OctetFamilyModel::Quint;
  if (quint_) quint_binding_ = QuintVoiceBinding(design, values);
  state.split = SplitEffect(SplitEffectBinding(design, values));
  for (std::vector<double>* list : {&state.keys, &state.held, &state.arp_notes, &state.scratch_keys}) {
    list->reserve(kOctetKeyRoom);
  }
  // `arp_step` lays out the notes once and adds at most two octaves, hence three times the key
  // room.
  state.arp_order.reserve(3 * kOctetKeyRoom);
  state.voices.reserve(kOctetPoolVoices);
  state.pool.reserve(kOctetPoolVoices);
  build_pool(kOctetDefaultRate);
}

// Sounding voices are left alone and count towards the total, so pool and voices together come to
// `kOctetPoolVoices` again. With 5 voices sounding, 43 are built.
void OctetModel::build_pool(double rate) {
  pool_rate_ = rate;
  state.pool.clear();
  while (state.pool.size() + state.voices.size() < kOctetPoolVoices) {
    state.pool.push_back(generic_voice_for_rate(binding_, rate, nullptr));
  }
}

void OctetModel::prepare(double sample_rate) {
  build_pool(sample_rate);
  split_effect_prepare(state.split, sample_rate);
}

double OctetModel::rate() const { return state.sample_rate > 0.0 ? state.sample_rate : kOctetDefaultRate; }

// Released voices that still ring count too, until `render` prunes them.
std::uint64_t OctetModel::active_voices(const EngineCore& /*core*/) const { return state.voices.size(); }

// The number of voices one patch may use, never above `kOctetMaxVoices`; 0 means the patch does
// not play and `start_note` passes over it. When `split_on` holds a value, its switches decide and
// `key_mode` is ignored: with split or layer on, each patch gets `patch_voices`, and with both off
// patch 1 has the whole count and patch 0 none.
std::size_t OctetModel::patch_limit(const OctetSettings& s, std::uint8_t patch) const {
  const auto whole = static_cast<std::size_t>(std::min<std::uint64_t>(s.voice_count, kOctetMaxVoices));
  const auto shared = static_cast<std::size_t>(std::min<std::uint64_t>(s.patch_voices, kOctetMaxVoices));
  if (s.split_on) {
    if (*s.split_on || s.layer_on) return shared;
    return patch == 1 ? whole : 0;
  }
  return s.key_mode == 0 ? whole : shared;
}

// Ends the voice at once, with no release stage. `index` must be in range, and the erase keeps the
// other voices in the order they started.
void OctetModel::drop_voice(std::size_t index) {
  state.pool.push_back(std::move(state.voices[index]));
  state.voices.erase(state.voices.begin() + static_cast<std::ptrdiff_t>(index));
}

// The released voice with the lowest serial (earliest on a tie), else
// the gated one with the lowest serial; `of_patch` narrows the search.
template <class Keep>
std::size_t octet_oldest(const std::vector<GenericVoice>& voices, Keep keep) {
  // The size of the list means "none found", and callers must be ready to get it back when `keep`
  // refuses every voice.
  std::size_t best = voices.size();
  bool best_released = false;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    if (!keep(voices[i])) continue;
    const bool released = !voices[i].gate;
    // A released voice beats a gated one whatever their serials; among equals the lower serial
    // wins. Gated 3, released 9, released 7 are taken in turn as best, ending on 7. The strict
    // comparison leaves the earlier voice in place on a tie.
    if (best == voices.size() || (released && !best_released) ||
        (released == best_released && octet_serial(voices[i]) < octet_serial(voices[best]))) {
      best = i;
      best_released = released;
    }
  }
  return best;
}

// Leaves at most `limit` - 1 voices in the patch, so the caller can add one. With a limit of 0 the
// count test can never fail, and the return on "none found" is what ends the loop.
void OctetModel::make_room(std::uint8_t patch, std::size_t limit) {
  const auto of_patch = [patch](const GenericVoice& v) { return v.octet_state && v.octet_state->patch == patch; };
  while (static_cast<std::size_t>(std::count_if(state.voices.begin(), state.voices.end(), of_patch)) >= limit) {
    const std::size_t victim = octet_oldest(state.voices, of_patch);
    if (victim == state.voices.size()) return;
    drop_voice(victim);
  }
}

void OctetModel::limit_voices() {
  while (state.voices.size() > kOctetMaxVoices) {
    // The filter accepts every voice and the list is not empty here, so the index is valid.
    drop_voice(octet_oldest(state.voices, [](const GenericVoice&) { return true; }));
  }
}

void OctetModel::start_voice(Event& event, double note, std::uint8_t patch, double detune, bool glide,
                             double glide_samples) {
  GenericVoice voice;
  if (!state.pool.empty()) {
    voice = std::move(state.pool.back());
    state.pool.pop_back();
  } else {
    // A last resort that allocates: more voices than the pool was built for.
    voice = generic_voice_for_rate(binding_, rate(), nullptr);
  }
  EngineCore& core = event.context.core;
  generic_voice_start(voice, binding_, core.values, core.character(), note);
  voice.rate = rate();
  // Raised before use, so later voices carry higher serials and `octet_oldest` can tell their age.
  // The sum saturates rather than wrapping, which would make new voices look oldest.
  state.voice_serial = common::saturating_add_u64(state.voice_serial, 1);
  octet_voice_start(voice, event.patches[patch], note, voice.rate, patch, detune, state.voice_serial);
  voice.target_hz = note_frequency(core.voice_binding, core.values, note) *
                    std::exp2((event.pitch_cents + detune) / 1200.0);
  voice.gliding = false;
  voice.current_hz = voice.target_hz;
  if (glide) {
    // The glide is a straight line in Hz, not in pitch: from 220 to 440 Hz over 4,400 samples the
    // step is 0.05 Hz. `glide_samples` must not be 0; `start_note` holds it to at least 1.
    voice.current_hz = state.previous_hz;
    voice.gliding = true;
    voice.glide_step = (voice.target_hz - state.previous_hz) / glide_samples;
  }
  state.voices.push_back(std::move(voice));
}

// Gives a sounding voice another key without touching its gate, envelopes, detune or serial. A
// glide starts from the last started note's pitch, not from where this voice has got to.
void OctetModel::move_voice(Event& event, GenericVoice& voice, double note, bool glide, double glide_samples) {
  const EngineCore& core = event.context.core;
  voice.note = note;
  if (voice.octet_state) voice.octet_state->note = note;
  const double detune = voice.octet_state ? voice.octet_state->detune_cents : 0.0;
  voice.target_hz = note_frequency(core.voice_binding, core.values, note) *
                    std::exp2((event.pitch_cents + detune) / 1200.0);
  voice.gliding = glide;
  if (glide) {
    voice.current_hz = state.previous_hz;
    voice.glide_step = (voice.target_hz - state.previous_hz) / glide_samples;
  }
}

void OctetModel::start_note(Event& event, double note, bool legato) {
  const OctetSettings& s = event.settings;
  // The first note of all has nothing to glide from. With `glide_legato` set, a glide also needs
  // another key already down.
  const bool glide = s.glide_on && s.glide_time > 0.0 && state.previous_valid && (legato || !s.glide_legato);
  const double glide_samples = std::max(rate() * s.glide_time, 1.0);
  const double target = note_frequency(event.context.core.voice_binding, event.context.core.values, note) *
                        std::exp2(event.pitch_cents / 1200.0);
  std::array<std::uint8_t, 2> patches{};
  const std::size_t count = octet_patches_for_note(s, note, patches);
  for (std::size_t p = 0; p < count; ++p) {
    const std::uint8_t patch = patches[p];
    const std::size_t limit = patch_limit(s, patch);
    if (limit == 0) continue;
    const OctetPatchSettings& ps = event.patches[patch];
    // The trigger switch that counts is the one of the envelope driving the amplifier. When set,
    // Unison and Solo carry a sounding note over to the new key without a new attack.
    const bool amp_legato = ps.vca_src == 1 ? ps.env2.trig : ps.env1.trig;
    const auto gated_of_patch = [patch](const GenericVoice& v) {
      return v.gate && v.octet_state && v.octet_state->patch == patch;
    };
    switch (s.voice_assign) {
      case 1: {
        // A voice of this patch already on the key is struck again, even if it is in its release,
        // so repeating a key does not pile up voices.
        const auto again = std::find_if(state.voices.begin(), state.voices.end(), [&](const GenericVoice& v) {
          return v.octet_state && v.octet_state->patch == patch && v.octet_state->note == note;
        });
        if (again != state.voices.end()) {
          octet_strike_again(*again);
          if (glide) {
            again->current_hz = state.previous_hz;
            again->gliding = true;
            const double detune = again->octet_state->detune_cents;
            again->glide_step = (target * std::exp2(detune / 1200.0) - state.previous_hz) / glide_samples;
          }
          break;
        }
        make_room(patch, limit);
        start_voice(event, note, patch, 0.0, glide, glide_samples);
        break;
      }
      case 2: {
        const bool any_gated = std::any_of(state.voices.begin(), state.voices.end(), gated_of_patch);
        // Without legato, or with nothing gated, the old stack is released and a full new one
        // started. There is no `make_room` here: the old voices ring on beside the new ones until
        // `limit_voices` trims the total.
        if (!amp_legato || !any_gated) {
          for (GenericVoice& v : state.voices) {
            if (gated_of_patch(v)) voice_release(event.context.core.voice_binding, event.context.core.values, v);
          }
          for (std::size_t i = 0; i < limit; ++i) {
            // Spreads the stack evenly around the note: 5 voices with a spread of 20 get -10, -5,
            // 0, 5 and 10 cents. A stack of one would divide by zero, so it is handled apart.
            const double detune =
                limit == 1 ? 0.0
                           : (static_cast<double>(i) / static_cast<double>(limit - 1) - 0.5) * s.unison_spread;
            start_voice(event, note, patch, detune, glide, glide_samples);
          }
        } else {
          // The whole stack moves together, each voice keeping its own detune.
          for (GenericVoice& v : state.voices) {
            if (gated_of_patch(v)) move_voice(event, v, note, glide, glide_samples);
          }
        }
        break;
      }
      case 3: {
        const auto solo = std::find_if(state.voices.begin(), state.voices.end(), gated_of_patch);
        if (solo != state.voices.end()) {
          move_voice(event, *solo, note, glide, glide_samples);
          if (!amp_legato) octet_strike_again(*solo);
        } else {
          // No voice of the patch is gated here, so a limit of 1 clears out the released ones
          // still ringing and leaves the patch with a single voice.
          make_room(patch, 1);
          start_voice(event, note, patch, 0.0, glide, glide_samples);
        }
        break;
      }
      default:
        make_room(patch, limit);
        start_voice(event, note, patch, 0.0, glide, glide_samples);
        break;
    }
  }
  // Set only after both patches have started, so that layered voices glide from the same earlier
  // pitch. It holds the target without unison detune.
  state.previous_hz = target;
  state.previous_valid = true;
  limit_voices();
}

void OctetModel::release_key_voices(Event& event, double note) {
  for (GenericVoice& v : state.voices) {
    if (v.gate && octet_key(v) == note) voice_release(event.context.core.voice_binding, event.context.core.values, v);
  }
}

// Expects `note` to be gone from `state.keys` already. While other keys are down in Unison or
// Solo, the voices on this key move to the priority key instead of ending: with lowest-note
// priority and 48 and 60 down, letting go of 48 takes the voices to 60. If the key was not the one
// sounding, no voice matches and nothing changes.
void OctetModel::key_up(Event& event, double note) {
  if (octet_stacked(event.settings) && !state.keys.empty()) {
    const double to = octet_priority_key(event.settings, state.keys);
    for (GenericVoice& v : state.voices) {
      if (v.gate && octet_key(v) == note) move_voice(event, v, to, false, 1.0);
    }
    return;
  }
  release_key_voices(event, note);
}

void OctetModel::release_held(Event& event) {
  state.scratch_keys.assign(state.held.begin(), state.held.end());
  state.held.clear();
  for (const double note : state.scratch_keys) {
    // A key that is still down keeps its voices; its own `note_off` will end them.
    if (!octet_contains(state.keys, note)) key_up(event, note);
  }
}

void OctetModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  Event event = event_for(context);
  const OctetSettings& s = event.settings;
  if (sample_rate > 0.0 && std::isfinite(sample_rate)) state.sample_rate = sample_rate;
  // Keeps `held` and `keys` apart: a key struck again counts as down, no longer as held.
  octet_remove(state.held, note);
  if (s.arp_on) {
    // With latch, the first key struck after all were up begins a new set; keys added while others
    // are down join the current one.
    if (state.keys.empty() && s.arp_latch) state.arp_notes.clear();
    octet_remove(state.keys, note);
    state.keys.push_back(note);
    if (!octet_contains(state.arp_notes, note)) state.arp_notes.push_back(note);
    return;
  }
  // Taking the key out before adding it keeps the list free of duplicates and puts a repeated key
  // last, where `octet_priority_key` looks for the last struck.
  octet_remove(state.keys, note);
  // Read between the removal and the push, so that the new key does not count as its own
  // companion.
  const bool others_down = !state.keys.empty();
  state.keys.push_back(note);
  // In Unison and Solo a key that is not the priority key waits in the list.
  if (octet_stacked(s) && others_down && octet_priority_key(s, state.keys) != note) return;
  start_note(event, note, others_down);
}

void OctetModel::note_off(ModelContext& context, double note) {
  Event event = event_for(context);
  const OctetSettings& s = event.settings;
  octet_remove(state.keys, note);
  if (s.arp_on) {
    // The note leaves the pattern only; if it is sounding, `render` or `arp_step` releases it at
    // its usual time.
    if (!s.arp_latch) octet_remove(state.arp_notes, note);
    return;
  }
  if (s.hold) {
    if (!octet_contains(state.held, note)) state.held.push_back(note);
    return;
  }
  key_up(event, note);
}

void OctetModel::all_notes_off(ModelContext& context) {
  Event event = event_for(context);
  const OctetSettings& s = event.settings;
  state.scratch_keys.assign(state.keys.begin(), state.keys.end());
  // Cleared before any release, so that `release_held` at the end finds no key down and lets go of
  // every held note.
  state.keys.clear();
  if (s.arp_on) {
    if (!s.arp_latch) state.arp_notes.clear();
    return;
  }
  for (const double note : state.scratch_keys) {
    if (s.hold) {
      if (!octet_contains(state.held, note)) state.held.push_back(note);
    } else {
      release_key_voices(event, note);
    }
  }
  // Has to follow the loop, because `release_held` overwrites `scratch_keys`, the list the loop
  // walks.
  if (!s.hold) release_held(event);
}

void OctetModel::arp_step(Event& event) {
  const OctetSettings& s = event.settings;
  // Ends the previous note before the next one starts. If its gate has already closed this does
  // nothing, since only gated voices are released.
  if (state.arp_note_valid) release_key_voices(event, state.arp_note);
  state.arp_note_valid = false;
  state.step_elapsed = 0.0;
  state.arp_gate_off = false;
  // Sorting a copy leaves `arp_notes` in the order struck.
  state.arp_order.assign(state.arp_notes.begin(), state.arp_notes.end());
  std::sort(state.arp_order.begin(), state.arp_order.end());
  const std::size_t base = state.arp_order.size();
  const std::uint64_t octaves = std::min<std::uint64_t>(s.arp_range, 2);
  for (std::uint64_t o = 1; o <= octaves; ++o) {
    // Each octave goes after the whole set below it: 60 and 64 with a range of 1 give 60, 64, 72,
    // 76. The result is not sorted overall when the keys span more than an octave: 48 and 64 give
    // 48, 64, 60, 76.
    for (std::size_t i = 0; i < base; ++i) state.arp_order.push_back(state.arp_order[i] + 12.0 * static_cast<double>(o));
  }
  const std::uint64_t n = state.arp_order.size();
  // Must come before the modulo by `n`. With the arpeggio marked as not running, `render` tries
  // again in the next block; the step counter keeps its place.
  if (n == 0) {
    state.arp_running = false;
    return;
  }
  const std::uint64_t k = state.step_counter;
  std::uint64_t index = k % n;
  switch (s.arp_mode) {
    case 1: index = n - 1 - (k % n); break;
    case 2: {
      // Up and down without repeating the end notes: 4 notes have a period of 6 and play 0, 1, 2,
      // 3, 2, 1. A single note would make the period 0, hence the 1.
      const std::uint64_t period = n == 1 ? 1 : 2 * n - 2;
      const std::uint64_t h = k % period;
      index = h < n ? h : period - h;
      break;
    }
    case 3:
      // A linear congruential generator that relies on 32-bit wraparound. The low bits of such a
      // sequence repeat quickly, so 8 of them are shifted away before the modulo. From seed 0 the
      // next seed is 1013904223, which shifted gives 3960563, and with 4 notes that picks index 3.
      state.random_seed = state.random_seed * 1664525U + 1013904223U;
      index = (state.random_seed >> 8) % n;
      break;
    default: break;
  }
  state.step_counter += 1;
  state.arp_running = true;
  state.arp_note = state.arp_order[index];
  state.arp_note_valid = true;
  // Passed as not legato, so arpeggio notes do not glide when `glide_legato` is set.
  start_note(event, state.arp_note, false);
}

// Adds every voice to `out`, which the caller must have zeroed. The voices take turns in the same
// scratch space, which must be at least as long as `out`.
void OctetModel::render_stretch(Event& event, std::span<float> out, std::span<float> scratch) {
  const EngineCore& core = event.context.core;
  const double middle_c = note_frequency(core.voice_binding, core.values, 60.0);
  for (GenericVoice& voice : state.voices) {
    const std::uint8_t patch = voice.octet_state ? voice.octet_state->patch : 0;
    const OctetVoiceCall call{event.settings,
                              event.patches[patch == 1 ? 1 : 0],
                              core.character(),
                              no_oscillator_,
                              note_frequency(core.voice_binding, core.values, voice.note),
                              middle_c};
    const std::span<float> one = scratch.first(out.size());
    if (quint_) {
      quint_voice_render(event.quint, event.patches[0], call.character, no_oscillator_, call.note_hz, middle_c, voice,
                         one);
    } else {
      octet_voice_render(call, voice, one);
    }
    for (std::size_t i = 0; i < out.size(); ++i) out[i] += one[i];
  }
}

void OctetModel::render(ModelContext& context, const RenderPass& pass) {
  context.core.advance(pass.left.size(), pass.beats_per_sample);
  Event event = event_for(context);
  const OctetSettings& s = event.settings;
  const std::span<float> block = pass.left;
  std::fill(block.begin(), block.end(), 0.0F);
  const std::span<float> scratch(context.core.scratch);

  // HOLD being switched off is noticed here, at the next block, and not by the note events.
  if (!s.hold && !state.held.empty()) release_held(event);
  if (!s.arp_on && (state.arp_note_valid || state.arp_running)) {
    if (state.arp_note_valid) release_key_voices(event, state.arp_note);
    state.arp_note_valid = false;
    state.arp_running = false;
    state.arp_gate_off = false;
    state.step_elapsed = 0.0;
    // Turning the arpeggiator off is what sends the pattern back to its first step.
    state.step_counter = 0;
  }
  const double step = octet_arp_step_samples(s, state.sample_rate);
  std::size_t done = 0;
  while (done < block.size()) {
    const std::size_t left = block.size() - done;
    std::size_t length = left;
    if (s.arp_on && !state.arp_running) arp_step(event);
    if (state.arp_running) {
      // Samples to the next edge of the step: the gate closes after 80 percent of it, and the step
      // ends at its full length. Cutting the block there puts both edges at their sample rather
      // than at a block boundary. With a step of 11,025 the gate closes after 8,820 samples and
      // the next note starts 2,205 later.
      const double until = (state.arp_gate_off ? step : 0.8 * step) - state.step_elapsed;
      // At least one frame, so that the loop moves on even when rounding leaves nothing or less
      // until the edge. Rounding up means an edge is never taken early: a step of 11,025.5 lasts
      // 11,026 samples.
      const std::uint64_t frames = std::max<std::uint64_t>(1, common::saturating_ceil<std::uint64_t>(until));
      length = static_cast<std::size_t>(std::min<std::uint64_t>(left, frames));
    }
    render_stretch(event, block.subspan(done, length), scratch);
    if (state.arp_running) {
      state.step_elapsed += static_cast<double>(length);
      // The small allowance absorbs floating-point error; without it, a sum a hair short of the
      // edge would cost an extra one-sample stretch.
      if (!state.arp_gate_off && state.step_elapsed >= 0.8 * step - 1e-9) {
        if (state.arp_note_valid) release_key_voices(event, state.arp_note);
        state.arp_gate_off = true;
      }
      if (state.step_elapsed >= step - 1e-9) arp_step(event);
    }
    done += length;
  }
  // Hands finished voices back to the pool for later notes to reuse. This waits until the whole
  // block is rendered, so a voice that ends partway through it stays listed until here.
  octet_voices_prune(state.voices, [this](GenericVoice& gone) { state.pool.push_back(std::move(gone)); });
  for (float& x : block) x = soft_clip(x);
  // Runs on the clipped sum, and also when no voice sounds, so that what is left in the delay line
  // can ring out.
  if (split_feature_) {
    split_effect(state.split, block, rate(), split_effect_controls(state.split.binding, context.core.values));
  }
}

}  // namespace engine
