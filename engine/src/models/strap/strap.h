#pragma once
// The Strap model: one voice with last-note priority over a key stack, a
// HOLD switch that keeps released keys, portamento OFF/ON/AUTO, three
// envelope triggers, and an arpeggiator and a step sequencer that strike a
// step at every cycle of the voice's LFO and let it go half a cycle later.
//
// The one voice comes from the engine's pool, so a note never builds one;
// the key lists are reserved for every MIDI key when the model is made, and
// the stored sequence is read in place.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/src/models/core/model.h"
#include "engine/src/models/strap/voice/strap_voice.h"
#include "engine/src/voices/voices.h"

namespace engine {

// Arpeggiator positions of "arp_mode".
enum class StrapArpMode : std::uint8_t { Off = 0, Up = 1, Down = 2, UpDown = 3 };

// The model's state, for the life of the engine.
struct StrapState {
  std::optional<StrapOctaves> range_octaves;  // read once, on the first strike
  std::optional<double> last_arp_note;
  bool arp_going_up = false;
  std::optional<std::uint64_t> step_position;  // the sequencer step played last
  std::optional<GenericVoice> voice;
  std::vector<double> keys;  // the keys down, in the order struck, each once
  std::vector<double> kept;  // the notes HOLD keeps, in the order kept, each once
  std::uint64_t last_arp_mode = 0;
  bool last_run = false;
  bool last_hold = false;
  double sample_rate = 0.0;  // the last valid rate a note-on brought
  bool start_pending = false;
};

// The kept notes, then each key not among them.
std::vector<double> strap_held_notes(const StrapState& state);

// How many of `stored` steps the sequencer plays for a "seq_steps" of
// `steps`: at least one when any is stored.
std::size_t strap_sequence_length(std::size_t stored, double steps);
// Copies of the steps the sequencer plays, for tests and tools.
std::vector<StoredStep> strap_sequence_steps(const EngineDesign& design,
                                             const ControlValues& overrides);

// The status object of the keys, the voice, the arpeggiator and the
// sequencer, read under the design's own values.
nlohmann::json strap_sequencer_status(const StrapState& state, const EngineDesign& design);

class StrapModel final : public Model {
 public:
  StrapModel(const EngineDesign& design, const TrimmedSlots& values);

  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void note_off(ModelContext& context, double note) override;
  void all_notes_off(ModelContext& context) override;
  std::uint64_t active_voices(const EngineCore& core) const override;
  bool reads_slots_only() const override { return true; }
  void render(ModelContext& context, const RenderPass& pass) override;
  std::optional<std::string_view> start_sequencer(ModelContext& context,
                                                  double sample_rate) override;
  // The Strap's sequencer keeps its own time.
  void stop_sequencer(ModelContext& /*context*/) override {}
  void write_status(ModelContext& context, nlohmann::json& report) override;
  std::optional<std::int64_t> sequencer_step(const EngineCore& core) const override;

  StrapState state;

 private:
  struct Call;
  Call call(ModelContext& context) const;
  void make_voice(Call& at, double note, double rate);
  void start_note(Call& at, GenericVoice& voice, double note);
  void retune(Call& at, GenericVoice& voice, double note);
  void follow_held(Call& at);
  void release(Call& at);
  void sync_controls(Call& at);
  void clock_step(Call& at, StrapClockEdge edge);
  void arpeggio_step(Call& at);
  void sequence_step(Call& at, StrapClockEdge edge);
  // The held notes into `held_`, in place.
  std::span<const double> held_notes();
  double fallback_rate(const EngineCore& core) const;

  StrapVoiceBinding binding_;
  std::vector<double> held_;
  std::vector<double> sorted_;
};

}  // namespace engine
