#pragma once
// The Clav's recording sequencer over the model that plays a Clav design:
// it records the notes played into it, and it renders the voices itself,
// playing its steps and its metronome click inside the block without moving
// the engine's clock.

#include <cstdint>
#include <optional>

#include "engine/src/models/clav/clav_sequencer.h"
#include "engine/src/models/core/model_layer.h"

namespace engine {

// The metronome click in progress.
struct ClickTone {
  std::uint64_t remaining = 0;
  double frequency = 0.0;
  double amplitude = 0.0;
  std::uint64_t index = 0;
};

class ClavLayer final : public ModelLayer {
 public:
  ClavLayer(std::unique_ptr<Model> below, const TrimmedSlots& values);

  void prepare(double sample_rate) override;
  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void note_off(ModelContext& context, double note) override;
  void all_notes_off(ModelContext& context) override;
  bool stereo() const override { return false; }
  void render(ModelContext& context, const RenderPass& pass) override;
  // The layer below's report, and the notes the sequencer had no room for.
  void write_status(ModelContext& context, nlohmann::json& report) override;

  ClavSeqControls clav_seq_controls(const TrimmedSlots& values) const;
  ClavSeq& sequencer() { return sequencer_; }

 private:
  struct Slots {
    std::optional<std::size_t> tempo, click, track, return_key, undo_key, merge_key, play, record,
        dub, loop;
  } slots_;
  // Its room is taken here, when the engine is built.
  ClavSeq sequencer_;
  // The host's rate, or that of the last note played in, which the steps
  // play at.
  double rate_ = 44100.0;
  ClickTone click_;
};

}  // namespace engine
