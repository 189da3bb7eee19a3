#pragma once
// The socket's methods of the Live Set offer (host/live_set.h does the
// work): what the bundle offers and the user's answer, the install and the
// dismissal.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/vrel_dispatch.h"

namespace host {

// The offer of `set` (none: the bundle ships none) with the answer recorded
// for the product.
nlohmann::json set_offer_answer(const std::optional<std::filesystem::path>& set, const std::string& product_id);

// {available, name, answer, library}
MethodAnswer set_offer_method(const MethodCall& call);
// {installed, answer}
MethodAnswer set_offer_install_method(const MethodCall& call);
// {answer}
MethodAnswer set_offer_dismiss_method(const MethodCall& call);

}  // namespace host
