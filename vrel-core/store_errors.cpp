/*
 * Turns the store's refusals into text. An ApplyError goes through std::visit to a debug form in
 * which command types and reasons are quoted and escaped, while PersistenceError and StoreError
 * build plain messages from a fixed prefix and their unescaped detail. A sink error becomes text
 * as soon as it enters a StoreError, so prefixes nest: an Io error with detail "disk full" reads
 * "persistence error: io error: disk full".
 */
#include "vrel-core/store_errors.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace vrel {
namespace {

void append_hex_escape(std::string& out, unsigned code) {
  // Sixteen bytes hold the longest result for a 32-bit code: three characters of prefix, eight hex
  // digits, the closing brace and the terminator make 13.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%x}", code);
  out += buffer;
}

// std::visit compiles only if each alternative of ApplyError has an overload here, so a new
// refusal type needs one too.
struct DebugVisitor {
  std::string operator()(const UnknownCommandType& e) const {
    return "UnknownCommandType(" + debug_text(e.type_) + ")";
  }
  std::string operator()(const NoReducerRegistered& e) const {
    return "NoReducerRegistered(" + debug_text(e.type_) + ")";
  }
  std::string operator()(const ReservedJournalSyntax& e) const {
    return "ReservedJournalSyntax(" + debug_text(e.type_) + ")";
  }
  std::string operator()(const ReducerRefused& e) const {
    return "ReducerRefused { type_: " + debug_text(e.type_) +
           ", reason: " + debug_quoted(e.reason) + " }";
  }
  std::string operator()(const JournalWriteFailed& e) const {
    return "JournalWriteFailed { type_: " + debug_text(e.type_) +
           ", reason: " + debug_quoted(e.reason) + " }";
  }
};

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and the comparison with 0xC2
    // below could never match.
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      append_hex_escape(out, byte);
      continue;
    }
    // The C1 controls U+0080..U+009F are C2 80..C2 9F in UTF-8; they are as
    // invisible as the ASCII ones.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        append_hex_escape(out, next);
        ++i;
        continue;
      }
    }
    out += static_cast<char>(byte);
  }
  out += '"';
  return out;
}

std::string debug_text(const CommandType& type) {
  return "CommandType(" + debug_quoted(type.text) + ")";
}

std::string debug_text(const ApplyError& error) { return std::visit(DebugVisitor{}, error); }

std::string PersistenceError::message() const {
  switch (kind) {
    case PersistenceErrorKind::Io:
      return "io error: " + detail;
    case PersistenceErrorKind::Serialisation:
      return "serialisation error: " + detail;
  }
  // Reached only by a kind outside the enumerators. Leaving out a default case lets compilers warn
  // when a new enumerator is not handled.
  return detail;
}

StoreError StoreError::reducer(std::string reason) {
  return StoreError{StoreErrorKind::Reducer, std::move(reason)};
}

StoreError StoreError::persistence(const PersistenceError& error) {
  return StoreError{StoreErrorKind::Persistence, error.message()};
}

std::string StoreError::message() const {
  switch (kind) {
    case StoreErrorKind::NothingToUndo:
      return "no command in undo stack";
    case StoreErrorKind::NothingToRedo:
      return "no command in redo stack";
    case StoreErrorKind::Reducer:
      return "reducer error: reducer failed: " + detail;
    case StoreErrorKind::Persistence:
      return "persistence error: " + detail;
  }
  return detail;
}

}  // namespace vrel
