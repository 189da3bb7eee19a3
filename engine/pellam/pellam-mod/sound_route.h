#pragma once
// One modulation route of a Sound as the document stores it (the Sound
// model reads and writes its JSON form beside this record). The compiler
// reads it; nothing on the audio thread does.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace pellam {

// The route curve shapes by index; "drawn" takes the curve "mod.<slot>".
inline constexpr std::uint8_t kRouteCurveLinear = 0;
inline constexpr std::uint8_t kRouteCurveExp = 1;
inline constexpr std::uint8_t kRouteCurveLog = 2;
inline constexpr std::uint8_t kRouteCurveS = 3;
inline constexpr std::uint8_t kRouteCurveInvS = 4;
inline constexpr std::uint8_t kRouteCurveSteps4 = 5;
inline constexpr std::uint8_t kRouteCurveSteps8 = 6;
inline constexpr std::uint8_t kRouteCurveDrawn = 7;

struct SoundRoute {
  std::uint8_t slot = 0;  // 1..64, one route per slot
  std::string src;
  std::optional<std::string> srcB;
  std::string dst;
  std::optional<std::string> via;
  float viaAmt = 1.0f;
  // Rise and fall smoothing in seconds.
  std::array<float, 2> smooth = {0.0f, 0.0f};
  std::uint8_t pol = 0;    // 1 bipolar
  std::uint8_t curve = 0;
  std::uint8_t mode = 0;   // 0 add, any other value morph
  bool mute = false;

  friend bool operator==(const SoundRoute&, const SoundRoute&) = default;
};

}  // namespace pellam
