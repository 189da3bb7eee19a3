#pragma once
// The socket method `doc-command`: a named command of the product's own
// document, computed by the product's document handler from the instance's
// state and document, and committed by the host as one doc.apply.

#include <cstddef>
#include <optional>
#include <string_view>

#include "host/product.h"
#include "host/vrel_dispatch.h"

namespace host {

// The handlers the module's entry points registered, one per product id.
using DocCommandHandler = SoundCommandEntry;

// How often the handler runs again on the newer document when the
// committed state changed while it computed, before the command gives up.
inline constexpr std::size_t kDocCommandAttempts = 3;

// The product's handler, looked up in the module's list by exact id; none
// for an id not listed.
std::optional<DocCommandHandler> find_doc_command_handler(std::string_view product_id);

// params: `instance`, `command` (text), `args` (any, optional). Answers
// seq, label, reply, doc and state.
MethodAnswer doc_command_method(const MethodCall& call);

}  // namespace host
