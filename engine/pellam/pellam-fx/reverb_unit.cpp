#include "engine/pellam/pellam-fx/reverb_unit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "common/saturating.h"
#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-fx/unit_document.h"

namespace pellam {

namespace {

// Network line lengths at 48 kHz and size 0.5: primes, so no two lines
// share a period and the echo density grows fast.
constexpr std::array<double, kReverbLines> kReverbLineBase = {1009.0, 1181.0, 1373.0, 1609.0,
                                                              1877.0, 2203.0, 2557.0, 3001.0};
// The longest line at size 1 (twice 3001), at 48 kHz.
constexpr double kReverbLongestLine = 6002.0;
constexpr std::array<double, 4> kReverbDiffuserBase = {149.0, 211.0, 293.0, 421.0};
// Output signs of the lines: two orthogonal patterns, so left and right
// hear different mixes of the same network.
constexpr std::array<float, kReverbLines> kReverbSignLeft = {1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f};
constexpr std::array<float, kReverbLines> kReverbSignRight = {1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f};
// 1/sqrt(8): the eight lines summed keep the input's level.
constexpr float kReverbWetScale = 0.3535534f;
constexpr float kReverbInputScale = 0.35f;
constexpr float kReverbLineClamp = 10000.0f;
constexpr std::uint64_t kReverbGolden = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kReverbLeftTapState = 0x9E9C748FEB2D3F72ull;
constexpr std::uint64_t kReverbRightTapState = 0x16A92553789DCAF8ull;
constexpr std::uint64_t kReverbSeedFirst = 0x5EED1234ABCD0001ull;
constexpr std::uint64_t kReverbSeedSecond = 0xFB48486EB9F94320ull;

constexpr std::array<std::string_view, DecayBandDesign::kBands> kReverbBandFreqKeys = {
    "rate1.freq", "rate2.freq", "rate3.freq", "rate4.freq", "rate5.freq", "rate6.freq"};
constexpr std::array<std::string_view, DecayBandDesign::kBands> kReverbBandGainKeys = {
    "rate1.gain", "rate2.gain", "rate3.gain", "rate4.gain", "rate5.gain", "rate6.gain"};
constexpr DecayBandDesign::Bands kReverbBandFreqDefaults = {100.0f, 250.0f, 630.0f, 1600.0f, 4000.0f, 10000.0f};
constexpr DecayBandDesign::Bands kReverbBandGainDefaults = {1.0f, 0.5f, 0.0f, -1.0f, -2.5f, -4.0f};

// One uniform draw in [0, 1) from a 64-bit state (the SplitMix64 output
// function): fixed bits on every platform.
double reverb_draw(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z = z ^ (z >> 31);
  return static_cast<double>(z >> 11) * 0x1p-53;
}

void reverb_side_taps(std::uint64_t state, ReverbTapLayout& layout, std::size_t first) {
  float sum = 0.0f;
  for (std::size_t i = 0; i < kReverbTapsPerSide; ++i) {
    const double u = reverb_draw(state);
    state += kReverbGolden;
    // One tap per fourteenth of the reflection time, jittered by up to
    // 0.3 of a fourteenth; later taps quieter.
    const double p = ((u - 0.5) * 0.6 + static_cast<double>(i) + 0.5) / 14.0;
    const double position = std::min(std::max(p, 1.0 / 14.0), 0.999999999);
    const auto rest = static_cast<float>(1.0 - position);
    layout.positions[first + i] = position;
    layout.gains[first + i] = std::sqrt(rest) * rest;
    sum += layout.gains[first + i];
  }
  const float scale = 0.6f / sum;
  for (std::size_t i = 0; i < kReverbTapsPerSide; ++i) layout.gains[first + i] *= scale;
}

std::uint64_t reverb_seed(std::string_view place) {
  return !place.empty() && place.back() == '2' ? kReverbSeedSecond : kReverbSeedFirst;
}

template <std::size_t N, class Length>
std::array<DelayLine, N> reverb_lines(const Length& length_of) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<DelayLine, N>{DelayLine(length_of(I))...};
  }(std::make_index_sequence<N>{});
}

std::size_t reverb_ceil_size(double samples) { return common::saturating_ceil<std::size_t>(samples); }

std::size_t reverb_diffuser_delay(double base, double h) {
  return std::max<std::size_t>(common::saturating_nearest<std::size_t>(base * h), 4);
}

// 1 - e^(-1/(t sr)), as the envelope coefficients are stated.
float reverb_envelope_coefficient(double seconds, double sample_rate) {
  return static_cast<float>(1.0 - exp2_series(-kLog2E / (seconds * sample_rate)));
}

bool reverb_same_rows(const DecayBandDesign::Bands& a, const DecayBandDesign::Bands& b) {
  for (std::size_t j = 0; j < a.size(); ++j) {
    if (!(a[j] == b[j])) return false;
  }
  return true;
}

constexpr float kReverbNaN = std::numeric_limits<float>::quiet_NaN();

// Fifth-degree Lagrange interpolation through the samples at abscissae
// -2..3, evaluated at t in [0, 1): flat enough up high that the sweep does
// not dull the tail over many passes.
float reverb_lagrange6(const std::array<float, 6>& y, float t) {
  const float a = t + 2.0f;
  const float b = t + 1.0f;
  const float c = t;
  const float d = t - 1.0f;
  const float e = t - 2.0f;
  const float f = t - 3.0f;
  const float ab = a * b;
  const float de = d * e;
  const float ef = e * f;
  return -y[0] * (b * c * d * ef) / 120.0f + y[1] * (a * c * d * ef) / 24.0f - y[2] * (ab * d * ef) / 12.0f +
         y[3] * (ab * c * ef) / 12.0f - y[4] * (ab * c * d * f) / 24.0f + y[5] * (ab * c * de) / 120.0f;
}

}  // namespace

ReverbTapLayout reverb_tap_layout() {
  ReverbTapLayout layout;
  reverb_side_taps(kReverbLeftTapState, layout, 0);
  reverb_side_taps(kReverbRightTapState, layout, kReverbTapsPerSide);
  return layout;
}

std::array<double, kReverbLines> reverb_line_phases(std::string_view place) {
  const std::uint64_t start = reverb_seed(place) * kReverbGolden + 0xBF58476D1CE4E5B9ull;
  std::array<double, kReverbLines> phases{};
  for (std::size_t k = 0; k < kReverbLines; ++k) phases[k] = reverb_draw(start + k * kReverbGolden);
  return phases;
}

ReverbUnit::ReverbDiffuser::ReverbDiffuser(double sample_rate)
    : delays([h = sample_rate / 48000.0] {
        std::array<std::size_t, 2 * kDiffuserStages> d{};
        for (std::size_t s = 0; s < kDiffuserStages; ++s) {
          d[s] = reverb_diffuser_delay(kReverbDiffuserBase[s], h);
          d[kDiffuserStages + s] = d[s];
        }
        return d;
      }()),
      lines(reverb_lines<2 * kDiffuserStages>([this](std::size_t s) { return delays[s] + 10; })) {}

ReverbUnit::EarlyReflections::EarlyReflections(double sample_rate)
    : lines(reverb_lines<2>([length = reverb_ceil_size(0.2 * sample_rate) + 24](std::size_t) { return length; })),
      max_delay(static_cast<double>(lines[0].length()) - 5.0) {
  current.fill(1.0);
  target.fill(1.0);
}

ReverbUnit::ReverbNetwork::ReverbNetwork(double sample_rate, std::string_view place)
    : lines(reverb_lines<kReverbLines>(
          [length = reverb_ceil_size(kReverbLongestLine * sample_rate / 48000.0) + 40](std::size_t) {
            return length;
          })),
      max_delay(static_cast<double>(lines[0].length()) - 5.0) {
  const double h = sample_rate / 48000.0;
  const std::array<double, kReverbLines> phases = reverb_line_phases(place);
  for (std::size_t k = 0; k < kReverbLines; ++k) {
    current[k] = kReverbLineBase[k] * h;
    target[k] = current[k];
    initial[k] = modfx::Phasor::at_turns(phases[k]);
    gains[k] = 1.0f;
  }
  running = initial;
}

void ReverbUnit::ReverbNetwork::reset() {
  for (DelayLine& line : lines) line.clear();
  for (auto& sections : filters) {
    for (BiquadSection& section : sections) section.clear();
  }
  running = initial;
  peak = 0.0f;
}

ReverbUnit::ReverbUnit(std::string_view place, const ParamTableView& table, float sample_rate)
    : mode_(bind_unit_param(table, place, "mode", 2.0f)),
      size_(bind_unit_param(table, place, "size", 0.45f)),
      decay_(bind_unit_param(table, place, "decay", 2.2f)),
      predelay_(bind_unit_param(table, place, "predelay", 0.024f)),
      damp_(bind_unit_param(table, place, "damp", 0.55f)),
      width_(bind_unit_param(table, place, "width", 1.0f)),
      mix_(bind_unit_param(table, place, "mix", 0.3f)),
      duck_(bind_unit_param(table, place, "duck", 0.0f)),
      freeze_(bind_unit_param(table, place, "freeze", 0.0f)),
      design_(fx_unit_rate(sample_rate)),
      place_(place),
      network_(fx_unit_rate(sample_rate), place),
      predelay_lines_(reverb_lines<2>(
          [length = reverb_ceil_size(0.25 * fx_unit_rate(sample_rate)) + 16](std::size_t) { return length; })),
      predelay_limit_(static_cast<double>(predelay_lines_[0].length()) - 7.0),
      diffuser_(fx_unit_rate(sample_rate)),
      reflections_(fx_unit_rate(sample_rate)),
      taps_(reverb_tap_layout()),
      sample_rate_(fx_unit_rate(sample_rate)),
      tuned_decay_(kReverbNaN),
      tuned_size_(kReverbNaN) {
  for (std::size_t j = 0; j < kBands; ++j) {
    band_freq_[j] = bind_unit_param(table, place, kReverbBandFreqKeys[j], kReverbBandFreqDefaults[j]);
  }
  for (std::size_t j = 0; j < kBands; ++j) {
    band_gain_[j] = bind_unit_param(table, place, kReverbBandGainKeys[j], kReverbBandGainDefaults[j]);
  }
  const double sr = sample_rate_;
  const auto rate = static_cast<float>(sr);
  mix_smoother_.set_time(0.003f, rate);
  width_smoother_.set_time(0.003f, rate);
  duck_smoother_.set_time(0.003f, rate);
  predelay_smoother_.set_time(0.03f, rate);
  gate_smoother_.set_time(0.01f, rate);

  fitted_rows_.frequencies.fill(kReverbNaN);
  fitted_rows_.gains.fill(kReverbNaN);
  fitted_rows_.damping = kReverbNaN;
  tail_rows_ = fitted_rows_;
  freeze_step_ = static_cast<float>(1.0 / (0.01 * sr));
  duck_attack_ = reverb_envelope_coefficient(0.01, sr);
  duck_release_ = reverb_envelope_coefficient(0.25, sr);
  // Long enough for the last sound that entered to leave every line: twice
  // through the diffusers, once round the longest network line, and through
  // the reflections and the longest pre-delay.
  const double left_diffusion = static_cast<double>(diffuser_.delays[0] + diffuser_.delays[1] +
                                                    diffuser_.delays[2] + diffuser_.delays[3]);
  idle_span_ = common::saturating_ceil<std::uint32_t>(2.0 * left_diffusion + kReverbLongestLine * sr / 48000.0 +
                                                      0.2 * sr + 0.25 * sr + 64.0);
}

std::uint8_t ReverbUnit::kind() const { return static_cast<std::uint8_t>(FxKind::Reverb); }

void ReverbUnit::reset() {
  for (DelayLine& line : predelay_lines_) line.clear();
  for (DelayLine& line : diffuser_.lines) line.clear();
  for (DelayLine& line : reflections_.lines) line.clear();
  network_.reset();
  duck_envelope_ = 0.0f;
  freeze_level_ = 0.0f;
  started_ = false;
  silence_ = modfx::kRestingSilence;
}

ReverbUnit::BandRows ReverbUnit::read_reverb_bands(const BankView& bank) const {
  BandRows rows;
  for (std::size_t j = 0; j < kBands; ++j) {
    rows.frequencies[j] = modfx::row_within(band_freq_[j].read(bank), 40.0f, 20000.0f);
    rows.gains[j] = modfx::row_within(band_gain_[j].read(bank), -6.0f, 6.0f);
  }
  rows.damping = modfx::row_within(damp_.read(bank), 0.0f, 1.0f);
  return rows;
}

void ReverbUnit::tune_network(float decay, float size) {
  const double h = sample_rate_ / 48000.0;
  const double stretch = exp2_series(2.0 * static_cast<double>(size) - 1.0);
  std::array<BiquadCoeffs, kBands> coeffs{};
  for (std::size_t k = 0; k < kReverbLines; ++k) {
    network_.target[k] = kReverbLineBase[k] * stretch * h;
    // dB lost per pass so that 60 dB are gone after `decay` seconds.
    const double loss = network_.target[k] * 60.0 / (sample_rate_ * static_cast<double>(decay));
    network_.gains[k] = design_.line_filters(loss, coeffs);
    for (std::size_t j = 0; j < kBands; ++j) network_.filters[k][j].coeffs = coeffs[j];
  }
  tuned_decay_ = decay;
  tuned_size_ = size;
}

void ReverbUnit::apply_mode(std::uint32_t mode) {
  constexpr std::array<double, 3> kRates = {0.5, 0.3, 0.25};
  constexpr std::array<double, 3> kDepths = {3.0, 1.0, 2.0};
  network_.depth_target = kDepths[mode] * sample_rate_ / 48000.0;
  network_.rotation = sincos_turns(kRates[mode] / sample_rate_);
  applied_mode_ = mode;
}

void ReverbUnit::process(const BankView& bank, const FxContext&, std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  if (n == 0) return;
  const std::uint32_t mode = whole_from_value(mode_.read(bank));
  const std::uint32_t shown_mode = std::min<std::uint32_t>(mode, 2);
  const float mix = modfx::row_within(mix_.read(bank), 0.0f, 1.0f);
  const float width = modfx::row_within(width_.read(bank), 0.0f, 1.5f);
  const float duck = modfx::row_within(duck_.read(bank), 0.0f, 1.0f);
  const float frozen = freeze_.read(bank) >= 0.5f ? 1.0f : 0.0f;
  const double predelay_samples = modfx::row_within(predelay_.read(bank), 0.0f, 0.25f) * sample_rate_;
  const bool first = !started_;
  if (first) {
    started_ = true;
    mix_smoother_.snap(mix);
    width_smoother_.snap(width);
    duck_smoother_.snap(duck);
    predelay_smoother_.snap(predelay_samples);
    freeze_level_ = frozen;
  }

  const BandRows bands = read_reverb_bands(bank);
  const float decay = modfx::row_within(decay_.read(bank), 0.2f, 12.0f);
  const float size = modfx::row_within(size_.read(bank), 0.0f, 1.0f);
  if (!reverb_same_rows(bands.frequencies, fitted_rows_.frequencies) ||
      !reverb_same_rows(bands.gains, fitted_rows_.gains) || !(bands.damping == fitted_rows_.damping)) {
    design_.fit(bands.frequencies, bands.gains, bands.damping);
    fitted_rows_ = bands;
    // A tail asked for these rows before this block was measured on the old
    // basis; the next ask measures again.
    tail_rows_.damping = kReverbNaN;
    tune_network(decay, size);
  } else if (!(decay == tuned_decay_ && size == tuned_size_)) {
    tune_network(decay, size);
  }
  if (shown_mode != applied_mode_) apply_mode(shown_mode);
  if (shown_mode != 0) {
    const double ms = shown_mode == 1 ? 20.0 + 60.0 * size : 40.0 + 160.0 * size;
    const double span = ms * 0.001 * sample_rate_;
    for (std::size_t t = 0; t < reflections_.target.size(); ++t) {
      reflections_.target[t] = std::max(taps_.positions[t] * span, 1.0) + 1.0;
    }
  }
  if (first) {
    network_.current = network_.target;
    network_.depth = network_.depth_target;
    reflections_.current = reflections_.target;
    gate_smoother_.snap(mode != 0 ? 1.0 : 0.0);
  }
  const float g = mode == 0 ? 0.75f : (mode == 1 ? 0.6f : 0.5f);
  mix_smoother_.target = mix;
  width_smoother_.target = width;
  duck_smoother_.target = duck;
  predelay_smoother_.target = predelay_samples;
  gate_smoother_.target = mode != 0 ? 1.0 : 0.0;

  for (std::size_t i = 0; i < n; ++i) {
    const auto m = static_cast<float>(mix_smoother_.step());
    const auto w = static_cast<float>(width_smoother_.step());
    const auto dk = static_cast<float>(duck_smoother_.step());
    const auto gate = static_cast<float>(gate_smoother_.step());
    const double pre = static_cast<double>(static_cast<float>(predelay_smoother_.step())) + 1.0;
    if (freeze_level_ < frozen) {
      freeze_level_ = std::min(freeze_level_ + freeze_step_, frozen);
    } else if (freeze_level_ > frozen) {
      freeze_level_ = std::max(freeze_level_ - freeze_step_, frozen);
    }

    const float xl = modfx::clean_input(left[i]);
    const float xr = modfx::clean_input(right[i]);
    std::array<float, 2> diffused = {xl, xr};
    for (std::size_t c = 0; c < 2; ++c) {
      predelay_lines_[c].write(diffused[c]);
      float v = predelay_lines_[c].read_linear(pre, predelay_limit_ + 1.0);
      for (std::size_t s = c * kDiffuserStages; s < (c + 1) * kDiffuserStages; ++s) {
        DelayLine& line = diffuser_.lines[s];
        const float z = line.tap(diffuser_.delays[s]);
        const float fed = g * z + v;
        line.write(fed);
        v = z - g * fed;
      }
      diffused[c] = v;
    }

    std::array<float, 2> early = {0.0f, 0.0f};
    for (std::size_t c = 0; c < 2; ++c) {
      DelayLine& line = reflections_.lines[c];
      line.write(diffused[c]);
      float sum = 0.0f;
      for (std::size_t t = c * kReverbTapsPerSide; t < (c + 1) * kReverbTapsPerSide; ++t) {
        double& at = reflections_.current[t];
        at += std::min(std::max(reflections_.target[t] - at, -0.05), 0.05);
        sum += taps_.gains[t] * line.read_linear(at, reflections_.max_delay);
      }
      early[c] = sum;
    }

    float network_right = 0.0f;
    const float network_left = run_network(diffused[0], diffused[1], network_right);
    const float wet_left = gate * early[0] + kReverbWetScale * network_left;
    const float wet_right = gate * early[1] + kReverbWetScale * network_right;

    const float level = std::max(std::fabs(xl), std::fabs(xr));
    duck_envelope_ += (level - duck_envelope_) * (level > duck_envelope_ ? duck_attack_ : duck_release_);
    if (!(std::fabs(duck_envelope_) >= 1e-30f)) duck_envelope_ = 0.0f;
    const float duck_gain = 1.0f - dk * std::min(4.0f * duck_envelope_, 1.0f);

    const float mid = (wet_left + wet_right) * 0.5f;
    const float side = (wet_left - wet_right) * 0.5f * w;
    left[i] = xl * (1.0f - m) + (mid + side) * duck_gain * m;
    right[i] = xr * (1.0f - m) + (mid - side) * duck_gain * m;

    const float loudest = std::max(std::max(std::max(std::fabs(xl), std::fabs(xr)),
                                            std::max(std::fabs(diffused[0]), std::fabs(diffused[1]))),
                                   network_.peak);
    if (loudest >= 1e-6f) {
      silence_ = 0;
    } else if (silence_ != std::numeric_limits<std::uint32_t>::max()) {
      ++silence_;
    }
  }
}

float ReverbUnit::run_network(float diffused_left, float diffused_right, float& wet_right) {
  ReverbNetwork& net = network_;
  net.depth += (net.depth_target - net.depth) * 0.001;
  std::array<float, kReverbLines> out{};
  for (std::size_t k = 0; k < kReverbLines; ++k) {
    net.current[k] += std::min(std::max(net.target[k] - net.current[k], -0.01), 0.01);
    net.running[k].rotate(net.rotation);
    const double at = std::min(std::max(net.current[k] + net.running[k].sin * net.depth, 3.0), net.max_delay);
    const double whole = std::floor(at);
    const auto j = static_cast<std::size_t>(whole);
    const DelayLine& line = net.lines[k];
    const std::array<float, 6> taps = {line.tap(j - 2), line.tap(j - 1), line.tap(j),
                                       line.tap(j + 1), line.tap(j + 2), line.tap(j + 3)};
    out[k] = flush_f32(reverb_lagrange6(taps, static_cast<float>(at - whole)));
  }

  float wet_left = 0.0f;
  wet_right = 0.0f;
  float sum = 0.0f;
  std::array<float, kReverbLines> fed{};
  const float keep = freeze_level_;
  const float lose = 1.0f - keep;
  std::array<float, kReverbLines> shaped{};
  for (std::size_t k = 0; k < kReverbLines; ++k) {
    const float y = net.gains[k] * out[k];
    shaped[k] = std::isfinite(y) ? y : 0.0f;
  }
  // Section by section across the lines: eight independent chains side by
  // side instead of one long dependent one.
  for (std::size_t j = 0; j < kBands; ++j) {
    for (std::size_t k = 0; k < kReverbLines; ++k) shaped[k] = net.filters[k][j].run(shaped[k]);
  }
  for (std::size_t k = 0; k < kReverbLines; ++k) {
    fed[k] = keep * out[k] + lose * shaped[k];
    sum += fed[k];
    wet_left += kReverbSignLeft[k] * out[k];
    wet_right += kReverbSignRight[k] * out[k];
  }

  const float a = lose * kReverbInputScale * diffused_left;
  const float b = lose * kReverbInputScale * diffused_right;
  const std::array<float, kReverbLines> entry = {a + b, b - a, a - b, -a - b, a + b, b - a, a - b, -a - b};
  // Less a quarter of the sum: the eight-line Householder reflection, which
  // mixes every line into every other and keeps the loop's energy.
  const float mean = 0.25f * sum;
  float peak = 0.0f;
  for (std::size_t k = 0; k < kReverbLines; ++k) {
    float u = fed[k] - mean + entry[k];
    if (std::isnan(u) || std::fabs(u) < 1e-30f) u = 0.0f;
    u = std::min(std::max(u, -kReverbLineClamp), kReverbLineClamp);
    net.lines[k].write(u);
    peak = std::max(peak, std::fabs(u));
  }
  net.peak = peak;
  return wet_left;
}

std::uint32_t ReverbUnit::tail_len(const BankView& bank, const FxContext& context) const {
  if (freeze_.read(bank) >= 0.5f) return std::numeric_limits<std::uint32_t>::max();
  if (!(mix_.read(bank) > 0.0f)) return 0;
  const BandRows bands = read_reverb_bands(bank);
  if (!reverb_same_rows(bands.frequencies, tail_rows_.frequencies) ||
      !reverb_same_rows(bands.gains, tail_rows_.gains) || !(bands.damping == tail_rows_.damping)) {
    tail_stretch_ = design_.stretch(bands.gains, bands.damping);
    tail_rows_ = bands;
  }
  const double decay = modfx::row_within(decay_.read(bank), 0.2f, 12.0f);
  const double predelay = modfx::row_within(predelay_.read(bank), 0.0f, 0.25f);
  return common::saturating_nearest<std::uint32_t>(static_cast<double>(context.sample_rate) *
                                                   (static_cast<double>(tail_stretch_) * decay + predelay));
}

bool ReverbUnit::is_idle() const { return silence_ >= idle_span_; }

float ReverbUnit::cost(const BankView&) const { return 204.0f; }

std::optional<nlohmann::json> ReverbUnit::settings_document(const BankView& bank) const {
  std::vector<UnitRowEntry> rows = {{"mode", mode_},         {"size", size_},   {"decay", decay_},
                                    {"predelay", predelay_}, {"damp", damp_},   {"width", width_},
                                    {"mix", mix_},           {"duck", duck_},   {"freeze", freeze_}};
  for (std::size_t j = 0; j < kBands; ++j) {
    rows.push_back({kReverbBandFreqKeys[j], band_freq_[j]});
    rows.push_back({kReverbBandGainKeys[j], band_gain_[j]});
  }
  return write_unit_document("velmor-verb", place_, rows, bank);
}

}  // namespace pellam
