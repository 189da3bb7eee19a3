#include "host/vrel_hooked_product.h"

#include <algorithm>
#include <optional>
#include <utility>


#include "host/file_tokens.h"
#include "host/host_engine.h"
#include "host/vrel_hooked_dispatch.h"
#include "host/vrel_picks.h"

namespace host {
namespace {

// What the dispatcher makes of a handler's answer.
enum class Decoration : std::uint8_t {
  // `seq` and `revision` of the engine where the answer lacks them.
  SeqRevision,
  // The opened decoration.
  Opened,
  // A list becomes the object member `branches`; anything else passes.
  Branches,
  // The ok object.
  Ok,
};

struct ProductMethod {
  std::string_view name;
  // The whole-number param checked before the handler; empty for none.
  std::string_view whole_number;
  // Whether the optional `name` is checked before the handler.
  bool checks_name = false;
  Decoration decoration = Decoration::SeqRevision;
};

constexpr ProductMethod kProductMethods[] = {
    {"browse-keep", {}, false, Decoration::SeqRevision},
    {"group-begin", {}, false, Decoration::Opened},
    {"group-end", {}, false, Decoration::SeqRevision},
    {"branch-list", {}, false, Decoration::Branches},
    {"branch-restore", "id", false, Decoration::SeqRevision},
    {"bookmark-jump", "seq", false, Decoration::SeqRevision},
    {"bookmark-set", "seq", true, Decoration::Ok},
    {"bookmark-clear", "seq", true, Decoration::Ok},
};

const ProductMethod* product_method_of(std::string_view method) {
  const auto it = std::find_if(std::begin(kProductMethods), std::end(kProductMethods),
                               [method](const ProductMethod& row) { return row.name == method; });
  return it != std::end(kProductMethods) ? it : nullptr;
}

nlohmann::json decorate(const ProductMethod& row, HostEngine& engine, nlohmann::json answer) {
  switch (row.decoration) {
    case Decoration::SeqRevision:
      return with_seq_revision(std::move(answer), engine, false);
    case Decoration::Opened:
      return mark_opened(row.name, std::move(answer));
    case Decoration::Branches:
      if (answer.is_array()) {
        return nlohmann::json{{"branches", std::move(answer)}};
      }
      return answer;
    case Decoration::Ok:
      return ok_object(std::move(answer));
  }
  return answer;
}

// The params pass without a registered handler only when they ask for a
// named preset and nothing else.
bool loads_named_preset_only(const nlohmann::json& params) {
  const nlohmann::json* name = param_member(params, "name");
  return name != nullptr && name->is_string() && param_member(params, "path") == nullptr &&
         !flag_param(params, "preview") && !flag_param(params, "end");
}

}  // namespace

bool is_product_handler_method(std::string_view method) { return product_method_of(method) != nullptr; }

MethodAnswer product_handler_method(const MethodCall& call) {
  const ProductMethod* row = product_method_of(call.method);
  if (row == nullptr) {
    return std::unexpected(unknown_method_error(call.method));
  }
  // The checks run before any handler is looked up, so that a refused call
  // changes nothing.
  if (!row->whole_number.empty()) {
    if (auto number = whole_number_param(call.params, row->whole_number); !number) {
      return std::unexpected(std::move(number.error()));
    }
  }
  if (row->checks_name) {
    if (auto name = optional_name_param(call.params); !name) {
      return std::unexpected(command_error_answer(call.method, name.error()));
    }
  }
  // The shipped table is empty until the history subsystem registers its
  // handlers: until then every such method is answered as not built.
  const std::optional<ProductHandler> handler = call.context.product_handlers->find(call.method);
  if (!handler) {
    return std::unexpected(not_built_answer(call.method));
  }
  auto answer = run_product_handler(call.method, *handler, call.instance.engine, call.params);
  if (!answer) {
    return answer;
  }
  return decorate(*row, engine_of(call), *std::move(answer));
}

MethodAnswer hooked_preset_load(const MethodCall& call) {
  HostEngine& engine = engine_of(call);
  auto params = resolve_file_token(engine, call.method, call.params);
  if (!params) {
    return std::unexpected(command_error_answer(call.method, params.error()));
  }
  if (const std::optional<ProductHandler> handler = call.context.product_handlers->find(call.method)) {
    auto answer = run_product_handler(call.method, *handler, call.instance.engine, *params);
    if (!answer) {
      return answer;
    }
    return with_seq_revision(*std::move(answer), engine, true);
  }
  // Without the product's handler (the shipped table holds none until the
  // history subsystem registers it) a named preset is loaded here; a Sound
  // by path or token and a browse run need the handler.
  if (!loads_named_preset_only(*params)) {
    return std::unexpected(command_error_answer(call.method, not_built_error(kPresetLoadNotBuiltSubject)));
  }
  const auto seq = engine.load_preset((*params)["name"].get_ref<const std::string&>());
  if (!seq) {
    return std::unexpected(invalid_params_error(seq.error()));
  }
  return with_seq_revision(nlohmann::json{{"seq", *seq}}, engine, true);
}

MethodAnswer hooked_pick_file(const MethodCall& call) {
  auto answer = pick_file_request(call.context, call.instance.engine, call.params);
  if (!answer) {
    return std::unexpected(command_error_answer(call.method, answer.error()));
  }
  return *std::move(answer);
}

}  // namespace host
