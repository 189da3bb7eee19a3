#include "engine/src/fx/diode_clipper.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "engine/src/dsp/exact_formulas.h"

namespace engine {

double diode_forward_voltage(DiodeKind kind, float custom_volts) {
  switch (kind) {
    case 1:
      return static_cast<double>(0.3f);
    case 2:
      return 0.25;
    case 3:
      return static_cast<double>(1.7f);
    case 4:
      return static_cast<double>(custom_volts);
    default:
      return static_cast<double>(0.6f);
  }
}

namespace {

// Saturation current and exponent scale of a string of `count` diodes.
std::pair<double, double> diode_string(double forward_volts, std::uint32_t count) {
  if (count == 0) return {0.0, kDiodeSlope};
  return {0.001 / (std::exp(forward_volts / kDiodeSlope) - 1.0), static_cast<double>(count) * kDiodeSlope};
}

}  // namespace

std::vector<ClipperStage> color_channels(std::span<const ExtraClipper> clippers, double rate) {
  std::vector<ClipperStage> stages;
  stages.reserve(clippers.size());
  const bool exact = exact_formulas();
  for (const ExtraClipper& spec : clippers) {
    const double volts = diode_forward_voltage(spec.diode_kind, spec.diode_volts);
    ClipperStage stage;
    stage.oversampler = fx_oversampler_new(4);
    std::tie(stage.clipper.is_forward, stage.clipper.v_forward) = diode_string(volts, spec.diodes_forward);
    std::tie(stage.clipper.is_reverse, stage.clipper.v_reverse) = diode_string(volts, spec.diodes_reverse);
    stage.clipper.ohms = static_cast<double>(spec.ohms);
    stage.clipper.conductance =
        rate * static_cast<double>(stage.oversampler.factor) * static_cast<double>(spec.farads);
    stage.clipper.node = 0.0;
    // A reverse string of no diodes never conducts, so any power serves it.
    const std::uint32_t reverse_count = std::max<std::uint32_t>(spec.diodes_reverse, 1);
    const std::uint32_t forward_count = std::max<std::uint32_t>(spec.diodes_forward, 1);
    if (forward_count % reverse_count == 0 && forward_count / reverse_count <= 4 &&
        stage.clipper.v_forward == static_cast<double>(forward_count / reverse_count) * stage.clipper.v_reverse)
      stage.clipper.reverse_power = forward_count / reverse_count;
    stage.clipper.exact = exact;
    stages.push_back(stage);
  }
  return stages;
}

}  // namespace engine
