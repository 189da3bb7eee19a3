#pragma once
// The engine: the one value through which the plug-in plays an instrument
// design. Built once from the design documents off the audio thread, then
// driven by the audio object on the audio thread: notes, block renders, the
// design's own sequencer, the status report and document commands.
//
// The design's model is found once, when the engine is built, and every
// call goes through its interface (engine/src/models/core/model.h); the values
// the models read are bound to slots then too and follow each command.
// Nothing here locks, and the note and render calls do not allocate once
// warmed up.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/character/character_board.h"
#include "engine/src/commands/document_commands.h"
#include "engine/src/commands/document_store.h"
#include "engine/src/commands/instrument_records.h"
#include "engine/src/controls/control.h"
#include "engine/src/design/design_detection.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/kit_voice_values.h"
#include "engine/src/design/model_facts.h"
#include "engine/src/models/core/core.h"
#include "engine/src/models/core/model.h"
#include "engine/src/sound/sound_keys.h"
#include "engine/src/voices/voices.h"

namespace engine {

// The Norb44 voice's prepared Sound (engine/src/models/norb44/sound/norb44_sound.h).
struct PreparedSound;
class Norb44Model;
using PreparedSoundRef = std::shared_ptr<const PreparedSound>;

// The design's document store: its catalogue holds the controls the design's
// model uses, and it starts from the document the design carries.
DocumentStore design_document_store(const EngineDesign& design);

class Engine {
 public:
  // The netlist, then the manual model, then the optional design modules
  // are read, and the design instantiated with the build-feature word
  // `build_features` (the module always builds with the shipped one); the
  // first failure ends it with one message and nothing is built.
  static std::expected<Engine, std::string> from_documents(
      std::string_view ir, std::string_view manual, std::optional<std::string_view> modules,
      std::uint32_t build_features = kShippedBuildFeatures);
  // The design `from_documents` plays, read and instantiated the same way
  // and bound to its kinds, for a caller that keeps it and starts several
  // engines from copies of it.
  static std::expected<EngineDesign, std::string> design_from_documents(
      std::string_view ir, std::string_view manual, std::optional<std::string_view> modules,
      std::uint32_t build_features = kShippedBuildFeatures);
  // The same with the manual model already read, for a caller that holds
  // it as a record rather than as text.
  static std::expected<EngineDesign, std::string> design_from_model(
      std::string_view ir, ManualModel manual, std::optional<std::string_view> modules,
      std::uint32_t build_features = kShippedBuildFeatures);
  // An engine that plays a copy of `design`; fails, with the model's own
  // message, when the model's built-in tables lack a row it binds.
  static std::expected<Engine, std::string> from_design(EngineDesign design);
  // The same engine prepared for `sample_rate`, as `from_design` and then
  // `prepare(sample_rate)` leave it, with the parts the model sizes by the
  // rate built once, for that rate, rather than for 44,100 and again.
  static std::expected<Engine, std::string> from_design(EngineDesign design, double sample_rate);

  // ---- render ----
  // Renders `left.size()` frames into `left` and `right` (the same length):
  // a mono model's channel is copied into both.
  void render(std::span<float> left, std::span<float> right);
  // For tests and tools, not the audio thread: the left (or only) channel
  // of `frames` frames; a stereo model's second channel is kept for
  // `output_buffer`.
  std::vector<float> render(std::size_t frames);
  // A copy of the second channel the last `render(frames)` of a stereo
  // model kept; empty for the other models.
  std::vector<float> output_buffer() const;
  // Whether the model renders a second channel of its own.
  bool stereo() const { return model_->stereo(); }

  // Readies the model and the generic voice pool for the host's sample
  // rate; off the audio thread, where the owner sets up for processing.
  void prepare(double sample_rate);

  // ---- notes ----
  // A note that is not a finite number is refused (no note-off could ever
  // release it).
  std::expected<void, std::string_view> note_on(double note, double sample_rate, bool accent);
  void note_off(double note);
  void all_notes_off();
  void set_velocity(double velocity);
  std::uint64_t active_voices() const;
  // Whether a voice asked for Wave tables the drain has not built yet.
  // Lock-free: the audio thread asks it after a block.
  bool waves_wanted() const noexcept;

  // ---- sequencer ----
  bool has_sequencer() const;
  // The status report after the start, or why the design cannot start.
  std::expected<std::string, std::string> start_sequencer(double sample_rate);
  void stop_sequencer();
  void restart_clock(double sample_rate);
  // Puts the kits' pattern players back to their first step.
  void rewind_sequencer();
  double reference_note() const;
  // The "step" member of the status report when it is an integer that fits,
  // answered without writing the report.
  std::optional<std::int64_t> sequencer_step() const;

  // ---- status and commands ----
  std::string status_json();
  // The outcome of one document command as JSON text; an error only for
  // text that is not one command request.
  std::expected<std::string, std::string> run_command_json(std::string_view text);
  // The same command for a caller that drops the answer: its text is never
  // written (the audio object sends one per note and per changed control).
  void run_command(std::string_view text);
  bool feature_enabled(std::string_view name) const;

  // ---- Sound ----
  // The Sound's patterns, curves, scale, materials and the XY pad's
  // prepared morph (by host parameter, so it serves every design the voice
  // plays) as one record for the Norb44 voice; a null value is no Sound.
  // It reads nothing of an engine,
  // so any thread may prepare one, but never the audio thread: it
  // allocates and takes the material cache's and load table's locks.
  static PreparedSoundRef prepare_sound(const nlohmann::json& document);
  // A new record with the same patterns and morph and the materials read again from
  // the document `held` keeps: for when the material generation has moved
  // since `held` was made and it assigns materials.
  static PreparedSoundRef refresh_sound_materials(const PreparedSound& held);
  // A Sound as JSON text, for callers off the audio thread: parsed, prepared
  // and handed to the Norb44 voice. Text that is not JSON, or nests arrays
  // and objects 128 levels deep or more, changes nothing. With "sound"
  // switched off nothing is read.
  void sound_command(std::string_view text);
  // For the audio thread: the voice takes the prepared record and gives back
  // the one it held, for the caller to free elsewhere (the record itself
  // when "sound" is off or the design plays no Norb44 voice). Neither
  // allocates nor locks.
  PreparedSoundRef take_sound_record(PreparedSoundRef record);
  // A typed command from the audio object: the same checks, document and
  // journal as run_command_json, applied in place without allocating (but
  // for a Strap step recorded onto a sequence longer than the typed
  // commands' storage); its journal entry is made when the journal is
  // drained.
  CommandAnswer apply_command(const DocumentCommand& command, std::string_view participant);
  // The audio thread's value path. `bind_value` binds a control once, off
  // the audio thread (it allocates), and answers the handle `set_value`
  // takes. `set_value` has the outcome of `apply_command(PanelSet{key,
  // value}, participant)`: on a model that reads only its slots and a
  // control whose setting only stores a value, it clamps the value into
  // the catalogue's range, writes the slot the model reads and leaves the
  // journal record for the drain, touching no map and comparing no text;
  // the design's document takes the value when a reader asks for it
  // (`design`, the JSON entry, the status), and the model hears of the
  // change before its next call. Any other control goes the way
  // `apply_command` goes. `key` must outlive the engine.
  std::size_t bind_value(std::string_view key);
  void set_value(std::size_t bound, double value, std::string_view participant);
  // Drains the typed commands' journal records into the document's
  // history (the fold included); for a thread beside the audio thread,
  // every few milliseconds. The handle may outlive the engine.
  // The same thread frees the voices the lists removed, builds the Wave
  // tables the voices asked for, and works out and publishes the circuit
  // character when commands were applied.
  std::function<void()> journal_drain() const {
    return [generic = core_.retired_voices, waves = core_.wave_library, character = character_board_, worker = core_.model_worker] {
      // Drains the journal before it reads the store's tallies.
      character->recompute();
      generic->drain();
      if (waves) build_pending_waves(*waves);
      if (worker) worker->run();
    };
  }

  // Whether the host renders offline (the default, for tools and tests):
  // work the model would leave to the drain thread is then done in place,
  // so a render never depends on how fast that thread ran. Set by the
  // owner where it sets up processing, not during a block.
  void set_offline(bool offline);
  bool offline() const { return core_.offline; }

  const EngineDesign& design() const {
    settle_document();
    return design_;
  }
  const DocumentStore& document_store() const { return documents_; }

  // The design's "hold" control on, read from the trimmed values only (its
  // default does not count).
  bool hold_engaged() const { return core_.hold_engaged(); }
  // The tempo the engine runs at and the words for where it comes from.
  TempoReading effective_tempo() const { return core_.effective_tempo(); }
  // The stored pattern: the first steps of the stored sequence, padded with
  // rests at the reference note to one measure.
  PatternReading read_pattern() const;

  // Written by the owner before each render.
  std::optional<HostClock> host_clock;

  // Read-only views for the owner's meters and for tests.
  const EngineClock& clock() const { return core_.clock; }
  const std::optional<EnginePattern>& pattern() const { return core_.pattern; }
  const std::optional<GenericVoice>& voice() const { return core_.voice; }
  const EngineCore& core() const { return core_; }
  const std::vector<GenericVoice>& voices() const { return core_.voices; }
  EngineModel model_kind() const { return model_kind_; }

  // A design built by hand, for callers that bind one themselves.
  explicit Engine(EngineDesign design);
  // The same prepared for `sample_rate`, as `from_design` with a rate.
  Engine(EngineDesign design, double sample_rate);

 private:
  friend struct EngineTestAccess;

  Engine(EngineDesign design, std::optional<double> host_rate);

  // Reads and applies one command request; its outcome text goes to
  // `answer` when one is given.
  std::expected<void, std::string> apply_command_text(std::string_view text, std::string* answer);
  // Called after every command that changed the document: with the key of
  // the one stored control value a "panel.set" changed, or with an empty
  // key for any other change (vintage, a whole document, anything the
  // typed path cannot narrow down), so the values the models read follow.
  void on_document_applied(std::string_view control_key);

  // Every model call goes through here: a model that a value set by
  // `set_value` has changed since its last call hears of it first, once.
  ModelContext context() {
    if (values_moved_) {
      values_moved_ = false;
      ModelContext moved{design_, core_, host_clock};
      model_->controls_changed(moved);
    }
    return ModelContext{design_, core_, host_clock};
  }
  // Writes the values `set_value` stored ahead into the design's document.
  void settle_document() const { core_.values.settle(design_.document); }
  void render_pass(std::span<float> left, std::span<float> right);
  // Where the Norb44 voice keeps the Sound it was handed; null when the
  // design plays another model or "sound" is off.
  // The model a Sound is applied to: the Norb44 voice in a build with the
  // "sound" feature, else none.
  Norb44Model* sound_model();

  // Mutable for the values `set_value` stores ahead of its document, which
  // the readers settle into it.
  mutable EngineDesign design_;
  // Built from design_, so declared after it. `design_.document` mirrors the
  // store's document for the readers of the design.
  DocumentStore documents_ = design_document_store(design_);
  // Shared with the drain, which may outlive the engine.
  std::shared_ptr<CharacterBoard> character_board_ = make_character_board(design_, documents_);
  EngineCore core_{design_};
  EngineModel model_kind_ = design_kinds(design_).engine;
  std::unique_ptr<Model> model_ = make_model(model_kind_, design_, core_);
  // The kit's redirect of typed panel values to the selected drum voice.
  KitVoiceKeys kit_keys_{design_};
  // The controls `bind_value` bound, by handle.
  struct BoundValue {
    std::string_view key;
    std::optional<DocumentStore::BoundControl> control;
    std::size_t slot = 0;
    // Set by storing the value alone.
    bool plain = false;
    // Set by storing the value with the kit step or the Strap's press
    // (`engine_store_value`).
    bool stored = false;
  };
  std::vector<BoundValue> bound_values_;
  // Per slot, the bound control of each slot the kit step touches, so that
  // a generic control's value lands on the selected voice's own control
  // without a lookup by name; empty until such a value is bound.
  std::vector<std::optional<DocumentStore::BoundControl>> kit_controls_;
  // A value `set_value` stored that the model has not heard of yet.
  bool values_moved_ = false;
  bool has_sequencer_ = false;
  // The second channel `render(frames)` kept, for `output_buffer`.
  std::vector<float> kept_right_;
};

}  // namespace engine
