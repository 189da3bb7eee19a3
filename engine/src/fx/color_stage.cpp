#include "engine/src/fx/color_stage.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <tuple>

#include "common/trig.h"
#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/dsp/fast_math.h"
#include "engine/src/dsp/pedal_taper.h"

namespace engine {

namespace {

using console::BiquadCoeffs;

using console::kPeakKind;
constexpr float kColourQ = 1.2f;
constexpr float kColourLowHz = 90.0f;
constexpr float kColourHighAHz = 950.0f;
constexpr float kColourHighBHz = 1300.0f;
constexpr float kColourLowRangeDb = 21.0f;
constexpr std::uint64_t kColourUpdateInterval = 16;
// Filter and DC states below this are flushed, so silence costs no
// subnormal arithmetic.
constexpr double kColourFlush = 1e-200;

double colour_biquad_power_db(const BiquadCoeffs& c, double frequency, double rate) {
  const std::complex<double> z1 = std::polar(1.0, -common::kTwoPi * frequency / rate);
  const std::complex<double> z2 = z1 * z1;
  const std::complex<double> h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
  return 10.0 * std::log10(std::norm(h));
}

// Lower bound first, then upper: at rates below the stage's range the
// bounds cross and the upper one must win to stay below Nyquist.
double colour_corner(double frequency, double rate) {
  return std::min(0.49 * rate, std::max(0.01, frequency));
}

std::size_t colour_smoother_of(std::string_view key) {
  if (key == "dist") return kColourSmoothDist;
  if (key == "color_mix_l") return kColourSmoothMixLow;
  if (key == "color_mix_h") return kColourSmoothMixHigh;
  if (key == "level") return kColourSmoothLevel;
  return kColourSmoothLevel + 1;
}

}  // namespace

std::shared_ptr<const PedalCircuit> builtin_pedal_circuit() {
  static const std::shared_ptr<const PedalCircuit> circuit = [] {
    auto c = std::make_shared<PedalCircuit>();
    c->shelf_mode = false;
    c->shelf_hz = 0.0f;
    c->diode_kind = 0;
    c->diode_volts = 0.0f;
    c->clip_ohms = 220000.0f;
    c->clip_farads = 1e-10f;
    c->diodes_forward = 2;
    c->diodes_reverse = 1;
    c->id = "boss-hm-2";
    c->name = "Heavy Metal HM-2";
    c->drive_taper = pedal_audio_taper;
    c->extra_stages = {{1, 0.0f, 10000.0f, 0.0f, 1, 1}, {0, 0.0f, 10000.0f, 1e-9f, 1, 1}};
    c->level_taper = pedal_audio_taper;
    c->input_hp_hz = 3.3862753f;
    c->pot_ohms = 250000.0f;
    c->pot_offset_ohms = 0.0f;
    c->gain_ohms = 22000.0f;
    c->gain_farads = 1e-10f;
    c->input_scale = 6.0f;
    c->pre_clip_hp_hz = 72.048409f;
    c->clip_divider_ohms = 47000.0f;
    c->noise_rms = 0.0f;
    return std::shared_ptr<const PedalCircuit>(std::move(c));
  }();
  return circuit;
}

std::vector<PanelControl> colour_stage_controls() {
  std::vector<PanelControl> controls;
  for (const std::string_view label : {"LEVEL", "COLOR MIX L", "COLOR MIX H", "DIST"}) {
    PanelControl control = PanelControl::continuous(label, ControlKind::Continuous, 0.0f, 10.0f, 5.0f, "");
    control.source = kSourceRecalled;
    controls.push_back(std::move(control));
  }
  return controls;
}

namespace {

float search_colour_high_span(float rate) {
  const double fs = static_cast<double>(rate);
  float lo = 0.0f;
  float hi = 21.0f;
  for (int round = 0; round < 30; ++round) {
    const float g = (lo + hi) / 2.0f;
    const BiquadCoeffs a = BiquadCoeffs::design(kPeakKind, rate, kColourHighAHz, kColourQ, g);
    const BiquadCoeffs b = BiquadCoeffs::design(kPeakKind, rate, kColourHighBHz, kColourQ, g);
    double largest = -HUGE_VAL;
    for (int j = 0; j < 240; ++j) {
      const float f = 300.0f * std::pow(13.333333f, std::min(1.0f, static_cast<float>(j) / 239.0f));
      const double response = colour_biquad_power_db(a, f, fs) + colour_biquad_power_db(b, f, fs);
      if (!std::isnan(response)) largest = std::max(largest, response);
    }
    if (largest < 21.0) {
      lo = g;
    } else {
      hi = g;
    }
  }
  return (lo + hi) / 2.0f;
}

}  // namespace

float colour_high_span(float rate) {
  // Every console of a process is built at the host's one rate, each twice
  // a channel: the search (some 14,000 responses) runs once per rate. The
  // rate's bits and the span's share one word, so a reader never pairs one
  // rate with another's span.
  static std::atomic<std::uint64_t> last{0};
  const std::uint64_t seen = last.load(std::memory_order_acquire);
  if (seen != 0 && std::bit_cast<float>(static_cast<std::uint32_t>(seen >> 32)) == rate) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(seen));
  }
  const float span = search_colour_high_span(rate);
  last.store(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(rate)) << 32 | std::bit_cast<std::uint32_t>(span),
             std::memory_order_release);
  return span;
}

ColorStage color_stage_new(std::shared_ptr<const PedalCircuit> circuit, float sample_rate) {
  ColorStage stage;
  const PedalCircuit& c = *circuit;
  const double rate = static_cast<double>(sample_rate);
  stage.controls = control_set_new(colour_stage_controls());
  stage.sample_rate = sample_rate;

  const float smoothing = static_cast<float>(one_pole_time_coefficient(0.01, rate));
  const auto starting = [&](std::string_view key) {
    const auto at = find_panel_control(stage.controls.controls, key);
    return at ? stage.controls.values[*at] : 0.0f;
  };
  for (const std::string_view key : {"dist", "color_mix_l", "color_mix_h", "level"}) {
    ControlSmoother& s = stage.smoothers[colour_smoother_of(key)];
    s.value = s.target = starting(key);
    s.coefficient = smoothing;
  }

  stage.input_highpass.coefficient =
      one_pole_corner_coefficient(colour_corner(static_cast<double>(c.input_hp_hz), rate), rate);
  stage.shelf_lowpass.coefficient = one_pole_corner_coefficient(
      colour_corner(c.shelf_mode ? static_cast<double>(c.shelf_hz) : 100.0, rate), rate);
  stage.opamp_lowpass.coefficient = one_pole_corner_coefficient(std::min(0.49 * rate, 10000.0), rate);
  stage.pre_clip_highpass.coefficient =
      one_pole_corner_coefficient(colour_corner(static_cast<double>(c.pre_clip_hp_hz), rate), rate);

  // The main clipper and the extra ones are built alike, main first.
  std::vector<ExtraClipper> clippers;
  clippers.reserve(1 + c.extra_stages.size());
  clippers.push_back({c.diode_kind, c.diode_volts, c.clip_ohms, c.clip_farads, c.diodes_forward,
                      c.diodes_reverse});
  clippers.insert(clippers.end(), c.extra_stages.begin(), c.extra_stages.end());
  std::vector<ClipperStage> built = color_channels(clippers, rate);
  stage.main_clipper = built.front();
  stage.extra_stages.assign(built.begin() + 1, built.end());

  stage.dc_pole = std::exp(-common::kTwoPi * 5.0 / rate);

  const double glide = one_pole_time_coefficient(0.005, rate);
  for (GlidingBiquad* filter : {&stage.colour_low, &stage.colour_high_a, &stage.colour_high_b}) {
    filter->glide = glide;
    filter->settled = true;
  }
  stage.colour_low.current = stage.colour_low.target =
      BiquadCoeffs::design(kPeakKind, sample_rate, kColourLowHz, kColourQ, 0.0f);

  stage.gain = 1.0f;
  stage.output_gain = 1.0f;
  stage.clip_input_gain = c.clip_ohms / c.clip_divider_ohms;
  stage.noise.state = 0x12345678u;
  stage.countdown = 0;
  stage.colour_high_span_db = colour_high_span(sample_rate);
  stage.colour_low_angle = console::BiquadAngle::of(sample_rate, kColourLowHz);
  stage.colour_high_a_angle = console::BiquadAngle::of(sample_rate, kColourHighAHz);
  stage.colour_high_b_angle = console::BiquadAngle::of(sample_rate, kColourHighBHz);
  stage.circuit = std::move(circuit);
  stage.exact = exact_formulas();
  stage.update();
  return stage;
}

void ColorStage::set_control(std::string_view key, float value) {
  const auto at = find_panel_control(controls.controls, key);
  if (!at || !std::isfinite(value)) return;
  const float normalised = std::clamp(value, 0.0f, 1.0f);
  controls.values[*at] = normalised;
  const std::size_t smoother = colour_smoother_of(key);
  if (smoother < smoothers.size()) smoothers[smoother].target = normalised;
}

void ColorStage::update() {
  const PedalCircuit& c = *circuit;
  const double rate = static_cast<double>(sample_rate);
  for (ControlSmoother& s : smoothers) {
    float keep = 1.0f - s.coefficient;
    for (int square = 0; square < 4; ++square) keep *= keep;
    s.value = s.target + (s.value - s.target) * keep;
  }
  std::array<std::uint32_t, 4> bits{};
  for (std::size_t k = 0; k < smoothers.size(); ++k) bits[k] = std::bit_cast<std::uint32_t>(smoothers[k].value);
  // The same values map to the same gains and coefficients; the filters'
  // targets stay where they are, so leaving them unmarked changes nothing.
  if (mapped && bits == mapped_bits) return;
  // Each peak's design depends on its own mix alone: one whose mix stays
  // keeps its target, where designing it again would give the same one.
  const bool low_moved = !mapped || bits[kColourSmoothMixLow] != mapped_bits[kColourSmoothMixLow];
  const bool high_moved = !mapped || bits[kColourSmoothMixHigh] != mapped_bits[kColourSmoothMixHigh];
  mapped_bits = bits;
  mapped = true;

  const float r = c.drive_taper(smoothers[kColourSmoothDist].value) * c.pot_ohms + c.pot_offset_ohms;
  if (c.shelf_mode) {
    gain = 1.0f;
    shelf_gain = r / c.gain_ohms;
  } else {
    gain = 1.0f + r / c.gain_ohms;
    shelf_gain = 0.0f;
  }

  const double bandwidth = 1.0 / ((static_cast<double>(c.gain_ohms) + static_cast<double>(r)) *
                                  common::kTwoPi * static_cast<double>(c.gain_farads));
  // The op-amp band is 2 kHz .. 0.45 of the rate; below 4444.5 Hz the bounds
  // cross and the upper one wins.
  const double held = std::min(0.45 * rate, std::max(2000.0, bandwidth));
  opamp_lowpass.coefficient = one_pole_corner_coefficient(colour_corner(held, rate), rate);

  if (low_moved) {
    colour_low.target = BiquadCoeffs::design_at(
        kPeakKind, colour_low_angle, kColourQ,
        (smoothers[kColourSmoothMixLow].value - 0.5f) * 2.0f * kColourLowRangeDb);
    colour_low.settled = false;
  }
  if (high_moved) {
    const float h = (smoothers[kColourSmoothMixHigh].value - 0.5f) * 2.0f * colour_high_span_db;
    colour_high_a.target = BiquadCoeffs::design_at(kPeakKind, colour_high_a_angle, kColourQ, h);
    colour_high_b.target = BiquadCoeffs::design_at(kPeakKind, colour_high_b_angle, kColourQ, h);
    colour_high_a.settled = false;
    colour_high_b.settled = false;
  }

  output_gain = 2.0f * c.level_taper(smoothers[kColourSmoothLevel].value);
}

void ColorStage::process(std::span<const float> input, std::span<float> output) {
  const std::size_t n = std::min(input.size(), output.size());
  for (std::size_t i = 0; i < n; ++i) output[i] = process_sample(input[i]);
}

namespace {

// The circuit's three clippers (the main one and two extra), each of both
// sides, solved in one wave: at each base sample the first clipper takes
// sample t, the second sample t - 1 and the third t - 2, so their solves,
// which do not wait on one another, overlap in the processor. Each clipper
// still sees its own samples in time order, so each side sounds exactly as
// it would alone.
constexpr std::size_t kColourWaveClippers = 3;
// One group of base samples between two control updates.
constexpr std::size_t kColourWaveGroup = kColourUpdateInterval;

using ColourWaveSide = std::array<ClipperStage*, kColourWaveClippers>;
using ColourWaveSamples = std::array<std::array<float, kColourWaveGroup>, 2>;

bool colour_wave_fits(const ColorStage& left, const ColorStage& right) {
  if (left.extra_stages.size() + 1 != kColourWaveClippers || right.extra_stages.size() + 1 != kColourWaveClippers)
    return false;
  for (const ColorStage* side : {&left, &right}) {
    if (side->main_clipper.oversampler.factor != 4) return false;
    for (const ClipperStage& extra : side->extra_stages)
      if (extra.oversampler.factor != 4) return false;
  }
  return true;
}

// `in` holds each side's clipper inputs for n <= kColourWaveGroup samples,
// `out` takes the last clipper's outputs.
void colour_wave_clip(const ColourWaveSide& left, const ColourWaveSide& right, const ColourWaveSamples& in,
                      ColourWaveSamples& out, std::size_t n) {
  // What each clipper gave at the last step, the next clipper's input now.
  std::array<std::array<float, 2>, kColourWaveClippers> passed{};
  // Each step reads only what it wrote; cleared once here rather than every
  // step, where clearing them cost a string store each.
  std::array<std::array<std::array<float, 4>, 2>, kColourWaveClippers> up{};
  std::array<std::array<std::array<float, 4>, 2>, kColourWaveClippers> solved{};
  for (std::size_t t = 0; t < n + kColourWaveClippers - 1; ++t) {
    for (std::size_t c = 0; c < kColourWaveClippers; ++c) {
      if (t < c || t - c >= n) continue;
      up[c][0] = left[c]->oversampler.up4(c == 0 ? in[0][t] : passed[c - 1][0]);
      up[c][1] = right[c]->oversampler.up4(c == 0 ? in[1][t] : passed[c - 1][1]);
    }
    for (std::size_t q = 0; q < 4; ++q) {
      for (std::size_t c = 0; c < kColourWaveClippers; ++c) {
        if (t < c || t - c >= n) continue;
        std::tie(solved[c][0][q], solved[c][1][q]) =
            DiodeClipper::solve_pair(left[c]->clipper, static_cast<double>(up[c][0][q]), right[c]->clipper,
                                     static_cast<double>(up[c][1][q]));
      }
    }
    for (std::size_t c = 0; c < kColourWaveClippers; ++c) {
      if (t < c || t - c >= n) continue;
      passed[c] = {left[c]->oversampler.down4(solved[c][0]), right[c]->oversampler.down4(solved[c][1])};
    }
    if (t + 1 >= kColourWaveClippers) {
      const std::size_t done = t + 1 - kColourWaveClippers;
      out[0][done] = passed[kColourWaveClippers - 1][0];
      out[1][done] = passed[kColourWaveClippers - 1][1];
    }
  }
}

// Base samples until the stage's next control update, that one included.
std::size_t colour_samples_to_update(std::uint64_t countdown) {
  return countdown == 0 ? kColourUpdateInterval : static_cast<std::size_t>(countdown);
}

}  // namespace

void ColorStage::process_pair(ColorStage& left, ColorStage& right, std::span<const float> input_left,
                              std::span<const float> input_right, std::span<float> output_left,
                              std::span<float> output_right) {
  const std::size_t n_left = std::min(input_left.size(), output_left.size());
  const std::size_t n_right = std::min(input_right.size(), output_right.size());
  bool matched = left.extra_stages.size() == right.extra_stages.size() &&
                 left.main_clipper.oversampler.factor == right.main_clipper.oversampler.factor;
  for (std::size_t k = 0; matched && k < left.extra_stages.size(); ++k)
    matched = left.extra_stages[k].oversampler.factor == right.extra_stages[k].oversampler.factor;
  const std::size_t together = matched ? std::min(n_left, n_right) : 0;
  std::size_t i = 0;
  if (matched && colour_wave_fits(left, right)) {
    const ColourWaveSide left_clippers = {&left.main_clipper, &left.extra_stages[0], &left.extra_stages[1]};
    const ColourWaveSide right_clippers = {&right.main_clipper, &right.extra_stages[0], &right.extra_stages[1]};
    // A group never spans a control update of either side: the update moves
    // what the circuit after the clippers does, so that part of a group runs
    // after the group's update and before the next, as sample by sample.
    ColourWaveSamples before{};
    ColourWaveSamples after{};
    while (i < together) {
      const std::size_t n = std::min({colour_samples_to_update(left.countdown),
                                      colour_samples_to_update(right.countdown), together - i});
      for (std::size_t k = 0; k < n; ++k) {
        before[0][k] = left.before_clippers(input_left[i + k]);
        before[1][k] = right.before_clippers(input_right[i + k]);
      }
      colour_wave_clip(left_clippers, right_clippers, before, after, n);
      for (std::size_t k = 0; k < n; ++k) {
        output_left[i + k] = left.after_clippers(after[0][k]);
        output_right[i + k] = right.after_clippers(after[1][k]);
      }
      i += n;
    }
  }
  for (; i < together; ++i) {
    auto [l, r] = ClipperStage::process_pair(left.main_clipper, right.main_clipper,
                                             left.before_clippers(input_left[i]),
                                             right.before_clippers(input_right[i]));
    for (std::size_t k = 0; k < left.extra_stages.size(); ++k)
      std::tie(l, r) = ClipperStage::process_pair(left.extra_stages[k], right.extra_stages[k], l, r);
    output_left[i] = left.after_clippers(l);
    output_right[i] = right.after_clippers(r);
  }
  for (std::size_t k = together; k < n_left; ++k) output_left[k] = left.process_sample(input_left[k]);
  for (std::size_t k = together; k < n_right; ++k) output_right[k] = right.process_sample(input_right[k]);
}

float ColorStage::process_sample(float input) {
  float v = main_clipper.process(before_clippers(input));
  for (ClipperStage& extra : extra_stages) v = extra.process(v);
  return after_clippers(v);
}

float ColorStage::before_clippers(float input) {
  if (countdown == 0) {
    update();
    countdown = kColourUpdateInterval;
  }
  --countdown;
  const PedalCircuit& c = *circuit;

  float in = input;
  if (c.noise_rms > 0.0f) {
    const float u = static_cast<float>(noise.step()) * 0x1p-32f;
    in += c.noise_rms * (2.0f * u - 1.0f) * 1.7320508f;
  }
  double x = static_cast<double>(in);
  x -= one_pole_step_flushed(input_highpass.state, x, input_highpass.coefficient, kColourFlush);
  if (c.shelf_mode) {
    const double s = one_pole_step_flushed(shelf_lowpass.state, x, shelf_lowpass.coefficient, kColourFlush);
    x = (x - s) * static_cast<double>(shelf_gain) + x;
  } else {
    x *= static_cast<double>(gain);
  }
  const double e = 3.5 * voice_tanh(x * static_cast<double>(c.input_scale) / 3.5, exact);
  const double g = one_pole_step_flushed(opamp_lowpass.state, e, opamp_lowpass.coefficient, kColourFlush);
  const double f = one_pole_step_flushed(pre_clip_highpass.state, g, pre_clip_highpass.coefficient, kColourFlush);
  return static_cast<float>((g - f) * static_cast<double>(clip_input_gain));
}

float ColorStage::after_clippers(float v) {
  double y = dc_pole * dc_previous_output + static_cast<double>(v) - dc_previous_input;
  if (std::fabs(y) < kColourFlush) y = 0.0;
  dc_previous_input = static_cast<double>(v);
  dc_previous_output = y;

  const float t = colour_high_b.process(colour_high_a.process(colour_low.process(static_cast<float>(y))));
  const float u = t * output_gain / 1.4f;
  const float out = 1.4f * (exact ? std::tanh(u) : static_cast<float>(voice_tanh(static_cast<double>(u))));
  return std::fabs(out) < 1e-25f ? 0.0f : out;
}

std::uint64_t colour_stage_newton_steps(const ColorStage& stage) {
  std::uint64_t steps = stage.main_clipper.clipper.newton_steps;
  for (const ClipperStage& extra : stage.extra_stages) steps += extra.clipper.newton_steps;
  return steps;
}

}  // namespace engine
