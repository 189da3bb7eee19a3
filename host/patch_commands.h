#pragma once
// The editor's patch methods of the control socket: the eight names that
// begin with "patch-" (named without the "plugin." prefix), each one
// operation of the user patch store of the addressed instance's product.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/patch_store.h"

namespace host {

enum class PatchCommandErrorKind : std::uint8_t {
  // The name does not begin with "patch-": the socket answers that
  // "plugin." + the name does not exist.
  NotPatchMethod,
  // The method refused; the message is the error reply's text.
  Refused,
};

struct PatchCommandError {
  PatchCommandErrorKind kind = PatchCommandErrorKind::Refused;
  std::string message;

  bool operator==(const PatchCommandError&) const = default;
};

// Opens the store of `product` under patch_store_base() and runs the method.
// A "patch-" name that is none of the eight is refused with the text
// "unknown method plugin.{method}", like any other refusal.
std::expected<nlohmann::json, PatchCommandError> handle_patch_command(std::string_view product,
                                                                     std::string_view method,
                                                                     const nlohmann::json& params);

// One method on an open store: its reply value or its error text. Params
// that are not an object count as all missing.
PatchAnswer dispatch_patch_method(const PatchStore& store, std::string_view method, const nlohmann::json& params);

// The string member, copied; else "missing string param `{name}`".
std::expected<std::string, std::string> require_string_param(const nlohmann::json& params, std::string_view name);

}  // namespace host
