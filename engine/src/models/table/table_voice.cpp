#include "engine/src/models/table/table_voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/saturating.h"
#include "engine/src/dsp/fast_math.h"
#include "engine/src/dsp/model_shaping.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/dsp/exact_formulas.h"

namespace engine {
namespace {

constexpr double kTableLn10 = std::numbers::ln10;
// The wheel bends nothing within 6 % of its travel around the centre.
constexpr double kTableBendDeadZone = 0.06;
constexpr double kTableMostWave = 63.0;
constexpr double kTableLowestCutoff = 20.0;
constexpr double kTableTopShare = 0.45;
// The cutoff's quantiser spans 20 Hz to 20 kHz: three decades.
constexpr double kTableCutoffSpan = 1000.0;
constexpr double kTableResonanceMost = 3.9;
constexpr double kTableFilterInput = 0.35;
constexpr double kTableOutputShare = 0.45;
constexpr double kTableLfoRise = 0.05;  // seconds from the delay to full depth
// Pitch and cutoff move every 8th sample, the cycles are rebuilt at most
// every 64th: both counted from the voice's first sample.
constexpr std::uint64_t kTablePitchEvery = 8;
constexpr std::uint64_t kTableCycleEvery = 64;
// Voices whose filters run side by side.
constexpr std::size_t kTableVoiceGroup = 4;

double table_time_constant(double seconds, double rate) {
  return seconds > 0.0 && std::isfinite(seconds) ? seconds * rate / kTableLn10 : 0.0;
}

double table_sustain(double sustain) { return std::isfinite(sustain) ? sustain : 0.0; }

void table_envelope_start(VoiceEnvelope& envelope, const TableAdsr& adsr, double rate) {
  envelope = VoiceEnvelope{};
  const double attack = adsr.attack > 0.0 && std::isfinite(adsr.attack) ? adsr.attack * rate : 0.0;
  envelope.attack = common::saturating_nearest<std::uint64_t>(attack);
  envelope.decay = table_time_constant(adsr.decay, rate);
  envelope.sustain = table_sustain(adsr.sustain);
  envelope.release = table_time_constant(adsr.release, rate);
  envelope.stage = kStageAttack;
}

// A change of the sustain or release reaches a sounding voice at the next
// block; the attack and decay stay as the voice started.
void table_envelope_follow(VoiceEnvelope& envelope, const TableAdsr& adsr, double rate) {
  envelope.sustain = table_sustain(adsr.sustain);
  envelope.release = table_time_constant(adsr.release, rate);
}

double table_wheel(double bend) {
  const double a = std::fabs(bend);
  if (!(a > kTableBendDeadZone)) return 0.0;
  return std::copysign(std::fmin(1.0, (a - kTableBendDeadZone) / (1.0 - kTableBendDeadZone)), bend);
}

// The whole part, held to [0, 32]; 0 reads as 1.
std::uint64_t table_harmonic_count(double top, double f) {
  const std::uint64_t h = common::saturating_trunc<std::uint64_t>(top / std::fmax(f, 1.0));
  return std::clamp<std::uint64_t>(h, 1, 32);
}

// Rebuilds the oscillator's cycle when the table, the position or the
// harmonic count moved; the second oscillator copies the first one's cycle
// when both were asked for the same wave.
void table_refresh_cycle(TableWaveCycle& osc, std::uint64_t table, double position, std::uint64_t harmonics,
                         const TableWaveCycle* same) {
  if (osc.built && osc.table == table && osc.position == position && osc.harmonics == harmonics) return;
  if (same != nullptr && same->built && same->table == table && same->position == position &&
      same->harmonics == harmonics) {
    osc.cycle = same->cycle;
  } else {
    table_wave_spectrum(osc.cycle, table, position, harmonics);
  }
  osc.built = true;
  osc.table = table;
  osc.position = position;
  osc.harmonics = harmonics;
}

float table_read_cycle(TableWaveCycle& osc, double increment) {
  const double x = osc.phase * 256.0;
  // A phase that is no number, or beyond the cycle, reads the first point.
  const std::size_t i = x >= 0.0 && x < 256.0 ? static_cast<std::size_t>(x) : 0;
  const float d = static_cast<float>(x - static_cast<double>(i));
  const float s = (1.0F - d) * osc.cycle[i] + d * osc.cycle[i + 1];
  osc.phase += increment;
  if (osc.phase >= 1.0) osc.phase -= std::floor(osc.phase);
  return s;
}

// What every sample of one block reads.
struct TableBlock {
  double mix_gain = 1.0;
  double lfo_increment = 0.0;
  double lfo_cents = 0.0;
  double drive_gain = 1.0;
  double velocity_octaves = 0.0;
  double bend_cents = 0.0;
  double tuning = 1.0;
  double envelope_octaves = 0.0;
  double top = 0.0;
  double key_octaves = 0.0;
  double rate = 44100.0;
  double note_hz = 0.0;
  // The filter and wave envelopes tick only where something reads their
  // level; an unread one is moved on once at the end of the call. The
  // amplitude envelope, once settled on its sustain, holds it for the call.
  bool filt_read = true;
  bool wave_read = true;
  bool amp_settled = false;
};

TableBlock table_block(const TableVoice& voice, const TableSettings& s, double note_hz) {
  const double rate = voice.sample_rate;
  TableBlock b;
  b.mix_gain = 1.0 / std::fmax(1.0, s.osc_level + s.sub_level + s.noise_level);
  b.lfo_increment = std::fmax(0.0, s.lfo_rate) / rate;
  b.lfo_cents = clamp_to(s.lfo_depth + s.mod_wheel, 0.0, 1.0) * 100.0;
  b.drive_gain = 1.0 + 3.0 * s.drive;
  b.velocity_octaves = s.vel_cutoff * 4.0 * (voice.velocity - 0.5);
  b.bend_cents = table_wheel(s.bend) * s.bend_range * 100.0;
  b.tuning = s.reference_pitch / 440.0;
  b.envelope_octaves = s.env_invert ? -5.0 * s.filter_env : 5.0 * s.filter_env;
  b.top = kTableTopShare * rate;
  b.key_octaves = (voice.note - 60.0) * s.key_follow / 12.0;
  b.rate = rate;
  b.note_hz = note_hz;
  // A level of 0 in place of an unread one gives the same products: every
  // envelope level is finite and at least 0, so a depth of +-0 times either
  // is the same signed 0.
  b.filt_read = !(b.envelope_octaves == 0.0 && s.res_env == 0.0);
  b.wave_read = !(s.wave_env == 0.0);
  b.amp_settled = envelope_settled(voice.amp_env);
  return b;
}

// What the filter takes of one sample: its drive, the resonance, the
// amplitude and the coefficients in force.
struct TableFilterStep {
  double drive = 0.0;  // the mix scaled for the filter's input
  double k = 0.0;
  double amp = 0.0;
  double g = 0.0;
  double big_g = 0.0;
  double g2 = 0.0;
  double g3 = 0.0;
  double g4 = 0.0;
};
constexpr std::size_t kTableStretch = 64;
using TableSteps = std::array<TableFilterStep, kTableStretch>;

template <std::uint64_t Shape>
double table_lfo_value(const TableVoice& voice) {
  const double p = voice.lfo_phase;
  if constexpr (Shape == 0) return 1.0 - 4.0 * std::fabs(p - 0.5);
  if constexpr (Shape == 1) return p < 0.5 ? 1.0 : -1.0;
  if constexpr (Shape == 2) return 2.0 * p - 1.0;
  return voice.sh_value;
}

// The sources, envelopes and coefficients of `steps.size()` samples, which
// do not wait on one another from sample to sample.
template <std::uint64_t Shape>
void table_sources(TableVoice& voice, const TableSettings& s, const TableBlock& b, bool exact,
                   std::span<TableFilterStep> steps) {
  const double rate = b.rate;
  const double dac_steps = s.dac_levels - 1.0;
  const double log_span = std::log(kTableCutoffSpan);
  double g = voice.filter_g;
  double big_g = g / (1.0 + g);
  double g2 = big_g * big_g;
  double g3 = g2 * big_g;
  double g4 = g3 * big_g;
  double inc1 = std::fmax(voice.freq1, 0.0) / rate;
  double inc2 = std::fmax(voice.freq2, 0.0) / rate;
  double sub_inc = std::fmax(voice.freq1, 0.0) * 0.5 / rate;
  const bool delayed = s.lfo_delay > 0.0;
  const bool sub_on = s.sub_level != 0.0;
  const double amp_held = voice.amp_env.sustain;

  for (TableFilterStep& step : steps) {
    voice.samples += 1;
    const std::uint64_t c = voice.samples;

    voice.lfo_phase += b.lfo_increment;
    if (voice.lfo_phase >= 1.0) {
      voice.lfo_phase -= 1.0;
      voice.rng = lcg_next(voice.rng);
      voice.sh_value = lcg_signed(voice.rng);
    }
    double lfo = table_lfo_value<Shape>(voice);
    if (delayed) {
      lfo *= clamp_to((static_cast<double>(c) / rate - s.lfo_delay) / kTableLfoRise, 0.0, 1.0);
    }

    const double amp = b.amp_settled ? amp_held : envelope_tick(voice.amp_env);
    const double filt = b.filt_read ? envelope_tick(voice.filt_env) : 0.0;
    const double wave = b.wave_read ? envelope_tick(voice.wave_env) : 0.0;

    if (c % kTablePitchEvery == 1) {
      const double cents = b.lfo_cents * lfo + b.bend_cents;
      voice.freq1 = b.note_hz * b.tuning * std::exp2((s.tune + cents) / 1200.0);
      voice.freq2 = b.note_hz * b.tuning * std::exp2((cents + s.detune + s.tune) / 1200.0);
      // The lower bound first, then the upper: below 44.45 Hz of rate the
      // top is under 20 Hz and wins.
      const double octaves = b.envelope_octaves * filt + b.key_octaves + b.velocity_octaves;
      double cutoff = clamp_to(s.cutoff * std::exp2(octaves), kTableLowestCutoff, b.top);
      double x = clamp_to(std::log(cutoff / kTableLowestCutoff) / log_span, 0.0, 1.0);
      x = common::round_half_away(x * dac_steps) / dac_steps;
      cutoff = std::fmin(kTableLowestCutoff * std::pow(kTableCutoffSpan, x), b.top);
      voice.filter_g = std::tan(std::numbers::pi * cutoff / rate);
      g = voice.filter_g;
      big_g = g / (1.0 + g);
      g2 = big_g * big_g;
      g3 = g2 * big_g;
      g4 = g3 * big_g;
      const double f1 = std::fmax(voice.freq1, 0.0);
      inc1 = f1 / rate;
      inc2 = std::fmax(voice.freq2, 0.0) / rate;
      sub_inc = f1 * 0.5 / rate;
    }

    const bool cycle_point = c % kTableCycleEvery == 1;
    if (cycle_point || !voice.osc1.built || !voice.osc2.built) {
      const double position =
          clamp_to(s.wave + s.wave_env * wave * kTableMostWave + s.wave_lfo * lfo * 31.5, 0.0, kTableMostWave);
      if (cycle_point || !voice.osc1.built) {
        table_refresh_cycle(voice.osc1, s.table, position, table_harmonic_count(b.top, std::fmax(voice.freq1, 0.0)),
                            nullptr);
      }
      if (cycle_point || !voice.osc2.built) {
        table_refresh_cycle(voice.osc2, s.table, position, table_harmonic_count(b.top, std::fmax(voice.freq2, 0.0)),
                            &voice.osc1);
      }
    }
    const float s1 = table_read_cycle(voice.osc1, inc1);
    const float s2 = table_read_cycle(voice.osc2, inc2);

    // A silent sub-oscillator adds an exact 0: its sine is not needed.
    const double s3 = sub_on ? voice_sin_turns(voice.sub_phase, exact) : 0.0;
    voice.sub_phase += sub_inc;
    if (voice.sub_phase >= 1.0) voice.sub_phase -= std::floor(voice.sub_phase);

    voice.rng = lcg_next(voice.rng);
    const double s4 = lcg_signed(voice.rng);

    const double m = (static_cast<double>(s1) + static_cast<double>(s2)) * s.osc_level * 0.5 + s3 * s.sub_level +
                     s4 * s.noise_level;
    const double k = kTableResonanceMost * clamp_to(s.resonance + s.res_env * filt, 0.0, 1.0);
    step = TableFilterStep{m * b.mix_gain * b.drive_gain * kTableFilterInput, k, amp, g, big_g, g2, g3, g4};
  }
  if (!steps.empty()) voice.amp_level = steps.back().amp;
}

// The filters of a group of voices over one stretch, each sample's voices
// side by side: each voice's filter waits on its own last sample only, so
// the group's chains overlap. Each adds into `out` in the group's order, as
// one voice after another would.
template <std::size_t Group>
void table_filters(std::span<TableVoice* const> voices, const std::array<TableSteps, Group>& steps, std::size_t length,
                   bool slope24, double makeup, bool exact, float* out) {
  std::array<std::array<double, 4>, Group> z;
  for (std::size_t v = 0; v < Group; ++v) z[v] = voices[v]->filter;
  for (std::size_t n = 0; n < length; ++n) {
    float sum = out[n];
    for (std::size_t v = 0; v < Group; ++v) {
      const TableFilterStep& step = steps[v][n];
      std::array<double, 4>& zv = z[v];
      const double feedback = (step.g3 * zv[0] + step.g2 * zv[1] + step.big_g * zv[2] + zv[3]) / (1.0 + step.g);
      double input = voice_tanh((step.drive - step.k * feedback) / (1.0 + step.k * step.g4), exact);
      double second = 0.0;
      for (std::size_t j = 0; j < 4; ++j) {
        const double d = (input - zv[j]) * step.big_g;
        const double y = zv[j] + d;
        zv[j] = y + d;
        input = y;
        if (j == 1) second = y;
      }
      const double filtered = slope24 ? input : second;
      const double output = filtered * makeup / kTableFilterInput * step.amp * kTableOutputShare;
      sum += static_cast<float>(output);
    }
    out[n] = sum;
  }
  for (std::size_t v = 0; v < Group; ++v) voices[v]->filter = z[v];
}

// Envelopes not ticked for the call, moved on by its length.
void table_envelopes_catch_up(TableVoice& voice, const TableBlock& b, std::size_t frames) {
  if (b.amp_settled) envelope_advance(voice.amp_env, frames);
  if (!b.filt_read) envelope_advance(voice.filt_env, frames);
  if (!b.wave_read) envelope_advance(voice.wave_env, frames);
}

template <std::uint64_t Shape, std::size_t Group>
void table_render_group(std::span<TableVoice* const> voices, std::span<const double> note_hz, const TableSettings& s,
                        std::span<float> buffer) {
  const bool exact = exact_formulas();
  const double makeup = 1.0 + 0.5 * s.resonance * kTableResonanceMost;
  std::array<TableBlock, Group> blocks;
  for (std::size_t v = 0; v < Group; ++v) blocks[v] = table_block(*voices[v], s, note_hz[v]);
  std::array<TableSteps, Group> steps;
  for (std::size_t start = 0; start < buffer.size(); start += kTableStretch) {
    const std::size_t length = std::min(kTableStretch, buffer.size() - start);
    for (std::size_t v = 0; v < Group; ++v) {
      table_sources<Shape>(*voices[v], s, blocks[v], exact, std::span<TableFilterStep>(steps[v]).first(length));
    }
    table_filters<Group>(voices, steps, length, s.slope24, makeup, exact, buffer.data() + start);
  }
  for (std::size_t v = 0; v < Group; ++v) table_envelopes_catch_up(*voices[v], blocks[v], buffer.size());
}

template <std::uint64_t Shape>
void table_render_shape(std::span<TableVoice* const> voices, std::span<const double> note_hz, const TableSettings& s,
                        std::span<float> buffer) {
  while (!voices.empty()) {
    const std::size_t group = std::min(voices.size(), kTableVoiceGroup);
    switch (group) {
      case 1: table_render_group<Shape, 1>(voices, note_hz, s, buffer); break;
      case 2: table_render_group<Shape, 2>(voices, note_hz, s, buffer); break;
      case 3: table_render_group<Shape, 3>(voices, note_hz, s, buffer); break;
      default: table_render_group<Shape, 4>(voices, note_hz, s, buffer); break;
    }
    voices = voices.subspan(group);
    note_hz = note_hz.subspan(group);
  }
}

}  // namespace

TableVoice table_voice_init(double note, double sample_rate, const TableSettings& settings, std::uint64_t slot,
                            std::uint64_t note_count, double velocity) {
  TableVoice voice;
  table_envelope_start(voice.amp_env, settings.amp_adsr, sample_rate);
  table_envelope_start(voice.filt_env, settings.filt_adsr, sample_rate);
  table_envelope_start(voice.wave_env, settings.wave_adsr, sample_rate);
  voice.note = note;
  voice.slot = slot;
  voice.velocity = velocity;
  voice.sample_rate = sample_rate;
  voice.gate = true;
  // The seed mixes the note count and the key in 32-bit wrapping
  // arithmetic; the key saturates rather than wrap for a note outside it.
  const std::uint32_t key = common::saturating_nearest<std::uint32_t>(note);
  const auto count = static_cast<std::uint32_t>(note_count);
  voice.rng = lcg_next((count * 40503u) ^ (key * 2654435761u) ^ 0x2545F491u);
  voice.sh_value = lcg_signed(voice.rng);
  return voice;
}

void table_voices_render(std::span<TableVoice* const> voices, std::span<const double> note_hz,
                         const TableSettings& s, std::span<float> buffer) {
  for (TableVoice* voice : voices) {
    const double rate = voice->sample_rate;
    table_envelope_follow(voice->amp_env, s.amp_adsr, rate);
    table_envelope_follow(voice->filt_env, s.filt_adsr, rate);
    table_envelope_follow(voice->wave_env, s.wave_adsr, rate);
  }
  if (buffer.empty()) return;
  switch (s.lfo_shape) {
    case 0: table_render_shape<0>(voices, note_hz, s, buffer); break;
    case 1: table_render_shape<1>(voices, note_hz, s, buffer); break;
    case 2: table_render_shape<2>(voices, note_hz, s, buffer); break;
    default: table_render_shape<3>(voices, note_hz, s, buffer); break;
  }
}

void table_voice_render(TableVoice& voice, const TableSettings& s, double note_hz, std::span<float> buffer) {
  TableVoice* const one = &voice;
  table_voices_render(std::span<TableVoice* const>(&one, 1), std::span<const double>(&note_hz, 1), s, buffer);
}

void table_voice_restart(TableVoice& voice) {
  for (VoiceEnvelope* envelope : {&voice.amp_env, &voice.filt_env, &voice.wave_env}) {
    envelope->stage = kStageAttack;
    envelope->counter = 0;
    envelope->attack_from = 0.0;
  }
  voice.samples = 0;
}

void table_voice_release(TableVoice& voice) {
  voice.gate = false;
  envelope_release(voice.amp_env);
  envelope_release(voice.filt_env);
  envelope_release(voice.wave_env);
}

}  // namespace engine
