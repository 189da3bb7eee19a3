#pragma once
// The product-information object the editor shows in its "about" view: the
// definition's identity, plus the extra entries of a process-wide provider.

#include <functional>

#include <nlohmann/json.hpp>

#include "host/product.h"

namespace host {

using ProductInfoProvider = std::function<nlohmann::json()>;

// The first call in the process installs the provider; later calls change
// nothing, whatever they pass.
void set_product_info_provider(ProductInfoProvider provider);

// {"id", "name", "vendor", "version", "url"} from the definition, with every
// member of the provider's answer added (a provider's member wins over a
// same-named one). The provider is asked anew on every call; an answer that
// is not an object adds nothing.
nlohmann::json product_info_json(const ProductDescriptor& descriptor);

// The same from a given answer instead of the provider's.
nlohmann::json product_info_json(const ProductDescriptor& descriptor, const nlohmann::json& extra);

}  // namespace host
