#include "host/vrel_answers.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "common/json_write.h"
#include "common/log.h"
#include "common/text.h"
#include "host/host_engine.h"
#include "platform/platform.h"

namespace host {
namespace {

// The methods whose answer tells whether they opened what they name.
constexpr std::string_view kOpeningMethods[] = {"group-begin", "learn-begin", "compare-begin", "audition-begin"};

}  // namespace

void register_product_handler(std::string_view name, ProductHandler handler) {
  process_product_handlers()->register_(name, std::move(handler));
}

std::optional<ProductHandler> find_product_handler(std::string_view name) {
  return process_product_handlers()->find(name);
}

std::expected<std::string, vrel::RouteError> string_param(const nlohmann::json& params, std::string_view name) {
  const nlohmann::json* value = param_member(params, name);
  if (value == nullptr || !value->is_string()) {
    return std::unexpected(invalid_params_error(fmt::format("missing string param `{}`", name)));
  }
  return value->get<std::string>();
}

std::expected<double, vrel::RouteError> value_param(const nlohmann::json& params) {
  const nlohmann::json* value = param_member(params, "value");
  if (value != nullptr) {
    if (value->is_number()) {
      return value->get<double>();
    }
    if (value->is_boolean()) {
      return value->get<bool>() ? 1.0 : 0.0;
    }
  }
  return std::unexpected(invalid_params_error("missing numeric param `value`"));
}

bool flag_param(const nlohmann::json& params, std::string_view name) {
  const nlohmann::json* value = param_member(params, name);
  if (value == nullptr) {
    return false;
  }
  if (value->is_boolean()) {
    return value->get<bool>();
  }
  if (value->is_number()) {
    return value->get<double>() != 0.0;
  }
  return false;
}

std::expected<std::optional<std::string>, CommandError> optional_name_param(const nlohmann::json& params) {
  const nlohmann::json* name = param_member(params, "name");
  if (name == nullptr || name->is_null()) {
    return std::nullopt;
  }
  if (!name->is_string() || name->get_ref<const std::string&>().size() > kNameParamLimit) {
    return std::unexpected(json_error_invalid(kNameParamMessage));
  }
  return name->get<std::string>();
}

nlohmann::json seq_revision_json(std::uint64_t seq, std::uint64_t revision) {
  return nlohmann::json{{"seq", seq}, {"revision", revision}};
}

nlohmann::json with_seq_revision(nlohmann::json answer, HostEngine& engine, bool with_history) {
  if (!answer.is_object()) {
    answer = nlohmann::json::object();
  }
  if (!answer.contains("seq")) {
    answer["seq"] = engine.revision();
  }
  if (!answer.contains("revision")) {
    answer["revision"] = engine.event_seq();
  }
  if (with_history && !answer.contains("history")) {
    answer["history"] = history_json(engine.history());
  }
  return answer;
}

nlohmann::json history_json(const History& history) {
  nlohmann::json value;
  try {
    value = history.to_json_value();
  } catch (const nlohmann::json::exception&) {
    value = nlohmann::json::object();
  }
  if (!value.is_object()) {
    return value;
  }
  const std::pair<std::string_view, nlohmann::json> defaults[] = {
      {"undo", 0}, {"redo", 0}, {"compacted", false}, {"oldest_seq", 0}, {"pinned_at_risk", nlohmann::json::array()}};
  for (const auto& [name, fallback] : defaults) {
    if (!value.contains(name)) {
      value[std::string(name)] = fallback;
    }
  }
  return value;
}

nlohmann::json mark_opened(std::string_view method, nlohmann::json answer) {
  if (answer.is_null()) {
    // The object made here is decorated like any other: a group opened by
    // a handler that answers nothing still says it opened.
    answer = nlohmann::json{{"ok", true}};
  }
  const bool opening = std::find(std::begin(kOpeningMethods), std::end(kOpeningMethods), method) !=
                       std::end(kOpeningMethods);
  if (opening && answer.is_object() && !answer.contains("opened")) {
    answer["opened"] = true;
  }
  return answer;
}

vrel::RouteError command_error_answer(std::string_view method, const CommandError& error) {
  if (error.kind == kUnknownMethodKind) {
    return unknown_method_error(method);
  }
  return invalid_params_error(fmt::format("{}: {}", error.kind, error.message));
}

MethodAnswer run_product_handler(std::string_view method, const ProductHandler& handler,
                                 const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params) {
  std::expected<nlohmann::json, CommandError> answer;
  try {
    answer = handler(engine, params);
  } catch (...) {
    const std::string text = fmt::format("plugin.{}: the product's handler panicked", method);
    common::log_error(kVrelTarget, text);
    return std::unexpected(vrel::RouteError{vrel::RouteErrorKind::Vrel, text});
  }
  if (!answer) {
    return std::unexpected(command_error_answer(method, answer.error()));
  }
  return *std::move(answer);
}

std::vector<nlohmann::json> journal_rows(HostEngine& engine, std::uint64_t limit) {
  if (!engine.state_ext_enabled()) {
    return {};
  }
  const std::shared_ptr<ProductSocketExtension> extension = engine.product_socket_extension();
  std::vector<nlohmann::json> rows;
  // The entries are copied under the engine lock; the product renders them
  // after it is let go.
  // A row the product cannot render stays in the list as null, so the
  // editor's rows keep their places.
  for (const nlohmann::json& entry : engine.journal_entries(limit)) {
    nlohmann::json row = nullptr;
    try {
      if (auto rendered = extension->journal_row(entry)) {
        row = *std::move(rendered);
      }
    } catch (...) {
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void truncate_json_list(std::vector<nlohmann::json>& list, std::uint64_t budget) {
  std::uint64_t total = 2;  // the brackets
  for (auto it = list.begin(); it != list.end(); ++it) {
    total += common::json_text_size(*it) + 1;
    if (total > budget) {
      list.erase(it, list.end());
      return;
    }
  }
}

const nlohmann::json* param_member(const nlohmann::json& params, std::string_view name) {
  if (!params.is_object()) {
    return nullptr;
  }
  const auto it = params.find(name);
  return it != params.end() ? &*it : nullptr;
}

std::string path_text(const std::filesystem::path& path) {
  return common::lossy_utf8(platform::path_to_utf8(path));
}

std::optional<std::uint64_t> whole_number(const nlohmann::json* value) {
  // The reader keeps a number written with a fraction or an exponent as a
  // float, and one written with a minus sign as a signed integer.
  if (value == nullptr || !value->is_number_integer()) {
    return std::nullopt;
  }
  if (value->is_number_unsigned()) {
    return value->get<std::uint64_t>();
  }
  const std::int64_t signed_value = value->get<std::int64_t>();
  if (signed_value < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(signed_value);
}

vrel::RouteError invalid_params_error(std::string text) {
  return vrel::RouteError{vrel::RouteErrorKind::InvalidParams, std::move(text)};
}

vrel::RouteError unknown_method_error(std::string_view method) {
  return vrel::RouteError{vrel::RouteErrorKind::UnknownMethod, fmt::format("plugin.{}", method)};
}

vrel::RouteError note_number_error() { return invalid_params_error(std::string(kNoteNumberMessage)); }

vrel::RouteError no_live_set_error() { return invalid_params_error(std::string(kNoLiveSetMessage)); }

std::optional<std::string> utf8_or_none(std::string_view bytes) {
  if (!common::is_valid_utf8(bytes)) {
    return std::nullopt;
  }
  return std::string(bytes);
}

std::expected<RegisteredInstance, vrel::RouteError> resolve_instance(const InstanceRegistry& registry,
                                                                     const nlohmann::json& params) {
  auto id = string_param(params, "instance");
  if (!id) {
    return std::unexpected(std::move(id.error()));
  }
  auto entry = registry.find_entry(*id);
  if (!entry) {
    return std::unexpected(vrel::RouteError{vrel::RouteErrorKind::PanelNotFound,
                                            fmt::format("no plug-in instance `{}` in this process", *id)});
  }
  return *std::move(entry);
}

std::expected<std::shared_ptr<HostEngine>, vrel::RouteError> instance_engine(const InstanceRegistry& registry,
                                                                             const nlohmann::json& params) {
  auto entry = resolve_instance(registry, params);
  if (!entry) {
    return std::unexpected(std::move(entry.error()));
  }
  return std::move(entry->engine);
}

}  // namespace host
