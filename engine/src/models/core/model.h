#pragma once
// One instrument model as the engine front end drives it. The engine finds
// the design's model once, when it is built, and sends every note, render,
// sequencer and status call through this interface; a model keeps its own
// state and reaches what all models share through the context.
//
// The defaults are what a model without a call of its own does: notes
// start nothing, the design's "sequencer" feature plays the generic step
// pattern, and the status reports that pattern.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/src/design/design_detection.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/models/core/core.h"

namespace engine {

struct ModelContext {
  const EngineDesign& design;
  EngineCore& core;
  const std::optional<HostClock>& host_clock;
};

// The highest rate a model sizes a note's lines for at `prepare` (beside
// the prepared rate itself, when higher): a note may bring any rate up to
// it on the audio thread without allocating, and one above it plays at the
// rate the model already runs at.
inline constexpr double kNoteRoomRate = 192000.0;
// The rate a note brings, or 0 (which keeps the rate in force) for one
// above the room `prepare` gave the lines; a room of 0 takes any rate.
inline double note_rate_within(double sample_rate, double room_rate) {
  return room_rate > 0.0 && sample_rate > room_rate ? 0.0 : sample_rate;
}

// One render pass: at most kMaxRenderFrames frames.
struct RenderPass {
  std::span<float> left;
  // A stereo model's second channel; a mono model may use it as scratch,
  // the engine copies the left channel over it afterwards.
  std::span<float> right;
  double rate = 44100.0;  // the clock's rate
  double beats_per_sample = 0.0;
  double beat_before = 0.0;  // the clock's beat before the pass
};

class Model {
 public:
  virtual ~Model() = default;
  Model() = default;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // The model that plays the design, under the layers its families put
  // over it (model_layer.h): this one when there are none.
  virtual Model& base_model() { return *this; }

  // Sets the model up for the host's rate, off the audio thread, before
  // the first render at that rate.
  virtual void prepare(double sample_rate);
  // The model's work beside the audio thread, run by the engine's drain;
  // none for most models. Asked once, when the engine is built.
  virtual std::shared_ptr<ModelWorker> worker() { return nullptr; }
  // After a command changed the document and the values in force followed:
  // on the thread that applied it, which is the audio thread for the typed
  // commands, so a model allocates here only for what is new to it.
  virtual void controls_changed(ModelContext& /*context*/) {}
  virtual void note_on(ModelContext& context, double note, double sample_rate, bool accent);
  virtual void note_off(ModelContext& context, double note);
  virtual void all_notes_off(ModelContext& context);
  // `velocity` is already held to [0, 1].
  virtual void set_velocity(double velocity);
  virtual std::uint64_t active_voices(const EngineCore& core) const = 0;

  // Whether the render writes a second channel of its own.
  virtual bool stereo() const { return false; }
  // Whether the model reads every control value it plays from the bound
  // slots and none from the design's stored document, so that a value the
  // audio thread stores into its slot ahead of the document is heard at
  // once.
  virtual bool reads_slots_only() const { return false; }
  virtual void render(ModelContext& context, const RenderPass& pass) = 0;

  // After the engine restarted its clock.
  virtual void restart_clock(ModelContext& context, double sample_rate);
  // The reason the design cannot start, or nothing once started.
  virtual std::optional<std::string_view> start_sequencer(ModelContext& context,
                                                          double sample_rate);
  // After the engine stopped its clock.
  virtual void stop_sequencer(ModelContext& context);
  virtual void rewind_sequencer(ModelContext& context);
  // Fills the status report (an empty object on entry).
  virtual void write_status(ModelContext& context, nlohmann::json& report);
  // The "step" member of the status report when it is an integer that
  // fits; written for the audio thread, which reads no text.
  virtual std::optional<std::int64_t> sequencer_step(const EngineCore& core) const;
};

// The model of `kind` for `design`, with the layers the design's families
// add over it; the one place that lists them. `core` is the engine's, with
// the values the models bind. `host_rate`, when the owner knows the host's
// rate before the engine is built: a model builds what it sizes by the rate
// for that rate at once, where it would otherwise build it for 44,100 and
// again when prepared.
std::unique_ptr<Model> make_model(EngineModel kind, const EngineDesign& design,
                                  const EngineCore& core,
                                  std::optional<double> host_rate = std::nullopt);

// Note-list helpers several models share.
void remove_value(std::vector<double>& list, double value);
void add_once(std::vector<double>& list, double value);
// A stereo render folded into `left`: the mean of the two channels.
void fold_to_mono(std::span<float> left, std::span<const float> right);

// Holds a step number as the status text's integer reads back.
std::optional<std::int64_t> step_as_int64(std::uint64_t step);

}  // namespace engine
