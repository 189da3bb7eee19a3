#pragma once
// The two records the host journal pays for out of its byte budget besides
// its rows: a Branch, a line of history given up by a new command, and a
// Bookmark, a named point of the history. Both keep a whole saved state as
// text; its length is what they cost. Also what a jump to a Bookmark and a
// restore answer.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/host_records.h"

namespace host {

struct Branch {
  std::string label;
  // PluginState JSON text at the head of the given-up line.
  std::string state;
  std::uint64_t id = 0;
  // How many rows were given up.
  std::uint64_t rows = 0;
  // The first given-up row, the one the next redo would have applied again.
  std::uint64_t at_seq = 0;

  std::uint64_t bytes() const { return state.size(); }
  bool operator==(const Branch&) const = default;
};

struct Bookmark {
  std::string label;
  // PluginState JSON text right after the row `seq`.
  std::string state;
  std::uint64_t seq = 0;

  std::uint64_t bytes() const { return state.size(); }
  bool operator==(const Bookmark&) const = default;
};

enum class BookmarkJumpKind : std::uint8_t { Undo, Redo, Restore };

// "undo", "redo", "restore".
std::string_view bookmark_jump_kind_name(BookmarkJumpKind kind);

// How a jump reached its Bookmark: `steps` rows undone or redone, or its
// saved state restored (0 steps); the engine's seq and revision after it.
struct BookmarkJump {
  BookmarkJumpKind kind = BookmarkJumpKind::Undo;
  std::uint64_t steps = 0;
  std::uint64_t seq = 0;
  std::uint64_t revision = 0;

  bool operator==(const BookmarkJump&) const = default;

  // {"kind", "revision", "seq", "steps"}.
  nlohmann::json to_json_value() const;
};

}  // namespace host
