/*
 * Puts commands into the engine's store and keeps the undo, redo and byte figures that belong to
 * its rows. Journal::apply_command is the way in: it hands the command to an open group, or keeps
 * an open browse run first, then weighs the payload, compacts when a limit is reached and applies
 * the entry. The figures live in one JournalState, so a change to the store's rows has to be
 * matched there. apply_command and compact expect the engine's lock to be held.
 */
#include "host/journal.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/json_write.h"
#include "common/log.h"
#include "common/time_text.h"
#include "common/ulid.h"
#include "host/engine_locked.h"
#include "host/host_engine.h"
#include "host/journal_browse.h"
#include "host/journal_groups.h"

namespace host {
namespace {

constexpr std::string_view kJournalTarget = "trelk_plugin_host::journal";

}  // namespace

std::uint64_t JournalState::branch_bytes() const {
  std::uint64_t total = 0;
  for (const Branch& branch : branches) total += branch.bytes();
  return total;
}

std::uint64_t JournalState::bookmark_bytes() const {
  std::uint64_t total = 0;
  for (const Bookmark& bookmark : bookmarks) total += bookmark.bytes();
  return total;
}

// The Branch and Bookmark sums are recounted on each call, while resident_bytes is a running count
// that has to be adjusted wherever rows come or go.
std::uint64_t JournalState::total_bytes() const { return resident_bytes + branch_bytes() + bookmark_bytes(); }

std::uint64_t payload_size(const nlohmann::json& payload) { return common::json_text_size(payload); }

// A payload of 300 bytes costs 600 when reversible and 300 when not.
std::uint64_t command_cost(std::uint64_t payload_bytes, bool reversible) {
  return reversible ? 2 * payload_bytes : payload_bytes;
}

HostError journal_over_limit_error(std::string_view type, std::uint64_t payload_bytes, std::uint64_t cost,
                                   std::uint64_t budget) {
  return HostError{fmt::format("a {} row of {} bytes costs {} resident bytes, more than the {} the journal can hold",
                               type, payload_bytes, cost, budget),
                   HostErrorKind::OverLimit, kOverLimitCode};
}

History journal_history(const JournalState& journal, std::span<const vrel::CommittedEntry> store_rows,
                        const JournalLimits& limits) {
  History history;
  history.undo = journal.undo_count;
  history.redo = journal.redo_count;
  JournalFigures figures;
  figures.compacted = journal.compacted;
  figures.oldest_seq = store_rows.empty() ? 0 : store_rows.front().seq;
  const std::uint64_t count = store_rows.size();
  // Near its limits the next compaction may come at any command, and with it
  // every Bookmark's row goes.
  constexpr std::uint64_t kRowsOfWarning = 200;
  // With max_rows 1000 the warning starts at 800 rows. With max_rows 200 or less the threshold is
  // 0, so even an empty store counts as near its limits.
  const std::uint64_t rows_at_risk = limits.max_rows > kRowsOfWarning ? limits.max_rows - kRowsOfWarning : 0;
  bool near_limits = count >= rows_at_risk;
  if (!near_limits && count >= 2) {
    // Estimates growth from the average row: 50000 resident bytes over 100 rows give 500 a row, so
    // the next 200 rows are taken to need 100000 bytes more.
    const std::uint64_t per_row = journal.resident_bytes / count;
    near_limits = journal.total_bytes() + kRowsOfWarning * per_row >= limits.resident_budget;
  }
  for (const Bookmark& bookmark : journal.bookmarks) {
    // A Bookmark below the first stored row has already lost its row, so it is listed even far
    // from the limits. With an empty store oldest_seq is 0 and nothing compares below it.
    if (near_limits || bookmark.seq < figures.oldest_seq) figures.pinned_at_risk.push_back(bookmark.seq);
  }
  std::sort(figures.pinned_at_risk.begin(), figures.pinned_at_risk.end());
  history.journal = std::move(figures);
  return history;
}

std::vector<nlohmann::json> journal_rows_to_json(std::span<const JournalListRow> rows, ProductHook& hook) {
  std::vector<nlohmann::json> values;
  values.reserve(rows.size());
  for (const JournalListRow& row : rows) {
    const vrel::JournalEntry& entry = row.entry->entry;
    nlohmann::json value = hook.row_json(JournalRowView{entry.type_, entry.payload, row.entry->seq, entry.reversible});
    if (row.undone && value.is_object()) value["undo"] = true;
    values.push_back(std::move(value));
  }
  return values;
}

// Bookmarks, Branches, counts and the compacted flag all fall back to their defaults. Keeping the
// Branch counter stops an id handed out earlier from being given to a new Branch.
void Journal::restart(JournalState& journal, std::uint64_t row_bytes) {
  const std::uint64_t next_branch_id = journal.next_branch_id;
  journal = JournalState{};
  journal.next_branch_id = next_branch_id;
  journal.resident_bytes = row_bytes;
}

vrel::JournalEntry make_journal_entry(std::string type, bool reversible, nlohmann::json payload,
                                      std::string_view participant) {
  vrel::JournalEntry entry;
  entry.id = common::Ulid::new_ulid();
  entry.type_ = std::move(type);
  entry.participant = vrel::Participant{vrel::ParticipantKind::User, std::string(participant)};
  entry.ts = common::unix_millis_now();
  entry.reversible = reversible;
  entry.payload = std::move(payload);
  return entry;
}

std::string host_error_text(const HostError& error) {
  return fmt::format("{} {}: {}", error.code, host_error_kind_name(error.kind), error.message);
}

std::expected<std::uint64_t, HostError> Journal::apply_command(HostEngine& engine, EngineLocked& locked,
                                                               std::string type, nlohmann::json params,
                                                               bool reversible, Source source) {
  const std::shared_ptr<ProductTable>& table = engine.product_table();
  if (locked.group && may_join_group(*table, type)) {
    if (auto recorded = group_record_command(engine, locked, *table, std::move(type), std::move(params)); !recorded) {
      return std::unexpected(std::move(recorded.error()));
    }
    // Nothing is journaled until the group closes.
    return engine.revision();
  }
  // The run's row has to precede the command's in the history. commit_browse_run calls back into
  // this method with the run already taken out, so the nesting stops after one level.
  if (locked.browse) {
    if (auto kept = commit_browse_run(engine, locked); !kept) return std::unexpected(std::move(kept.error()));
  }
  const JournalLimits limits = table->limits();
  const std::uint64_t bytes = payload_size(params);
  const std::uint64_t cost = command_cost(bytes, reversible);
  // A command larger than the whole budget is refused before compaction, which would otherwise cut
  // the history for nothing.
  if (cost > limits.resident_budget) {
    return std::unexpected(journal_over_limit_error(type, bytes, cost, limits.resident_budget));
  }
  // Reads the journal anew on each call, so the second check sees the total that compaction left.
  const auto fits = [&] { return cost + locked.journal.total_bytes() <= limits.resident_budget; };
  const std::uint64_t store_rows = locked.store.history().size();
  if (store_rows >= limits.max_rows || !fits()) {
    if (store_rows >= 1) compact(engine, locked, cost);
    // Compaction made what room it could; the row count is not asked again.
    if (!fits()) return std::unexpected(journal_over_limit_error(type, bytes, cost, limits.resident_budget));
  }

  const std::string participant(source_participant_id(source));
  vrel::ApplyOutcome outcome =
      locked.store.apply(make_journal_entry(std::move(type), reversible, std::move(params), participant));
  // Only an applied entry is charged. After a rejection, a browse run kept or a compaction made on
  // the way here still stands.
  if (auto* applied = std::get_if<vrel::Applied>(&outcome)) {
    const std::uint64_t seq = applied->entry.seq;
    engine.set_applied_seq(seq);
    locked.commits += 1;
    JournalState& journal = locked.journal;
    journal.resident_bytes += cost;
    // An irreversible row is charged but enters no undo list and leaves the redo rows alone.
    if (reversible) {
      // A new reversible command ends the redo line, which becomes a Branch before the new row is
      // added.
      if (!journal.redo_rows.empty()) branch_off(engine, locked);
      journal.rows.push_back(RowCost{seq, bytes});
      journal.undo_count += 1;
      journal.redo_count = 0;
    }
    return seq;
  }
  if (auto* rejected = std::get_if<vrel::Rejected>(&outcome)) {
    return std::unexpected(invalid_params_host_error("rejected: " + vrel::debug_text(rejected->error)));
  }
  return std::unexpected(invalid_params_host_error("the command awaits confirmation"));
}

// With a budget of 1000 and an incoming cost of 600, Branches and Bookmarks are trimmed until the
// total is at most 400, if dropping them can achieve that.
void Journal::compact(HostEngine& engine, EngineLocked& locked, std::uint64_t incoming_cost) {
  const std::shared_ptr<ProductTable>& table = engine.product_table();
  const JournalLimits limits = table ? table->limits() : JournalLimits{};
  // An abandoned redo line survives as a Branch before its history goes.
  branch_off(engine, locked);
  nlohmann::json payload{{"state", locked.store.state().to_json_value()}};
  const std::uint64_t bytes = payload_size(payload);
  // The figures are reset only once the store has been cut, since until then they still describe
  // its rows.
  if (!locked.store.compact(make_journal_entry("state.replace", false, std::move(payload), "host"))) return;
  JournalState& journal = locked.journal;
  journal.undo_count = 0;
  journal.redo_count = 0;
  journal.rows.clear();
  journal.redo_rows.clear();
  journal.tip.reset();
  // The one row left is irreversible and so counted once. This has to be set before the trimming,
  // which measures the total.
  journal.resident_bytes = bytes;
  journal.compacted = true;
  // The command waiting to be applied must fit beside what stays.
  trim_to_budget(journal, limits.resident_budget > incoming_cost ? limits.resident_budget - incoming_cost : 0);
  // The figures logged are the table's limits, not the amounts removed.
  common::log_info(kJournalTarget, "journal compacted",
                   {{"instance", engine.instance_id()},
                    {"commands", limits.max_rows},
                    {"bytes", limits.resident_budget}});
}

}  // namespace host
