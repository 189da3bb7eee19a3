#include "host/vrel_dispatch.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "host/file_tokens.h"
#include "host/host_engine.h"
#include "host/patch_commands.h"
#include "host/session_commands.h"
#include "host/vrel_doc_command.h"
#include "host/vrel_engine_methods.h"
#include "host/vrel_hooked_methods.h"
#include "host/vrel_hooked_product.h"
#include "host/vrel_live_set.h"
#include "host/vrel_samples.h"

namespace host {
namespace {

using Method = MethodAnswer (*)(const MethodCall& call);

// A preset may name its file by a token the page got from a pick or a drop;
// a token that does not resolve stops the load. Without a product table a
// named preset loads here, as every shipped instance needs; the product's
// handler loads Sounds, previews and ends browse runs, and keeps its own
// answers for params without a name.
MethodAnswer preset_load_by_token(const MethodCall& call) {
  HostEngine& engine = engine_of(call);
  auto params = resolve_file_token(engine, call.method, call.params);
  if (!params) {
    return std::unexpected(command_error_answer(call.method, params.error()));
  }
  const nlohmann::json* name = param_member(*params, "name");
  const bool named = name != nullptr && name->is_string();
  if (!named || engine.active()) {
    if (const std::optional<ProductHandler> handler = call.context.product_handlers->find(call.method)) {
      return run_product_handler(call.method, *handler, call.instance.engine, *params);
    }
  }
  return preset_load_method(engine, *params);
}

// Browse runs, command groups, Bookmarks and Branches are the product's:
// only an engine with its product table and hook reaches the handler, and
// for every other engine the name is unknown here.
MethodAnswer history_handler_method(const MethodCall& call) {
  if (!engine_of(call).active()) {
    return std::unexpected(unknown_method_error(call.method));
  }
  const std::optional<ProductHandler> handler = call.context.product_handlers->find(call.method);
  if (!handler) {
    return std::unexpected(unknown_method_error(call.method));
  }
  return run_product_handler(call.method, *handler, call.instance.engine, call.params);
}

// The rows come from the product-handler table's `journal` entry when there
// is one, so that a product's own rows are the ones listed, and the answer is
// the handler's own list: an editor reads one shape whichever route served it.
MethodAnswer journal_by_handler(const MethodCall& call) {
  HostEngine& engine = engine_of(call);
  const std::optional<ProductHandler> handler = call.context.product_handlers->find(call.method);
  if (!handler) {
    return journal_method(engine, call.params);
  }
  const std::uint64_t limit = std::min(
      whole_number(param_member(call.params, "limit")).value_or(HostEngine::kJournalListDefault),
      HostEngine::kJournalListCap);
  auto rows = journal_handler_rows(*handler, call, limit);
  if (!rows) {
    return std::unexpected(std::move(rows.error()));
  }
  // A handler may answer more rows than were asked for.
  if (rows->size() > limit) {
    rows->resize(static_cast<std::size_t>(limit));
  }
  return nlohmann::json(*std::move(rows));
}

struct Route {
  std::string_view name;
  Method method;
};

// Every name the dispatcher answers itself; no two collide, so the order
// does not matter.
constexpr Route kRoutes[] = {
    {"note", [](const MethodCall& c) { return note_method(engine_of(c), c.params); }},
    {"undo", [](const MethodCall& c) { return undo_method(engine_of(c)); }},
    {"redo", [](const MethodCall& c) { return redo_method(engine_of(c)); }},
    {"hello", [](const MethodCall& c) { return hello_method(engine_of(c)); }},
    {"state", [](const MethodCall& c) { return hello_method(engine_of(c)); }},
    {"doc-get", [](const MethodCall& c) { return doc_get_method(engine_of(c)); }},
    {"journal", journal_by_handler},
    {"param-set", [](const MethodCall& c) { return param_set_method(engine_of(c), c.params); }},
    {"param-begin", [](const MethodCall& c) { return param_begin_method(engine_of(c), c.params); }},
    {"param-end", [](const MethodCall& c) { return param_end_method(engine_of(c), c.params); }},
    {"preset-load", preset_load_by_token},
    {"cable-connect", [](const MethodCall& c) { return cable_connect_method(engine_of(c), c.params); }},
    {"cable-disconnect", [](const MethodCall& c) { return cable_disconnect_method(engine_of(c), c.params); }},
    {"doc-command", doc_command_method},
    {"samples-state", samples_state_method},
    {"samples-search", samples_library_method},
    {"samples-tag", samples_library_method},
    {"samples-kit", samples_library_method},
    {"samples-slot", samples_library_method},
    {"samples-load-kit", samples_library_method},
    {"samples-audition", samples_library_method},
    {"samples-pick", samples_pick_request},
    {"samples-rescan", start_samples_rescan},
    {"samples-open-last", reopen_last_samples_folder},
    {"set-offer", set_offer_method},
    {"set-offer-install", set_offer_install_method},
    {"set-offer-dismiss", set_offer_dismiss_method},
};

constexpr std::string_view kPatchPrefix = "patch-";
constexpr std::string_view kSessionPrefixes[] = {"session-", "learn-", "prefs-"};
constexpr std::string_view kAboutGet = "about-get";

// The store is the one of the instance's product, named by its plug-in id.
MethodAnswer patch_store(const MethodCall& call) {
  auto answer = handle_patch_command(engine_of(call).descriptor().id, call.method, call.params);
  if (answer) {
    return *std::move(answer);
  }
  if (answer.error().kind == PatchCommandErrorKind::NotPatchMethod) {
    return std::unexpected(unknown_method_error(call.method));
  }
  return std::unexpected(invalid_params_error(std::move(answer.error().message)));
}

MethodAnswer session_store(const MethodCall& call) {
  auto answer = handle_session_command(engine_of(call), call.method, call.params);
  if (answer) {
    return *std::move(answer);
  }
  if (answer.error().kind == SessionCommandErrorKind::UnknownMethod) {
    return std::unexpected(unknown_method_error(call.method));
  }
  return std::unexpected(invalid_params_error(std::move(answer.error().message)));
}

bool goes_to_session_store(std::string_view method) {
  if (method == kAboutGet) {
    return true;
  }
  for (std::string_view prefix : kSessionPrefixes) {
    if (method.starts_with(prefix)) {
      return true;
    }
  }
  return false;
}

Method route_of(std::string_view method) {
  for (const Route& route : kRoutes) {
    if (route.name == method) {
      return route.method;
    }
  }
  if (is_product_handler_method(method)) {
    return history_handler_method;
  }
  if (method.starts_with(kPatchPrefix)) {
    return patch_store;
  }
  if (goes_to_session_store(method)) {
    return session_store;
  }
  return nullptr;
}

nlohmann::json instances_answer(const VrelContext& context) {
  nlohmann::json list = nlohmann::json::array();
  if (context.registry) {
    context.registry->for_each_locked([&](const std::string& id, const RegisteredInstance& entry) {
      list.push_back(instance_entry_json(id, entry));
    });
  }
  const std::size_t connections = context.open_connections ? context.open_connections->load() : 0;
  return nlohmann::json{{"vrelPort", context.port}, {"connections", connections}, {"instances", std::move(list)}};
}

}  // namespace

nlohmann::json instance_entry_json(const std::string& instance_id, const RegisteredInstance& entry) {
  const HostEngine& engine = *entry.engine;
  return nlohmann::json{{"instance", instance_id},
                        {"format", plugin_format_name(static_cast<std::uint8_t>(engine.format()))},
                        {"host", engine.host_name()},
                        {"editorOpen", engine.editor_count() > 0}};
}

MethodAnswer dispatch_general_method(const VrelContext& context, const vrel::TrelkCommand& command) {
  const std::string_view method = command.action();
  if (method == "instances") {
    return instances_answer(context);
  }
  const Method route = route_of(method);
  if (route == nullptr) {
    return std::unexpected(unknown_method_error(method));
  }
  // Every routed method resolves its instance first; its errors end the
  // call before any other param is read.
  auto instance = resolve_instance(*context.registry, command.params);
  if (!instance) {
    return std::unexpected(std::move(instance.error()));
  }
  return route(MethodCall{context, method, *instance, command.params});
}

}  // namespace host
