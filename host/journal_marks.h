#pragma once
// Bookmarks and Branches: the points and lines of the host journal that the
// linear undo history would otherwise lose. A Branch keeps the head of a
// line of undone rows that a new command gave up; a Bookmark keeps the
// state right after a named row. Both hold a whole state text, which counts
// against the journal's byte budget, and both are dropped, Branches first,
// when the budget needs room.
//
// The engine's operations on them (list_branches, set_bookmark,
// clear_bookmark, jump_to_bookmark, restore_branch) are HostEngine members;
// the pieces below decide what those operations do from the journal's
// lists, without the engine.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host_records.h"
#include "host/journal.h"
#include "host/journal_records.h"
#include "host/plugin_state.h"
#include "host/product_table.h"
#include "vrel-core/journal_entry.h"

namespace host {

// A head of history whose text is longer than this makes no Branch.
inline constexpr std::uint64_t kBranchStateLimit = 1'048'576;
// The Branch list keeps at most this many, and at most this many bytes.
inline constexpr std::size_t kMaxBranches = 8;
inline constexpr std::uint64_t kBranchBytesLimit = 8'388'608;
inline constexpr std::size_t kMaxBookmarks = 16;
// A Bookmark's label is cut to this many characters.
inline constexpr std::size_t kBookmarkLabelChars = 64;
// The description of an abandoned row that has already left the store.
inline constexpr std::string_view kLostRowDescription = "an edit";

// "{n} row{s} undone at {description}"; the plural letter unless n is 1.
std::string branch_label(std::uint64_t rows, std::string_view description);

// What a Branch's label calls its first abandoned row: the hook's "text"
// for the row when it gives a string one, else the row's type; "an edit"
// once the row has left the store (`row` null).
std::string branch_row_description(const vrel::CommittedEntry* row, ProductHook* hook);

// Drops the oldest Branches until at most 8 are left and their bytes add up
// to at most 8,388,608.
void limit_branches(std::vector<Branch>& branches);

BranchRow branch_listing_row(const Branch& branch);

// The label a Bookmark takes from the name it is given.
std::string bookmark_label(std::string_view name);

// How a jump reaches a Bookmark's row: undo or redo of `steps` rows while
// the row is still in the journal's lists, else a restore of its state.
struct BookmarkJumpPlan {
  BookmarkJumpKind kind = BookmarkJumpKind::Restore;
  std::uint64_t steps = 0;

  bool operator==(const BookmarkJumpPlan&) const = default;
};
BookmarkJumpPlan plan_bookmark_jump(const JournalState& journal, std::uint64_t seq);

// One row to run on the copy that rebuilds a Bookmark's state: backwards
// (undo) or forwards (redo).
struct RebuildStep {
  std::uint64_t seq = 0;
  bool forward = false;

  bool operator==(const RebuildStep&) const = default;
};

// The rows that take the committed state to the state right after `seq`,
// in the order to run them. `store_rows` are the store's rows, ordered by
// seq; `current_seq` is the engine's.
std::expected<std::vector<RebuildStep>, HostError> plan_bookmark_rebuild(
    const JournalState& journal, std::span<const vrel::CommittedEntry> store_rows, std::uint64_t current_seq,
    std::uint64_t seq);

// Runs one row on a state, forwards or backwards, or says why not.
using RowRunner = std::function<std::expected<void, std::string>(PluginState& state, const std::string& type,
                                                                 const nlohmann::json& payload, bool forward)>;

// Runs the plan on `state`, each row looked up in `store_rows` by its seq.
// The state may be left half rebuilt on a refusal: hand in a copy.
std::expected<void, HostError> run_bookmark_rebuild(PluginState& state, std::span<const RebuildStep> plan,
                                                    std::span<const vrel::CommittedEntry> store_rows,
                                                    std::uint64_t seq, const RowRunner& run_row);

// The params of the "preset.load" row that restores a saved state: its
// name, values, ext and cables, the state it replaces as "prev", "count" 1,
// and then every member of `extra` (when it is an object) over those.
nlohmann::json restore_params(const PluginState& state, const PluginState& prev, const nlohmann::json& extra);

}  // namespace host
