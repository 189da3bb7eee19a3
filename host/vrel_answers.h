#pragma once
// What the two dispatchers of the socket's "plugin" namespace share: the
// table of the product's handlers, the readers of a command's params, the
// instance lookup and the helpers that shape answers and errors.

#include <cstdint>
#include <filesystem>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/command_error.h"
#include "host/host_records.h"
#include "host/product_handlers.h"
#include "host/vrel_registry.h"
#include "vrel-socket/route_error.h"

namespace host {

class HostEngine;

// What a socket method answers: its result, or the error the reply shows.
using MethodAnswer = std::expected<nlohmann::json, vrel::RouteError>;

// ---- the process-wide product-handler table ----
// Inserts or replaces the entry under the method's bare name (no
// "plugin."). Entries live until the process ends.
void register_product_handler(std::string_view name, ProductHandler handler);
// The handler, looked up under the read lock; it is called after the lock
// is let go, so a failing handler cannot leave the table locked.
std::optional<ProductHandler> find_product_handler(std::string_view name);

// ---- params ----
// A text member, copied; else invalid params "missing string param `{name}`".
std::expected<std::string, vrel::RouteError> string_param(const nlohmann::json& params, std::string_view name);
// The member `value`: any number, or a boolean as 1.0 or 0.0; else invalid
// params "missing numeric param `value`".
std::expected<double, vrel::RouteError> value_param(const nlohmann::json& params);
// True for boolean true and any number other than 0; never fails.
bool flag_param(const nlohmann::json& params, std::string_view name);
// The optional `name` of a pick or a bookmark: none when absent or null,
// else a text of at most 128 bytes; anything else is kNameParamMessage
// (kind "invalid").
inline constexpr std::size_t kNameParamLimit = 128;
inline constexpr std::string_view kNameParamMessage = "name: expected a string of at most 128 bytes";
std::expected<std::optional<std::string>, CommandError> optional_name_param(const nlohmann::json& params);

// ---- answers ----
// {"seq": seq, "revision": revision}
nlohmann::json seq_revision_json(std::uint64_t seq, std::uint64_t revision);
// An object answer (anything else becomes an empty object) with `seq` and
// `revision` of the engine added when absent, and `history` too when asked.
nlohmann::json with_seq_revision(nlohmann::json answer, HostEngine& engine, bool with_history);
// The history summary with each of undo, redo, compacted, oldest_seq and
// pinned_at_risk present.
nlohmann::json history_json(const History& history);
// A null answer becomes {"ok": true}; then the object answer of a method
// that opens something gets `opened` true unless it says otherwise.
nlohmann::json mark_opened(std::string_view method, nlohmann::json answer);
// "UnknownMethod" becomes unknown method "plugin.{method}"; any other kind
// invalid params "{kind}: {message}". The code is not carried over.
vrel::RouteError command_error_answer(std::string_view method, const CommandError& error);
// Runs the product's handler for the method with the params. A CommandError
// is converted as above; a failure escaping the handler is logged and
// answered as the vrel error "plugin.{method}: the product's handler
// panicked", so that the connection goes on serving.
MethodAnswer run_product_handler(std::string_view method, const ProductHandler& handler,
                                 const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params);
// The newest `limit` rows of the engine's journal, newest first, each
// rendered by the product socket extension (a row it fails to render is
// left out); none for an engine without the hook installed and enabled.
std::vector<nlohmann::json> journal_rows(HostEngine& engine, std::uint64_t limit);
// Keeps the longest front of the list whose JSON text, brackets and one
// separator a value counted, stays within `budget` bytes: the first value
// that does not fit is dropped with every value after it.
void truncate_json_list(std::vector<nlohmann::json>& list, std::uint64_t budget);

// ---- answers both dispatchers give ----
inline constexpr std::string_view kNoteNumberMessage = "note needs a note number 0 to 127";
inline constexpr std::string_view kNoLiveSetMessage = "this bundle ships no Live set";
// Invalid params carrying the text.
vrel::RouteError invalid_params_error(std::string text);
// Unknown method "plugin.{method}".
vrel::RouteError unknown_method_error(std::string_view method);
vrel::RouteError note_number_error();
vrel::RouteError no_live_set_error();
// The bytes as text when they are valid UTF-8.
std::optional<std::string> utf8_or_none(std::string_view bytes);
// A path as text, characters that are not valid in the text encoding
// replaced.
std::string path_text(const std::filesystem::path& path);
// A JSON number written without fraction, exponent or minus sign.
std::optional<std::uint64_t> whole_number(const nlohmann::json* value);
// The member, or none when params is no object or lacks it.
const nlohmann::json* param_member(const nlohmann::json& params, std::string_view name);

// ---- the instance a command addresses ----
// The string param `instance` looked up in the registry: its engine and
// link, or invalid params "missing string param `instance`", or panel not
// found "no plug-in instance `{id}` in this process".
std::expected<RegisteredInstance, vrel::RouteError> resolve_instance(const InstanceRegistry& registry,
                                                                     const nlohmann::json& params);
// The same, keeping only the engine.
std::expected<std::shared_ptr<HostEngine>, vrel::RouteError> instance_engine(const InstanceRegistry& registry,
                                                                             const nlohmann::json& params);

}  // namespace host
