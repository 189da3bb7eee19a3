// The browse operations that the journal and the engine call. Until browse
// runs are written here no run can be opened, so there is never one to keep
// or revert.

#include "host/journal_browse.h"

#include "host/host_engine.h"

namespace host {

std::expected<void, HostError> commit_browse_run(HostEngine& /*engine*/, EngineLocked& locked) {
  if (!locked.browse) return {};
  return std::unexpected(
      invalid_params_host_error("browse runs are not built yet"));
}

std::expected<std::uint64_t, HostError> journal_browse_run(HostEngine& /*engine*/, EngineLocked& /*locked*/,
                                                           const BrowseRun& /*run*/, const PluginState& /*current*/) {
  return std::unexpected(
      invalid_params_host_error("browse runs are not built yet"));
}

std::expected<BrowseResult, HostError> browse_load_sound(HostEngine& /*engine*/, const ProductTable& /*table*/,
                                                         SoundLoad /*load*/, bool /*preview*/) {
  return std::unexpected(
      invalid_params_host_error("browse runs are not built yet"));
}

bool HostEngine::browse_revert() { return false; }

std::optional<BrowseSummary> HostEngine::browse_summary() {
  auto locked = lock_state();
  if (!locked->browse) return std::nullopt;
  return BrowseSummary{locked->browse->count, locked->browse->name};
}

}  // namespace host
