/*
 * Computes the kit's sounds from decaying exponentials, sines and a noise value passed in, and
 * ties each one to a table row with its note, gain and default decay. A row's render is a template
 * instance that picks the word function and stored length of its row number and hands them to the
 * shared stored-word player. The word functions keep no state, so their result depends on time and
 * noise alone. The function table, the length table and the voice table are parallel and have to
 * stay in the same order.
 */
#include "engine/src/models/kits/dust/dust_voices.h"

#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>

#include "engine/src/models/kits/runtime/kit_catalogue.h"

namespace engine {
namespace {

// e^(−k τ)
double dust_e(double k, double tau) { return std::exp(-k * tau); }
// sin(2π f τ)
double dust_s(double f, double tau) { return std::sin(2.0 * std::numbers::pi * f * tau); }

// A sine gliding down to `end` Hz from end + glide Hz at the rate `k`.
double dust_glide(double end, double glide, double k, double tau) {
  // The frequency end + glide·e^(−kτ) is integrated to get the phase; multiplying the current
  // frequency by τ would bend the sweep wrongly. For the kick it falls from 137.5 Hz to 110 Hz,
  // and the glide adds about 27.5 / 26 = 1.06 cycles in all. k divides, so it must not be zero.
  return std::sin(2.0 * std::numbers::pi * (end * tau + (glide / k) * (1.0 - dust_e(k, tau))));
}

// The toms: each starts at 1.21 times its end frequency.
double dust_tom(double end, double glide, double tau, double n) {
  // The glide argument is 0.21 of the end frequency: 82 Hz with 17.22 starts at 99.22 Hz. The
  // noise dies over eight times as fast as the tone, so it colours the attack.
  return dust_e(8.0, tau) * dust_glide(end, glide, 42.0, tau) + 0.34 * dust_e(67.2, tau) * n;
}

// Bursts of `period` seconds until `bursts_end`, and the tail from `tail_start`.
double dust_clap_body(double tau, double burst_k, double period, double bursts_end, double tail,
                      double tail_k, double tail_start) {
  // fmod restarts the decay at each period. With a period of 11 ms and an end at 33 ms there are
  // bursts at 0, 11 and 22 ms. The tail starts at 22 ms, so it overlaps the last burst and leaves
  // no gap after it.
  const double b = tau < bursts_end ? std::exp(-burst_k * std::fmod(tau, period)) : 0.0;
  const double c = tau >= tail_start ? tail * std::exp(-tail_k * (tau - tail_start)) : 0.0;
  return b + c;
}

double dust_kick_word(double tau, double n) {
  return dust_e(7.0, tau) * dust_glide(110.0, 27.5, 26.0, tau) + 0.3 * dust_e(41.6, tau) * n;
}

double dust_snare_word(double tau, double n) {
  return dust_e(9.0, tau) * (0.62 * dust_s(182.0, tau) + 0.3 * dust_s(268.0, tau)) +
         0.85 * dust_e(42.0, tau) * n;
}

double dust_clap_word(double tau, double n) {
  // Noise multiplies the whole envelope, so the clap has no tone of its own.
  return 1.25 * n * dust_clap_body(tau, 640.0, 0.011, 0.033, 0.55, 10.0, 0.022);
}

double dust_tom1_word(double tau, double n) { return dust_tom(82.0, 17.22, tau, n); }
double dust_tom2_word(double tau, double n) { return dust_tom(110.0, 23.1, tau, n); }
double dust_tom3_word(double tau, double n) { return dust_tom(147.0, 30.87, tau, n); }
double dust_tom4_word(double tau, double n) { return dust_tom(168.0, 35.28, tau, n); }
double dust_tom5_word(double tau, double n) { return dust_tom(196.0, 41.16, tau, n); }
double dust_tom6_word(double tau, double n) { return dust_tom(224.0, 47.04, tau, n); }

double dust_rim_word(double tau, double n) {
  return 0.45 * dust_e(42.0, tau) * dust_s(812.0, tau) + 1.4 * dust_e(150.0, tau) * n;
}

// The hats' six partials, each with its own weight.
double dust_hat_partials(const std::array<double, 6>& w, double tau) {
  return w[0] * dust_s(317.0, tau) + w[1] * dust_s(465.0, tau) + w[2] * dust_s(621.0, tau) +
         w[3] * dust_s(802.0, tau) + w[4] * dust_s(1073.0, tau) + w[5] * dust_s(1429.0, tau);
}

double dust_hat_word(double tau, double n) {
  // The partials decay at 15 and the noise at 30; the open hat uses the same six frequencies at
  // 5.4 and 11, so it rings nearly three times as long.
  return 0.55 * dust_e(15.0, tau) * dust_hat_partials({0.5, 0.42, 0.36, 0.3, 0.24, 0.2}, tau) +
         0.45 * dust_e(30.0, tau) * n;
}

double dust_hatop_word(double tau, double n) {
  return 0.5 * dust_e(5.4, tau) * dust_hat_partials({0.46, 0.4, 0.34, 0.29, 0.23, 0.19}, tau) +
         0.4 * dust_e(11.0, tau) * n;
}

double dust_crash_word(double tau, double n) {
  const double partials = 0.46 * dust_s(312.0, tau) + 0.4 * dust_s(487.0, tau) + 0.34 * dust_s(743.0, tau) +
                          0.28 * dust_s(1097.0, tau) + 0.22 * dust_s(1613.0, tau) +
                          0.17 * dust_s(2311.0, tau) + 0.12 * dust_s(3277.0, tau);
  // The factor 1 − e^(−40τ) fades the partials in from zero, reaching about 0.63 after 25 ms. The
  // noise skips that fade, so it makes the first instant of the crash.
  return dust_e(1.5, tau) * (1.0 - dust_e(40.0, tau)) * partials + 0.16 * dust_e(4.5, tau) * n;
}

double dust_ride_word(double tau, double n) {
  const double shimmer = 0.4 * dust_s(640.0, tau) + 0.32 * dust_s(913.0, tau) + 0.26 * dust_s(1327.0, tau) +
                         0.2 * dust_s(1889.0, tau) + 0.15 * dust_s(2611.0, tau);
  const double ping = 0.45 * dust_s(520.0, tau) + 0.26 * dust_s(783.0, tau) + 0.16 * dust_s(1187.0, tau);
  // The ping is louder but decays at 9 against the shimmer's 2.6, so it marks the strike and
  // leaves the shimmer ringing.
  return 0.42 * dust_e(2.6, tau) * shimmer + 1.1 * dust_e(9.0, tau) * ping + 0.22 * dust_e(3.2, tau) * n;
}

double dust_perc_word(double tau, double n) {
  return 0.8 * dust_e(26.0, tau) * (0.5 * dust_s(940.0, tau) + 0.3 * dust_s(1310.0, tau)) +
         0.9 * dust_e(190.0, tau) * n;
}

double dust_bell_word(double tau, double n) {
  const double partials = 0.44 * dust_s(523.0, tau) + 0.26 * dust_s(1046.0, tau) + 0.16 * dust_s(1567.0, tau) +
                          0.1 * dust_s(2093.0, tau);
  // The partials lie close to whole multiples of 523 Hz, which gives the bell a clear pitch. Its
  // noise falls below a hundredth of its start within about 40 ms, leaving a short click.
  return 0.9 * dust_e(1.9, tau) * partials + 0.18 * dust_e(120.0, tau) * n;
}

double dust_kick2_word(double tau, double n) {
  return dust_e(9.0, tau) * dust_glide(150.0, 28.5, 34.0, tau) + 0.22 * dust_e(54.4, tau) * n;
}

double dust_snar2_word(double tau, double n) {
  return dust_e(11.0, tau) * (0.54 * dust_s(214.0, tau) + 0.3 * dust_s(331.0, tau)) +
         0.95 * dust_e(58.0, tau) * n;
}

double dust_clap2_word(double tau, double n) {
  return 1.15 * n * dust_clap_body(tau, 780.0, 0.009, 0.027, 0.4, 14.0, 0.018);
}

double dust_shake_word(double tau, double n) {
  return 0.4 * dust_e(34.0, tau) * dust_s(68.0, tau) + 1.2 * dust_e(26.0, tau) * n;
}

// A rattle of 11 ms period.
double dust_zap_word(double tau, double n) {
  // The noise passes in full for the first 3.3 ms of each 11 ms and at 0.12 for the rest. At τ =
  // 12.5 ms the remainder is 1.5 ms, so the gate is open again.
  const double g = std::fmod(tau, 0.011) < 0.0033 ? 1.0 : 0.12;
  return 1.4 * dust_e(13.0, tau) * n * g;
}

double dust_vox_word(double tau, double n) {
  return 0.9 * dust_e(4.4, tau) *
             (0.55 * dust_s(210.0, tau) + 0.22 * dust_s(420.0, tau) + 0.18 * dust_s(700.0, tau)) +
         0.1 * dust_e(90.0, tau) * n;
}

double dust_thud_word(double tau, double n) {
  return 1.2 * dust_e(9.0, tau) * dust_s(74.0, tau) + 0.16 * dust_e(70.0, tau) * n;
}

// Noise swelling in and dying away; no tone.
double dust_amb_word(double tau, double n) {
  // The product of the two envelopes starts at zero and peaks near 0.38 s, so this source has no
  // attack click.
  return 0.55 * dust_e(1.7, tau) * (1.0 - dust_e(2.2, tau)) * n;
}

// Two tones and no noise.
double dust_cow_word(double tau, double /*n*/) {
  // The noise argument is unused but has to stay, since the function table holds one signature.
  return 1.1 * dust_e(11.0, tau) * (0.5 * dust_s(540.0, tau) + 0.5 * dust_s(789.0, tau));
}

double dust_glass_word(double tau, double n) {
  const double partials = 0.42 * dust_s(1867.0, tau) + 0.28 * dust_s(2790.0, tau) +
                          0.18 * dust_s(3721.0, tau) + 0.1 * dust_s(4651.0, tau);
  return 0.8 * dust_e(4.4, tau) * partials + 0.14 * dust_e(150.0, tau) * n;
}

// The order is that of the rows, not of the names: toms 4 to 6 sit at rows 16 to 18, after the
// second clap. An array left short would still compile and fill its end with null functions, so a
// new row needs an entry here and in the lengths.
constexpr std::array<DustWord, kDustVoiceCount> kDustWordTable{
    dust_kick_word,  dust_snare_word, dust_clap_word,  dust_tom1_word,  dust_tom2_word,  dust_tom3_word,
    dust_rim_word,   dust_hat_word,   dust_hatop_word, dust_crash_word, dust_ride_word,  dust_perc_word,
    dust_bell_word,  dust_kick2_word, dust_snar2_word, dust_clap2_word, dust_tom4_word,  dust_tom5_word,
    dust_tom6_word,  dust_shake_word, dust_zap_word,   dust_vox_word,   dust_thud_word,  dust_amb_word,
    dust_cow_word,   dust_glass_word,
};

// Lengths are seconds times 26,040, so the kick's 0.5 s is 13,020 words. They are separate from
// the default decays in the voice table: tom 4 stores 0.42 s but decays over 0.4 s by default.
constexpr std::array<double, kDustVoiceCount> kDustWordLengths{
    13020.0,  7812.0,  8853.6,  10936.8, 10936.8, 10936.8, 2343.6,  3645.6, 10936.8,
    41664.0,  23436.0, 4687.2,  31248.0, 9895.2,  6770.4,  6249.6,  10936.8, 10936.8,
    10936.8,  5728.8,  7812.0,  19530.0, 8853.6,  36456.0, 7812.0,  14322.0,
};

// Row `Row`'s render: its word function through the stored-word scheme, with
// the position noise of its own stored length.
template <std::size_t Row>
double dust_voice(KitVoice& voice, const KitVoiceParams& params, double t) {
  // The row is a template argument, so each row gets its own plain function to put in the table.
  // The length is a compile-time constant, which lets the lambda use it without a capture and
  // makes a row past the table fail to compile.
  constexpr double length = kDustWordLengths[Row];
  return kit_stored_word(voice, params, t, length, [](double tau, double p) {
    return kDustWordTable[Row](tau, kit_position_noise(p, length));
  });
}

constexpr std::array<std::string_view, 3> kDustControls{"level", "tune", "decay"};

constexpr KitVoiceSpec dust_row(std::string_view id, std::string_view code, std::string_view name,
                                std::string_view label, std::uint8_t note, double gain, double decay,
                                KitVoiceRender render) {
  KitVoiceSpec row;
  row.id = id;
  row.code = code;
  row.name = name;
  row.label = label;
  row.controls = kDustControls;
  row.gain = gain;
  row.decay_default = decay;
  // This is higher than the 0.005 s that strikes are clamped to, which leaves room for a program:
  // TIGHT halves a hat decay of 0.01 to 0.005.
  row.decay_min = 0.01;
  row.decay_max = 2.0;
  row.render = render;
  row.finished = kit_done_decay;
  row.note = note;
  return row;
}

}  // namespace

// The template above needs its tables at compile time, and the word functions are local to this
// file; these copies are what other files can reach.
const std::array<double, kDustVoiceCount> kDustStoredWords = kDustWordLengths;
const std::array<DustWord, kDustVoiceCount> kDustWords = kDustWordTable;

// The number in dust_voice<...> has to equal the entry's position, or the row would play another
// row's sound under its own note and gain. Notes have to be distinct as well, because the lookup
// stops at the first match and a repeated note would leave the later row without one.
const std::array<KitVoiceSpec, kDustVoiceCount> kDustVoiceTable{{
    dust_row("kick", "KIK", "KICK", "Kick", 36, 0.62, 0.5, dust_voice<0>),
    dust_row("snare", "SNR", "SNARE", "Snare", 38, 0.64, 0.3, dust_voice<1>),
    dust_row("clap", "CLP", "CLAP", "Clap", 39, 0.6, 0.34, dust_voice<2>),
    dust_row("tom1", "T1", "TOM 1", "Tom", 41, 0.55, 0.42, dust_voice<3>),
    dust_row("tom2", "T2", "TOM 2", "Tom", 43, 0.55, 0.42, dust_voice<4>),
    dust_row("tom3", "T3", "TOM 3", "Tom", 45, 0.55, 0.42, dust_voice<5>),
    dust_row("rim", "RIM", "RIM", "RimShot", 37, 0.44, 0.09, dust_voice<6>),
    dust_row("hat", "HAT", "HAT", "HiHat", 42, 0.46, 0.14, dust_voice<7>),
    dust_row("hatop", "HOP", "HATOP", "OpenHiHat", 46, 0.5, 0.42, dust_voice<8>),
    dust_row("crash", "CRS", "CRASH", "Crash", 49, 0.42, 1.6, dust_voice<9>),
    dust_row("ride", "RD", "RIDE", "Ride", 51, 0.44, 0.9, dust_voice<10>),
    dust_row("perc", "PRC", "PERC", "Percussion", 75, 0.48, 0.18, dust_voice<11>),
    dust_row("bell", "BEL", "BELL", "Bell", 14, 0.5, 1.2, dust_voice<12>),
    dust_row("kick2", "K2", "KICK 2", "Kick", 35, 0.56, 0.38, dust_voice<13>),
    dust_row("snar2", "S2", "SNARE 2", "Snare", 40, 0.6, 0.26, dust_voice<14>),
    dust_row("clap2", "C2", "CLAP 2", "Clap", 77, 0.54, 0.24, dust_voice<15>),
    dust_row("tom4", "T4", "TOM 4", "Tom", 47, 0.52, 0.4, dust_voice<16>),
    dust_row("tom5", "T5", "TOM 5", "Tom", 48, 0.52, 0.4, dust_voice<17>),
    dust_row("tom6", "T6", "TOM 6", "Tom", 50, 0.5, 0.38, dust_voice<18>),
    dust_row("shake", "SHK", "SHAKE", "Shaker", 54, 0.48, 0.22, dust_voice<19>),
    dust_row("zap", "ZAP", "ZAP", "Vibraslap", 58, 0.48, 0.3, dust_voice<20>),
    dust_row("vox", "VOX", "VOICE", "Voice", 53, 0.5, 0.75, dust_voice<21>),
    dust_row("thud", "THD", "THUD", "Thud", 64, 0.52, 0.34, dust_voice<22>),
    dust_row("amb", "AMB", "AMB", "Ambience", 55, 0.4, 1.4, dust_voice<23>),
    dust_row("cow", "COW", "COW", "Cowbell", 56, 0.5, 0.3, dust_voice<24>),
    dust_row("glass", "GLS", "GLASS", "Glass", 76, 0.46, 0.55, dust_voice<25>),
}};

}  // namespace engine
