/*
 * Holds the kit's voice table, built at compile time, and the functions that synthesise its
 * voices. A row ties a note and an id to a render and a finished test, so the runtime can play a
 * voice through its spec alone. A render returns one sample per call and advances phases, filters
 * and noise kept in the voice, so it must run once per frame, in time order. Filter coefficients
 * are worked out at a voice's first frame, which relies on its state slots being zero at the
 * strike.
 */
#include "engine/src/models/kits/steps/steps_voices.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "common/saturating.h"
#include "engine/src/models/kits/runtime/kit_blocks.h"
#include "engine/src/models/kits/runtime/kit_catalogue.h"

namespace engine {
namespace {

using StepsWords = std::span<const std::string_view>;

// The specs hold spans over these arrays and own no copy, so the arrays need static storage.
constexpr std::array<std::string_view, 3> kStepsLevelTuneDecay = {"level", "tune", "decay"};
constexpr std::array<std::string_view, 3> kStepsLevelTuneSnap = {"level", "tune", "snap"};
constexpr std::array<std::string_view, 2> kStepsLevelDecay = {"level", "decay"};
constexpr std::array<std::string_view, 2> kStepsLevelTune = {"level", "tune"};
constexpr std::array<std::string_view, 1> kStepsLevel = {"level"};
// The two hats choke each other.
constexpr std::array<std::string_view, 1> kStepsChAliases = {"oh"};
// The link is written once in each direction, so either hat can cut the other.
constexpr std::array<std::string_view, 1> kStepsOhAliases = {"ch"};

// kStepsRowData fills this by position, so the field order matters: two swapped doubles would
// still compile. The defaulted fields come last so that rows can leave them off, and a row that
// sets `aliases` must spell out `finished` too, as the hats do.
struct StepsRow {
  std::string_view id, code, name, label;
  std::uint8_t note;
  StepsWords controls;
  double base_hz, gain, tune_default, decay_default, decay_min, decay_max;
  KitVoiceRender render;
  KitVoiceFinished finished = kit_done_decay;
  StepsWords aliases = {};
};

constexpr KitVoiceSpec steps_spec(const StepsRow& r) {
  KitVoiceSpec spec;
  spec.id = r.id;
  spec.code = r.code;
  spec.name = r.name;
  spec.label = r.label;
  spec.aliases = r.aliases;
  spec.controls = r.controls;
  spec.base_hz = r.base_hz;
  spec.gain = r.gain;
  spec.tune_default = r.tune_default;
  spec.decay_default = r.decay_default;
  spec.decay_min = r.decay_min;
  spec.decay_max = r.decay_max;
  spec.render = r.render;
  spec.finished = r.finished;
  spec.note = r.note;
  return spec;
}

// Array position is the output channel, and steps.cpp refers to rows 0 and 7 by index. The numbers
// run base Hz, gain, default tune, then default, least and greatest decay: the bass drum has 52
// Hz, 0.62, -0.72 and a decay of 0.58 within 0.05 to 1. The clap and maracas renders take their
// band centres from their own constants and not from the base Hz given here.
constexpr std::array<StepsRow, kStepsChannels> kStepsRowData{{
    {"bd", "BD", "BASS DRUM", "BassDrum", 36, kStepsLevelTuneDecay, 52, 0.62, -0.72, 0.58, 0.05, 1,
     steps_bd_render},
    {"sd", "SD", "SNARE", "Snare", 38, kStepsLevelTuneSnap, 190, 0.71, 0, 0.13, 0.01, 0.3, steps_sd_render,
     kit_done_decay_min014},
    {"lt", "LT", "LOW TOM", "Tom", 45, kStepsLevelTuneDecay, 90, 0.55, 0.72, 0.51, 0.05, 1, steps_drum_render},
    {"mt", "MT", "MID TOM", "Tom", 48, kStepsLevelTuneDecay, 140, 0.5, 1.92, 0.55, 0.05, 1, steps_drum_render},
    {"cp", "CP", "HAND CLAP", "HandClap", 39, kStepsLevelDecay, 1050, 0.66, 0, 0.37, 0.02, 0.6,
     steps_cp_render},
    {"ch", "CH", "CLOSED HAT", "ClosedHat", 42, kStepsLevel, 1, 0.44, 0, 0.05, 0.02, 0.2, steps_hat_render,
     kit_done_decay, kStepsChAliases},
    {"oh", "OH", "OPEN HAT", "OpenHat", 46, kStepsLevelDecay, 1, 0.5, 0, 0.55, 0.02, 0.8, steps_hat_render,
     kit_done_decay, kStepsOhAliases},
    {"lc", "LC", "LOW CONGA", "Conga", 64, kStepsLevelTuneDecay, 180, 0.52, -0.96, 0.53, 0.05, 1,
     steps_drum_render},
    {"hc", "HC", "HIGH CONGA", "Conga", 63, kStepsLevelTuneDecay, 250, 0.48, 0.96, 0.62, 0.05, 1,
     steps_drum_render},
    {"rs", "RS", "RIM SHOT", "RimShot", 37, kStepsLevelTune, 400, 0.4, -1.44, 0.06, 0.01, 0.3, steps_rs_render},
    {"cb", "CB", "COWBELL", "CowBell", 56, kStepsLevelTuneDecay, 540, 0.55, 0, 0.23, 0.05, 0.6, steps_cb_render},
    {"cl", "CL", "CLAVE", "Clave", 75, kStepsLevel, 1200, 0.42, 0, 0.12, 0.02, 0.4, steps_cl_render},
    {"ep", "EP", "ELECTRIC PIANO", "ElectricPiano", 12, kStepsLevelTuneDecay, 220, 0.61, 0, 1.44, 0.05, 2,
     steps_ep_render, kit_done_decay_min077},
    {"lb", "LB", "LOW BONGO", "Bongo", 61, kStepsLevelTuneDecay, 160, 0.5, -0.96, 0.53, 0.05, 1,
     steps_drum_render},
    {"mb", "MB", "HIGH BONGO", "Bongo", 60, kStepsLevelTuneDecay, 280, 0.52, 0.96, 0.49, 0.05, 1,
     steps_drum_render},
    {"ma", "MA", "MARACAS", "Maracas", 69, kStepsLevelDecay, 1, 0.64, 0, 0.08, 0.01, 0.2, steps_ma_render},
}};

constexpr std::array<KitVoiceSpec, kStepsChannels> steps_build_table() {
  std::array<KitVoiceSpec, kStepsChannels> table{};
  for (std::size_t r = 0; r < kStepsChannels; ++r) table[r] = steps_spec(kStepsRowData[r]);
  return table;
}

// A constant with static storage, which is why steps_table() can hand out a span over it for good.
constexpr std::array<KitVoiceSpec, kStepsChannels> kStepsTable = steps_build_table();

// The bass drum's click and body filters, the toms' noise low-pass and the
// hats' high-pass stages, as angular frequencies (2π × Hz).
constexpr double kStepsBdBodyW = 2010.6192982974676;    // 320 Hz
constexpr double kStepsBdClickW = 11309.733552923255;   // 1800 Hz
constexpr double kStepsDrumNoiseW = 18849.55592153876;  // 3000 Hz
constexpr double kStepsHatW = 43982.2971502571;         // 7000 Hz

// The clap's burst spacing; three bursts end at 3 × 0.009 s.
constexpr double kStepsClapGap = 0.009;

// A one-pole coefficient fixed for the voice, worked out at its first frame
// and kept in `slot` (zero at the strike, never zero once set).
double steps_pole(KitVoice& voice, std::size_t slot, double w) {
  double& k = voice.state[slot];
  // At 48000 Hz the 320 Hz body filter gets exp(-0.0419), about 0.959, and the 7000 Hz hat filter
  // about 0.4.
  if (k == 0.0) k = std::exp(-w / voice.sample_rate);
  return k;
}

// `k` is the share of the old output that is kept. With k = 0.959 a steady input of 1 gives 0.041,
// then about 0.080, and climbs towards 1.
double steps_lowpass(KitVoice& voice, std::size_t slot, double x, double k) {
  double& y = voice.state[slot];
  y = y + (x - y) * (1.0 - k);
  return y;
}

double steps_highpass(KitVoice& voice, std::size_t slot_y, std::size_t slot_x, double x, double e) {
  double& y = voice.state[slot_y];
  // Uses the previous input, so slot_x may be overwritten only after this line. A steady input of
  // 1 with e = 0.4 gives 0.4, then 0.16, and dies away.
  y = e * (y + x - voice.state[slot_x]);
  voice.state[slot_x] = x;
  return y;
}

// The kit's band-passes sit at a centre fixed for the voice, so their
// coefficients are worked out at the first frame and kept (alpha in slot
// 13, twice the cosine in 14; alpha is never zero once set); the filter's
// arithmetic is the shared band-pass's, step for step.
constexpr std::size_t kStepsBandAlpha = 13;
constexpr std::size_t kStepsBandCos = 14;

// A two-pole band-pass with a gain of 1 at its centre; a larger `k` narrows the band. `fc` and `k`
// count only at the voice's first frame, and later values are ignored. A voice has one set of
// these slots, so a render can run just one such filter.
double steps_bandpass(KitVoice& voice, double x, double fc, double k) {
  double* c = voice.state.data();
  if (c[kStepsBandAlpha] == 0.0) {
    // At 48000 Hz this keeps the centre within 24 to 21600 Hz. It also keeps w between 0 and pi,
    // where the sine is above zero, so a computed alpha can't be mistaken for the unset 0.
    const double ratio = std::clamp(fc / voice.sample_rate, 0.0005, 0.45);
    const double w = 2.0 * std::numbers::pi * ratio;
    c[kStepsBandAlpha] = std::sin(w) / k;
    c[kStepsBandCos] = 2.0 * std::cos(w);
  }
  const double alpha = c[kStepsBandAlpha];
  double* m = &voice.state[kKitBandpassSlot];  // x1, x2, y1, y2
  const double y = (alpha * x - alpha * m[1] + c[kStepsBandCos] * m[2] - (1.0 - alpha) * m[3]) / (1.0 + alpha);
  // The older value of each pair moves first; the other order would lose it.
  m[1] = m[0];
  m[0] = x;
  m[3] = m[2];
  m[2] = y;
  return y;
}

double steps_f(const KitVoice& voice) { return voice.base_hz * voice.ratio; }

}  // namespace

std::span<const KitVoiceSpec> steps_table() { return kStepsTable; }

std::optional<std::size_t> steps_row_for_note(double note) {
  // 35.5 becomes 36 and strikes the bass drum, while 36.5 becomes 37, the rim shot. No two rows
  // share a note, so the search order doesn't affect the result.
  const double n = common::round_half_away(note);
  for (std::size_t r = 0; r < kStepsChannels; ++r) {
    if (n == static_cast<double>(kStepsTable[r].note)) return r;
  }
  return std::nullopt;
}

// The match is exact, so "bd" finds row 0 and "BD" finds nothing.
std::optional<std::size_t> steps_row_for_id(std::string_view id) {
  if (id.size() != 2) return std::nullopt;
  for (std::size_t r = 0; r < kStepsChannels; ++r) {
    if (kStepsTable[r].id == id) return r;
  }
  return std::nullopt;
}

// Slots: 0 phase, 1 body low-pass, 2/3 click high-pass, 4/5 their poles.
double steps_bd_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double rate = voice.sample_rate;
  // The pitch starts at 1 + 2.4 + 0.35 = 3.75 times its resting value, 195 Hz for a 52 Hz voice.
  // The larger part falls away with a time constant of about 18 ms, the smaller with about 83 ms.
  const double inc = steps_f(voice) * (1.0 + 2.4 * std::exp(-55.0 * t) + 0.35 * std::exp(-12.0 * t)) / rate;
  const double s = kit_square(kit_phase(voice, 0, inc), inc);
  const double m = steps_lowpass(voice, 1, s, steps_pole(voice, 4, kStepsBdBodyW));
  const double click = steps_highpass(voice, 2, 3, kit_noise(voice), steps_pole(voice, 5, kStepsBdClickW));
  // The click fades within a few milliseconds whatever the decay. An attack of 0 still leaves 0.4
  // of it, and 1 gives it in full.
  return (kit_decay(t, params.decay) * std::tanh(1.5 * m) +
          std::exp(-900.0 * t) * click * 0.3 * (0.6 * params.attack + 0.4)) *
         1.15;
}

double steps_sd_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double rate = voice.sample_rate;
  const double g = steps_f(voice) * (1.0 + 0.35 * std::exp(-120.0 * t));
  const double p1 = kit_phase(voice, 0, g / rate);
  const double p2 = kit_phase(voice, 1, 1.61 * g / rate);
  const double body = 0.7 * kit_triangle(p1) + 0.32 * kit_triangle(p2);
  const double y = steps_bandpass(voice, kit_noise(voice), 2400.0, 1.8);
  return std::tanh(1.1 * kit_decay(t, 0.14) * body + 1.3 * kit_decay(t, params.decay) * y);
}

// Slots: 0 noise low-pass, 1 phase, 2 the low-pass pole.
double steps_drum_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double l = steps_lowpass(voice, 0, kit_noise(voice), steps_pole(voice, 2, kStepsDrumNoiseW));
  // Starts at 1.9 times the resting pitch, 171 Hz for a 90 Hz tom, and settles with a 25 ms time
  // constant. The toms, congas and bongos share this render and differ only in their table rows.
  const double inc = steps_f(voice) * (1.0 + 0.9 * std::exp(-40.0 * t)) / voice.sample_rate;
  const double s = std::tanh(1.25 * kit_sine(kit_phase(voice, 1, inc)));
  return (kit_decay(t, params.decay) * s + std::exp(-300.0 * t) * l * 0.25) * 0.95;
}

double steps_cp_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double y = steps_bandpass(voice, kit_noise(voice), 1050.0 * voice.ratio, 3.0);
  // fmod restarts the envelope at 0, 9 and 18 ms, making three bursts: at 10 ms it is 1 ms into
  // the second, at exp(-0.5), about 0.61.
  const double bursts = t < 3.0 * kStepsClapGap ? std::exp(-500.0 * std::fmod(t, kStepsClapGap)) : 0.0;
  // The tail begins together with the third burst and counts its decay from there, not from the
  // strike.
  const double tail = t >= 2.0 * kStepsClapGap ? 0.7 * kit_decay(t - 2.0 * kStepsClapGap, params.decay) : 0.0;
  return std::tanh(y * (bursts + tail) * 2.4);
}

// Slots: 0 to 5 the metallic bank, 6/7 and 10/11 the two high-pass stages,
// 12 their pole.
double steps_hat_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double b = metallic_bank_tick(voice, voice.ratio);
  const double x = b + kit_noise(voice) * 0.05 * (0.6 * params.attack + 0.4);
  const double e = steps_pole(voice, 12, kStepsHatW);
  // The inner stage runs first and feeds the outer one. They share a pole but need separate slots,
  // or each would overwrite the other's history.
  const double y = steps_highpass(voice, 10, 11, steps_highpass(voice, 6, 7, x, e), e);
  return kit_decay(t, params.decay) * y * 4.5;
}

double steps_rs_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double y = steps_bandpass(voice, kit_noise(voice), 1700.0, 3.2);
  const double tr = kit_triangle(kit_phase(voice, 0, 1.4 * steps_f(voice) / voice.sample_rate));
  // The tone is multiplied by both decays, so it fades faster than the noise and can't outlast
  // params.decay.
  return std::tanh(kit_decay(t, params.decay) * (kit_decay(t, 0.05) * tr * 0.35 + y * 1.2) * 2.2);
}

// Two squares at a ratio of 1.48, for example 540 and 799.2 Hz, pass through a band centred
// between them at 675 Hz. A short unfiltered burst of the same mix adds the hit, and an attack of
// 0 removes it.
double steps_cb_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double f = steps_f(voice);
  const double a = f / voice.sample_rate;
  const double b = 1.48 * f / voice.sample_rate;
  const double sa = kit_square(kit_phase(voice, 0, a), a);
  const double mix = (sa + kit_square(kit_phase(voice, 1, b), b)) / 2.0;
  const double y = steps_bandpass(voice, mix, 1.25 * f, 4.8);
  return (std::exp(-600.0 * t) * mix * 0.08 * params.attack +
          kit_decay(t, params.decay) * std::tanh(0.25 * mix + 1.4 * y)) *
         1.1;
}

double steps_cl_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double f = steps_f(voice);
  const double inc = f / voice.sample_rate;
  const double s = kit_square(kit_phase(voice, 0, inc), inc);
  // The narrow band sits on the square's own fundamental, so the harmonics are mostly filtered
  // out.
  const double y = steps_bandpass(voice, s, f, 12.0);
  return std::tanh(kit_decay(t, params.decay) * y * 2.6);
}

double steps_ep_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double f = steps_f(voice);
  const double rate = voice.sample_rate;
  const double p1 = kit_phase(voice, 0, f / rate);
  const double p2 = kit_phase(voice, 1, 2.0 * f / rate);
  // Slightly off a whole multiple: at 220 Hz this partial is 662.2 Hz and not 660, so the blend
  // shifts slowly instead of repeating exactly.
  const double p3 = kit_phase(voice, 2, 3.01 * f / rate);
  const double tone = 0.7 * kit_sine(p1) + 0.22 * kit_sine(p2) + 0.1 * kit_sine(p3);
  const double y = steps_bandpass(voice, tone, 4.0 * f, 3.2);
  // The filtered part fades at a fixed rate that params.decay doesn't touch, giving a brighter
  // start; this row too has its own finished test.
  return (kit_decay(t, params.decay) * tone + std::exp(-9.0 * t) * y * 0.35) * 0.9;
}

double steps_ma_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double y = steps_bandpass(voice, kit_noise(voice), 6200.0 * voice.ratio, 1.8);
  // A 38 Hz tremolo swings the level between 0.5 and 1.5. It doesn't use the voice's ratio, so
  // only the noise band moves with it.
  const double shake = kit_sine(kit_phase(voice, 0, 38.0 / voice.sample_rate));
  return std::tanh(kit_decay(t, params.decay) * (1.0 + 0.5 * shake) * y * 3.0);
}

}  // namespace engine
