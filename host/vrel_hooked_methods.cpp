/*
 * Runs parameter edits, undo steps and journal listings on the engine that a call addresses. The
 * edit methods check their params before they touch the engine and report its refusals as invalid
 * params, while undo and redo report them as socket errors. The journal takes its rows from a
 * registered product handler or else from the engine, then puts both through the same row and byte
 * limits.
 */
#include "host/vrel_hooked_methods.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "host/host_engine.h"

namespace host {
namespace {

// A failed step answers the engine's own text, as a socket error rather
// than a parameter error: the call was well formed.
MethodAnswer step_answer(HostEngine& engine, std::expected<void, std::string> stepped) {
  if (!stepped) {
    return std::unexpected(vrel::RouteError{vrel::RouteErrorKind::Vrel, std::move(stepped.error())});
  }
  return with_seq_revision(nlohmann::json::object(), engine, true);
}

}  // namespace

// The handler gets a fresh object with `limit` alone, not the call's own params, so it sees the
// number that `hooked_journal` has already defaulted and capped.
std::expected<std::vector<nlohmann::json>, vrel::RouteError> journal_handler_rows(const ProductHandler& handler,
                                                                                 const MethodCall& call,
                                                                                 std::uint64_t limit) {
  auto answer = run_product_handler(call.method, handler, call.instance.engine, nlohmann::json{{"limit", limit}});
  if (!answer) {
    return std::unexpected(std::move(answer.error()));
  }
  // A null answer gives "plugin.journal: the engine answered null instead of rows"; an object or a
  // number gives "a non-list" in its place.
  if (!answer->is_array()) {
    return std::unexpected(
        vrel::RouteError{vrel::RouteErrorKind::Vrel,
                         fmt::format("plugin.journal: the engine answered {} instead of rows",
                                     answer->is_null() ? "null" : "a non-list")});
  }
  std::vector<nlohmann::json> rows;
  rows.reserve(answer->size());
  for (nlohmann::json& row : *answer) {
    rows.push_back(std::move(row));
  }
  return rows;
}

MethodAnswer hooked_param_set(const MethodCall& call) {
  auto key = string_param(call.params, "key");
  if (!key) {
    return std::unexpected(std::move(key.error()));
  }
  const auto value = value_param(call.params);
  if (!value) {
    return std::unexpected(value.error());
  }
  HostEngine& engine = engine_of(call);
  const auto seq = engine.set_param(*key, *value, Source::Ui);
  if (!seq) {
    return std::unexpected(invalid_params_error(seq.error()));
  }
  // `seq` is the one this edit returned, not read back from the engine, so another edit made in
  // between cannot take its place.
  return seq_revision_json(*seq, engine.event_seq());
}

MethodAnswer hooked_param_end(const MethodCall& call) {
  auto key = string_param(call.params, "key");
  if (!key) {
    return std::unexpected(std::move(key.error()));
  }
  HostEngine& engine = engine_of(call);
  if (auto ended = engine.end_param_gesture(*key); !ended) {
    return std::unexpected(invalid_params_error(std::move(ended.error())));
  }
  return with_seq_revision(nlohmann::json::object(), engine, false);
}

// The argument is evaluated before `step_answer` runs, so the answer's `seq` and `revision` are
// taken after the step.
MethodAnswer hooked_undo(const MethodCall& call) { return step_answer(engine_of(call), engine_of(call).undo()); }

MethodAnswer hooked_redo(const MethodCall& call) { return step_answer(engine_of(call), engine_of(call).redo()); }

MethodAnswer hooked_journal(const MethodCall& call) {
  // Only a non-negative integer counts; anything else asks for the default.
  const std::uint64_t limit = std::min(
      whole_number(param_member(call.params, "limit")).value_or(HostEngine::kJournalListDefault),
      HostEngine::kJournalListCap);
  std::vector<nlohmann::json> rows;
  if (const std::optional<ProductHandler> handler = call.context.product_handlers->find(call.method)) {
    auto listed = journal_handler_rows(*handler, call, limit);
    if (!listed) {
      return std::unexpected(std::move(listed.error()));
    }
    rows = *std::move(listed);
  } else {
    rows = journal_rows(engine_of(call), limit);
  }
  // A handler may answer more rows than were asked for.
  if (rows.size() > limit) {
    // Keeps the front of the list: with a limit of 50 and 80 rows answered, the first 50 stay.
    rows.resize(static_cast<std::size_t>(limit));
  }
  // The byte budget comes second, so rows beyond the limit use none of it; the answer may hold
  // fewer rows than were asked for.
  truncate_json_list(rows, kJournalRowBudget);
  return nlohmann::json{{"rows", std::move(rows)}};
}

}  // namespace host
