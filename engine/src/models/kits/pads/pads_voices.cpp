/*
 * Computes the six drum sounds one sample at a time and holds the tables that tie rows, notes and
 * patterns together. Each voice function takes the time since its strike, builds a source from
 * sines, a triangle, noise or the metallic bank, and shapes it with decays and small filters.
 * Filter memory, phases and held coefficients live in the voice's numbered state slots, so a
 * function must run once per frame, in order. The row number is the common key: it indexes the
 * voice table, the note list and the pattern bits.
 */
#include "engine/src/models/kits/pads/pads_voices.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/saturating.h"
#include "engine/src/models/kits/runtime/kit_blocks.h"
#include "engine/src/models/kits/runtime/kit_catalogue.h"

namespace engine {
namespace {

// Slots the voices own besides the ones their sounds keep: 7, 9, 10 and 11
// hold coefficients that stay fixed for the voice, worked out at its first
// frame (a slot still 0 is worked out again, which gives the same value).
constexpr std::size_t kPadsPhaseA = 0;
constexpr std::size_t kPadsPhaseB = 1;
constexpr std::size_t kPadsPing = 6;
constexpr std::size_t kPadsLowpass = 8;
constexpr std::size_t kPadsHighpass = 12;
constexpr std::size_t kPadsHighpassIn = 13;
constexpr std::size_t kPadsNoiseHighpass = 14;
constexpr std::size_t kPadsNoiseHighpassIn = 15;
// What these three hold depends on the voice: the snare keeps a low-pass pole in A and the
// band-pass sine and cosine in B and C, the hat keeps two high-pass poles in B and C. Within one
// voice a slot must not serve two uses.
constexpr std::size_t kPadsFixedA = 7;
constexpr std::size_t kPadsFixedB = 9;
constexpr std::size_t kPadsFixedC = 10;

constexpr double kPadsTwoPi = 2.0 * std::numbers::pi;

template <class Compute>
double pads_fixed(KitVoice& voice, std::size_t slot, Compute&& compute) {
  double& held = voice.state[slot];
  // Zero doubles as the mark for not yet worked out, so the slots have to be 0 when a strike
  // begins. Once held, the value ignores later changes: a tone moved during a ring does not move
  // that voice's filter corners.
  if (held == 0.0) held = compute();
  return held;
}

double pads_tone(const KitVoiceParams& params) { return std::clamp(params.tone, 0.0, 1.0); }

// The one-pole low-pass of slot 8 whose pole is held in `pole_slot`; the
// corner `fc()` is asked for only when the pole is worked out.
template <class Corner>
double pads_lowpass(KitVoice& voice, std::size_t pole_slot, double x, Corner&& fc) {
  const double k = pads_fixed(voice, pole_slot, [&] { return kit_pole(voice, fc()); });
  double& y = voice.state[kPadsLowpass];
  // Moves y by the share 1 - k of its distance to the input: with k = 0.9 and a steady input of 1,
  // y goes 0.1, then 0.19. A pole nearer 1 sounds duller.
  y = y + (x - y) * (1.0 - k);
  return y;
}

// The high-pass y = g × (y + x − x_prev) with its pole held in `pole_slot`.
double pads_highpass(KitVoice& voice, std::size_t slot_y, std::size_t slot_x, std::size_t pole_slot,
                     double x, double fc) {
  const double g = pads_fixed(voice, pole_slot, [&] { return kit_pole(voice, fc); });
  double& y = voice.state[slot_y];
  // Uses the previous input, so it must come before the slot is overwritten; the other way round
  // the difference would be 0 and the input would never get through. A steady input adds nothing
  // and y fades by g each frame.
  y = g * (y + x - voice.state[slot_x]);
  voice.state[slot_x] = x;
  return y;
}

// The band-pass of the runtime (slots 16 to 19) with sin ω and cos ω held
// in two slots.
double pads_bandpass(KitVoice& voice, std::size_t sin_slot, std::size_t cos_slot, double x, double fc,
                     double k) {
  const auto omega = [&] {
    // The upper limit keeps the centre below half the sample rate. Over the whole range the sine
    // stays above 0, so its slot is not taken for an empty one.
    const double ratio = std::clamp(fc / voice.sample_rate, 0.0005, 0.45);
    return kPadsTwoPi * ratio;
  };
  const double s = pads_fixed(voice, sin_slot, [&] { return std::sin(omega()); });
  const double c = pads_fixed(voice, cos_slot, [&] { return std::cos(omega()); });
  double* m = &voice.state[kKitBandpassSlot];  // x1, x2, y1, y2
  // In this two-pole form k is twice the filter's Q, so 2.8 means a Q of 1.4; a larger k narrows
  // the band. The gain at the centre is 1.
  const double alpha = s / k;
  const double a0 = 1.0 + alpha;
  const double y = (alpha * x - alpha * m[1] + 2.0 * c * m[2] - (1.0 - alpha) * m[3]) / a0;
  // The older value of each pair is saved before the newer one is replaced; swapping the lines
  // would lose a sample of history.
  m[1] = m[0];
  m[0] = x;
  m[3] = m[2];
  m[2] = y;
  return y;
}

constexpr std::string_view kPadsControls[] = {"level", "decay", "tone"};

// Fills in what the six voices share, such as the decay range of 0.04 to 2.0 and the test for a
// finished voice, so a change in the body reaches them all.
constexpr KitVoiceSpec pads_row(std::string_view id, std::string_view code, std::string_view name,
                                std::string_view label, std::uint8_t note, double base_hz, double gain,
                                double decay_default, KitVoiceRender render) {
  KitVoiceSpec row;
  row.id = id;
  row.code = code;
  row.name = name;
  row.label = label;
  row.aliases = {};
  row.controls = kPadsControls;
  row.base_hz = base_hz;
  row.gain = gain;
  row.tune_default = 0.0;
  row.attack_default = 0.0;
  row.decay_default = decay_default;
  row.decay_min = 0.04;
  row.decay_max = 2.0;
  row.noise_default = 0.0;
  row.render = render;
  row.finished = kit_done_decay;
  row.note = note;
  row.second_tune = false;
  return row;
}

// The order here fixes the row numbers. Moving a line means reordering kPadsNotes and remapping
// the bits of kPadsPatterns, or notes and patterns will strike other voices.
const std::array<KitVoiceSpec, kPadsRowCount> kPadsTable = {
    pads_row("bass", "BD", "BASS DRUM", "BassDrum", 36, 52.0, 0.62, 0.6, pads_bass_voice),
    pads_row("snare", "SD", "SNARE", "Snare", 38, 190.0, 0.62, 0.24, pads_snare_voice),
    pads_row("tom", "TM", "TOM", "Tom", 45, 105.0, 0.58, 0.52, pads_tom_voice),
    pads_row("clap", "CP", "CLAP", "Clap", 39, 1050.0, 0.58, 0.26, pads_clap_voice),
    pads_row("hat", "HH", "HI HAT", "HiHat", 42, 1.0, 0.52, 0.1, pads_hat_voice),
    pads_row("ride", "RD", "RIDE", "Ride", 51, 480.0, 0.46, 1.4, pads_ride_voice),
};

// One mask per sixteenth: bit r strikes row r of kPadsTable, with bit 0 the lowest.
constexpr std::array<PadsPattern, kPadsPatternCount> kPadsPatterns = {{
    {0x11, 0x00, 0x10, 0x00, 0x13, 0x00, 0x10, 0x00, 0x11, 0x00, 0x10, 0x00, 0x13, 0x00, 0x10, 0x00},
    {0x11, 0x00, 0x00, 0x12, 0x00, 0x10, 0x00, 0x00, 0x11, 0x00, 0x00, 0x12, 0x00, 0x10, 0x00, 0x00},
    {0x11, 0x00, 0x10, 0x01, 0x10, 0x00, 0x12, 0x00, 0x11, 0x00, 0x10, 0x01, 0x10, 0x00, 0x12, 0x00},
    {0x11, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00},
    {0x31, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00, 0x31, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00},
    {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, 0x08, 0x00, 0x14, 0x00},
    {0x00, 0x10, 0x00, 0x01, 0x02, 0x00, 0x10, 0x00, 0x01, 0x00, 0x08, 0x00, 0x02, 0x00, 0x00, 0x04},
    {0x13, 0x00, 0x14, 0x00, 0x13, 0x00, 0x14, 0x00, 0x13, 0x00, 0x14, 0x00, 0x13, 0x00, 0x3C, 0x00},
}};

// Must match the note column of kPadsTable row by row. Held as doubles so that a rounded note
// compares directly.
constexpr std::array<double, kPadsRowCount> kPadsNotes = {36, 38, 45, 39, 42, 51};

}  // namespace

std::span<const KitVoiceSpec> pads_voice_table() { return kPadsTable; }

const std::array<PadsPattern, kPadsPatternCount>& pads_patterns() { return kPadsPatterns; }

double pads_bass_voice(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double f = voice.base_hz * voice.ratio;
  // The added time term bends the pitch: its slope makes the frequency f × (1 + 1.4 × exp(-40t)),
  // so at 52 Hz the drum starts near 125 Hz and settles to 52. The decay sits inside tanh, so the
  // loud start is flattened most and the tail turns into a plain sine.
  const double d = std::tanh(kit_decay(t, params.decay) * 1.6 *
                             std::sin(kPadsTwoPi * f * (t + 0.035 * (1.0 - std::exp(-40.0 * t)))));
  // The corner rises exponentially with tone: 140 Hz at 0 and about 1760 Hz at 0.5.
  return pads_lowpass(voice, kPadsFixedA, d, [&] { return 140.0 * std::pow(10.0, 2.2 * pads_tone(params)); });
}

double pads_tom_voice(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double f = voice.base_hz * voice.ratio;
  // The same kind of bend as the bass, starting at 2.1 × f, or 220.5 Hz for a base of 105. The
  // quarter-turn offset makes the triangle 1 - 4 × 0.25 = 0 at t = 0, so the strike starts without
  // a jump.
  const double phase = wrap_phase(f * (t + (1.1 / 35.0) * (1.0 - std::exp(-35.0 * t))) + 0.25);
  const double triangle = 1.0 - 4.0 * std::abs(phase - 0.5);
  return 0.95 * pads_lowpass(voice, kPadsFixedA, kit_decay(t, params.decay) * triangle,
                             [&] { return 220.0 * std::pow(10.0, 2.0 * pads_tone(params)); });
}

double pads_clap_voice(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double n = kit_noise(voice);
  // Tone moves the band's centre from 800 to 2100 Hz. The decay is applied after the filter, so
  // the filter always works on noise at full level.
  const double y = pads_bandpass(voice, kPadsFixedB, kPadsFixedC, n, 800.0 + 1300.0 * pads_tone(params), 2.8);
  return 1.7 * kit_decay(t, params.decay) * y;
}

double pads_hat_voice(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double tone = pads_tone(params);
  const double m = metallic_bank_tick(voice, voice.ratio) * kit_decay(t, params.decay);
  // The metallic part is faded before its high-pass, while the noise below is faded after its own
  // and over 0.8 of the decay, so the noise dies first and the metal is left in the tail.
  const double h = pads_highpass(voice, kPadsHighpass, kPadsHighpassIn, kPadsFixedB, m, 3800.0 + 5200.0 * tone);
  const double n = kit_noise(voice);
  const double k = pads_highpass(voice, kPadsNoiseHighpass, kPadsNoiseHighpassIn, kPadsFixedC, n,
                                 5200.0 + 6500.0 * tone);
  return 0.75 * h + 0.3 * k * kit_decay(t, 0.8 * params.decay);
}

double pads_ride_voice(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double f = voice.base_hz * voice.ratio;
  const double m = metallic_bank_tick(voice, 1.35 * voice.ratio);
  const double b = pads_lowpass(voice, kPadsFixedA, kit_decay(t, params.decay) * m,
                                [&] { return 700.0 * std::pow(10.0, 2.1 * pads_tone(params)); });
  // The ping runs at four times the base, 1920 Hz for 480, and bypasses the low-pass, so tone does
  // not change it. It fades over 0.3 of the decay: 0.42 for a decay of 1.4.
  const double ping = kit_sine(kit_phase(voice, kPadsPing, 4.0 * f / voice.sample_rate));
  return 0.45 * b + 0.15 * kit_decay(t, 0.3 * params.decay) * ping;
}

double pads_snare_voice(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double tone = pads_tone(params);
  const double f = voice.base_hz * voice.ratio;
  const double s1 = kit_sine(kit_phase(voice, kPadsPhaseA, f / voice.sample_rate));
  // The second partial is not a whole multiple of the first, 338.2 Hz against 190, and fades a
  // little sooner. Each kit_phase call needs its own slot, or the two sines would advance one
  // phase together.
  const double s2 = kit_sine(kit_phase(voice, kPadsPhaseB, 1.78 * f / voice.sample_rate));
  const double body = pads_lowpass(
      voice, kPadsFixedA,
      kit_decay(t, params.decay) * s1 + 0.6 * kit_decay(t, 0.85 * params.decay) * s2,
      [&] { return 420.0 * std::pow(10.0, 1.8 * tone); });
  const double n = kit_noise(voice);
  const double y = pads_bandpass(voice, kPadsFixedB, kPadsFixedC, n, 1100.0 + 2200.0 * tone, 2.0);
  // Tone raises the noise share from 0.3 to 0.8 as well as its band, and the noise fades over 0.6
  // of the decay, leaving the body to ring on.
  return 0.6 * body + y * kit_decay(t, 0.6 * params.decay) * (0.3 + 0.5 * tone);
}

std::optional<std::size_t> pads_note_row(double note) {
  // Rounds first, then wants an exact match: 37.6 becomes 38 and gives row 1, while 40 is not in
  // the list and gives none.
  const double rounded = common::round_half_away(note);
  const auto at = std::ranges::find(kPadsNotes, rounded);
  if (at == kPadsNotes.end()) return std::nullopt;
  return static_cast<std::size_t>(at - kPadsNotes.begin());
}

std::optional<std::string_view> pads_pad_name(std::string_view id) {
  if (id == "bass") return "kick";
  // Hands back the caller's own view, so the result lasts only as long as the text behind `id`;
  // the table's ids are literals and last for the whole run.
  if (id == "snare" || id == "tom" || id == "clap" || id == "hat") return id;
  return std::nullopt;
}

}  // namespace engine
