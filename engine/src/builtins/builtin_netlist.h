#pragma once
// The circuit netlist of the module's one design, carried as its JSON text
// and read by read_ir whenever an engine is built.

#include <string_view>

namespace engine {

// Static storage: the view stays valid for the life of the program.
std::string_view builtin_netlist_text() noexcept;

}  // namespace engine
