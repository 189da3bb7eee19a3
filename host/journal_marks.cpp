/*
 * Keeps the Branches and Bookmarks of the journal and brings a saved state back from them.
 * Planning functions read the journal's undo and redo lists and answer with steps; the engine
 * members take the lock, ask for a plan and carry it out. A state is stored as JSON text and comes
 * back through Journal::restore, which applies it as an ordinary "preset.load" command. The lists
 * live in the engine's locked state, so data needed after the lock is released is copied out
 * first, and later lookups go by seq or id again.
 */
#include "host/journal_marks.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "common/text.h"
#include "host/engine_locked.h"
#include "host/host_engine.h"
#include "host/journal_browse.h"
#include "host/state_ops.h"

namespace host {
namespace {

HostError mark_invalid_params(std::string message) {
  return HostError{std::move(message), HostErrorKind::InvalidParams, kInvalidParamsCode};
}

HostError mark_unknown_method(std::string_view method) {
  return HostError{fmt::format("unknown method {}", method), HostErrorKind::UnknownMethod, kUnknownMethodCode};
}

HostError mark_over_limit(std::string message) {
  return HostError{std::move(message), HostErrorKind::OverLimit, kOverLimitCode};
}

HostError mark_not_found(std::string message) {
  return HostError{std::move(message), HostErrorKind::NotFound, kNotFoundCode};
}

// Restoring and jumping to a Bookmark both refuse with this while a command group is open, and
// both look at the group with the lock held.
HostError mark_group_open_error() { return mark_invalid_params("a group is open"); }

// Finds the first mark whose given member equals the key, or the end iterator. The member pointer
// lets one search serve Bookmarks by seq and Branches by id, and Marks may be deduced as const.
// The iterator points into the locked list, so it must not outlive the lock or a change to that
// list.
template <class Marks, class Key>
auto first_mark_of(Marks& marks, Key key, auto member) {
  return std::find_if(marks.begin(), marks.end(), [&](const auto& mark) { return mark.*member == key; });
}

// The first entry with this seq, from the front.
template <class Rows>
std::optional<std::size_t> index_of_row_seq(const Rows& rows, std::uint64_t seq) {
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const RowCost& row) { return row.seq == seq; });
  if (found == rows.end()) return std::nullopt;
  return static_cast<std::size_t>(found - rows.begin());
}

bool holds_row_seq(const std::vector<RowCost>& rows, std::uint64_t seq) {
  return index_of_row_seq(rows, seq).has_value();
}

// The store's rows are ordered by seq.
const vrel::CommittedEntry* store_row_of_seq(std::span<const vrel::CommittedEntry> rows, std::uint64_t seq) {
  // lower_bound stops at the first row whose seq is not below the wanted one, which need not be a
  // match: with rows 3 and 7, asking for 5 lands on 7. Hence the equality test before the pointer
  // is returned. The pointer refers into the caller's span.
  const auto found = std::lower_bound(rows.begin(), rows.end(), seq,
                                      [](const vrel::CommittedEntry& row, std::uint64_t s) { return row.seq < s; });
  if (found == rows.end() || found->seq != seq) return nullptr;
  return &*found;
}

}  // namespace

// One row gives "1 row undone at X"; 0 or 3 give "0 rows" and "3 rows".
std::string branch_label(std::uint64_t rows, std::string_view description) {
  return fmt::format("{} row{} undone at {}", rows, rows == 1 ? "" : "s", description);
}

std::string branch_row_description(const vrel::CommittedEntry* row, ProductHook* hook) {
  if (row == nullptr) return std::string(kLostRowDescription);
  // The hook's answer is used only if it is an object with a string under "text"; a null hook,
  // another JSON type or a missing member falls through to the row's type.
  if (hook != nullptr) {
    const nlohmann::json described =
        hook->row_json(JournalRowView{row->entry.type_, row->entry.payload, row->seq, row->entry.reversible});
    if (described.is_object()) {
      const auto text = described.find("text");
      if (text != described.end() && text->is_string()) return text->get<std::string>();
    }
  }
  return row->entry.type_;
}

void limit_branches(std::vector<Branch>& branches) {
  std::size_t drop = 0;
  std::uint64_t kept_bytes = 0;
  for (const Branch& branch : branches) kept_bytes += branch.bytes();
  // Counts first and erases once, so the remaining Branches shift a single time. The index stays
  // in range: with every Branch dropped both the count and the byte sum are 0, which ends the
  // loop. Nine small Branches give drop = 1, and the oldest, at the front, goes.
  while (branches.size() - drop > kMaxBranches || kept_bytes > kBranchBytesLimit) {
    kept_bytes -= branches[drop].bytes();
    ++drop;
  }
  branches.erase(branches.begin(), branches.begin() + static_cast<std::ptrdiff_t>(drop));
}

// Returns the total left after trimming, which can still be above the limit: the undo and redo
// rows are counted in the journal's total but not dropped here. With a total of 110, a limit of
// 100 and Branches of 30 and 20 bytes, the first goes, the total becomes 80, and the second Branch
// and the Bookmarks stay.
std::uint64_t Journal::trim_to_budget(JournalState& journal, std::uint64_t limit) {
  std::uint64_t total = journal.total_bytes();
  while (total > limit && !journal.branches.empty()) {
    total -= journal.branches.front().bytes();
    journal.branches.erase(journal.branches.begin());
  }
  // The Bookmarks are sorted only when one has to go; otherwise they keep the order they had.
  if (total <= limit || journal.bookmarks.empty()) return total;
  // The one marking the oldest row goes first; the order stays afterwards.
  std::stable_sort(journal.bookmarks.begin(), journal.bookmarks.end(),
                   [](const Bookmark& a, const Bookmark& b) { return a.seq < b.seq; });
  while (total > limit && !journal.bookmarks.empty()) {
    total -= journal.bookmarks.front().bytes();
    journal.bookmarks.erase(journal.bookmarks.begin());
  }
  return total;
}

BranchRow branch_listing_row(const Branch& branch) {
  return BranchRow{branch.id, branch.rows, branch.label, branch.at_seq, branch.bytes()};
}

std::string bookmark_label(std::string_view name) { return common::truncate_chars(name, kBookmarkLabelChars); }

// Undo rows run oldest to newest, and the marked row itself must stay applied, hence the - 1: with
// undo rows 10, 11, 12 a jump to 10 takes 3 - 0 - 1 = 2 undos, and a jump to 12 takes none. The
// redo list has the next row to redo at its back, and the marked row must be applied too: with
// redo rows 14, 13 a jump to 14 takes 2 redos and a jump to 13 takes 1.
BookmarkJumpPlan plan_bookmark_jump(const JournalState& journal, std::uint64_t seq) {
  if (const auto i = index_of_row_seq(journal.rows, seq)) {
    return {BookmarkJumpKind::Undo, journal.rows.size() - *i - 1};
  }
  if (const auto i = index_of_row_seq(journal.redo_rows, seq)) {
    return {BookmarkJumpKind::Redo, journal.redo_rows.size() - *i};
  }
  return {BookmarkJumpKind::Restore, 0};
}

std::expected<std::vector<RebuildStep>, HostError> plan_bookmark_rebuild(
    const JournalState& journal, std::span<const vrel::CommittedEntry> store_rows, std::uint64_t current_seq,
    std::uint64_t seq) {
  std::vector<RebuildStep> plan;
  // Plans the undo of the rows from index first to the end, newest first, because each row must be
  // taken back from the state it produced. A first equal to the list's size adds nothing.
  const auto undo_after = [&](std::size_t first) {
    for (std::size_t i = journal.rows.size(); i > first; --i) plan.push_back({journal.rows[i - 1].seq, false});
  };
  if (const auto i = index_of_row_seq(journal.rows, seq)) {
    undo_after(*i + 1);
    return plan;
  }
  // Walks from the back, the next row to redo, down to and including the marked row, which leaves
  // the state just after it.
  if (const auto i = index_of_row_seq(journal.redo_rows, seq)) {
    for (std::size_t j = journal.redo_rows.size(); j > *i; --j) plan.push_back({journal.redo_rows[j - 1].seq, true});
    return plan;
  }
  // The committed state is already the wanted one, so the empty plan means success with nothing to
  // run.
  if (seq == current_seq) return plan;
  // The oldest row still in the store may be in neither list, yet its state can be reached if
  // every later stored row can be undone or is already undone. One later row found in neither list
  // makes that impossible and refuses the request. Rows waiting in the redo list need no step,
  // since they are not applied at present.
  if (!store_rows.empty() && store_rows.front().seq == seq) {
    for (const vrel::CommittedEntry& row : store_rows.subspan(1)) {
      if (!holds_row_seq(journal.rows, row.seq) && !holds_row_seq(journal.redo_rows, row.seq)) {
        return std::unexpected(row_not_undoable_error(seq));
      }
    }
    const auto first_later =
        std::find_if(journal.rows.begin(), journal.rows.end(), [&](const RowCost& row) { return row.seq > seq; });
    // If no undo row is later than seq, the search ends at the list's end and the plan stays
    // empty.
    undo_after(static_cast<std::size_t>(first_later - journal.rows.begin()));
    return plan;
  }
  return std::unexpected(mark_invalid_params(fmt::format("row {} is not in the History", seq)));
}

// Stops at the first step that fails. Errors name the Bookmark's seq, not the seq of the step that
// failed, because that is the row the caller asked about.
std::expected<void, HostError> run_bookmark_rebuild(PluginState& state, std::span<const RebuildStep> plan,
                                                    std::span<const vrel::CommittedEntry> store_rows,
                                                    std::uint64_t seq, const RowRunner& run_row) {
  for (const RebuildStep& step : plan) {
    const vrel::CommittedEntry* row = store_row_of_seq(store_rows, step.seq);
    if (row == nullptr) return std::unexpected(row_left_journal_error(seq));
    auto ran = run_row(state, row->entry.type_, row->entry.payload, step.forward);
    if (!ran) return std::unexpected(cannot_rebuild_row_error(seq, std::move(ran.error())));
  }
  return {};
}

nlohmann::json restore_params(const PluginState& state, const PluginState& prev, const nlohmann::json& extra) {
  // The state's own JSON form, so that values that are no numbers are
  // written as the saved state writes them.
  nlohmann::json written = state.to_json_value();
  nlohmann::json params = nlohmann::json::object();
  params["name"] = state.preset;
  params["params"] = std::move(written["params"]);
  // A state whose JSON form leaves out "ext" still yields an empty object here, so the command
  // carries that member either way.
  params["ext"] = written.contains("ext") ? std::move(written["ext"]) : nlohmann::json::object();
  params["cables"] = std::move(written["cables"]);
  params["prev"] = prev.to_json_value();
  params["count"] = 1;
  // Applied last, so a member of extra with the same name as one above replaces it. Anything but
  // an object is ignored.
  if (extra.is_object()) {
    for (const auto& [key, value] : extra.items()) params[key] = value;
  }
  return params;
}

std::string_view bookmark_jump_kind_name(BookmarkJumpKind kind) {
  switch (kind) {
    case BookmarkJumpKind::Undo: return "undo";
    case BookmarkJumpKind::Redo: return "redo";
    case BookmarkJumpKind::Restore: return "restore";
  }
  // Covers a value that none of the cases name, so the function returns a name on every path.
  return "undo";
}

nlohmann::json BookmarkJump::to_json_value() const {
  nlohmann::json value = nlohmann::json::object();
  value["kind"] = bookmark_jump_kind_name(kind);
  value["steps"] = steps;
  value["seq"] = seq;
  value["revision"] = revision;
  return value;
}

// ---- the journal's side ----

void Journal::branch_off(HostEngine& engine, EngineLocked& locked) {
  JournalState& journal = locked.journal;
  std::vector<RowCost> taken;
  taken.swap(journal.redo_rows);
  std::optional<PluginState> tip = std::exchange(journal.tip, std::nullopt);
  if (taken.empty()) return;
  for (const RowCost& row : taken) {
    // The subtraction stops at 0, since an unsigned total would otherwise wrap round to a huge
    // value.
    journal.resident_bytes = journal.resident_bytes > row.bytes ? journal.resident_bytes - row.bytes : 0;
  }
  if (!tip) return;
  // Counted before it is written: a head too large to keep is never built.
  if (tip->json_size() > kBranchStateLimit) return;
  std::string text = tip->to_json_string();

  // The next redo would have applied the last taken row first.
  const std::uint64_t at_seq = taken.back().seq;
  const vrel::CommittedEntry* row = store_row_of_seq(locked.store.history(), at_seq);
  const std::string description = branch_row_description(row, engine.product_hook().get());
  journal.next_branch_id += 1;
  journal.branches.push_back(Branch{branch_label(taken.size(), description), std::move(text), journal.next_branch_id,
                                    taken.size(), at_seq});
  // The list's own limits come first, then the byte budget of the whole journal. Both drop from
  // the front, so the Branch just added is the last to go. Without a product table the budget is
  // the largest possible value and trims nothing.
  limit_branches(journal.branches);
  const std::shared_ptr<ProductTable>& table = engine.product_table();
  trim_to_budget(journal, table ? table->limits().resident_budget : std::numeric_limits<std::uint64_t>::max());
}

// The work on the locked state sits in an inner block, and the listeners and the host are told
// after it ends, from the copies in prev, after and event. A failed command returns before
// anything is cleared or sent.
std::expected<SeqRevision, HostError> Journal::restore(HostEngine& engine, PluginState state,
                                                       const nlohmann::json& extra) {
  if (!engine.active()) return std::unexpected(mark_unknown_method("restore"));
  PluginState prev;
  PluginState after;
  ChangeEvent event;
  {
    HostEngine::Locked locked = engine.lock_state();
    if (locked->group) return std::unexpected(mark_group_open_error());
    // Has to come before the snapshot below: an unfinished browse run is committed first, so prev
    // describes the state that the restore really replaces.
    if (auto kept = commit_browse_run(engine, *locked); !kept) return std::unexpected(std::move(kept.error()));
    engine.state_ext_of(state);
    prev = engine.snapshot_state(*locked);
    auto applied = Journal::apply_command(engine, *locked, "preset.load", restore_params(state, prev, extra), true,
                                          Source::Preset);
    if (!applied) return std::unexpected(std::move(applied.error()));
    // None of the live values, open gestures or host edits not yet taken
    // in belongs to the restored state.
    locked->live_values.clear();
    locked->gestures.clear();
    engine.clear_host_edits();
    // Taken after the clearing above, so the comparison reported to the host is against the
    // restored state without leftover live values.
    after = engine.snapshot_state(*locked);
    event = engine.push_state_to_audio(*locked, Source::Preset, std::nullopt);
  }
  engine.notify_change(event);
  engine.report_changes_to_host(prev, after);
  const ParamChange all[] = {ParamChange::all()};
  engine.notify_param_changes(all);
  return SeqRevision{event.seq, event.revision};
}

// ---- the engine's side ----

std::vector<BranchRow> HostEngine::list_branches() {
  Locked locked = lock_state();
  std::vector<BranchRow> rows;
  rows.reserve(locked->journal.branches.size());
  for (const Branch& branch : locked->journal.branches) rows.push_back(branch_listing_row(branch));
  return rows;
}

// Marks a row, or renames its existing mark. The existing mark is looked for before the count is
// checked, so renaming still works with 16 Bookmarks set. A missing or empty name leaves the old
// label alone, and the stored state is not rebuilt for a row already marked.
std::expected<void, HostError> HostEngine::set_bookmark(std::uint64_t seq, std::optional<std::string_view> name) {
  if (!active()) return std::unexpected(mark_unknown_method("bookmark-set"));
  const JournalLimits limits = journal_limits();
  Locked locked = lock_state();
  std::string label = name ? bookmark_label(*name) : std::string();
  std::vector<Bookmark>& bookmarks = locked->journal.bookmarks;
  if (const auto found = first_mark_of(bookmarks, seq, &Bookmark::seq); found != bookmarks.end()) {
    if (!label.empty()) found->label = std::move(label);
    return {};
  }
  if (bookmarks.size() >= kMaxBookmarks) {
    return std::unexpected(mark_over_limit(fmt::format("{} Bookmarks are set: clear one first", kMaxBookmarks)));
  }

  const std::span<const vrel::CommittedEntry> store_rows = locked->store.history();
  auto plan = plan_bookmark_rebuild(locked->journal, store_rows, revision(), seq);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // Rebuilt on a copy: the committed state is never touched, so a refusal
  // half way through leaves nothing behind.
  PluginState rebuilt = locked->store.state();
  const ProductTable& table = *product_table_;
  const RowRunner run_row = [&](PluginState& state, const std::string& type, const nlohmann::json& payload,
                                bool forward) {
    return apply_state_op(descriptor_, table, state, type, payload,
                          forward ? OpDirection::Forward : OpDirection::Backward);
  };
  if (auto rebuilt_ok = run_bookmark_rebuild(rebuilt, *plan, store_rows, seq, run_row); !rebuilt_ok) {
    return std::unexpected(std::move(rebuilt_ok.error()));
  }
  // The size is measured before the text is written, and the Bookmark is added only after this
  // last check, so every refusal leaves the list as it was.
  if (rebuilt.json_size() > limits.max_state_bytes) {
    return std::unexpected(mark_over_limit("that state is over the size limit for a Bookmark"));
  }
  bookmarks.push_back(Bookmark{std::move(label), rebuilt.to_json_string(), seq});
  return {};
}

void HostEngine::clear_bookmark(std::uint64_t seq) {
  Locked locked = lock_state();
  // A seq without a Bookmark matches nothing, and the call then changes nothing.
  std::erase_if(locked->journal.bookmarks, [&](const Bookmark& bookmark) { return bookmark.seq == seq; });
}

std::expected<BookmarkJump, HostError> HostEngine::jump_to_bookmark(std::uint64_t seq) {
  if (!active()) return std::unexpected(mark_unknown_method("bookmark-jump"));
  browse_revert();
  BookmarkJumpPlan plan;
  std::string saved_state;
  std::string label;
  {
    Locked locked = lock_state();
    if (locked->group) return std::unexpected(mark_group_open_error());
    const std::vector<Bookmark>& bookmarks = locked->journal.bookmarks;
    const auto found = first_mark_of(bookmarks, seq, &Bookmark::seq);
    if (found == bookmarks.end()) return std::unexpected(mark_not_found(fmt::format("no Bookmark at {}", seq)));
    plan = plan_bookmark_jump(locked->journal, seq);
    if (plan.kind == BookmarkJumpKind::Restore) {
      // Copied because the Bookmark may be moved or dropped once the lock is released, while the
      // text is parsed after that.
      saved_state = found->state;
      label = found->label;
    }
  }

  if (plan.kind != BookmarkJumpKind::Restore) {
    // A jump to the newest applied row plans 0 undos; no step runs and the result still reports an
    // undo of 0 steps.
    if (plan.steps > 0) {
      const StepDirection direction = plan.kind == BookmarkJumpKind::Undo ? StepDirection::Undo : StepDirection::Redo;
      auto stepped = Journal::step(*this, *product_table_, direction, plan.steps);
      if (!stepped) return std::unexpected(mark_invalid_params(std::move(stepped.error())));
    }
    return BookmarkJump{plan.kind, plan.steps, revision(), event_seq()};
  }

  auto state = PluginState::from_json_text(saved_state);
  if (!state) return std::unexpected(bookmark_unreadable_error(state.error().message));
  nlohmann::json extra = nlohmann::json::object();
  extra["bookmark"] = std::move(label);
  extra["bookmark_seq"] = seq;
  auto restored = Journal::restore(*this, std::move(*state), extra);
  if (!restored) return std::unexpected(std::move(restored.error()));
  return BookmarkJump{BookmarkJumpKind::Restore, 0, restored->seq, restored->revision};
}

std::expected<SeqRevision, HostError> HostEngine::restore_branch(std::uint64_t id) {
  std::optional<PluginState> state;
  std::uint64_t rows = 0;
  {
    Locked locked = lock_state();
    const std::vector<Branch>& branches = locked->journal.branches;
    const auto found = first_mark_of(branches, id, &Branch::id);
    if (found == branches.end()) return std::unexpected(mark_not_found(fmt::format("no Branch {}", id)));
    // Parsed while the lock is held, so the text cannot change under the reader; the parsed state
    // and the row count are then owned by this call. An unreadable text is refused and the Branch
    // stays listed.
    auto read = PluginState::from_json_text(found->state);
    if (!read) {
      return std::unexpected(mark_invalid_params(fmt::format("Branch {} is unreadable: {}", id, read.error().message)));
    }
    state = std::move(*read);
    rows = found->rows;
  }
  // Another command may have dropped the Branch meanwhile; it is still
  // restored, only without its label.
  std::string label;
  {
    Locked locked = lock_state();
    const std::vector<Branch>& branches = locked->journal.branches;
    if (const auto found = first_mark_of(branches, id, &Branch::id); found != branches.end()) label = found->label;
  }
  nlohmann::json extra = nlohmann::json::object();
  extra["branch_id"] = id;
  extra["branch_rows"] = rows;
  extra["branch_label"] = std::move(label);
  // Reached with the lock released, because restore takes it itself.
  auto restored = Journal::restore(*this, std::move(*state), extra);
  if (!restored) return std::unexpected(std::move(restored.error()));
  Locked locked = lock_state();
  // The Branch is removed only after the restore succeeded, so a refusal keeps it available. It is
  // erased by id, as its position may have changed while the lock was free, and finding none is
  // fine.
  std::erase_if(locked->journal.branches, [&](const Branch& branch) { return branch.id == id; });
  return *restored;
}

}  // namespace host
