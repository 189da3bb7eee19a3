#pragma once
// The hooked dispatcher of the socket's "plugin" namespace: every method
// addressed to an instance whose engine has the state-extension hook
// installed and enabled. Its journal, presets, browsing, bookmarks and
// branches are the product's, reached through the product-handler table
// and the product socket extension; names it does not list go to that
// extension, and only the two cable methods are handed to the general
// dispatcher.

#include <cstdint>
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/vrel_answers.h"
#include "host/vrel_dispatch.h"
#include "host/vrel_registry.h"

namespace host {

MethodAnswer dispatch_hooked_method(const VrelContext& context, const RegisteredInstance& instance,
                                    std::string_view method, const nlohmann::json& params);

// ---- answers the hooked methods share ----
// A non-negative whole number, also written as a float without fraction
// (3.0); else invalid params "missing whole-number param `{name}`".
std::expected<std::uint64_t, vrel::RouteError> whole_number_param(const nlohmann::json& params,
                                                                  std::string_view name);
// "{method} (the engine's state half) is not built yet" of kind NotBuilt,
// as the socket answers it: invalid params.
vrel::RouteError not_built_answer(std::string_view method);
// An object answer as it is; anything else {"ok": true}.
nlohmann::json ok_object(nlohmann::json answer);

}  // namespace host
