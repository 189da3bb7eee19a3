#include "host/vrel_live_set.h"

#include <string>

#include "platform/platform.h"

namespace host {
namespace {

constexpr std::string_view kLibraryDirVariable = "TRELK_SET_LIBRARY_DIR";
constexpr std::string_view kLibraryUnderProfile = "Music/Ableton/User Library";

// ---- stand-ins for the editor side's Live Set services ----
// Stands in for the set shipped beside the UI folder: this build has no UI
// folder, so there is none.
std::optional<std::filesystem::path> live_set_state_dir() { return std::nullopt; }

// Stands in for the recorded answer, which is not built yet: nothing is
// ever recorded.
std::string live_set_offer_status(std::string_view /*product_id*/) { return "pending"; }

std::optional<std::string> profile_dir() {
#ifdef _WIN32
  return platform::env_var("USERPROFILE");
#else
  return platform::env_var("HOME");
#endif
}

}  // namespace

std::filesystem::path live_user_library_dir() {
  if (auto dir = platform::env_var(kLibraryDirVariable)) {
    return platform::path_from_utf8(*dir);
  }
  return platform::path_from_utf8(profile_dir().value_or(std::string())) / platform::path_from_utf8(kLibraryUnderProfile);
}

MethodAnswer set_offer_method(const MethodCall& call) {
  const std::optional<std::filesystem::path> set = live_set_state_dir();
  std::optional<std::string> name;
  if (set) {
    name = utf8_or_none(platform::path_to_utf8(set->filename()));
  }
  return nlohmann::json{{"available", set.has_value()},
                        {"name", name ? nlohmann::json(*name) : nlohmann::json(nullptr)},
                        {"answer", live_set_offer_status(call.instance.engine->descriptor().id)},
                        {"library", path_text(live_user_library_dir())}};
}

MethodAnswer set_offer_install_method(const MethodCall& /*call*/) {
  // With no shipped set there is nothing to install; installing one comes
  // with the set's services.
  if (!live_set_state_dir()) {
    return std::unexpected(no_live_set_error());
  }
  return std::unexpected(command_error_answer("set-offer-install", not_built_error("set-offer-install")));
}

MethodAnswer set_offer_dismiss_method(const MethodCall& call) {
  // Stands in for the record of the dismissal, which is not built yet.
  return std::unexpected(command_error_answer(call.method, not_built_error(call.method)));
}

}  // namespace host
