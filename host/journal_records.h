#pragma once
// The two records the host journal pays for out of its byte budget besides
// its rows: a Branch, a line of history given up by a new command, and a
// Bookmark, a named point of the history. Both keep a whole saved state as
// text; its length is what they cost.

#include <cstdint>
#include <string>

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

}  // namespace host
