#include "host/product_handlers.h"

#include <utility>

namespace host {

void ProductHandlerTable::register_(std::string_view name, ProductHandler handler) {
  // A poisoned table is written all the same: an insertion either happens
  // whole or not at all, so no half-written entry can be left behind.
  auto entries = entries_.write();
  entries->insert_or_assign(std::string(name), std::move(handler));
}

std::optional<ProductHandler> ProductHandlerTable::find(std::string_view name) const {
  const auto entries = entries_.read();
  const auto it = entries->find(name);
  if (it == entries->end()) {
    return std::nullopt;
  }
  return it->second;
}

const std::shared_ptr<ProductHandlerTable>& process_product_handlers() {
  static const auto* table = new std::shared_ptr<ProductHandlerTable>(std::make_shared<ProductHandlerTable>());
  return *table;
}

}  // namespace host
