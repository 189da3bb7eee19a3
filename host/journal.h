#pragma once
// The host journal of an engine whose product registered a product table:
// the rows that can be undone and redone, what they cost in resident bytes
// against the table's budget, the Branches and Bookmarks paid for from the
// same budget, and the stepping, compaction and History summary over them.
// The rows themselves are the engine's VrelStore rows; the journal keeps
// only their sequence numbers and sizes beside them.
//
// Everything here runs with the engine's lock held, except Journal::step,
// which takes it itself.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host_records.h"
#include "host/journal_records.h"
#include "host/plugin_state.h"
#include "host/product_table.h"
#include "vrel-core/store.h"

namespace host {

class HostEngine;
struct EngineLocked;

struct RowCost {
  std::uint64_t seq = 0;
  // The row's payload size (not its cost).
  std::uint64_t bytes = 0;

  bool operator==(const RowCost&) const = default;
};

struct JournalState {
  // Rows that can be undone, oldest first; the last is the next to undo.
  std::vector<RowCost> rows;
  // Rows undone and redoable; the last is the next to redo.
  std::vector<RowCost> redo_rows;
  // Oldest first.
  std::vector<Branch> branches;
  std::vector<Bookmark> bookmarks;
  // The last Branch id handed out; the first Branch gets 1.
  std::uint64_t next_branch_id = 0;
  // The journal's own count of the bytes its rows hold.
  std::uint64_t resident_bytes = 0;
  bool compacted = false;
  std::uint64_t undo_count = 0;
  std::uint64_t redo_count = 0;
  // The state at the head of the history, kept while rows are undone.
  std::optional<PluginState> tip;

  std::uint64_t branch_bytes() const;
  std::uint64_t bookmark_bytes() const;
  // resident_bytes + the Branch bytes + the Bookmark bytes.
  std::uint64_t total_bytes() const;

  bool operator==(const JournalState&) const = default;
};

enum class StepDirection : std::uint8_t { Undo, Redo };

// The length of the payload's compact JSON text, counted without writing it.
std::uint64_t payload_size(const nlohmann::json& payload);
// A reversible row is paid twice: once for its apply, once for what its
// undo will add.
std::uint64_t command_cost(std::uint64_t payload_bytes, bool reversible);

// The History summary read off the journal and the store's rows.
History journal_history(const JournalState& journal, std::span<const vrel::CommittedEntry> store_rows,
                        const JournalLimits& limits);

// A row of the "plugin.journal" listing, with whether it is undone now.
struct JournalListRow {
  const vrel::CommittedEntry* entry = nullptr;
  bool undone = false;
};
// One value per row through the hook; an undone row's object gets
// "undo": true, anything else stays as the hook gave it.
std::vector<nlohmann::json> journal_rows_to_json(std::span<const JournalListRow> rows, ProductHook& hook);

struct Journal {
  // Journals one command; the new row's seq, or the engine's current seq
  // when an open group took the command.
  static std::expected<std::uint64_t, HostError> apply_command(HostEngine& engine, EngineLocked& locked,
                                                               std::string type, nlohmann::json params,
                                                               bool reversible, Source source);
  // Cuts the store to one "state.replace" row, making room for a command
  // of `incoming_cost` waiting to be applied (0 when none).
  static void compact(HostEngine& engine, EngineLocked& locked, std::uint64_t incoming_cost);
  // Takes the engine's lock itself.
  static std::expected<void, std::string> step(HostEngine& engine, const ProductTable& table,
                                               StepDirection direction, std::uint64_t rows);
  // Turns the redo rows into a Branch (bookmarks and branches).
  static void branch_off(HostEngine& engine, EngineLocked& locked);
  // Drops the oldest Branches, then the oldest Bookmarks, until the total
  // fits the limit; the final total (bookmarks and branches).
  static std::uint64_t trim_to_budget(JournalState& journal, std::uint64_t limit);
  // Journals `state` as a reversible "preset.load" whose params carry the
  // members of `extra` too, and publishes it; takes the engine's lock
  // itself (bookmarks and branches).
  static std::expected<SeqRevision, HostError> restore(HostEngine& engine, PluginState state,
                                                       const nlohmann::json& extra);
  // A host restore starts the journal afresh, its one row costing
  // `row_bytes`; the Branch ids go on counting.
  static void restart(JournalState& journal, std::uint64_t row_bytes);
};

// A store row as the engine writes it: a fresh ULID, a user participant and
// the current time.
vrel::JournalEntry make_journal_entry(std::string type, bool reversible, nlohmann::json payload,
                                      std::string_view participant);

// "{code} {kind}: {message}", how an engine's text answers carry a HostError.
std::string host_error_text(const HostError& error);

// "a {} row of {} bytes costs {} resident bytes, more than the {} the journal can hold"
HostError journal_over_limit_error(std::string_view type, std::uint64_t payload_bytes, std::uint64_t cost,
                                   std::uint64_t budget);

}  // namespace host
