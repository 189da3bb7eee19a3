#pragma once
// What a design is, found once where it is bound (design_detection.h) and
// carried with it: the engine model that drives it, the render that plays
// its generic voices, and every model family whose test holds. The
// families' facts are one table beside these (design/model_facts.h);
// shared code asks those, never a family test.

#include <cstdint>

namespace engine {

// The engine model families in dispatch order.
enum class EngineModel : std::uint8_t {
  Click,
  Song,
  Steps,
  Grid,
  Console,
  Pads,
  Dust,
  Spark,
  Touch,
  Operator,
  Vector,
  Copy,
  Stack,
  Station,
  Twin,
  Table,
  Strap,
  Strain,
  Norb44,
  Octet,
  Modular,
  Generic,
};

// Which render plays a design's voices; the first test that holds, in this
// order, picks it.
enum class VoiceModel : std::uint8_t {
  Pilot,      // feature "triple"
  Mini,       // blocks "oscillator-bank", "loudness-contour", "modulation-mix"
  Pocket,     // blocks "tombola", "tape-tricks", "synth-mode"
  Titan,      // the Titan's four blocks
  Strap,      // feature "strap"
  Wave,       // feature "wavebank"
  Sextet,     // blocks "oscillator-slop", "poly-mod", "arpeggiator"
  Pin,        // feature "pin"
  Clav,       // feature "clav"
  Octet,      // one of the features "octet", "horn", "split", "quint"
  Partials,   // feature "partials"
  TwoOsc,     // feature "oscillator2" and none of the models above it
  Duophonic,  // a sub-oscillator or noise and none of the models above it
  Generic,    // none of them
};

// Every model family a design may belong to; unlike the two orders above,
// a design belongs to each family whose test holds.
enum class DesignFamily : std::uint8_t {
  Click,
  Song,
  Steps,
  Grid,
  Console,
  Pads,
  Dust,
  Spark,
  Touch,
  Operator,
  Vector,
  Copy,
  Stack,
  Station,
  Twin,
  Table,
  Strap,
  Strain,
  Norb44,
  Octet,
  Modular,
  Titan,
  Wave,
  Clav,
  Pocket,
  Mini,
  Pilot,
  Sextet,
  Pin,
  Partials,
  TwoOsc,
  Duophonic,
  Count,
};

struct DesignKinds {
  EngineModel engine = EngineModel::Generic;
  VoiceModel voice = VoiceModel::Generic;
  std::uint64_t families = 0;  // bit n: the family of value n

  bool has(DesignFamily family) const {
    return ((families >> static_cast<unsigned>(family)) & 1U) != 0;
  }
};

}  // namespace engine
