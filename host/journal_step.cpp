// Walking the host journal back or forward by a number of rows.

#include "host/engine_locked.h"
#include "host/host_engine.h"
#include "host/journal.h"
#include "host/journal_browse.h"

namespace host {
namespace {

std::uint64_t less_one(std::uint64_t count) { return count > 0 ? count - 1 : 0; }

// The payload size of the "#undo" or "#redo" row the store has just added.
std::uint64_t last_row_bytes(const EngineLocked& locked) {
  const auto& rows = locked.store.history();
  return rows.empty() ? 0 : payload_size(rows.back().entry.payload);
}

// One undo; the store's error text when it refuses. A refused undo is put
// back on the store's stack, so its row stays where it was here too and the
// next undo meets it again.
std::expected<void, std::string> undo_one(EngineLocked& locked) {
  JournalState& journal = locked.journal;
  // Leaving the head of the history: remember it.
  const bool leaves_head = journal.redo_rows.empty();
  if (leaves_head) journal.tip = locked.store.state();
  if (auto undone = locked.store.undo(); !undone) {
    if (leaves_head) journal.tip.reset();
    return std::unexpected(undone.error().message());
  }
  locked.commits += 1;
  journal.undo_count = less_one(journal.undo_count);
  journal.redo_count += 1;
  if (!journal.rows.empty()) {
    journal.redo_rows.push_back(journal.rows.back());
    journal.rows.pop_back();
  }
  journal.resident_bytes += last_row_bytes(locked);
  return {};
}

std::expected<void, std::string> redo_one(EngineLocked& locked) {
  JournalState& journal = locked.journal;
  if (auto redone = locked.store.redo(); !redone) return std::unexpected(redone.error().message());
  locked.commits += 1;
  journal.redo_count = less_one(journal.redo_count);
  journal.undo_count += 1;
  if (!journal.redo_rows.empty()) {
    journal.rows.push_back(journal.redo_rows.back());
    journal.redo_rows.pop_back();
  }
  // Back at the head of the history.
  if (journal.redo_rows.empty()) journal.tip.reset();
  journal.resident_bytes += last_row_bytes(locked);
  return {};
}

}  // namespace

std::expected<void, std::string> Journal::step(HostEngine& engine, const ProductTable& table,
                                               StepDirection direction, std::uint64_t rows) {
  if (engine.group_open()) return std::unexpected(std::string("a group is open"));
  // An undo during a browse run is spent on the run.
  if (direction == StepDirection::Undo && engine.browse_revert()) return {};
  const JournalLimits limits = table.limits();

  ChangeEvent event;
  PluginState before;
  PluginState after;
  std::uint64_t stepped = 0;
  std::optional<std::string> first_error;
  bool browse_kept = false;
  {
    auto locked = engine.lock_state();
    before = engine.snapshot_state(*locked);
    const std::map<std::string, double> committed_before = locked->store.state().params;
    for (std::uint64_t i = 0; i < rows; ++i) {
      auto done = direction == StepDirection::Undo ? undo_one(*locked) : redo_one(*locked);
      if (!done) {
        first_error = std::move(done.error());
        break;
      }
      ++stepped;
    }
    // The journaled value is what the engine reports from now on; a live
    // override the walk did not touch stays.
    for (const auto& [key, value] : locked->store.state().params) {
      const auto was = committed_before.find(key);
      // A NaN never equals itself, so it always counts as moved.
      const bool moved = was == committed_before.end() || !(was->second == value);
      if (!moved) continue;
      if (const auto live = locked->live_values.find(key); live != locked->live_values.end()) {
        locked->live_values.erase(live);
      }
    }
    if (direction == StepDirection::Redo && locked->browse) {
      PluginState heard = locked->store.state();
      for (const auto& [key, value] : locked->live_values) heard.params[key] = value;
      BrowseRun run = std::move(*locked->browse);
      locked->browse.reset();
      if (auto kept = journal_browse_run(engine, *locked, run, heard); !kept) {
        locked->browse = std::move(run);
        return std::unexpected(host_error_text(kept.error()));
      }
      locked->live_values.clear();
      locked->gestures.clear();
      engine.clear_host_edits();
      browse_kept = true;
    }
    if (stepped == 0 && !browse_kept) {
      return std::unexpected(first_error.value_or(std::string("nothing to do")));
    }
    // Every step adds a row: a history walked back and forth is compacted
    // like any other.
    if (locked->store.history().size() >= limits.max_rows) compact(engine, *locked, 0);
    after = engine.snapshot_state(*locked);
    event = engine.push_state_to_audio(*locked, direction == StepDirection::Undo ? Source::Undo : Source::Redo,
                                       std::nullopt);
  }
  engine.notify_change(event);
  engine.report_changes_to_host(before, after);
  const ParamChange all = ParamChange::all();
  engine.notify_param_changes(std::span<const ParamChange>(&all, 1));
  if (stepped > 0 || !first_error) return {};
  return std::unexpected(std::move(*first_error));
}

}  // namespace host
