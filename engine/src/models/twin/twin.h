#pragma once
// The Twin model: eight voices in two groups of four, played whole (the
// groups alternately), split at a key or doubled (a voice of each group a
// key), with a HOLD switch that keeps released keys, glide from the last
// key, one shared filter envelope and a stereo effect section.
//
// The voice list and the key lists are reserved when the model is made and
// the effect section is built in `prepare`, so notes and renders at the
// prepared rate allocate nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/src/models/core/model.h"
#include "engine/src/models/twin/twin_fx.h"
#include "engine/src/models/twin/twin_settings.h"
#include "engine/src/models/twin/twin_voice.h"

namespace engine {

inline constexpr std::size_t kTwinSlotCount = 8;
// Every slot, and the voice a steal adds before the one it replaces goes.
inline constexpr std::size_t kTwinVoiceRoom = kTwinSlotCount + 1;
inline constexpr std::size_t kTwinKeyRoom = 128;

// The model's state, for the life of the engine.
struct TwinState {
  bool has_last_pitch = false;
  double last_pitch = 0.0;  // folded pitch of the last key struck: where a glide starts
  std::vector<TwinVoice> voices;  // at most one a slot, in the order made
  std::vector<double> held;       // the keys down, oldest first, each once
  std::vector<double> hold_list;  // keys let go under HOLD
  double filter_level = 0.0;
  double filter_release_start = 0.0;
  std::uint8_t filter_stage = kTwinIdle;
  std::uint64_t stamp_counter = 0;
  double key_pitch = 60.0;   // folded pitch of the last key, for key tracking
  double sample_rate = 0.0;  // the last valid rate a note-on brought
  // The highest rate `prepare` gave the lines room for; 0 before, when a
  // note may bring any rate.
  double room_rate = 0.0;
  double lfo_phase = 0.0;    // cycles, [0, 1)
  std::optional<TwinFx> fx;
  std::uint32_t noise_seed = 0x2545F491u;
};

// The state with its lists reserved.
TwinState twin_state_new();

void twin_note_on(TwinState& state, const TwinSettings& settings, double note, double sample_rate);
void twin_note_off(TwinState& state, const TwinSettings& settings, double note);
void twin_all_notes_off(TwinState& state, const TwinSettings& settings);
// Sets the effect section up for `sample_rate` off the audio thread, with
// room for the rate a render uses before the first note brings one.
void twin_prepare(TwinState& state, double sample_rate);
// One block into the two channels (the shorter length counts; the rest of
// the left is silenced).
void twin_render(TwinState& state, const TwinSettings& settings, std::span<float> left, std::span<float> right);

class TwinModel final : public Model {
 public:
  explicit TwinModel(const TrimmedSlots& values);

  void prepare(double sample_rate) override;
  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void note_off(ModelContext& context, double note) override;
  void all_notes_off(ModelContext& context) override;
  std::uint64_t active_voices(const EngineCore& core) const override;
  bool stereo() const override { return true; }
  bool reads_slots_only() const override { return true; }
  void render(ModelContext& context, const RenderPass& pass) override;

  TwinState state;

 private:
  TwinSettingsBinding binding_;
};

}  // namespace engine
