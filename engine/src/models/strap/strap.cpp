#include "engine/src/models/strap/strap.h"

namespace engine {
namespace {

constexpr std::string_view kStrapNotRunning =
    "the Strap's sequencer plays when its RUN key is on, and it keeps time by its own LFO/CLK "
    "rate: turn RUN on to play the stored steps";

nlohmann::json member_or_null(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nlohmann::json(nullptr) : *found;
}

}  // namespace

std::uint64_t StrapModel::active_voices(const EngineCore& /*core*/) const {
  if (!state.voice) return 0;
  const family_state::StrapVoice& voice = *state.voice;
  return voice.gate || voice.env_levels[voice.second_env ? 1 : 0] > 0.0001 ? 1 : 0;
}

void StrapModel::render(ModelContext& context, const RenderPass& pass) {
  context.core.advance(pass.left.size(), pass.beats_per_sample);
  if (!state.voice) state.sample_rate = pass.rate;
  family_state::silent_mono_render(pass.left);
}

std::optional<std::string_view> StrapModel::start_sequencer(ModelContext& context,
                                                            double /*sample_rate*/) {
  if (context.core.values.value(seq_run_) < 0.5) return kStrapNotRunning;
  return std::nullopt;
}

void StrapModel::write_status(ModelContext& context, nlohmann::json& report) {
  const nlohmann::json status = family_state::strap_sequencer_status(state, context.design);
  const nlohmann::json sequencer = member_or_null(status, "sequencer");
  report["design"] =
      "the Strap's own sequencer, clocked by its LFO/CLK rate (tempo is steps a second here)";
  report["length"] = member_or_null(sequencer, "length");
  report["running"] = member_or_null(sequencer, "running");
  report["sequencer"] = sequencer;
  report["step"] = member_or_null(sequencer, "step");
  report["tempo"] = member_or_null(status, "clockHz");
}

std::optional<std::int64_t> StrapModel::sequencer_step(const EngineCore& /*core*/) const {
  // The stand-in status reports no sequencer, so no step.
  return std::nullopt;
}

}  // namespace engine
