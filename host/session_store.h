#pragma once
// Stand-in for the process-wide editor session store, which comes with the
// history and stores: a restored state's "session" entry has nowhere to go
// yet, so restoring it does nothing.

#include <string_view>

#include "host/plugin_state.h"

namespace host {

inline void restore_session_from_state(std::string_view /*instance_id*/, const PluginState& /*state*/) {}

}  // namespace host
