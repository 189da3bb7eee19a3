#pragma once
// The Song kit: an automatic rhythm section of drum, bass, chord and accent
// parts playing eleven built-in rhythms in eighths over eleven sections, in
// a key set by a control or the last key played, on the engine's clock or,
// with none, on a clock of its own. Keys below 48 play the drums; keys from
// 48 up play the chosen drum sound pitched by the key. Each of the ten
// voices has its own output channel; the render sums them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/src/design/engine_design.h"
#include "engine/src/models/core/model.h"
#include "engine/src/models/kits/runtime/kit_model.h"
#include "engine/src/models/kits/runtime/kit_runtime.h"
#include "engine/src/models/kits/runtime/kit_steps.h"
#include "engine/src/models/kits/runtime/kit_window.h"
#include "engine/src/models/kits/song/song_settings.h"
#include "engine/src/models/kits/song/song_voices.h"

namespace engine {

// The model's state, for the life of the engine.
struct SongKit {
  // The player's last step and the end beat of its last window.
  KitStepClock player;
  // The pitch class of the last key at or above 48; once set it stands in
  // for the "root" control, and nothing clears it.
  std::optional<double> key_root;
  KitVoicePool pool = make_kit_voice_pool(kSongVoiceCount);
  double clock = 0.0;  // the Song's own clock, in beats
  bool running = false;
  // The block's steps and strikes; their room is made with the state.
  KitSteps steps;
  KitEvents events;
};

// Strikes the voice of `note`: a key from 48 up the "sound" drum tuned by
// the key and setting the key root, a lower key its drum by the note map.
// False, striking nothing, for a note with no voice.
bool song_note_on(SongKit& kit, const SongSettings& settings, double note, double rate, double velocity);

// The params of a strike of `row` tuned by `tune` semitones, its level the
// row's share times `mix`, the part's level.
KitVoiceParams song_voice_params(std::size_t row, double mix, double tune, double velocity);

// Strikes `row` (0 to 9; above, nothing) with the key strikes' mix levels.
void song_strike(SongKit& kit, const SongSettings& settings, std::size_t row, double rate, double velocity,
                 double tune);

// The beat window the player plays this block: the engine's while it runs
// and the Song runs or is started, else the Song's own clock, moved on over
// the block, while "run" is on; none otherwise.
std::optional<KitWindow> song_play_window(SongKit& kit, const SongSettings& settings, const KitWindow& window,
                                          std::size_t frames);

// Queues the strikes of the steps in `kit.steps`: drum, bass, chord, then
// the accent's clap and cowbell, each strike's tune in its value.
void song_step_events(SongKit& kit, const SongSettings& settings);

// The block's ten channels, planar (in the pool's block), with the steps of
// the window struck at their frames.
std::span<const float> song_render_voices(SongKit& kit, const SongSettings& settings, std::size_t frames,
                                          const KitWindow& window);

class SongModel final : public KitPoolModel {
 public:
  SongModel(const EngineDesign& design, const TrimmedSlots& values);

  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void render(ModelContext& context, const RenderPass& pass) override;
  void restart_clock(ModelContext& context, double sample_rate) override;
  std::optional<std::string_view> start_sequencer(ModelContext& context, double sample_rate) override;
  void stop_sequencer(ModelContext& context) override;
  void rewind_sequencer(ModelContext& context) override;
  void write_status(ModelContext& context, nlohmann::json& report) override;
  std::optional<std::int64_t> sequencer_step(const EngineCore& core) const override;

  SongKit state;

 private:
  KitVoicePool& pool() override { return state.pool; }
  const KitVoicePool& pool() const override { return state.pool; }
  SongBinding binding_;
  KitRules rules_;
};

// The bytes of the model's state: its record (with the steps' room), the
// voice list's room, the render's block, accumulators and activity bytes,
// and the strikes' room.
std::size_t song_state_bytes(const SongKit& state);

}  // namespace engine
