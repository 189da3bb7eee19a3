#include "host/vrel_samples.h"

#include <system_error>
#include <thread>
#include <utility>

#include "host/host_engine.h"
#include "host/sample_commands.h"
#include "host/sample_library.h"
#include "host/vrel_answers.h"
#include "host/vrel_events.h"
#include "host/vrel_relays.h"

namespace host {
namespace {

using LibraryHandler = SamplesAnswer (*)(SampleLibrary& samples, const nlohmann::json& params);

struct LibraryRoute {
  std::string_view name;
  LibraryHandler handler;
};

constexpr LibraryRoute kLibraryRoutes[] = {
    {"samples-search", handle_samples_search},       {"samples-tag", handle_samples_tag},
    {"samples-kit", handle_samples_kit},             {"samples-slot", handle_samples_slot},
    {"samples-audition", handle_samples_audition},   {"samples-load-kit", handle_samples_load_kit},
};

void rescan_thread_main(const VrelContext& socket, const std::shared_ptr<HostEngine>& engine) {
  try {
    const SamplesReporter reporter = make_samples_reporter(socket, engine);
    auto rescanned = rescan_library(engine->sample_library(), reporter);
    // With no folder open the editor hears nothing: it asked for nothing
    // that exists.
    if (rescanned) {
      reporter(std::move(*rescanned));
    }
  } catch (...) {
    // A failed rescan ends without an event; the library lock it held is
    // released, and the next request uses the library as it is.
  }
}

// A detached thread that rescans; false when none could be started.
bool spawn_rescan(const VrelContext& socket, std::shared_ptr<HostEngine> engine) {
  try {
    std::thread([socket, engine = std::move(engine)] { rescan_thread_main(socket, engine); }).detach();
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

std::optional<std::filesystem::path> find_sample(HostEngine& engine, std::string_view id) {
  return engine.sample_library().find_sample(id);
}

MethodAnswer samples_state_method(const MethodCall& call) { return engine_of(call).sample_library().state_json(); }

MethodAnswer samples_library_method(const MethodCall& call) {
  for (const LibraryRoute& route : kLibraryRoutes) {
    if (route.name != call.method) {
      continue;
    }
    SamplesAnswer answer = route.handler(engine_of(call).sample_library(), call.params);
    if (!answer) {
      return std::unexpected(command_error_answer(call.method, answer.error()));
    }
    return *std::move(answer);
  }
  return std::unexpected(unknown_method_error(call.method));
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
  SampleLibrary& samples = engine_of(call).sample_library();
  if (read_last_samples_root(samples)) {
    if (!spawn_rescan(call.context, call.instance.engine)) {
      return std::unexpected(spawn_failed());
    }
  }
  // Taken after the thread started: when the rescan holds the lock first,
  // this answers the library as that scan leaves it.
  return samples.state_json();
}

void open_picked_samples_folder(const VrelContext& socket, const std::shared_ptr<HostEngine>& engine,
                                const std::filesystem::path& folder) {
  try {
    const SamplesReporter reporter = make_samples_reporter(socket, engine);
    nlohmann::json answer;
    try {
      answer = open_samples_folder(engine->sample_library(), folder, reporter);
    } catch (...) {
      // The library open before stays installed.
      answer = nlohmann::json{{"error", kScanFailedMessage}};
    }
    reporter(std::move(answer));
  } catch (...) {
    // Not even the error could be published; the thread ends quietly
    // rather than end the host.
  }
}

}  // namespace host
