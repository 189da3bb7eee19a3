#pragma once
// The store of one instantiated design's instrument document: the journaled
// command store over the document with the seven reducers and command
// types, the domain table, the commands held for a human's confirmation,
// the control catalogue panel.set is checked against, the jack table
// patch.connect is checked against, and the count of requests.
//
// Two ways in. `reduce_command` completes a JSON request into a journal
// entry, checks it by type, routes it through the store and answers with a
// CommandOutcome; every request is answered, nothing is raised. `apply`
// takes a typed command from the audio thread: it checks it by the same
// rules, changes the caller's document in place by the same changes, and
// leaves its journal record in storage reserved at setup. The records
// become journal entries in the store (whose document follows the caller's
// one entry behind the other) when the journal is drained: by a thread
// beside the audio thread, through `journal_drain`, and by every reader of
// the store and every JSON request first, so the history keeps the order
// of the commands. The history fold and everything that writes text happen
// there, never in `apply`; values and notes go into the history in typed
// form even there, their JSON payloads made only when somebody reads the
// history or the undo list. `record_value` leaves the same record for a
// "panel.set" whose value the caller kept itself (the engine's bound
// values, which never touch the document's maps on the audio thread).
//
// The owner, the thread that drives the engine, makes one call at a time;
// the journal side (store, history, fold) is guarded by a mutex that only
// draining takes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/commands/command_domains.h"
#include "engine/src/commands/command_request.h"
#include "engine/src/commands/document_commands.h"
#include "engine/src/commands/instrument_document.h"
#include "vrel-core/store.h"

namespace engine {

using DocumentVrelStore = vrel::VrelStore<InstrumentDocument>;

struct ControlSpec {
  std::string name;
  double min = 0.0;
  double max = 0.0;
  double default_value = 0.0;
};

struct ControlRange {
  double min = 0.0;
  double max = 0.0;
  double default_value = 0.0;
};

struct JackSpec {
  std::string name;
  bool is_output = false;
};

enum class JackDirection : std::uint8_t { Output, Input };

// Numbers the applied commands from 0 without gaps: a number stamped for a
// command that was then not committed is taken back.
class StampCounter final : public vrel::Sequencer {
 public:
  vrel::CommittedEntry stamp(vrel::JournalEntry entry) override;  // stamp_command
  void observe(std::uint64_t seq) override;                        // raise_command_seq
  void withdraw(std::uint64_t seq) override;

  std::uint64_t next() const { return next_; }

 private:
  std::uint64_t next_ = 0;
};

// Held confirmations are bounded: no operation takes an entry off the list
// yet, and an Ai participant could otherwise grow it with every request.
inline constexpr std::size_t kPendingConfirmationLimit = 64;

// Nothing in the engine undoes or reads back its document's history, yet
// every note and every automated control adds an entry (and a reversible one
// goes onto the undo list too): once the history holds this many entries it
// is folded into one snapshot of the document, so memory stays bounded
// however long the instrument plays.
inline constexpr std::size_t kDocumentHistoryLimit = 4000;

// Journal records of typed commands not yet drained: many seconds of notes
// and automation at audio block rates, with a drain every few milliseconds.
inline constexpr std::size_t kTypedJournalCapacity = 16384;
// A host moving every control every block fills any ring once the drain
// falls behind. Values then stop entering the ring this many cells short of
// full, and notes this many short, so the last cells stay free for the
// records that cannot be held in place (patterns, vintages, cords); each
// control and each note keeps its newest record in a slot of its own until
// the drain folds it in (the .cpp says how).
inline constexpr std::size_t kJournalCellsKeptFromValues = kTypedJournalCapacity / 4;
inline constexpr std::size_t kJournalCellsKeptFromNotes = 256;

class DocumentJournal;

// The control key a "panel.set" entry sets: its payload's text "key"; none
// for an entry of any other type (its undo and redo records included) or
// without one.
std::optional<std::string_view> panel_set_key(const vrel::JournalEntry& entry);
// `n` more of `key`.
void tally_key(std::map<std::string, std::uint64_t, std::less<>>& counts, std::string_view key,
               std::uint64_t n = 1);

// Counts kept as each entry is applied to the store (commands, and the
// records of undos and redos), for readers that must not walk the history:
// the history is folded into one snapshot from time to time, and these
// still count every entry ever applied.
struct CommandTallies {
  std::uint64_t applied = 0;
  // Entries of type exactly "panel.set" with a text "key", per key.
  std::map<std::string, std::uint64_t, std::less<>> panel;
  // Entries per type, a "#undo" or "#redo" suffix split off.
  std::map<std::string, std::uint64_t, std::less<>> base_types;

  friend bool operator==(const CommandTallies&, const CommandTallies&) = default;
};

// The tallies with the store's vintage as they stood together.
struct TalliedJournal {
  CommandTallies tallies;
  std::optional<Vintage> vintage;
};

// A reader of a store's tallies that may outlive the store, for the thread
// beside the audio thread. One reader is used by one thread at a time.
class TallyReader {
 public:
  // Drains the journal and, on the first read or when entries were applied
  // since the last read that copied, copies the tallies and the vintage
  // into `into` under the journal's lock; answers whether it copied.
  bool read(TalliedJournal& into);

 private:
  friend class DocumentStore;
  explicit TallyReader(std::shared_ptr<DocumentJournal> journal) : journal_(std::move(journal)) {}

  std::shared_ptr<DocumentJournal> journal_;
  std::optional<std::uint64_t> seen_;
};

class DocumentStore {
 public:
  // The catalogue keeps of each name the entry given last. A non-empty
  // `initial` document stands for a design built by hand with a document
  // of its own; a design as instantiated starts from the empty one.
  static DocumentStore create(std::span<const ControlSpec> controls,
                              InstrumentDocument initial = {});
  // One journal per store: a copy would share it.
  DocumentStore(const DocumentStore&) = delete;
  DocumentStore& operator=(const DocumentStore&) = delete;
  DocumentStore(DocumentStore&&) noexcept = default;
  DocumentStore& operator=(DocumentStore&&) noexcept = default;

  // Replaces the jack table; of each name the jack given last counts.
  void set_jacks(std::span<const JackSpec> jacks);

  // The store's document, the journal drained first. The reader of this and
  // of vrel_store must be the only one draining while it looks, and the
  // only one reading the store's history: a read renders entries in place.
  const InstrumentDocument& document() const;
  // A copy of the document, as every outcome carries it.
  InstrumentDocument clone_doc_state() const { return document(); }

  DocumentVrelStore& vrel_store();
  const DocumentVrelStore& vrel_store() const;

  // Applies a typed command from `participant` (a User, named by a static
  // text; jack names must stay valid until the journal is drained, as the
  // audio object's constants do) to `live`, which
  // must be the document the store started from, changed since only by
  // this and by `reapply`: checked, then changed in place, its journal
  // record kept for the next drain. Refused when the JSON entry would
  // refuse the same command; a refusal changes nothing. Allocates nothing
  // in steady state; see the .cpp for the rare exceptions.
  //
  // `caused_by` names an earlier typed command by its request number (the
  // `command_count` just after it): the entry carries that command's id as
  // its cause, as a JSON request's "caused_by" does.
  CommandAnswer apply(InstrumentDocument& live, const DocumentCommand& command,
                      std::string_view participant,
                      std::optional<std::uint64_t> caused_by = std::nullopt);
  // A catalogue control as the audio thread's value path binds it once:
  // the catalogue's own name (it lives as long as the store's journal) and
  // its range.
  struct BoundControl {
    std::string_view key;
    ControlRange range;
    std::size_t slot = 0;  // its place among the journal's held values
  };
  std::optional<BoundControl> bind_control(std::string_view name) const;
  // The journal side of a "panel.set" of a bound control whose value the
  // caller keeps itself (`previous` the value it replaces, or the default):
  // checked, counted and numbered as `apply` does it, its record kept for
  // the next drain. Answers the value kept (clamped into the range), or none
  // when `asked` is refused. Allocates nothing.
  std::optional<double> record_value(const BoundControl& control, double asked, double previous,
                                     std::string_view participant);
  // Applies an entry reduce_command applied to the store to `live` too.
  void reapply(InstrumentDocument& live, const vrel::CommittedEntry& sealed) const;
  // Moves the typed commands' records into the store (taking the journal's
  // lock). Never on the audio thread.
  void drain_journal() const;
  // The same, as a handle that may outlive the store.
  std::function<void()> journal_drain() const;
  TallyReader tally_reader() const { return TallyReader(journal_); }
  const DomainTable& domains() const { return domains_; }
  std::span<const vrel::JournalEntry> pending() const { return pending_; }
  // Records of the typed path that found neither room in the ring nor a
  // slot to be held in (only a pattern, vintage or cord can), and so never
  // reached the history; the document still took their change.
  std::uint64_t unjournaled() const;
  // Requests handed to reduce_command, accepted or not.
  std::uint64_t command_count() const { return commands_; }
  // The seq the next applied command gets.
  std::uint64_t next_seq() const { return next_seq_; }

  const ControlRange* find_control(std::string_view name) const;
  std::optional<JackDirection> find_jack(std::string_view name) const;
  bool has_jacks() const { return !jacks_.empty(); }

 private:
  friend CommandOutcome reduce_command(DocumentStore& store, CommandRequest request,
                                       bool with_state);

  using HeldNode = decltype(InstrumentDocument::held)::node_type;
  using PatchNode = decltype(InstrumentDocument::patches)::node_type;

  DocumentStore() = default;
  void hold_note(InstrumentDocument& live, std::uint32_t key, double velocity);
  void release_note(InstrumentDocument& live, std::uint32_t key);
  void connect_patch(InstrumentDocument& live, std::string_view from, std::string_view to);
  bool disconnect_patch(InstrumentDocument& live, std::string_view from, std::string_view to);

  // Shared so that a draining thread can keep it beyond the store.
  std::shared_ptr<DocumentJournal> journal_;
  DomainTable domains_;
  std::vector<vrel::JournalEntry> pending_;
  std::map<std::string, JackDirection, std::less<>> jacks_;
  std::uint64_t commands_ = 0;
  std::uint64_t next_seq_ = 0;
  // Map nodes for held notes, made at setup, so that a note on the typed
  // path takes one instead of allocating and a note off gives it back.
  std::vector<HeldNode> spare_held_;
  // Likewise for patch cords, their jack names' room reserved.
  std::vector<PatchNode> spare_patches_;
  bool live_prepared_ = false;
};

// Looks the entry's type up, holds an Ai command of a type that requires a
// human, and otherwise commits it with the type's reversible flag.
vrel::ApplyOutcome dispatch_entry(DocumentVrelStore& store, vrel::JournalEntry entry);

// The outcome of a store answer, with a copy of the document after it
// unless `with_state` is false (for a caller that writes no answer).
CommandOutcome build_command_outcome(const DocumentStore& store, vrel::ApplyOutcome answer,
                                     bool with_state = true);

CommandOutcome reduce_command(DocumentStore& store, CommandRequest request, bool with_state = true);

}  // namespace engine
