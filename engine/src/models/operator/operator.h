#pragma once
// The Operator: six-operator phase modulation with its own voice list.
// Poly play keeps up to the manual's number of simultaneous sounds and
// takes the oldest released voice, else the oldest, for a new key; mono
// play retunes and restarts its one voice, gliding between held keys
// (fingered portamento) and handing the voice back to the last key still
// down when the sounding one goes up. Each block sums the voices, applies
// the volume and clamps.
//
// The voice list and the key list are reserved when the model is made, so
// notes and blocks allocate nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/src/models/core/model.h"
#include "engine/src/models/operator/operator_settings.h"
#include "engine/src/models/operator/operator_voice.h"

namespace engine {

// The velocity every note of the Operator plays at.
inline constexpr double kOperatorVelocity = 100.0 / 127.0;

struct OperatorState {
  std::vector<OperatorVoice> voices;  // in the order started
  std::vector<double> held_keys;      // down, in the order struck
  std::uint64_t serial = 0;           // the last voice's
  bool has_played = false;
  double last_pitch = 0.0;   // Hz of the last key a voice took
  double sample_rate = 0.0;  // the last positive normal rate a note brought; 0 reads as 44,100
  double lfo_phase = 0.0;    // the free-running LFO, 0..1
  std::uint64_t clipped = 0;
};

class OperatorModel final : public Model {
 public:
  OperatorModel(const EngineDesign& design, const TrimmedSlots& values);

  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void note_off(ModelContext& context, double note) override;
  void all_notes_off(ModelContext& context) override;
  std::uint64_t active_voices(const EngineCore& core) const override;
  bool reads_slots_only() const override { return true; }
  void render(ModelContext& context, const RenderPass& pass) override;

  // The polyphonic voice limit, from the design's manual.
  std::uint64_t voice_limit() const { return voice_limit_; }

  OperatorState state;

 private:
  double rate() const;
  void start_voice(const OperatorSettings& s, double note, double pitch, bool glide);
  void glide_to(OperatorVoice& voice, double pitch, double from, bool glide, double glide_time) const;
  std::size_t steal_index() const;

  OperatorSettingsBinding binding_;
  std::uint64_t voice_limit_ = kOperatorDefaultVoices;
  double volume_floor_ = kOperatorVolumeFloor;
};

}  // namespace engine
