#include "host/journal.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/json_write.h"

namespace host {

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

std::uint64_t JournalState::total_bytes() const { return resident_bytes + branch_bytes() + bookmark_bytes(); }

std::uint64_t payload_size(const nlohmann::json& payload) { return common::json_text_size(payload); }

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
  const std::uint64_t rows_at_risk = limits.max_rows > kRowsOfWarning ? limits.max_rows - kRowsOfWarning : 0;
  bool near_limits = count >= rows_at_risk;
  if (!near_limits && count >= 2) {
    const std::uint64_t per_row = journal.resident_bytes / count;
    near_limits = journal.total_bytes() + kRowsOfWarning * per_row >= limits.resident_budget;
  }
  for (const Bookmark& bookmark : journal.bookmarks) {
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

void Journal::restart(JournalState& journal, std::uint64_t row_bytes) {
  const std::uint64_t next_branch_id = journal.next_branch_id;
  journal = JournalState{};
  journal.next_branch_id = next_branch_id;
  journal.resident_bytes = row_bytes;
}

}  // namespace host
