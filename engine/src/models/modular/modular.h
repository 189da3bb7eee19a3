#pragma once
// A modular design: one voice of the design's patch per note plus, while
// the design's sequencer runs, the free-running patch voice at the front of
// the list. The patch is built once per design; the voices are copies of
// its state, taken from a pool made at setup and given back when they end.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "engine/src/models/core/model.h"
#include "engine/src/models/modular/modular_workshop.h"
#include "engine/src/models/modular/patch/patch.h"
#include "engine/src/models/modular/voice/modular_render.h"

namespace engine {

struct ModularState {
  // The patch every voice plays.
  std::shared_ptr<const PatchPrototype> patch;
  // Sounding, in the order they started; the patch voice first when up.
  std::vector<ModularVoice> voices;
  // Idle voices of `patch`, a note takes one and resets it.
  std::vector<ModularVoice> pool;
  ModularScratch scratch;
  // Voices the pool is made of at setup: the most the design's polyphony
  // allows, the patch voice and the one a note adds before thinning.
  std::size_t pool_size = 0;
  double pool_rate = 44100.0;
  // Real time: a rebuild for new cords is asked for and not yet played.
  bool rebuild_wanted = false;
};

class ModularModel final : public Model {
 public:
  // Builds the design's patch against `values`, the values in force
  // (allocates: when the engine is built).
  ModularModel(const EngineDesign& design, const TrimmedSlots& values);

  void prepare(double sample_rate) override;
  std::shared_ptr<ModelWorker> worker() override { return workshop_; }
  void controls_changed(ModelContext& context) override;
  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void note_off(ModelContext& context, double note) override;
  void all_notes_off(ModelContext& context) override;
  std::uint64_t active_voices(const EngineCore& core) const override;
  // Every value the patch plays is read from the bound slots.
  bool reads_slots_only() const override { return true; }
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

  ModularState state;

 private:
  // A voice of the patch on `note`: from the pool, else (a last resort,
  // which allocates) made here.
  ModularVoice take_voice(const EngineCore& core, double note, double sample_rate);
  void give_back(ModularVoice& gone);
  auto to_pool() {
    return [this](ModularVoice& gone) { give_back(gone); };
  }
  void release(const EngineCore& core, std::optional<double> note);
  // Moves every sounding voice onto the pool's patch and plays the pool;
  // `pool` is left holding what it replaced.
  void adopt(ModularPool& pool, const TrimmedSlots& values);
  // Offline: the new cords' patch and pool built here.
  void rebuild_in_place(ModelContext& context);

  // The values as the model was built: the idle voices of the pool start
  // from them, and a note writes the values then in force over them. A
  // copy, as the engine that holds the values in force may move.
  TrimmedSlots setup_values_;
  std::shared_ptr<ModularWorkshop> workshop_;
};

}  // namespace engine
