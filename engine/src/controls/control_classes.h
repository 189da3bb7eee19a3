#pragma once
// Whether a control name belongs to the Quint voice or to the Octet voice.
// Names compare byte for byte, case included. The Horn's test reads its
// table's names and so sits above the tables: engine/src/design/owns_control.h.

#include <string_view>

namespace engine {

bool is_common_control(std::string_view name);
// The Octet's performance controls and, after "upper." or "lower.", its
// patch rows.
bool is_octet_control(std::string_view name);

}  // namespace engine
