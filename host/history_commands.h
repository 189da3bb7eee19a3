#pragma once
// The socket's ten history methods: loading Sounds and keeping browse runs,
// the journal's rows, command groups, Branches and Bookmarks. Each is a thin
// handler in the product-handler table, under its bare name: it reads its
// params, calls one engine operation and shapes the result; the
// dispatchers frame a failure (UnknownMethod as the socket's unknown
// method, any other kind as "{kind}: {message}").
//
// A param of another type than its own counts as not given: a count is a
// JSON integer without sign, fraction or exponent; a text is a JSON string;
// a flag is true, or a number other than 0.

#include <expected>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/command_error.h"
#include "host/host_records.h"
#include "host/product_handlers.h"

namespace host {

class HostEngine;

// preset-load's own refusal when it is given nothing to do.
inline constexpr std::string_view kPresetLoadNothingMessage = "preset-load: a name, a path or a token";

// Enters the ten handlers under their bare names, replacing what the table
// held there: a repeated start of the socket enters them again.
void register_history_handlers(ProductHandlerTable& table);

// A host operation's error as the handlers hand it on: the kind by its name,
// the message and the code unchanged.
CommandError command_error_of(const HostError& error);

using HistoryAnswer = std::expected<nlohmann::json, CommandError>;

HistoryAnswer handle_preset_load(const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params);
HistoryAnswer handle_journal(const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params);
HistoryAnswer handle_browse_keep(const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params);
HistoryAnswer handle_group_begin(const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params);
HistoryAnswer handle_group_end(const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params);
HistoryAnswer handle_branch_list(const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params);
HistoryAnswer handle_branch_restore(const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params);
HistoryAnswer handle_bookmark_set(const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params);
HistoryAnswer handle_bookmark_clear(const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params);
HistoryAnswer handle_bookmark_jump(const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params);

}  // namespace host
