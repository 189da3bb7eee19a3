// The control socket's commands on a real instance: each line of the input
// is one Text frame, read and shape-checked as a connection does, routed to
// the "plugin" namespace and so to its method's handler on a Norb44 instance
// (its id put in when the frame names none). After every command the
// instance's state must save within the saved-state limit, and the last
// saved bytes must restore into a second instance and save there the same
// again.
// A refused command must say why.
//
// The per-user folders (patches, session, preferences) point into a folder
// of the run's own. Frames that name a path, pick a file, import or relink
// material, or start a background scan are passed over: they would reach
// whatever file or folder the input names, or another thread.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/scratch_folder.h"
#include "host/host_engine.h"
#include "host/vrel_namespace.h"
#include "host/vrel_registry.h"
#include "plugins/plinthwork-norb44/definition.h"
#include "vrel-socket/command.h"
#include "vrel-socket/event_hub.h"
#include "vrel-socket/router.h"
#include "vrel-socket/runtime.h"

namespace fuzz_socket_dispatch {

namespace {

constexpr std::size_t kMaxFrames = 16;
constexpr std::array<std::string_view, 7> kPassedOver = {"path", "pick", "import", "relink", "rescan", "open-last",
                                                         "token"};

struct Instance {
  std::shared_ptr<vrel::SocketRuntime> runtime;
  std::shared_ptr<vrel::EventHub> events;
  std::shared_ptr<host::InstanceRegistry> registry;
  std::shared_ptr<host::HostEngine> engine;
  std::shared_ptr<host::HostEngine> restored;
  std::unique_ptr<vrel::NamespaceRouter> router;
};

std::shared_ptr<host::HostEngine> new_engine() {
  return host::HostEngine::create(norb44::definition(), host::PluginFormat::Vst3, norb44::presets());
}

// Made once and kept to the end of the process, which the socket's threads
// outlive.
Instance& instance() {
  static Instance* const made = [] {
    auto* fresh_made = new Instance;
    Instance& fresh = *fresh_made;
    fresh.runtime = *vrel::SocketRuntime::start(2, "fuzz");
    fresh.events = std::make_shared<vrel::EventHub>();
    constexpr std::uint16_t kPort = 40111;
    fresh.registry = std::make_shared<host::InstanceRegistry>(fresh.runtime, fresh.events, kPort);
    fresh.engine = new_engine();
    fresh.restored = new_engine();
    fresh.registry->register_(fresh.engine);
    host::VrelContext context{fresh.runtime, fresh.registry, std::make_shared<std::atomic<std::size_t>>(0),
                              fresh.events, kPort};
    fresh.router = std::make_unique<vrel::NamespaceRouter>();
    fresh.router->register_(host::make_plugin_namespace(std::move(context)));
    return fresh_made;
  }();
  return *made;
}

bool passed_over(std::string_view frame) {
  for (const std::string_view word : kPassedOver) {
    if (frame.find(word) != std::string_view::npos) return true;
  }
  return false;
}

std::string saved_state(Instance& at) {
  std::string saved = at.engine->current_state().to_json_string();
  fuzz::require(saved.size() <= 1'048'576, "a state saves within the saved-state limit");
  return saved;
}

void check_restore(Instance& at, const std::string& saved) {
  const auto restored = at.restored->restore_state(saved);
  fuzz::require(restored.has_value(), "a saved state restores into another instance");
  fuzz::require(at.restored->current_state().to_json_string() == saved, "a restored state saves the same again");
}

}  // namespace

void initialize() {
  // Before the first instance reads them: every per-user folder in the
  // run's own.
  static const fuzz::ScratchFolder home("socket_dispatch");
  for (const char* variable : {"HOME", "PLINTHWORK_PATCH_BASE", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                               "XDG_CACHE_HOME"}) {
    ::setenv(variable, home.path().c_str(), 1);
  }
}

int test_one_input(const std::uint8_t* data, std::size_t size) {
  Instance& at = instance();
  std::string_view rest = fuzz::text_of(data, size);
  std::string saved;
  for (std::size_t frames = 0; !rest.empty() && frames < kMaxFrames; ++frames) {
    const std::string_view frame = fuzz::take_line(rest);
    if (passed_over(frame)) continue;
    auto command = vrel::read_trelk_command(frame);
    if (!command || !vrel::check_command(*command)) continue;
    if (command->params.is_object() && !command->params.contains("instance")) {
      command->params["instance"] = at.engine->instance_id();
    }
    const auto reply = at.router->dispatch(std::move(*command));
    if (!reply) fuzz::require(!reply.error().message.empty(), "a refused command says why");
    saved = saved_state(at);
  }
  // The last state restored: a restore costs as much as the commands of an
  // input together.
  if (!saved.empty()) check_restore(at, saved);
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"socket_dispatch", test_one_input, initialize});

}  // namespace fuzz_socket_dispatch
