#pragma once
// The Station model: eight parts of stored waveforms played from one
// keyboard by zones, split, layer or the edited part alone, on a budget of
// oscillators with fade-out steals; a one-measure step sequencer; a block
// render in sub-blocks of at most 64 samples under a common pitch factor,
// then the reverb, the two choruses, the converter, the output filter and
// the soft clip. The render folds its pair to mono.
//
// The waveform bank, the specs, the voice list, the key lists, the four
// buses and the effect section are all built when the model is made or at
// `prepare`, so notes and blocks on the audio thread allocate nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/src/design/design_queries.h"
#include "engine/src/models/core/model.h"
#include "engine/src/models/station/station_notes.h"
#include "engine/src/models/station/station_sequencer.h"
#include "engine/src/models/station/station_settings.h"

namespace engine {

// The longest sub-block: the latency of sequencer events and the step of
// the pitch factor.
inline constexpr std::size_t kStationSubBlock = 64;

class StationModel final : public Model {
 public:
  StationModel(const EngineDesign& design, const TrimmedSlots& values);

  void prepare(double sample_rate) override;
  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void note_off(ModelContext& context, double note) override;
  void all_notes_off(ModelContext& context) override;
  std::uint64_t active_voices(const EngineCore& core) const override;
  bool reads_slots_only() const override { return true; }
  void render(ModelContext& context, const RenderPass& pass) override;
  std::optional<std::string_view> start_sequencer(ModelContext& context,
                                                  double sample_rate) override;
  void stop_sequencer(ModelContext& context) override;
  void rewind_sequencer(ModelContext& context) override;
  void write_status(ModelContext& context, nlohmann::json& report) override;
  std::optional<std::int64_t> sequencer_step(const EngineCore& core) const override;

  StationState state;

 private:
  StationSettingsBinding binding_;
  VoiceBinding pitch_;
  std::vector<float> bus_left_;
  std::vector<float> bus_right_;
  std::vector<float> bus_reverb_;
  std::vector<float> bus_chorus_;
  double room_rate_ = 0.0;  // the highest rate `prepare` gave the lines room for
};

}  // namespace engine
