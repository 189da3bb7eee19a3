/*
 * Renders one voice of six phase-modulating operators and holds the envelope, LFO and level
 * arithmetic behind it. `operator_block` works out what all voices share for a block;
 * `operator_voice_render` adds the key's own scaling and then alternates between planning a
 * stretch and playing it. Envelopes, LFO and glide move once per stretch, and the sample loop
 * draws straight lines between the stretch's end values. A stretch may span blocks, so its
 * progress lives in the voice. After release the voice plays on until its carriers' envelopes end,
 * then stops or fades out.
 */
#include "engine/src/models/operator/operator_voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "common/saturating.h"
#include "engine/src/design/engine_tables.h"
#include "engine/src/dsp/model_shaping.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

constexpr double kOperatorPi = std::numbers::pi;
constexpr double kOperatorTwoPi = 2.0 * std::numbers::pi;
// A modulator at full output of 1 swings the phase by 4 pi radians, two whole cycles.
constexpr double kOperatorFourPi = 4.0 * std::numbers::pi;
// The time of a full sweep at the fastest rate, and how many times longer
// the slowest is.
constexpr double kOperatorFastestSweep = 0.0015;
// The slowest sweep is thus 0.0015 * 20000 = 30 seconds.
constexpr double kOperatorSweepSpan = 20000.0;
constexpr double kOperatorLfoSlowest = 0.06;
// The top LFO speed is 0.06 * 783.33, or 47 Hz.
constexpr double kOperatorLfoSpan = 783.3333333333334;
// Decibels for each step below 99, for envelope and output level alike.
constexpr double kOperatorDbPerStep = -0.75;

// One algorithm as its table row reads: each modulation as two digits,
// modulator then modulated operator; the carriers; the feedback source and
// the operator whose phase receives it.
struct OperatorAlgorithmText {
  std::string_view links;
  std::string_view carriers;
  std::string_view feedback;
};

constexpr std::array<OperatorAlgorithmText, kOperatorAlgorithms> kOperatorAlgorithmTexts{{
    {"21 65 54 43", "13", "66"},     {"21 65 54 43", "13", "22"},     {"32 21 65 54", "14", "66"},
    {"32 21 65 54", "14", "46"},     {"21 43 65", "135", "66"},       {"21 43 65", "135", "56"},
    {"21 43 65 53", "13", "66"},     {"21 43 65 53", "13", "44"},     {"21 43 65 53", "13", "22"},
    {"32 21 54 64", "14", "33"},     {"32 21 54 64", "14", "66"},     {"21 43 53 63", "13", "22"},
    {"21 43 53 63", "13", "66"},     {"21 43 54 64", "13", "66"},     {"21 43 54 64", "13", "22"},
    {"21 31 43 51 65", "1", "66"},   {"21 31 43 51 65", "1", "22"},   {"21 31 41 54 65", "1", "33"},
    {"32 21 64 65", "145", "66"},    {"31 32 54 64", "124", "33"},    {"31 32 64 65", "1245", "33"},
    {"21 63 64 65", "1345", "66"},   {"32 64 65", "1245", "66"},      {"63 64 65", "12345", "66"},
    {"64 65", "12345", "66"},        {"32 54 64", "124", "66"},       {"32 54 64", "124", "33"},
    {"21 54 43", "136", "55"},       {"43 65", "1235", "66"},         {"54 43", "1236", "55"},
    {"65", "12345", "66"},           {"", "123456", "66"},
}};

// Operators are written from 1 and indexed from 0.
constexpr std::uint8_t operator_digit(char c) { return static_cast<std::uint8_t>(c - '1'); }

constexpr OperatorRouting operator_routing_of(const OperatorAlgorithmText& text) {
  OperatorRouting r;
  // Three characters a link: two digits and a space. From "32 21 54 64", operator 4 (index 3) gets
  // modulators 5 and 6, stored as 4 and 5.
  for (std::size_t at = 0; at + 1 < text.links.size(); at += 3) {
    const std::uint8_t from = operator_digit(text.links[at]);
    const std::uint8_t to = operator_digit(text.links[at + 1]);
    r.modulators[to][r.modulator_count[to]++] = from;
  }
  for (const char c : text.carriers) r.carriers[r.carrier_count++] = operator_digit(c);
  // Source and target may differ: "46" feeds operator 4's output into operator 6's phase.
  r.feedback_source = operator_digit(text.feedback[0]);
  r.feedback_target = operator_digit(text.feedback[1]);
  return r;
}

// Parsed at compile time, so rendering merely indexes the finished rows.
constexpr auto kOperatorRoutings = [] {
  std::array<OperatorRouting, kOperatorAlgorithms> rows{};
  for (std::size_t k = 0; k < kOperatorAlgorithms; ++k) rows[k] = operator_routing_of(kOperatorAlgorithmTexts[k]);
  return rows;
}();

// n steps of one envelope towards its levels `levels` by `steps` a sample.
void operator_eg_advance(OperatorEg& eg, const std::array<double, 4>& levels, const std::array<double, 4>& steps,
                         std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // Stages 0 to 2 head for the level of the same index and stage 3 holds the third level. That
    // level is read afresh, so a held note follows a change to it.
    if (eg.stage == 3) {
      eg.level = levels[2];
      return;
    }
    if (eg.stage > kOperatorEgRelease) {
      eg.level = levels[3];
      return;
    }
    const std::size_t at = eg.stage == kOperatorEgRelease ? 3 : static_cast<std::size_t>(eg.stage);
    const double target = levels[at];
    // std::min and std::max hand back their first argument when either is
    // NaN, which keeps the unclamped sum.
    if (target > eg.level) {
      // The step stops at the target: from 0 to 99 by 40 gives 40, 80, 99, and then the stage
      // moves on. A stage already at its target still takes one sample.
      eg.level = std::min(eg.level + steps[at], target);
    } else {
      eg.level = std::max(eg.level - steps[at], target);
    }
    if (std::abs(eg.level - target) < 1e-9) {
      eg.level = target;
      eg.stage += 1;
    }
  }
  // A stage that ended on the very last step has not been through the checks at the loop's top, so
  // its resting level is set here.
  if (eg.stage == 3) eg.level = levels[2];
  if (eg.stage > kOperatorEgRelease) eg.level = levels[3];
}

double operator_lfo_value(std::uint64_t wave, double p, double sh_value) {
  switch (wave) {
    case 0:
      // The triangle starts at 0, peaks at a quarter cycle and bottoms at three quarters; p =
      // 0.125 gives 0.5.
      if (p < 0.25) return 4.0 * p;
      if (p < 0.75) return 2.0 - 4.0 * p;
      return 4.0 * p - 4.0;
    case 1: return 1.0 - 2.0 * p;
    case 2: return 2.0 * p - 1.0;
    case 3: return p < 0.5 ? 1.0 : -1.0;
    case 4: return std::sin(kOperatorTwoPi * p);
    default: return sh_value;
  }
}

// The per-call constants laid out for the inner loop.
struct OperatorLoop {
  const OperatorRouting& routing;
  const std::array<double, kSineTableSize>& sine;
  std::array<double, kOperatorOps> freq_factor;
  std::array<double, kOperatorOps> feedback_u;  // U at the feedback target, else 0
  double rate;
  double carrier_gain;
  double fade_step;
  std::size_t tail_from;
};

// The voice's stretch from its sample `from` + 1 to `to` into `buffer`
// from `offset`; false when the closing fade ran out (the voice is then
// finished and the rest of the block stays silent).
template <bool Fading>
bool operator_stretch_samples(const OperatorLoop& loop, OperatorVoice& v, std::size_t from, std::size_t to,
                              std::size_t offset, std::span<float> buffer, double& tail_peak) {
  const OperatorRouting& r = loop.routing;
  const auto& table = loop.sine;
  const OperatorStretch& s = v.stretch;
  const double n = static_cast<double>(s.n);
  // Counting from `from` + 1 makes the last sample land exactly on the end values: a stretch of 4
  // uses 1/4, 2/4, 3/4 and 1.
  for (std::size_t i = from + 1; i <= to; ++i) {
    if constexpr (Fading) {
      v.fade -= loop.fade_step;
      if (v.fade <= 0.0) {
        v.finished = true;
        return false;
      }
    }
    const double di = static_cast<double>(i);
    const double f = s.f0 + (s.f1 - s.f0) * di / n;
    const double inc = f / loop.rate;
    // The sum of the feedback source's last two outputs, halved below into their mean.
    const double fb_sum = v.fb[0] + v.fb[1];
    // Highest operator first. Every link in the table runs from a higher number to a lower one, so
    // each modulator's output for this sample is ready when it is read.
    for (std::size_t k = kOperatorOps; k-- > 0;) {
      double sum = 0.0;
      for (std::size_t j = 0; j < r.modulator_count[k]; ++j) sum += v.out[r.modulators[k][j]];
      double m = kOperatorFourPi * sum;
      m += fb_sum * 0.5 * loop.feedback_u[k];
      double phase = v.phase[k] + inc * loop.freq_factor[k];
      // The floor also handles a step of more than one cycle.
      if (phase >= 1.0) phase -= std::floor(phase);
      // Kept moving while the operator is silent, so its phase is right when it sounds again.
      v.phase[k] = phase;
      const double amp = s.a0[k] + (s.a1[k] - s.a0[k]) * di / n;
      double y = 0.0;
      if (amp > 0.0) {
        double x = m / kOperatorTwoPi + phase;
        // Taking off the floor wraps negative phases too: -0.25 becomes 0.75, table point 3072.
        // The interpolation reads one point further, up to index 4096.
        x = (x - std::floor(x)) * 4096.0;
        // Whole part, at most 4095; NaN takes the last point.
        const std::size_t at = x < 4095.0 ? static_cast<std::size_t>(x) : 4095;
        y = amp * (table[at] + (table[at + 1] - table[at]) * (x - static_cast<double>(at)));
      }
      v.out[k] = y;
    }
    // The feedback target is never numbered below its source, so it has
    // read the pair before the source's new output goes in.
    v.fb[1] = v.fb[0];
    v.fb[0] = v.out[r.feedback_source];
    double mix = 0.0;
    for (std::size_t c = 0; c < r.carrier_count; ++c) mix += v.out[r.carriers[c]];
    // Divides by the number of carriers, so their sum stays within one full-scale operator.
    double sample = mix * loop.carrier_gain;
    if constexpr (Fading) sample *= v.fade;
    const std::size_t index = offset + (i - from - 1);
    buffer[index] += static_cast<float>(sample);
    // Only the end of the block counts towards deciding whether a released voice has gone quiet.
    if (index >= loop.tail_from) tail_peak = std::max(tail_peak, std::abs(sample));
    v.samples += 1;
  }
  return true;
}

}  // namespace

// Seconds for a sweep of 99 levels, exponential in the rate: 99 gives 1.5 ms, 49.5 about 0.21 s
// and 0 gives 30 s. Rates outside 0 to 99 count as the nearer end.
double operator_eg_time(double rate) {
  if (rate > 99.0) return kOperatorFastestSweep;
  const double r = rate < 0.0 ? 0.0 : rate;
  return kOperatorFastestSweep * std::pow(kOperatorSweepSpan, (99.0 - r) / 99.0);
}

std::array<double, 4> operator_eg_times(const std::array<std::size_t, 4>& stages,
                                        const std::array<double, 4>& rates, double sample_rate) {
  std::array<double, 4> steps{};
  for (std::size_t k = 0; k < 4; ++k) {
    // Level units per sample: rate 99 at 44,100 Hz gives 99 / 66.15, about 1.5. `stages` picks the
    // rate for each step, with indices above 3 reading the last.
    steps[k] = 99.0 / (operator_eg_time(rates[std::min<std::size_t>(stages[k], 3)]) * sample_rate);
  }
  return steps;
}

double operator_lfo_hz(double lfo_speed) {
  return kOperatorLfoSlowest * std::pow(kOperatorLfoSpan, lfo_speed / 99.0);
}

// Numbers outside 1 to 32 take the nearest row. The reference is into a static table, so a block
// may keep its address.
const OperatorRouting& operator_routing(std::uint64_t algorithm) {
  const std::uint64_t row = std::clamp<std::uint64_t>(algorithm, 1, kOperatorAlgorithms) - 1;
  return kOperatorRoutings[static_cast<std::size_t>(row)];
}

OperatorBlock operator_block(const OperatorSettings& s, double sample_rate) {
  OperatorBlock b;
  // Stored as a pointer: the settings must outlive the block.
  b.settings = &s;
  b.routing = &operator_routing(s.algorithm);
  b.rate = sample_rate;
  // Each step doubles the depth, from pi / 64 at 1 to pi at 7. Zero needs its own case, since the
  // formula would still give pi / 128.
  b.feedback_scale = s.feedback > 0.0 ? kOperatorPi * std::exp2(s.feedback - 7.0) : 0.0;
  b.carrier_gain = 1.0 / static_cast<double>(b.routing->carrier_count);
  b.wheel = clamp_to(s.mod_wheel * s.modw_range / 99.0, 0.0, 1.0);
  for (std::size_t k = 0; k < kOperatorOps; ++k) {
    const OperatorOpSettings& op = s.ops[k];
    // One detune step is 2 cents, so 7 raises the operator by 14 cents.
    b.freq_factor[k] = op.ratio * std::exp2(2.0 * op.detune / 1200.0);
    b.eg_levels[k] = {op.eg_l1, op.eg_l2, op.eg_l3, op.eg_l4};
    const std::array<double, 4> rates{op.eg_r1, op.eg_r2, op.eg_r3, op.eg_r4};
    // Left in seconds because key scaling differs between voices; the render turns them into
    // steps.
    for (std::size_t st = 0; st < 4; ++st) b.eg_times[k][st] = operator_eg_time(rates[st]);
  }
  b.peg_steps = operator_eg_times({0, 1, 2, 3}, s.peg_rates, sample_rate);
  b.lfo_increment = operator_lfo_hz(s.lfo_speed) / sample_rate;
  b.pitch_depth = clamp_to(s.lfo_pmd / 99.0 + (s.modw_pitch ? b.wheel : 0.0), 0.0, 1.0);
  b.amp_depth = clamp_to(s.lfo_amd / 99.0 + (s.modw_amp ? b.wheel : 0.0), 0.0, 1.0);
  // A delay of 99 is four seconds.
  b.lfo_delay_time = s.lfo_delay / 99.0 * 4.0;
  b.pitch_sens = s.pms / 7.0;
  b.pitch_cents = s.bend * s.bend_range * 100.0 + s.master_tune + s.transpose * 100.0;
  b.fade_step = 1.0 / std::max(sample_rate * kOperatorFadeSeconds, 1.0);
  return b;
}

OperatorVoice operator_voice_init(const OperatorSettings& settings, double note, double frequency,
                                  double sample_rate, std::uint64_t serial, double velocity, double lfo_phase) {
  OperatorVoice v;
  const std::uint32_t key = common::saturating_nearest<std::uint32_t>(note);
  // Mixing key and serial gives repeated strikes of one key different start phases, while the same
  // pair repeats exactly. The unsigned products wrap.
  const std::uint32_t s0 =
      (key * 2654435761u) ^ (static_cast<std::uint32_t>(serial) * 40503u) ^ 0x2545F491u;
  std::uint32_t s = s0;
  if (!settings.osc_sync) {
    for (std::size_t k = 0; k < kOperatorOps; ++k) {
      s = lcg_next(s);
      v.phase[k] = lcg_unit(s);
    }
  }
  v.freq = frequency;
  v.target_freq = frequency;
  v.prev_pitch = frequency;
  operator_voice_restart_envelopes(v, settings);
  v.lfo_phase = settings.lfo_sync ? 0.0 : lfo_phase;
  // Carries on from the phase draws, and the first held value is drawn at once so sample and hold
  // has one before its first wrap.
  v.lfo_seed = lcg_next(s);
  v.sh_value = lcg_signed(v.lfo_seed);
  v.note = note;
  v.serial = serial;
  v.velocity = velocity;
  v.sample_rate = sample_rate;
  return v;
}

void operator_voice_restart_envelopes(OperatorVoice& v, const OperatorSettings& settings) {
  // Starts again from the fourth level, whatever the envelope had reached.
  for (std::size_t k = 0; k < kOperatorOps; ++k) v.eg[k] = {settings.ops[k].eg_l4, 0};
  v.peg = {settings.peg_levels[3], 0};
  // Marks the current stretch as used up, so the next render plans a new one from the restarted
  // envelopes instead of playing out the old ramp.
  v.stretch_done = v.stretch.n;
}

// Levels stay where they are, so release falls from wherever each envelope stood. A stretch
// already planned plays out first.
void operator_voice_release(OperatorVoice& v) {
  v.gate = false;
  for (OperatorEg& eg : v.eg) eg.stage = kOperatorEgRelease;
  v.peg.stage = kOperatorEgRelease;
}

double operator_output_level(const OperatorOpSettings& op, double note, double velocity, double wheel,
                             bool modw_bias) {
  // Keyboard scaling lowers the level on one side of the break key, full at 36 semitones away. A
  // positive depth acts above it, a negative one below. With the break at key 60, depth 40 and
  // note 78, x is 0.5: 20 steps off, or 10 when `ks_curve` squares it.
  const double d = note - (op.ks_break + 21.0);
  const double x = std::min(std::abs(d) / 36.0, 1.0);
  const bool scaled = (d > 0.0 && op.ks_depth > 0.0) || (d < 0.0 && op.ks_depth < 0.0);
  const double key_term = scaled ? -std::abs(op.ks_depth) * x * (op.ks_curve ? x : 1.0) : 0.0;
  // At sensitivity 7 a velocity of 0.5 takes off 20 steps; full velocity takes off none.
  const double velocity_term = -(op.vel / 7.0) * 40.0 * std::max(0.0, 1.0 - velocity);
  const double bias_term = modw_bias ? (op.ams / 3.0) * 45.0 * wheel : 0.0;
  return clamp_to(op.level + key_term + velocity_term + bias_term, 0.0, 99.0);
}

void operator_voice_render(const OperatorBlock& shared, OperatorVoice& v, std::span<float> buffer) {
  if (v.finished) return;
  // A voice started at another rate than the block's keeps its own.
  OperatorBlock own;
  const OperatorBlock* block = &shared;
  // `own` is declared outside this branch because `block` goes on pointing at it for the rest of
  // the call.
  if (v.sample_rate != shared.rate) {
    own = operator_block(*shared.settings, v.sample_rate);
    block = &own;
  }
  const OperatorBlock& b = *block;
  const OperatorSettings& s = *b.settings;
  const OperatorRouting& r = *b.routing;

  std::array<double, kOperatorOps> out_level{};
  std::array<std::array<double, 4>, kOperatorOps> steps{};
  // Notes above 48 shorten the envelope times: with `ks_rate` 7 each octave halves them. Lower
  // notes are not lengthened.
  const double octaves_up = std::max(0.0, (v.note - 48.0) / 12.0);
  for (std::size_t k = 0; k < kOperatorOps; ++k) {
    const OperatorOpSettings& op = s.ops[k];
    out_level[k] = operator_output_level(op, v.note, v.velocity, b.wheel, s.modw_bias);
    const double scale = std::exp2(-(op.ks_rate / 7.0) * octaves_up);
    for (std::size_t st = 0; st < 4; ++st) steps[k][st] = 99.0 / (b.eg_times[k][st] * scale * b.rate);
  }

  const std::size_t frames = buffer.size();
  OperatorLoop loop{r,      sine_table(),   b.freq_factor, {}, b.rate, b.carrier_gain, b.fade_step,
                    frames > kOperatorTailSamples ? frames - kOperatorTailSamples : 0};
  if (b.feedback_scale > 0.0) loop.feedback_u[r.feedback_target] = b.feedback_scale;

  double tail_peak = 0.0;
  OperatorStretch& stretch = v.stretch;
  std::size_t offset = 0;
  while (offset < frames) {
    // Plays what is left of the stretch, or as much as the block has room for; the remainder waits
    // for the next call.
    if (v.stretch_done < stretch.n) {
      const std::size_t to = std::min(stretch.n, v.stretch_done + (frames - offset));
      // `fading` changes only after this loop, so choosing the version here spares a test on each
      // sample.
      const bool going =
          v.fading ? operator_stretch_samples<true>(loop, v, v.stretch_done, to, offset, buffer, tail_peak)
                   : operator_stretch_samples<false>(loop, v, v.stretch_done, to, offset, buffer, tail_peak);
      if (!going) return;
      offset += to - v.stretch_done;
      v.stretch_done = to;
      if (to == stretch.n) {
        // The end values become the next stretch's start, which joins the ramps without a jump.
        v.prev_amp = stretch.a1;
        v.prev_pitch = stretch.f1;
      }
      continue;
    }
    stretch.n = kOperatorStretch;
    v.stretch_done = 0;
    const double n = static_cast<double>(stretch.n);
    if (v.gliding) {
      v.freq += v.glide_step * n;
      // A whole stretch's step may overshoot, so the pitch is set to the target once reached or
      // passed in the glide's direction.
      if ((v.glide_step >= 0.0 && v.freq >= v.target_freq) || (v.glide_step < 0.0 && v.freq <= v.target_freq)) {
        v.freq = v.target_freq;
        v.gliding = false;
      }
    }
    v.lfo_phase += b.lfo_increment * n;
    if (v.lfo_phase >= 1.0) {
      v.lfo_phase -= std::floor(v.lfo_phase);
      // A new random value is drawn once per LFO cycle, at the wrap.
      if (s.lfo_wave == 5) {
        v.lfo_seed = lcg_next(v.lfo_seed);
        v.sh_value = lcg_signed(v.lfo_seed);
      }
    }
    const double e = operator_lfo_value(s.lfo_wave, v.lfo_phase, v.sh_value);
    // The LFO fades in linearly, measured at the stretch's end: one second into a two-second delay
    // gives 0.5.
    const double g = b.lfo_delay_time > 0.0
                         ? std::min(1.0, static_cast<double>(v.samples + stretch.n) / b.rate / b.lfo_delay_time)
                         : 1.0;
    const double lfo = g * e;
    // Amplitude modulation only cuts, so it needs 0 to 1; while the LFO is still faded out this
    // rests at 0.5.
    const double unipolar = (g * e + 1.0) / 2.0;
    operator_eg_advance(v.peg, s.peg_levels, b.peg_steps, stretch.n);
    for (std::size_t k = 0; k < kOperatorOps; ++k) {
      operator_eg_advance(v.eg[k], b.eg_levels[k], steps[k], stretch.n);
      const OperatorOpSettings& op = s.ops[k];
      const double level = v.eg[k].level;
      double a = 0.0;
      // Zero on either level means true silence, where the decibel formula would leave a faint
      // tone.
      if (op.on && level > 0.0 && out_level[k] > 0.0) {
        OperatorGainCache& cache = v.gain_cache[k];
        // Skips the power function while a held envelope stands still; exact equality is enough
        // for that.
        if (!(cache.level == level && cache.output == out_level[k])) {
          // Both at 99 give a gain of 1; an envelope level of 79 with full output gives -15 dB,
          // about 0.18.
          cache = {level, out_level[k],
                   std::pow(10.0, ((99.0 - level) + (99.0 - out_level[k])) * kOperatorDbPerStep / 20.0)};
        }
        a = cache.gain;
        if (b.amp_depth > 0.0 && op.ams > 0.0) {
          // Kept out of the cache because the LFO moves each stretch. At full depth and
          // sensitivity the cut reaches 33.75 dB.
          a *= std::pow(10.0, (op.ams / 3.0) * b.amp_depth * 45.0 * unipolar * kOperatorDbPerStep / 20.0);
        }
      }
      stretch.a1[k] = a;
    }
    // A pitch envelope level of 50 leaves the pitch alone and 0 lowers it two octaves; the LFO at
    // full depth and sensitivity swings 200 cents each way.
    const double cents = lfo * b.pitch_depth * b.pitch_sens * 200.0 + (v.peg.level - 50.0) / 50.0 * 2.0 * 1200.0 +
                         b.pitch_cents;
    stretch.f1 = v.freq * std::exp2(cents / 1200.0);
    // With no sample played yet there is no earlier value to ramp from, so the stretch starts at
    // its end values.
    stretch.f0 = v.samples > 0 ? v.prev_pitch : stretch.f1;
    stretch.a0 = v.samples > 0 ? v.prev_amp : stretch.a1;
  }

  if (v.gate || v.fading || v.finished) return;
  for (std::size_t c = 0; c < r.carrier_count; ++c) {
    const std::size_t k = r.carriers[c];
    // Only carriers are heard directly, so a modulator still in its release does not keep the
    // voice alive.
    if (s.ops[k].on && v.eg[k].stage <= kOperatorEgRelease && out_level[k] > 0.0) return;
  }
  // A voice already quiet ends now and leaves the model's list after this block; a louder one
  // starts its closing fade with the next block.
  if (tail_peak < kOperatorTailSilence) {
    v.finished = true;
  } else {
    v.fading = true;
  }
}

}  // namespace engine
