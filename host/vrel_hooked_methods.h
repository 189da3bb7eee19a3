#pragma once
// The hooked dispatcher's own methods on the engine: parameter edits with
// their gestures, and undo, redo and the journal, whose rows come from the
// product's `journal` handler or the engine's journal.

#include <cstdint>
#include <expected>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/product_handlers.h"
#include "host/vrel_dispatch.h"

namespace host {

// The most bytes the journal answer's rows may take as JSON text.
inline constexpr std::uint64_t kJournalRowBudget = 60'000;

// The rows of the product's `journal` handler asked for `limit` rows: its
// error converted, and anything but a list refused. Both dispatchers list
// the handler's rows this way.
std::expected<std::vector<nlohmann::json>, vrel::RouteError> journal_handler_rows(const ProductHandler& handler,
                                                                                 const MethodCall& call,
                                                                                 std::uint64_t limit);

MethodAnswer hooked_param_set(const MethodCall& call);
MethodAnswer hooked_param_end(const MethodCall& call);
MethodAnswer hooked_undo(const MethodCall& call);
MethodAnswer hooked_redo(const MethodCall& call);
MethodAnswer hooked_journal(const MethodCall& call);

}  // namespace host
