#pragma once
// What the shell uses of the process's control socket. The socket itself
// comes with the editor's connection; until then no socket runs, and an
// instance works on without an editor.

#include <cstdint>
#include <memory>
#include <string_view>

#include "host/host_engine.h"

namespace host {

class VrelSocket {
 public:
  virtual ~VrelSocket() = default;
  virtual std::uint16_t port() const = 0;
  // Registering an engine again replaces its registration; the change
  // listener it adds to the engine carries the socket as its owner, so it
  // is never added twice.
  virtual void register_instance(std::shared_ptr<HostEngine> engine) = 0;
  virtual void release_instance(std::string_view instance_id) = 0;
};

// Stand-in until the control socket exists: answers that none runs.
VrelSocket* start_vrel_socket();

}  // namespace host
