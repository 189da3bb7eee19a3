#pragma once
// The checks of a Sound's hand-made data: the drawn curves, envelopes and
// spectra under "curves" and the stored Patterns under "steps". They follow
// validate.h: one value in, success or the sentence of the first rule
// broken, object members visited in ascending byte order of their keys.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/control_keys.h"
#include "engine/pellam/pellam-model/validate.h"

namespace pellam {

inline constexpr std::size_t kCurveMinPoints = 2;
inline constexpr std::size_t kCurveMaxPoints = 64;
inline constexpr std::size_t kEnvelopeMaxStages = 32;
inline constexpr double kStageMaxSeconds = 60.0;
inline constexpr std::size_t kSpectrumMaxPartials = 512;
inline constexpr std::size_t kPatternMaxSlots = 8;
inline constexpr std::size_t kLaneSteps = 32;

// The step lanes of a Pattern slot, in their fixed order.
inline constexpr std::array<std::string_view, 8> kStepLaneNames = {"gate", "chance", "pitch", "octave",
                                                                   "vel",  "dur",    "ratchet", "mod"};

// The lane's place in kStepLaneNames.
std::optional<std::size_t> step_lane_index(std::string_view name);

// A curve of the owner's kind: {"pts": [[x, y] or [x, y, bend], ...]}.
Checked<> validate_curve(DrawnKind kind, const nlohmann::json& value);
// {"st": [{t, l, c}, ...], "pk", "sus", "loop"}.
Checked<> validate_envelope(const nlohmann::json& value);
// {"a": [levels]}.
Checked<> validate_spectrum(const nlohmann::json& value);
// {"slots": [slot, ...]}.
Checked<> validate_pattern(const nlohmann::json& value);
Checked<> validate_pattern_slot(const nlohmann::json& value);
Checked<> validate_lane(std::string_view name, const nlohmann::json& value);

// The check an owner's drawn data takes by its kind: the envelope's, the
// spectrum's, or the curve's of that kind.
Checked<> validate_drawn(DrawnKind kind, const nlohmann::json& value);

}  // namespace pellam
