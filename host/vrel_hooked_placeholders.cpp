// PLACEHOLDERS, to be deleted when the state side of the hooked dispatcher
// lands: `hello`, `state`, `stream-open` and `stream-close` of a hooked
// instance answer unknown method until their real definitions replace
// these.

#include "host/vrel_dispatch.h"
#include "host/vrel_hello.h"
#include "host/vrel_streams.h"

namespace host {
namespace {

MethodAnswer placeholder_answer(const MethodCall& call) { return std::unexpected(unknown_method_error(call.method)); }

}  // namespace

MethodAnswer hooked_hello(const MethodCall& call) { return placeholder_answer(call); }
MethodAnswer stream_open_method(const MethodCall& call) { return placeholder_answer(call); }
MethodAnswer stream_close_method(const MethodCall& call) { return placeholder_answer(call); }

}  // namespace host
