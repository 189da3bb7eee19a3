#pragma once
// The journaled command store: a state changed only by named commands, each
// applied by the reducer of its type, numbered, kept in an ordered history,
// undoable and redoable, handed to a persistence sink and announced to the
// subscribers.
//
// A reducer that can tell a refusal before it changes anything
// (`checks_before_change`) has a command checked, kept and then applied to
// the state in place. Any other reducer works on a copy of the state, which
// replaces the state only when the reducer succeeds; undo and redo always
// work on a copy. Either way a refused command, undo or redo leaves the
// state as it was, however far the reducer got. S must therefore be
// copyable.
//
// An entry can also be committed with its payload in a maker's typed form
// (`apply_typed`); the store renders the JSON payload only when somebody
// reads the entry, so the history, the lists and the sinks that read
// payloads see what an entry committed with JSON would have shown.
//
// The store takes no lock; its owner serialises every call, reads of the
// history and the lists included, since a read renders entries in place.

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "vrel-core/journal_entry.h"
#include "vrel-core/journal_record.h"
#include "vrel-core/store_errors.h"

namespace vrel {

struct CommandTypeSpec {
  CommandType name;
  // Committed commands of the type go onto the undo list.
  bool reversible = false;
  // A command of the type from an Ai participant is handed back unapplied.
  bool requires_confirmation = false;
};

template <class S>
class Reducer {
 public:
  virtual ~Reducer() = default;
  // The type this reducer serves; the store registers it under this name.
  virtual CommandType command_type() const = 0;
  // Applies the entry's payload to `state`, or says why not.
  virtual std::expected<void, std::string> apply(S& state, const CommittedEntry& entry) = 0;
  // Undoes the entry on `state` (as a rule from the previous values its
  // payload carries), or says why not.
  virtual std::expected<void, std::string> invert(S& state, const CommittedEntry& entry) = 0;
  // True when `check` finds every refusal of `apply`, so that an apply after
  // a passed check cannot fail and the store need not copy the state.
  virtual bool checks_before_change() const { return false; }
  // Whether `apply` would take the entry on `state`, changing nothing.
  virtual std::expected<void, std::string> check(const S& /*state*/, const CommittedEntry& /*entry*/) const {
    return {};
  }
};

class Sequencer {
 public:
  virtual ~Sequencer() = default;
  // Numbers `entry` with the counter's value and advances the counter.
  virtual CommittedEntry stamp(JournalEntry entry) = 0;
  // Raises the counter to `seq` when it is lower.
  virtual void observe(std::uint64_t seq) = 0;
  // `seq` was stamped but its command was not committed. By default the
  // number stays used up; a sequencer that numbers committed commands
  // without gaps takes it back.
  virtual void withdraw(std::uint64_t /*seq*/) {}
};

class CounterSequencer final : public Sequencer {
 public:
  explicit CounterSequencer(std::uint64_t start = 0) : next_(start) {}

  CommittedEntry stamp(JournalEntry entry) override;
  void observe(std::uint64_t seq) override;

  // The number the next stamp gives.
  std::uint64_t next() const { return next_; }

 private:
  std::uint64_t next_;
};

class PersistenceSink {
 public:
  virtual ~PersistenceSink() = default;
  virtual std::expected<void, PersistenceError> append(const CommittedEntry& entry) = 0;
  // The seq of the last entry handed on, if any.
  virtual std::optional<std::uint64_t> last_persisted() const = 0;
  // `entry` takes the place of everything handed on before.
  virtual std::expected<void, PersistenceError> replace_all(const CommittedEntry& entry) = 0;
  // Whether the sink looks at more of an entry than its seq. One that does
  // is handed typed entries with their payloads rendered.
  virtual bool reads_payloads() const { return true; }
};

// Remembers only the last seq it was given; never fails.
class MemoryPersistence final : public PersistenceSink {
 public:
  std::expected<void, PersistenceError> append(const CommittedEntry& entry) override;
  std::optional<std::uint64_t> last_persisted() const override;
  std::expected<void, PersistenceError> replace_all(const CommittedEntry& entry) override;
  bool reads_payloads() const override { return false; }

 private:
  std::optional<std::uint64_t> last_;
};

// The undo and redo lists; the last element of each is the most recent.
struct CommandStack {
  std::vector<CommittedEntry> undo;
  std::vector<CommittedEntry> redo;

  // Onto the undo list; a new command makes the redo list meaningless.
  void record(CommittedEntry entry);
  void push_undo(CommittedEntry entry);
  void push_redo(CommittedEntry entry);
  void clear();
};

// What a commit does when the sink cannot keep the entry. Report keeps the
// change and only writes the error out; Refuse leaves the state, history,
// lists and counter as they were and answers JournalWriteFailed, for stores
// whose callers must never hear "applied" of an entry that was not kept.
enum class JournalFailure : std::uint8_t { Report, Refuse };

struct Applied {
  CommittedEntry entry;
};
// Handed back unchanged and unapplied.
struct AwaitingConfirmation {
  JournalEntry entry;
};
struct Rejected {
  ApplyError error;
};
using ApplyOutcome = std::variant<Applied, AwaitingConfirmation, Rejected>;

// Writes "[vrel] persistence error: {}" and a line end to standard error.
// A sink that cannot keep an entry must not stop the change it records.
void report_persistence_error(const PersistenceError& error);

namespace store_detail {

// Lets the maps be searched with a string_view without building a string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

}  // namespace store_detail

template <class S>
  requires std::copyable<S>
class VrelStore {
 public:
  using Subscriber = std::function<void(const VrelStore&)>;
  using PayloadRenderer = std::function<nlohmann::json(const TypedPayload&)>;

  // A null sequencer is replaced by a counter starting at 0.
  VrelStore(S initial, std::unique_ptr<Sequencer> sequencer)
      : state_(std::move(initial)),
        sequencer_(sequencer ? std::move(sequencer) : std::make_unique<CounterSequencer>(0)),
        persistence_(std::make_unique<MemoryPersistence>()) {}

  VrelStore(const VrelStore&) = delete;
  VrelStore& operator=(const VrelStore&) = delete;

  // Looks the type up, holds back an Ai command whose type needs
  // confirmation, and commits the rest with the type's reversible flag.
  ApplyOutcome apply(JournalEntry entry) {
    const std::optional<CommandTypeSpec> spec = find_command_type(entry.type_);
    if (!spec) return Rejected{UnknownCommandType{CommandType{entry.type_}}};
    if (entry.participant.kind == ParticipantKind::Ai && spec->requires_confirmation) {
      return AwaitingConfirmation{std::move(entry)};
    }
    auto committed = commit(std::move(entry), spec->reversible);
    if (!committed) return Rejected{std::move(committed.error())};
    return Applied{std::move(*committed)};
  }

  // As apply, for a caller that needs no copy of the entry back (a journal
  // applying records by the thousand): the entry moves into the history.
  // Answers whether it was committed; an entry apply would hold for
  // confirmation is not.
  bool apply_kept(JournalEntry entry) {
    const std::optional<CommandTypeSpec> spec = find_command_type(entry.type_);
    if (!spec || (entry.participant.kind == ParticipantKind::Ai && spec->requires_confirmation)) return false;
    return commit_into_history(std::move(entry), spec->reversible).has_value();
  }

  // As apply_kept, for an entry (its payload null) whose payload its maker
  // keeps as `typed`: the history and the undo list hold it with `typed`
  // beside it until it is first read, and the renderer makes its payload
  // then. No reducer runs: `change` changes the state in place and cannot
  // fail, so it must be the change the type's reducer makes of the rendered
  // payload, on an entry its maker checked as that reducer would. Without a
  // renderer nothing is committed.
  template <class Change>
    requires std::invocable<Change&, S&>
  bool apply_typed(JournalEntry entry, const TypedPayload& typed, Change&& change) {
    const std::optional<CommandTypeSpec> spec = find_command_type(entry.type_);
    if (!render_ || !spec || (entry.participant.kind == ParticipantKind::Ai && spec->requires_confirmation)) {
      return false;
    }
    const bool deferred = !persistence_->reads_payloads();
    if (!deferred) entry.payload = render_(typed);
    if (is_journal_reserved_type(entry.type_, entry.payload)) return false;
    CommittedEntry committed = sequencer_->stamp(std::move(entry));
    if (find_reducer(committed.entry.type_) == nullptr) {
      sequencer_->withdraw(committed.seq);
      return false;
    }
    if (!keep_first(committed)) return false;
    change(state_);
    take(std::move(committed), spec->reversible, deferred ? &typed : nullptr);
    return true;
  }

  // Commits without a type lookup, for callers that did their own. A
  // missing reducer or a refusing one uses up the seq it was stamped with,
  // so committed seqs can have gaps.
  std::expected<CommittedEntry, ApplyError> commit(JournalEntry entry, bool reversible) {
    auto committed = commit_into_history(std::move(entry), reversible);
    if (!committed) return std::unexpected(std::move(committed.error()));
    return **committed;
  }

 private:
  // The entry as the history keeps it.
  std::expected<const CommittedEntry*, ApplyError> commit_into_history(JournalEntry entry, bool reversible) {
    if (is_journal_reserved_type(entry.type_, entry.payload)) {
      return std::unexpected(ReservedJournalSyntax{CommandType{entry.type_}});
    }
    CommittedEntry committed = sequencer_->stamp(std::move(entry));
    Reducer<S>* reducer = find_reducer(committed.entry.type_);
    if (reducer == nullptr) {
      sequencer_->withdraw(committed.seq);
      return std::unexpected(NoReducerRegistered{CommandType{committed.entry.type_}});
    }
    const auto refused = [&](std::string reason) {
      sequencer_->withdraw(committed.seq);
      return std::unexpected(ReducerRefused{CommandType{committed.entry.type_}, std::move(reason)});
    };
    const auto unkept = [&](const PersistenceError& error) {
      return std::unexpected(JournalWriteFailed{CommandType{committed.entry.type_}, error.message()});
    };
    if (reducer->checks_before_change()) {
      if (auto checked = reducer->check(state_, committed); !checked) return refused(std::move(checked.error()));
      if (auto kept = keep_first(committed); !kept) return unkept(kept.error());
      // The check found no refusal, so this changes the state and succeeds.
      if (auto applied = reducer->apply(state_, committed); !applied) return refused(std::move(applied.error()));
    } else {
      S next = state_;
      if (auto applied = reducer->apply(next, committed); !applied) return refused(std::move(applied.error()));
      if (auto kept = keep_first(committed); !kept) return unkept(kept.error());
      state_ = std::move(next);
    }
    return &take(std::move(committed), reversible, nullptr);
  }

  // Into the history, and onto the undo list when the type is reversible;
  // then to the sink under Report, then to the subscribers. `typed`, when
  // given, stands for the entry's payload in both places until it is read.
  const CommittedEntry& take(CommittedEntry committed, bool reversible, const TypedPayload* typed) {
    if (reversible) {
      stacks_.record(committed);
      if (typed != nullptr) unrendered_undo_.push_back({stacks_.undo.size() - 1, *typed});
    }
    history_.push_back(std::move(committed));
    if (typed != nullptr) unrendered_history_.push_back({history_.size() - 1, *typed});
    const CommittedEntry& kept = history_.back();
    if (journal_failure_ == JournalFailure::Report) persist(kept);
    notify();
    return kept;
  }

 public:

  // Inverts the newest entry of the undo list and moves it to the redo
  // list. On failure the entry goes back where it was and nothing changes.
  std::expected<void, StoreError> undo() {
    if (stacks_.undo.empty()) return std::unexpected(StoreError{StoreErrorKind::NothingToUndo, {}});
    // The reducer inverts from the payload; once rendered the entry stays so
    // wherever it moves.
    render_newest_undo();
    CommittedEntry entry = std::move(stacks_.undo.back());
    stacks_.undo.pop_back();
    auto stepped = step(entry, JournalOp::Undo);
    if (!stepped) {
      stacks_.push_undo(std::move(entry));
      return stepped;
    }
    stacks_.push_redo(std::move(entry));
    notify();
    return {};
  }

  // Applies the newest entry of the redo list again and moves it back to
  // the undo list, leaving the rest of the redo list. On failure the entry
  // goes back where it was and nothing changes.
  std::expected<void, StoreError> redo() {
    if (stacks_.redo.empty()) return std::unexpected(StoreError{StoreErrorKind::NothingToRedo, {}});
    CommittedEntry entry = std::move(stacks_.redo.back());
    stacks_.redo.pop_back();
    auto stepped = step(entry, JournalOp::Redo);
    if (!stepped) {
      stacks_.push_redo(std::move(entry));
      return stepped;
    }
    stacks_.push_undo(std::move(entry));
    notify();
    return {};
  }

  // Replaces the whole history by `snapshot`. The snapshot takes no new
  // number: it gets the seq of the last history entry, or the sink's last
  // persisted one when the history is empty (0 when there is none). The
  // sink's replace_all must succeed first; if it fails nothing changes.
  // Both lists are emptied, since their entries no longer have a history
  // to stand on. Answers the snapshot's seq.
  std::expected<std::uint64_t, StoreError> compact(JournalEntry snapshot) {
    const std::uint64_t seq =
        history_.empty() ? persistence_->last_persisted().value_or(0) : history_.back().seq;
    CommittedEntry committed{std::move(snapshot), seq};
    auto replaced = persistence_->replace_all(committed);
    if (!replaced) return std::unexpected(StoreError::persistence(replaced.error()));
    history_.clear();
    unrendered_history_.clear();
    history_.push_back(std::move(committed));
    stacks_.clear();
    unrendered_undo_.clear();
    return seq;
  }

  std::optional<CommandTypeSpec> find_command_type(std::string_view type) const {
    const auto found = types_.find(type);
    if (found == types_.end()) return std::nullopt;
    return found->second;
  }

  // Replaces an earlier spec of the same name.
  void register_command_type(CommandTypeSpec spec) {
    std::string key = spec.name.text;
    types_.insert_or_assign(std::move(key), std::move(spec));
  }

  // Replaces (and discards) an earlier reducer of the same type. Null is
  // ignored.
  void register_reducer(std::unique_ptr<Reducer<S>> reducer) {
    if (!reducer) return;
    std::string key = reducer->command_type().text;
    reducers_.insert_or_assign(std::move(key), std::move(reducer));
  }

  // Called in subscription order after every successful apply, undo and
  // redo, inside the operation.
  void subscribe(Subscriber subscriber) { subscribers_.push_back(std::move(subscriber)); }

  // Null is ignored.
  void set_persistence(std::unique_ptr<PersistenceSink> sink) {
    if (sink) persistence_ = std::move(sink);
  }

  void set_journal_failure(JournalFailure policy) { journal_failure_ = policy; }

  // Replaces an earlier renderer; an entry not yet read is rendered by the
  // renderer set when it is read. Null is ignored.
  void set_payload_renderer(PayloadRenderer render) {
    if (render) render_ = std::move(render);
  }

  // Applies an entry this store committed to another state by the same
  // reducer, for an owner that keeps a second state in step with this one.
  std::expected<void, std::string> reapply(S& other, const CommittedEntry& entry) const {
    Reducer<S>* reducer = find_reducer(entry.entry.type_);
    if (reducer == nullptr) return std::unexpected("no reducer for " + entry.entry.type_);
    return reducer->apply(other, entry);
  }

  const S& state() const { return state_; }
  // Applied commands and the journal records of undos and redos, in order,
  // every payload rendered.
  const std::vector<CommittedEntry>& history() const {
    render(history_, unrendered_history_);
    return history_;
  }
  const CommandStack& stacks() const {
    render(stacks_.undo, unrendered_undo_);
    return stacks_;
  }
  std::size_t history_size() const { return history_.size(); }
  // The entry added last, rendering nothing, for a subscriber that counts
  // entries as they come: a typed entry nobody has read yet comes with a
  // null payload and its typed form from `newest_typed`, which is null for
  // any other. The history must not be empty.
  const CommittedEntry& newest() const { return history_.back(); }
  const TypedPayload* newest_typed() const {
    if (unrendered_history_.empty() || unrendered_history_.back().at + 1 != history_.size()) return nullptr;
    return &unrendered_history_.back().payload;
  }
  const PersistenceSink& persistence() const { return *persistence_; }

 private:
  using ReducerMap =
      std::unordered_map<std::string, std::unique_ptr<Reducer<S>>, store_detail::TextHash,
                         std::equal_to<>>;
  using TypeMap =
      std::unordered_map<std::string, CommandTypeSpec, store_detail::TextHash, std::equal_to<>>;

  // A typed entry's place in the history or the undo list, and its payload.
  struct Unrendered {
    std::size_t at = 0;
    TypedPayload payload;
  };

  void render(std::vector<CommittedEntry>& entries, std::vector<Unrendered>& unrendered) const {
    for (const Unrendered& pending : unrendered) entries[pending.at].entry.payload = render_(pending.payload);
    unrendered.clear();
  }

  // Undo takes entries off the back of the list only, and every entry put
  // back there was rendered, so the typed entries left stay in place.
  void render_newest_undo() {
    if (unrendered_undo_.empty() || unrendered_undo_.back().at + 1 != stacks_.undo.size()) return;
    stacks_.undo.back().entry.payload = render_(unrendered_undo_.back().payload);
    unrendered_undo_.pop_back();
  }

  Reducer<S>* find_reducer(std::string_view type) const {
    const auto found = reducers_.find(type);
    return found == reducers_.end() ? nullptr : found->second.get();
  }

  // Runs the reducer's invert (undo) or apply (redo) on a copy of the state
  // and, on success, takes the copy and journals the step.
  std::expected<void, StoreError> step(const CommittedEntry& entry, JournalOp op) {
    Reducer<S>* reducer = find_reducer(entry.entry.type_);
    if (reducer == nullptr) {
      return std::unexpected(StoreError::reducer(
          debug_text(ApplyError{NoReducerRegistered{CommandType{entry.entry.type_}}})));
    }
    S next = state_;
    auto result = op == JournalOp::Undo ? reducer->invert(next, entry) : reducer->apply(next, entry);
    if (!result) return std::unexpected(StoreError::reducer(std::move(result.error())));
    // No reducer runs for the record and it goes onto neither list; it
    // still uses up a seq like any command.
    CommittedEntry record = sequencer_->stamp(journal_record(op, entry.entry, history_.size()));
    if (auto kept = keep_first(record); !kept) {
      return std::unexpected(StoreError::persistence(kept.error()));
    }
    state_ = std::move(next);
    history_.push_back(record);
    if (journal_failure_ == JournalFailure::Report) persist(record);
    return {};
  }

  // Under Refuse the sink keeps the entry before anything changes; when it
  // cannot, the entry's number is taken back and the sink's error answered.
  std::expected<void, PersistenceError> keep_first(const CommittedEntry& entry) {
    if (journal_failure_ != JournalFailure::Refuse) return {};
    auto kept = persistence_->append(entry);
    if (!kept) sequencer_->withdraw(entry.seq);
    return kept;
  }

  void persist(const CommittedEntry& entry) {
    auto appended = persistence_->append(entry);
    if (!appended) report_persistence_error(appended.error());
  }

  void notify() const {
    for (const Subscriber& subscriber : subscribers_) subscriber(*this);
  }

  S state_;
  // Mutable because a read renders the typed entries in place; the
  // unrendered lists hold their places in ascending order.
  mutable std::vector<CommittedEntry> history_;
  mutable CommandStack stacks_;
  mutable std::vector<Unrendered> unrendered_history_;
  mutable std::vector<Unrendered> unrendered_undo_;
  PayloadRenderer render_;
  std::vector<Subscriber> subscribers_;
  ReducerMap reducers_;
  TypeMap types_;
  std::unique_ptr<Sequencer> sequencer_;
  std::unique_ptr<PersistenceSink> persistence_;
  JournalFailure journal_failure_ = JournalFailure::Report;
};

}  // namespace vrel
