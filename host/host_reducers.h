#pragma once
// The reducers of the host engine's commands, registered with its store.

#include "host/plugin_state.h"
#include "host/product.h"
#include "vrel-core/store.h"

namespace host {

// Registers the reducers built so far. The preset, cable and doc.apply
// reducers join them with the preset and document commands; until then
// those command types answer NoReducerRegistered.
void register_host_reducers(vrel::VrelStore<PluginState>& store, const ProductDescriptor& descriptor);

}  // namespace host
