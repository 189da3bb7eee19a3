#include "host/journal_step.h"

namespace host {

std::expected<void, std::string> Journal::step(HostEngine& /*engine*/, const StateExtHook& /*hook*/,
                                               const std::function<StateExtLimits()>& /*limits*/,
                                               JournalDirection /*direction*/, std::uint64_t /*rows*/) {
  // Stand-in for the history subsystem's journal walk (see the header).
  return std::unexpected(std::string(kJournalStepNotBuilt));
}

}  // namespace host
