/*
 * Advances a generic voice's envelopes and glide sample by sample, and applies note-off and legato
 * changes to them. An envelope level follows from its stage's counter and stored start values, so
 * envelope_advance can jump the counter and let one envelope_tick work out the result. Note-off
 * and the glide setters only change stages, flags and start values; later ticks turn these into
 * sound.
 */
#include "engine/src/voices/voices.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/saturating.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

// "porta" on (or absent) and "glide" above 0 under the trimmed values.
bool glide_wanted(const VoiceBinding& bound, const TrimmedSlots& values) {
  const bool porta = !bound.porta || values.value(*bound.porta) >= 0.5;
  return porta && values.value(bound.glide) > 0.0;
}

}  // namespace

double envelope_tick(VoiceEnvelope& envelope) {
  switch (envelope.stage) {
    case kStageIdle:
      envelope.level = 0.0;
      break;
    case kStageAttack:
      envelope.counter += 1;
      // With attack 4 and attack_from 0.2 the ticks give 0.4, 0.6, 0.8 and 1. An attack of 0 ends
      // here on its first tick, before the division below.
      if (envelope.counter >= envelope.attack) {
        envelope.level = 1.0;
        envelope.stage = kStageDecay;
        envelope.counter = 0;
      } else {
        envelope.level = static_cast<double>(envelope.counter) /
                             static_cast<double>(envelope.attack) * (1.0 - envelope.attack_from) +
                         envelope.attack_from;
      }
      break;
    case kStageDecay:
      envelope.counter += 1;
      // A decay of 0 gives e^-inf = 0: the sustain level from the first tick.
      envelope.level = (1.0 - envelope.sustain) *
                           std::exp(-static_cast<double>(envelope.counter) / envelope.decay) +
                       envelope.sustain;
      break;
    case kStageRelease:
      // The stage never returns to idle from here, so a list rule such as generic_voice_sounding
      // has to judge the level. An absent or zero constant gives level 0 at the first tick.
      envelope.counter += 1;
      envelope.level = std::exp(-static_cast<double>(envelope.counter) /
                                envelope.release.value_or(0.0)) *
                       envelope.release_from;
      break;
    default:
      break;
  }
  return envelope.level;
}

void envelope_advance(VoiceEnvelope& envelope, std::uint64_t ticks) {
  if (ticks == 0) return;
  switch (envelope.stage) {
    case kStageIdle:
      envelope.level = 0.0;
      return;
    case kStageAttack: {
      // The tick that reaches the attack's length ends it, even a first
      // tick past it.
      const std::uint64_t to_peak = envelope.attack > envelope.counter ? envelope.attack - envelope.counter : 1;
      if (ticks < to_peak) {
        envelope.counter += ticks - 1;
        (void)envelope_tick(envelope);
        return;
      }
      // With attack 10, counter 7 and 5 ticks, to_peak is 3: the counter jumps to 9, the tick
      // reaches the peak and resets it to 0, and the 2 ticks left bring the decay counter to 2.
      envelope.counter += to_peak - 1;
      (void)envelope_tick(envelope);
      ticks -= to_peak;
      // Without this return, `ticks - 1` below would wrap around.
      if (ticks == 0) return;
      break;
    }
    case kStageDecay:
    case kStageRelease:
      break;
    default:
      return;
  }
  envelope.counter += ticks - 1;
  (void)envelope_tick(envelope);
}

bool envelope_settled(const VoiceEnvelope& envelope) {
  if (envelope.stage != kStageDecay) return false;
  const double fall = std::exp(-static_cast<double>(envelope.counter) / envelope.decay);
  // The factor covers the rounding of exp, and the added denormals keep the bound above 0 when exp
  // underflows. At sustain 0.5 the test below first holds after about 37 decay constants.
  const double above = fall * (1.0 + 0x1p-40) + 4.0 * std::numeric_limits<double>::denorm_min();
  return (1.0 - envelope.sustain) * above + envelope.sustain == envelope.sustain;
}

void envelope_release(VoiceEnvelope& envelope) {
  if (envelope.release) {
    if (envelope.stage == kStageIdle) return;
    envelope.stage = kStageRelease;
    envelope.counter = 0;
    // A second note-off during release restarts the counter from the present level, which
    // continues the same exponential.
    envelope.release_from = std::max(envelope.level, 0.0);
  } else if (envelope.stage == kStageAttack) {
    envelope.stage = kStageDecay;
    envelope.counter = 0;
  }
}

double voice_amp_level(const GenericVoice& voice) {
  return voice.amp_on_mod_env ? voice.mod_env.level : voice.amp_env.level;
}

void glide_tick(GenericVoice& voice) {
  if (!voice.gliding) {
    voice.current_hz = voice.target_hz;
    return;
  }
  voice.current_hz += voice.glide_step;
  const bool arrived = voice.glide_step >= 0.0 ? voice.current_hz >= voice.target_hz
                                               : voice.current_hz <= voice.target_hz;
  if (arrived) {
    voice.current_hz = voice.target_hz;
    voice.gliding = false;
  }
}

float voice_output_sample(GenericVoice& voice, double sample) {
  if (std::abs(sample) > 1.0) {
    voice.clip_count += 1;
    sample = sample > 0.0 ? 1.0 : -1.0;
  }
  return static_cast<float>(sample);
}

void voice_release(const VoiceBinding& bound, const TrimmedSlots& values, GenericVoice& voice) {
  // Asked before anything changes: a held voice keeps its gate set, so the list rules keep it and
  // its envelopes stay in their stages.
  if (ModelVoiceState* state = voice.model_state.get(); state != nullptr && state->hold_on_release(bound, values)) {
    return;
  }
  voice.gate = false;
  envelope_release(voice.amp_env);
  envelope_release(voice.mod_env);
}

void set_voice_glide(const VoiceBinding& bound, const TrimmedSlots& values, GenericVoice& voice,
                     double from_hz) {
  if (!bound.glide || !std::isfinite(from_hz) || from_hz <= 0.0) return;
  if (!glide_wanted(bound, values)) return;
  const double seconds = values.value(*bound.glide);
  voice.current_hz = from_hz;
  voice.gliding = true;
  // Linear in Hz, and needs target_hz and rate set beforehand. From 220 to 440 Hz in 0.1 s at
  // 44100 the step is 220 / 4410, about 0.05 Hz. The floor of one sample makes a shorter glide
  // arrive on its first tick.
  voice.glide_step = (voice.target_hz - from_hz) / std::max(seconds * voice.rate, 1.0);
}

bool titan_voice_mode_mono(const VoiceBinding& bound, const TrimmedSlots& values) {
  return bound.titan && common::round_half_away(values.value(bound.voice_mode)) >= 2.0;
}

bool pilot_legato_on(const VoiceBinding& bound, const TrimmedSlots& values) {
  return bound.triple && bound.legato && values.value(*bound.legato) >= 0.5;
}

void pilot_legato_retarget(const VoiceBinding& bound, const TrimmedSlots& values,
                           GenericVoice& voice, double note) {
  // The gate, envelopes and target_hz are left as they are, so the sound carries on through the
  // note change.
  voice.note = note;
  const bool glide = glide_wanted(bound, values);
  voice.gliding = glide;
  // No step yet: the model's next render starts the glide from where the
  // pitch then stands, a set flag with a zero step being the request.
  voice.glide_step = 0.0;
}

}  // namespace engine
