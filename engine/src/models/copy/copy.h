#pragma once
// The Copy sampler: twelve one-shot drum voices, each playing its pad's
// stored sample (a loaded one, else the built-in one) through its own
// low-pass, summed at the output level. A key picks its pad by the drum
// map, or plays the "voice" control's pad transposed; a new note on a pad
// chokes the voice sounding there, so at most twelve voices play. Nothing
// but the end of the sample or a choke ends a voice: note-offs do nothing.
//
// The built-in samples are built when the model is; the voice list is
// reserved when it is made, and the render writes into the caller's block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/src/models/copy/copy_samples.h"
#include "engine/src/models/copy/copy_settings.h"
#include "engine/src/models/copy/copy_voice.h"
#include "engine/src/models/core/model.h"

namespace engine {

// The model's state, for the life of the engine.
struct CopyState {
  // In the order struck, at most one per pad.
  std::vector<CopyVoice> voices;
  // Samples loaded into the pads' slots, by pad; an empty view plays the
  // built-in sample. Each is owned by its loader, which keeps it alive while
  // it is in the slot and while a voice plays it.
  std::array<std::span<const std::int16_t>, kCopyVoiceCount> loaded{};
  double sample_rate = 0.0;  // the last valid rate a note or prepare brought
};

// Plays `voice_number` (0 to 11) transposed by `semitones`: chokes the voice
// of the same pad and appends the new one.
void copy_voice_start(CopyState& state, const CopyBuiltinSamples& builtin, const CopySettings& settings,
                      std::uint32_t voice_number, double semitones, double sample_rate, double velocity);

// Mixes every voice into `out` (zeroed first), lets the finished ones go and
// holds the block to [-1, 1].
void copy_render(CopyState& state, const CopySettings& settings, std::span<float> out);

class CopyModel final : public Model {
 public:
  CopyModel(const EngineDesign& design, const TrimmedSlots& values);

  void prepare(double sample_rate) override;
  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  // The voices are one-shot.
  void note_off(ModelContext& /*context*/, double /*note*/) override {}
  void all_notes_off(ModelContext& /*context*/) override {}
  std::uint64_t active_voices(const EngineCore& core) const override;
  bool reads_slots_only() const override { return true; }
  void render(ModelContext& context, const RenderPass& pass) override;

  CopyState state;

 private:
  CopyBinding binding_;
  const CopyBuiltinSamples* builtin_;
};

// The bytes of the model's state: its record and the voice list's room.
std::size_t copy_state_bytes(const CopyState& state);

}  // namespace engine
