/*
 * Turns a struck note into one of fifteen table rows and renders each row's sound sample by
 * sample. A recipe takes the time t since the strike, mixes sines, squares, noise or the metallic
 * bank, filters them, applies its envelopes and returns one sample. Its phases, filter memories,
 * kept coefficients and noise seed live in the KitVoice, so a voice must start with zeroed state
 * and be rendered once per sample, in order. The small filter helpers serve the recipes, and the
 * table ties each recipe to its note, pitch, gain and decay.
 */
#include "engine/src/models/kits/grid/grid_voices.h"

#include <cmath>
#include <numbers>
#include <string_view>

#include "common/saturating.h"
#include "engine/src/models/kits/runtime/kit_blocks.h"
#include "engine/src/models/kits/runtime/kit_catalogue.h"

namespace engine {
namespace {

// Each row's spec refers to this one array, so it needs static storage; the same holds for the
// alias arrays below.
constexpr std::string_view kGridControls[] = {"level", "pitch", "decay"};
constexpr std::string_view kGridChatAliases[] = {"ohat"};
constexpr std::string_view kGridOhatAliases[] = {"chat"};

// The one-pole memories of the recipes.
constexpr std::size_t kGridStageA = 8;
// The recipes give these slots different roles. The kick low-passes in A and keeps its click's
// high-pass in B and C, while the hats use A with B and C with D as two high-pass stages. Within
// one recipe no slot may serve two filters.
constexpr std::size_t kGridStageB = 9;
constexpr std::size_t kGridStageC = 10;
constexpr std::size_t kGridStageD = 11;
// A voice's coefficients, worked out at its first sample and kept for its
// life: its corners and the band-pass centre are fixed at the strike, so
// the values are those the per-sample formulas give.
constexpr std::size_t kGridPoleA = 12;
// Taken by the recipes with a second corner, the kick and the tom.
constexpr std::size_t kGridPoleB = 13;
// Zero here means that neither band-pass coefficient has been worked out yet.
constexpr std::size_t kGridBandAlpha = 14;
constexpr std::size_t kGridBandCos2 = 15;

// Computes the pole on the first call and returns the stored one afterwards, so a later change of
// fc has no effect. Zero marks an empty slot, which is why the voice's state must start at zero.
// At 48 kHz a 6500 Hz corner gives about 0.427.
double grid_pole(KitVoice& voice, std::size_t slot, double fc) {
  double& k = voice.state[slot];
  if (k == 0.0) k = kit_pole(voice, fc);
  return k;
}

// Moves the output by the fraction 1 - k of its distance to x. From rest the first output is x (1
// - k): for 420 Hz at 48 kHz k is about 0.947, so about 0.053 x.
double grid_lowpass(KitVoice& voice, std::size_t slot, double x, double k) {
  double& y = voice.state[slot];
  y = y + (x - y) * (1.0 - k);
  return y;
}

// From rest the first output is e x; a constant input then dies away by the factor e per sample.
// The previous input has to be read before slot_x is overwritten.
double grid_highpass(KitVoice& voice, std::size_t slot_y, std::size_t slot_x, double x, double e) {
  double& y = voice.state[slot_y];
  y = e * (y + x - voice.state[slot_x]);
  voice.state[slot_x] = x;
  return y;
}

// The runtime's constant-peak band-pass with its coefficients kept from the
// voice's first sample.
double grid_bandpass(KitVoice& voice, double x, double fc, double k) {
  double& alpha = voice.state[kGridBandAlpha];
  double& cos2 = voice.state[kGridBandCos2];
  // The ratio limits below keep w between 0 and pi, so alpha comes out above zero for a positive k
  // and this branch runs once per voice. fc is read nowhere else, so the centre can't move during
  // a voice's life.
  if (alpha == 0.0) {
    double ratio = fc / voice.sample_rate;
    // Holds the centre to 0.0005 to 0.45 of the rate, which is 24 Hz to 21600 Hz at 48 kHz.
    ratio = ratio < 0.0005 ? 0.0005 : ratio;
    ratio = ratio > 0.45 ? 0.45 : ratio;
    const double w = 2.0 * std::numbers::pi * ratio;
    // A larger k makes alpha smaller and the band narrower.
    alpha = std::sin(w) / k;
    cos2 = 2.0 * std::cos(w);
  }
  // These four slots are the only band-pass memory, so a recipe can run one band-pass per sample
  // and no more.
  double* m = &voice.state[kKitBandpassSlot];  // x1, x2, y1, y2
  const double a0 = 1.0 + alpha;
  // The previous input has no term of its own; it is stored only to become m[1] for the next
  // sample.
  const double y = (alpha * x - alpha * m[1] + cos2 * m[2] - (1.0 - alpha) * m[3]) / a0;
  // The older values move first, or both delays would end up holding the newest sample.
  m[1] = m[0];
  m[0] = x;
  m[3] = m[2];
  m[2] = y;
  return y;
}

double grid_f0(const KitVoice& voice) { return voice.base_hz * voice.ratio; }

// The sine is read before the phase steps, so the first sample of a voice is sin(0) = 0. hz may
// change from sample to sample because only the step depends on it.
double grid_sine_at(KitVoice& voice, std::size_t slot, double hz) {
  return kit_sine(kit_phase(voice, slot, hz / voice.sample_rate));
}

// The hats: the metallic bank with a little noise through two high-pass
// stages at 6.5 kHz, driven into tanh.
double grid_hat(KitVoice& voice, const KitVoiceParams& params, double t, double drive) {
  // The bank is tuned by the ratio alone, so the hat rows' base_hz does not enter the sound.
  const double x = metallic_bank_tick(voice, voice.ratio) + 0.12 * kit_noise(voice);
  const double e = grid_pole(voice, kGridPoleA, 6500.0);
  const double h1 = grid_highpass(voice, kGridStageA, kGridStageB, x, e);
  const double h = grid_highpass(voice, kGridStageC, kGridStageD, h1, e);
  // With the decay inside the tanh, a hard-driven hat stays near full level until the product has
  // fallen to about 1, and only then fades.
  return std::tanh(drive * kit_decay(t, params.decay) * h);
}

}  // namespace

// The slope of the bracketed time is 1 + 1.9 e^(-60t), which gives 2.9 at the strike: a 52 Hz kick
// starts near 151 Hz. Since the sine comes from t, no phase slot is used.
double grid_kick_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  // The phase is taken from t so the sweep from 2.9 f0 down to f0 is exact.
  const double s =
      std::sin(2.0 * std::numbers::pi * grid_f0(voice) * (t + (1.9 / 60.0) * (1.0 - std::exp(-60.0 * t))));
  const double body = grid_lowpass(voice, kGridStageA, s, grid_pole(voice, kGridPoleA, 420.0));
  // The click's own envelope ignores the decay setting: e^(-500t) is under 0.01 after 10 ms.
  const double click =
      grid_highpass(voice, kGridStageB, kGridStageC, kit_noise(voice), grid_pole(voice, kGridPoleB, 2200.0));
  return 1.1 * std::tanh(1.7 * kit_decay(t, params.decay) * body + 0.35 * std::exp(-500.0 * t) * click);
}

// The decay setting shapes the two sines only, at 0.55 of its value: 0.22 s becomes 0.121 s. The
// noise fades by its own e^(-70t).
double grid_snare_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double f0 = grid_f0(voice);
  const double s1 = grid_sine_at(voice, 0, f0);
  const double s2 = grid_sine_at(voice, 1, 1.48 * f0);
  const double n = grid_bandpass(voice, kit_noise(voice), 3200.0, 1.6);
  return 1.05 * std::tanh(kit_decay(t, 0.55 * params.decay) * (0.55 * s1 + 0.28 * s2) +
                          1.25 * std::exp(-70.0 * t) * n);
}

// Serves the three tom rows, which differ in their table values. The pitch falls from 1.7 f0 to
// f0, so the 100 Hz row starts at 170 Hz.
double grid_tom_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double s = grid_sine_at(voice, 0, grid_f0(voice) * (1.0 + 0.7 * std::exp(-45.0 * t)));
  const double body = grid_lowpass(voice, kGridStageA, 1.3 * s, grid_pole(voice, kGridPoleA, 900.0));
  const double hiss = grid_lowpass(voice, kGridStageB, kit_noise(voice), grid_pole(voice, kGridPoleB, 2600.0));
  return std::tanh(kit_decay(t, params.decay) * body + 0.3 * std::exp(-260.0 * t) * hiss);
}

// The noise band stays at 2400 Hz whatever the tuning; only the sine follows it.
double grid_rim_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double n = grid_bandpass(voice, kit_noise(voice), 2400.0, 2.4);
  const double s = grid_sine_at(voice, 0, 2.0 * grid_f0(voice));
  return std::tanh(2.0 * kit_decay(t, params.decay) * (0.25 * s + 1.7 * n));
}

double grid_clap_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double n = grid_bandpass(voice, kit_noise(voice), 1100.0 * voice.ratio, 2.8);
  // Three bursts start at 0, 10 and 20 ms, each falling to about e^(-6) before the next.
  const double bursts = t < 0.03 ? std::exp(-600.0 * std::fmod(t, 0.01)) : 0.0;
  // The tail overlaps the third burst: at exactly 20 ms the envelope is 1 + 0.6.
  const double tail = t >= 0.02 ? 0.6 * kit_decay(t - 0.02, params.decay) : 0.0;
  return std::tanh(2.6 * n * (bursts + tail));
}

double grid_chat_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  return grid_hat(voice, params, t, 22.0);
}

double grid_ohat_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  return grid_hat(voice, params, t, 18.0);
}

// Unlike the other recipes it ends without a tanh. The band-pass centre is 1.3 f0, 702 Hz for the
// untuned row.
double grid_bell_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double f0 = grid_f0(voice);
  const double dt1 = f0 / voice.sample_rate;
  const double dt2 = 1.46 * f0 / voice.sample_rate;
  const double q1 = kit_square(kit_phase(voice, 0, dt1), dt1);
  const double q2 = kit_square(kit_phase(voice, 1, dt2), dt2);
  const double q = (q1 + q2) / 2.0;
  const double b = grid_bandpass(voice, q, 1.3 * f0, 4.4);
  return kit_decay(t, params.decay) * (0.2 * q + 1.5 * b);
}

// The sines form a short strike with a fixed fade, while the filtered noise carries the row's
// decay.
double grid_ride_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double f0 = grid_f0(voice);
  const double s1 = grid_sine_at(voice, 0, f0);
  const double s2 = grid_sine_at(voice, 1, 1.51 * f0);
  const double s3 = grid_sine_at(voice, 2, 2.43 * f0);
  const double b = grid_bandpass(voice, kit_noise(voice), 5200.0, 1.4);
  const double h = grid_highpass(voice, kGridStageA, kGridStageB, b, grid_pole(voice, kGridPoleA, 3000.0));
  return std::tanh(1.6 * std::exp(-22.0 * t) * (0.5 * s1 + 0.3 * s2 + 0.18 * s3) +
                   1.5 * kit_decay(t, params.decay) * h);
}

double grid_crash_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double m = metallic_bank_tick(voice, 0.8 * voice.ratio);
  const double b = grid_bandpass(voice, kit_noise(voice), 3600.0, 1.2);
  const double h = grid_highpass(voice, kGridStageA, kGridStageB, b, grid_pole(voice, kGridPoleA, 2200.0));
  // The last factor fades the crash in: 0 at the strike, about 0.33 after 10 ms.
  return std::tanh(1.6 * kit_decay(t, params.decay) * (1.2 * h + 0.8 * m) * (1.0 - std::exp(-40.0 * t)));
}

// The 42 Hz sine swings the noise level between 0.5 and 1.5 times.
double grid_shaker_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double b = grid_bandpass(voice, kit_noise(voice), 6800.0 * voice.ratio, 1.6);
  const double s = grid_sine_at(voice, 0, 42.0);
  return std::tanh(3.2 * kit_decay(t, params.decay) * (1.0 + 0.5 * s) * b);
}

// The pitch falls from 2.1 f0 to f0, from 462 Hz to 220 Hz when untuned.
double grid_conga_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double s = grid_sine_at(voice, 0, grid_f0(voice) * (1.0 + 1.1 * std::exp(-60.0 * t)));
  const double b = grid_bandpass(voice, kit_noise(voice), 1800.0, 2.0);
  return std::tanh(1.2 * kit_decay(t, 0.8 * params.decay) * s + 0.55 * std::exp(-160.0 * t) * b);
}

double grid_cabasa_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double b = grid_bandpass(voice, kit_noise(voice), 5200.0 * voice.ratio, 1.8);
  // Each 12 ms grain is open for its first 4.2 ms and held at 0.18 for the rest.
  const double g = std::fmod(t, 0.012) < 0.0042 ? 1.0 : 0.18;
  return std::tanh(3.4 * kit_decay(t, params.decay) * b * g);
}

namespace {

// Fills the fields that are equal in all rows, among them the decay range of 0.02 to 2 and
// kit_done_decay as the end test. The initialisers are positional, so their order must follow
// KitVoiceSpec.
constexpr KitVoiceSpec grid_row(std::string_view id, std::string_view code, std::string_view name,
                                std::string_view label, std::span<const std::string_view> aliases,
                                double base_hz, double gain, double decay, std::uint8_t note,
                                KitVoiceRender render) {
  return KitVoiceSpec{id,    code, name,  label, aliases, kGridControls, base_hz, gain, 0.0,
                      0.0,   decay, 0.02, 2.0,   0.0,     render,        kit_done_decay, note, false};
}

}  // namespace

// Moving a row changes its voice number and channel. A base_hz of 1 stands in the rows whose
// recipes use the ratio without it.
constexpr std::array<KitVoiceSpec, kGridRowCount> grid_voices{{
    grid_row("kick", "BD", "BASS DRUM", "BassDrum", {}, 52, 0.62, 0.45, 36, grid_kick_render),
    grid_row("snare", "SD", "SNARE", "Snare", {}, 190, 0.64, 0.22, 38, grid_snare_render),
    grid_row("tom", "TOM", "LOW TOM", "Tom", {}, 100, 0.55, 0.5, 45, grid_tom_render),
    grid_row("rim", "RIM", "SIDE STICK", "SideStick", {}, 800, 0.44, 0.06, 37, grid_rim_render),
    grid_row("clap", "CP", "CLAPS", "Claps", {}, 1050, 0.6, 0.3, 39, grid_clap_render),
    grid_row("chat", "CH", "CLOSED HI HAT", "ClosedHiHat", kGridChatAliases, 1, 0.46, 0.06, 42,
             grid_chat_render),
    grid_row("ohat", "OH", "OPEN HI HAT", "OpenHiHat", kGridOhatAliases, 1, 0.5, 0.45, 46,
             grid_ohat_render),
    grid_row("bell", "CB", "COWBELL", "Cowbell", {}, 540, 0.52, 0.3, 56, grid_bell_render),
    grid_row("ride", "RD", "RIDE", "Ride", {}, 480, 0.44, 1.6, 51, grid_ride_render),
    grid_row("crash", "CR", "CRASH", "Crash", {}, 420, 0.42, 2.0, 49, grid_crash_render),
    grid_row("shaker", "TB", "TAMBOURINE", "Tambourine", {}, 1, 0.5, 0.25, 54, grid_shaker_render),
    grid_row("tom_mid", "MT", "MIDDLE TOM", "Tom", {}, 140, 0.5, 0.46, 47, grid_tom_render),
    grid_row("tom_hi", "HT", "HIGH TOM", "Tom", {}, 190, 0.48, 0.42, 50, grid_tom_render),
    grid_row("conga", "CG", "CONGA", "Conga", {}, 220, 0.5, 0.35, 64, grid_conga_render),
    grid_row("cabasa", "CAB", "CABASA", "Cabasa", {}, 1, 0.46, 0.3, 69, grid_cabasa_render),
}};

// Comparing as doubles lets NaN and infinity match nothing without a conversion to an integer.
// 36.5 rounds to 37 and gives row 3; 40 gives no row.
std::optional<std::size_t> grid_voice_for_note(double note) {
  const double rounded = common::round_half_away(note);
  for (std::size_t row = 0; row < grid_voices.size(); ++row) {
    if (static_cast<double>(grid_voices[row].note) == rounded) return row;
  }
  return std::nullopt;
}

}  // namespace engine
