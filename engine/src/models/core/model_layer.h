#pragma once
// What a model family adds on top of whichever model plays the design: the
// factory puts a layer over that model, and every call the layer does not
// take for itself goes on down to it unchanged. A design of several such
// families gets one layer for each.

#include <memory>

#include "engine/src/models/core/model.h"

namespace engine {

class ModelLayer : public Model {
 public:
  explicit ModelLayer(std::unique_ptr<Model> below) : below_(std::move(below)) {}

  Model& below() { return *below_; }
  Model& base_model() override { return below_->base_model(); }

  void prepare(double sample_rate) override { below_->prepare(sample_rate); }
  std::shared_ptr<ModelWorker> worker() override { return below_->worker(); }
  void controls_changed(ModelContext& context) override { below_->controls_changed(context); }
  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override {
    below_->note_on(context, note, sample_rate, accent);
  }
  void note_off(ModelContext& context, double note) override { below_->note_off(context, note); }
  void all_notes_off(ModelContext& context) override { below_->all_notes_off(context); }
  void set_velocity(double velocity) override { below_->set_velocity(velocity); }
  std::uint64_t active_voices(const EngineCore& core) const override {
    return below_->active_voices(core);
  }
  bool stereo() const override { return below_->stereo(); }
  bool reads_slots_only() const override { return below_->reads_slots_only(); }
  void render(ModelContext& context, const RenderPass& pass) override {
    below_->render(context, pass);
  }
  void restart_clock(ModelContext& context, double sample_rate) override {
    below_->restart_clock(context, sample_rate);
  }
  std::optional<std::string_view> start_sequencer(ModelContext& context,
                                                  double sample_rate) override {
    return below_->start_sequencer(context, sample_rate);
  }
  void stop_sequencer(ModelContext& context) override { below_->stop_sequencer(context); }
  void rewind_sequencer(ModelContext& context) override { below_->rewind_sequencer(context); }
  void write_status(ModelContext& context, nlohmann::json& report) override {
    below_->write_status(context, report);
  }
  std::optional<std::int64_t> sequencer_step(const EngineCore& core) const override {
    return below_->sequencer_step(core);
  }

 private:
  std::unique_ptr<Model> below_;
};

}  // namespace engine
