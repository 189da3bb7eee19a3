#pragma once
// The reducers of the host engine's commands, registered with its store.

#include <memory>
#include <vector>

#include "host/plugin_state.h"
#include "host/product.h"
#include "host/product_table.h"
#include "vrel-core/store.h"

namespace host {

// One of each of the reducers register_host_reducers registers, for trying
// a command on a copy of the state. The descriptor must outlive them.
std::vector<std::unique_ptr<vrel::Reducer<PluginState>>> make_host_reducers(const ProductDescriptor& descriptor);

// Registers the reducers of param.set, state.replace, preset.load,
// preset.name, cable.connect, cable.disconnect and doc.apply. The
// descriptor must outlive the store.
void register_host_reducers(vrel::VrelStore<PluginState>& store, const ProductDescriptor& descriptor);

// The reducer of one of the product's operations: its apply and invert on
// the command's payload. The store hands it a copy of the state, so what an
// operation wrote before it refused is dropped with the copy.
std::unique_ptr<vrel::Reducer<PluginState>> make_product_op_reducer(ProductOp op);

}  // namespace host
