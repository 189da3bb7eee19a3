#include "engine/src/models/generic/voice/wave.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string_view>

#include "common/saturating.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/dsp/fast_math.h"
#include "engine/src/dsp/voice_filters.h"
#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/models/generic/voice/envelope_power_run.h"
#include "engine/src/voices/render_design.h"
#include "engine/src/voices/voices.h"
#include "engine/src/voices/wave.h"

namespace engine {
namespace {

// The centre of the stereo field: DCO 1 and the noise sit here, and DCO 2
// and 3 too while the spread is nothing (sin pi/4 rounds one below it).
constexpr double kWaveCentre = 0.7071067811865476;
// A spread or pan member below this is taken as an exact 0.
constexpr double kWaveTinyGain = 1e-12;
constexpr double kWaveBaseQ = 0.70710678;
constexpr double kWaveQSpan = 5.65685425898476;
// The filter's cutoff, in octaves, may move this far before its design is
// computed again: a settling envelope moves it a little every sample for
// seconds, and a part in 1e7 of an octave (7e-8 of the cutoff) keeps even a
// full resonance swept by a full envelope 25 dB inside its allowed error.
constexpr double kWaveCutoffOctavesHeld = 1e-7;

// Every control the render reads, as read; the cutoff and resonance already
// through their tapers and the circuit's calibration. Both forms of the
// settings fill one of these, so they map it alike.
struct WaveReadings {
  bool oscillator = false;
  double sustain = 0.0, release = 0.0, env2_sustain = 0.0, env2_release = 0.0;
  double wenv_sustain = 0.0, wenv_release = 0.0;
  double tuning = 0.0, table = 0.0, wave_pos = 0.0, wave_env = 0.0, wave_lfo = 0.0, detune = 0.0;
  double mix_dco1 = 0.0, mix_dco2 = 0.0, mix_dco3 = 0.0, noise_level = 0.0, spread = 0.0, pan = 0.0;
  double cutoff_hz = 20.0, resonance = 0.0;
  double filter_env = 0.0, filter_key = 0.0, filter_drive = 0.0, filter_slope = 0.0, volume = 0.0;
  double lfo_wave = 0.0, lfo_rate = 0.0, lfo_depth = 0.0, lfo_delay = 0.0;
};

double wave_unit(double v) { return std::clamp(v, 0.0, 1.0); }
double wave_signed_unit(double v) { return std::clamp(v, -1.0, 1.0); }
double wave_gain(double v) { return std::abs(v) < kWaveTinyGain ? 0.0 : v; }

std::uint64_t wave_position(double v, std::uint64_t top) {
  return std::min(common::saturating_nearest<std::uint64_t>(v), top);
}

WaveCallSettings wave_settings_from(const WaveReadings& r, const CircuitCharacter& character) {
  WaveCallSettings s;
  s.silent = !r.oscillator ||
             !(r.mix_dco1 > 0.0 || r.mix_dco2 > 0.0 || r.mix_dco3 > 0.0 || r.noise_level > 0.0);
  s.amp_sustain = wave_unit(r.sustain);
  s.amp_release = r.release;
  s.env2_sustain = wave_unit(r.env2_sustain);
  s.env2_release = r.env2_release;
  s.wenv_sustain = wave_unit(r.wenv_sustain);
  s.wenv_release = r.wenv_release;
  s.pitch_factor = std::exp2((r.tuning + character.detune_cents) / 1200.0);
  s.table = wave_position(r.table, 31);
  s.wave_pos = std::clamp(r.wave_pos, 0.0, 63.0);
  s.wave_env_depth = wave_signed_unit(r.wave_env) * 63.0;
  s.wave_lfo_depth = wave_unit(r.wave_lfo) * 31.5;
  s.detune_ratio = std::exp2(r.detune / 1200.0);
  s.m1 = wave_unit(r.mix_dco1);
  s.m2 = wave_unit(r.mix_dco2);
  s.m3 = wave_unit(r.mix_dco3);
  s.mn = wave_unit(r.noise_level);
  s.mix_gain = 1.0 / std::max(s.m1 + s.m2 + s.m3 + s.mn, 1.0);
  const double spread = wave_unit(r.spread);
  if (spread == 0.0) {
    s.dco2_left = s.dco2_right = s.dco3_left = s.dco3_right = kWaveCentre;
  } else {
    const double theta2 = (1.0 + spread) * std::numbers::pi / 4.0;
    const double theta3 = (1.0 - spread) * std::numbers::pi / 4.0;
    s.dco2_left = wave_gain(std::cos(theta2));
    s.dco2_right = wave_gain(std::sin(theta2));
    s.dco3_left = wave_gain(std::cos(theta3));
    s.dco3_right = wave_gain(std::sin(theta3));
  }
  const double pan = wave_signed_unit(r.pan);
  if (pan != 0.0) {
    const double phi = (pan + 1.0) * std::numbers::pi / 4.0;
    s.pan_left = std::numbers::sqrt2 * wave_gain(std::cos(phi));
    s.pan_right = std::numbers::sqrt2 * wave_gain(std::sin(phi));
  }
  s.cutoff_hz = r.cutoff_hz;
  const double resonance = (1.0 - character.resonance_loss) * r.resonance;
  s.q = std::isfinite(resonance) ? kWaveBaseQ * std::pow(kWaveQSpan, std::clamp(resonance, 0.0, 1.0))
                                 : kWaveBaseQ;
  s.filter_env_octaves = wave_signed_unit(r.filter_env) * 5.0;
  s.key_follow = wave_unit(r.filter_key);
  s.drive = wave_unit(r.filter_drive);
  s.drive_gain = 4.0 * s.drive + 1.0;
  s.drive_norm = s.drive / std::tanh(s.drive_gain);
  s.four_pole = r.filter_slope >= 0.5;
  s.volume = wave_unit(r.volume);
  s.lfo_wave = wave_position(r.lfo_wave, 3);
  s.lfo_rate = r.lfo_rate;
  s.lfo_depth = wave_unit(r.lfo_depth);
  s.lfo_delay = std::fmax(r.lfo_delay, 0.0);
  s.wobble_hz = character.vibrato_rate;
  s.wobble_cents = character.vibrato_depth;
  s.bleed = character.amp_bleed;
  s.dropout_period = character.dropout_period;
  s.dropout_length = character.dropout_width;
  return s;
}

// One section of the low-pass on both channels, a lane each (left, right):
// the coefficients shared by all four sections of a sample, the memories
// the lanes' own. Each lane does the scalar section's operations in its
// order.
struct WaveSectionPair {
  DoublePair x1{}, x2{}, y1{}, y2{};
};
using WaveFilterPair = std::array<WaveSectionPair, 2>;

FAST_MATH_INLINE DoublePair wave_section_tick(const VoiceBiquad& c, WaveSectionPair& m, DoublePair x) {
  const DoublePair y = c.b0 * x + c.b1 * m.x1 + c.b2 * m.x2 - c.a1 * m.y1 - c.a2 * m.y2;
  m.x2 = m.x1;
  m.x1 = x;
  m.y2 = m.y1;
  m.y1 = y;
  return y;
}

// The voice's two channels' sections into lanes, and back.
WaveFilterPair wave_filter_lanes(const std::array<std::array<VoiceBiquad, 2>, 2>& filters) {
  WaveFilterPair lanes;
  for (std::size_t k = 0; k < 2; ++k) {
    const VoiceBiquad& l = filters[0][k];
    const VoiceBiquad& r = filters[1][k];
    lanes[k] = WaveSectionPair{DoublePair{l.x1, r.x1}, DoublePair{l.x2, r.x2}, DoublePair{l.y1, r.y1},
                               DoublePair{l.y2, r.y2}};
  }
  return lanes;
}
void wave_filter_store(const WaveFilterPair& lanes, std::array<std::array<VoiceBiquad, 2>, 2>& filters) {
  for (std::size_t k = 0; k < 2; ++k) {
    for (std::size_t c = 0; c < 2; ++c) {
      VoiceBiquad& m = filters[c][k];
      m.x1 = lanes[k].x1[c];
      m.x2 = lanes[k].x2[c];
      m.y1 = lanes[k].y1[c];
      m.y2 = lanes[k].y2[c];
    }
  }
}

double wave_lfo_shape(std::uint64_t shape, double p, double held, bool exact) {
  switch (shape) {
    case 0:
      return voice_sin_turns(p, exact);
    case 1:
      return p < 0.25 ? 4.0 * p : p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0;
    case 2:
      return std::fmod(p + 0.5, 1.0) * 2.0 - 1.0;
    default:
      return held;
  }
}

// The low-pass section's design from t = tan(w0 / 2), where cos w0 and
// sin w0 are (1 - t^2) / (1 + t^2) and 2t / (1 + t^2): scaled by 1 + t^2
// its coefficients are polynomials in t, whose DC gain is 1 without the
// correction the library's cosine needs. `pi_over_rate` is pi / rate; fc
// lies in [20, 0.45 rate] and q in [0.5, 8], as biquad_design holds them.
FAST_MATH_INLINE void wave_low_pass_near(VoiceBiquad& c, double fc, double inverse_q, double pi_over_rate) {
  const double t = tan_near(fc * pi_over_rate);
  const double t2 = t * t;
  const double p = 1.0 + t2;
  const double k = t * inverse_q;
  const double scale = 1.0 / (p + k);
  c.b0 = t2 * scale;
  c.b1 = 2.0 * t2 * scale;
  c.b2 = c.b0;
  c.a1 = -2.0 * (1.0 - t2) * scale;
  c.a2 = (p - k) * scale;
}

// wave_read for a phase in [0, 1), to the bit: there the cycle is the
// phase, its floor the truncation, and the two positions' reads share the
// lanes of a pair.
FAST_MATH_INLINE double wave_read_in_cycle(const WaveSet& set, std::size_t band, const WaveBlend& blend,
                                           double phase) {
  const double v = phase * 2048.0;
  const auto i = static_cast<std::size_t>(v);
  const std::size_t j = (i + 1) % kWaveTableSize;
  const double t = v - static_cast<double>(i);
  const WaveCycle& first = set.slots[band + blend.first * kWaveBands];
  if (!blend.both) return wave_slot_read(first, i, j, t);
  const WaveCycle& second = set.slots[band + blend.second * kWaveBands];
  const DoublePair below{first[i], second[i]};
  const DoublePair above{first[j], second[j]};
  const DoublePair y = above * t + below * (1.0 - t);
  return y[1] * blend.mix + y[0] * (1.0 - blend.mix);
}

std::uint32_t wave_lcg(std::uint32_t x) { return x * 1664525u + 1013904223u; }
double wave_lcg_signed(std::uint32_t x) { return static_cast<double>(x >> 8) * 0x1p-24 * 2.0 - 1.0; }

// A phase step held to [0, 0.5] cycles a sample; NaN gives 0.
double wave_step(double step) { return std::min(std::max(0.0, step), 0.5); }

// What the channels' drive, filter and amplifier read in a call.
struct WaveChannelCall {
  const WaveCallSettings& s;
  const VoiceBiquad& coefficients;
  double dry = 0.0;
  bool exact = false;
  bool bleed = false;
};

// One channel's amplifier after its filter.
FAST_MATH_INLINE double wave_channel_out(const WaveChannelCall& c, double y, double pan, double amp,
                                         bool dropped) {
  if (dropped) return 0.0;
  const double shaped = pan * amp * y * c.s.volume;
  return c.bleed ? shaped + c.s.bleed * y : shaped;
}

// One sample of both channels (left, right) driven.
FAST_MATH_INLINE DoublePair wave_drive(const WaveChannelCall& c, DoublePair in) {
  const WaveCallSettings& s = c.s;
  const DoublePair shaped = c.exact ? DoublePair{std::tanh(s.drive_gain * in[0]), std::tanh(s.drive_gain * in[1])}
                                    : tanh_near(s.drive_gain * in);
  return shaped * s.drive_norm + in * c.dry;
}

// One driven sample of both channels through their sections in lanes,
// then their amplifiers.
struct WaveStereo {
  double left = 0.0;
  double right = 0.0;
};
FAST_MATH_INLINE WaveStereo wave_channels_tick(const WaveChannelCall& c, WaveFilterPair& lanes, DoublePair u,
                                               double amp, bool dropped) {
  const WaveCallSettings& s = c.s;
  const DoublePair y1 = wave_section_tick(c.coefficients, lanes[0], u);
  const DoublePair y2 = wave_section_tick(c.coefficients, lanes[1], y1);
  const DoublePair y = s.four_pole ? y2 : y1;
  return {wave_channel_out(c, y[0], s.pan_left, amp, dropped),
          wave_channel_out(c, y[1], s.pan_right, amp, dropped)};
}

std::size_t wave_design_render(const DesignRender& render, GenericVoice& voice, std::span<float> out,
                               std::span<float> right) {
  const auto* binding = render.binding.model_voice_as<WaveVoiceBinding>();
  if (binding == nullptr || !voice.wave) {
    std::fill(out.begin(), out.end(), 0.0F);
    return out.size();
  }
  const WaveCallSettings settings = wave_call_settings(*binding, render.values, render.character);
  return wave_voice_render(settings, note_frequency(render.binding.voice, render.values, voice.note),
                           voice, out, right);
}

std::shared_ptr<const ModelVoiceBinding> wave_bind(const EngineDesign& design, const TrimmedSlots& values) {
  return std::make_shared<const WaveVoiceBinding>(design, values);
}

}  // namespace

WaveVoiceBinding::WaveVoiceBinding(const EngineDesign& design, const TrimmedSlots& values)
    : ModelVoiceBinding(kModel),
      oscillator(has_feature(design, "oscillator")),
      sustain(values.slot("sustain")),
      release(values.slot("release")),
      env2_sustain(values.slot("envelope2_sustain")),
      env2_release(values.slot("envelope2_release")),
      wenv_sustain(values.slot("wenv_sustain")),
      wenv_release(values.slot("wenv_release")),
      tuning(values.slot("tuning")),
      table(values.slot("table")),
      wave_pos(values.slot("wave_pos")),
      wave_env(values.slot("wave_env")),
      wave_lfo(values.slot("wave_lfo")),
      detune(values.slot("detune")),
      mix_dco1(values.slot("mix_dco1")),
      mix_dco2(values.slot("mix_dco2")),
      mix_dco3(values.slot("mix_dco3")),
      noise_level(values.slot("noise_level")),
      spread(values.slot("spread")),
      pan(values.slot("pan")),
      filter_env(values.slot("filter_env")),
      filter_key(values.slot("filter_key")),
      filter_drive(values.slot("filter_drive")),
      filter_slope(values.slot("filter_slope")),
      volume(values.slot("volume")),
      lfo_wave(values.slot("lfo_wave")),
      lfo_rate(values.slot("lfo_rate")),
      lfo_depth(values.slot("lfo_depth")),
      lfo_delay(values.slot("lfo_delay")),
      cutoff{values.slot("cutoff"), taper_code_of(design.tapers, "cutoff")},
      resonance{values.slot("resonance"), taper_code_of(design.tapers, "resonance")} {}

WaveCallSettings wave_call_settings(const WaveVoiceBinding& b, const TrimmedSlots& values,
                                    const CircuitCharacter& character) {
  const auto v = [&](std::optional<std::size_t> slot) { return values.value(slot); };
  WaveReadings r;
  r.oscillator = b.oscillator;
  r.sustain = v(b.sustain);
  r.release = v(b.release);
  r.env2_sustain = v(b.env2_sustain);
  r.env2_release = v(b.env2_release);
  r.wenv_sustain = v(b.wenv_sustain);
  r.wenv_release = v(b.wenv_release);
  r.tuning = v(b.tuning);
  r.table = v(b.table);
  r.wave_pos = v(b.wave_pos);
  r.wave_env = v(b.wave_env);
  r.wave_lfo = v(b.wave_lfo);
  r.detune = v(b.detune);
  r.mix_dco1 = v(b.mix_dco1);
  r.mix_dco2 = v(b.mix_dco2);
  r.mix_dco3 = v(b.mix_dco3);
  r.noise_level = v(b.noise_level);
  r.spread = v(b.spread);
  r.pan = v(b.pan);
  r.cutoff_hz = knob_cutoff_hz(scaled_knob(b.cutoff, values, character, "cutoff"));
  r.resonance = scaled_knob(b.resonance, values, character, "resonance");
  r.filter_env = v(b.filter_env);
  r.filter_key = v(b.filter_key);
  r.filter_drive = v(b.filter_drive);
  r.filter_slope = v(b.filter_slope);
  r.volume = v(b.volume);
  r.lfo_wave = v(b.lfo_wave);
  r.lfo_rate = v(b.lfo_rate);
  r.lfo_depth = v(b.lfo_depth);
  r.lfo_delay = v(b.lfo_delay);
  return wave_settings_from(r, character);
}

WaveCallSettings wave_call_settings(const EngineDesign& design, const ControlValues& values,
                                    const CircuitCharacter& character) {
  const auto v = [&](std::string_view name) { return control_value(design.controls, name, values); };
  const KnobCalibration calibration = character_calibration(character);
  WaveReadings r;
  r.oscillator = has_feature(design, "oscillator");
  r.sustain = v("sustain");
  r.release = v("release");
  r.env2_sustain = v("envelope2_sustain");
  r.env2_release = v("envelope2_release");
  r.wenv_sustain = v("wenv_sustain");
  r.wenv_release = v("wenv_release");
  r.tuning = v("tuning");
  r.table = v("table");
  r.wave_pos = v("wave_pos");
  r.wave_env = v("wave_env");
  r.wave_lfo = v("wave_lfo");
  r.detune = v("detune");
  r.mix_dco1 = v("mix_dco1");
  r.mix_dco2 = v("mix_dco2");
  r.mix_dco3 = v("mix_dco3");
  r.noise_level = v("noise_level");
  r.spread = v("spread");
  r.pan = v("pan");
  r.cutoff_hz = cutoff_setting(design, &calibration, values);
  r.resonance = read_scaled_control(reader_view(design), values, &calibration, "resonance");
  r.filter_env = v("filter_env");
  r.filter_key = v("filter_key");
  r.filter_drive = v("filter_drive");
  r.filter_slope = v("filter_slope");
  r.volume = v("volume");
  r.lfo_wave = v("lfo_wave");
  r.lfo_rate = v("lfo_rate");
  r.lfo_depth = v("lfo_depth");
  r.lfo_delay = v("lfo_delay");
  return wave_settings_from(r, character);
}

std::size_t wave_voice_render(const WaveCallSettings& s, double note_hz, GenericVoice& voice,
                              std::span<float> left, std::span<float> right) {
  const std::size_t frames = left.size();
  if (!voice.wave) {
    std::fill(left.begin(), left.end(), 0.0F);
    return frames;
  }
  WaveState& state = *voice.wave;
  const double rate = voice.rate;

  voice.amp_env.sustain = s.amp_sustain;
  voice.amp_env.release = tenth_time_constant(s.amp_release * rate);
  voice.mod_env.sustain = s.env2_sustain;
  voice.mod_env.release = tenth_time_constant(s.env2_release * rate);
  state.env.sustain = s.wenv_sustain;
  state.env.release = tenth_time_constant(s.wenv_release * rate);
  // The wave envelope hears of the note-off here, once.
  if (!voice.gate && !state.env_released) {
    if (state.env.stage != kStageIdle) {
      state.env.stage = kStageRelease;
      state.env.counter = 0;
      state.env.release_from = std::max(state.env.level, 0.0);
    }
    state.env_released = true;
  }
  voice.target_hz = note_hz * s.pitch_factor;

  if (s.silent) {
    std::fill(left.begin(), left.end(), 0.0F);
    std::fill(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(frames), 0.0F);
    voice.sample_counter += frames;
    return frames;
  }

  const double lfo_step = s.lfo_rate / rate;
  const double wobble_turn = 2.0 * std::numbers::pi * s.wobble_hz;
  const bool wobble = s.wobble_cents > 0.0;
  const bool dropout = s.dropout_length > 0.0;
  const bool bleed = s.bleed > 0.0;
  const double key_octaves = (voice.note - 60.0) * s.key_follow / 12.0;
  const double fmax = 0.45 * rate;
  const double dry = 1.0 - s.drive;
  const bool exact = exact_formulas();
  // The faster forms' constants: the steps by the rate's reciprocal, the
  // vibrato's octaves by one product, the filter designed from pi / rate.
  const double per_sample = 1.0 / rate;
  const double vibrato_octaves = s.lfo_depth * 100.0 / 1200.0;
  const double pi_over_rate = std::numbers::pi / rate;
  const double inverse_q = 1.0 / std::clamp(s.q, 0.5, 8.0);
  // The time is read by the LFO's fade and the dropout only. The fade is
  // whole from twice the delay on, and n / rate rounds monotonically, so a
  // call that starts there fades nowhere.
  const bool fading =
      s.lfo_delay != 0.0 && static_cast<double>(voice.sample_counter) / rate < 2.0 * s.lfo_delay;
  // The cutoff's power and the filter design change only when their inputs
  // do; the last inputs and results are kept.
  double last_env2 = std::numeric_limits<double>::quiet_NaN();
  double cutoff_factor = 1.0;
  double last_octaves = std::numeric_limits<double>::quiet_NaN();
  const double cutoff_held = exact ? 0.0 : kWaveCutoffOctavesHeld;
  double last_fc = std::numeric_limits<double>::quiet_NaN();
  VoiceBiquad coefficients;
  const WaveChannelCall channel{s, coefficients, dry, exact, bleed};
  // Each oscillator's band is found again only when its step leaves the
  // span it is known for. The set is asked for once a call: one the drain
  // publishes meanwhile plays from the next call.
  const WaveSet* set = wave_select(state, s.table);
  WaveFilterPair lanes = wave_filter_lanes(state.filters);
  EnvelopePowerRun wave_env = envelope_power_run(state.env, exact);
  EnvelopePowerRun env2_env = envelope_power_run(voice.mod_env, exact);
  EnvelopePowerRun amp_env = envelope_power_run(voice.amp_env, exact);
  // A phase in its cycle stays there: a step is at most half a cycle and
  // the wrap's subtraction is exact.
  bool in_cycle = true;
  for (const double phase : state.dco_phase) in_cycle = in_cycle && phase >= 0.0 && phase < 1.0;

  // A call runs in chunks, each pass by pass over its samples: the glide's
  // pitches; the LFO and the vibrato's powers; the sources, mix and
  // controls; the drive; then the filter and amplifier. Within a pass the
  // samples share only short chains (phases, envelopes, the filter's
  // memories), so the processor overlaps them instead of waiting through
  // one long chain of steps a sample.
  constexpr std::size_t kChunk = 64;
  std::array<double, kChunk> pitches;
  std::array<double, kChunk> lfos;
  // The vibrato's octaves, then their powers: the chunk is even, so an odd
  // count's last pair still lies inside.
  std::array<double, kChunk> vibratos{};
  std::array<DoublePair, kChunk> mixed;
  std::array<double, kChunk> amps;
  std::array<double, kChunk> cutoffs;
  std::array<bool, kChunk> drops;
  for (std::size_t from = 0; from < frames; from += kChunk) {
    const std::size_t count = std::min(kChunk, frames - from);
    // The glide's pitches, one call a sample only while it glides.
    if (voice.gliding) {
      for (std::size_t m = 0; m < count; ++m) {
        glide_tick(voice);
        pitches[m] = voice.current_hz;
      }
    } else {
      voice.current_hz = voice.target_hz;
      std::fill_n(pitches.begin(), count, voice.current_hz);
    }
    for (std::size_t m = 0; m < count; ++m) {
      state.lfo_phase += lfo_step;
      if (state.lfo_phase >= 1.0) {
        state.lfo_phase -= std::floor(state.lfo_phase);
        state.hold_rng = wave_lcg(state.hold_rng);
        state.lfo_held = wave_lcg_signed(state.hold_rng);
      }
      double fade = 1.0;
      // From twice the delay on the ratio is at least 1 (the subtraction and
      // the division round monotonically), so the fade is whole.
      if (fading) {
        const double t = static_cast<double>(voice.sample_counter + m) / rate;
        if (t < 2.0 * s.lfo_delay) fade = t < s.lfo_delay ? 0.0 : std::min((t - s.lfo_delay) / s.lfo_delay, 1.0);
      }
      lfos[m] = fade * wave_lfo_shape(s.lfo_wave, state.lfo_phase, state.lfo_held, exact);
      vibratos[m] = exact ? lfos[m] * s.lfo_depth * 100.0 / 1200.0 : lfos[m] * vibrato_octaves;
    }
    // The vibrato's powers, two samples' at a time in the lanes of a pair.
    if (exact) {
      for (std::size_t m = 0; m < count; ++m) vibratos[m] = std::exp2(vibratos[m]);
    } else {
      for (std::size_t m = 0; m < count; m += 2) {
        const DoublePair power = exp2_near(DoublePair{vibratos[m], vibratos[m + 1]});
        vibratos[m] = power[0];
        vibratos[m + 1] = power[1];
      }
    }
    for (std::size_t m = 0; m < count; ++m) {
      const std::uint64_t n = voice.sample_counter;
      voice.sample_counter += 1;
      const double t = dropout ? static_cast<double>(n) / rate : 0.0;
      voice.seed = wave_lcg(voice.seed);
      const double w = wave_lcg_signed(voice.seed);
      const double lfo = lfos[m];
      const double wave_level = envelope_power_tick(wave_env);
      const double position =
          std::min(std::max(0.0, wave_level * s.wave_env_depth + s.wave_pos + lfo * s.wave_lfo_depth), 63.0);

      double f = pitches[m];
      if (wobble) f = f * std::exp2(std::sin(wobble_turn * static_cast<double>(n) / rate) * s.wobble_cents / 1200.0);
      f = f * vibratos[m];
      // Half the first step is (0.5 f) / rate exactly: halving is exact for
      // every pitch but a subnormal one.
      const double step = exact ? f / rate : f * per_sample;
      const double detuned = exact ? s.detune_ratio * f / rate : s.detune_ratio * f * per_sample;
      const std::array<double, 3> steps{wave_step(step), wave_step(detuned), wave_step(0.5 * step)};
      std::array<double, 3> dco{};
      if (set != nullptr) {
        const WaveBlend blend = wave_blend(position);
        for (std::size_t k = 0; k < 3; ++k) {
          const std::size_t band = wave_band_spanned(state.bands, *set, k, steps[k]);
          dco[k] = in_cycle ? wave_read_in_cycle(*set, band, blend, state.dco_phase[k])
                            : wave_read(*set, band, blend, state.dco_phase[k]);
        }
      }
      for (std::size_t k = 0; k < 3; ++k) {
        const double next = state.dco_phase[k] + steps[k];
        state.dco_phase[k] = next >= 1.0 ? next - 1.0 : next;
      }

      const double env2 = envelope_power_tick(env2_env);
      if (!(env2 == last_env2)) {
        const double octaves = env2 * s.filter_env_octaves + key_octaves;
        if (!(std::abs(octaves - last_octaves) <= cutoff_held)) {
          last_octaves = octaves;
          cutoff_factor = exact ? std::exp2(octaves) : exp2_near(octaves);
        }
        last_env2 = env2;
      }
      const double amp = envelope_power_tick(amp_env);

      const double noise = w * s.mn * kWaveCentre;
      const double centre = dco[0] * s.m1 * kWaveCentre;
      const double in_left =
          (noise + (dco[2] * s.m3 * s.dco3_left + (centre + dco[1] * s.m2 * s.dco2_left))) * s.mix_gain;
      const double in_right =
          (noise + (dco[2] * s.m3 * s.dco3_right + (centre + dco[1] * s.m2 * s.dco2_right))) * s.mix_gain;

      mixed[m] = DoublePair{in_left, in_right};
      amps[m] = amp;
      cutoffs[m] = std::min(fmax, std::max(20.0, cutoff_factor * s.cutoff_hz));
      drops[m] = dropout && std::fmod(t, s.dropout_period) < s.dropout_length;
    }
    for (std::size_t m = 0; m < count; ++m) mixed[m] = wave_drive(channel, mixed[m]);
    for (std::size_t m = 0; m < count; ++m) {
      const double fc = cutoffs[m];
      if (!(fc == last_fc)) {
        last_fc = fc;
        if (exact) {
          biquad_design(coefficients, fc, s.q, rate, kBiquadLowPass);
        } else {
          wave_low_pass_near(coefficients, fc, inverse_q, pi_over_rate);
        }
      }
      const WaveStereo out = wave_channels_tick(channel, lanes, mixed[m], amps[m], drops[m]);
      const double out_left = out.left;
      const double out_right = out.right;
      if (std::abs(out_left) > 1.0 || std::abs(out_right) > 1.0) voice.clip_count += 1;
      const auto l = static_cast<float>(std::clamp(out_left, -1.0, 1.0));
      const auto r = static_cast<float>(std::clamp(out_right, -1.0, 1.0));
      right[from + m] = r;
      left[from + m] = (l + r) * 0.5F;
    }
  }
  wave_filter_store(lanes, state.filters);
  if (!std::isnan(last_fc)) {
    for (auto& sections : state.filters) {
      for (VoiceBiquad& section : sections) {
        section.b0 = coefficients.b0;
        section.b1 = coefficients.b1;
        section.b2 = coefficients.b2;
        section.a1 = coefficients.a1;
        section.a2 = coefficients.a2;
      }
    }
  }
  return frames;
}

VoiceModelEntry wave_voice_model() { return VoiceModelEntry{wave_design_render, wave_bind, nullptr}; }

}  // namespace engine
