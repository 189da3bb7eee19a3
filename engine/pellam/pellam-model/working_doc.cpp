/*
 * Writes a working document as text, compares JSON values strictly, and builds the errors that
 * commands return. Params and sections are held in sorted maps, so two documents with equal
 * contents give the same text whatever order they were filled in. The error helpers all go through
 * command_error, which joins a kind's name and code to the message.
 */
#include "engine/pellam/pellam-model/working_doc.h"

#include <cstddef>
#include <utility>

#include <fmt/format.h>

#include "common/json_write.h"

namespace pellam {

std::string working_doc_text(const WorkingDoc& doc) {
  std::string out;
  common::JsonWriter writer(out);
  writer.begin_object().key("name").string(doc.name).key("params").begin_object();
  for (const auto& [key, value] : doc.params) writer.key(key).number(value);
  writer.end_object().key("sections").begin_object();
  for (const auto& [name, value] : doc.sections) writer.key(name).value(value);
  writer.end_object().end_object();
  return out;
}

bool json_identical(const nlohmann::json& a, const nlohmann::json& b) {
  using Type = nlohmann::json::value_t;
  const bool a_whole = a.is_number_integer();
  const bool b_whole = b.is_number_integer();
  if (a.is_number() && b.is_number()) {
    if (a_whole != b_whole) return false;
    // Fractional numbers compare by value, so a NaN is not identical even to itself.
    if (!a_whole) return a.get<double>() == b.get<double>();
    // Signed and unsigned integers of one value are one whole number.
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
      const nlohmann::json& u = a.is_number_unsigned() ? a : b;
      const nlohmann::json& s = a.is_number_unsigned() ? b : a;
      // The sign is tested before the cast, since -1 would turn into the largest unsigned value. A
      // signed 5 and an unsigned 5 are identical.
      const std::int64_t signed_value = s.get<std::int64_t>();
      return signed_value >= 0 && static_cast<std::uint64_t>(signed_value) == u.get<std::uint64_t>();
    }
    return a.get<std::int64_t>() == b.get<std::int64_t>();
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Type::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!json_identical(a[i], b[i])) return false;
      }
      return true;
    }
    case Type::object: {
      if (a.size() != b.size()) return false;
      // nlohmann::json keeps object keys sorted, so equal objects line up step by step. The size
      // test above keeps ib from running past its end.
      for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (ia.key() != ib.key() || !json_identical(*ia, *ib)) return false;
      }
      return true;
    }
    default:
      // No nested value or number gets here, so nlohmann's looser == for numbers cannot decide the
      // result.
      return a == b;
  }
}

std::string CommandError::text() const { return fmt::format("{} ({}): {}", kind, code, message); }

// The error keeps the kind's name as a view, so that text must outlive the error, as the literals
// of the constants do.
CommandError command_error(CommandErrorKind kind, std::string message) {
  return CommandError{std::move(message), kind.name, kind.code};
}

CommandError invalid_params(std::string message) { return command_error(kInvalidParams, std::move(message)); }

CommandError not_found_error(std::string message) { return command_error(kNotFound, std::move(message)); }

}  // namespace pellam
