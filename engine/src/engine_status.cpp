// The status report: where the design's own time-keeping stands, as one
// compact JSON object with its keys in byte order.

#include <nlohmann/json.hpp>

#include "common/json_write.h"
#include "engine/src/engine.h"

namespace engine {
namespace {

using Json = nlohmann::json;

Json member_or_null(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? Json(nullptr) : *found;
}

}  // namespace

std::string Engine::status_json() {
  Json report = Json::object();
  const auto kit_report = [&](const char* design, bool running, std::uint64_t length, Json step) {
    const TempoReading tempo = effective_tempo();
    report["beats"] = clock_.beat;
    report["design"] = design;
    report["lanes"] = running;
    report["length"] = length;
    report["running"] = clock_.running && running;
    report["step"] = std::move(step);
    report["tempo"] = tempo.tempo;
    report["tempoIs"] = std::string(tempo.source);
  };
  const auto kit_step = [](const placeholder::KitState& kit) -> Json {
    if (kit.last_step && kit.running) return *kit.last_step % 16;
    return nullptr;
  };

  if (is_click_design(design_)) {
    kit_report("the Click's four lanes on the master clock", click_kit_.running, 16,
               kit_step(click_kit_));
  } else if (is_console_design(design_)) {
    kit_report("the Console's twelve lanes on the master clock", console_kit_.running, 16,
               kit_step(console_kit_));
  } else if (is_song_design(design_)) {
    Json step = nullptr;
    if (song_kit_.last_step) step = ((*song_kit_.last_step % 11) + 11) % 11;
    kit_report("the Song's four lanes on the master clock", song_kit_.running, 11,
               std::move(step));
  } else if (has_feature(design_, "strap")) {
    const Json status = placeholder::strap_sequencer_status_placeholder(strap_, design_);
    const Json sequencer = member_or_null(status, "sequencer");
    report["design"] =
        "the Strap's own sequencer, clocked by its LFO/CLK rate (tempo is steps a second here)";
    report["length"] = member_or_null(sequencer, "length");
    report["running"] = member_or_null(sequencer, "running");
    report["sequencer"] = sequencer;
    report["step"] = member_or_null(sequencer, "step");
    report["tempo"] = member_or_null(status, "clockHz");
  } else if (is_modular_design(design_)) {
    const ModularVoice* shown = nullptr;
    bool patch_up = false;
    for (const ModularVoice& voice : modular_voices_) {
      if (voice.held) {
        patch_up = true;
        shown = &voice;
        break;
      }
    }
    if (shown == nullptr && !modular_voices_.empty()) shown = &modular_voices_.back();
    report["beats"] = clock_.beat;
    report["design"] = "the design's own sequencer module";
    report["length"] = 8;
    report["patchUp"] = patch_up;
    report["running"] = clock_.running;
    report["step"] = shown != nullptr && shown->sequencer_step ? Json(*shown->sequencer_step)
                                                               : Json(nullptr);
    report["tempo"] = effective_tempo().tempo;
  } else if (has_feature(design_, "station")) {
    report = placeholder::station_sequencer_status_placeholder(station_, design_);
    if (report.is_object()) report["beats"] = clock_.beat;
  } else if (!pattern_) {
    report["running"] = false;
  } else {
    const EnginePattern& pattern = *pattern_;
    report["beats"] = clock_.beat;
    if (pattern.steps.empty()) {
      report["current"] = nullptr;
    } else {
      const StoredStep& step = pattern.steps[pattern.step % pattern.steps.size()];
      report["current"] = Json{{"accent", step.accent},
                               {"note", step.note},
                               {"slide", step.slide},
                               {"value", step.value}};
    }
    report["length"] = pattern.length;
    report["running"] = clock_.running;
    report["step"] = pattern.step;
    report["stepSeconds"] = std::isfinite(pattern.tempo) && pattern.tempo > 0.0
                                ? 60.0 / pattern.tempo * 0.25
                                : 0.125;
    report["tempo"] = pattern.tempo;
  }
  return common::to_json_text(report);
}

}  // namespace engine
