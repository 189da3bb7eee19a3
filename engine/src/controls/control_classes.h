#pragma once
// Whether a control name belongs to the Horn voice (one set of controls per
// keyboard part, "upper." or "lower.", beside its performance controls) or
// to the Quint voice. Names compare byte for byte, case included.

#include <string_view>

namespace engine {

bool is_keyboard_control(std::string_view name);
bool is_common_control(std::string_view name);
// The Octet's performance controls and, after "upper." or "lower.", its
// patch rows.
bool is_octet_control(std::string_view name);

}  // namespace engine
