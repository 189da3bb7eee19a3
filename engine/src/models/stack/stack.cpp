/*
 * Plays keys on a pool of voices, one at a time, in unison or as chords, and runs a step gate that
 * either shapes their volume or plays the keys itself as a pattern. Key events change the held and
 * latched lists and start or release voices; render then reads the transport, cuts the block at
 * the gate's events, renders the voices for each stretch, drops the silent ones and runs the
 * effects. The settings are read afresh for every event and block, while voices, key lists, gate
 * and last pitch live in the shared state.
 */
#include "engine/src/models/stack/stack.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/src/design/design_queries.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

constexpr double kStackDefaultRate = 44100.0;
// Stands for every key press, since note_on is given no velocity.
constexpr double kStackVelocity = 100.0 / 127.0;
// Step length in beats by gate rate; a swung pair lasts two of these.
constexpr std::array<double, 6> kStackStepBeats{4.0, 2.0, 1.0, 0.5, 0.25, 0.125};
constexpr double kStackStepEdge = 1e-9;
// How far a block's lock may stand from the samples counted since the last
// one and still be the same moment. The engine's own clock sums its beat
// block by block and strays from the sample count by 1e-9 of a sample
// within a second of 32-frame blocks and 4e-4 within ten minutes; a host's
// beat rounds to 1e-11. A transport that really moved (a seek, a loop, a
// tempo change) moves the lock by more.
constexpr double kStackLockSlack = 1e-3;
constexpr double kStackSilence = 1e-4;
// A voice let go within its first samples may not have risen above the silence level yet; this age
// keeps render from dropping it before it is heard.
constexpr std::uint64_t kStackShortestLife = 64;

bool stack_step_open(const StackSettings& s, std::size_t step) { return s.gate_steps[step] != StackGateStep::Off; }

double stack_open_share(const StackSettings& s, std::size_t step) {
  // The part of the step for which the gate stays open: a tie runs into the next step, and an
  // accent closes at 0.6 like a plain step.
  return s.gate_steps[step] == StackGateStep::Tie ? 1.0 : 0.6;
}

// The gain of a step when it is open, before the depth.
double stack_step_weight(const StackSettings& s, std::size_t step) {
  return (s.gate_steps[step] == StackGateStep::Accent ? 1.3 : 1.0) * s.gate_levels[step];
}

// Samples a beat: a rate that is not above 0 counts as 44,100.
double stack_beat_samples(double tempo, double rate) {
  // The tempo divides, so it must be above 0. At 48,000 and tempo 120 a beat is 24,000 samples.
  const double minute = rate > 0.0 ? rate * 60.0 : kStackDefaultRate * 60.0;
  return minute / tempo;
}

// Whether the steps counted since the last lock stand where `lock` does: on
// its step or one to either side, within the slack.
bool stack_count_holds(const StackSettings& s, const StackGate& gate, const StackGateLock& lock, double tempo,
                       double rate) {
  // Brings the count into the lock's step before comparing, since rounding can put the two on
  // either side of a step's edge. With 6,000-sample steps, a gate at step 3, position 0, and a
  // lock at step 2, 5999.9999, compare as 6,000 and 5999.9999, which is the same moment.
  double counted = gate.position;
  if (gate.step == (lock.step + 1) % kStackPatternSteps) {
    counted += stack_gate_step_samples(s, lock.step, tempo, rate);
  } else if (lock.step == (gate.step + 1) % kStackPatternSteps) {
    counted -= stack_gate_step_samples(s, gate.step, tempo, rate);
  } else if (gate.step != lock.step) {
    return false;
  }
  return std::abs(counted - lock.samples) <= kStackLockSlack;
}

}  // namespace

double stack_gate_tempo(const StackSettings& s, const std::optional<StackTransport>& transport) {
  // A stopped transport's tempo counts too; zero, infinite and NaN tempos fall back to the
  // settings' own.
  if (transport && std::isnormal(transport->tempo) && transport->tempo > 0.0) return transport->tempo;
  return s.host_tempo;
}

double stack_gate_step_samples(const StackSettings& s, std::size_t step, double tempo, double rate) {
  const double base = kStackStepBeats[s.gate_rate];
  // Swing divides the pair without changing its length, so swung steps stay on the beat. At 24,000
  // samples a beat, a base of 0.25 and swing 0.6, the even step lasts 7,200 samples and the odd
  // one 4,800.
  const double share = step % 2 == 0 ? s.gate_swing : 1.0 - s.gate_swing;
  return stack_beat_samples(tempo, rate) * base * 2.0 * share;
}

StackGateLock stack_gate_lock(double position, double base, double swing, double tempo, double rate) {
  const double u = 2.0 * base;
  // Rounding down, not towards zero, keeps the rest within the pair for positions before 0 as
  // well. With base 0.25, swing 0.5 and 24,000 samples a beat, position 2.3 is pair 4 with 0.3
  // left, so it is odd step 9, 0.05 beats or 1,200 samples in.
  const double pairs = std::floor(position / u);
  double pair = std::fmod(pairs, 8.0);
  // The remainder keeps its sign: position -0.1 in pairs of 0.5 gives pair -1, which becomes 7,
  // the last of the pattern.
  if (pair < 0.0) pair += 8.0;
  const double p = position - u * pairs;
  const bool odd = p >= u * swing;
  StackGateLock lock;
  lock.step = 2 * static_cast<std::size_t>(pair) + (odd ? 1 : 0);
  lock.samples = (odd ? p - u * swing : p) * stack_beat_samples(tempo, rate);
  return lock;
}

StackModel::StackModel(const TrimmedSlots& values) : binding_(values) {
  // Room for a whole unison on top of the limit, because start_note adds its voices first and
  // trims afterwards; the scratch list is twice as long because it takes the held and the latched
  // keys together.
  state.voices.reserve(kStackMaxVoices + kStackUnisonVoices);
  for (std::vector<double>* list : {&state.held_keys, &state.latched}) list->reserve(kStackKeyRoom);
  state.scratch.reserve(2 * kStackKeyRoom);
  state.fx = stack_fx_new(kStackDefaultRate);
}

void StackModel::prepare(double sample_rate) {
  const double r = usable_sample_rate(sample_rate);
  // New effects lose what still rings in them, so a rate within 1 Hz of the present one leaves
  // them as they are.
  if (std::abs(r - state.fx.rate) > 1.0) state.fx = stack_fx_new(r);
}

StackSettings StackModel::settings(const ModelContext& context) const {
  return stack_settings(binding_, context.core.values, context.core.character());
}

// The rate comes with a note, in note_on; while none is set, 44,100 stands.
double StackModel::rate() const { return state.sample_rate > 0.0 ? state.sample_rate : kStackDefaultRate; }

double StackModel::key_hz(const ModelContext& context, const StackSettings& s, double note) const {
  // Octave 2 is the neutral one: 3 adds 12 semitones and 1 takes 12 away.
  return note_frequency(context.core.voice_binding, context.core.values, note + (s.kb_octave - 2.0) * 12.0);
}

std::uint64_t StackModel::active_voices(const EngineCore& /*core*/) const { return state.voices.size(); }

// The released voice with the lowest serial, else the lowest serial.
void StackModel::drop_one() {
  auto& voices = state.voices;
  auto oldest = voices.end();
  for (auto it = voices.begin(); it != voices.end(); ++it) {
    if (!it->held && (oldest == voices.end() || it->serial < oldest->serial)) oldest = it;
  }
  if (oldest == voices.end()) {
    oldest = std::min_element(voices.begin(), voices.end(),
                              [](const StackVoice& a, const StackVoice& b) { return a.serial < b.serial; });
  }
  // Erasing moves the voices behind this one, so a reference into the list must not be kept across
  // the call.
  if (oldest != voices.end()) voices.erase(oldest);
}

void StackModel::make_room(std::size_t limit) {
  while (!state.voices.empty() && state.voices.size() >= limit) drop_one();
}

void StackModel::release_voices_of(double note) {
  for (StackVoice& v : state.voices) {
    if (v.held && v.note == note) stack_voice_release(v);
  }
}

void StackModel::start_voice(const ModelContext& context, const StackSettings& s, double note, double velocity,
                             double detune, double pitch, bool glide, double glide_samples) {
  state.serial = common::saturating_add_u64(state.serial, 1);
  // The voice's own detune is in cents and adds to the bend before the two become one factor.
  const double own = key_hz(context, s, note) * std::exp2((stack_bend_cents(s) + detune) / 1200.0);
  StackVoice& v =
      state.voices.emplace_back(stack_voice_init(note, own, rate(), s, detune, state.serial, velocity));
  // The glide starts at the last pitch without detune and moves by a fixed number of Hz a sample:
  // from 220 to 440 over 4,410 samples is about 0.05 a step. Unison voices thus leave from one
  // pitch and spread on the way.
  if (glide) {
    v.frequency = state.last_pitch;
    v.gliding = true;
    v.glide_step = (pitch * std::exp2(detune / 1200.0) - state.last_pitch) / glide_samples;
  }
}

void StackModel::start_note(const ModelContext& context, const StackSettings& s, double note, double velocity) {
  const double pitch = key_hz(context, s, note) * std::exp2(stack_bend_cents(s) / 1200.0);
  // The first note has no pitch to glide from, and a last pitch of zero or NaN is refused.
  const bool glide = s.glide_on && s.glide_time > 0.0 && state.has_played && std::isnormal(state.last_pitch) &&
                     state.last_pitch > 0.0;
  // At least one sample, as it divides the distance to travel.
  const double glide_samples = std::fmax(s.glide_time * rate(), 1.0);
  if (s.voice_mode == 1) {
    const auto gated = std::find_if(state.voices.begin(), state.voices.end(), [](const StackVoice& v) { return v.held; });
    if (gated != state.voices.end()) {
      StackVoice& v = *gated;
      v.note = note;
      v.velocity = velocity;
      for (VoiceEnvelope* env : {&v.filter_env, &v.amp_env}) {
        // The sounding voice is taken over rather than replaced. Its attack starts from the level
        // the envelope has now, so a new key makes no jump down to 0.
        env->stage = kStageAttack;
        env->counter = 0;
        env->attack_from = env->level;
      }
      v.sample_count = 0;
      v.gliding = glide;
      if (glide) {
        v.frequency = state.last_pitch;
        v.glide_step = (pitch * std::exp2(v.cents_offset / 1200.0) - state.last_pitch) / glide_samples;
      }
    } else {
      // No voice is held, so what is left is fading; a limit of 1 clears it, and the new voice
      // stands alone.
      make_room(1);
      start_voice(context, s, note, velocity, 0.0, pitch, glide, glide_samples);
    }
  } else if (s.voice_mode == 2) {
    for (StackVoice& v : state.voices) {
      if (v.held) stack_voice_release(v);
    }
    for (std::size_t j = 0; j < kStackUnisonVoices; ++j) {
      // Spreads the voices evenly about the key: at full detune j = 0 lies 25 cents below and j =
      // 7 lies 25 above.
      const double detune = (static_cast<double>(j) / 7.0 - 0.5) * 50.0 * s.uni_detune;
      start_voice(context, s, note, velocity, detune, pitch, glide, glide_samples);
    }
  } else {
    // Leaves one place fewer than the limit, which the new voice fills.
    make_room(kStackPolyVoices);
    start_voice(context, s, note, velocity, 0.0, pitch, glide, glide_samples);
  }
  state.has_played = true;
  // Set after the voices have started, because they glide from the pitch of the note before.
  state.last_pitch = pitch;
  while (state.voices.size() > kStackMaxVoices) drop_one();
}

void StackModel::release_note(double note, std::uint64_t voice_mode) {
  // Expects the lifted key to be off the held list already. With another key still down, a mono or
  // unison voice is given that key's note and keeps sounding: hold A, add C, lift C, and the voice
  // returns to A, since its pitch is worked out from its note at render.
  if (voice_mode != 0 && !state.held_keys.empty()) {
    const double still = state.held_keys.back();
    for (StackVoice& v : state.voices) {
      if (v.held && v.note == note) {
        v.note = still;
        if (voice_mode == 1) break;
      }
    }
    return;
  }
  release_voices_of(note);
}

void StackModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  if (std::isnormal(sample_rate) && sample_rate > 0.0) state.sample_rate = sample_rate;
  const StackSettings s = settings(context);
  // The first key after the hands have left the keys replaces the latched chord; keys added while
  // one is still down join it.
  if (s.gate_latch && !s.hold && state.held_keys.empty()) {
    for (const double latched : state.latched) release_voices_of(latched);
    state.latched.clear();
  }
  // Removing the key from both lists before adding it keeps it from standing twice and makes it
  // the newest, the one release_note falls back to.
  remove_value(state.latched, note);
  remove_value(state.held_keys, note);
  state.held_keys.push_back(note);
  // In Arp mode the running pattern plays the keys.
  if (!(s.gate_mode && s.gate_run)) start_note(context, s, note, kStackVelocity);
}

void StackModel::note_off(ModelContext& context, double note) {
  const StackSettings s = settings(context);
  remove_value(state.held_keys, note);
  if (s.hold || s.gate_latch) {
    add_once(state.latched, note);
    return;
  }
  release_note(note, s.voice_mode);
}

void StackModel::all_notes_off(ModelContext& context) {
  const StackSettings s = settings(context);
  const bool keep = s.hold || s.gate_latch;
  // The held list is emptied before the releases run: with keys still on it, release_note would
  // pass mono and unison voices on to another key instead of ending them.
  state.scratch.assign(state.held_keys.begin(), state.held_keys.end());
  state.held_keys.clear();
  for (const double note : state.scratch) {
    if (keep) {
      add_once(state.latched, note);
    } else {
      release_note(note, s.voice_mode);
    }
  }
  if (!keep) {
    for (const double note : state.latched) release_voices_of(note);
    state.latched.clear();
  }
}

void StackModel::end_gate_note() {
  if (!state.gate.note_valid) return;
  // Clearing the mark first means a second call for the same note does nothing.
  state.gate.note_valid = false;
  release_voices_of(state.gate.note);
}

void StackModel::reset_gate() { state.gate = StackGate{}; }

void StackModel::gate_step(const ModelContext& context, const StackSettings& s) {
  // Runs on entering a step and sets its position to 0, so a caller that lands inside the step
  // must set the position afterwards.
  StackGate& gate = state.gate;
  gate.position = 0.0;
  gate.closed = false;
  if (!s.gate_mode) return;
  // The last pattern note may still sound here, as a tied step leaves it to the next one to end
  // it.
  end_gate_note();
  const std::size_t step = gate.step;
  if (!stack_step_open(s, step)) return;
  std::vector<double>& keys = state.scratch;
  keys.assign(state.held_keys.begin(), state.held_keys.end());
  keys.insert(keys.end(), state.latched.begin(), state.latched.end());
  // A key can be both held and latched; sorting puts the two side by side so that one is dropped,
  // and the pattern climbs from the lowest key.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  if (keys.empty()) return;
  // The counter goes up on steps that play, not on closed or keyless ones. With three keys a count
  // of 4 picks the second lowest.
  const double note = keys[gate.counter % keys.size()];
  gate.counter = common::saturating_add_u64(gate.counter, 1);
  gate.note_valid = true;
  gate.note = note;
  const double a = s.gate_steps[step] == StackGateStep::Accent ? 1.0 : 0.8;
  start_note(context, s, note, clamp_to(a * s.gate_levels[step], 0.2, 1.0));
}

void StackModel::render_voices(const ModelContext& context, const StackSettings& s, std::span<float> left,
                               std::span<float> right) {
  const StackVoiceCall call = stack_voice_call(s, rate());
  // The pitch is taken from the voice's present note for each stretch, so a turned control or a
  // note changed by release_note is heard without a restart.
  for (StackVoice& v : state.voices) stack_voice_render(v, s, call, key_hz(context, s, v.note), left, right);
}

void StackModel::render(ModelContext& context, const RenderPass& pass) {
  EngineCore& core = context.core;
  // The engine's own clock first, else the host's transport.
  if (core.clock.running) {
    state.transport = StackTransport{true, pass.beat_before, core.effective_tempo().tempo};
  } else if (const auto& host = context.host_clock) {
    state.transport = StackTransport{host->position_valid, host->position, host->tempo};
  } else {
    state.transport.reset();
  }
  core.advance(pass.left.size(), pass.beats_per_sample);

  StackSettings s = settings(context);
  const double tempo = stack_gate_tempo(s, state.transport);
  // Gives the voices and the effects the same tempo as the gate.
  s.host_tempo = tempo;
  const double r = rate();
  StackGate& gate = state.gate;
  // Hold or latch was switched off since the keys were let go: their voices end now, except for
  // keys that are down again.
  if (!s.hold && !s.gate_latch && !state.latched.empty()) {
    for (const double note : state.latched) {
      if (std::find(state.held_keys.begin(), state.held_keys.end(), note) == state.held_keys.end()) {
        release_voices_of(note);
      }
    }
    state.latched.clear();
  }
  // Back to the initial state, so that the next run starts its pattern and key counter afresh.
  if (!s.gate_run && (gate.note_valid || gate.started)) {
    end_gate_note();
    reset_gate();
  }
  const std::span<float> left = pass.left;
  // The right channel must be at least as long as the left.
  const std::span<float> right = pass.right.first(left.size());
  std::fill(left.begin(), left.end(), 0.0F);
  std::fill(right.begin(), right.end(), 0.0F);
  // The gate's gain moves by at most this much a sample to avoid clicks: at 48,000 it is 4 / 96,
  // so going from 0 to 1 takes 24 samples, half a millisecond.
  const double slew = 4.0 / std::fmax(0.002 * r, 1.0);
  const std::size_t frames = left.size();
  const bool locked = state.transport && state.transport->running && std::isfinite(state.transport->position);
  std::size_t offset = 0;
  while (offset < frames) {
    double m = 1.0;
    std::size_t length = frames - offset;
    if (s.gate_run) {
      // The transport gives the beat at the start of the block, so a lock can be taken at the
      // first stretch alone; after that the gate counts samples.
      if (offset == 0 && locked) {
        const StackGateLock lock =
            stack_gate_lock(state.transport->position, kStackStepBeats[s.gate_rate], s.gate_swing, tempo, r);
        // While the count agrees with the beat it stands: the beat's own
        // rounding, taken afresh at every block, would move an event that
        // falls on a whole sample to one side or the other with the block
        // size.
        if (!gate.started || !stack_count_holds(s, gate, lock, tempo, r)) {
          // A jump within the same step moves the position without playing the step's note a
          // second time.
          if (!gate.started || lock.step != gate.step) {
            if (!gate.started) gate.level = 1.0;
            gate.started = true;
            gate.step = lock.step;
            gate_step(context, s);
          }
          gate.position = lock.samples;
          const double open = stack_gate_step_samples(s, gate.step, tempo, r) * stack_open_share(s, gate.step);
          // A lock can land past the point where the step closes; the note just started then ends
          // before it is rendered.
          if (stack_step_open(s, gate.step) && !gate.closed && gate.position >= open - kStackStepEdge) {
            gate.closed = true;
            if (s.gate_mode) end_gate_note();
          }
        }
      } else if (!gate.started) {
        reset_gate();
        gate.started = true;
        gate_step(context, s);
      }
      const double step_samples = stack_gate_step_samples(s, gate.step, tempo, r);
      const double open_samples = step_samples * stack_open_share(s, gate.step);
      const bool open = stack_step_open(s, gate.step);
      // The next event is the closing of an open step, or else the step's end.
      const double to_event = (open && !gate.closed ? open_samples : step_samples) - gate.position;
      // The event falls on the first sample at or past its time, less the
      // slack the position is checked with below and the lock gives.
      const double whole = std::ceil(to_event - kStackStepEdge);
      // At least one sample, so that the loop moves on even when the event is already due, and no
      // more than the block has left. An event 100.3 samples away gives a stretch of 101.
      length = std::min<std::size_t>(std::max<std::size_t>(common::saturating_u64(whole), 1), frames - offset);
      if (!s.gate_mode) {
        // The depth sets how far a closed step sinks: at 0.7 it is left with 0.3. An open step at
        // level 1 comes back to 1, and an accent reaches 0.3 + 1.3 * 0.7 = 1.21.
        const double w = !open || gate.closed ? 0.0 : stack_step_weight(s, gate.step) * s.gate_depth;
        m = 1.0 - s.gate_depth + w;
      }
      const std::span<float> sub_left = left.subspan(offset, length);
      const std::span<float> sub_right = right.subspan(offset, length);
      render_voices(context, s, sub_left, sub_right);
      if (!s.gate_mode) {
        for (std::size_t i = 0; i < length; ++i) {
          gate.level += std::clamp(m - gate.level, -slew, slew);
          sub_left[i] = static_cast<float>(sub_left[i] * gate.level);
          sub_right[i] = static_cast<float>(sub_right[i] * gate.level);
        }
      }
      if (gate.started) {
        gate.position += static_cast<double>(length);
        // Uses the same slack as the stretch length, so a stretch cut to reach an event does reach
        // it here.
        if (open && !gate.closed && gate.position >= open_samples - kStackStepEdge) {
          gate.closed = true;
          if (s.gate_mode) end_gate_note();
        }
        if (gate.position >= step_samples - kStackStepEdge) {
          // The step ended within the last sample: the next began that
          // fraction of a sample ago, as a lock at the next block will say,
          // so its events keep to the beat rather than to this block.
          const double carried = gate.position - step_samples;
          gate.step = (gate.step + 1) % kStackPatternSteps;
          gate_step(context, s);
          // Put back because gate_step has set the position to 0. A step of 5512.5 samples ends
          // after 5,513, and the next begins at 0.5.
          gate.position = carried;
        }
      }
    } else {
      render_voices(context, s, left.subspan(offset, length), right.subspan(offset, length));
    }
    offset += length;
  }
  // Runs after the last stretch, once the voices' levels are up to date. The negated comparison
  // also drops a released voice whose level is NaN.
  std::erase_if(state.voices, [](const StackVoice& v) {
    return !v.held && !(v.amp_level > kStackSilence) && v.sample_count >= kStackShortestLife;
  });
  // The effects come after the gate, so their tails ring on through closed steps.
  stack_fx_run(state.fx, s, tempo, left, right);
  fold_to_mono(left, right);
}

}  // namespace engine
