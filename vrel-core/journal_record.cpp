#include "vrel-core/journal_record.h"

namespace vrel {
namespace {

constexpr std::string_view kUndoSuffix = "#undo";
constexpr std::string_view kRedoSuffix = "#redo";
constexpr std::uint64_t kMillisMask = 0xFFFF'FFFF'FFFFull;
// The low 16 bits of the high half: with the low half, the 80 bits below
// the timestamp.
constexpr std::uint64_t kHiRandomMask = 0xFFFFull;

std::optional<JournalOp> journal_op_of(std::string_view type) {
  // At least one byte of base type, so "#undo" alone names nothing.
  if (type.size() <= kUndoSuffix.size()) return std::nullopt;
  if (type.ends_with(kUndoSuffix)) return JournalOp::Undo;
  if (type.ends_with(kRedoSuffix)) return JournalOp::Redo;
  return std::nullopt;
}

// The entry's id XOR (history_len << 40) XOR k, as 128 bits, with the top
// 48 bits replaced by the entry's time.
common::Ulid journal_record_id(JournalOp op, const JournalEntry& entry,
                               std::uint64_t history_len) {
  const std::uint64_t k = op == JournalOp::Undo ? 1 : 2;
  // history_len << 40 spills its top 24 bits into the high half.
  const std::uint64_t mixed_lo = entry.id.lo ^ (history_len << 40) ^ k;
  const std::uint64_t mixed_hi = entry.id.hi ^ (history_len >> 24);
  common::Ulid id;
  id.hi = ((entry.ts & kMillisMask) << 16) | (mixed_hi & kHiRandomMask);
  id.lo = mixed_lo;
  return id;
}

}  // namespace

std::string_view journal_op_text(JournalOp op) {
  switch (op) {
    case JournalOp::Undo:
      return "undo";
    case JournalOp::Redo:
      return "redo";
  }
  return "undo";
}

JournalEntry journal_record(JournalOp op, const JournalEntry& entry, std::uint64_t history_len) {
  const std::string of = entry.id.to_string();
  JournalEntry record;
  record.id = journal_record_id(op, entry, history_len);
  record.type_ = entry.type_;
  record.type_ += '#';
  record.type_ += journal_op_text(op);
  record.participant = entry.participant;
  record.ts = entry.ts;
  record.reversible = false;
  record.caused_by = of;
  nlohmann::json marker = nlohmann::json::object();
  marker["of"] = of;
  marker["op"] = std::string(journal_op_text(op));
  record.payload = nlohmann::json::object();
  record.payload[std::string(kJournalKey)] = std::move(marker);
  return record;
}

bool is_journal_reserved_type(std::string_view type, const nlohmann::json& payload) {
  if (journal_op_of(type)) return true;
  return payload.is_object() && payload.contains(kJournalKey);
}

std::optional<std::pair<JournalOp, std::string>> split_journal_suffix(std::string_view type) {
  const std::optional<JournalOp> op = journal_op_of(type);
  if (!op) return std::nullopt;
  type.remove_suffix(kUndoSuffix.size());
  return std::pair{*op, std::string(type)};
}

}  // namespace vrel
