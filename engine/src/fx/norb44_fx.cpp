#include "engine/src/fx/norb44_fx.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <cmath>
#include <numbers>
#include <string_view>

#include "engine/src/dsp/phase_run.h"

namespace engine {
namespace {

constexpr float kNorb44LargestFloat = std::numeric_limits<float>::max();
// A send effect's output at or below this counts as quiet.
constexpr double kNorb44QuietLevel = 1e-6;
// Filter and envelope states below this are flushed: they could no longer
// move a 32-bit output sample, and left alone they would decay into
// denormals and slow every sample of a long silence.
constexpr double kNorb44FlushLevel = 1e-200;

// A non-finite sample that reached a feedback path (the tape loop, a spring,
// the master filter) would stay in it for good; it enters as 0 instead.
inline float norb44_finite_or_zero(float x) {
  return std::abs(x) <= kNorb44LargestFloat ? x : 0.0f;
}

inline double norb44_flushed(double x) { return std::abs(x) < kNorb44FlushLevel ? 0.0 : x; }

// The lower bound first, then the upper: bounds that cross (a filter's top
// at a low rate) give the upper one instead of undefined behaviour, and a
// value that is not a number gives the lower.
inline double norb44_bounded(double value, double lower, double upper) {
  return std::min(upper, std::max(lower, value));
}

struct Norb44SendScan {
  float peak = 0.0f;    // largest finite magnitude
  bool finite = true;   // no sample needs zeroing
};

Norb44SendScan norb44_scan_send(std::span<const float> left, std::span<const float> right,
                                std::size_t n) {
  // Every block scans every send, asleep or not: eight independent lanes let
  // the compiler run the scan side by side. x * 0 is not a number exactly
  // when x is not finite, so one sum tells whether anything needs zeroing.
  constexpr std::size_t kLanes = 8;
  std::array<float, kLanes> peak{};
  std::array<float, kLanes> poison{};
  for (const std::span<const float> side : {left, right}) {
    const float* x = side.data();
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
      for (std::size_t j = 0; j < kLanes; ++j) {
        const float a = std::abs(x[i + j]);
        peak[j] = a > peak[j] ? a : peak[j];
        poison[j] += x[i + j] * 0.0f;
      }
    }
    for (; i < n; ++i) {
      const float a = std::abs(x[i]);
      peak[0] = a > peak[0] ? a : peak[0];
      poison[0] += x[i] * 0.0f;
    }
  }
  Norb44SendScan scan;
  for (std::size_t j = 0; j < kLanes; ++j) {
    scan.peak = std::max(scan.peak, peak[j]);
    scan.finite = scan.finite && poison[j] == 0.0f;
  }
  if (scan.finite) return scan;
  // Rare: the peak of the samples that count, the others being 0.
  scan.peak = 0.0f;
  for (const std::span<const float> side : {left, right})
    for (std::size_t i = 0; i < n; ++i)
      if (const float a = std::abs(side[i]); a <= kNorb44LargestFloat) scan.peak = std::max(scan.peak, a);
  return scan;
}

// The send's samples [start, start + len) with non-finite ones zeroed; the
// send itself when it holds none.
std::span<const float> norb44_clean_chunk(std::span<const float> send, std::size_t start,
                                          std::size_t len, bool finite, std::vector<float>& scratch) {
  if (finite) return send.subspan(start, len);
  for (std::size_t i = 0; i < len; ++i) scratch[i] = norb44_finite_or_zero(send[start + i]);
  return std::span<const float>(scratch).first(len);
}

// Whether a send effect runs this block: it has something to play, or it
// has not yet been quiet for a whole second.
inline bool norb44_send_awake(float peak, std::int64_t silence, double rate) {
  return peak > 0.0f || static_cast<double>(silence) <= rate;
}

inline std::int64_t norb44_next_silence(float peak, bool loud, std::int64_t silence,
                                        std::size_t n) {
  return peak > 0.0f || loud ? 0 : silence + static_cast<std::int64_t>(n);
}

// --- the send units ---------------------------------------------------------

// Writes the normalised value into the first control with the key and lets
// the echo glide to it. A non-finite value is passed over: the echo keeps
// its control as it was. Every setting is written whenever any one moves,
// and re-reading the panel with nothing changed since the last reading sets
// every target to what it already is, so a write that changes no bit skips
// that reading.
void norb44_echo_write(TapeEcho& echo, std::string_view key, double value) {
  if (!std::isfinite(value)) return;
  if (const auto place = find_panel_control(echo.controls.controls, key)) {
    float& stored = echo.controls.values[*place];
    const auto written = static_cast<float>(value);
    if (std::bit_cast<std::uint32_t>(stored) == std::bit_cast<std::uint32_t>(written)) return;
    stored = written;
  }
  echo.apply_controls(false);
}

float norb44_echo_process(TapeEcho& echo, float x) { return echo.process(x, 0.0f); }

// --- settings ---------------------------------------------------------------

// Values that are not numbers stay so here: the units pass them over and
// keep what they had.
void norb44_apply_settings(Norb44Fx& stage, const FxSettings& s) {
  const double drive = s.dist_drive < 0.0 ? 0.0 : s.dist_drive;
  const double dist = drive > 10.0 ? 1.0 : drive / 10.0;
  const double tone = std::clamp(s.dist_tone, 0.0, 10.0);
  // The tone tilts the two colour controls against each other; at 5 both
  // sit at the middle.
  for (ColorStage* side : {&stage.colour_left, &stage.colour_right}) {
    side->set_control("dist", static_cast<float>(dist));
    side->set_control("color_mix_h", static_cast<float>(tone / 10.0));
    side->set_control("color_mix_l", static_cast<float>((10.0 - tone) / 10.0));
    side->set_control("level", 0.5f);
  }

  // Head 3 alone; a longer time slows the tape.
  norb44_echo_write(stage.echo, "mode_selector", 0.0);
  norb44_echo_write(stage.echo, "repeat_rate", (10.0 - std::clamp(s.delay_time, 0.0, 10.0)) / 10.0);
  norb44_echo_write(stage.echo, "intensity", std::clamp(s.delay_feedback, 0.0, 10.0) / 10.0);
  norb44_echo_write(stage.echo, "echo_volume", std::clamp(s.delay_mix, 0.0, 1.0));
  norb44_echo_write(stage.echo, "instrument_volume", 1.0);
  norb44_echo_write(stage.echo, "mic_volume", 0.0);
  norb44_echo_write(stage.echo, "mic_volume_2", 0.0);
}

// --- the send effects -------------------------------------------------------

// A send known to be all +0 scans as no peak and nothing to zero.
Norb44SendScan norb44_scan_known(std::span<const float> left, std::span<const float> right, std::size_t n,
                                 bool silent) {
  return silent ? Norb44SendScan{} : norb44_scan_send(left, right, n);
}

void norb44_run_distortion(Norb44Fx& stage, const FxSettings& s, std::span<const float> send_left,
                           std::span<const float> send_right, std::span<float> out_left,
                           std::span<float> out_right, std::size_t n, bool silent) {
  const Norb44SendScan scan = norb44_scan_known(send_left, send_right, n, silent);
  if (!norb44_send_awake(scan.peak, stage.dist_silence, stage.sample_rate)) return;
  const double g = norb44_bounded(s.dist_mix, 0.0, 1.0) * 3.5;
  bool loud = false;
  for (std::size_t start = 0; start < n; start += stage.max_block) {
    const std::size_t len = std::min(stage.max_block, n - start);
    const std::span<float> processed_left = std::span(stage.dist_left_scratch).first(len);
    const std::span<float> processed_right = std::span(stage.dist_right_scratch).first(len);
    if (scan.finite) {
      ColorStage::process_pair(stage.colour_left, stage.colour_right, send_left.subspan(start, len),
                               send_right.subspan(start, len), processed_left, processed_right);
    } else {
      // The sides take turns with the one scratch that holds a cleaned send.
      stage.colour_left.process(
          norb44_clean_chunk(send_left, start, len, false, stage.clean_send_scratch), processed_left);
      stage.colour_right.process(
          norb44_clean_chunk(send_right, start, len, false, stage.clean_send_scratch), processed_right);
    }
    for (std::size_t i = 0; i < len; ++i) {
      const double l = processed_left[i];
      const double r = processed_right[i];
      out_left[start + i] = static_cast<float>(out_left[start + i] + l * g);
      out_right[start + i] = static_cast<float>(out_right[start + i] + r * g);
      loud = loud || std::abs(l) > kNorb44QuietLevel || std::abs(r) > kNorb44QuietLevel;
    }
  }
  stage.dist_silence = norb44_next_silence(scan.peak, loud, stage.dist_silence, n);
}

void norb44_run_springs(Norb44Fx& stage, const FxSettings& s, std::span<const float> send_left,
                        std::span<const float> send_right, std::span<float> out_left,
                        std::span<float> out_right, std::size_t n, bool silent) {
  const Norb44SendScan scan = norb44_scan_known(send_left, send_right, n, silent);
  if (!norb44_send_awake(scan.peak, stage.spring_silence, stage.sample_rate)) return;
  // The tank holds the pressure to 0..1 itself, and one that is not a number
  // leaves its damper where it was.
  const double pressure = s.spring_pressure;
  const double drive = std::pow(10.0, norb44_bounded(s.spring_drive, -6.0, 24.0) / 20.0);
  const double level = norb44_bounded(s.spring_mix, 0.0, 1.0);
  bool loud = false;
  for (std::size_t i = 0; i < n; ++i) {
    const auto [l, r] = line_trio_process(stage.springs, pressure, norb44_finite_or_zero(send_left[i]),
                                          norb44_finite_or_zero(send_right[i]), drive,
                                          stage.spring_shaping, stage.spring_high_pass_left,
                                          stage.spring_high_pass_right);
    out_left[i] = static_cast<float>(out_left[i] + level * l);
    out_right[i] = static_cast<float>(out_right[i] + level * r);
    loud = loud || std::abs(l) > kNorb44QuietLevel || std::abs(r) > kNorb44QuietLevel;
  }
  stage.spring_silence = norb44_next_silence(scan.peak, loud, stage.spring_silence, n);
}

void norb44_run_delay(Norb44Fx& stage, std::span<const float> send_left,
                      std::span<const float> send_right, std::span<float> out_left,
                      std::span<float> out_right, std::size_t n, bool silent) {
  const Norb44SendScan scan = norb44_scan_known(send_left, send_right, n, silent);
  if (!norb44_send_awake(scan.peak, stage.delay_silence, stage.sample_rate)) return;
  // Waking (and the first sound after the stage is built or reset): the
  // delay time written while the tape stood still is in place before the
  // first echo, instead of gliding there from where the heads stood.
  if (static_cast<double>(stage.delay_silence) > stage.sample_rate) stage.echo.tape.settle_heads();
  bool loud = false;
  for (std::size_t start = 0; start < n; start += stage.max_block) {
    const std::size_t len = std::min(stage.max_block, n - start);
    const std::span<float> mono = std::span(stage.delay_mono_scratch).first(len);
    if (scan.finite) {
      mono_mix(send_left.subspan(start, len), send_right.subspan(start, len), mono);
    } else {
      for (std::size_t i = 0; i < len; ++i)
        mono[i] = (norb44_finite_or_zero(send_left[start + i]) +
                   norb44_finite_or_zero(send_right[start + i])) * 0.5f;
    }
    for (std::size_t i = 0; i < len; ++i) {
      // The echo's return is the same on both sides.
      const float e = norb44_echo_process(stage.echo, mono[i]);
      out_left[start + i] += e;
      out_right[start + i] += e;
      loud = loud || std::abs(e) > kNorb44QuietLevel;
    }
  }
  stage.delay_silence = norb44_next_silence(scan.peak, loud, stage.delay_silence, n);
}

// --- envelope, LFO and master filter ----------------------------------------

struct Norb44EnvelopeRates {
  double attack_step;
  double decay;    // fraction of the way to sustain per sample
  double release;  // fraction of the level lost per sample
  double sustain;
};

// The -4.6 makes decay and release the times to cover 99 % of the way.
Norb44EnvelopeRates norb44_envelope_rates(const FxSettings& s, double rate) {
  return {1.0 / std::max(1.0, s.envelope_attack * rate),
          1.0 - std::exp(-4.6 / std::max(1.0, s.envelope_decay * rate)),
          1.0 - std::exp(-4.6 / std::max(1.0, s.envelope_release * rate)),
          norb44_bounded(s.envelope_sustain, 0.0, 1.0)};
}

inline void norb44_envelope_step(Norb44Fx& stage, const Norb44EnvelopeRates& r) {
  switch (stage.envelope_stage) {
    case FxEnvelopeStage::kRelease:
      stage.envelope -= r.release * stage.envelope;
      if (stage.envelope < 1e-5) {
        stage.envelope = 0.0;
        stage.envelope_stage = FxEnvelopeStage::kIdle;
      }
      break;
    case FxEnvelopeStage::kDecay:
      stage.envelope = norb44_flushed(stage.envelope + (r.sustain - stage.envelope) * r.decay);
      break;
    case FxEnvelopeStage::kAttack:
      stage.envelope += r.attack_step;
      if (stage.envelope >= 1.0) {
        stage.envelope = 1.0;
        stage.envelope_stage = FxEnvelopeStage::kDecay;
      }
      break;
    case FxEnvelopeStage::kIdle:
      break;
  }
}

double norb44_lfo_value(const Norb44Fx& stage, std::uint64_t wave) {
  const double phase = stage.lfo_phase;
  switch (wave) {
    case 0: return std::sin(2.0 * std::numbers::pi * phase);
    case 1: return 1.0 - 4.0 * std::abs(phase - 0.5);
    case 2: return 2.0 * phase - 1.0;
    case 3: return phase < 0.5 ? 1.0 : -1.0;
    default: return stage.lfo_held;
  }
}

inline void norb44_lfo_clock(Norb44Fx& stage, double increment) {
  stage.lfo_phase += increment;
  if (stage.lfo_phase >= 1.0) {
    stage.lfo_phase -= std::floor(stage.lfo_phase);
    stage.lfo_held = stage.lfo_noise.uniform_closed();
  }
}

double norb44_lfo_increment(const FxSettings& s, double rate) {
  const double increment = std::max(0.0, s.lfo_rate) / rate;
  // An endless rate would leave the phase not a number for good.
  return std::isfinite(increment) ? increment : 0.0;
}

struct Norb44FilterCutoffs {
  double left;
  double right;
};

// The left side's cutoff rises by the spread, the right side's falls by it;
// both stay within 20 Hz..top.
Norb44FilterCutoffs norb44_spread_cutoffs(double c, double spread, double top) {
  return {std::min(top, std::max(20.0, c * std::exp2(spread))),
          std::min(top, std::max(20.0, c * std::exp2(-spread)))};
}

inline double norb44_filter_top(double rate) { return std::min(0.45 * rate, 20000.0); }

// The low-pass is blended out at and above 18 kHz and fully in from 9 kHz
// down, so the open filter leaves the top of the band untouched.
double norb44_low_pass_blend(const Norb44FilterCutoffs& cutoffs) {
  const double lowest = std::max(std::min(cutoffs.left, cutoffs.right), 1.0);
  const double x = norb44_bounded(std::log2(18000.0 / lowest), 0.0, 1.0);
  return x * x * (3.0 - 2.0 * x);
}

struct Norb44FilterSide {
  double g;
  double a1;
};

Norb44FilterSide norb44_filter_side(double fc, double k, double rate) {
  const double g = std::tan(std::numbers::pi * std::min(0.45 * rate, std::max(5.0, fc)) / rate);
  return {g, 1.0 / (1.0 + g * (g + k))};
}

inline float norb44_filter_sample(double x, const Norb44FilterSide& side, double k, double m,
                                  std::uint64_t type, double& ic1, double& ic2) {
  const double g = side.g;
  const double a1 = side.a1;
  const double bp = a1 * ic1 + g * a1 * (x - ic2);
  const double lp = ic2 + g * a1 * ic1 + g * g * a1 * (x - ic2);
  ic1 = norb44_flushed(2.0 * bp - ic1);
  ic2 = norb44_flushed(2.0 * lp - ic2);
  const double y = type == 0 ? lp : type == 1 ? bp : x - k * bp - lp;
  return static_cast<float>(y * m + x * (1.0 - m));
}

// The LFO's clock over n samples, in runs between the powers of two its
// phase crosses, each landing where the single steps would.
void norb44_lfo_advance(Norb44Fx& stage, double increment, std::size_t n) {
  while (n > 0) {
    const PhaseRun run = phase_run(stage.lfo_phase, increment, n);
    stage.lfo_phase = run.phase;
    n -= run.steps;
    if (n > 0 && run.steps == 0) {
      norb44_lfo_clock(stage, increment);
      --n;
    }
  }
}

// The envelope alone over n samples, one stage at a time. A decay that no
// longer moves the level (it sits on the sustain, or at 0) stays where it
// is for good, so it does nothing per sample, as an idle envelope.
void norb44_envelope_advance(Norb44Fx& stage, const Norb44EnvelopeRates& r, std::size_t n) {
  std::size_t i = 0;
  while (i < n && stage.envelope_stage != FxEnvelopeStage::kIdle) {
    if (stage.envelope_stage == FxEnvelopeStage::kDecay) {
      double level = stage.envelope;
      if (norb44_flushed(level + (r.sustain - level) * r.decay) == level) return;
      for (; i < n; ++i) level = norb44_flushed(level + (r.sustain - level) * r.decay);
      stage.envelope = level;
      return;
    }
    // Attack and release end in another stage: a step at a time.
    norb44_envelope_step(stage, r);
    ++i;
  }
}

// The envelope and the LFO over n samples while no filtering is needed: the
// two never read each other, so each runs on its own.
void norb44_step_modulation(Norb44Fx& stage, const Norb44EnvelopeRates& envelope_rates,
                            double lfo_increment, std::size_t n) {
  norb44_envelope_advance(stage, envelope_rates, n);
  norb44_lfo_advance(stage, lfo_increment, n);
}

// True when the filter leaves the samples as they came and they came as
// all +0 (`silent`: the caller knows they are).
bool norb44_run_master_filter(Norb44Fx& stage, const FxSettings& s, std::span<float> out_left,
                              std::span<float> out_right, std::size_t n, bool silent) {
  const double rate = stage.sample_rate;
  const Norb44EnvelopeRates envelope_rates = norb44_envelope_rates(s, rate);
  const double lfo_increment = norb44_lfo_increment(s, rate);

  if (master_filter_transparent(s, rate)) {
    norb44_step_modulation(stage, envelope_rates, lfo_increment, n);
    stage.left_ic1 = stage.left_ic2 = stage.right_ic1 = stage.right_ic2 = 0.0;
    return silent;
  }

  // Silence into a filter at rest: each sample would come out +0 and leave
  // the states at 0, whatever the coefficients, so only the modulation moves.
  if (stage.left_ic1 == 0.0 && stage.left_ic2 == 0.0 && stage.right_ic1 == 0.0 &&
      stage.right_ic2 == 0.0 &&
      (silent || (all_positive_zero(out_left.first(n)) && all_positive_zero(out_right.first(n))))) {
    norb44_step_modulation(stage, envelope_rates, lfo_increment, n);
    return true;
  }

  const double top = norb44_filter_top(rate);
  const double resonance = norb44_bounded(s.resonance, 0.0, 1.0);
  // Q from 0.7071 to 4.
  const double k =
      1.0 / norb44_bounded(0.7071067811865476 + 3.2928932188134525 * resonance * resonance, 0.5, 10.0);
  // The coefficients follow the modulation; while it stands still (no
  // amounts, an idle or sustaining envelope and a still LFO) they are kept.
  double last_octaves = std::numeric_limits<double>::quiet_NaN();
  Norb44FilterSide left{};
  Norb44FilterSide right{};
  double m = 1.0;
  // Every wave is finite, so with no amount the LFO adds a zero to the
  // octaves whatever its value, and its sine is not taken every sample.
  const bool lfo_heard = s.lfo_amount != 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    norb44_envelope_step(stage, envelope_rates);
    const double lfo = lfo_heard ? norb44_lfo_value(stage, s.lfo_wave) : 0.0;
    norb44_lfo_clock(stage, lfo_increment);
    const double octaves = lfo * s.lfo_amount + stage.envelope * s.envelope_amount;
    if (!(octaves == last_octaves)) {
      last_octaves = octaves;
      const double c = std::exp2(octaves) * s.cutoff;
      const Norb44FilterCutoffs cutoffs = norb44_spread_cutoffs(c, s.spread, top);
      m = s.filter_type == 0 ? norb44_low_pass_blend(cutoffs) : 1.0;
      left = norb44_filter_side(cutoffs.left, k, rate);
      right = norb44_filter_side(cutoffs.right, k, rate);
    }
    out_left[i] = norb44_filter_sample(out_left[i], left, k, m, s.filter_type, stage.left_ic1,
                                       stage.left_ic2);
    out_right[i] = norb44_filter_sample(out_right[i], right, k, m, s.filter_type, stage.right_ic1,
                                        stage.right_ic2);
  }
  return false;
}

}  // namespace

Norb44Fx norb44_fx_new(double sample_rate, std::size_t max_block) {
  const double rate = std::isfinite(sample_rate) && sample_rate > 0.0 ? sample_rate : 44100.0;
  const auto rate32 = static_cast<float>(rate);
  Norb44Fx stage;
  stage.sample_rate = rate;
  const std::shared_ptr<const PedalCircuit> circuit = builtin_pedal_circuit();
  stage.colour_left = color_stage_new(circuit, rate32);
  stage.colour_right = color_stage_new(circuit, rate32);
  stage.echo = tape_echo_new(0, rate32);
  const double tank_rate = norb44_bounded(rate, 8000.0, 768000.0);
  stage.springs = line_trio_new(tank_rate);
  stage.spring_shaping = spring_shaping_new(tank_rate);
  line_trio_configure(stage.springs, 0.0);

  stage.max_block = std::max<std::size_t>(max_block, 1);
  stage.dist_left_scratch.assign(stage.max_block, 0.0f);
  stage.dist_right_scratch.assign(stage.max_block, 0.0f);
  stage.clean_send_scratch.assign(stage.max_block, 0.0f);
  stage.delay_mono_scratch.assign(stage.max_block, 0.0f);

  // The built units, without the silent tape and springs: a reset copies
  // them back over the used ones, whose storage is already the right size.
  auto units = std::make_shared<Norb44FxUnits>();
  units->colour_left = stage.colour_left;
  units->colour_right = stage.colour_right;
  units->echo = stage.echo;
  units->tape_length = stage.echo.tape.samples.size();
  units->echo.tape.samples = {};
  units->springs = stage.springs;
  for (std::size_t k = 0; k < kLineTrioSprings; ++k) {
    units->spring_lengths[k] = stage.springs.springs[k].segment_samples.size();
    units->springs.springs[k].segment_samples = {};
  }
  stage.built_units = std::move(units);
  return stage;
}

void norb44_fx_reset(Norb44Fx& stage) {
  if (!stage.built_units) return;
  const Norb44FxUnits& built = *stage.built_units;
  // Copy assignment keeps each vector's storage where it is large enough,
  // and the used units' storage has the built sizes: nothing is allocated.
  stage.colour_left = built.colour_left;
  stage.colour_right = built.colour_right;
  stage.echo = built.echo;
  stage.echo.tape.samples.resize(built.tape_length, 0.0f);
  stage.springs = built.springs;
  for (std::size_t k = 0; k < kLineTrioSprings; ++k)
    stage.springs.springs[k].segment_samples.resize(built.spring_lengths[k], 0.0f);

  stage.settings_cached = false;
  stage.cached_settings = FxSettings{};
  stage.spring_high_pass_left = 0.0;
  stage.spring_high_pass_right = 0.0;
  stage.left_ic1 = 0.0;
  stage.left_ic2 = 0.0;
  stage.right_ic1 = 0.0;
  stage.right_ic2 = 0.0;
  stage.envelope = 0.0;
  stage.envelope_stage = FxEnvelopeStage::kIdle;
  stage.lfo_phase = 0.0;
  stage.lfo_held = 0.0;
  stage.lfo_noise = ConsoleNoise{kNorb44FxLfoSeed};
  stage.dist_silence = kFxSendAsleep;
  stage.spring_silence = kFxSendAsleep;
  stage.delay_silence = kFxSendAsleep;
  for (std::vector<float>* scratch : {&stage.dist_left_scratch, &stage.dist_right_scratch,
                                      &stage.clean_send_scratch, &stage.delay_mono_scratch,
                                      &stage.delay_echo_scratch})
    std::fill(scratch->begin(), scratch->end(), 0.0f);
}

bool norb44_fx_render(Norb44Fx& stage, const FxSettings& settings, std::span<const float> mix_left,
                      std::span<const float> mix_right, std::span<const float> dist_left,
                      std::span<const float> dist_right, std::span<const float> spring_left,
                      std::span<const float> spring_right, std::span<const float> delay_left,
                      std::span<const float> delay_right, std::span<float> out_left,
                      std::span<float> out_right, FxInputsKnown known) {
  const std::size_t n =
      std::min({mix_left.size(), mix_right.size(), dist_left.size(), dist_right.size(),
                spring_left.size(), spring_right.size(), delay_left.size(), delay_right.size(),
                out_left.size(), out_right.size()});

  // A block with unchanged settings makes no control writes.
  if (!stage.settings_cached || !(settings == stage.cached_settings)) {
    norb44_apply_settings(stage, settings);
    stage.cached_settings = settings;
    stage.settings_cached = true;
  }

  if (known.mix_silent) {
    std::fill(out_left.begin(), out_left.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
    std::fill(out_right.begin(), out_right.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      out_left[i] = norb44_finite_or_zero(mix_left[i]);
      out_right[i] = norb44_finite_or_zero(mix_right[i]);
    }
  }
  // Silent sends into sleeping effects leave the output as the mix made it.
  const std::array<bool, 3> silent{known.sends_silent || known.send_silent[0],
                                   known.sends_silent || known.send_silent[1],
                                   known.sends_silent || known.send_silent[2]};
  const bool sends_quiet = silent[0] && silent[1] && silent[2] && norb44_fx_sends_asleep(stage);
  if (!sends_quiet) {
    norb44_run_distortion(stage, settings, dist_left, dist_right, out_left, out_right, n, silent[0]);
    norb44_run_springs(stage, settings, spring_left, spring_right, out_left, out_right, n, silent[1]);
    norb44_run_delay(stage, delay_left, delay_right, out_left, out_right, n, silent[2]);
  }
  return norb44_run_master_filter(stage, settings, out_left, out_right, n, known.mix_silent && sends_quiet);
}

bool master_filter_transparent(const FxSettings& settings, double sample_rate) {
  if (settings.filter_type != 0) return false;
  const Norb44FilterCutoffs cutoffs =
      norb44_spread_cutoffs(settings.cutoff, settings.spread, norb44_filter_top(sample_rate));
  return norb44_low_pass_blend(cutoffs) == 0.0 && settings.envelope_amount == 0.0 &&
         settings.lfo_amount == 0.0;
}

bool norb44_fx_sends_asleep(const Norb44Fx& stage) {
  const double rate = stage.sample_rate;
  return !norb44_send_awake(0.0f, stage.dist_silence, rate) &&
         !norb44_send_awake(0.0f, stage.spring_silence, rate) &&
         !norb44_send_awake(0.0f, stage.delay_silence, rate);
}

bool all_positive_zero(std::span<const float> samples) {
  // Or-ing the bit patterns runs side by side, in eight independent lanes
  // the compiler can keep in one vector; only +0 has none set.
  constexpr std::size_t kLanes = 8;
  std::array<std::uint32_t, kLanes> lanes{};
  const std::size_t n = samples.size();
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (std::size_t j = 0; j < kLanes; ++j) lanes[j] |= std::bit_cast<std::uint32_t>(samples[i + j]);
  std::uint32_t bits = 0;
  for (; i < n; ++i) bits |= std::bit_cast<std::uint32_t>(samples[i]);
  for (const std::uint32_t lane : lanes) bits |= lane;
  return bits == 0;
}

void mono_mix(std::span<const float> left, std::span<const float> right, std::span<float> out) {
  const std::size_t n = std::min({left.size(), right.size(), out.size()});
  for (std::size_t i = 0; i < n; ++i) out[i] = (left[i] + right[i]) * 0.5f;
}

}  // namespace engine
