#include "host/vrel_hooked_dispatch.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "host/file_tokens.h"
#include "host/host_engine.h"
#include "host/vrel_engine_methods.h"
#include "host/vrel_hello.h"
#include "host/vrel_hooked_methods.h"
#include "host/vrel_hooked_product.h"
#include "host/vrel_streams.h"

namespace host {
namespace {

using HookedMethod = MethodAnswer (*)(const MethodCall& call);

struct HookedRoute {
  std::string_view name;
  HookedMethod method;
};

// The cable methods are the general dispatcher's for every instance: it
// gets them as a command of their own, with a copy of the params.
MethodAnswer hand_to_general_dispatcher(const MethodCall& call) {
  vrel::TrelkCommand command;
  command.method = fmt::format("plugin.{}", call.method);
  command.params = call.params;
  return dispatch_general_method(call.context, command);
}

// Every name the dispatcher answers itself, the product-handler methods
// aside; no two collide, so the order does not matter.
constexpr HookedRoute kHookedRoutes[] = {
    // The note and the gesture's opening answer as they do for any instance.
    {"note", [](const MethodCall& c) { return note_method(engine_of(c), c.params); }},
    {"param-begin", [](const MethodCall& c) { return param_begin_method(engine_of(c), c.params); }},
    {"param-set", hooked_param_set},
    {"param-end", hooked_param_end},
    {"undo", hooked_undo},
    {"redo", hooked_redo},
    {"journal", hooked_journal},
    {"preset-load", hooked_preset_load},
    {"cable-connect", hand_to_general_dispatcher},
    {"cable-disconnect", hand_to_general_dispatcher},
    {"hello", hooked_hello},
    {"state", hooked_hello},
    {"stream-open", stream_open_method},
    {"stream-close", stream_close_method},
    {"pick-file", hooked_pick_file},
};

// Every other name is the product's: its socket extension answers, declines
// or fails, and a failure escaping from it costs this call only.
MethodAnswer product_extension_method(const MethodCall& call) {
  HostEngine& engine = engine_of(call);
  if (!engine.state_ext_enabled()) {
    return std::unexpected(unknown_method_error(call.method));
  }
  auto params = resolve_file_token(engine, call.method, call.params);
  if (!params) {
    return std::unexpected(command_error_answer(call.method, params.error()));
  }
  ProductMethodOutcome outcome;
  try {
    outcome = engine.product_socket_extension()->handle_method(call.instance.engine, call.method, *params);
  } catch (...) {
    outcome = ProductMethodOutcome::caught_failure();
  }
  switch (outcome.kind) {
    case ProductMethodOutcome::Kind::Value:
      return mark_opened(call.method, std::move(outcome.value));
    case ProductMethodOutcome::Kind::Declined:
      return std::unexpected(unknown_method_error(call.method));
    case ProductMethodOutcome::Kind::CaughtFailure:
      return std::unexpected(vrel::RouteError{vrel::RouteErrorKind::Vrel,
                                              fmt::format("plugin.{}: the product's handler panicked", call.method)});
    case ProductMethodOutcome::Kind::Error:
      return std::unexpected(command_error_answer(call.method, outcome.error));
  }
  return std::unexpected(unknown_method_error(call.method));
}

HookedMethod hooked_route_of(std::string_view method) {
  for (const HookedRoute& route : kHookedRoutes) {
    if (route.name == method) {
      return route.method;
    }
  }
  if (is_product_handler_method(method)) {
    return product_handler_method;
  }
  return product_extension_method;
}

}  // namespace

MethodAnswer dispatch_hooked_method(const VrelContext& context, const RegisteredInstance& instance,
                                    std::string_view method, const nlohmann::json& params) {
  return hooked_route_of(method)(MethodCall{context, method, instance, params});
}

std::expected<std::uint64_t, vrel::RouteError> whole_number_param(const nlohmann::json& params,
                                                                  std::string_view name) {
  const nlohmann::json* value = param_member(params, name);
  if (const std::optional<std::uint64_t> whole = whole_number(value)) {
    return *whole;
  }
  if (value != nullptr && value->is_number_float()) {
    // 2^64: a float at or above it has no unsigned 64-bit value.
    constexpr double kPastLargest = 18446744073709551616.0;
    const double number = value->get<double>();
    if (number >= 0.0 && std::trunc(number) == number && number < kPastLargest) {
      return static_cast<std::uint64_t>(number);
    }
  }
  return std::unexpected(invalid_params_error(fmt::format("missing whole-number param `{}`", name)));
}

vrel::RouteError not_built_answer(std::string_view method) {
  return command_error_answer(method, not_built_error(fmt::format("{} (the engine's state half)", method)));
}

nlohmann::json ok_object(nlohmann::json answer) {
  if (answer.is_object()) {
    return answer;
  }
  return nlohmann::json{{"ok", true}};
}

}  // namespace host
