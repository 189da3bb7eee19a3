/*
 * Renders one voice a block at a time: four wave-table oscillators, weighted by a moving point,
 * pass through a resonant low-pass and an amplitude envelope and are added into a stereo pair.
 * vector_voice_render takes over the block's sustain and release, works out what stays fixed for
 * the call and picks one of four compiled forms of vector_frames. That loop moves the LFO first,
 * then the mix point, oscillators, filter and loudness, as later steps read what earlier ones set.
 * What lasts between calls lives in VectorVoice, which vector_voice_init must have filled.
 */
#include "engine/src/models/vector/vector_voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/saturating.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/dsp/fast_math.h"
#include "engine/src/dsp/model_shaping.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

constexpr double kVectorLoopStart = 0.2;  // point 2
constexpr double kVectorRest = 0.45;      // point 3
constexpr double kVectorLoopEnd = 0.7;    // point 4
constexpr double kVectorEnd = 0.95;       // point 5

// Moves the position only; vector_env_step turns it into a point. Hold is tested first, so a held
// envelope stands still even once released, and release outranks the loop settings.
void vector_env_advance(VectorEnvState& env, const VectorSettings& s, double step) {
  double& p = env.position;
  if (s.venv_hold) return;
  if (env.released) {
    p = std::fmin(p + step, kVectorEnd);
    env.direction = 1.0;
    return;
  }
  if (!s.venv_loop) {
    const double way = kVectorRest - p;
    // The rest point may be approached from above, as a loop just switched off can leave the
    // position at 0.6. Capping the move at the distance left lands on 0.45 without swinging around
    // it.
    const double move = std::fmin(step, std::abs(way));
    p = way >= 0.0 ? p + move : p - move;
    env.direction = 1.0;
    return;
  }
  if (s.venv_dir == 0) {
    p += step;
    // The overshoot is carried over so that the loop keeps its length: 0.701 goes back to 0.201.
    if (p >= kVectorLoopEnd) p = p - kVectorLoopEnd + kVectorLoopStart;
  } else if (s.venv_dir == 1) {
    if (env.direction > 0.0) {
      p += step;
      // The backward loop first runs forward from the start to point 2, then jumps to point 4 and
      // counts down from there.
      if (p >= kVectorLoopStart) {
        p = kVectorLoopEnd;
        env.direction = -1.0;
      }
    } else {
      p -= step;
      if (p <= kVectorLoopStart) p = p - kVectorLoopStart + kVectorLoopEnd;
    }
  } else {
    p += step * env.direction;
    if (env.direction > 0.0 && p >= kVectorLoopEnd) {
      // The overshoot is mirrored at the turn: 0.703 becomes 0.697 on the way back.
      p = kVectorLoopEnd - (p - kVectorLoopEnd);
      env.direction = -1.0;
    } else if (env.direction < 0.0 && p <= kVectorLoopStart) {
      p = kVectorLoopStart - p + kVectorLoopStart;
      env.direction = 1.0;
    }
  }
}

// An attack of the stated seconds in samples, a decay or release as its
// tenth-time constant; a time not above 0 or not finite is instant.
std::uint64_t vector_attack_samples(double seconds, double rate) {
  const double x = seconds * rate;
  return std::isfinite(x) && x > 0.0 ? common::saturating_nearest<std::uint64_t>(x) : 0;
}

double vector_time_constant(double seconds, double rate) {
  const double x = seconds * rate;
  return std::isfinite(x) && x > 0.0 ? tenth_time_constant(x) : 0.0;
}

// Attack and decay are set here, at the start of a note; vector_envelope_follow later renews just
// the sustain and release, so a changed attack or decay waits for the next note.
VoiceEnvelope vector_envelope(const VectorAdsr& s, double rate) {
  VoiceEnvelope env;
  env.attack = vector_attack_samples(s.attack, rate);
  env.decay = vector_time_constant(s.decay, rate);
  env.sustain = std::isfinite(s.sustain) ? s.sustain : 0.0;
  env.release = vector_time_constant(s.release, rate);
  env.stage = kStageAttack;
  return env;
}

// The sustain and release a block hands the envelope anew.
void vector_envelope_follow(VoiceEnvelope& env, const VectorAdsr& s, double rate) {
  env.sustain = std::isfinite(s.sustain) ? s.sustain : 0.0;
  env.release = vector_time_constant(s.release, rate);
}

// The level whose partials all stay below `top` at `hz`.
std::size_t vector_level_for(double top, double hz) {
  // h is how many partials fit below `top`. At 44,100 Hz top is 19,845, so 440 Hz fits 45 and
  // takes level 3 with its 25 partials. The thresholds below mirror kVectorLevelPartials and must
  // change with it.
  const std::uint64_t h = common::saturating_floor<std::uint64_t>(top / std::fmax(hz, 1.0));
  if (h > 199) return 0;
  if (h > 99) return 1;
  if (h > 49) return 2;
  if (h > 24) return 3;
  if (h > 11) return 4;
  if (h > 5) return 5;
  if (h >= 3) return 6;
  return 7;
}

inline double vector_table_read(const WaveTable& table, double phase) {
  const double x = phase * static_cast<double>(kCycleLength);
  // The index stays within 0 to 1023, and a NaN phase takes 0, since casting it would be
  // undefined. The next lines read j + 1, so the table needs an entry at 1024.
  const std::size_t j = x >= 0.0 ? (x < 1023.0 ? static_cast<std::size_t>(x) : 1023) : 0;
  const double a = table[j];
  return a + (static_cast<double>(table[j + 1]) - a) * (x - static_cast<double>(j));
}

inline void vector_phase_step(double& phase, double step) {
  phase += step;
  // Taking off the whole part, rather than 1, copes with a step of several cycles.
  if (phase >= 1.0) phase -= std::floor(phase);
}

struct VectorFrameLfo {
  double x = 0.0;
  double y = 0.0;
};

inline VectorFrameLfo vector_lfo_values(std::uint64_t wave, const VectorVoice& v) {
  const double p = v.lfo_phase;
  // The second axis runs a quarter cycle behind the first, so the triangle moves the point round a
  // diamond and not along a diagonal: at p = 0.5 x is 1 while y, at q = 0.25, is 0.
  double q = p + 0.75;
  q -= std::floor(q);
  switch (wave) {
    case 0: return {1.0 - 4.0 * std::abs(p - 0.5), 1.0 - 4.0 * std::abs(q - 0.5)};
    case 1: return {2.0 * p - 1.0, 2.0 * q - 1.0};
    case 2: return {p < 0.5 ? 1.0 : -1.0, q < 0.5 ? 1.0 : -1.0};
    default: return {v.sh_x, v.sh_y};
  }
}

// What the frame loop holds for one call of one voice.
struct VectorVoiceRun {
  // Held by reference, so the run must not outlive the block; the figures are a copy, which may be
  // for another rate.
  const VectorBlock& block;
  VectorRateFigures f;
  double note_hz = 0.0;
  double lfo_amount = 0.0;
  double key_octaves = 0.0;
  double env_octaves = 0.0;
  double k = 0.0;
  double makeup = 0.0;
  double gain = 0.0;
  // With the pitch fixed for the call: each oscillator's table and step.
  std::array<const WaveTable*, kVectorOscCount> table{};
  std::array<double, kVectorOscCount> step{};
  // With the cutoff fixed for the call.
  double g = 0.0;
  // The amplitude envelope gives its sustain, to the bit, at every tick of
  // the call: it moves on once the call is done.
  bool amp_settled = false;
  // The library's 2^x, tan and tanh rather than their faster forms.
  bool exact = true;
};

// The cutoff held to [20 Hz, top]; a NaN lands on 20 Hz as std::fmax has it.
inline double vector_cutoff_g(const VectorVoiceRun& run, double octaves) {
  const double power = run.exact ? std::exp2(octaves) : exp2_near(octaves);
  const double wanted = run.block.settings.vcf_cut * power;
  const double above = wanted > 20.0 ? wanted : 20.0;
  const double cutoff = above < run.f.top ? above : run.f.top;
  // The tangent has its pole at half the rate. With the cutoff at most 0.45 of the rate, g stays
  // at or below about 6.3.
  const double w = std::numbers::pi * cutoff / run.f.rate;
  return run.exact ? std::tan(w) : tan_near(w);
}

// The oscillator's share of the mix at its weight, 0 for a weight not above
// 0 (NaN among them).
inline double vector_amplitude(double weight, double level) {
  // The four weights add up to 1, so their square roots keep the summed power even as the point
  // moves: in the centre each weight is 0.25 and each root 0.5.
  return weight > 0.0 ? std::sqrt(weight) * level : 0.0;
}

// One body in four compiled forms, so a fixed pitch or cutoff is not worked out again for each
// frame. A path that is not empty must hold a point for every frame, and it leaves the voice's own
// vector envelope where it was.
template <bool kPitchMoves, bool kCutoffMoves>
void vector_frames(VectorVoice& v, const VectorVoiceRun& run, std::span<const VectorPoint> path,
                   double gain_left, double gain_right, std::span<float> left, std::span<float> right) {
  const VectorSettings& s = run.block.settings;
  const VectorPoint joystick{s.vec_x, s.vec_y};
  const std::size_t frames = left.size();
  double g = run.g;
  for (std::size_t i = 0; i < frames; ++i) {
    v.samples += 1;
    const double c = static_cast<double>(v.samples);
    v.lfo_phase += run.f.lfo_step;
    if (v.lfo_phase >= 1.0) {
      // Each new LFO cycle draws two levels and keeps the second as the generator's state,
      // whatever wave is chosen, so a switch to sample-and-hold finds levels in place.
      v.lfo_phase -= 1.0;
      const std::uint32_t x1 = lcg_next(v.rng);
      const std::uint32_t x2 = lcg_next(x1);
      v.sh_x = lcg_signed(x1);
      v.sh_y = lcg_signed(x2);
      v.rng = x2;
    }
    // The fade counts from the start of the note, not of the block: with a fade of 22,050 samples,
    // sample 11,025 gets half the LFO.
    const double fade = run.f.lfo_fade > 0.0 ? std::fmin(1.0, c / run.f.lfo_fade) : 1.0;
    const VectorFrameLfo shape = vector_lfo_values(s.lfo_wave, v);
    const double lx = shape.x * fade * run.lfo_amount;
    const double ly = shape.y * fade * run.lfo_amount;

    const VectorPoint e = path.empty() ? vector_env_step(v.venv, s, run.f.env_step) : path[i];
    // Depth blends from the joystick to the envelope: 0.5 and 1 at a depth of 0.5 give 0.75.
    double tx = (e.x - joystick.x) * s.venv_depth + joystick.x;
    double ty = (e.y - joystick.y) * s.venv_depth + joystick.y;
    if (s.lfo_vec) {
      tx += lx * 0.25;
      ty += ly * 0.25;
    }
    // Clamping the target keeps the smoothed point from being drawn out of the square, where
    // weights would turn negative.
    tx = clamp_to(tx, 0.0, 1.0);
    ty = clamp_to(ty, 0.0, 1.0);
    v.pos.x += (tx - v.pos.x) * run.f.smoothing;
    v.pos.y += (ty - v.pos.y) * run.f.smoothing;
    v.weights = vector_weights(v.pos);

    double mix = 0.0;
    if constexpr (kPitchMoves) {
      // A full LFO swing bends the pitch by two semitones, a factor of about 1.122.
      const double bend = 2.0 * lx / 12.0;
      const double pitch = run.exact ? std::exp2(bend) : exp2_near(bend);
      for (std::size_t o = 0; o < kVectorOscCount; ++o) {
        const double f = run.note_hz * pitch * run.block.ratios[o];
        const double amplitude = vector_amplitude(v.weights[o], s.osc[o].level);
        if (amplitude > 0.0) {
          const WaveTable& table = (*run.block.waves[o])[vector_level_for(run.f.top, f)];
          mix += amplitude * vector_table_read(table, v.osc_phase[o]);
        }
        vector_phase_step(v.osc_phase[o], f / run.f.rate);
      }
    } else {
      for (std::size_t o = 0; o < kVectorOscCount; ++o) {
        const double amplitude = vector_amplitude(v.weights[o], s.osc[o].level);
        if (amplitude > 0.0) mix += amplitude * vector_table_read(*run.table[o], v.osc_phase[o]);
        // The phase moves on even while the oscillator is silent, so it comes back in step with
        // the others.
        vector_phase_step(v.osc_phase[o], run.step[o]);
      }
    }

    if constexpr (kCutoffMoves) {
      const double f_env = envelope_tick(v.feg);
      // Envelope, key and LFO add up in octaves, so each multiplies the cutoff.
      g = vector_cutoff_g(run, run.env_octaves * f_env + run.key_octaves + (s.lfo_filter ? 2.0 * lx : 0.0));
    }
    // Four one-pole stages feed the last output back to the first input within the same sample, so
    // the loop is solved before the stages run. `sum` is what the stored states alone would put
    // out, and big_g to the fourth is the gain straight through all four.
    const double big_g = g / (1.0 + g);
    const double g2 = big_g * big_g;
    const double g3 = g2 * big_g;
    const double sum = (g3 * v.filter[0] + g2 * v.filter[1] + big_g * v.filter[2] + v.filter[3]) / (1.0 + g);
    const double drive = (mix * 0.4 - run.k * sum) / (1.0 + run.k * (g2 * g2));
    // The tanh bounds what enters the stages, so strong resonance saturates instead of growing
    // without limit.
    double y = run.exact ? std::tanh(drive) : tanh_near(drive);
    for (double& z : v.filter) {
      // One trapezoidal step: y becomes this stage's output and the next one's input, and z is
      // kept for the next sample. It must follow `sum`, which reads the old states.
      const double step = (y - z) * big_g;
      y = z + step;
      z = y + step;
    }

    const double a_env = run.amp_settled ? v.aeg.sustain : envelope_tick(v.aeg);
    v.amp_level = a_env;
    // Dividing by 0.4 undoes the scaling ahead of the tanh, so that scaling sets how hard the
    // signal saturates and not how loud it is.
    const double out = y * run.makeup / 0.4 * a_env * run.gain;
    left[i] += static_cast<float>(out * gain_left);
    right[i] += static_cast<float>(out * gain_right);
  }
  // The envelopes the loop did not tick, moved on as far as ticks would have.
  if constexpr (!kCutoffMoves) envelope_advance(v.feg, frames);
  if (run.amp_settled) envelope_advance(v.aeg, frames);
}

}  // namespace

VectorPoint vector_env_step(VectorEnvState& env, const VectorSettings& settings, double step) {
  vector_env_advance(env, settings, step);
  // Clamped to the last place, the position falls in one of the segments. For 0.3 that is 0.2 to
  // 0.45, with t = 0.4.
  const double a = clamp_to(env.position, 0.0, kVectorEnd);
  const auto& b = kVectorPointPlaces;
  const auto& p = settings.points;
  for (std::size_t k = 0; k + 1 < kVectorPointCount; ++k) {
    if (a <= b[k + 1]) {
      const double t = (a - b[k]) / (b[k + 1] - b[k]);
      return VectorPoint{p[k].x + t * (p[k + 1].x - p[k].x), p[k].y + t * (p[k + 1].y - p[k].y)};
    }
  }
  return p[kVectorPointCount - 1];
}

VectorVoice vector_voice_init(double note, double sample_rate, const VectorSettings& settings,
                              std::uint64_t slot, std::uint64_t note_count) {
  VectorVoice v;
  v.feg = vector_envelope(settings.feg, sample_rate);
  v.aeg = vector_envelope(settings.aeg, sample_rate);
  v.note = note;
  v.serial = note_count;
  v.slot = slot;
  v.sample_rate = sample_rate;
  const std::uint32_t key = common::saturating_nearest<std::uint32_t>(note);
  // Seeded from the key and the note count, so the same pair repeats its random levels exactly.
  // The unsigned products may wrap at 32 bits, which is well defined.
  const std::uint32_t seed =
      (key * 2654435761u) ^ (static_cast<std::uint32_t>(note_count) * 40503u) ^ 0x6D2B79F5u;
  const std::uint32_t x1 = lcg_next(seed);
  const std::uint32_t x2 = lcg_next(x1);
  v.sh_x = lcg_signed(x1);
  v.sh_y = lcg_signed(x2);
  v.rng = x2;
  // The mix starts on the joystick, and the smoothing then carries it towards the envelope's
  // point.
  v.pos = VectorPoint{settings.vec_x, settings.vec_y};
  v.weights = vector_weights(v.pos);
  v.gate = true;
  return v;
}

VectorRateFigures vector_rate_figures(const VectorSettings& s, double rate) {
  VectorRateFigures f;
  f.rate = rate;
  // A one-pole glide: at 44,100 Hz, 5 ms is 220.5 samples, and each frame closes about 0.45% of
  // the gap.
  f.smoothing = 1.0 - std::exp(-1.0 / (0.005 * rate));
  f.top = 0.45 * rate;
  // venv_rate is the seconds one unit of path takes, so a larger value is slower: at 2, the
  // forward loop's half unit lasts one second.
  f.env_step = 1.0 / (s.venv_rate * rate);
  f.lfo_step = s.lfo_rate / rate;
  f.lfo_fade = s.lfo_delay > 0.0 ? rate * s.lfo_delay : 0.0;
  return f;
}

// The block keeps a reference to the settings and pointers into the bank, so both must outlive it.
VectorBlock::VectorBlock(const VectorSettings& s, const VectorWaveBank& bank, double rate)
    : settings(s), figures(vector_rate_figures(s, rate)) {
  for (std::size_t o = 0; o < kVectorOscCount; ++o) {
    waves[o] = &bank.waves[std::min<std::size_t>(s.osc[o].wave, kVectorWaveCount - 1)];
    // Coarse counts semitones and fine counts cents: 12 and 0 give a ratio of 2.
    ratios[o] = std::exp2(s.osc[o].coarse / 12.0 + s.osc[o].fine / 1200.0);
  }
}

void vector_voice_render(VectorVoice& voice, const VectorBlock& block, double note_hz,
                         std::span<const VectorPoint> path, double gain_left, double gain_right,
                         std::span<float> left, std::span<float> right) {
  const VectorSettings& s = block.settings;
  const double rate = voice.sample_rate;
  // Done before envelope_settled is asked below, so that the answer rests on this block's sustain
  // and not the last one's. An empty block takes the new values too.
  vector_envelope_follow(voice.feg, s.feg, rate);
  vector_envelope_follow(voice.aeg, s.aeg, rate);
  const std::size_t frames = std::min(left.size(), right.size());
  if (frames == 0) return;

  VectorVoiceRun run{block, rate == block.figures.rate ? block.figures : vector_rate_figures(s, rate)};
  run.note_hz = note_hz;
  // The wheel adds to the depth; the sum is held to 0 to 1, and a NaN sum becomes 0.
  run.lfo_amount = std::fmin(1.0, std::fmax(0.0, s.lfo_depth + s.mod_wheel));
  run.key_octaves = (voice.note - 60.0) * s.vcf_key / 12.0;
  run.env_octaves = 5.0 * s.vcf_env;
  // A four-pole ladder starts to ring by itself at a feedback of 4, which a vcf_res of about 0.99
  // reaches. Feedback also cuts the lows to 1 / (1 + k), and the makeup below gives part of that
  // back.
  run.k = 4.05 * s.vcf_res;
  run.makeup = 1.0 + 0.5 * run.k;
  run.gain = 1.4 * s.volume * s.volume;
  run.exact = exact_formulas();

  // The pitch and the cutoff stay put for the call unless the LFO or the
  // filter envelope reaches them; an envelope settled on its sustain holds
  // the cutoff to the bit.
  const bool pitch_moves = s.lfo_pitch;
  const bool cutoff_moves = s.lfo_filter || (run.env_octaves != 0.0 && !envelope_settled(voice.feg));
  run.amp_settled = envelope_settled(voice.aeg);
  if (!pitch_moves) {
    for (std::size_t o = 0; o < kVectorOscCount; ++o) {
      const double f = note_hz * 1.0 * block.ratios[o];  // the pitch factor 1
      run.table[o] = &(*block.waves[o])[vector_level_for(run.f.top, f)];
      run.step[o] = f / rate;
    }
  }
  // Here the filter envelope either rests on its sustain or has no depth, so the sustain serves
  // for every frame.
  if (!cutoff_moves) run.g = vector_cutoff_g(run, run.env_octaves * voice.feg.sustain + run.key_octaves);

  using VectorFrameLoop = void (*)(VectorVoice&, const VectorVoiceRun&, std::span<const VectorPoint>, double,
                                   double, std::span<float>, std::span<float>);
  // Indexed by pitch, then cutoff, in the order of the template's arguments. Swapped, a loop would
  // read tables or a g that were not set for it.
  static constexpr VectorFrameLoop kLoops[2][2] = {{vector_frames<false, false>, vector_frames<false, true>},
                                                   {vector_frames<true, false>, vector_frames<true, true>}};
  kLoops[pitch_moves ? 1 : 0][cutoff_moves ? 1 : 0](voice, run, path, gain_left, gain_right, left.first(frames),
                                                     right.first(frames));
}

}  // namespace engine
