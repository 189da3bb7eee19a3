#pragma once
// The Station model. Its voices across the parts, its sequencer and its
// render stand in for the model that later work brings: the held and
// sustained key lists follow the notes, the sequencer only runs and stops,
// the status reports nothing of it, the render is silent.

#include "engine/src/models/core/model.h"
#include "engine/src/voices/family_state.h"

namespace engine {

class StationModel final : public Model {
 public:
  explicit StationModel(const TrimmedSlots& values) : hold_(values.slot("hold")) {}

  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void note_off(ModelContext& context, double note) override;
  std::uint64_t active_voices(const EngineCore& core) const override;
  void render(ModelContext& context, const RenderPass& pass) override;
  std::optional<std::string_view> start_sequencer(ModelContext& context,
                                                  double sample_rate) override;
  void stop_sequencer(ModelContext& context) override;
  void rewind_sequencer(ModelContext& context) override;
  void write_status(ModelContext& context, nlohmann::json& report) override;
  std::optional<std::int64_t> sequencer_step(const EngineCore& core) const override;

  family_state::StationState state;

 private:
  std::optional<std::size_t> hold_;
};

}  // namespace engine
