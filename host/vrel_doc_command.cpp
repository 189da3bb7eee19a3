#include "host/vrel_doc_command.h"

#include <utility>

#include <fmt/format.h>

#include "host/host_engine.h"
#include "host/vrel_samples.h"
#include "host/vst3_shell.h"

namespace host {
namespace {

// A sample id among the arguments becomes the sample's file path, so that
// the product never needs the library itself.
std::expected<void, vrel::RouteError> resolve_sample_argument(HostEngine& engine, nlohmann::json& args) {
  if (!args.is_object()) {
    return {};
  }
  const auto sample = args.find("sample");
  if (sample == args.end() || !sample->is_string()) {
    return {};
  }
  const std::string id = sample->get<std::string>();
  const std::optional<std::filesystem::path> path = find_sample(engine, id);
  if (!path) {
    return std::unexpected(invalid_params_error(fmt::format(
        "not-found (-32023): the library lists no sample {} (open a folder in the library first)", id)));
  }
  args["path"] = path_text(*path);
  return {};
}

}  // namespace

std::optional<DocCommandHandler> find_doc_command_handler(std::string_view product_id) {
  return vst3::product_command_entry(product_id);
}

MethodAnswer doc_command_method(const MethodCall& call) {
  HostEngine& engine = *call.instance.engine;
  const std::string& product_id = engine.descriptor().id;
  const std::optional<DocCommandHandler> handler = find_doc_command_handler(product_id);
  if (!handler || *handler == nullptr) {
    return std::unexpected(invalid_params_error(fmt::format("{} has no document", product_id)));
  }
  auto command = string_param(call.params, "command");
  if (!command) {
    return std::unexpected(std::move(command.error()));
  }
  const nlohmann::json* args_member = param_member(call.params, "args");
  nlohmann::json args = args_member != nullptr ? *args_member : nlohmann::json(nullptr);
  if (auto resolved = resolve_sample_argument(engine, args); !resolved) {
    return std::unexpected(std::move(resolved.error()));
  }

  // The handler computes outside the engine lock, from a snapshot; the
  // document it answers is committed only while nothing else was committed
  // since, else another command's change would be overwritten unseen. It
  // then runs again on the newer document.
  for (std::size_t attempt = 0; attempt < kDocCommandAttempts; ++attempt) {
    HostEngine::DocSnapshot snapshot = engine.doc_snapshot();
    auto answer = (*handler)(snapshot.state, snapshot.doc, *command, args);
    if (!answer) {
      return std::unexpected(invalid_params_error(std::move(answer.error())));
    }
    std::uint64_t seq = 0;
    if (answer->document) {
      auto applied = engine.apply_doc_at(snapshot.commits, answer->set, std::move(*answer->document), answer->label,
                                         Source::Ui);
      if (!applied) {
        if (applied.error().conflict) {
          continue;
        }
        return std::unexpected(invalid_params_error(std::move(applied.error().message)));
      }
      seq = *applied;
    } else {
      // Nothing changed: the set entries go with no document.
      seq = engine.revision();
    }
    return nlohmann::json{{"seq", seq},
                          {"label", std::move(answer->label)},
                          {"reply", std::move(answer->reply)},
                          {"doc", engine.doc_json()},
                          {"state", engine.reported_state().to_json_value()}};
  }
  return std::unexpected(invalid_params_error(fmt::format("conflict: the Sound changed while {} ran", *command)));
}

}  // namespace host
