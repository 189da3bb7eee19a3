/*
 * Makes sound by driving a bank of two-pole resonators, one per mode of a struck or bowed body,
 * with a noise burst, filtered noise or an input signal. A note's start seeds the noise and sets
 * the burst; rendering then refreshes the voice's coefficients and weights if their settings
 * changed, and works through the block in short chunks, producing the excitation first and adding
 * each mode's weighted output to it afterwards. The resonators' last two outputs live in the
 * voice, apart from the coefficients, so a ring carries over from block to block and across a
 * rebuild. The ratio tables are shared and read-only.
 */
#include "engine/pellam/pellam-engines/modal_engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <variant>

#include "common/poison_mutex.h"
#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-core/stream_constants.h"
#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {

namespace {

TableBuildCount g_modal_builds;

// Free-free beam roots; from the sixth on, (2k + 1)·π/2 is exact to f32.
constexpr double kBeamRoots[5] = {4.730040744862704, 7.853204624095838, 10.995607838001671, 14.137165491257464,
                                  17.27875965739948};
constexpr double kPi = 3.141592653589793;

// The first 128 positive zeros of J1 (tools/make_bessel_zeros.py); the
// first is the divisor of every plate ratio.
constexpr double kBesselJ1Zeros[kModalModes] = {
    3.8317059702075116, 7.015586669815619, 10.173468135062722, 13.323691936314223,
    16.470630050877634, 19.615858510468243, 22.760084380592772, 25.903672087618382,
    29.046828534916855, 32.189679910974405, 35.33230755008387, 38.474766234771614,
    41.61709421281445, 44.75931899765282, 47.90146088718545, 51.04353518357151,
    54.18555364106132, 57.32752543790101, 60.469457845347434, 63.6113567553963,
    66.7532270225242, 69.89507270637284, 73.03689722230335, 76.17870348090206,
    79.32049398465698, 82.46227089945243, 85.60403611479013, 88.74579128784219,
    91.88753788133924, 95.02927719576216, 98.17101039708415, 101.31273854065396,
    104.45446259226683, 107.59618343735053, 110.73790188871505, 113.87961869312372,
    117.02133453689093, 120.16305005069426, 123.30476581376263, 126.44648235752622,
    129.58820016887218, 132.72991969306426, 135.8716413364567, 139.0133654690306,
    142.155092426733, 145.29682251363063, 148.43855600388694, 151.58029314354944,
    154.72203415217963, 157.86377922433285, 161.00552853089254, 164.1472822202818,
    167.2890404195633, 170.43080323543734, 173.572570755147, 176.71434304728734,
    179.85612016253448, 182.99790213429934, 186.1396889793091, 189.28148069812034,
    192.42327727555694, 195.56507868108603, 198.70688486912644, 201.84869577930175,
    204.99051133664202, 208.1323314517438, 211.2741560208943, 214.41598492616112,
    217.55781803544975, 220.69965520252935, 223.84149626702924, 226.98334105440632,
    230.1251893758881, 233.2670410283822, 236.40889579435685, 239.55075344168903,
    242.69261372350054, 245.8344763779796, 248.97634112818717, 252.11820768184828,
    255.26007573112615, 258.40194495238106, 261.54381500591256, 264.6856855356962,
    267.8275561691121, 270.9694265166679, 274.1112961717172, 277.2531647101649,
    280.39503169016916, 283.5368966518428, 286.67875911695193, 289.82061858860444,
    292.9624745509373, 296.10432646880523, 299.2461737874682, 302.3880159322773,
    305.5298523083698, 308.67168230036285, 311.8135052720578, 314.9553205661474,
    318.0971275039361, 321.238925385066, 324.38071348724624, 327.52249106598784,
    330.66425735434463, 333.80601156266054, 336.9477528783246, 340.0894804655328,
    343.2311934650595, 346.37289099403736, 349.51457214574734, 352.6562359894194,
    355.79788157004453, 358.9395079081992, 362.08111399988255, 365.22269881636724,
    368.3642613040647, 371.5058003844048, 374.6473149537306, 377.7888038832091,
    380.9302660187584, 384.0717001809927, 387.21310516518596, 390.35447974125294,
    393.48352683889493, 396.62512704117756, 399.7667271248168, 402.90832709258797,
};

// Ring time of the strike burst falls to -80 dB: ln 10000.
constexpr double kBurstLn = 9.210340371976182;
// A bound in samples. The longest burst lasts 6 ms · 9.21, about 55 ms or 2652 samples at 48 kHz,
// so ordinary rates stay far below it.
constexpr std::uint32_t kBurstMax = 192000;
// 60 dB fall over a mode's ring time: log2 1000.
constexpr double kRingLog2 = 9.965784284662087;
// 2π · 2 kHz: the bow noise's one-pole corner.
constexpr double kBowOmega = 12566.370614359172;

// The resonators run in groups of this many modes, each group across a
// whole chunk, so the modes' recursions overlap while every sample's sum
// still adds the modes in their order.
constexpr std::size_t kGroup = 8;
constexpr std::size_t kChunk = 16;

// A NaN value comes out as hi, because both comparisons fail, so callers test for NaN first
// wherever another result is wanted.
float modal_clamp(float value, float lo, float hi) { return std::max(lo, std::min(hi, value)); }

}  // namespace

// Each body's ratios start at 1, which makes f0 the frequency of its first mode, and rise from
// there; rebuild_bank relies on that rise. Beam and plate frequencies grow with the square of
// their roots: the second beam mode lies at (7.853 / 4.730)², about 2.76, and the second plate
// mode at (7.016 / 3.832)², about 3.35.
ModalTables ModalTables::build() {
  ModalTables t;
  for (std::size_t i = 0; i < kModalModes; ++i) {
    const double k = static_cast<double>(i + 1);
    // Index 5 is the sixth root, k = 6: 13π/2, about 20.42.
    const double beam = i < 5 ? kBeamRoots[i] : (2.0 * k + 1.0) * kPi / 2.0;
    const double beam_ratio = beam / kBeamRoots[0];
    const double plate_ratio = kBesselJ1Zeros[i] / kBesselJ1Zeros[0];
    t.ratio[0][i] = static_cast<float>(k);
    t.ratio[1][i] = static_cast<float>(beam_ratio * beam_ratio);
    t.ratio[2][i] = static_cast<float>(plate_ratio * plate_ratio);
    t.ratio[3][i] = static_cast<float>(2.0 * k - 1.0);
  }
  for (std::size_t b = 0; b < kModalBodies; ++b) {
    // Taken from the rounded f32 ratio, the same value the resonators are tuned with.
    for (std::size_t i = 0; i < kModalModes; ++i) t.log2_ratio[b][i] = log2_series(t.ratio[b][i]);
  }
  return t;
}

const ModalTables& modal_tables() {
  static const ModalTables tables = [] {
    g_modal_builds.count();
    return ModalTables::build();
  }();
  return tables;
}

TableBuilds modal_table_builds() {
  return g_modal_builds.read();
}

// The rate is at least 1, and a NaN rate also gives 1 because the constant is max's first
// argument. bow_coeff_ divides by sample_rate_, so that member has to be initialised before it; at
// 48 kHz the coefficient is about 0.262.
ModalEngine::ModalEngine(float sample_rate, std::uint32_t build_arg, const EngineCaps& caps, const MaterialRef&,
                         const CurveSet&, std::uint8_t, std::uint8_t)
    : sample_rate_(std::max(1.0, static_cast<double>(sample_rate))),
      build_arg_(build_arg),
      mode_cap_(caps.modes),
      bow_coeff_(static_cast<float>(kBowOmega / sample_rate_)),
      tables_(&modal_tables()) {
  reset();
}

void ModalEngine::reset() {
  for (Voice& v : voices_) {
    v = Voice{};
    // NaN never equals a brightness, so the first render computes weights.
    v.weight_bright = std::numeric_limits<float>::quiet_NaN();
    // note_on replaces this state with the note's own seed.
    v.rng = kNoiseInitialState;
  }
}

// Asking for 200 modes under a cap of 48 gives 48; asking for 0 gives 1. The lower bound of 1
// keeps the 1/sqrt(count) in rebuild_weights finite.
unsigned ModalEngine::mode_count(std::uint16_t modes) const {
  unsigned n = std::min<unsigned>(modes, kModalModes);
  if (mode_cap_ != 0) n = std::min<unsigned>(n, mode_cap_);
  return std::max(n, 1u);
}

// Charged on the modes asked for, not on those that fit below Nyquist, as the pitch is not known
// here: 64 modes cost 320.
float ModalEngine::cost(const SourceParams& params, std::uint8_t) const {
  const auto* modal = std::get_if<ModalExtras>(&params);
  if (modal == nullptr) return 0.0f;
  return 5.0f * static_cast<float>(mode_count(modal->modes));
}

// The count the last rebuild left, which is 0 when the pitch gave no usable frequency.
unsigned ModalEngine::active_modes(unsigned voice) const { return voices_[engine_voice(voice)].bank.active; }

std::uint32_t ModalEngine::burst_left(unsigned voice) const { return voices_[engine_voice(voice)].countdown; }

// A view into the voice's own storage: a later render or reset changes what it shows.
std::span<const float> ModalEngine::weights(unsigned voice) const { return voices_[engine_voice(voice)].weights; }

void ModalEngine::note_on(unsigned voice, const SourceNote& note) {
  Voice& v = voices_[engine_voice(voice)];
  // Neither the voice nor the source enters the seed: all eight members of
  // a note start from the same state.
  v.rng = seed_chain(note.id, kModalStream, (std::uint64_t{note.part} << 32) | note.group);
  // Velocity sets both the level and the length of the strike, so a harder hit is louder and
  // shorter.
  const float vel = std::isnan(note.velocity) ? 0.0f : modal_clamp(note.velocity, 0.0f, 1.0f);
  v.gate = true;
  v.bow_amp = vel;
  // A second copy of the velocity, because the burst decays amp sample by sample while bow_amp
  // holds its level.
  v.amp = vel;
  // 0.4 ms at full velocity, 6 ms at none.
  const double tau = (1.0 - static_cast<double>(vel)) * 0.0056 + 0.0004;
  // The per-sample factor e^(-1 / (rate · tau)). At full velocity and 48 kHz, tau spans 19.2
  // samples, so the factor is about 0.949 and the burst below lasts 176 samples.
  v.mult = static_cast<float>(exp2_series(-kLog2E / (sample_rate_ * tau)));
  // Bounded while still a double, since converting a value outside the 32-bit range to an integer
  // is undefined.
  const double length = std::max(0.0, std::min(4294967295.0, std::floor(tau * kBurstLn * sample_rate_)));
  v.countdown = std::min(kBurstMax, static_cast<std::uint32_t>(length));
  // Without a restart the old ring stays in the resonators and the new strike adds to it. The test
  // has to come before sounded is set, or a first note would look like a later one.
  if (!v.sounded || onset_restarts(note.onset)) {
    v.y1.fill(0.0f);
    v.y2.fill(0.0f);
  }
  v.sounded = true;
}

// Only the bow listens to the gate: a burst under way runs to its end, and the modes ring out by
// their own decay.
void ModalEngine::note_off(unsigned voice) { voices_[engine_voice(voice)].gate = false; }

// Sets each mode to y = a1·y1 + a2·y2 + g·x, with poles of radius r at the mode's frequency. Body
// and count index the arrays unchecked, so the caller must have bounded both.
void ModalEngine::rebuild_bank(ModeBank& bank, std::uint8_t body, unsigned count, float decay, float damp,
                               double f0) const {
  // A NaN decay fails both comparisons and becomes the shortest, 0.01 s.
  const float d = decay > 20.0f ? 20.0f : std::max(0.01f, decay);
  const float q = std::isnan(damp) ? 0.0f : modal_clamp(damp, 0.0f, 1.0f);
  const std::array<float, kModalModes>& ratio = tables_->ratio[body];
  const double nyquist = sample_rate_ / 2.0;
  unsigned i = 0;
  // Since the ratios rise, the first mode at or above Nyquist ends the bank. With body 0, f0 =
  // 1000 Hz and a rate of 48 kHz, modes 1 to 23 stay and mode 24, at exactly 24000 Hz, is dropped.
  for (; i < count; ++i) {
    const double w = static_cast<double>(ratio[i]) * f0;
    // Written so that a NaN frequency also stops the bank.
    if (!(w > 0.0 && w < nyquist)) break;
    const float p = count >= 2 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
    // Damping shortens the higher modes more, down to a twentieth of the decay: with d = 2 s and q
    // = 1 the first mode rings for 2 s and the last for 0.1 s.
    const float ring = std::max((1.0f - p * q) * d, 0.05f * d);
    const double samples = static_cast<double>(ring) * sample_rate_;
    // Raised to the power of samples, r gives 1/1000. A ring of 1 s at 48 kHz has r of about
    // 0.999856.
    const double r = exp2_series(-kRingLog2 / std::max(samples, 1.0));
    const auto c = static_cast<double>(cos_turns_f32(static_cast<float>(w / sample_rate_)));
    bank.a1[i] = static_cast<float>(2.0 * r * c);
    bank.a2[i] = static_cast<float>(-(r * r));
    // The size of the filter's denominator at the mode's own frequency, so a steady tone there
    // passes at gain 1 whatever the ring time. The inner max keeps rounding from handing sqrt a
    // negative number.
    bank.gain_in[i] = static_cast<float>(std::sqrt(std::max(1.0 + r * r - 2.0 * r * (2.0 * c * c - 1.0), 0.0)) *
                                         (1.0 - r));
  }
  bank.active = i;
  for (; i < kModalModes; ++i) {
    bank.a1[i] = 0.0f;
    bank.a2[i] = 0.0f;
    bank.gain_in[i] = 0.0f;
  }
  // The key is stored as it was passed in, before clamping, because render compares it with the
  // raw settings; a clamped decay would never match a setting of 30 and would rebuild every block.
  bank.body = body;
  bank.count = count;
  bank.decay = decay;
  bank.damp = damp;
  bank.f0 = f0;
}

void ModalEngine::rebuild_weights(Voice& v, float bright, std::uint8_t body, unsigned count) const {
  // Brightness 0.5 is flat, 0 gives -12 dB and 1 gives +12 dB per octave. At 0 with 64 modes, a
  // mode of ratio 2 gets a gain of about 0.251 times the norm of 1/8.
  const float tilt = (bright - 0.5f) * 24.0f;  // dB per octave of a mode's ratio
  const float norm = 1.0f / std::sqrt(static_cast<float>(count));
  const std::array<double, kModalModes>& log2_ratio = tables_->log2_ratio[body];
  for (unsigned i = 0; i < count; ++i) {
    const double gain = exp2_series(log2_ratio[i] * static_cast<double>(tilt) * 3.321928094887362 / 20.0);
    v.weights[i] = static_cast<float>(gain) * norm;
  }
  for (unsigned i = count; i < kModalModes; ++i) v.weights[i] = 0.0f;
  v.weight_bright = bright;
  v.weight_body = body;
  v.weight_count = count;
}

// Advances the voice's noise, burst and bow state by e.size() samples, so it must run exactly once
// for each chunk, in order.
void ModalEngine::excite(Voice& v, std::uint8_t exciter, std::span<const float> input, std::size_t offset,
                         std::span<float> e) const {
  switch (exciter) {
    case 0:
      for (float& x : e) {
        if (v.countdown > 0) {
          --v.countdown;
          x = static_cast<float>(draw_bipolar(v.rng)) * v.amp;
          v.amp *= v.mult;
        } else {
          x = 0.0f;
        }
      }
      break;
    case 1:
      // With the gate closed, neither the noise nor the bow's filter moves on.
      if (!v.gate) {
        std::ranges::fill(e, 0.0f);
        break;
      }
      for (float& x : e) {
        v.bow_state += (static_cast<float>(draw_bipolar(v.rng)) - v.bow_state) * bow_coeff_;
        x = v.bow_state * v.bow_amp * 0.5f;
      }
      break;
    default:
      // offset is the chunk's place in the block; a missing or short input reads as silence past
      // its end.
      for (std::size_t i = 0; i < e.size(); ++i) {
        const std::size_t at = offset + i;
        e[i] = at < input.size() ? input[at] : 0.0f;
      }
      break;
  }
}

void ModalEngine::render(unsigned voice, const SourceParams& params, const PitchLane& pitch,
                         std::optional<std::span<const float>> input, std::span<float> output) {
  const auto* p = std::get_if<ModalExtras>(&params);
  if (p == nullptr) {
    std::ranges::fill(output, 0.0f);
    return;
  }
  if (output.empty()) return;
  const unsigned index = engine_voice(voice);
  Voice& v = voices_[index];

  const unsigned count = mode_count(p->modes);
  // Body numbers past the last use the last one, so 255 stays free to mark a bank that has not
  // been built.
  const std::uint8_t body = std::min<std::uint8_t>(p->body, kModalBodies - 1);
  // A NaN concert pitch, like a NaN note pitch, leaves no modes.
  const double a4 = std::isnan(p->a4) ? 0.0 : static_cast<double>(modal_clamp(p->a4, 1.0f, 20000.0f));
  // Only the pitch at the block's start is used, so a glide moves the modes in steps of one block.
  const double f0 = exp2_series(static_cast<double>(pitch.start) / 12.0) * a4;
  ModeBank& bank = v.bank;
  // Plain comparisons: a NaN in the key never matches, so it rebuilds.
  if (bank.body == 255 || bank.body != body || bank.count != count || !(bank.decay == p->decay) ||
      !(bank.damp == p->damp) || !(bank.f0 == f0)) {
    // y1 and y2 are left alone, so a ring under way goes on at the new tuning.
    rebuild_bank(bank, body, count, p->decay, p->damp, f0);
  }

  // Spreads the voices evenly over -1..1: with three of them, indices 0, 1 and 2 give -1, 0 and 1.
  // A spread1 of 1 alone then shifts brightness by -0.25, 0 and 0.25.
  const float s = p->unison >= 2 ? 2.0f * static_cast<float>(index) / static_cast<float>(p->unison - 1) - 1.0f : 0.0f;
  const float raw = p->bright + 0.25f * s * (p->spread1 + p->spread2);
  const float bright = std::isnan(raw) ? 0.5f : modal_clamp(raw, 0.0f, 1.0f);
  if (!(v.weight_bright == bright) || v.weight_body != body || v.weight_count != count) {
    rebuild_weights(v, bright, body, count);
  }

  const std::span<const float> in = input ? *input : std::span<const float>{};
  const std::size_t active = bank.active;
  for (std::size_t start = 0; start < output.size(); start += kChunk) {
    // The last chunk may be short: 100 samples make six chunks of 16 and one of 4.
    const std::size_t n = std::min(kChunk, output.size() - start);
    std::array<float, kChunk> e;
    excite(v, p->exciter, in, start, std::span<float>(e).first(n));
    std::array<float, kChunk> sum{};
    std::size_t j = 0;
    // With 20 active modes, two groups take 16 and the loop after this one takes the other 4.
    for (; j + kGroup <= active; j += kGroup) {
      float a1[kGroup], a2[kGroup], g[kGroup], w[kGroup], y1[kGroup], y2[kGroup];
      for (std::size_t k = 0; k < kGroup; ++k) {
        a1[k] = bank.a1[j + k];
        a2[k] = bank.a2[j + k];
        g[k] = bank.gain_in[j + k];
        w[k] = v.weights[j + k];
        y1[k] = v.y1[j + k];
        y2[k] = v.y2[j + k];
      }
      for (std::size_t i = 0; i < n; ++i) {
        float y[kGroup];
        for (std::size_t k = 0; k < kGroup; ++k) {
          // Bracketed just as in the single-mode loop below: float addition depends on its order,
          // and a mode should sound the same in either loop.
          y[k] = a2[k] * y2[k] + (a1[k] * y1[k] + g[k] * e[i]);
          y2[k] = y1[k];
          y1[k] = y[k];
        }
        float acc = sum[i];
        for (std::size_t k = 0; k < kGroup; ++k) acc = acc + y[k] * w[k];
        sum[i] = acc;
      }
      // The recursion ran on local copies; without this the next chunk would start from old
      // memory.
      for (std::size_t k = 0; k < kGroup; ++k) {
        v.y1[j + k] = y1[k];
        v.y2[j + k] = y2[k];
      }
    }
    for (; j < active; ++j) {
      const float a1 = bank.a1[j];
      const float a2 = bank.a2[j];
      const float g = bank.gain_in[j];
      const float w = v.weights[j];
      float y1 = v.y1[j];
      float y2 = v.y2[j];
      for (std::size_t i = 0; i < n; ++i) {
        const float y = a2 * y2 + (a1 * y1 + g * e[i]);
        y2 = y1;
        y1 = y;
        sum[i] = sum[i] + y * w;
      }
      v.y1[j] = y1;
      v.y2[j] = y2;
    }
    for (std::size_t i = 0; i < n; ++i) output[start + i] = flush_f32(sum[i]);
  }
  // A ring that has died away would otherwise sink into denormal numbers,
  // which cost a hundred times the cycles; a NaN let in by an input would
  // silence the voice for good.
  for (std::size_t k = 0; k < active; ++k) {
    v.y1[k] = flush_f32(v.y1[k]);
    v.y2[k] = flush_f32(v.y2[k]);
  }
}

}  // namespace pellam
