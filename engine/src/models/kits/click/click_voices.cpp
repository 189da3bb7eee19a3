/*
 * Computes the Click kit's drum sounds one sample at a time: a recipe takes a voice, its
 * parameters and the time `t` in seconds, advances the phases and filter memories kept in the
 * voice, and returns a sample. The recipes share the small helpers at the top and the numbered
 * state slots, so within one recipe a slot can serve a single purpose. click_row expands short
 * rows into full specs at compile time, each with its recipe as a function pointer. The two
 * lookups at the end scan that table by note or by id and return a row index.
 */
#include "engine/src/models/kits/click/click_voices.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "common/saturating.h"
#include "engine/src/models/kits/runtime/kit_blocks.h"
#include "engine/src/models/kits/runtime/kit_catalogue.h"

namespace engine {
namespace {

// The specs keep spans into these arrays, so they need static storage; arrays local to click_row
// would be gone once it returned.
constexpr std::string_view kClickControls[] = {"level", "tune", "attack", "decay"};
constexpr std::string_view kClickTomControls[] = {"level", "tune", "tune2", "decay"};
constexpr std::string_view kClickChAliases[] = {"oh"};
constexpr std::string_view kClickOhAliases[] = {"ch"};

// The one-pole memories: a high-pass stage keeps its output and its last
// input, a low-pass stage its output.
constexpr std::size_t kClickStageA = 8;
// Two stages that run in the same sample need different slots, or one would overwrite the other's
// memory. The kick, for example, high-passes its noise through A and B and low-passes the result
// through C.
constexpr std::size_t kClickStageB = 9;
constexpr std::size_t kClickStageC = 10;
constexpr std::size_t kClickStageD = 11;
constexpr std::size_t kClickStageE = 12;

// The ride's memories stand where its steps name them.
constexpr std::size_t kClickRideHigh = 8;
// These numbers overlap stages A to C. That works because a row has a single recipe, and the
// ride's recipe does not use the stage names.
constexpr std::size_t kClickRideMix = 9;
constexpr std::size_t kClickRideNoise = 10;

// At a ratio of 1 the low tom gives 98 Hz. The hats, claps, cymbals and tambourine do not call
// this; they apply `ratio` to constants of their own.
double click_f0(const KitVoice& voice) { return voice.base_hz * voice.ratio; }

// `inc` is in cycles per sample, a frequency in Hz divided by the sample rate. The call moves the
// slot's phase on, so it belongs once in each sample.
double click_sine_at(KitVoice& voice, std::size_t slot, double inc) {
  return kit_sine(kit_phase(voice, slot, inc));
}

// Two high-pass stages in a row at one corner.
double click_highpass2(KitVoice& voice, double x, double fc) {
  // Takes up slots A to D, which leaves E for a further stage, as in the tambourine.
  const double h1 = kit_highpass(voice, kClickStageA, kClickStageB, x, fc);
  return kit_highpass(voice, kClickStageC, kClickStageD, h1, fc);
}

// The claps: band-passed noise through bursts `spacing` seconds apart and a
// tail that starts with the last burst.
double click_claps(KitVoice& voice, const KitVoiceParams& params, double t, double centre,
                   double spacing, double bursts_count) {
  const double n = kit_bandpass(voice, kit_noise(voice), centre * voice.ratio, 3.2);
  // More attack packs the bursts closer: with a spacing of 0.011 s, an attack of 0.5 gives 0.011
  // s, 0 gives 0.0154 s and 1 gives 0.0066 s.
  const double b = (1.4 - 0.8 * params.attack) * spacing;
  // fmod restarts the fast decay at every multiple of `b`. With four bursts of 0.011 s they end at
  // 0.044 s.
  const double bursts = t < bursts_count * b ? std::exp(-400.0 * std::fmod(t, b)) : 0.0;
  // One burst less than the count: 0.033 s in the same example, so the tail sounds together with
  // the last burst and tanh bounds their sum.
  const double tail_start = (bursts_count - 1.0) * b;
  const double tail = t >= tail_start ? 0.8 * kit_decay(t - tail_start, params.decay) : 0.0;
  return std::tanh(2.2 * n * (bursts + tail));
}

}  // namespace

double click_bd_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  // The pitch starts at 3.15 times the base and falls to it in a fast and a slow part: 52 Hz
  // begins near 164 Hz.
  const double sweep = 1.0 + 1.9 * std::exp(-80.0 * t) + 0.25 * std::exp(-14.0 * t);
  const double s = std::tanh(1.6 * click_sine_at(voice, 0, sweep * click_f0(voice) / voice.sample_rate));
  const double h = kit_highpass(voice, kClickStageA, kClickStageB, kit_noise(voice), 1200.0);
  const double c = kit_lowpass(voice, kClickStageC, h, 4000.0);
  // The decay stays outside the tanh, so the body keeps its saturated shape as it fades. Attack
  // scales both clicks, a bare pulse and a slower burst of noise, and at 0 removes them.
  return 1.25 * kit_decay(t, params.decay) * s +
         params.attack * (0.25 * std::exp(-2500.0 * t) + 0.3 * std::exp(-700.0 * t) * c);
}

double click_sd_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  // Both partials follow this one sweep, so their 1.83 ratio holds while the pitch drops from 1.6
  // times the base.
  const double g = click_f0(voice) * (1.0 + 0.6 * std::exp(-90.0 * t));
  const double ta = kit_triangle(kit_phase(voice, 0, g / voice.sample_rate));
  const double tb = kit_triangle(kit_phase(voice, 1, 1.83 * g / voice.sample_rate));
  const double b = kit_bandpass(voice, kit_noise(voice), 2200.0, 1.6);
  const double h = kit_highpass(voice, kClickStageA, kClickStageB, b, 800.0);
  // The body fades faster than the noise: a decay of 0.22 gives them 0.121 and 0.308. The 0.03
  // floor takes over for decays below about 0.055. The noise keeps a share of 0.5 even at zero
  // attack.
  return std::tanh(0.9 * kit_decay(t, std::max(0.55 * params.decay, 0.03)) * (0.7 * ta + 0.45 * tb) +
                   1.4 * (0.5 + 0.8 * params.attack) * kit_decay(t, 1.4 * params.decay) * h);
}

double click_tom_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  // On the toms the third control is the second tune: the upper partial
  // sits that many semitones above a fifth.
  const double g = click_f0(voice) * (1.0 + 1.1 * std::exp(-45.0 * t));
  const double a = kit_phase(voice, 0, g / voice.sample_rate);
  // `params.attack` is read as semitones here: 0 puts the partial at 1.5 times the lower one, 12
  // at 3 times.
  const double b = kit_phase(voice, 1, 1.5 * std::exp2(params.attack / 12.0) * g / voice.sample_rate);
  const double body = std::tanh(1.3 * (0.3 * kit_sine(b) + 0.8 * kit_triangle(a)));
  const double n = kit_lowpass(voice, kClickStageA, kit_noise(voice), 2500.0);
  return 0.9 * (kit_decay(t, params.decay) * body + 0.35 * std::exp(-250.0 * t) * n);
}

double click_clap_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  return click_claps(voice, params, t, 1100.0, 0.011, 4.0);
}

double click_hp_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  // Shorter and brighter than the other clap: at an attack of 0.5 its three bursts end at 0.021 s
  // and the tail starts at 0.014 s.
  return click_claps(voice, params, t, 1600.0, 0.007, 3.0);
}

double click_ch_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double m = metallic_bank_tick(voice, voice.ratio);
  // Drawn once and used twice, so the steady hiss and the attack burst are the same noise at two
  // levels.
  const double n = kit_noise(voice);
  const double x = m + 0.06 * n + 0.12 * params.attack * std::exp(-600.0 * t) * n;
  const double h = click_highpass2(voice, x, 8000.0);
  const double b = kit_bandpass(voice, h, 10500.0, 2.4);
  return 5.0 * kit_decay(t, params.decay) * (h + 0.5 * b);
}

double click_oh_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double m = metallic_bank_tick(voice, 1.045 * voice.ratio);
  // Attack sets a lasting noise level here, from 0.14 to 0.24, and not a short burst as on the
  // closed hat.
  const double x = 0.8 * m + (0.14 + 0.1 * params.attack) * kit_noise(voice);
  const double h = click_highpass2(voice, x, 6000.0);
  const double b = kit_bandpass(voice, h, 9000.0, 2.0);
  // The two weights add up to 1; the slower part lengthens the end without raising the start.
  return 4.0 * (0.7 * kit_decay(t, params.decay) + 0.3 * kit_decay(t, 1.6 * params.decay)) * (h + 0.4 * b);
}

double click_conga_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double n = kit_bandpass(voice, kit_noise(voice), 1800.0, 2.0);
  // The sweep starts at 1.5 times the base, so 190 Hz begins at 285 Hz.
  const double inc = click_f0(voice) * (1.0 + 0.5 * std::exp(-70.0 * t)) / voice.sample_rate;
  const double s = std::tanh(1.2 * click_sine_at(voice, 0, inc));
  return kit_decay(t, params.decay) * s + 0.5 * params.attack * std::exp(-500.0 * t) * n;
}

double click_rs_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double f0 = click_f0(voice);
  const double a = kit_phase(voice, 0, f0 / voice.sample_rate);
  const double b = kit_phase(voice, 1, 3.5 * f0 / voice.sample_rate);
  const double body = std::tanh(1.4 * (0.6 * kit_sine(b) + 0.6 * kit_triangle(a)));
  const double c = kit_highpass(voice, kClickStageA, kClickStageB, kit_noise(voice), 2500.0);
  // The noise click keeps 0.4 of its level at zero attack, so the rim never loses its front edge.
  return 0.9 * (kit_decay(t, params.decay) * body + 0.6 * (0.4 + 0.6 * params.attack) * std::exp(-900.0 * t) * c);
}

double click_ride_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  // Feedback factors for the two high-pass stages written out by hand below, which reach into the
  // state directly instead of calling kit_highpass.
  const double e5000 = kit_pole(voice, 5000.0);
  const double e3000 = kit_pole(voice, 3000.0);
  const double m = metallic_bank_tick(voice, 1.31 * voice.ratio);
  // Its own two partials; the row's base frequency does not enter.
  const double s6 = click_sine_at(voice, 6, 1240.0 * voice.ratio / voice.sample_rate);
  const double s7 = click_sine_at(voice, 7, 2.37 * 1240.0 * voice.ratio / voice.sample_rate);
  const double n = kit_noise(voice);
  // The noise's high-pass is taken over the previous sample's mix (its slot
  // is written below), and it stands in for the mix stage's last input.
  const double v = e5000 * (voice.state[kClickRideMix] + n - voice.state[kClickRideNoise]);
  // Stored after `v` has read the previous noise; the other way round the difference would be
  // zero.
  voice.state[kClickRideNoise] = n;
  const double x = m + 0.25 * s6 + 0.1 * s7 + 0.05 * n;
  // Must follow the line for `v`, which needs the mix of the sample before.
  voice.state[kClickRideMix] = x;
  const double h = e3000 * (voice.state[kClickRideHigh] + x - v);
  voice.state[kClickRideHigh] = h;
  const double b = kit_bandpass(voice, h, 6500.0, 1.8);
  // Half of the level fades four times faster: a decay of 1.2 pairs with 0.3, a strong strike over
  // a long wash.
  return (0.5 * kit_decay(t, params.decay) + 0.5 * kit_decay(t, 0.25 * params.decay)) * (h + 0.3 * b) +
         0.7 * params.attack * std::exp(-1500.0 * t) * v;
}

double click_crash_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double m = metallic_bank_tick(voice, 1.17 * voice.ratio);
  const double n = kit_noise(voice);
  // The attack burst filters the same noise that enters the mix, but through its own slots, since
  // its corner is 6000 Hz and the mix's is 2500 Hz.
  const double c = kit_highpass(voice, kClickStageA, kClickStageB, n, 6000.0);
  const double x = 0.7 * m + 0.5 * n;
  const double h = kit_highpass(voice, kClickStageC, kClickStageD, x, 2500.0);
  const double l = kit_lowpass(voice, kClickStageE, h, 12000.0);
  const double b = kit_bandpass(voice, h, 5000.0, 1.6);
  return 1.7 * ((0.6 * kit_decay(t, params.decay) + 0.4 * kit_decay(t, 0.3 * params.decay)) * (l + 0.3 * b) +
                0.8 * params.attack * std::exp(-900.0 * t) * c);
}

double click_rev_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double m = metallic_bank_tick(voice, 1.17 * voice.ratio);
  const double x = 0.7 * m + (0.15 + 0.35 * params.attack) * kit_noise(voice);
  const double h = kit_highpass(voice, kClickStageA, kClickStageB, x, 2500.0);
  const double l = kit_lowpass(voice, kClickStageC, h, 12000.0);
  // A swell that peaks at the decay and stops within 5 ms.
  const double dec = params.decay;
  const double r = t / dec;
  // With a decay of 0.8 the level is 0.25 at 0.4 s and 1 at 0.8 s, then 0.5 at 0.8025 s and 0 from
  // 0.805 s. The max keeps it from turning negative afterwards.
  const double env = t < dec ? r * r : std::max(0.0, 1.0 - (t - dec) / 0.005);
  return 1.5 * l * env;
}

double click_cb_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double f0 = click_f0(voice);
  // Each increment goes to both calls, so the square is shaped for the same step by which its
  // phase moves.
  const double dt1 = f0 / voice.sample_rate;
  const double dt2 = 1.44 * f0 / voice.sample_rate;
  const double q1 = kit_square(kit_phase(voice, 0, dt1), dt1);
  const double q2 = kit_square(kit_phase(voice, 1, dt2), dt2);
  const double q = (q1 + q2) / 2.0;
  // The centre is the geometric mean of the two tones, since 1.2 squared is 1.44: for 587 Hz it is
  // about 704 Hz, between 587 and 845.
  const double b = kit_bandpass(voice, q, 1.2 * f0, 2.8);
  return kit_decay(t, params.decay) *
         std::tanh(1.4 * (0.3 * q + b + 0.05 * params.attack * std::exp(-500.0 * t) * kit_noise(voice)));
}

double click_tb_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double s = click_sine_at(voice, 0, 45.0 * voice.ratio / voice.sample_rate);
  // The slow sine swings the noise level between 0.2 and 1.8, which gives the jingle its flutter.
  const double x = kit_noise(voice) * (1.0 + 0.8 * s);
  const double h = click_highpass2(voice, x, 5500.0 * voice.ratio);
  const double l = kit_lowpass(voice, kClickStageE, h, 13000.0);
  const double b = kit_bandpass(voice, h, 7200.0 * voice.ratio, 3.0);
  return 1.3 * (kit_decay(t, params.decay) + params.attack * std::exp(-250.0 * t)) * (l + 0.5 * b);
}

namespace {

// Holds what differs from row to row; click_row derives the rest from `id`.
struct ClickRow {
  std::string_view id, code, name, label;
  double base_hz, gain, attack, decay;
  std::uint8_t note;
  KitVoiceRender render;
};

// The initialiser is positional, so its order must follow the fields of KitVoiceSpec.
constexpr KitVoiceSpec click_row(const ClickRow& r) {
  const bool tom = r.id == "lt" || r.id == "ht";
  std::span<const std::string_view> aliases;
  if (r.id == "ch") aliases = kClickChAliases;
  if (r.id == "oh") aliases = kClickOhAliases;
  return KitVoiceSpec{r.id,
                      r.code,
                      r.name,
                      r.label,
                      aliases,
                      tom ? std::span<const std::string_view>(kClickTomControls)
                          : std::span<const std::string_view>(kClickControls),
                      r.base_hz,
                      r.gain,
                      0.0,
                      r.attack,
                      r.decay,
                      r.id == "ch" ? 0.01 : 0.02,
                      r.id == "sd" ? 1.0 : 2.0,
                      0.0,
                      r.render,
                      r.id == "rv" ? kit_done_decay_tight : kit_done_decay,
                      r.note,
                      tom};
}

}  // namespace

// The header's extern declaration gives this constexpr table external linkage. Row order matters,
// as the index is the voice number. A base of 1 marks recipes that do not call click_f0, and the
// toms' attack of 0 means no semitones above the fifth.
constexpr std::array<KitVoiceSpec, kClickVoiceCount> click_voices{{
    click_row({"bd", "BD", "BASS DRUM", "Bass", 52, 0.8, 0.4, 0.6, 36, click_bd_render}),
    click_row({"sd", "SD", "SNARE", "Snare", 185, 0.75, 0.5, 0.22, 38, click_sd_render}),
    click_row({"lt", "LT", "LOW TOM", "Tom", 98, 0.7, 0, 0.5, 41, click_tom_render}),
    click_row({"ht", "HT", "HI TOM", "Tom", 165, 0.7, 0, 0.4, 48, click_tom_render}),
    click_row({"cl", "CP", "CLAP", "Clap", 1000, 0.7, 0.5, 0.25, 40, click_clap_render}),
    click_row({"ch", "CH", "CLOSED HAT", "HatClosed", 1, 0.6, 0.3, 0.4, 42, click_ch_render}),
    click_row({"oh", "OH", "OPEN HAT", "HatOpen", 1, 0.6, 0.3, 0.6, 46, click_oh_render}),
    click_row({"lc", "LC", "LO CONGA", "Conga", 190, 0.65, 0.3, 0.3, 64, click_conga_render}),
    click_row({"hc", "HC", "HI CONGA", "Conga", 260, 0.65, 0.3, 0.25, 63, click_conga_render}),
    click_row({"rs", "RS", "RIM SHOT", "Rim", 500, 0.6, 0.5, 0.08, 37, click_rs_render}),
    click_row({"ri", "RD", "RIDE", "Ride", 1, 0.5, 0.3, 1.2, 51, click_ride_render}),
    click_row({"cr", "CY", "CRASH", "Crash", 1, 0.5, 0.3, 1.6, 49, click_crash_render}),
    click_row({"rv", "RC", "REV CYM", "Reverse", 1, 0.5, 0.3, 0.8, 52, click_rev_render}),
    click_row({"cb", "CB", "COWBELL", "Cowbell", 587, 0.6, 0.3, 0.3, 56, click_cb_render}),
    click_row({"tb", "TB", "TAMBOURINE", "Tambourine", 1, 0.55, 0.3, 0.3, 54, click_tb_render}),
    click_row({"hp", "HP", "HAND CLAP", "HandClap", 1500, 0.7, 0.5, 0.2, 39, click_hp_render}),
}};

std::optional<std::size_t> click_voice_for_note(double note) {
  const double rounded = common::round_half_away(note);
  for (std::size_t row = 0; row < click_voices.size(); ++row) {
    // Compared as doubles, so a huge note needs no narrowing and simply finds no row. The notes in
    // the table are distinct, so the first match is the one match.
    if (static_cast<double>(click_voices[row].note) == rounded) return row;
  }
  return std::nullopt;
}

std::optional<std::size_t> click_row_for_code(std::string_view code) {
  for (std::size_t row = 0; row < click_voices.size(); ++row) {
    // Matches the lower-case `id`, not the `code` field: "cl" finds the clap, while "CP" gives
    // nullopt.
    if (click_voices[row].id == code) return row;
  }
  return std::nullopt;
}

}  // namespace engine
