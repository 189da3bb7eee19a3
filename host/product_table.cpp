/*
 * Keeps the process's product tables by product id behind one reader-writer lock, which
 * registering and unregistering take for writing and lookups for reading.
 */
#include "host/product_table.h"

#include <map>

#include "common/poison_shared_mutex.h"

namespace host {
namespace {

using TableMap = std::map<std::string, std::shared_ptr<ProductTable>, std::less<>>;

common::PoisonSharedMutex<TableMap>& tables() {
  static common::PoisonSharedMutex<TableMap> registry;
  return registry;
}

}  // namespace

void register_product_table(std::string product_id, std::shared_ptr<ProductTable> table) {
  auto entries = tables().write();
  entries->insert_or_assign(std::move(product_id), std::move(table));
}

void unregister_product_table(std::string_view product_id) {
  auto entries = tables().write();
  if (const auto it = entries->find(product_id); it != entries->end()) entries->erase(it);
}

std::shared_ptr<ProductTable> lookup_product_table(std::string_view product_id) {
  auto entries = tables().read();
  const auto it = entries->find(product_id);
  // The shared_ptr is copied under the lock, so a caller keeps its table alive even if the entry
  // is replaced or removed afterwards.
  return it == entries->end() ? nullptr : it->second;
}

}  // namespace host
