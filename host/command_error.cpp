#include "host/command_error.h"

#include <fmt/format.h>

namespace host {

CommandError not_built_error(std::string_view text) {
  return CommandError{fmt::format("{} is not built yet", text), std::string(kNotBuiltKind), kNotBuiltCode};
}

CommandError json_error_invalid(std::string_view message) {
  return CommandError{std::string(message), std::string(kInvalidKind), kInvalidCode};
}

CommandError no_ext_error() { return CommandError{"no ext", std::string(kInternalKind), kInternalCode}; }

}  // namespace host
