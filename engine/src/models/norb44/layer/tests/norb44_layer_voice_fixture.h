#pragma once
// Small records the layer voice and pool tests play with: a source of a kind
// with the engine record that kind reads, and a note as the voice makes it.

#include <cstdint>

#include "engine/src/models/norb44/layer/norb44_layer_params.h"

namespace engine::test {

inline SourceParams layer_fixture_source(std::uint8_t code, std::uint32_t oversampling = 1) {
  SourceParams p;
  p.level = 0.8f;
  p.balance = -1.0f;
  p.oversampling = oversampling;
  switch (code) {
    case 1:
      p.engine_params = pellam::WavetableParams{};
      break;
    case 2:
    case 3:
    case 4: {
      pellam::SampleExtras extras;
      extras.mode = static_cast<std::uint8_t>(code - 2);
      p.engine_params = extras;
      break;
    }
    case 5:
      p.engine_params = pellam::HarmonicExtras{};
      break;
    case 6:
      p.engine_params = pellam::ModalExtras{};
      break;
    default:
      p.engine_params = pellam::AnalogueParams{};
      break;
  }
  return p;
}

// The id is the voice's seed: serial * 0x9E3779B1 with bit 0 set.
inline NoteEvent layer_fixture_note(std::uint32_t serial, float pitch = 57.0f) {
  NoteEvent e;
  e.pitch = pitch;
  e.velocity = 0.9f;
  e.serial = serial;
  e.id = (serial * 2654435761u) | 1u;
  return e;
}

}  // namespace engine::test
