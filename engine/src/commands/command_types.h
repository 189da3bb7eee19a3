#pragma once
// The seven command types of the instrument document: whether an applied
// command goes onto the undo list (and the default of its entry's flag),
// whether an Ai participant's command waits for a human, its domain and the
// load it draws in the command-load circuit.

#include <array>
#include <cstdint>
#include <string_view>

namespace engine {

struct CommandTypeInfo {
  std::string_view name;
  bool reversible = false;
  bool requires_human = false;
  std::string_view domain;
  std::uint32_t load = 0;
};

inline constexpr std::array<CommandTypeInfo, 7> kCommandTypes = {{
    {"panel.set", true, false, "panel", 1},
    {"sequence.set", true, false, "panel", 8},
    {"patch.connect", true, false, "patch", 2},
    {"patch.disconnect", true, false, "patch", 2},
    {"note.on", false, false, "play", 1},
    {"note.off", false, false, "play", 1},
    {"vintage.set", true, true, "vintage", 6},
}};

// The row named exactly `name`.
constexpr const CommandTypeInfo* find_command_type_info(std::string_view name) {
  for (const CommandTypeInfo& info : kCommandTypes) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

}  // namespace engine
