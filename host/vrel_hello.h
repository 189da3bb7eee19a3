#pragma once
// The methods `hello` and `state` of an instance with the state-extension
// hook, one answer for both: everything the editor shows at once, the state
// inline while it is small and announced for part reads when it is not, or,
// with `part` and `revision`, one part of the state of that revision.

#include "host/vrel_answers.h"
#include "host/vrel_dispatch.h"

namespace host {

MethodAnswer hooked_hello(const MethodCall& call);

}  // namespace host
