/*
 * Turns key events into voices and renders them block by block. Key presses and lifts edit the
 * held and sustained lists; with the arpeggiator off they also start or release voices at once,
 * and with it on the lists wait for the next step taken inside render. Both paths end in
 * voice_start, which reuses, adds or steals a voice and sets its glide. A voice leaves the list
 * only at the end of a block, once it is released and its env2 is idle.
 */
#include "engine/src/models/strain/strain.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"

namespace engine {
namespace {

constexpr double kStrainDefaultRate = 44100.0;

bool strain_contains(const std::vector<double>& list, double note) {
  return std::find(list.begin(), list.end(), note) != list.end();
}

// A stable sort that needs no buffer: the pool is short and sorted only at
// an arpeggio step.
void strain_insertion_sort(std::vector<double>& list) {
  // The strict comparison keeps equal values in order. {67, 60, 64} becomes {60, 67, 64}, then
  // {60, 64, 67}.
  for (std::size_t i = 1; i < list.size(); ++i) {
    const double x = list[i];
    std::size_t j = i;
    while (j > 0 && list[j - 1] > x) {
      list[j] = list[j - 1];
      --j;
    }
    list[j] = x;
  }
}

double strain_step_beats(std::uint64_t clock) {
  static constexpr std::array<double, 4> kBeats{1.0, 0.5, 0.25, 0.125};
  // Clock values above 3 read as 3, an eighth of a beat.
  return kBeats[std::min<std::uint64_t>(clock, 3)];
}

}  // namespace

// Pool {64, 60, 67} in mode 3 over two octaves sorts to 60 64 67, gains a returning 64 and gives
// 60 64 67 64 72 76 79 76.
void strain_arp_pattern(const std::vector<double>& pool, std::uint64_t mode, std::uint64_t octaves,
                        std::vector<double>& order, std::vector<double>& pattern) {
  order.assign(pool.begin(), pool.end());
  if (mode != 4) strain_insertion_sort(order);
  if (mode == 2) std::reverse(order.begin(), order.end());
  // The way back leaves out both ends, so the turning notes are not doubled. The size check also
  // keeps top - 2 from wrapping around for a single note.
  if (mode == 3 && order.size() > 2) {
    const std::size_t top = order.size();
    for (std::size_t i = top - 2; i > 0; --i) order.push_back(order[i]);
  }
  pattern.clear();
  for (std::uint64_t k = 0; k < octaves; ++k) {
    for (const double note : order) pattern.push_back(note + 12.0 * static_cast<double>(k));
  }
}

StrainModel::StrainModel(const TrimmedSlots& values) : binding_(values) {
  (void)strain_waves();
  state.voices.reserve(kStrainVoiceRoom);
  for (std::vector<double>* list : {&state.held, &state.sustained}) list->reserve(kStrainKeyRoom);
  state.arp_pool.reserve(2 * kStrainKeyRoom);
  // A pool of 256 notes played up and down is 2 * 256 - 2 = 510, within these 512; four octaves of
  // that are 2040, within the pattern's 2048.
  state.arp_order.reserve(4 * kStrainKeyRoom);
  state.arp_pattern.reserve(16 * kStrainKeyRoom);
  prepare(kStrainDefaultRate);
}

void StrainModel::prepare(double sample_rate) {
  const double host = std::isfinite(sample_rate) && sample_rate > 0.0 ? sample_rate : kStrainDefaultRate;
  // Room for the host's rate, for the fallback the model plays at until a
  // note brings one and for any rate a note may bring, so no rebuild
  // allocates.
  room_rate_ = std::max({host, kStrainDefaultRate, kNoteRoomRate});
  strain_fx_reserve(state.fx, room_rate_);
  // A host rate within 1 Hz of the last one leaves the lines alone, so a repeated call does not
  // cut the echoes.
  if (!(std::abs(host - prepared_rate_) <= 1.0)) {
    prepared_rate_ = host;
    strain_fx_reset(state.fx, host);
  }
}

void StrainModel::set_velocity(double velocity) {
  // voice_start copies this into the voices it starts, so a change does not reach notes already
  // sounding.
  state.velocity = std::isfinite(velocity) ? std::clamp(velocity, 0.0, 1.0) : 1.0;
}

double StrainModel::rate() const { return state.sample_rate > 0.0 ? state.sample_rate : kStrainDefaultRate; }

StrainSettings StrainModel::settings(const ModelContext& context) const {
  return strain_settings(binding_, context.core.values);
}

std::uint64_t StrainModel::active_voices(const EngineCore& /*core*/) const { return state.voices.size(); }

void StrainModel::release_note(double note) {
  for (StrainVoice& v : state.voices) {
    // Twin layers carry the same note and are released together; voices already released are
    // passed over.
    if (v.gate && v.note == note) strain_release_voice(v);
  }
}

void StrainModel::release_all() {
  for (StrainVoice& v : state.voices) {
    if (v.gate) strain_release_voice(v);
  }
}

void StrainModel::voice_start(double note, const StrainSettings& s, bool retrigger) {
  const std::uint64_t layers = s.twin_mode ? 2 : 1;
  // In poly mode both twin layers count against the limit; the other modes keep one voice per
  // layer.
  const std::uint64_t limit = s.key_mode == 0 ? std::max<std::uint64_t>(s.voices, 1) : layers;
  const double glide_samples = std::max(rate() * s.glide, 1.0);
  for (std::uint64_t layer = 0; layer < layers; ++layer) {
    state.voice_starts = common::saturating_add_u64(state.voice_starts, 1);
    const std::uint64_t stamp = state.voice_starts;
    // Poly mode reuses a voice already on this note and layer, released or not, so a repeated key
    // does not pile up voices. The other modes reuse the layer's voice whatever its note.
    auto found = std::find_if(state.voices.begin(), state.voices.end(), [&](const StrainVoice& v) {
      return v.layer == layer && (s.key_mode != 0 || v.note == note);
    });
    if (found == state.voices.end()) {
      if (state.voices.size() < limit) {
        state.voices.push_back(strain_new_voice(note, layer, stamp));
        found = state.voices.end() - 1;
      } else {
        // The released voice started first, else the voice started first.
        found = state.voices.end();
        for (auto it = state.voices.begin(); it != state.voices.end(); ++it) {
          // With a gated voice stamped 3 and released ones stamped 5 and 4, the one stamped 4 is
          // taken.
          if (!it->gate && (found == state.voices.end() || it->start_stamp < found->start_stamp)) found = it;
        }
        if (found == state.voices.end()) {
          found = std::min_element(state.voices.begin(), state.voices.end(),
                                   [](const StrainVoice& a, const StrainVoice& b) { return a.start_stamp < b.start_stamp; });
        }
      }
    }
    if (found == state.voices.end()) continue;  // a list of none cannot steal
    StrainVoice& v = *found;
    // Read before the gate is set below, since the glide depends on whether the voice was still
    // held.
    const bool was_gated = v.gate;
    v.note = note;
    v.layer = layer;
    v.velocity = state.velocity;
    v.gate = true;
    v.start_stamp = stamp;
    v.target_pitch = note;
    if (s.glide > 0.0) {
      // A legato move glides from the pitch the voice has reached, even mid-glide; other starts
      // glide from the last started note. From 60 to 72 over 0.1 s at 44,100 Hz the step is 12 /
      // 4410, about 0.0027 semitones a sample.
      const double from = !retrigger && was_gated ? v.current_pitch : state.last_note.value_or(note);
      v.current_pitch = from;
      v.glide_step = std::abs(note - from) > 1e-9 ? (note - from) / glide_samples : 0.0;
    } else {
      v.current_pitch = note;
      v.glide_step = 0.0;
    }
    if (retrigger) {
      v.punch_clock = 0;
      v.env1.stage = kStrainAttack;
      v.env2.stage = kStrainAttack;
    }
  }
  // Set after the loop so that both twin layers glide from the same earlier note.
  state.last_note = note;
}

void StrainModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  sample_rate = note_rate_within(sample_rate, room_rate_);
  if (std::isfinite(sample_rate) && sample_rate > 0.0) state.sample_rate = sample_rate;
  const StrainSettings s = settings(context);
  // Removing the key first keeps it listed once and makes a repeated key the newest, which the
  // fallback in note_off and the as-played order rely on.
  remove_value(state.sustained, note);
  remove_value(state.held, note);
  state.held.push_back(note);
  if (s.arp_mode != 0) return;
  const bool any_gated = std::any_of(state.voices.begin(), state.voices.end(), [](const StrainVoice& v) { return v.gate; });
  voice_start(note, s, !(s.key_mode == 2 && any_gated));
}

void StrainModel::note_off(ModelContext& context, double note) {
  const StrainSettings s = settings(context);
  remove_value(state.held, note);
  // The voice stays gated; render releases it once hold is off.
  if (s.hold) {
    add_once(state.sustained, note);
    return;
  }
  if (s.arp_mode != 0) return;
  release_note(note);
  // Outside poly mode the newest key still down takes over: with 60 then 64 held, lifting 64 sets
  // the target pitch back to 60.
  if (s.key_mode != 0 && !state.held.empty()) voice_start(state.held.back(), s, s.key_mode == 1);
}

void StrainModel::all_notes_off(ModelContext& context) {
  const StrainSettings s = settings(context);
  for (const double note : state.held) {
    if (s.hold) {
      add_once(state.sustained, note);
    } else {
      release_note(note);
    }
  }
  state.held.clear();
  if (s.hold) return;
  for (const double note : state.sustained) release_note(note);
  state.sustained.clear();
  // The arpeggio may be sounding a note octaves above its key, such as 72 for a held 60, which the
  // loops above would not match.
  if (s.arp_mode != 0) release_all();
}

void StrainModel::arp_step(const StrainSettings& s, std::size_t frames) {
  StrainArpeggiator& arp = state.arp;
  state.arp_pool.assign(state.held.begin(), state.held.end());
  state.arp_pool.insert(state.arp_pool.end(), state.sustained.begin(), state.sustained.end());
  if (s.arp_mode == 0 || state.arp_pool.empty()) {
    if (arp.active) {
      if (arp.note) release_note(*arp.note);
      arp.note.reset();
      arp.step_countdown = 0.0;
      arp.step_index = 0;
      arp.active = false;
    }
    return;
  }
  if (!arp.active) {
    // Voices the keys started directly would otherwise sound on beside the arpeggio.
    release_all();
    arp.active = true;
    arp.step_countdown = 0.0;
    arp.step_index = 0;
  }
  // Clock 2 at 120 BPM and 44,100 Hz gives 0.25 * 60 / 120 * 44100 = 5512.5 samples.
  const double step = std::max(strain_step_beats(s.arp_clock) * 60.0 / std::max(s.clock_tempo, 1.0) * rate(), 1.0);
  const double n = static_cast<double>(frames);
  if (arp.note) {
    arp.gate_countdown -= n;
    if (arp.gate_countdown <= 0.0) {
      release_note(*arp.note);
      arp.note.reset();
    }
  }
  arp.step_countdown -= n;
  if (arp.step_countdown > 0.0) return;
  strain_arp_pattern(state.arp_pool, s.arp_mode, s.arp_octaves, state.arp_order, state.arp_pattern);
  // A step can fall due before the gate ends: with a 600-sample step, a 512-frame chunk leaves 88
  // to the next step but 300 of gate, so a 100-frame chunk gets here with the note still on.
  if (arp.note) {
    release_note(*arp.note);
    arp.note.reset();
  }
  const double note = state.arp_pattern[arp.step_index % state.arp_pattern.size()];
  arp.step_index = common::saturating_add_u64(arp.step_index, 1);
  voice_start(note, s, true);
  arp.note = note;
  arp.gate_countdown = step / 2.0;
  // The overshoot is carried over so that chunk-sized timing does not slow the tempo: 5512.5 with
  // a countdown of -512 leaves 5000.5. An overshoot longer than a whole step is dropped.
  arp.step_countdown = step + (arp.step_countdown < -step ? 0.0 : arp.step_countdown);
}

void StrainModel::render(ModelContext& context, const RenderPass& pass) {
  context.core.advance(pass.left.size(), pass.beats_per_sample);
  const StrainSettings s = settings(context);
  const double sr = rate();
  // No event reports hold being switched off, so each block checks for it here.
  if (!s.hold && !state.sustained.empty()) {
    for (const double note : state.sustained) {
      if (!strain_contains(state.held, note)) release_note(note);
    }
    state.sustained.clear();
  }
  if (strain_fx_stale(state.fx, sr)) strain_fx_reset(state.fx, sr);
  const StrainVoiceCall call = strain_voice_call(s, sr);
  const std::size_t frames = std::min(pass.left.size(), pass.right.size());
  for (std::size_t start = 0; start < frames; start += kStrainChunk) {
    const std::size_t length = std::min(kStrainChunk, frames - start);
    arp_step(s, length);
    const std::span<double> left(sum_left_.data(), length);
    const std::span<double> right(sum_right_.data(), length);
    std::fill(left.begin(), left.end(), 0.0);
    std::fill(right.begin(), right.end(), 0.0);
    for (StrainVoice& v : state.voices) strain_voice_render(v, call, left, right);
    for (std::size_t i = 0; i < length; ++i) {
      // The effects run even with no voices left, so echoes ring out.
      const StrainFrame out = strain_fx_frame(state.fx, s, sr, left[i], right[i]);
      pass.left[start + i] = static_cast<float>(out.left);
      pass.right[start + i] = static_cast<float>(out.right);
    }
  }
  std::fill(pass.left.begin() + static_cast<std::ptrdiff_t>(frames), pass.left.end(), 0.0F);
  std::erase_if(state.voices, [](const StrainVoice& v) { return !v.gate && v.env2.stage == kStrainIdle; });
}

}  // namespace engine
