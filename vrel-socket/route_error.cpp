/*
 * Maps each kind of routing failure to the code and words a client sees, and turns an exception in
 * flight into such a failure.
 */
#include "vrel-socket/route_error.h"

#include <exception>

namespace vrel {

std::int64_t route_error_code(RouteErrorKind kind) {
  switch (kind) {
    case RouteErrorKind::PanelNotFound: return -32001;
    case RouteErrorKind::Webview: return -32002;
    case RouteErrorKind::Serialization: return -32003;
    case RouteErrorKind::UnknownNamespace: return -32004;
    case RouteErrorKind::UnknownMethod: return -32005;
    case RouteErrorKind::InvalidParams: return -32602;
    case RouteErrorKind::Vrel: return -32010;
  }
  // Reached only by a value outside the enumeration, which is answered like Vrel. With no default
  // label in the switch, a compiler can warn when a new kind lacks its case; route_error_words is
  // built the same way.
  return -32010;
}

std::string_view route_error_words(RouteErrorKind kind) {
  switch (kind) {
    case RouteErrorKind::PanelNotFound: return "panel not found";
    case RouteErrorKind::Webview: return "webview error";
    case RouteErrorKind::Serialization: return "serialization error";
    case RouteErrorKind::UnknownNamespace: return "unknown namespace";
    case RouteErrorKind::UnknownMethod: return "unknown method";
    case RouteErrorKind::InvalidParams: return "invalid params";
    case RouteErrorKind::Vrel: return "vrel error";
  }
  return "vrel error";
}

RouteError internal_route_error() {
  try {
    // Rethrows the current exception to find its type. With none in flight, this ends the process
    // through std::terminate.
    throw;
  } catch (const std::exception& error) {
    return RouteError{RouteErrorKind::Vrel, std::string("internal: ") + error.what()};
  } catch (...) {
    return RouteError{RouteErrorKind::Vrel, "internal: an unknown exception"};
  }
}

std::int64_t RouteError::code() const { return route_error_code(kind); }

std::string RouteError::message() const {
  std::string out(route_error_words(kind));
  out += ": ";
  out += text;
  return out;
}

}  // namespace vrel
