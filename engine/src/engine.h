#pragma once
// The engine: the one value through which the plug-in plays an instrument
// design. Built once from the design documents off the audio thread, then
// driven by the audio object on the audio thread: notes, block renders, the
// design's own sequencer, the status report and document commands.
//
// The engine keeps a state for every model family it can play and stores no
// current model: each operation asks the design again, in the order of
// `engine_model`, and touches only the state of the family that answers.
// Nothing here locks.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/control.h"
#include "engine/src/design_detection.h"
#include "engine/src/document_commands.h"
#include "engine/src/document_store.h"
#include "engine/src/engine_design.h"
#include "engine/src/instrument_records.h"
#include "engine/src/model_placeholders.h"
#include "engine/src/voices.h"

namespace engine {

// The host transport as the owner stores it before every render; absent
// when the host gives no positive finite tempo.
struct HostClock {
  double tempo = 0.0;  // beats per minute
  bool position_valid = false;  // the host gave a finite position at or above 0
  double position = 0.0;  // beats (quarter notes)
};

// The design's own sequencer clock.
struct EngineClock {
  std::uint64_t samples = 0;  // rendered while running
  double beat = 0.0;
  double sample_rate = 0.0;  // 0 until a restart stores one; readers take 44,100
  bool running = false;
};

// The Clav metronome click in progress.
struct ClickTone {
  std::uint64_t remaining = 0;
  double frequency = 0.0;
  double amplitude = 0.0;
  std::uint64_t index = 0;
};

// The generic step pattern played from the stored sequence.
struct EnginePattern {
  std::vector<StoredStep> steps;
  std::uint64_t length = 0;  // steps per measure
  double tempo = 0.0;
  std::uint64_t step = 0;  // the step played last
  std::uint64_t samples_per_step = 0;
  double sample_rate = 0.0;
};

// The pattern as the design states it now.
struct PatternReading {
  std::vector<StoredStep> steps;
  double tempo = 0.0;
  std::uint64_t length = 1;
};

struct TempoReading {
  double tempo = 0.0;
  std::string_view source;
};

// The design's document store: its catalogue holds the controls the design's
// model uses, and it starts from the document the design carries.
DocumentStore design_document_store(const EngineDesign& design);

class Engine {
 public:
  // The netlist, then the manual model, then the optional design modules
  // are read, and the design instantiated; the first failure ends it with
  // one message and nothing is built.
  static std::expected<Engine, std::string> from_documents(
      std::string_view ir, std::string_view manual, std::optional<std::string_view> modules);

  // ---- render ----
  std::vector<float> render(std::size_t frames);
  // A copy of the second channel the last render of a stereo model kept;
  // empty for the other models.
  std::vector<float> output_buffer() const;

  // ---- notes ----
  void note_on(double note, double sample_rate, bool accent);
  void note_off(double note);
  void all_notes_off();
  void set_velocity(double velocity);
  std::uint64_t active_voices() const;

  // ---- sequencer ----
  bool has_sequencer() const;
  // The status report after the start, or why the design cannot start.
  std::expected<std::string, std::string> start_sequencer(double sample_rate);
  void stop_sequencer();
  void restart_clock(double sample_rate);
  // Puts the kits' pattern players back to their first step.
  void rewind_sequencer();
  double reference_note() const;

  // ---- status and commands ----
  std::string status_json();
  // The outcome of one document command as JSON text; an error only for
  // text that is not one command request.
  std::expected<std::string, std::string> run_command_json(std::string_view text);
  // The same command for a caller that drops the answer: its text is never
  // written (the audio object sends one per note and per changed control).
  void run_command(std::string_view text);
  bool feature_enabled(std::string_view name) const;
  void sound_command(std::string_view text);
  // The Sound document itself, for the audio thread, which writes no text.
  void sound_document(const nlohmann::json& document);
  // A typed command from the audio object: the same checks, document and
  // journal as run_command_json, applied in place without allocating; its
  // journal entry is made when the journal is drained.
  CommandAnswer apply_command(const DocumentCommand& command, std::string_view participant);
  // Drains the typed commands' journal records into the document's
  // history (the fold included); for a thread beside the audio thread,
  // every few milliseconds. The handle may outlive the engine.
  std::function<void()> journal_drain() const { return documents_.journal_drain(); }

  const EngineDesign& design() const { return design_; }
  const DocumentStore& document_store() const { return documents_; }

  // The design's "hold" control on, read from the trimmed values only (its
  // default does not count).
  bool hold_engaged() const;
  // The tempo the engine runs at and the words for where it comes from.
  TempoReading effective_tempo();
  // The stored pattern: the first steps of the stored sequence, padded with
  // rests at the reference note to one measure.
  PatternReading read_pattern() const;
  placeholder::ClavSequencerSettings clav_sequencer_settings() const;

  // Written by the owner before each render.
  std::optional<HostClock> host_clock;

  // Read-only views for the owner's meters and for tests.
  const EngineClock& clock() const { return clock_; }
  const std::optional<EnginePattern>& pattern() const { return pattern_; }
  const std::optional<GenericVoice>& voice() const { return voice_; }
  const std::vector<GenericVoice>& voices() const { return voices_; }
  const std::vector<ModularVoice>& modular_voices() const { return modular_voices_; }

  // A design built by hand, for callers that bind one themselves.
  explicit Engine(EngineDesign design);

 private:
  friend struct EngineTestAccess;

  // Trimmed values of the design, rebuilt per call.
  ControlValues trimmed_values() const;
  // Reads and applies one command request; its outcome text goes to
  // `answer` when one is given.
  std::expected<void, std::string> apply_command_text(std::string_view text, std::string* answer);
  void play_pattern_step(const StoredStep& step);
  // Called after every command that changed the document: with the key of
  // the one stored control value a "panel.set" changed, or with an empty
  // key for any other change (vintage, a whole document, anything the
  // typed path cannot narrow down), so the values the models read follow.
  void on_document_applied(std::string_view control_key);

  void generic_note_on(double note, double sample_rate, bool accent, const ControlValues& values);
  void modular_note_on(double note, double sample_rate, const ControlValues& values);
  void stack_note_on(double note, double sample_rate);
  void station_note_on(double note, double sample_rate);
  void touch_note_on(double note, double sample_rate, const ControlValues& values);
  void vector_note_off(double note);
  void stack_note_off(double note);
  void twin_note_off(double note);
  void station_note_off(double note);
  void clav_close_recording(double note);
  void release_generic_and_modular(std::optional<double> note);

  std::vector<float> render_clav(std::size_t frames);
  std::vector<float> render_generic(std::size_t frames, double beats_per_sample);
  std::vector<float> render_voices_chunk(std::size_t frames);
  void advance(std::size_t frames, double beats_per_sample);
  double clock_rate() const;
  void play_a440(std::vector<float>& block);

  EngineDesign design_;
  // Built from design_, so declared after it. `design_.document` mirrors the
  // store's document for the readers of the design.
  DocumentStore documents_ = design_document_store(design_);
  placeholder::OctetState octet_;
  placeholder::StackState stack_;
  placeholder::OperatorState operator_;
  placeholder::StrapState strap_;
  placeholder::TwinState twin_;
  placeholder::StationState station_;
  placeholder::KitState click_kit_;
  placeholder::SongKitState song_kit_;
  placeholder::KitState console_kit_;
  placeholder::KitState steps_kit_;
  placeholder::KitState grid_kit_;
  placeholder::KitState dust_kit_;
  placeholder::KitState spark_kit_;
  placeholder::KitState pads_kit_;
  placeholder::KitState touch_kit_;
  placeholder::StrainState strain_;
  placeholder::Norb44Voice norb44_;
  placeholder::VectorState vector_;
  placeholder::TableState table_;
  placeholder::CopyState copy_;
  placeholder::ClavSequencer clav_sequencer_;
  std::optional<GenericVoice> voice_;
  std::vector<GenericVoice> voices_;
  std::vector<ModularVoice> modular_voices_;
  EngineClock clock_;
  std::optional<EnginePattern> pattern_;
  double clav_rate_ = 44100.0;
  ClickTone click_;
  double a440_phase_ = 0.0;
  placeholder::PocketTape tape_;
  bool in_clav_event_ = false;
  bool hold_was_on_ = false;
  std::optional<bool> tempo_control_;
};

// The length of one step, a sixteenth note at `tempo`, in samples at `rate`
// (rounded); a tempo that is not a positive finite number gives steps of
// 0.125 seconds.
std::uint64_t samples_per_step(double tempo, double rate);

// Adds `source` into `target` over the shorter length, clamping each sum to
// [-1, 1].
void mix_into(std::vector<float>& target, const std::vector<float>& source);

}  // namespace engine
