#pragma once
// The hooked dispatcher's `hello` and `state`.

#include "host/vrel_dispatch.h"

namespace host {

// Answers `hello` and `state` alike.
MethodAnswer hooked_hello(const MethodCall& call);

}  // namespace host
