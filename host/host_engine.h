#pragma once
// The host-side command engine of one plug-in instance: the authoritative
// PluginState inside a command store, the parameter values the audio side
// reads, the channels towards the audio side, the listeners of state changes
// and the host's edit notifier. Every change of state is a journaled command
// applied under the engine lock; listeners run after the lock is released.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/channel.h"
#include "common/poison_mutex.h"
#include "host/block_records.h"
#include "host/engine_locked.h"
#include "host/file_picker.h"
#include "host/file_tokens.h"
#include "host/host_event.h"
#include "host/host_records.h"
#include "host/param_desc.h"
#include "host/patch_matrix.h"
#include "host/plugin_state.h"
#include "host/preset.h"
#include "host/product.h"
#include "host/product_table.h"
#include "host/sample_library.h"
#include "host/state_ext.h"
#include "vrel-core/store.h"

namespace vrel {
class EventHub;
}

namespace host {

struct SocketLink;

enum class PluginFormat : std::uint8_t { Vst3 = 0, Au = 1, Clap = 2 };

enum class HostEditKind : std::uint8_t { Begin = 0, Perform = 1, End = 2 };

// A parameter edit to report to the host: begin, perform (with the
// normalised value) or end, for the row id.
struct HostEdit {
  HostEditKind kind = HostEditKind::Perform;
  std::uint32_t id = 0;
  double value = 0.0;
};

// The audio side's read access to the shared parameter values.
class ParamValues {
 public:
  virtual ~ParamValues() = default;
  // 0.0 for an index beyond the list.
  virtual double value(std::uint32_t index) const = 0;
  // Moves on after every change of a value, so that a reader that saw one
  // revision may skip reading the values until the next; 0 for values that
  // do not count their changes, which a reader reads every time.
  virtual std::uint64_t revision() const { return 0; }
  // The indices of 64 * word .. 64 * word + 63 stored since the last call
  // for that word, as bits (bit b for index 64 * word + b), and forgets
  // them: for the one reader that keeps its own copy of the values, which
  // then compares only these. Values that do not keep the marks give every
  // bit.
  virtual std::uint64_t take_stored(std::size_t /*word*/) { return ~std::uint64_t{0}; }
};

// What the audio object reports back once per block, on the audio thread:
// single-word atomic stores only.
class HostFeedback {
 public:
  virtual ~HostFeedback() = default;
  virtual void set_meter(float in, float out) = 0;
  virtual void push_recent(std::span<const float> samples) = 0;
  virtual void set_step(std::int32_t step) = 0;
  virtual void set_seq_flag(std::uint8_t flag) = 0;
  virtual void set_voices(std::uint32_t count) = 0;
};

// One 64-bit value per parameter row, written by the host side and read by
// the audio side without a lock.
class SharedParamValues final : public ParamValues {
 public:
  explicit SharedParamValues(std::size_t count);
  double value(std::uint32_t index) const override;
  std::uint64_t revision() const override { return revision_.load(std::memory_order_acquire); }
  std::uint64_t take_stored(std::size_t word) override;
  void store(std::size_t index, double v);
  std::size_t size() const { return count_; }

 private:
  std::size_t count_;
  std::unique_ptr<std::atomic<double>[]> values_;
  // A bit per value, set after its store (released, so a reader that takes
  // the bit sees the value) and cleared by the reader. A new list has every
  // bit set: its first reader reads every value, whatever list it read
  // before.
  std::unique_ptr<std::atomic<std::uint64_t>[]> stored_;
  // Stepped after each store (released, so a reader that sees the new
  // revision sees the value). Each list starts at its own multiple of 2^32,
  // so a list made where another was freed never repeats its revisions, and
  // none is 0, which means "not counted".
  std::atomic<std::uint64_t> revision_;
};

// ---- presets, cables and state delivery: the audio context ----
// What the audio object gets from the host side for one block. It keeps the
// value array and the engine alive until it is released.
struct AudioContext {
  // The newest matrix since the last block; none when the cables did not
  // change.
  std::optional<PatchMatrix> new_matrix;
  std::shared_ptr<ParamValues> values;
  std::shared_ptr<HostFeedback> feedback;
  // The newest Sound document since the last block; a null value means the
  // document was removed.
  std::optional<std::shared_ptr<const nlohmann::json>> new_document;
  // Carried for the shell; the audio object does not read it.
  TransportSnapshot transport;
};

class HostEngine final : public HostFeedback, public std::enable_shared_from_this<HostEngine> {
 public:
  using Listener = std::function<void(const ChangeEvent&)>;
  using HostEditNotifier = std::function<void(const HostEdit&)>;

  static constexpr std::size_t kCompactAt = 4000;
  // The largest saved state a restore accepts, in bytes; no edit may make
  // the state save to more.
  static constexpr std::uint64_t kSavedStateLimit = 1'048'576;
  // The refusal of a saved state of `bytes` bytes over kSavedStateLimit, as
  // the restore words it.
  static std::string saved_state_over_limit(std::size_t bytes);
  static constexpr std::size_t kRecentSlots = 4096;
  static constexpr std::size_t kNoteChannelCapacity = 1024;
  static constexpr std::size_t kMatrixChannelCapacity = 16;
  static constexpr std::size_t kDocumentChannelCapacity = 16;
  // Twice what the channel holds: the audio object keeps the one it plays
  // while newer ones wait in the channel.
  static constexpr std::size_t kRetainedDocuments = 2 * kDocumentChannelCapacity;
  static_assert(EngineLocked::kRetainedDocuments == kRetainedDocuments);

  static std::shared_ptr<HostEngine> create(const ProductDescriptor& descriptor, PluginFormat format,
                                            std::vector<Preset> presets);
  ~HostEngine() override;

  // ---- identity ----
  const std::string& instance_id() const { return instance_id_; }
  PluginFormat format() const { return format_; }
  const ProductDescriptor& descriptor() const { return descriptor_; }
  // Whether the engine holds both a product table and its product hook, the
  // case in which the editor attaches as a panel. No product of this build
  // registers a table, so only tests make an active engine.
  bool active() const { return product_table_ != nullptr && product_hook_ != nullptr; }
  // Looked up once, when the engine was built; none without a registered
  // table.
  const std::shared_ptr<ProductTable>& product_table() const { return product_table_; }
  // Made once by the table, when the engine was built.
  const std::shared_ptr<ProductHook>& product_hook() const { return product_hook_; }
  // The table's limits asked anew, or the built-in ones without a table.
  JournalLimits journal_limits() const;
  std::span<const ParamDesc> rows() const { return rows_; }
  const std::vector<Preset>& presets() const { return presets_; }
  void set_host_name(std::string name);
  std::string host_name() const;
  void set_socket_port(std::uint64_t port) { socket_port_.store(port, std::memory_order_relaxed); }
  std::uint64_t socket_port() const { return socket_port_.load(std::memory_order_relaxed); }
  std::uint64_t revision() const { return revision_.load(std::memory_order_acquire); }

  // ---- listeners and notification ----
  // A listener with an owner replaces the earlier listener of that owner:
  // a host that initialises an instance again must not make every change
  // reach the editor twice.
  void add_listener(Listener handler, bool every_event, std::string_view owner = {});
  // Delivers the event now, or, when this thread is already delivering for
  // this engine, after the current delivery returns.
  void notify_change(const ChangeEvent& event);
  void set_host_notifier(HostEditNotifier notifier);
  void clear_host_notifier();
  void notify_host_edit(const HostEdit& edit);

  // ---- parameters ----
  double param_to_normalized(std::uint32_t index, double plain) const;
  double param_from_normalized(std::uint32_t index, double normalized) const;
  // The sequence number of the last applied command after the change (the
  // current one when nothing was committed), or an error text.
  std::expected<std::uint64_t, std::string> set_param(std::string_view key, double value, Source source);
  std::expected<bool, std::string> begin_param_gesture(std::string_view key);
  std::expected<void, std::string> end_param_gesture(std::string_view key);
  void end_all_gestures();
  // The host's parameter input during processing (audio thread): stores the
  // value for the audio side and posts it for the host side; no lock.
  void set_param_normalized(std::uint32_t index, double normalized);
  // The parameter's current value (the host's posted values taken in
  // first), read without copying the state; 0 for an unknown index.
  double param_value(std::uint32_t index);
  // Hands the values posted by the host to set_param, the latest per
  // parameter, in index order.
  void refresh_ext_state();

  // ---- commands and history ----
  // One command of any registered type, the product's included, committed
  // and published; the new seq, or why not. Refused like every edit when
  // the state it makes could not be saved and loaded back.
  std::expected<std::uint64_t, std::string> apply_command(std::string type, nlohmann::json params, bool reversible,
                                                          Source source);
  std::expected<void, std::string> undo();
  std::expected<void, std::string> redo();
  // The state as the engine holds it, the host's posted values taken in
  // first: what edits and undo steps compare.
  PluginState current_state();
  // The current state as its readers see it (the editor, the socket, the
  // host's saved state): the product's voice report row laid over with the
  // count the audio side reported last, 0 before its first report.
  PluginState reported_state();
  // The reported state with the state revision it belongs to (event_seq()),
  // both read under the engine lock, where alone the revision moves: the
  // two always match.
  struct RevisionedState {
    std::uint64_t revision = 0;
    PluginState state;
  };
  RevisionedState current_state_with_revision();
  nlohmann::json state_json();
  History history();
  // The number of entries in the store's history (applied commands and
  // journal records).
  std::size_t history_length();
  // A copy of the store's history: applied commands and journal records.
  std::vector<vrel::CommittedEntry> applied_commands();

  // ---- saved state ----
  std::expected<void, std::string> restore_state(std::string_view bytes);
  std::expected<std::uint64_t, std::string> replace_state(PluginState state);

  // ---- audio side ----
  std::shared_ptr<ParamValues> param_values() const { return values_; }
  PatchMatrix patch_matrix();
  // The newest matrix and document sent since the last call (audio thread).
  std::optional<PatchMatrix> take_new_matrix();
  std::optional<std::shared_ptr<const nlohmann::json>> take_new_document();
  bool send_note(std::uint8_t note, bool on, std::uint8_t velocity);
  std::optional<std::uint32_t> take_note();

  // ---- HostFeedback ----
  void set_meter(float in, float out) override;
  void push_recent(std::span<const float> samples) override;
  void set_step(std::int32_t step) override;
  void set_seq_flag(std::uint8_t flag) override;
  void set_voices(std::uint32_t count) override;
  float meter_in() const { return meter_in_.load(std::memory_order_relaxed); }
  float meter_out() const { return meter_out_.load(std::memory_order_relaxed); }
  std::uint32_t voices_reported() const { return voices_.load(std::memory_order_relaxed); }
  std::int32_t step() const { return step_.load(std::memory_order_relaxed); }
  std::uint8_t seq_flag() const { return seq_flag_.load(std::memory_order_relaxed); }

  // ---- editor hello and reports ----
  static constexpr std::uint64_t kJournalListDefault = 50;
  static constexpr std::uint64_t kJournalListCap = 200;
  // Everything the editor shows about the instance, in one object. Each part
  // is read under its own lock, so the whole is no atomic snapshot.
  nlohmann::json hello_json();
  // The store's newest commands, newest first: min(limit, 200) at most.
  std::vector<nlohmann::json> journal_entries(std::uint64_t limit = kJournalListDefault);
  nlohmann::json transport_json();
  TransportSnapshot transport_snapshot();
  // Audio thread, once per block: one attempt at the transport lock; when it
  // is busy or poisoned the block's snapshot is dropped.
  void store_transport(const TransportSnapshot& snapshot);
  // {"in", "out"} and "voices" once the audio side has reported a count.
  nlohmann::json meter_json() const;

  // ---- host event hand-offs ----
  using HostEventCallback = std::function<void(const HostEvent&)>;
  // Hands the event to the callback when one is installed; otherwise queues
  // it unless the same event already waits. Never fails.
  void emit_host_event(const HostEvent& event);
  // The queued events, oldest first; the queue is left empty.
  std::vector<HostEvent> take_pending_host_events();
  void set_host_event_callback(HostEventCallback callback);
  // A named event from the editor (a "~name" key that ends a gesture batch).
  void notify_ext_event(std::string_view name);
  // After a jump of the whole state: begin, perform and end edits for up to
  // four changed parameters, else one "parameters changed" host event.
  void report_changes_to_host(const PluginState& old_state, const PluginState& new_state);
  // The editor's file picker for this instance (installed when an editor
  // attaches); none until then, or when its slot is poisoned.
  void file_picker_install(std::shared_ptr<FilePicker> picker);
  std::shared_ptr<FilePicker> file_picker() const;
  // The tokens standing for files picked or dropped on this instance
  // (file_tokens.h works on them).
  common::PoisonMutex<FileTokenList>& file_tokens() { return file_tokens_; }
  // The instance's sample library and bank (sample_library.h); its store
  // folder was read once, when the engine was made.
  SampleLibrary& sample_library() { return sample_library_; }

  // ---- presets, cables, doc.apply and state delivery ----
  // Each answers the sequence number of the applied command, or why not.
  // The first preset of that exact name (bytes, no case folding); parameters
  // it does not name go to their defaults.
  std::expected<std::uint64_t, std::string> load_preset(std::string_view name);
  std::expected<std::uint64_t, std::string> connect_cable(std::string_view from, std::string_view to,
                                                          std::uint8_t c, Source source);
  std::expected<std::uint64_t, std::string> disconnect_cable(std::string_view from, std::string_view to,
                                                             Source source);
  // Parameter values and the Sound document in one undoable step; a null
  // doc removes the document. From the editor (Source::Ui) the host hears
  // each value as an edit.
  std::expected<std::uint64_t, std::string> apply_doc(const std::map<std::string, double>& set,
                                                      nlohmann::json doc, std::string label, Source source);
  // The current Sound document; null when there is none.
  nlohmann::json doc_json();
  // The Sound document last sent to the audio side, or none. The shell hands
  // it, together with patch_matrix(), to every audio object it builds: the
  // channel delivers a document only once, so an object built after the last
  // change would otherwise play without one until the document changes again.
  std::optional<std::shared_ptr<const nlohmann::json>> sound_document();
  // Once per block on the audio thread, before processing: the newest matrix
  // and document sent since the last call. Takes no lock and never waits.
  AudioContext audio_context(const TransportSnapshot& transport);
  // At most n of the latest 2048 output samples, starting at a rising zero
  // crossing in the first half of them when there is one, so that a scope
  // drawn from successive calls stands still.
  std::vector<float> recent_values(std::size_t n) const;

  // ---- what the control socket reads ----
  // The number of the latest change event, the state revision the socket
  // shows (revision() is the last applied command, the socket's seq). It
  // moves only under the engine lock, with the state it numbers.
  std::uint64_t event_seq() const { return event_seq_.load(std::memory_order_acquire); }
  // Editors attached to this instance; the socket streams meter, transport
  // and scope only while it is above 0.
  std::uint64_t editor_count() const { return editor_count_.load(std::memory_order_acquire); }
  void raise_editor_count() { editor_count_.fetch_add(1, std::memory_order_acq_rel); }
  // Never below 0: a detach without an attach leaves the count alone.
  void lower_editor_count();
  // The state-extension hook as installed, or none: no product of this
  // build installs one. It counts only while not disabled.
  std::shared_ptr<StateExtHook> state_ext_hook() const { return state_ext_hook_.load(std::memory_order_acquire); }
  bool state_ext_enabled() const {
    return state_ext_hook() != nullptr && !state_ext_disabled_.load(std::memory_order_acquire);
  }
  void set_state_ext_disabled(bool disabled) { state_ext_disabled_.store(disabled, std::memory_order_release); }
  // The hook's limits, or the defaults where it is missing or disabled.
  StateExtLimits state_ext_limits() const;
  // Never null: without a product's own, one that declines every method.
  std::shared_ptr<ProductSocketExtension> product_socket_extension() const {
    return product_socket_extension_.load(std::memory_order_acquire);
  }
  // Only tests call this, before the instance is registered with the
  // socket: a product's hook and socket extension (a null extension keeps
  // the declining one).
  void install_state_ext_for_testing(std::shared_ptr<StateExtHook> hook,
                                     std::shared_ptr<ProductSocketExtension> extension);
  // Every change event from now on goes at once to every connection of the
  // hub as "plugin.state", its payload the event's JSON (null when it cannot
  // be written). Attaching again replaces the earlier broadcast listener.
  void attach_state_broadcast(std::shared_ptr<vrel::EventHub> hub);
  // For an instance with the state-extension hook: every change event from
  // now on goes to the link's change publisher, on the thread that made the
  // change. Attaching again replaces the earlier publisher listener.
  void attach_socket_link(std::shared_ptr<SocketLink> link);

  // ---- document commands ----
  // What a document command computes from: the state's parameter values
  // (as state_json), the Sound document and the count of changes of the
  // committed state, read under one lock.
  struct DocSnapshot {
    nlohmann::json state;
    nlohmann::json doc;
    std::uint64_t commits = 0;
  };
  DocSnapshot doc_snapshot();
  // Why apply_doc_at committed nothing: the committed state changed since
  // the snapshot (conflict), or the command was refused (the message).
  struct ApplyDocRefusal {
    bool conflict = false;
    std::string message;
  };
  // apply_doc, committed only while the committed state is still the one
  // the snapshot with `commits` saw, so that a change made meanwhile is not
  // overwritten by a document computed without it.
  std::expected<std::uint64_t, ApplyDocRefusal> apply_doc_at(std::uint64_t commits,
                                                              const std::map<std::string, double>& set,
                                                              nlohmann::json doc, std::string label, Source source);

  // ---- journal, groups and browse runs ----
  // A copy of the journal's state, read under the lock.
  JournalState journal_state();
  // Opens a command group: true, or false when one is open already.
  std::expected<bool, HostError> begin_group(std::optional<std::string_view> label);
  // Closes the open group, journaling its commands as one "group" row.
  std::expected<SeqRevision, HostError> end_group();
  // Loads the Sound the product's hook makes of the request, as a preview
  // or directly.
  std::expected<BrowseResult, HostError> load_sound_request(const LoadRequest& request);
  // Keeps the open browse run as one row; none without a run.
  std::expected<std::optional<SeqRevision>, HostError> browse_keep();
  // Delivers the change events queued under the lock (a group's overflow).
  void publish_group_change();
  // Whether a command group is open.
  bool group_open();
  // Abandons the open group; whether there was one.
  bool cancel_group();
  // Ends an open browse run by going back to its prev; whether there was one.
  bool browse_revert();
  // The open run's count and name; none without a run.
  std::optional<BrowseSummary> browse_summary();
  // Tells the product hook that the listed parameters may have changed.
  void notify_param_changes(std::span<const ParamChange> changes);

  // What the journal, groups, browse runs and marks use with the lock held.
  // Only a holder of the lock has an EngineLocked to hand in.
  using Locked = common::PoisonMutex<EngineLocked>::Guard;
  Locked lock_state();
  // The state the user hears: the open group's shadow, else the open run's
  // current state, else the committed state, with the live overlay over it.
  PluginState snapshot_state(const EngineLocked& locked) const;
  // Sends the state towards the audio side; the change event to deliver
  // once the lock is let go.
  ChangeEvent push_state_to_audio(EngineLocked& locked, Source source, std::optional<std::string> key);
  // The seq of the last applied row moved to `seq`.
  void set_applied_seq(std::uint64_t seq);
  // With a product table, brings a state into the product's form in place,
  // as a restore of the whole state does: its preset name cut to 256
  // characters. Without one it leaves the state alone.
  void state_ext_of(PluginState& state) const;

  // ---- Bookmarks and Branches ----
  // Each takes the lock itself. Without a product table and its hook the
  // lists stay empty, and setting or jumping to a Bookmark is an unknown
  // method.
  // The listing rows of every Branch, oldest first.
  std::vector<BranchRow> list_branches();
  // Saves the state right after row `seq` under the name (cut to 64
  // characters); on a seq that has a Bookmark already a name only relabels
  // it.
  std::expected<void, HostError> set_bookmark(std::uint64_t seq, std::optional<std::string_view> name);
  // Removes every Bookmark of that seq; none there is no error.
  void clear_bookmark(std::uint64_t seq);
  // Steps to the Bookmark's row while it is in the history, else restores
  // its saved state as a new row.
  std::expected<BookmarkJump, HostError> jump_to_bookmark(std::uint64_t seq);
  // Restores the Branch's state as a new row and removes the Branch.
  std::expected<SeqRevision, HostError> restore_branch(std::uint64_t id);
  // Forgets the parameter values the host posted and the engine has not
  // taken in yet: a loaded Sound replaces them.
  void clear_host_edits();

 private:
  using Inner = EngineLocked;
  using InnerGuard = common::PoisonMutex<Inner>::Guard;

  HostEngine(const ProductDescriptor& descriptor, PluginFormat format, std::vector<Preset> presets);

  InnerGuard lock_inner();
  // The service rows' values of `now` written over `preset`'s.
  void keep_service_rows(const std::map<std::string, double>& now, std::map<std::string, double>& preset) const;
  // The product's operations and "group", for an engine with a table.
  void register_product_commands(vrel::VrelStore<PluginState>& store);
  // From the journal with a product table, else the engine's own counts.
  History history_of(const Inner& inner) const;
  const ParamDesc* row_by_key(std::string_view key) const;
  const ParamDesc* row_by_index(std::uint32_t index) const;
  double row_default(std::string_view key) const;
  // Writes the voice count over the report row's value, for a product with
  // one.
  void lay_voice_report(PluginState& state) const;
  // The rows whose host values differ between the two states; never the
  // report row, whose value the host did not set.
  std::vector<std::uint32_t> host_changes(const std::map<std::string, double>& before,
                                          const std::map<std::string, double>& after) const;

  std::expected<std::uint64_t, std::string> apply_command(Inner& inner, std::string type, bool reversible,
                                                          nlohmann::json payload, Source source);
  std::expected<void, std::string> compact_journal(Inner& inner);
  struct Committed {
    std::uint64_t seq = 0;  // the applied command's
    ChangeEvent event;      // what the listeners heard
  };
  using PayloadOf = std::function<std::expected<nlohmann::json, std::string>(Inner&)>;
  using ValueMap = std::map<std::string, double, std::less<>>;
  // Tidies the live values and the open gestures after the command.
  using AfterCommit = std::function<void(ValueMap& live_values, ValueMap& gestures)>;
  // One reversible edit of the committed state: under the lock `payload_of`
  // builds the command's payload (or refuses, and nothing changes), the
  // edit is refused when the state it makes could not be saved and loaded
  // back, the command is applied, `after` tidies what the lock guards and the
  // new state goes to the audio object; the listeners hear of it once the
  // lock is let go.
  std::expected<Committed, std::string> commit_edit(std::string type, Source source, const PayloadOf& payload_of,
                                                    const AfterCommit& after = {});
  // Cuts the history to one state.replace record holding the payload.
  std::expected<void, std::string> reset_history(Inner& inner, nlohmann::json payload);
  // One row back (undo) or forward: through the journal when the engine
  // has a product table, else through the command store (undo_redo).
  std::expected<void, std::string> step_history(bool undo);
  std::expected<void, std::string> undo_redo(bool undo);
  // Tries the command on a copy of the state: an error when the state it
  // makes would save to more than kSavedStateLimit bytes.
  std::expected<void, std::string> check_saved_size(const Inner& inner, const std::string& type,
                                                    const nlohmann::json& payload, const AfterCommit& after) const;
  double current_param_value(const Inner& inner, std::string_view key) const;
  // push_state_to_audio for one parameter's change. `heard` is false when no
  // listener was there to hear it: the event is then not delivered.
  ChangeEvent publish_param(Inner& inner, const ParamDesc& row, Source source, bool& heard);
  void report_host_edits(const std::map<std::string, double>& before);
  void fan_out_change(const ChangeEvent& event);

  const ProductDescriptor& descriptor_;
  const std::span<const ParamDesc> rows_;
  // The row the descriptor names as its voice report; none without one.
  const ParamDesc* const voices_row_;
  const PluginFormat format_;
  const std::vector<Preset> presets_;
  const std::string instance_id_;
  // The store's reducers once more, for check_saved_size.
  const std::vector<std::unique_ptr<vrel::Reducer<PluginState>>> trial_reducers_;
  const std::shared_ptr<ProductTable> product_table_;
  // Set once by create, before the engine is handed out.
  std::shared_ptr<ProductHook> product_hook_;

  common::PoisonMutex<Inner> inner_;
  mutable common::PoisonMutex<std::string> host_name_;
  common::PoisonMutex<std::optional<HostEditNotifier>> host_notifier_;

  struct ListenerEntry {
    std::shared_ptr<Listener> handler;
    bool every_event = false;
    std::string owner;
  };
  common::PoisonMutex<std::vector<ListenerEntry>> listeners_;
  common::PoisonMutex<std::vector<ChangeEvent>> pending_events_;
  common::PoisonMutex<int> delivery_;

  // Set by the first listener; until then no change event needs the state.
  std::atomic<bool> listening_{false};
  std::atomic<std::uint64_t> revision_{0};
  std::atomic<std::shared_ptr<StateExtHook>> state_ext_hook_;
  std::atomic<bool> state_ext_disabled_{false};
  std::atomic<std::shared_ptr<ProductSocketExtension>> product_socket_extension_{
      std::make_shared<ProductSocketExtension>()};
  std::atomic<std::uint64_t> event_seq_{0};
  std::atomic<std::uint64_t> socket_port_{0};
  std::atomic<std::uint64_t> editor_count_{0};

  const std::shared_ptr<SharedParamValues> values_;
  // Values the host posted during processing, one slot per row: a newer
  // value replaces an older one, so nothing is lost and a state read sees
  // the latest.
  std::unique_ptr<std::atomic<double>[]> posted_values_;
  std::unique_ptr<std::atomic<bool>[]> posted_flags_;
  // Held while posted values are handed on: a reader on another thread
  // waits until a value whose flag was taken has reached the state, instead
  // of reading the value before it. Recursive, as a listener may read back.
  std::recursive_mutex refresh_mutex_;

  common::BoundedChannel<PatchMatrix> matrix_channel_{kMatrixChannelCapacity};
  common::BoundedChannel<std::shared_ptr<const nlohmann::json>> document_channel_{kDocumentChannelCapacity};
  common::BoundedChannel<std::uint32_t> note_channel_{kNoteChannelCapacity};

  std::array<std::atomic<float>, kRecentSlots> recent_{};
  std::atomic<std::uint64_t> recent_position_{0};
  std::atomic<float> meter_in_{0.0f};
  std::atomic<float> meter_out_{0.0f};
  std::atomic<std::uint32_t> voices_{0};
  std::atomic<std::int32_t> step_{-1};
  std::atomic<std::uint8_t> seq_flag_{0};

  // ---- editor hello and reports ----
  common::PoisonMutex<TransportSnapshot> transport_;

  // ---- host event hand-offs ----
  common::PoisonMutex<std::vector<HostEvent>> pending_host_events_;
  mutable common::PoisonMutex<std::shared_ptr<FilePicker>> file_picker_;
  common::PoisonMutex<std::shared_ptr<const HostEventCallback>> host_event_callback_;
  common::PoisonMutex<FileTokenList> file_tokens_;
  SampleLibrary sample_library_;

  // ---- document commands ----
  // apply_doc, and with `commits` only while the committed state has not
  // changed since.
  std::expected<std::uint64_t, ApplyDocRefusal> apply_doc_checked(std::optional<std::uint64_t> commits,
                                                                   const std::map<std::string, double>& set,
                                                                   nlohmann::json doc, std::string label,
                                                                   Source source);
};

}  // namespace host
