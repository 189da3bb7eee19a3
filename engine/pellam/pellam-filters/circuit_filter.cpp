#include "engine/pellam/pellam-filters/circuit_filter.h"

#include "engine/pellam/pellam-filters/filter_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-filters/circuit_models.h"

namespace pellam {

namespace {

// Measured work per sample by type, mode and tier. Rows past a type's last
// mode repeat it, so any mode the variant can pick has a row.
constexpr float kCircuitCosts[6][4][3] = {
    {{77, 236, 561}, {77, 236, 561}, {77, 236, 561}, {77, 236, 561}},   // Ladder
    {{47, 105, 312}, {33, 69, 138}, {47, 105, 312}, {33, 69, 138}},     // Cascade
    {{61, 260, 652}, {61, 260, 652}, {61, 260, 652}, {61, 260, 652}},   // Diode
    {{27, 61, 131}, {19, 61, 130}, {19, 61, 130}, {19, 61, 130}},       // Sallen-Key
    {{25, 92, 188}, {25, 92, 188}, {25, 92, 188}, {25, 92, 188}},       // Morph SVF
    {{46, 140, 308}, {23, 88, 180}, {23, 88, 180}, {23, 88, 180}},      // OTA
};

// A change smaller than this, relative to the target, starts no ramp:
// resending the same settings every block must leave the unit still.
constexpr double kCircuitRampThreshold = 1e-13;

template <class Model>
class CircuitModelUnit final : public CircuitFilter {
 public:
  explicit CircuitModelUnit(float sample_rate) : built_rate_(sample_rate) {
    configure(factory_filter_settings(sample_rate));
    first_configure_ = true;
  }

  void configure(const FilterSettings& settings) override {
    for (double& memory : memories_) memory = flush_f64(memory);

    typename Model::Coeffs target;
    Model::design(settings, target);
    const std::uint8_t mode = Model::mode_for(settings.variant);
    if (Model::kModeChangeClears && mode != mode_) memories_.fill(0.0);
    mode_ = mode;

    solver_.on = settings.solver_on != 0;
    circuit::solver_set_tolerance(solver_, solver_.on ? static_cast<double>(settings.tolerance) : 0.0);
    solver_.iterations = solver_.on ? std::max<std::uint32_t>(settings.max_iterations, 1) : 1;
    solver_.scale = 1.0;
    solver_.chord_scale = 32.0;
    min_angle_ = std::numbers::pi / circuit::circuit_rate(settings.sample_rate);

    // The coming block is taken to be as long as the last one.
    if (samples_since_configure_ != 0) ramp_length_ = std::min(samples_since_configure_, kMaxRampLength);

    if (first_configure_) {
      coeffs_ = target;
      first_configure_ = false;
      increments_.fill(0.0);
      ramp_remaining_ = 0;
    } else {
      bool moves = false;
      const double length = ramp_length_;
      for (std::size_t j = 0; j < Model::kRamped; ++j) {
        const double to = target.ramped[j];
        const double from = coeffs_.ramped[j];
        increments_[j] = (to - from) / length;
        if (std::fabs(to - from) > (std::fabs(to) + 1e-12) * kCircuitRampThreshold) moves = true;
      }
      ramp_remaining_ = moves ? ramp_length_ : 0;
    }
    samples_since_configure_ = 0;
  }

  void reset() override {
    memories_.fill(0.0);
    solver_.events = 0;
    if (ramp_remaining_ > 0) {
      const double left = ramp_remaining_;
      for (std::size_t j = 0; j < Model::kRamped; ++j) coeffs_.ramped[j] += increments_[j] * left;
      ramp_remaining_ = 0;
      Model::derive(coeffs_);
    }
  }

  // Every member is plain data, so a unit built anew on the stack and
  // copied over this one is the allocation-free way back.
  void renew() override { *this = CircuitModelUnit(built_rate_); }

  void process(std::span<float> buffer, std::optional<std::span<const float>> fm) override {
    const std::span<const float> offsets = fm ? *fm : std::span<const float>{};
    const std::size_t count = buffer.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (ramp_remaining_ > 0) {
        for (std::size_t j = 0; j < Model::kRamped; ++j) coeffs_.ramped[j] += increments_[j];
        --ramp_remaining_;
        Model::derive(coeffs_);
      }
      double y = 0.0;
      if (i < offsets.size()) {
        typename Model::Coeffs shifted = coeffs_;
        shifted.ramped[0] = modulated_g(Model::cutoff_factor(coeffs_), offsets[i]);
        Model::derive(shifted);
        y = Model::step(shifted, mode_, memories_, buffer[i], solver_);
      } else {
        y = Model::step(coeffs_, mode_, memories_, buffer[i], solver_);
      }
      const float out = static_cast<float>(y);
      if (std::isfinite(out)) {
        buffer[i] = flush_f32(out);
      } else {
        // The next sample starts from silence rather than from a poisoned
        // state.
        memories_.fill(0.0);
        buffer[i] = 0.0f;
      }
    }
    const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - samples_since_configure_;
    samples_since_configure_ += count > room ? room : static_cast<std::uint32_t>(count);
  }

  std::uint32_t take_event_count() override {
    const std::uint32_t events = solver_.events;
    solver_.events = 0;
    return events;
  }

  float cost(std::uint8_t tier) const override { return circuit_filter_cost(Model::kType, mode_, tier); }

  std::span<const double> memories() const override { return memories_; }
  std::span<const double> ramped_values() const override { return coeffs_.ramped; }

 private:
  // The stored g turned back into its angle, shifted by the offset in
  // octaves, bounded and prewarped again. factor is the model's cutoff
  // compensation, undone before the arctangent and put back after.
  double modulated_g(double factor, float offset) const {
    const double g = coeffs_.ramped[0];
    double angle = circuit::atan_series(factor == 1.0 ? g : g / factor) * circuit::octave_ratio(offset);
    // Lower bound first: below 2.2 Hz of rate the angle of 1 Hz exceeds
    // 0.45 pi, and the upper bound must win. NaN passes to the output check.
    if (angle < min_angle_) angle = min_angle_;
    if (angle > kMaxFilterAngle) angle = kMaxFilterAngle;
    const double t = prewarp_tan(angle / 2.0);
    return factor == 1.0 ? t : factor * t;
  }

  typename Model::Coeffs coeffs_{};
  std::array<double, Model::kRamped> increments_{};
  std::array<double, Model::kMemories> memories_{};
  circuit::Solver solver_{};
  float built_rate_;
};

}  // namespace

std::unique_ptr<CircuitFilter> make_circuit_filter(std::uint8_t type, float sample_rate) {
  switch (type) {
    case circuit::LadderModel::kType:
      return std::make_unique<CircuitModelUnit<circuit::LadderModel>>(sample_rate);
    case circuit::CascadeModel::kType:
      return std::make_unique<CircuitModelUnit<circuit::CascadeModel>>(sample_rate);
    case circuit::DiodeModel::kType:
      return std::make_unique<CircuitModelUnit<circuit::DiodeModel>>(sample_rate);
    case circuit::SallenKeyModel::kType:
      return std::make_unique<CircuitModelUnit<circuit::SallenKeyModel>>(sample_rate);
    case circuit::MorphSvfModel::kType:
      return std::make_unique<CircuitModelUnit<circuit::MorphSvfModel>>(sample_rate);
    case circuit::OtaModel::kType:
      return std::make_unique<CircuitModelUnit<circuit::OtaModel>>(sample_rate);
    default:
      return nullptr;
  }
}

float circuit_filter_cost(std::uint8_t type, std::uint8_t mode, std::uint8_t tier) {
  if (type >= 6) return 0.0f;
  return kCircuitCosts[type][std::min<std::uint8_t>(mode, 3)][std::min<std::uint8_t>(tier, 2)];
}

FilterUnitPtr filter_unit_new(std::uint8_t type, float sample_rate) {
  if (std::unique_ptr<CircuitFilter> unit = make_circuit_filter(type, sample_rate)) return unit;
  return std::make_unique<EmptyFilterUnit>();
}

}  // namespace pellam
