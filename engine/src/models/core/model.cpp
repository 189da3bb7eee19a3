/*
 * Default behaviour of a model, kept in the engine core rather than in the model itself. Starting
 * reads the design's steps into the core's pattern and plays the first one at once; the status
 * report and the step number are then read from that same pattern until stopping drops it. The
 * note calls do nothing here, so a model that sounds notes overrides them.
 */
#include "engine/src/models/core/model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

constexpr std::string_view kNoSequencer =
    "the design has no sequencer block, so a pattern cannot be played";

}  // namespace

void Model::note_on(ModelContext& /*context*/, double /*note*/, double /*sample_rate*/,
                    bool /*accent*/) {}
void Model::prepare(double /*sample_rate*/) {}
void Model::note_off(ModelContext& /*context*/, double /*note*/) {}
void Model::all_notes_off(ModelContext& /*context*/) {}
void Model::set_velocity(double /*velocity*/) {}
void Model::restart_clock(ModelContext& /*context*/, double /*sample_rate*/) {}

std::optional<std::string_view> Model::start_sequencer(ModelContext& context,
                                                       double sample_rate) {
  EngineCore& core = context.core;
  // Checked before anything is touched: a refused start leaves a pattern already in the core as it
  // was.
  if (!core.sequencer_feature) return kNoSequencer;
  PatternReading reading;
  core.read_pattern(context.design, reading);
  const double rate = usable_sample_rate(sample_rate);
  // Step 0 is stored as the step played last because it is sounded just below. At tempo 120 and
  // 48,000 samples a second, a step lasts 60 / 120 / 4 = 0.125 seconds, or 6,000 samples.
  core.pattern = EnginePattern{std::move(reading.steps), reading.length, reading.tempo, 0,
                               samples_per_step(reading.tempo, rate), rate};
  const StoredStep first = core.pattern->steps.front();
  core.play_pattern_step(first);
  return std::nullopt;
}

void Model::stop_sequencer(ModelContext& context) {
  EngineCore& core = context.core;
  core.pattern.reset();
  // The voice is released but stays in the core, so its ending can still be rendered.
  if (core.voice) voice_release(core.voice_binding, core.values, *core.voice);
}

void Model::rewind_sequencer(ModelContext& /*context*/) {}

void Model::write_status(ModelContext& context, nlohmann::json& report) {
  const EngineCore& core = context.core;
  if (!core.pattern) {
    report["running"] = false;
    return;
  }
  const EnginePattern& pattern = *core.pattern;
  report["beats"] = core.clock.beat;
  if (pattern.steps.empty()) {
    report["current"] = nullptr;
  } else {
    // The step number wraps over the stored steps: step 18 of 16 reads entry 2. The empty check
    // above keeps the modulo from dividing by zero.
    const StoredStep& step = pattern.steps[pattern.step % pattern.steps.size()];
    report["current"] = nlohmann::json{{"accent", step.accent},
                                       {"note", step.note},
                                       {"slide", step.slide},
                                       {"value", step.value}};
  }
  report["length"] = pattern.length;
  report["running"] = core.clock.running;
  report["step"] = pattern.step;
  // A quarter of a beat: tempo 100 gives 60 / 100 * 0.25 = 0.15 seconds.
  report["stepSeconds"] = std::isfinite(pattern.tempo) && pattern.tempo > 0.0
                              ? 60.0 / pattern.tempo * 0.25
                              : 0.125;
  report["tempo"] = pattern.tempo;
}

std::optional<std::int64_t> Model::sequencer_step(const EngineCore& core) const {
  return core.pattern_step();
}

void remove_value(std::vector<double>& list, double value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

void add_once(std::vector<double>& list, double value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Works in place over the shorter length; frames of `left` past the end of `right` keep their
// value.
void fold_to_mono(std::span<float> left, std::span<const float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t k = 0; k < n; ++k) left[k] = (left[k] + right[k]) * 0.5F;
}

std::optional<std::int64_t> step_as_int64(std::uint64_t step) {
  // Compared while still unsigned, as the cast could turn a larger step negative.
  if (step > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(step);
}

}  // namespace engine
