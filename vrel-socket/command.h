#pragma once
// The command frame: one Text frame of the control socket holds one
// TrelkCommand, read strictly so that a client is told exactly which member
// was wrong.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_read.h"

namespace vrel {

struct TrelkCommand {
  // The caller's request identifier; the reply carries it back.
  std::string id;
  // Namespace first, then the action: "plugin.preset-load".
  std::string method;
  // The instance addressed; a JSON null and a missing member both read as none.
  std::optional<std::string> target;
  // Any JSON value; the shape check decides what a valid command may hold.
  nlohmann::json params;

  // The method before its first '.', or all of it without one; a method
  // that begins with '.' has the empty namespace.
  std::string_view namespace_() const;
  // The method after its first '.', later dots included; empty without one.
  std::string_view action() const;

  friend bool operator==(const TrelkCommand&, const TrelkCommand&) = default;
};

// An object with the members id, method, params and an optional target in
// any order (other members skipped), or the array [id, method, target,
// params]. The errors are the strict reader's, "missing field `params`" or
// "invalid length 3, expected struct TrelkCommand with 4 elements", with
// their place in the text.
// A text of more than kMaxCommandElements elements is refused before it is
// parsed, with "a command holds at most 65536 elements".
std::expected<TrelkCommand, common::ReadError> read_trelk_command(std::string_view text);

// Elements (values and object members) a command's text may hold. Each
// costs the reader's tree about a hundred bytes whatever its size in the
// text, so a frame of a few megabytes of "0," would cost a hundred times
// itself; at this count no frame's tree passes a few times the largest
// frame, and the documents commands carry hold far fewer.
inline constexpr std::size_t kMaxCommandElements = 65536;

// The longest id and method a command may have, and the longest string a
// direct member of its params may hold, in bytes.
inline constexpr std::size_t kMaxIdBytes = 64;
inline constexpr std::size_t kMaxMethodBytes = 64;
inline constexpr std::size_t kMaxParamStringBytes = 128;

// The shape a command must have before it is routed: id and method within
// 64 bytes, the method only of ASCII letters, digits, '.', '-' and '_', and
// params null or an object whose direct string members are within 128
// bytes. Deeper values are the handlers' to judge.
bool check_command(const TrelkCommand& command);

}  // namespace vrel
