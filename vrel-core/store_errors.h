#pragma once
// The refusals of the command store and the texts they are shown with.

#include <string>
#include <string_view>
#include <variant>

#include "vrel-core/journal_entry.h"

namespace vrel {

// ---- apply and commit -------------------------------------------------------

// The type has no registered CommandTypeSpec.
struct UnknownCommandType {
  CommandType type_;
};
// The type has a spec but no reducer.
struct NoReducerRegistered {
  CommandType type_;
};
// The type or the payload uses a journal record's reserved forms.
struct ReservedJournalSyntax {
  CommandType type_;
};
// The reducer's apply answered an error; `reason` is its text.
struct ReducerRefused {
  CommandType type_;
  std::string reason;
};

// The sink could not keep the committed entry, under JournalFailure::Refuse;
// `reason` is the sink error's message. Nothing was committed.
struct JournalWriteFailed {
  CommandType type_;
  std::string reason;
};

using ApplyError = std::variant<UnknownCommandType, NoReducerRegistered, ReservedJournalSyntax,
                                ReducerRefused, JournalWriteFailed>;

// The debug forms the host shows in its refusal messages:
//   UnknownCommandType(CommandType("t"))
//   ReducerRefused { type_: CommandType("t"), reason: "r" }
//   JournalWriteFailed { type_: CommandType("t"), reason: "r" }
std::string debug_text(const ApplyError& error);
// CommandType("t")
std::string debug_text(const CommandType& type);
// The text in double quotes with '"' and '\' escaped by a backslash and
// control characters as \n, \r, \t, \0 or \u{hex}.
std::string debug_quoted(std::string_view text);

// ---- persistence ------------------------------------------------------------

enum class PersistenceErrorKind { Io, Serialisation };

struct PersistenceError {
  PersistenceErrorKind kind = PersistenceErrorKind::Io;
  std::string detail;

  // "io error: {}" or "serialisation error: {}".
  std::string message() const;
};

// ---- undo, redo and compaction ----------------------------------------------

enum class StoreErrorKind { NothingToUndo, NothingToRedo, Reducer, Persistence };

struct StoreError {
  StoreErrorKind kind = StoreErrorKind::NothingToUndo;
  // Reducer: the reducer's text. Persistence: the sink error's message.
  std::string detail;

  static StoreError reducer(std::string reason);
  static StoreError persistence(const PersistenceError& error);

  // "no command in undo stack", "no command in redo stack",
  // "reducer error: reducer failed: {}", "persistence error: {}".
  std::string message() const;
};

}  // namespace vrel
