/*
 * Holds one plugin instance's state behind the `inner_` lock and carries changes from the editor,
 * the host or a restore to the command store, the audio side and the listeners. A change is
 * applied and published under that lock, which yields a ChangeEvent; the event is delivered after
 * the lock is released, because a listener may call back into the engine. Host values arrive
 * through atomics and are taken into the state later by refresh_ext_state. The take_ functions and
 * the feedback setters at the end work on atomics and channels and do not take `inner_`.
 */
#include "host/host_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "common/log.h"
#include "common/sample_store.h"
#include "common/text.h"
#include "common/ulid.h"
#include "host/host_reducers.h"
#include "host/journal.h"
#include "host/param_normalized.h"
#include "host/session_store.h"

namespace host {
namespace {

constexpr std::string_view kEngineTarget = "trelk_plugin_host::engine";
constexpr std::size_t kPresetNameLimit = 256;

// The engines this thread is delivering change events for, innermost last.
thread_local std::vector<const HostEngine*> t_delivery_stack;

// A poisoned lock means an earlier failure left the engine half-changed;
// going on could corrupt what the host saves.
[[noreturn]] void poisoned(std::string_view what) {
  common::log_error(kEngineTarget, "a lock of the host engine is poisoned", {{"lock", what}});
  std::fprintf(stderr, "host engine: the %.*s lock is poisoned\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// For locks whose data the engine cannot do without. Where a loss can be borne, as with queued
// events or the file picker slot, the caller tests was_poisoned itself and carries on. The
// returned guard keeps the lock until the caller lets it go.
template <class T>
typename common::PoisonMutex<T>::Guard lock_or_die(common::PoisonMutex<T>& mutex, std::string_view what) {
  auto guard = mutex.lock();
  if (guard.was_poisoned()) {
    poisoned(what);
  }
  return guard;
}

struct CommandTypeRow {
  std::string_view type;
  bool reversible;
};

// state.replace is the one row that cannot be undone: replace_state starts the history afresh
// after it.
constexpr CommandTypeRow kCommandTypes[] = {
    {"param.set", true},     {"preset.load", true},      {"preset.name", true}, {"state.replace", false},
    {"cable.connect", true}, {"cable.disconnect", true}, {"doc.apply", true},
};

// Every row's value, the row's default where the state names none.
nlohmann::json param_values_json(std::span<const ParamDesc> rows, const PluginState& snapshot) {
  nlohmann::json values = nlohmann::json::object();
  for (const ParamDesc& row : rows) {
    const auto it = snapshot.params.find(row.key);
    values[row.key] = it != snapshot.params.end() ? it->second : row.default_value;
  }
  return values;
}

}  // namespace

// ---- SharedParamValues ---------------------------------------------------------

namespace {

// Gives each list a range of revisions of its own: the first starts at 1 << 32, the second at 2 <<
// 32. A reader that remembers a revision then sees a difference when it is handed another engine's
// list, as long as fewer than 2^32 stores were made to the first.
std::uint64_t first_revision() {
  static std::atomic<std::uint64_t> lists{0};
  return (lists.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
}

}  // namespace

// One word more than count / 64 is allocated, so that a count that is no multiple of 64 has room
// for its last bits: 65 values need words 0 and 1. With exactly 64 values word 1 holds no value's
// bit.
SharedParamValues::SharedParamValues(std::size_t count)
    : count_(count),
      values_(std::make_unique<std::atomic<double>[]>(count)),
      stored_(std::make_unique<std::atomic<std::uint64_t>[]>(count / 64 + 1)),
      revision_(first_revision()) {
  // With the bits set from the start, the first take_stored of a word reports its values as new
  // even if nothing was stored since. Bits beyond the last value are set as well; they name no
  // parameter, and value() gives 0.0 for such an index.
  for (std::size_t word = 0; word <= count / 64; ++word) stored_[word].store(~std::uint64_t{0}, std::memory_order_relaxed);
}

double SharedParamValues::value(std::uint32_t index) const {
  return index < count_ ? values_[index].load(std::memory_order_relaxed) : 0.0;
}

// Reads and clears the word in one exchange, so a store made at the same moment is either in this
// result or left for the next call. The acquire pairs with the release in store(): a reader that
// sees a bit also sees the value written before it. A word past the end gives 0.
std::uint64_t SharedParamValues::take_stored(std::size_t word) {
  return word <= count_ / 64 ? stored_[word].exchange(0, std::memory_order_acquire) : 0;
}

// The value goes in first, then its bit, then the revision. With the bit first, a reader could
// clear it, read the old value and never learn of the new one. Index 70 sets bit 6 of word 1.
void SharedParamValues::store(std::size_t index, double v) {
  if (index < count_) {
    values_[index].store(v, std::memory_order_relaxed);
    stored_[index / 64].fetch_or(std::uint64_t{1} << (index % 64), std::memory_order_release);
    revision_.fetch_add(1, std::memory_order_release);
  }
}

// ---- construction ---------------------------------------------------------------

std::shared_ptr<HostEngine> HostEngine::create(const ProductDescriptor& descriptor, PluginFormat format,
                                               std::vector<Preset> presets) {
  std::shared_ptr<HostEngine> engine(new HostEngine(descriptor, format, std::move(presets)));
  // Asked once, with the engine already shared, so that the hook can hold
  // it; nothing else sees the engine before this.
  if (engine->product_table_) engine->product_hook_ = engine->product_table_->make_hook(engine);
  return engine;
}

// trial_reducers_ is a second set of reducers beside the ones registered with the store, so that
// check_saved_size can try a command on a copy of the state without touching the store.
HostEngine::HostEngine(const ProductDescriptor& descriptor, PluginFormat format, std::vector<Preset> presets)
    : descriptor_(descriptor),
      rows_(descriptor.params()),
      voices_row_(descriptor.voices_report_key.empty() ? nullptr : find_param_row(rows_, descriptor.voices_report_key)),
      format_(format),
      presets_(std::move(presets)),
      instance_id_(common::Ulid::new_ulid().to_lower_string()),
      trial_reducers_(make_host_reducers(descriptor)),
      product_table_(lookup_product_table(descriptor.id)),
      inner_(PluginState::initial(descriptor)),
      values_(std::make_shared<SharedParamValues>(rows_.size())),
      posted_values_(std::make_unique<std::atomic<double>[]>(rows_.size())),
      posted_flags_(std::make_unique<std::atomic<bool>[]>(rows_.size())),
      sample_library_(common::samples_store_dir()) {
  for (const ParamDesc& row : rows_) {
    values_->store(row.id, row.default_value);
  }
  auto inner = inner_.lock();
  // Types and reducers are registered before the engine is handed out by create(), so no command
  // can reach a store that does not know it yet.
  for (const CommandTypeRow& t : kCommandTypes) {
    inner->store.register_command_type(vrel::CommandTypeSpec{vrel::CommandType{std::string(t.type)}, t.reversible, false});
  }
  register_host_reducers(inner->store, descriptor_);
  if (product_table_) register_product_commands(inner->store);

  const PluginState initial = inner->store.state();
  for (const ParamDesc& row : rows_) {
    const auto it = initial.params.find(row.key);
    values_->store(row.id, it != initial.params.end() ? it->second : row_default(row.key));
  }
  // The audio side gets the first matrix and document at once. What was sent is remembered,
  // because push_state_to_audio compares with it; otherwise an unrelated first edit could send
  // them again.
  inner->last_matrix = host::patch_matrix(descriptor_.outputs, descriptor_.inputs, initial.cables);
  (void)matrix_channel_.try_send(PatchMatrix(inner->last_matrix));
  if (initial.ext.is_object() && initial.ext.contains("doc")) {
    inner->last_document = std::make_shared<const nlohmann::json>(initial.ext["doc"]);
    (void)document_channel_.try_send(std::shared_ptr<const nlohmann::json>(inner->last_document));
  }
}

HostEngine::~HostEngine() = default;

void HostEngine::register_product_commands(vrel::VrelStore<PluginState>& store) {
  // A product operation never takes one of these over.
  constexpr std::string_view kBuiltIn[] = {"group",         "param.set",     "preset.load",     "preset.name",
                                           "state.replace", "cable.connect", "cable.disconnect"};
  for (const ProductOp& op : product_table_->operations()) {
    if (std::find(std::begin(kBuiltIn), std::end(kBuiltIn), op.name) != std::end(kBuiltIn)) continue;
    store.register_command_type(vrel::CommandTypeSpec{vrel::CommandType{op.name}, op.reversible, false});
    store.register_reducer(make_product_op_reducer(op));
  }
  // Registered only with a product table, since the group reducer takes that table. The name is in
  // the list above, so the loop has left it free.
  store.register_command_type(vrel::CommandTypeSpec{vrel::CommandType{"group"}, true, false});
  store.register_reducer(make_group_reducer(descriptor_, product_table_));
}

// ---- small accessors -----------------------------------------------------------

HostEngine::InnerGuard HostEngine::lock_inner() { return lock_or_die(inner_, "engine"); }

HostEngine::Locked HostEngine::lock_state() { return lock_inner(); }

JournalLimits HostEngine::journal_limits() const {
  return product_table_ ? product_table_->limits() : JournalLimits{};
}

void HostEngine::set_applied_seq(std::uint64_t seq) { revision_.store(seq, std::memory_order_release); }

// Drops host values that were posted but not yet taken into the state. posted_values_ may keep old
// numbers, as they are read only behind a raised flag; what values_ already holds is not taken
// back.
void HostEngine::clear_host_edits() {
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    posted_flags_[index].store(false, std::memory_order_release);
  }
}

// Without a product table the counts kept by apply_command and undo_redo are the answer. With one
// they are worked out from the journal and the store's entries.
History HostEngine::history_of(const Inner& inner) const {
  if (!product_table_) return inner.history;
  return journal_history(inner.journal, inner.store.history(), product_table_->limits());
}

// The temporary guard lives until the end of the full expression, so the copy is finished before
// the lock is released. The other one-line getters over lock_inner rely on the same rule.
JournalState HostEngine::journal_state() { return lock_inner()->journal; }

void HostEngine::notify_param_changes(std::span<const ParamChange> changes) {
  if (!product_table_ || !product_hook_) return;
  for (const ParamChange& change : changes) product_hook_->param_changed(*this, change);
}

void HostEngine::set_host_name(std::string name) { *lock_or_die(host_name_, "host name") = std::move(name); }

std::string HostEngine::host_name() const {
  return *lock_or_die(host_name_, "host name");
}

const ParamDesc* HostEngine::row_by_key(std::string_view key) const { return find_param_row(rows_, key); }

// A row is given out only if it sits at the index equal to its id. The per-parameter arrays are
// indexed by either number, so the two must name the same parameter.
const ParamDesc* HostEngine::row_by_index(std::uint32_t index) const {
  if (index < rows_.size() && rows_[index].id == index) {
    return &rows_[index];
  }
  return nullptr;
}

double HostEngine::row_default(std::string_view key) const {
  const ParamDesc* row = row_by_key(key);
  return row != nullptr ? row->default_value : 0.0;
}

double HostEngine::param_to_normalized(std::uint32_t index, double plain) const {
  return host::param_to_normalized(rows_, index, plain);
}

double HostEngine::param_from_normalized(std::uint32_t index, double normalized) const {
  return host::param_from_normalized(rows_, index, normalized);
}

// ---- listeners and notification --------------------------------------------------

void HostEngine::add_listener(Listener handler, bool every_event, std::string_view owner) {
  // Raised before the entry goes in: set_param and end_param_gesture deliver their events only
  // while this flag is up, so raising it later could leave a registered listener without a change.
  listening_.store(true, std::memory_order_release);
  auto listeners = lock_or_die(listeners_, "listener list");
  ListenerEntry entry{std::make_shared<Listener>(std::move(handler)), every_event, std::string(owner)};
  // A named owner has one listener: registering again replaces it in place and keeps its turn in
  // the delivery order. Listeners without an owner are not matched and simply add up.
  if (!owner.empty()) {
    for (ListenerEntry& existing : *listeners) {
      if (existing.owner == owner) {
        existing = std::move(entry);
        return;
      }
    }
  }
  listeners->push_back(std::move(entry));
}

// Delivers the event, then whatever the listeners caused meanwhile. If this thread is already
// delivering for this engine the event is queued, since sending it at once would enter the
// delivery lock again and show some listeners the newer change first. Example: a listener makes an
// edit while hearing event 5; event 6 waits in pending_events_, and the outer call sends it once 5
// has reached everyone.
void HostEngine::notify_change(const ChangeEvent& event) {
  if (std::find(t_delivery_stack.begin(), t_delivery_stack.end(), this) != t_delivery_stack.end()) {
    auto pending = pending_events_.lock();
    if (!pending.was_poisoned()) {
      pending->push_back(event);
    }
    return;
  }
  // The stack names engines rather than being a plain flag, so a listener of one engine may change
  // another engine and have that change delivered at once.
  t_delivery_stack.push_back(this);
  fan_out_change(event);
  while (true) {
    std::vector<ChangeEvent> batch;
    {
      auto pending = pending_events_.lock();
      if (pending.was_poisoned()) {
        break;
      }
      // Taken out under the lock but sent without it, because a listener may queue further events.
      // These are met in the next round, and the loop ends when a round finds none.
      batch.swap(*pending);
    }
    if (batch.empty()) {
      break;
    }
    for (const ChangeEvent& queued : batch) {
      fan_out_change(queued);
    }
  }
  t_delivery_stack.erase(std::find(t_delivery_stack.begin(), t_delivery_stack.end(), this));
}

void HostEngine::fan_out_change(const ChangeEvent& event) {
  // Held for the whole fan-out, so that two threads cannot mix their deliveries: one event reaches
  // its listeners before the next one starts.
  auto delivery = lock_or_die(delivery_, "delivery");
  // A copy, so the list's lock is free while handlers run and a handler may add a listener. Such a
  // listener first hears the next event. The shared pointer keeps a handler alive even if its
  // owner replaces it during the call.
  std::vector<ListenerEntry> listeners = *lock_or_die(listeners_, "listener list");
  for (const ListenerEntry& listener : listeners) {
    if (listener.every_event || event.deliver_to_all) {
      (*listener.handler)(event);
    }
  }
}

void HostEngine::set_host_notifier(HostEditNotifier notifier) {
  auto slot = lock_or_die(host_notifier_, "host edit listener");
  slot->reset();
  *slot = std::move(notifier);
}

// notify_host_edit holds this same lock during its call, so a clear from another thread waits for
// a running notification, and the old notifier is not called after this returns.
void HostEngine::clear_host_notifier() { lock_or_die(host_notifier_, "host edit listener")->reset(); }

void HostEngine::notify_host_edit(const HostEdit& edit) {
  // The lock stays held while the notifier runs, so the notifier must not set or clear itself from
  // inside the call.
  auto slot = lock_or_die(host_notifier_, "host edit listener");
  if (*slot) {
    (**slot)(edit);
  }
}

// ---- command application ---------------------------------------------------------

std::expected<std::uint64_t, std::string> HostEngine::apply_command(Inner& inner, std::string type,
                                                                    bool reversible, nlohmann::json payload,
                                                                    Source source) {
  // With a product table the journal takes the whole command. The counting and compaction below
  // serve only products without one.
  if (product_table_) {
    auto journaled = Journal::apply_command(*this, inner, std::move(type), std::move(payload), reversible, source);
    if (!journaled) return std::unexpected(host_error_text(journaled.error()));
    return *journaled;
  }
  // Compacting comes before the new command because it sets the undo count to 0; done afterwards,
  // it would take away the undo of the edit just made.
  if (inner.store.history().size() >= kCompactAt) {
    (void)compact_journal(inner);
  }
  auto outcome = inner.store.apply(
      make_journal_entry(std::move(type), reversible, std::move(payload), source_participant_id(source)));
  // A rejected command, or one awaiting confirmation, leaves the sequence number, commits and the
  // counts alone. A reversible one also ends the redo chain; an irreversible one leaves the counts
  // to its caller, as replace_state shows.
  if (auto* applied = std::get_if<vrel::Applied>(&outcome)) {
    revision_.store(applied->entry.seq, std::memory_order_release);
    inner.commits += 1;
    if (reversible) {
      inner.history.undo += 1;
      inner.history.redo = 0;
    }
    return applied->entry.seq;
  }
  if (auto* rejected = std::get_if<vrel::Rejected>(&outcome)) {
    return std::unexpected("rejected: " + vrel::debug_text(rejected->error));
  }
  return std::unexpected(std::string("command awaits confirmation"));
}

std::expected<std::uint64_t, std::string> HostEngine::apply_command(std::string type, nlohmann::json params,
                                                                    bool reversible, Source source) {
  ChangeEvent event;
  std::uint64_t seq = 0;
  {
    // The size check, the command and the push share one hold of the lock, so no other edit can
    // come between the state that was checked and the state that is committed.
    auto inner = lock_inner();
    if (auto fits = check_saved_size(*inner, type, params, {}); !fits) return std::unexpected(std::move(fits.error()));
    auto applied = apply_command(*inner, std::move(type), reversible, std::move(params), source);
    if (!applied) return std::unexpected(std::move(applied.error()));
    seq = *applied;
    event = push_state_to_audio(*inner, source, std::nullopt);
  }
  // Sent only with the lock released, since listeners may ask the engine for its state, which
  // locks `inner_` again.
  notify_change(event);
  if (product_table_) publish_group_change();
  return seq;
}

std::expected<HostEngine::Committed, std::string> HostEngine::commit_edit(std::string type, Source source,
                                                                         const PayloadOf& payload_of,
                                                                         const AfterCommit& after) {
  Committed committed;
  {
    // payload_of runs under the lock and so builds the command from the very state it is applied
    // to. If it fails, nothing has been changed.
    auto inner = lock_inner();
    auto payload = payload_of(*inner);
    if (!payload) {
      return std::unexpected(std::move(payload.error()));
    }
    if (auto fits = check_saved_size(*inner, type, *payload, after); !fits) {
      return std::unexpected(std::move(fits.error()));
    }
    auto applied = apply_command(*inner, std::move(type), true, std::move(*payload), source);
    if (!applied) {
      return std::unexpected(applied.error());
    }
    committed.seq = *applied;
    // Runs after the commit but before the push, so the values and the event published below
    // already show the changed live values and gestures.
    if (after) after(inner->live_values, inner->gestures);
    committed.event = push_state_to_audio(*inner, source, std::nullopt);
  }
  notify_change(committed.event);
  return committed;
}

// Plays the command on a copy of the state and measures what saving it would take. An edit that
// goes over is refused before it enters the history, because restore_state turns away any state
// above the same limit.
std::expected<void, std::string> HostEngine::check_saved_size(const Inner& inner, const std::string& type,
                                                              const nlohmann::json& payload,
                                                              const AfterCommit& after) const {
  const auto reducer = std::find_if(trial_reducers_.begin(), trial_reducers_.end(),
                                    [&](const auto& r) { return r->command_type().text == type; });
  // A type without a trial reducer is not measured and passes.
  if (reducer == trial_reducers_.end()) {
    return {};
  }
  PluginState trial = inner.store.state();
  vrel::CommittedEntry entry;
  entry.entry.type_ = type;
  entry.entry.payload = payload;
  if (!(*reducer)->apply(trial, entry)) {
    return {};  // the store refuses it with its own reason
  }
  // The live values are laid over the trial state just as snapshot_state does it. `after` works on
  // copies here and on the real maps in commit_edit, so it must bear being run twice for one edit.
  ValueMap live = inner.live_values;
  ValueMap gestures = inner.gestures;
  if (after) after(live, gestures);
  for (const auto& [key, value] : live) {
    trial.params[key] = value;
  }
  const auto bytes = save_state_with_session(instance_id_, std::move(trial));
  // Only a size above the limit is a refusal; if the bytes could not be made at all, the command
  // passes.
  if (bytes && bytes->size() > kSavedStateLimit) {
    return std::unexpected(fmt::format("refused: the saved state would be {} bytes, more than the {} byte limit",
                                       bytes->size(), kSavedStateLimit));
  }
  return {};
}

// Compacts the store into one state.replace entry and sets both counts to 0 to match, as there is
// no earlier step left to return to. If the store refuses, the counts stay as they were.
std::expected<void, std::string> HostEngine::reset_history(Inner& inner, nlohmann::json payload) {
  auto compacted = inner.store.compact(make_journal_entry("state.replace", false, std::move(payload), "host"));
  if (!compacted) {
    return std::unexpected(compacted.error().message());
  }
  inner.history.undo = 0;
  inner.history.redo = 0;
  return {};
}

std::expected<void, std::string> HostEngine::compact_journal(Inner& inner) {
  if (product_table_) {
    Journal::compact(*this, inner, 0);
    return {};
  }
  // The committed state is used rather than snapshot_state, so the values of a drag still in
  // progress do not slip into the history.
  auto reset = reset_history(inner, nlohmann::json{{"state", inner.store.state().to_json_value()}});
  if (!reset) {
    return reset;
  }
  // The count is the threshold, not the list's length: the message marks
  // the rule that fired.
  common::log_info(kEngineTarget, fmt::format("journal compacted at {} commands", kCompactAt));
  return {};
}

std::expected<void, std::string> HostEngine::undo() { return step_history(true); }
std::expected<void, std::string> HostEngine::redo() { return step_history(false); }

std::expected<void, std::string> HostEngine::step_history(bool undo) {
  // With a product table the journal is stepped, not the store alone.
  if (product_table_) {
    return Journal::step(*this, *product_table_, undo ? StepDirection::Undo : StepDirection::Redo, 1);
  }
  return undo_redo(undo);
}

std::expected<void, std::string> HostEngine::undo_redo(bool undo) {
  std::map<std::string, double> before;
  ChangeEvent event;
  {
    auto inner = lock_inner();
    // Two views are taken. `before` is what was heard, live values included, and later tells the
    // host what moved; committed_before is the store alone and shows what the step itself changed.
    before = snapshot_state(*inner).params;
    const std::map<std::string, double> committed_before = inner->store.state().params;
    auto stepped = undo ? inner->store.undo() : inner->store.redo();
    if (!stepped) {
      return std::unexpected(stepped.error().message());
    }
    inner->commits += 1;
    History& h = inner->history;
    if (undo) {
      h.undo = h.undo > 0 ? h.undo - 1 : 0;
      h.redo += 1;
    } else {
      h.redo = h.redo > 0 ? h.redo - 1 : 0;
      h.undo += 1;
    }
    // A live value lies over the committed one and would hide the step's result. If undo takes a
    // parameter from 0.5 back to 0.2 while a live 0.7 covers it, the 0.7 has to go for 0.2 to be
    // heard. Live values of parameters the step left alone stay.
    for (const auto& [key, value] : inner->store.state().params) {
      const auto it = committed_before.find(key);
      if (it == committed_before.end() || !(it->second == value)) {
        const auto live = inner->live_values.find(key);
        if (live != inner->live_values.end()) {
          inner->live_values.erase(live);
        }
      }
    }
    if (inner->store.history().size() >= kCompactAt) {
      (void)compact_journal(*inner);
    }
    event = push_state_to_audio(*inner, undo ? Source::Undo : Source::Redo, std::nullopt);
  }
  notify_change(event);
  // Comes after the lock is released, because it reads the state through current_state, which
  // locks again, and then calls out to the host.
  report_host_edits(before);
  return {};
}

// The voice report row is taken out: its value is a reading of the voice count, not an edit for
// the host to hear of.
std::vector<std::uint32_t> HostEngine::host_changes(const std::map<std::string, double>& before,
                                                    const std::map<std::string, double>& after) const {
  std::vector<std::uint32_t> changed = changed_param_indices(rows_, product_table_.get(), before, after);
  if (voices_row_ != nullptr) std::erase(changed, voices_row_->id);
  return changed;
}

// Compares `before` with a fresh reading, so host values taken in by current_state count too.
// Begin, Perform and End frame each parameter as one complete edit; a parameter the state does not
// name is sent at its row's default.
void HostEngine::report_host_edits(const std::map<std::string, double>& before) {
  const PluginState now = current_state();
  for (const std::uint32_t index : host_changes(before, now.params)) {
    const ParamDesc& row = rows_[index];
    const auto it = now.params.find(row.key);
    const double exact = param_to_normalized(row.id, it != now.params.end() ? it->second : row.default_value);
    notify_host_edit({HostEditKind::Begin, row.id, 0.0});
    notify_host_edit({HostEditKind::Perform, row.id, exact});
    notify_host_edit({HostEditKind::End, row.id, 0.0});
  }
}

void HostEngine::report_changes_to_host(const PluginState& old_state, const PluginState& new_state) {
  const auto changed = host_changes(old_state.params, new_state.params);
  if (changed.empty()) {
    return;
  }
  // Beyond a handful the host re-reads everything at once rather than
  // getting an edit per parameter.
  if (changed.size() >= 5) {
    // Four changed parameters still go out as twelve separate notifications; with the fifth it
    // becomes this one event.
    emit_host_event(HostEvent{kHostEventParamsChanged, {}});
    return;
  }
  for (const std::uint32_t index : changed) {
    const ParamDesc* row = row_by_index(index);
    if (row == nullptr) {
      continue;
    }
    const auto it = new_state.params.find(row->key);
    const double value = it != new_state.params.end() ? it->second : row->default_value;
    notify_host_edit({HostEditKind::Begin, row->id, 0.0});
    notify_host_edit({HostEditKind::Perform, row->id, param_to_normalized(row->id, value)});
    notify_host_edit({HostEditKind::End, row->id, 0.0});
  }
}

void HostEngine::file_picker_install(std::shared_ptr<FilePicker> picker) {
  // A poisoned slot costs only the picker: installing does nothing and file_picker() gives null,
  // where lock_or_die would end the process.
  auto slot = file_picker_.lock();
  if (slot.was_poisoned()) {
    return;
  }
  *slot = std::move(picker);
}

std::shared_ptr<FilePicker> HostEngine::file_picker() const {
  auto slot = file_picker_.lock();
  if (slot.was_poisoned()) {
    return nullptr;
  }
  // The caller gets a share of its own, so a picker replaced meanwhile lives on until that caller
  // is done with it.
  return *slot;
}

// The state as it is heard: an open group's shadow goes before an open run's Sound, and that
// before the store, with the live values on top. Needs the lock held by the caller.
// current_param_value has to follow the same order.
PluginState HostEngine::snapshot_state(const Inner& inner) const {
  PluginState snapshot = inner.group    ? inner.group->shadow
                         : inner.browse ? inner.browse->current
                                        : inner.store.state();
  for (const auto& [key, value] : inner.live_values) {
    snapshot.params[key] = value;
  }
  return snapshot;
}

PluginState HostEngine::current_state() {
  // Host values still waiting are taken in first, and before the lock, because refresh_ext_state
  // goes through set_param, which takes the lock itself.
  refresh_ext_state();
  auto inner = lock_inner();
  return snapshot_state(*inner);
}

PluginState HostEngine::reported_state() {
  PluginState state = current_state();
  lay_voice_report(state);
  return state;
}

HostEngine::RevisionedState HostEngine::current_state_with_revision() {
  refresh_ext_state();
  auto inner = lock_inner();
  // Events get their number under this same lock, so the number and the state belong together: a
  // caller can pass over events up to this number and apply the later ones.
  RevisionedState taken{event_seq_.load(std::memory_order_acquire), snapshot_state(*inner)};
  lay_voice_report(taken.state);
  return taken;
}

void HostEngine::lay_voice_report(PluginState& state) const {
  if (voices_row_ == nullptr) return;
  // Stored one above the count; 0 means no block has reported yet, so
  // nothing has sounded.
  const std::uint32_t stored = voices_reported();
  // A stored 1 is a reported count of 0, and a stored 6 means 5 voices. The clamp then keeps the
  // count within the row's range.
  const double count = stored == 0 ? 0.0 : static_cast<double>(stored - 1);
  state.params.insert_or_assign(voices_row_->key, param_clamp(*voices_row_, count));
}

nlohmann::json HostEngine::state_json() {
  // Host values still waiting are not taken in here, so the result may lag behind values_ until
  // the next refresh.
  auto inner = lock_inner();
  return param_values_json(rows_, snapshot_state(*inner));
}

HostEngine::DocSnapshot HostEngine::doc_snapshot() {
  auto inner = lock_inner();
  PluginState snapshot = snapshot_state(*inner);
  DocSnapshot taken;
  taken.state = param_values_json(rows_, snapshot);
  if (snapshot.ext.is_object()) {
    if (const auto doc = snapshot.ext.find("doc"); doc != snapshot.ext.end()) {
      // Moved out of the local snapshot, which is why the parameter values had to be read from it
      // before this.
      taken.doc = std::move(*doc);
    }
  }
  taken.commits = inner->commits;
  return taken;
}

History HostEngine::history() {
  auto inner = lock_inner();
  return history_of(*inner);
}

std::size_t HostEngine::history_length() { return lock_inner()->store.history().size(); }

std::vector<vrel::CommittedEntry> HostEngine::applied_commands() { return lock_inner()->store.history(); }

// ---- parameters ---------------------------------------------------------------

double HostEngine::current_param_value(const Inner& inner, std::string_view key) const {
  // Looks in the order snapshot_state lays things down, so a single value agrees with the whole
  // state, but without copying that state. A key found nowhere falls back to its row's default, or
  // to 0.0 without a row.
  if (const auto live = inner.live_values.find(key); live != inner.live_values.end()) {
    return live->second;
  }
  // What the user hears: an open group's shadow, an open run's Sound.
  const auto& params = inner.group    ? inner.group->shadow.params
                       : inner.browse ? inner.browse->current.params
                                      : inner.store.state().params;
  if (const auto it = params.find(std::string(key)); it != params.end()) {
    return it->second;
  }
  return row_default(key);
}

std::expected<std::uint64_t, std::string> HostEngine::set_param(std::string_view key, double value,
                                                                Source source) {
  const ParamDesc* row = row_by_key(key);
  if (row == nullptr) {
    return std::unexpected(fmt::format("unknown param {}", key));
  }
  const double v = param_clamp(*row, value);
  ChangeEvent event;
  bool heard = false;
  std::optional<std::string> refusal;
  {
    auto inner = lock_inner();
    const double prev = current_param_value(*inner, key);
    // Compared in normalized form, so two plain values that come out as the same normalized number
    // count as no change and leave no command in the history.
    if (normalized_for_param(product_table_.get(), *row, v) == normalized_for_param(product_table_.get(), *row, prev)) {
      return revision();
    }
    const bool in_gesture = inner->gestures.contains(key);
    if (source == Source::Host && in_gesture) {
      // The editor holds this parameter; the host's value gives way.
      return revision();
    }
    // A value set into the report row is no edit to undo: it is kept live,
    // as the host's are, and every read shows the voice count over it.
    if (source == Source::Host || (source == Source::Ui && in_gesture) || row == voices_row_) {
      inner->live_values.insert_or_assign(std::string(key), v);
    } else {
      // `prev` is the value heard until now, so it may be a live value that was never committed
      // itself.
      auto applied = apply_command(*inner, "param.set", true,
                                   nlohmann::json{{"key", key}, {"value", v}, {"prev", prev}}, source);
      if (!applied) {
        refusal = std::move(applied.error());
      } else if (const auto live = inner->live_values.find(key); live != inner->live_values.end()) {
        // The committed value takes over. A live one left in place would cover it, and the edit
        // would not be heard.
        inner->live_values.erase(live);
      }
    }
    if (!refusal) event = publish_param(*inner, *row, source, heard);
  }
  if (refusal) {
    // A group that overflowed on this edit queued its change under the lock.
    if (product_table_) publish_group_change();
    return std::unexpected(std::move(*refusal));
  }
  // `heard` is false when no listener was ever added; the event then carries no state and must not
  // be delivered.
  if (heard) notify_change(event);
  // A command a group took queues its change under the lock.
  if (product_table_) publish_group_change();
  // The host would record the report row's value as automation.
  if (source == Source::Ui && row != voices_row_) {
    // Only Perform is sent here; Begin and End come from the gesture functions that frame the
    // drag.
    notify_host_edit({HostEditKind::Perform, row->id, param_to_normalized(row->id, v)});
  }
  // The committed sequence number, as on every other path: the editor pairs
  // it with the seq of the state events it gets.
  return event.seq;
}

// Remembers the value at the start, which end_param_gesture records as `prev`, so a whole drag
// becomes one undo step. Beginning again while the gesture is open keeps the first start value and
// returns false.
std::expected<bool, std::string> HostEngine::begin_param_gesture(std::string_view key) {
  const ParamDesc* row = row_by_key(key);
  if (row == nullptr) {
    return std::unexpected(fmt::format("unknown param {}", key));
  }
  bool opened = false;
  {
    auto inner = lock_inner();
    if (!inner->gestures.contains(key)) {
      inner->gestures.emplace(std::string(key), current_param_value(*inner, key));
      opened = true;
    }
  }
  notify_host_edit({HostEditKind::Begin, row->id, 0.0});
  return opened;
}

std::expected<void, std::string> HostEngine::end_param_gesture(std::string_view key) {
  const ParamDesc* row = row_by_key(key);
  if (row == nullptr) {
    return std::unexpected(fmt::format("unknown param {}", key));
  }
  std::optional<ChangeEvent> event;
  bool heard = false;
  std::optional<std::string> refusal;
  {
    auto inner = lock_inner();
    const auto open = inner->gestures.find(key);
    if (open != inner->gestures.end()) {
      const double start = open->second;
      // Closed before the command is tried, so the gesture is over even if the command is refused.
      // A drag from 0.2 through 0.3 to 0.6 leaves one param.set with value 0.6 and prev 0.2.
      inner->gestures.erase(open);
      const double now = current_param_value(*inner, key);
      const float a = normalized_for_param(product_table_.get(), *row, now);
      const float b = normalized_for_param(product_table_.get(), *row, start);
      // A drag that comes back to its start makes no command, while a NaN on either side counts as
      // a change. The report row is not committed even if it moved.
      if ((a != b || std::isnan(a) || std::isnan(b)) && row != voices_row_) {
        auto applied = apply_command(*inner, "param.set", true,
                                     nlohmann::json{{"key", key}, {"value", now}, {"prev", start}}, Source::Ui);
        if (!applied) {
          refusal = std::move(applied.error());
        } else {
          if (const auto live = inner->live_values.find(key); live != inner->live_values.end()) {
            inner->live_values.erase(live);
          }
          event = publish_param(*inner, *row, Source::Ui, heard);
        }
      }
    }
  }
  if (refusal) {
    // A group that overflowed on this edit queued its change under the lock.
    if (product_table_) publish_group_change();
    return std::unexpected(std::move(*refusal));
  }
  if (event && heard) {
    notify_change(*event);
  }
  if (product_table_) publish_group_change();
  notify_host_edit({HostEditKind::End, row->id, 0.0});
  return {};
}

void HostEngine::end_all_gestures() {
  std::vector<std::string> keys;
  {
    // The keys are copied first, because end_param_gesture takes the lock itself and erases from
    // the map being walked here. A gesture that another thread ends in between is simply not found
    // and commits nothing.
    auto inner = lock_inner();
    for (const auto& [key, start] : inner->gestures) {
      keys.push_back(key);
    }
  }
  for (const std::string& key : keys) {
    (void)end_param_gesture(key);
  }
}

void HostEngine::set_param_normalized(std::uint32_t index, double normalized) {
  const ParamDesc* row = row_by_index(index);
  // A value that is no number moves nothing: the parameter keeps its value.
  if (row == nullptr || !std::isfinite(normalized)) {
    return;
  }
  const double value = param_from_normalized(index, normalized);
  // Needs no lock: the audio side can read the value at once, while the state learns of it at the
  // next refresh_ext_state. Of several posts before that refresh only the last one is kept.
  values_->store(index, value);
  // The value is written before its flag, and the refresh takes the flag before it reads the
  // value, so a raised flag cannot lead to a number older than its own post.
  posted_values_[index].store(value, std::memory_order_relaxed);
  posted_flags_[index].store(true, std::memory_order_release);
}

double HostEngine::param_value(std::uint32_t index) {
  const ParamDesc* row = row_by_index(index);
  if (row == nullptr) {
    return 0.0;
  }
  refresh_ext_state();
  auto inner = lock_inner();
  return current_param_value(*inner, row->key);
}

void HostEngine::refresh_ext_state() {
  // One refresh at a time: otherwise a second caller could find the flags already taken and read
  // the state before the first has applied the values behind them.
  const std::lock_guard refreshing(refresh_mutex_);
  for (std::uint32_t index = 0; index < rows_.size(); ++index) {
    // The flag is cleared before the value is read, so a value posted in between raises it again
    // and is met by the next refresh rather than lost.
    if (!posted_flags_[index].exchange(false, std::memory_order_acquire)) {
      continue;
    }
    const double value = posted_values_[index].load(std::memory_order_relaxed);
    // As Source::Host these become live values without an undo step, and they give way where the
    // editor holds the parameter. The result is of no use here, as there is no caller to tell.
    if (const ParamDesc* row = row_by_index(index)) {
      (void)set_param(row->key, value, Source::Host);
    }
  }
}

void HostEngine::state_ext_of(PluginState& state) const {
  if (!product_table_) return;
  state.preset = common::truncate_chars(state.preset, kPresetNameLimit);
}

// ---- saved state ---------------------------------------------------------------

std::string HostEngine::saved_state_over_limit(std::size_t bytes) {
  return fmt::format("saved state is {} bytes, more than the {} byte limit", bytes, kSavedStateLimit);
}

std::expected<void, std::string> HostEngine::restore_state(std::string_view bytes) {
  // Tested before parsing, so an oversized text is refused without building its JSON.
  if (bytes.size() > kSavedStateLimit) {
    return std::unexpected(saved_state_over_limit(bytes.size()));
  }
  auto state = PluginState::from_json_text(bytes);
  if (!state) {
    return std::unexpected("saved state unreadable: " + state.error().message);
  }
  // The session store hears of the state only once it is accepted.
  const PluginState accepted = *state;
  auto replaced = replace_state(*std::move(state));
  if (!replaced) {
    return std::unexpected(replaced.error());
  }
  // Gets the state as it was read: replace_state shortens the name and normalizes the parameters
  // and cables only in its own copy.
  restore_session_from_state(instance_id_, accepted);
  return {};
}

std::expected<std::uint64_t, std::string> HostEngine::replace_state(PluginState state) {
  // Brought into form before it is recorded, so the history entry, the values heard and the next
  // save agree.
  state.preset = common::truncate_chars(state.preset, kPresetNameLimit);
  state.params = normalize_params(rows_, state.params);
  state.cables = sanitize_cables(descriptor_, state.cables);

  ChangeEvent event;
  std::uint64_t seq = 0;
  {
    auto inner = lock_inner();
    nlohmann::json payload{{"state", state.to_json_value()}};
    auto applied = apply_command(*inner, "state.replace", false, payload, Source::Restore);
    if (!applied) {
      return std::unexpected(applied.error());
    }
    seq = *applied;
    // Only an accepted state may drop what was open: a refused restore
    // leaves everything as it was.
    const std::uint64_t row_bytes = payload_size(payload);
    // The command above was given a copy of the payload, and here the payload itself is moved
    // away, which is why its size is taken beforehand.
    auto reset = reset_history(*inner, std::move(payload));
    if (!reset) {
      return std::unexpected(reset.error());
    }
    if (product_table_) Journal::restart(inner->journal, row_bytes);
    // Live values and gestures belong to the state just replaced and would lie over the restored
    // values. They have to go before the push, which publishes the snapshot.
    inner->live_values.clear();
    inner->gestures.clear();
    event = push_state_to_audio(*inner, Source::Restore, std::nullopt);
  }
  notify_change(event);
  return seq;
}

// ---- audio side ---------------------------------------------------------------

ChangeEvent HostEngine::publish_param(Inner& inner, const ParamDesc& row, Source source, bool& heard) {
  // Stored whether or not anyone listens, since the audio side reads it from here.
  values_->store(row.id, current_param_value(inner, row.key));
  // A parameter moves neither the cables nor the Sound document, so neither
  // is compared; and the whole state is copied only for listeners to hear.
  ChangeEvent event;
  event.instance = instance_id_;
  // `seq` is the number of the last committed command and stays the same for a live value.
  // `revision` goes up by one with each event, so it alone can order two events that share a seq.
  event.seq = revision();
  event.revision = event_seq_.fetch_add(1, std::memory_order_acq_rel) + 1;
  event.source = source;
  event.changed = row.key;
  // Without a listener nobody hears it: one added from now on hears later
  // changes.
  heard = listening_.load(std::memory_order_acquire);
  if (heard) {
    event.state = snapshot_state(inner);
    lay_voice_report(event.state);
  }
  event.history = history_of(inner);
  if (inner.browse) event.browse = BrowseSummary{inner.browse->count, inner.browse->name};
  event.deliver_to_all = true;
  return event;
}

ChangeEvent HostEngine::push_state_to_audio(Inner& inner, Source source, std::optional<std::string> key) {
  // The values, the matrix, the document and the event come from this one snapshot, so they agree
  // with each other. Without a key the value of each row is stored, with one only that row's.
  PluginState snapshot = snapshot_state(inner);
  const auto publish = [&](const ParamDesc& row) {
    const auto it = snapshot.params.find(row.key);
    values_->store(row.id, it != snapshot.params.end() ? it->second : row.default_value);
  };
  if (key) {
    if (const ParamDesc* row = row_by_key(*key)) {
      publish(*row);
    }
  } else {
    for (const ParamDesc& row : rows_) {
      publish(row);
    }
  }

  const PatchMatrix matrix = host::patch_matrix(descriptor_.outputs, descriptor_.inputs, snapshot.cables);
  if (matrix != inner.last_matrix) {
    inner.last_matrix = matrix;
    // The host side never waits for the audio side: make room by dropping
    // the oldest matrix.
    if (!matrix_channel_.try_send(PatchMatrix(matrix))) {
      (void)matrix_channel_.try_recv();
      (void)matrix_channel_.try_send(PatchMatrix(matrix));
    }
  }

  const nlohmann::json* doc =
      snapshot.ext.is_object() && snapshot.ext.contains("doc") ? &snapshot.ext["doc"] : nullptr;
  const bool unchanged = (doc == nullptr && inner.last_document == nullptr) ||
                         (doc != nullptr && inner.last_document != nullptr && *doc == *inner.last_document);
  if (!unchanged) {
    // When the document goes away a JSON null is sent, so the audio side can tell its removal from
    // no news, while last_document becomes a null pointer.
    auto sent = std::make_shared<const nlohmann::json>(doc != nullptr ? *doc : nlohmann::json(nullptr));
    inner.last_document = doc != nullptr ? sent : nullptr;
    // A ring of the last kRetainedDocuments documents keeps a second reference, so a reader that
    // lets go of a recent one does not have to free it. A new document takes the slot of the
    // oldest.
    inner.retained_documents[inner.next_retained++ % kRetainedDocuments] = sent;
    if (!document_channel_.try_send(std::shared_ptr<const nlohmann::json>(sent))) {
      (void)document_channel_.try_recv();
      (void)document_channel_.try_send(std::move(sent));
    }
  }

  ChangeEvent event;
  event.instance = instance_id_;
  event.seq = revision();
  event.revision = event_seq_.fetch_add(1, std::memory_order_acq_rel) + 1;
  event.source = source;
  event.changed = std::move(key);
  event.state = std::move(snapshot);
  // Laid over only now: the audio side gets the values the state holds.
  lay_voice_report(event.state);
  event.history = history_of(inner);
  if (inner.browse) event.browse = BrowseSummary{inner.browse->count, inner.browse->name};
  event.deliver_to_all = true;
  return event;
}

PatchMatrix HostEngine::patch_matrix() { return lock_inner()->last_matrix; }

// Empties the channel and keeps the last one. Each matrix is complete in itself, so the older ones
// can be passed over; no value means nothing new has come.
std::optional<PatchMatrix> HostEngine::take_new_matrix() {
  std::optional<PatchMatrix> newest;
  while (auto m = matrix_channel_.try_recv()) {
    newest = *m;
  }
  return newest;
}

// Works like take_new_matrix. A result that holds a JSON null says that the document was removed,
// which differs from no result at all.
std::optional<std::shared_ptr<const nlohmann::json>> HostEngine::take_new_document() {
  std::optional<std::shared_ptr<const nlohmann::json>> newest;
  while (auto d = document_channel_.try_recv()) {
    newest = std::move(*d);
  }
  return newest;
}

bool HostEngine::send_note(std::uint8_t note, bool on, std::uint8_t velocity) {
  // The low byte is 0 for on and 1 for off, the next one is the note and the third the velocity:
  // note 60 on at velocity 100 gives 0x643C00. If the channel is full the note is dropped and the
  // caller gets false.
  const std::uint32_t word = static_cast<std::uint32_t>(on ? 0 : 1) | (static_cast<std::uint32_t>(note) << 8) |
                             (static_cast<std::uint32_t>(velocity) << 16);
  std::uint32_t item = word;
  return note_channel_.try_send(std::move(item));
}

std::optional<std::uint32_t> HostEngine::take_note() { return note_channel_.try_recv(); }

// ---- HostFeedback ---------------------------------------------------------------

void HostEngine::set_meter(float in, float out) {
  meter_in_.store(in, std::memory_order_relaxed);
  meter_out_.store(out, std::memory_order_relaxed);
}

void HostEngine::push_recent(std::span<const float> samples) {
  // Meant for a single writer: the position is read once and written back at the end, so two
  // threads pushing together would fill the same slots. Storing it last with release lets a reader
  // that acquires it see the samples before it. Slots are reused after kRecentSlots samples.
  std::uint64_t position = recent_position_.load(std::memory_order_relaxed);
  for (float sample : samples) {
    recent_[position % kRecentSlots].store(sample, std::memory_order_relaxed);
    ++position;
  }
  recent_position_.store(position, std::memory_order_release);
}

void HostEngine::set_step(std::int32_t step) { step_.store(step, std::memory_order_relaxed); }

void HostEngine::set_seq_flag(std::uint8_t flag) { seq_flag_.store(flag, std::memory_order_relaxed); }

void HostEngine::set_voices(std::uint32_t count) {
  // Stored one higher because 0 stands for no report yet; lay_voice_report takes the one off
  // again. The largest possible count is kept as it is, since adding to it would wrap to 0 and
  // read as no report.
  const std::uint32_t stored = count == std::numeric_limits<std::uint32_t>::max() ? count : count + 1;
  voices_.store(stored, std::memory_order_relaxed);
}

}  // namespace host
