#pragma once
// The reducers of the host engine's commands, registered with its store.

#include "host/plugin_state.h"
#include "host/product.h"
#include "vrel-core/store.h"

namespace host {

// Registers the reducers of param.set, state.replace, preset.load,
// preset.name, cable.connect, cable.disconnect and doc.apply. The
// descriptor must outlive the store.
void register_host_reducers(vrel::VrelStore<PluginState>& store, const ProductDescriptor& descriptor);

}  // namespace host
