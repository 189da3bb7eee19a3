#pragma once
// What every fuzz target shares: the input as text, and a check that stops
// the run with its reason when a reader breaks one of its promises (a
// sanitizer report is not the only fault worth an input).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

inline void require(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

// The text up to the next line break, which the rest then starts after:
// how the targets whose input holds several pieces split it.
inline std::string_view take_line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

// A refusal must say why.
template <class Expected>
void require_reason(const Expected& result) {
  if (!result) require(!result.error().message.empty(), "a refusal carries a message");
}

}  // namespace fuzz
