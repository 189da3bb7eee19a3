/*
 * Filters a block in place through one second-order section, or two in series when steep, and
 * mixes the input with the band-pass and low-pass outputs as the type asks. configure turns
 * cutoff, resonance and variant into coefficients and dampings, and notes the angle modulation
 * starts from. process then picks an instance of run by type and steepness, so the sample loop
 * tests neither. The section memories carry over between blocks and across a configure; reset
 * clears them.
 */
#include "engine/pellam/pellam-filters/clean_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-filters/filter_math.h"

namespace pellam {
namespace {



// One trapezoidal step of a section and its output for the type.
template <std::uint8_t Type, typename Coeffs>
[[gnu::always_inline]] inline float clean_tick(const Coeffs& c, float k, float peak_mix, float& ic1, float& ic2,
                                               float x) {
  const float hx = x - ic2;
  const float bp = c.a1 * ic1 + c.a2 * hx;
  const float lp = ic2 + c.a2 * ic1 + c.a3 * hx;
  // Under the trapezoidal rule an output is the mean of the old and new state, so the new state is
  // twice the output less the old one. Both outputs are needed before either memory changes.
  ic1 = flush_f32(2.0f * bp - ic1);
  ic2 = flush_f32(2.0f * lp - ic2);
  if constexpr (Type == kCleanLowPass) {
    return lp;
  } else if constexpr (Type == kCleanHighPass) {
    return x - k * bp - lp;
  } else if constexpr (Type == kCleanBandPass) {
    // bp has a gain of 1/k at the centre frequency, so the factor k holds the peak at 1 whatever
    // the Q.
    return k * bp;
  } else if constexpr (Type == kCleanNotch) {
    return x - k * bp;
  } else if constexpr (Type == kCleanPeak) {
    return x + peak_mix * bp;
  } else {
    return x - 2.0f * k * bp;
  }
}

// Section damping from a Q; a NaN or vanishing Q gives a heavily damped 50.
float clean_damping(float q) { return std::isnan(q) || q < 0.02f ? 50.0f : 1.0f / q; }

// A rate the unit takes; any other keeps the one it holds (an infinite rate
// would turn every cutoff into 0 Hz and its angle into NaN).
bool clean_usable_rate(float rate) { return rate > 0.0f && std::isfinite(rate); }

}  // namespace

CleanFilter::Coeffs CleanFilter::section_coeffs(float g, float k) {
  const double gd = g;
  const double a1 = 1.0 / ((static_cast<double>(k) + gd) * gd + 1.0);
  return {static_cast<float>(a1), static_cast<float>(gd * a1), static_cast<float>(gd * gd * a1)};
}

CleanFilter::CleanFilter(std::uint8_t type, float sample_rate)
    : rate_(clean_usable_rate(sample_rate) ? sample_rate : 48000.0f), built_rate_(sample_rate), type_(type) {
  configure(factory_filter_settings(rate_));
}

void CleanFilter::configure(const FilterSettings& settings) {
  if (clean_usable_rate(settings.sample_rate)) rate_ = settings.sample_rate;
  const double rate = rate_;
  const float v = settings.variant > 0.0f ? settings.variant : 0.0f;
  // A NaN resonance stays NaN: the Q below then falls to its damped floor.
  const float resonance = settings.resonance;
  const float d = std::isnan(resonance) ? resonance : std::min(std::max(0.0f, resonance), 1.0f);
  steep_ = v >= 0.5f && type_ != kCleanPeak;

  // A NaN cutoff takes the 1 Hz floor; the angle never passes 0.45 pi.
  const double cutoff = settings.cutoff >= 1.0f ? settings.cutoff : 1.0f;
  const double angle_ratio = std::min(cutoff / rate, 0.45);
  angle_ = std::numbers::pi * angle_ratio;
  min_angle_ = std::numbers::pi / std::max(rate, 1.0);

  if (type_ == kCleanPeak) {
    // A NaN resonance would make A 0 and the mix infinite, silencing the
    // unit; it boosts nothing instead.
    const float boost = std::isnan(d) ? 0.0f : d;
    const float a = cents_to_ratio(boost * 24.0f * 99.65784454345703f);
    const float k = 1.0f / (2.0f * a);
    // The band-pass peaks at 1/k, so the centre gain is 1 + (A^2 - 1) = A^2. Full resonance gives
    // A near 3.98 and a gain of 24 dB; none gives A = 1 and a mix of 0, which passes the input
    // unchanged.
    peak_mix_ = (a * a - 1.0f) * k;
    const auto g = static_cast<float>(prewarp_tan(angle_ratio * (std::numbers::pi / 2.0)));
    first_.c = second_.c = section_coeffs(g, k);
    first_.k = second_.k = k;
    return;
  }

  float q1 = 0.0f;
  float q2 = 0.0f;
  if (steep_) {
    // The two Butterworth fourth-order Qs, widened together.
    const auto scale = static_cast<float>(exp2_series(static_cast<double>(d) * 4.821928013718873));
    q1 = 1.3065630f * scale;
    q2 = 0.5411961f * scale;
  } else {
    // The Q of each section grows by equal ratios, from 0.7071 at no resonance through about 3.76
    // at half to 20 at full.
    q1 = q2 = static_cast<float>(exp2_series(static_cast<double>(d) * 4.821928119578036) * 0.7071067690849304);
  }
  // At 48 kHz these bounds are 0.96 Hz and 23995.2 Hz, the upper one just short of half the rate.
  const double ratio = lower_then_upper(static_cast<double>(settings.cutoff) / std::max(rate, 1.0), 2e-5, 0.4999);
  const auto g = static_cast<float>(prewarp_tan(ratio * (std::numbers::pi / 2.0)));
  first_.k = clean_damping(q1);
  second_.k = clean_damping(q2);
  first_.c = section_coeffs(g, first_.k);
  second_.c = section_coeffs(g, second_.k);
  peak_mix_ = 0.0f;
}

void CleanFilter::reset() {
  first_.ic1 = first_.ic2 = 0.0f;
  second_.ic1 = second_.ic2 = 0.0f;
}

template <std::uint8_t Type, bool Steep>
void CleanFilter::run(std::span<float> buffer, std::span<const float> fm) {
  // Coefficients and memories live in locals for the whole block, because a float written through
  // buffer could alias a float member and force reloads. The memories must therefore be stored
  // back after the last sample.
  const Coeffs stored1 = first_.c;
  const Coeffs stored2 = second_.c;
  const float k1 = first_.k;
  const float k2 = second_.k;
  const float peak_mix = peak_mix_;
  float m1 = first_.ic1;
  float m2 = first_.ic2;
  float m3 = second_.ic1;
  float m4 = second_.ic2;
  const auto step = [&](const Coeffs& c1, const Coeffs& c2, float x) __attribute__((always_inline)) {
    float y = clean_tick<Type>(c1, k1, peak_mix, m1, m2, x);
    if constexpr (Steep) y = clean_tick<Type>(c2, k2, peak_mix, m3, m4, y);
    return std::isfinite(y) ? y : 0.0f;
  };
  const std::size_t modulated = std::min(fm.size(), buffer.size());
  // A run of equal offsets (a held modulation) designs once.
  float designed_for = 0.0f;
  Coeffs shifted1 = stored1;
  Coeffs shifted2 = stored2;
  for (std::size_t i = 0; i < modulated; ++i) {
    // An offset of exactly 0 keeps the stored coefficients bit for bit; a
    // NaN one is no offset either.
    const float offset = fm[i];
    if (offset == 0.0f || std::isnan(offset)) {
      buffer[i] = step(stored1, stored2, buffer[i]);
      continue;
    }
    // designed_for starts at 0, a value the branch above has already taken, so the first offset to
    // arrive here designs. Offsets 1, 1, 0, 1 design once: the 0 leaves the shifted coefficients
    // in place for the last sample.
    if (offset != designed_for) {
      designed_for = offset;
      const double m = std::min(std::max(static_cast<double>(offset), -7.0), 7.0);
      const double theta = lower_then_upper(angle_ * fm_octave_ratio(m), min_angle_, kMaxFilterAngle);
      const auto g = static_cast<float>(prewarp_tan(theta * 0.5));
      // The dampings stay as configured, so an offset moves the frequency and leaves the Q alone.
      shifted1 = section_coeffs(g, k1);
      if constexpr (Steep) shifted2 = section_coeffs(g, k2);
    }
    buffer[i] = step(shifted1, shifted2, buffer[i]);
  }
  for (std::size_t i = modulated; i < buffer.size(); ++i) buffer[i] = step(stored1, stored2, buffer[i]);
  first_.ic1 = m1;
  first_.ic2 = m2;
  second_.ic1 = m3;
  second_.ic2 = m4;
}

void CleanFilter::process(std::span<float> buffer, std::optional<std::span<const float>> fm) {
  const std::span<const float> offsets = fm.value_or(std::span<const float>{});
  switch (type_) {
    case kCleanLowPass:
      steep_ ? run<kCleanLowPass, true>(buffer, offsets) : run<kCleanLowPass, false>(buffer, offsets);
      break;
    case kCleanHighPass:
      steep_ ? run<kCleanHighPass, true>(buffer, offsets) : run<kCleanHighPass, false>(buffer, offsets);
      break;
    case kCleanBandPass:
      steep_ ? run<kCleanBandPass, true>(buffer, offsets) : run<kCleanBandPass, false>(buffer, offsets);
      break;
    case kCleanNotch:
      steep_ ? run<kCleanNotch, true>(buffer, offsets) : run<kCleanNotch, false>(buffer, offsets);
      break;
    case kCleanPeak:
      run<kCleanPeak, false>(buffer, offsets);
      break;
    default:
      steep_ ? run<kCleanAllPass, true>(buffer, offsets) : run<kCleanAllPass, false>(buffer, offsets);
      break;
  }
}

float CleanFilter::cost(std::uint8_t tier) const {
  static constexpr float kBase[] = {6.0f, 8.0f, 6.0f, 7.0f, 7.0f, 8.0f};
  const float factor = tier == 0 ? 1.0f : (tier == 1 ? 2.0f : 4.0f);
  // Types 6 to 11 map onto entries 0 to 5. A steep Notch at tier 1 costs 7 * 2 * 2 = 28.
  return kBase[type_ - kCleanLowPass] * (steep_ ? 2.0f : 1.0f) * factor;
}

std::array<float, 4> CleanFilter::memories() const { return {first_.ic1, first_.ic2, second_.ic1, second_.ic2}; }

FilterUnitPtr make_clean_filter(std::uint8_t type, float sample_rate) {
  // The constructor takes any type, so this test is what keeps cost inside its table.
  if (type < kCleanLowPass || type > kCleanAllPass) return std::make_unique<EmptyFilterUnit>();
  return std::make_unique<CleanFilter>(type, sample_rate);
}

}  // namespace pellam
