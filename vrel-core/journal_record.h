#pragma once
// Undo and redo never delete history: they append a journal record, an
// ordinary entry whose type and payload name the entry they undid or redid.
// The forms that mark such a record are reserved, so no command can pass
// itself off as one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "vrel-core/journal_entry.h"

namespace vrel {

enum class JournalOp { Undo, Redo };

// "undo" or "redo", as the marker and the type suffix write it.
std::string_view journal_op_text(JournalOp op);

// The payload key of a journal record's marker.
inline constexpr std::string_view kJournalKey = "_vrel_journal";

// The record of undoing or redoing `entry` when the history holds
// `history_len` entries before the record is appended. Not yet numbered.
// Its id keeps the entry's time in the top 48 bits, and the same entry
// undone at the same history length always gets the same id.
JournalEntry journal_record(JournalOp op, const JournalEntry& entry, std::uint64_t history_len);

// A journal type ("x#undo", "x#redo"; case matters, the suffix alone is
// not one), or an object payload with the journal key at its top level.
bool is_journal_reserved_type(std::string_view type, const nlohmann::json& payload);

// The operation and the base type of a journal type; none for other texts.
std::optional<std::pair<JournalOp, std::string>> split_journal_suffix(std::string_view type);

}  // namespace vrel
