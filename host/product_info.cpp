/*
 * Builds the product-information object from the definition and lays a provider's entries over it;
 * the provider sits in a process-wide cell that takes one value.
 */
#include "host/product_info.h"

#include <utility>

#include "common/once.h"

namespace host {
namespace {

common::OnceCell<ProductInfoProvider>& provider_cell() {
  static common::OnceCell<ProductInfoProvider> cell;
  return cell;
}

}  // namespace

void set_product_info_provider(ProductInfoProvider provider) {
  (void)provider_cell().get_or_init([&] { return std::move(provider); });
}

nlohmann::json product_info_json(const ProductDescriptor& descriptor, const nlohmann::json& extra) {
  nlohmann::json info{{"id", descriptor.id},
                      {"name", descriptor.name},
                      {"vendor", descriptor.vendor},
                      {"version", descriptor.version},
                      {"url", descriptor.url}};
  if (extra.is_object()) {
    for (const auto& [key, value] : extra.items()) {
      info[key] = value;
    }
  }
  return info;
}

nlohmann::json product_info_json(const ProductDescriptor& descriptor) {
  const ProductInfoProvider* provider = provider_cell().get();
  // An empty std::function can fill the cell too, and calling it would throw. The null passed on
  // is not an object, so only the definition's entries remain.
  if (provider == nullptr || !*provider) {
    return product_info_json(descriptor, nlohmann::json(nullptr));
  }
  return product_info_json(descriptor, (*provider)());
}

}  // namespace host
