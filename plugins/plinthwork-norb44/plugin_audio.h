#pragma once
// The plug-in's audio object: turns the host side's parameter values,
// notes, cables and transport into commands and calls on the engine, and
// renders each block in sub-blocks that end at the events' offsets.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/src/design/engine_design.h"
#include "host/plugin_audio.h"
#include "plugins/plinthwork-norb44/engine_port.h"
#include "plugins/plinthwork-norb44/material_thread.h"

namespace norb44 {

// The design every instance plays, read and instantiated once per process
// (the first caller builds it, others meanwhile wait for that build); each
// engine starts from a copy.
const std::expected<engine::EngineDesign, std::string>& shipped_design();

class PluginAudio final : public host::PluginAudio {
 public:
  // The engine of the module's own documents; a rate not above 0 (NaN
  // included) runs at 44,100 Hz. An engine that cannot be built ends the
  // construction with an exception.
  explicit PluginAudio(double sample_rate);
  // Around a given engine, for tests that watch its calls.
  PluginAudio(std::unique_ptr<EnginePort> engine, double sample_rate);
  ~PluginAudio() override;
  PluginAudio(const PluginAudio&) = delete;
  PluginAudio& operator=(const PluginAudio&) = delete;

  void set_sample_rate(double rate) override;
  void reset() override;
  void set_offline(bool offline) override;
  void apply_patch_matrix(const host::PatchMatrix& matrix) override;
  void take_sound_document(std::shared_ptr<const nlohmann::json> document) override;
  void process(const host::AudioContext& context, const host::AudioBlock& block) override;
  void set_aux_output_mask(std::uint32_t mask) override;
  // The auxiliary outputs stay as the shell prepared them.
  void render_aux_outputs(std::span<float* const> buffers) override;

  double sample_rate() const { return sample_rate_; }
  double trim() const { return trim_; }

 private:
  // Bit k: the source jack patched to destination jack k.
  using Patches = std::uint32_t;
  // Whether the engine handed over is prepared for the rate already.
  enum class EnginePrepared : std::uint8_t { No, Yes };

  PluginAudio(std::unique_ptr<EnginePort> engine, double sample_rate, EnginePrepared prepared);

  void send_command(const engine::DocumentCommand& command, std::string_view participant);
  void send_value(std::string_view key, double value);
  // Row `i`'s control value, through its binding when it has one.
  void set_row_value(std::size_t i, double value);
  void bind_rows();
  void mirror_note(bool on, std::uint8_t note, std::uint8_t velocity);
  void set_patches(Patches wanted);
  // Steps built from the cached step rows, and how many of them sound.
  std::pair<engine::SequenceSet, std::size_t> sequence_steps() const;
  // Hands a document the audio thread lets go of to the worker to free.
  void retire(std::shared_ptr<const nlohmann::json>& document);
  void arm_sequencer();
  void send_sequence();
  void offer_pending_document();
  // Swaps in the newest record the materials thread prepared, if any.
  void take_prepared_sound();
  // Returns whether the sequence must be sent again.
  bool apply_parameter_rows(host::ParamValues& values);
  // Row `i` at `v`, when it moved; the same answer for that row.
  bool apply_parameter_row(std::size_t i, double v);
  void follow_transport(const host::TransportSnapshot& transport);
  void set_host_clock(const host::TransportSnapshot& transport, double beat0, bool no_position, std::size_t at);
  void apply_event(const host::BlockEvent& event);
  void report_block(const host::AudioContext& context, const host::AudioBlock& block, float peak);
  // Wakes the worker when the block may have left it work.
  void wake_worker_after(const host::AudioBlock& block);

  std::unique_ptr<EnginePort> engine_;
  std::vector<double> param_cache_;
  // What a change of each row does, resolved when the rows are bound: a
  // control value, or one of the rows the audio object keeps itself.
  enum class RowAction : std::uint8_t { Value, Age, Notes, Trim, Clock, Release };
  struct RowBinding {
    RowAction action = RowAction::Value;
    std::optional<std::size_t> value;  // the engine's handle for a Value row
  };
  std::vector<RowBinding> row_bindings_;
  // Whether every row's id is its place, so that the host's marks of the
  // values stored (by id) name the rows; otherwise every row is compared.
  bool rows_by_index_ = false;
  std::optional<std::size_t> tempo_param_;
  // The tempo row is "host_tempo", which follows the host's tempo even with
  // the sequencer stopped.
  bool tempo_param_follows_ = false;
  std::optional<std::size_t> step_pitch_param_;
  std::optional<std::size_t> seq_run_param_;
  std::optional<std::size_t> reference_pitch_param_;
  std::shared_ptr<MaterialChannel> material_sender_;
  // Declared last, so it is the first to go: its thread has ended before
  // anything else of the audio object is taken down.
  std::unique_ptr<MaterialThread> material_thread_;
  std::shared_ptr<const nlohmann::json> pending_document_;
  // Made here, so that the audio thread can pass on "no Sound" without
  // allocating.
  std::shared_ptr<const nlohmann::json> no_sound_document_ = std::make_shared<const nlohmann::json>();
  double sample_rate_;
  double last_host_tempo_ = 0.0;
  double trim_ = 1.0;
  std::uint64_t block_count_ = 0;
  Patches patches_ = 0;
  std::int32_t current_step_ = -1;
  std::uint32_t aux_output_mask_ = 0;
  bool sequencer_armed_ = false;
  bool sequencer_playing_ = false;
  bool was_running_ = false;
  bool notes_enabled_ = true;
  bool follow_host_clock_ = true;
  bool release_on_stop_ = true;
  // Whether the exported controls hold "seq_load", which mirrors notes.
  bool mirror_notes_ = false;
  // Set by every command sent to the engine; the block's end reads it.
  bool work_queued_ = false;
  bool was_busy_ = false;
  // The host values last read and their revision then: a block that finds
  // the same revision has no row to compare.
  const host::ParamValues* seen_values_ = nullptr;
  std::uint64_t seen_values_revision_ = 0;
  std::uint64_t seen_voices_ = 0;
  std::uint64_t seen_material_generation_ = 0;
};

}  // namespace norb44
