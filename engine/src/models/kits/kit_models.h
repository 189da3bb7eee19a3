#pragma once
// The Click, Spark, Console and Song kits until they play on the kits'
// runtime: placeholders that share one shape (a voice pool and a pattern
// player), told apart by the kits' table of how each takes its clock and
// which has a sequencer of its own. The Song kit counts its steps signed
// and keeps its own clock, so it has a class of its own. They strike no
// voice and render silence.

#include <array>
#include <cstdint>

#include "engine/src/models/core/model.h"
#include "engine/src/models/kits/runtime/kit_window.h"
#include "engine/src/voices/family_state.h"

namespace engine {

class KitModel final : public Model {
 public:
  explicit KitModel(KitRules rules) : rules_(rules) {}

  // The stand-in kits strike nothing.
  void note_on(ModelContext& /*context*/, double /*note*/, double /*sample_rate*/, bool /*accent*/) override {}
  std::uint64_t active_voices(const EngineCore& core) const override;
  void render(ModelContext& context, const RenderPass& pass) override;
  std::optional<std::string_view> start_sequencer(ModelContext& context,
                                                  double sample_rate) override;
  void stop_sequencer(ModelContext& context) override;
  void rewind_sequencer(ModelContext& context) override;
  void write_status(ModelContext& context, nlohmann::json& report) override;
  std::optional<std::int64_t> sequencer_step(const EngineCore& core) const override;

  family_state::KitState state;

 private:
  KitRules rules_;
};

class SongKitModel final : public Model {
 public:
  std::uint64_t active_voices(const EngineCore& core) const override;
  void render(ModelContext& context, const RenderPass& pass) override;
  void restart_clock(ModelContext& context, double sample_rate) override;
  std::optional<std::string_view> start_sequencer(ModelContext& context,
                                                  double sample_rate) override;
  void stop_sequencer(ModelContext& context) override;
  void rewind_sequencer(ModelContext& context) override;
  void write_status(ModelContext& context, nlohmann::json& report) override;
  std::optional<std::int64_t> sequencer_step(const EngineCore& core) const override;

  family_state::SongKitState state;
};

}  // namespace engine
