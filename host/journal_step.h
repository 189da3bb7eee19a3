#pragma once
// Stepping the journal of an engine with the state-extension hook: undo and
// redo walk the hook's journal rows and rebuild the state from them. The
// journal belongs to the history subsystem, which is not built yet; until
// it is, this stands in for it and refuses every step with its own text, so
// that a hooked undo is answered as an error and never as a fake success.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "host/state_ext.h"

namespace host {

class HostEngine;

enum class JournalDirection : std::uint8_t { Backward, Forward };

inline constexpr std::string_view kJournalStepNotBuilt = "journal stepping is not built yet";

struct Journal {
  // Walks `rows` rows in the direction; nothing, or why not.
  static std::expected<void, std::string> step(HostEngine& engine, const StateExtHook& hook,
                                               const std::function<StateExtLimits()>& limits,
                                               JournalDirection direction, std::uint64_t rows);
};

}  // namespace host
