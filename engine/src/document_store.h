#pragma once
// The store of one instantiated design's instrument document: the journaled
// command store over the document with the seven reducers and command
// types, the domain table, the commands held for a human's confirmation,
// the control catalogue panel.set is checked against, the jack table
// patch.connect is checked against, and the count of requests.
//
// `reduce_command` is the one way in: it completes a request into a journal
// entry, checks it by type, routes it through the store and answers with a
// CommandOutcome. Every request is answered; nothing is raised. The store
// takes no lock: its owner, the thread that drives the engine, makes one
// call at a time.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/command_domains.h"
#include "engine/src/command_request.h"
#include "engine/src/instrument_document.h"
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

class DocumentStore {
 public:
  // The catalogue keeps of each name the entry given last. A non-empty
  // `initial` document stands for a design built by hand with a document
  // of its own; a design as instantiated starts from the empty one.
  static DocumentStore create(std::span<const ControlSpec> controls,
                              InstrumentDocument initial = {});

  // Replaces the jack table; of each name the jack given last counts.
  void set_jacks(std::span<const JackSpec> jacks);

  const InstrumentDocument& document() const { return store_->state(); }
  // A copy of the document, as every outcome carries it.
  InstrumentDocument clone_doc_state() const { return store_->state(); }

  DocumentVrelStore& vrel_store() { return *store_; }
  const DocumentVrelStore& vrel_store() const { return *store_; }
  const DomainTable& domains() const { return domains_; }
  std::span<const vrel::JournalEntry> pending() const { return pending_; }
  // Requests handed to reduce_command, accepted or not.
  std::uint64_t command_count() const { return commands_; }
  // The seq the next applied command gets.
  std::uint64_t next_seq() const { return stamps_->next(); }

  const ControlRange* find_control(std::string_view name) const;
  std::optional<JackDirection> find_jack(std::string_view name) const;
  bool has_jacks() const { return !jacks_.empty(); }

 private:
  friend CommandOutcome reduce_command(DocumentStore& store, CommandRequest request);

  DocumentStore() = default;

  // Boxed so that the store (and the engine holding it) can move.
  std::unique_ptr<DocumentVrelStore> store_;
  StampCounter* stamps_ = nullptr;  // owned by store_
  DomainTable domains_;
  std::vector<vrel::JournalEntry> pending_;
  std::map<std::string, ControlRange, std::less<>> controls_;
  std::map<std::string, JackDirection, std::less<>> jacks_;
  std::uint64_t commands_ = 0;
};

// Looks the entry's type up, holds an Ai command of a type that requires a
// human, and otherwise commits it with the type's reversible flag.
vrel::ApplyOutcome dispatch_entry(DocumentVrelStore& store, vrel::JournalEntry entry);

// The outcome of a store answer, with a copy of the document after it.
CommandOutcome build_command_outcome(const DocumentStore& store, vrel::ApplyOutcome answer);

CommandOutcome reduce_command(DocumentStore& store, CommandRequest request);

}  // namespace engine
