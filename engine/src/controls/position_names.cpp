#include "engine/src/controls/position_names.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

namespace engine {
namespace {

constexpr std::string_view kListStart = "positions (";
constexpr std::string_view kEntrySeparator = "; ";
constexpr std::string_view kNumberSeparator = ", ";

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool read_entry(std::string_view entry, NamedPosition& out) {
  const std::size_t comma = entry.find(kNumberSeparator);
  if (comma == std::string_view::npos) return false;
  const std::string_view number = trimmed(entry.substr(0, comma));
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), out.position);
  if (error != std::errc{} || end != number.data() + number.size() || number.empty()) return false;
  const std::string_view name = trimmed(entry.substr(comma + kNumberSeparator.size()));
  if (name.empty()) return false;
  out.name = std::string(name);
  return true;
}

}  // namespace

// Names may hold parentheses of their own, and separators inside them, so
// only a separator or a closing parenthesis outside every inner pair ends an
// entry; a list that never closes lists nothing.
std::vector<NamedPosition> listed_positions(std::string_view help) {
  const std::size_t start = help.find(kListStart);
  if (start == std::string_view::npos) return {};
  const std::string_view rest = help.substr(start + kListStart.size());
  std::vector<NamedPosition> positions;
  std::size_t entry_start = 0;
  int depth = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    const bool closes = c == ')' && depth == 0;
    if (closes || (depth == 0 && rest.substr(i).starts_with(kEntrySeparator))) {
      NamedPosition entry;
      if (!read_entry(rest.substr(entry_start, i - entry_start), entry)) return {};
      positions.push_back(std::move(entry));
      if (closes) return positions;
      entry_start = i + kEntrySeparator.size();
      i = entry_start - 1;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    }
  }
  return {};
}

std::vector<std::string> position_names(std::string_view help, std::int64_t first, std::size_t count) {
  const std::vector<NamedPosition> listed = listed_positions(help);
  if (count > listed.size()) return {};
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t wanted = first + static_cast<std::int64_t>(i);
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [&](const NamedPosition& p) { return p.position == wanted; });
    if (found == listed.end()) return {};
    names.push_back(found->name);
  }
  return names;
}

}  // namespace engine
