#pragma once
// The Norb44 model: sixteen voices shared by parts A and B, played on the
// plain path (each voice's own oscillators, filter and envelopes, the two
// parts mixed with level, pan, mute, solo and balance, then the console).
//
// The full path (modulation, glide, Mono and Legato, pattern players,
// Pellam layers, effect racks) does not exist yet: a note or block that
// would take it plays the plain path instead.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "engine/src/engine/model.h"
#include "engine/src/engine/norb44_pool.h"
#include "engine/src/engine/norb44_sound.h"
#include "engine/src/engine/norb44_state.h"

namespace engine {

// One block of `left.size()` frames (at most the state's largest block;
// `right` as long) into the caller's spans. Allocates nothing.
void norb44_render(Norb44State& state, const EngineDesign& design,
                   const Norb44GlobalSettings& settings, bool full_path, std::span<float> left,
                   std::span<float> right);

// The same under a map of override values, returning the two channels; for
// callers off the audio thread.
std::pair<std::vector<float>, std::vector<float>> norb44_render(Norb44State& state,
                                                                const EngineDesign& design,
                                                                std::size_t frames,
                                                                const ControlValues& values);

// Part A's (first) and part B's (second) left and right gains.
struct Norb44PartGains {
  double left = 0.0;
  double right = 0.0;
};
std::pair<Norb44PartGains, Norb44PartGains> norb44_part_gains(const Norb44GlobalSettings& settings);

class Norb44Model final : public Model {
 public:
  Norb44Model(const EngineDesign& design, const TrimmedSlots& values);

  void prepare(double sample_rate) override;
  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void note_off(ModelContext& context, double note) override;
  void all_notes_off(ModelContext& context) override;
  void set_velocity(double velocity) override { state.velocity = velocity; }
  std::uint64_t active_voices(const EngineCore& core) const override;
  bool stereo() const override { return true; }
  void render(ModelContext& context, const RenderPass& pass) override;

  Norb44State state;
  // Stand-in until the voice plays from a Sound: the newest prepared
  // record, kept as it arrived and not applied to anything above.
  PreparedSoundRef held_sound_stand_in;

 private:
  Norb44SettingsSlots settings_slots_;
  Norb44PathSlots path_slots_;
};

}  // namespace engine
