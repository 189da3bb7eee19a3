/*
 * Starts file picks and passes dropped files on to the socket's clients. A pick is answered in two
 * steps: the call returns a request id, and the outcome goes separately through `pick_completion`
 * with that same id. A drop has no request: its paths are turned into tokens and broadcast as an
 * event for the instance.
 */
#include "host/vrel_picks.h"

#include <algorithm>
#include <utility>

#include "common/log.h"
#include "host/file_pickers.h"
#include "host/file_tokens.h"
#include "host/host_engine.h"
#include "host/vrel_answers.h"
#include "host/vrel_events.h"
#include "host/vrel_relays.h"
#include "vrel-socket/event_hub.h"

namespace host {
namespace {

struct PickKindName {
  std::string_view text;
  PickKind kind;
};

constexpr PickKindName kPickKinds[] = {
    {"sound", PickKind::Sound},   {"material", PickKind::Material},     {"tuning", PickKind::Tuning},
    {"folder", PickKind::Folder}, {"save-sound", PickKind::SaveSound}, {"save-material", PickKind::SaveMaterial},
};

// Counted for the whole process, so that no two picks share an id.
std::atomic<std::uint64_t> g_pick_requests{0};

}  // namespace

// The match is exact and case-sensitive: "tuning" is found, "Tuning" gives nothing.
std::optional<PickKind> pick_kind_of(std::string_view text) {
  for (const PickKindName& name : kPickKinds) {
    if (name.text == text) {
      return name.kind;
    }
  }
  return std::nullopt;
}

bool pick_kind_allows_multiple(PickKind kind) {
  return kind == PickKind::Sound || kind == PickKind::Material || kind == PickKind::Tuning;
}

// `fetch_add` returns the count before the addition, hence the + 1: the first id is "rq-1".
// Relaxed order is enough, since the ids must be unique but order no other memory.
std::string next_pick_request_id() {
  return "rq-" + std::to_string(g_pick_requests.fetch_add(1, std::memory_order_relaxed) + 1);
}

std::expected<nlohmann::json, CommandError> pick_file_request(const VrelContext& socket,
                                                              const std::shared_ptr<HostEngine>& engine,
                                                              const nlohmann::json& params) {
  const nlohmann::json* kind_member = param_member(params, "kind");
  const std::optional<PickKind> kind =
      kind_member != nullptr && kind_member->is_string() ? pick_kind_of(kind_member->get_ref<const std::string&>())
                                                         : std::nullopt;
  if (!kind) {
    return std::unexpected(json_error_invalid(kPickKindMessage));
  }
  // `multiple` is dropped, not refused, for a kind that takes one path: {"kind": "folder",
  // "multiple": true} asks for a single folder.
  const bool multiple = flag_param(params, "multiple") && pick_kind_allows_multiple(*kind);
  auto name = optional_name_param(params);
  if (!name) {
    return std::unexpected(std::move(name.error()));
  }
  // Taken only once the params have passed: a refused pick uses no id.
  std::string request = next_pick_request_id();
  // `request` is not moved here, because the answer at the end still needs it.
  PickCompletionState state{socket, request, engine};
  PickCompletion completion = [state = std::move(state)](std::optional<std::vector<std::filesystem::path>> picked) {
    pick_completion(state, std::move(picked));
  };
  if (const std::shared_ptr<FilePicker> picker = engine->file_picker()) {
    picker->pick(PickRequest{*std::move(name), multiple, *kind}, std::move(completion));
  } else {
    common::log_warn(kVrelTarget, kNoPickerWarning, {{"instance", engine->instance_id()}});
    // The client holds a request id either way, so a missing picker completes the pick with no
    // paths instead of leaving it open.
    completion(std::nullopt);
  }
  return nlohmann::json{{"request", std::move(request)}};
}

// Calling it again changes nothing: a picker already installed stays.
void ensure_file_picker(const std::shared_ptr<HostEngine>& engine) {
  if (engine->file_picker()) {
    return;
  }
  engine->file_picker_install(std::make_shared<NativeFilePicker>(NativePicker::shared(), engine));
}

// False means that the registry has no instance with this id and nothing was broadcast.
bool deliver_file_drop(const VrelContext& socket, std::string_view instance_id,
                       std::vector<std::filesystem::path> paths, double x, double y) {
  const std::shared_ptr<HostEngine> engine = socket.registry->find(instance_id);
  if (!engine) {
    return false;
  }
  nlohmann::json payload = file_drop_tokens_json(*engine, paths, x, y);
  broadcast_instance_event(*socket.events, kDropEvent, instance_id, std::move(payload));
  return true;
}

void editor_file_drop(const VrelContext* socket, std::string_view instance_id,
                      std::vector<std::filesystem::path> paths, double x, double y) {
  // A null `socket` and an unknown instance end in the same warning, and the caller is not told of
  // either.
  if (socket != nullptr && deliver_file_drop(*socket, instance_id, std::move(paths), x, y)) {
    return;
  }
  common::log_warn(kVrelTarget, kUnknownDropWarning, {{"instance", instance_id}});
}

}  // namespace host
