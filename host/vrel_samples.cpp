#include "host/vrel_samples.h"

#include <system_error>
#include <thread>
#include <utility>

#include "common/log.h"
#include "host/host_engine.h"
#include "host/vrel_events.h"
#include "host/vrel_relays.h"

namespace host {
namespace {

// ---- stand-in for the sample library, which is not built yet ----
// No folder is ever open in it. Each function answers as the library does
// with no folder open, so nothing here claims a success.
namespace sample_library_stand_in {

nlohmann::json state_json() { return nlohmann::json{{"open", false}, {"bank", 0}}; }

std::optional<std::filesystem::path> find_sample(std::string_view /*id*/) { return std::nullopt; }

// Nothing was opened before: there is no remembered folder.
std::optional<std::filesystem::path> read_last_samples_root() { return std::nullopt; }

std::expected<nlohmann::json, CommandError> rescan_samples_folder(const SamplesReporter& /*reporter*/) {
  return std::unexpected(json_error_invalid("no samples folder is open"));
}

// Opens nothing: the answer is the state of a library with no folder open.
nlohmann::json open_samples_folder(const std::filesystem::path& /*folder*/, const SamplesReporter& /*reporter*/) {
  return state_json();
}

}  // namespace sample_library_stand_in

void rescan_open_folder(const VrelContext& socket, const std::shared_ptr<HostEngine>& engine) {
  const SamplesReporter reporter = make_samples_reporter(socket, engine);
  auto rescanned = sample_library_stand_in::rescan_samples_folder(reporter);
  // A failed rescan is silent: the editor has the progress it was sent.
  if (rescanned) {
    reporter(std::move(*rescanned));
  }
}

// A detached thread that rescans; false when none could be started.
bool spawn_rescan(const VrelContext& socket, std::shared_ptr<HostEngine> engine) {
  try {
    std::thread([socket, engine = std::move(engine)] { rescan_open_folder(socket, engine); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

vrel::RouteError spawn_failed() {
  return vrel::RouteError{vrel::RouteErrorKind::Vrel, std::string(kSpawnFailedMessage)};
}

}  // namespace

SamplesReporter make_samples_reporter(const VrelContext& socket, std::shared_ptr<HostEngine> engine) {
  return [events = socket.events, runtime = socket.runtime, engine = std::move(engine)](nlohmann::json report) {
    publish_socket_event(events, runtime, *engine, std::move(report));
  };
}

std::optional<std::filesystem::path> find_sample(HostEngine& /*engine*/, std::string_view id) {
  return sample_library_stand_in::find_sample(id);
}

MethodAnswer samples_state_method(const MethodCall& /*call*/) { return sample_library_stand_in::state_json(); }

MethodAnswer samples_library_method(const MethodCall& call) {
  // Stands in for the library's own handlers of these six methods.
  return std::unexpected(command_error_answer(call.method, not_built_error(call.method)));
}

MethodAnswer samples_pick_request(const MethodCall& call) {
  ScanPickState state{call.context, call.instance.engine};
  const PickCompletion completion = [state](std::optional<std::vector<std::filesystem::path>> picked) {
    scan_pick_completion(state, std::move(picked));
  };
  if (const std::shared_ptr<FilePicker> picker = call.instance.engine->file_picker()) {
    picker->pick(PickRequest{std::nullopt, false, PickKind::Folder}, completion);
  } else {
    // Without a picker the pick ends as a cancelled one.
    completion(std::nullopt);
  }
  return nlohmann::json{{"picking", true}};
}

MethodAnswer start_samples_rescan(const MethodCall& call) {
  if (!spawn_rescan(call.context, call.instance.engine)) {
    return std::unexpected(spawn_failed());
  }
  return nlohmann::json{{"scanning", true}};
}

MethodAnswer reopen_last_samples_folder(const MethodCall& call) {
  if (sample_library_stand_in::read_last_samples_root()) {
    if (!spawn_rescan(call.context, call.instance.engine)) {
      return std::unexpected(spawn_failed());
    }
  }
  return sample_library_stand_in::state_json();
}

void open_picked_samples_folder(const VrelContext& socket, const std::shared_ptr<HostEngine>& engine,
                                const std::filesystem::path& folder) {
  const SamplesReporter reporter = make_samples_reporter(socket, engine);
  nlohmann::json answer;
  try {
    answer = sample_library_stand_in::open_samples_folder(folder, reporter);
  } catch (...) {
    answer = nlohmann::json{{"error", kScanFailedMessage}};
  }
  reporter(std::move(answer));
}

}  // namespace host
