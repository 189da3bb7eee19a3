#include "plugins/plinthwork-norb44/sequence_steps.h"

#include <cstdint>

#include "plugins/plinthwork-norb44/value_text.h"

namespace norb44 {
namespace {

constexpr std::size_t kSteps = 16;

double value_at(std::span<const double> values, std::size_t first, std::size_t offset) {
  // Written so that a first index near the top of size_t cannot wrap.
  if (first >= values.size() || offset >= values.size() - first) return 0.0;
  return values[first + offset];
}

}  // namespace

engine::CommandSteps sequence_steps(std::span<const double> values, std::size_t first, double reference_note) {
  static_assert(kSteps <= engine::kMaxCommandSteps);
  engine::CommandSteps steps;
  for (std::size_t i = 0; i < kSteps; ++i) {
    const std::int32_t pitch = step_pitch(value_at(values, first, 3 * i));
    if (pitch > 0) {
      steps.push({pitch - kStepPitchUnison + reference_note, value_at(values, first, 3 * i + 1) >= 0.5,
                  value_at(values, first, 3 * i + 2) >= 0.5, 1.0});
    } else {
      steps.push({reference_note, false, false, 0.0});
    }
  }
  return steps;
}

}  // namespace norb44
