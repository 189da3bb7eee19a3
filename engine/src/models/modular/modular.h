#pragma once
// A modular design: one modular voice per note plus, while the design's
// sequencer runs, the free-running patch voice. The voices' modules stand
// in for the modular instrument that later work brings: they render
// silence.

#include "engine/src/models/core/model.h"

namespace engine {

class ModularModel final : public Model {
 public:
  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void note_off(ModelContext& context, double note) override;
  void all_notes_off(ModelContext& context) override;
  std::uint64_t active_voices(const EngineCore& core) const override;
  void render(ModelContext& context, const RenderPass& pass) override;
  void restart_clock(ModelContext& context, double sample_rate) override;
  // The patch voice the restart ensured plays the design's sequencer.
  std::optional<std::string_view> start_sequencer(ModelContext& /*context*/,
                                                  double /*sample_rate*/) override {
    return std::nullopt;
  }
  // The design's sequencer keeps its own time.
  void stop_sequencer(ModelContext& /*context*/) override {}
  void write_status(ModelContext& context, nlohmann::json& report) override;
  std::optional<std::int64_t> sequencer_step(const EngineCore& core) const override;
};

}  // namespace engine
