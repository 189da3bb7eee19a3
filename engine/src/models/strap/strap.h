#pragma once
// The Strap model. Its voice, its own sequencer and render stand in for the
// model that later work brings: the sequencer starts only with its RUN key
// on and reports nothing yet, the render is silent.

#include "engine/src/models/core/model.h"
#include "engine/src/voices/family_state.h"

namespace engine {

class StrapModel final : public Model {
 public:
  explicit StrapModel(const TrimmedSlots& values) : seq_run_(values.slot("seq_run")) {}

  std::uint64_t active_voices(const EngineCore& core) const override;
  void render(ModelContext& context, const RenderPass& pass) override;
  std::optional<std::string_view> start_sequencer(ModelContext& context,
                                                  double sample_rate) override;
  // The Strap's sequencer keeps its own time.
  void stop_sequencer(ModelContext& /*context*/) override {}
  void write_status(ModelContext& context, nlohmann::json& report) override;
  std::optional<std::int64_t> sequencer_step(const EngineCore& core) const override;

  family_state::StrapState state;

 private:
  std::optional<std::size_t> seq_run_;
};

}  // namespace engine
