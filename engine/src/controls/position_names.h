#pragma once
// The names a control's help sentence gives its positions, as the control
// tables write them: "positions (0, SAW; 1, PULSE; 2, SQUARE)", at the start
// of the sentence or within it. Panels show these names where the host
// shows bare position numbers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct NamedPosition {
  std::int64_t position = 0;
  std::string name;

  bool operator==(const NamedPosition&) const = default;
};

// The positions of the first "positions (" list in the text, in the order
// written; none when there is no such list or any entry of it is not a
// whole number, a comma and a name.
std::vector<NamedPosition> listed_positions(std::string_view help);

// One name for each of the `count` positions from `first` on, in order;
// none when the list leaves any of them unnamed.
std::vector<std::string> position_names(std::string_view help, std::int64_t first, std::size_t count);

}  // namespace engine
