#pragma once
// The working document every Sound command reads or changes: the Sound's
// name, the parameter values it holds (a key that is absent stands at its
// default) and every other member of the Sound document as a section. The
// error every command operation reports is here too, with its kinds.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pellam {

struct WorkingDoc {
  std::string name;
  std::map<std::string, double> params;
  std::map<std::string, nlohmann::json> sections;
};

// The document as one compact JSON text, {"name", "params", "sections"}:
// what tests and journals compare byte for byte.
std::string working_doc_text(const WorkingDoc& doc);

// Equal in type and contents, a whole number never equal to a fractional
// one (1 and 1.0 differ): the equality of change records. nlohmann's ==
// takes 1 and 1.0 for equal and is never used for this.
bool json_identical(const nlohmann::json& a, const nlohmann::json& b);

struct CommandErrorKind {
  std::string_view name;
  std::int32_t code = 0;
};

inline constexpr CommandErrorKind kInvalidParams{"invalid params", -32602};
inline constexpr CommandErrorKind kWrongKind{"wrong-kind", -32020};
inline constexpr CommandErrorKind kLimit{"limit", -32021};
inline constexpr CommandErrorKind kTaken{"taken", -32022};
inline constexpr CommandErrorKind kNotFound{"not-found", -32023};
inline constexpr CommandErrorKind kUnreadable{"unreadable", -32024};
// The route commands' own kinds, with the code of invalid params.
inline constexpr CommandErrorKind kUnknownSource{"unknown-source", -32602};
inline constexpr CommandErrorKind kNotADestination{"not-a-destination", -32602};
inline constexpr CommandErrorKind kUnknownDestination{"unknown-destination", -32602};

struct CommandError {
  std::string message;
  std::string_view kind;  // one of the kinds above
  std::int32_t code = 0;

  // "{kind} ({code}): {message}", the code with its sign.
  std::string text() const;

  bool operator==(const CommandError&) const = default;
};

CommandError command_error(CommandErrorKind kind, std::string message);
CommandError invalid_params(std::string message);
CommandError not_found_error(std::string message);

template <class T>
using CommandResult = std::expected<T, CommandError>;

}  // namespace pellam
