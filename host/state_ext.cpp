// The neutral behaviour of a product socket extension, and the engine's
// slots for the hook and the extension.

#include "host/state_ext.h"

#include <utility>

#include "host/host_engine.h"

namespace host {

ProductMethodOutcome ProductSocketExtension::handle_method(const std::shared_ptr<HostEngine>&, std::string_view,
                                                           const nlohmann::json&) {
  return ProductMethodOutcome::declined();
}

std::optional<nlohmann::json> ProductSocketExtension::hello_extra(const std::shared_ptr<HostEngine>&) {
  return std::nullopt;
}

void ProductSocketExtension::stream_changed(const std::shared_ptr<HostEngine>&, std::string_view,
                                            const std::vector<std::string>&, bool) {}

void ProductSocketExtension::subject_released(const std::weak_ptr<HostEngine>&, std::string_view) {}

void ProductSocketExtension::tick(const std::shared_ptr<HostEngine>&, const ProductEventEmitter&) {}

// Without an override the row is a copy of the journal entry, and this default never returns an
// error.
std::expected<nlohmann::json, std::string> ProductSocketExtension::journal_row(const nlohmann::json& entry) {
  return entry;
}

StateExtLimits HostEngine::state_ext_limits() const {
  // The enabled test comes first because the hook is dereferenced below; without it the caller
  // gets the StateExtLimits defaults, such as 4000 rows.
  if (!state_ext_enabled()) {
    return {};
  }
  return state_ext_hook()->limits();
}

void HostEngine::install_state_ext_for_testing(std::shared_ptr<StateExtHook> hook,
                                               std::shared_ptr<ProductSocketExtension> extension) {
  // The hook is stored even when null, whereas a null extension leaves the present one in place.
  // The release order publishes the finished object to a thread that loads the pointer with
  // acquire. The two stores are separate, so a reader in between can see the new hook with the
  // former extension.
  state_ext_hook_.store(std::move(hook), std::memory_order_release);
  if (extension) {
    product_socket_extension_.store(std::move(extension), std::memory_order_release);
  }
}

}  // namespace host
