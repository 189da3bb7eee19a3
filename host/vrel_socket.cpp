#include "host/vrel_socket.h"

namespace host {

VrelSocket* start_vrel_socket() { return nullptr; }

}  // namespace host
