#pragma once
// The table of the product's handlers for the socket's "plugin" methods,
// by bare method name (no "plugin."). The socket's context holds the
// process-wide table; a test builds one of its own, so that what it
// registers cannot leak into another test.

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/poison_shared_mutex.h"
#include "host/command_error.h"

namespace host {

class HostEngine;

// A product's method: the instance's engine and the command's params.
using ProductHandler = std::function<std::expected<nlohmann::json, CommandError>(
    const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params)>;

class ProductHandlerTable {
 public:
  // Inserts or replaces the entry under the name.
  void register_(std::string_view name, ProductHandler handler);
  // A copy of the handler, taken under the read lock; the caller runs it
  // after the lock is let go, so a handler may use the socket and the
  // engine, and a failing one cannot leave the table locked.
  std::optional<ProductHandler> find(std::string_view name) const;

 private:
  common::PoisonSharedMutex<std::map<std::string, ProductHandler, std::less<>>> entries_;
};

// The process-wide table. It lives until the process ends: the socket's
// workers may still look a handler up while the process shuts down.
const std::shared_ptr<ProductHandlerTable>& process_product_handlers();

}  // namespace host
