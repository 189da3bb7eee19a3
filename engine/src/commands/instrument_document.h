#pragma once
// The instrument document the design carries, the JSON values its records
// travel as inside command payloads, and the outcome of a document command
// with its JSON text. The store that changes the document is in
// document_store.h.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_write.h"
#include "engine/src/commands/command_request.h"
#include "engine/src/commands/instrument_records.h"
#include "vrel-core/journal_entry.h"

namespace engine {

// Orders patch cords by their jack names, and finds one by names given as
// views, so a lookup builds no strings.
struct PatchLess {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    const std::string_view a_from(a.first), b_from(b.first);
    if (a_from != b_from) return a_from < b_from;
    return std::string_view(a.second) < std::string_view(b.second);
  }
};

struct InstrumentDocument {
  // By name, in byte order; found by a string_view without building a key.
  std::map<std::string, double, std::less<>> controls;
  std::set<std::pair<std::string, std::string>, PatchLess> patches;  // (from jack, to jack)
  std::map<std::uint32_t, double> held;  // note -> velocity
  std::vector<StoredStep> sequence;
  std::optional<Vintage> vintage;
  std::uint64_t changes = 0;
  // Commands applied so far; modular voices rebind when it moves.
  std::uint64_t journal_length = 0;

  friend bool operator==(const InstrumentDocument&, const InstrumentDocument&) = default;
};

enum class OutcomeResult : std::uint8_t { Applied, AwaitingConfirmation, Rejected };

struct CommandOutcome {
  OutcomeResult result = OutcomeResult::Rejected;
  std::optional<vrel::CommittedEntry> sealed;  // applied
  std::optional<vrel::JournalEntry> cmd;       // awaiting confirmation
  std::string reason;                          // awaiting confirmation, rejected
  InstrumentDocument state;                    // the document after the command
};

// Compact JSON: controls, patches, held, sequence, vintage, changes in that
// order; non-finite numbers as null. Written straight into the writer: the
// outcome of every command carries the whole document.
void write_document_state(const InstrumentDocument& document, common::JsonWriter& writer);
std::string document_state_json(const InstrumentDocument& document);

// ---- records as payload values ----------------------------------------------
// These are nlohmann::json values, whose objects keep their keys sorted: a
// step object lists accent, note, slide, value.

nlohmann::json steps_to_json(const std::vector<StoredStep>& steps);
// Null for no vintage; "trims" only when there are some.
nlohmann::json vintage_to_json(const std::optional<Vintage>& vintage);
// Arrays of the three numbers; a number that is not finite becomes null.
nlohmann::json float_triples_to_json(const std::vector<std::array<double, 3>>& triples);
nlohmann::json u64_list_to_json(const std::vector<std::uint64_t>& values);

// ---- journal entries and outcomes -------------------------------------------

// {"kind":"User","id":"hand"}
void write_participant(const vrel::Participant& participant, common::JsonWriter& writer);
// Writes `key` and the entry as the next member of the object the writer has
// open: id (the ULID text), type_, participant, ts, reversible, caused_by,
// payload.
void write_journal_entry(common::JsonWriter& writer, std::string_view key,
                         const vrel::JournalEntry& entry);
// {"command":{...},"seq":n}
void write_sealed_command(const vrel::CommittedEntry& sealed, common::JsonWriter& writer);

// {"result":"applied","sealed":...,"state":...}, {"result":
// "awaiting_confirmation","cmd":...,"reason":...,"state":...} or
// {"result":"rejected","reason":...,"state":...}.
void write_command_result(const CommandOutcome& outcome, common::JsonWriter& writer);
std::string command_result_json(const CommandOutcome& outcome);

}  // namespace engine
