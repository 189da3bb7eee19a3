#pragma once
// A socket's context without its server, for the tests of the "plugin"
// namespace: a runtime, an event hub, a registry and a way to register
// instances of a small product and to send them commands.

#include <chrono>
#include <expected>
#include <ostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/file_picker.h"
#include "host/host_engine.h"
#include "host/product_handlers.h"
#include "host/tests/learn_product.h"
#include "host/tests/test_state_ext.h"
#include "host/vrel_dispatch.h"
#include "host/vrel_namespace.h"
#include "host/vrel_registry.h"
#include "vrel-socket/command.h"
#include "vrel-socket/event_hub.h"
#include "vrel-socket/runtime.h"

// Prints an answer as its JSON or its reply error, found by the test
// framework through the error's namespace.
namespace vrel {
inline void PrintTo(const std::expected<nlohmann::json, RouteError>& answer, std::ostream* out) {
  if (answer) {
    *out << answer->dump();
  } else {
    *out << "error " << answer.error().code() << " " << answer.error().message();
  }
}
}  // namespace vrel

namespace host::testing {

// A picker whose dialog answers at once with the paths it was given.
struct ChoosingPicker final : FilePicker {
  explicit ChoosingPicker(std::optional<std::vector<std::filesystem::path>> paths) : chosen(std::move(paths)) {}
  void pick(PickRequest request, PickCompletion completion) override {
    requests.push_back(request);
    completion(chosen);
  }
  std::optional<std::vector<std::filesystem::path>> chosen;
  std::vector<PickRequest> requests;
};

// A picker whose dialog is still open: the test completes it.
struct LatePicker final : FilePicker {
  void pick(PickRequest request, PickCompletion completion) override {
    requests.push_back(request);
    later = std::move(completion);
  }
  std::vector<PickRequest> requests;
  PickCompletion later;
};

// A note the engine queued for the audio side.
struct Note {
  std::uint8_t note = 0;
  bool on = false;
  std::uint8_t velocity = 0;
  friend bool operator==(const Note&, const Note&) = default;
};

inline std::optional<Note> take_sent_note(HostEngine& engine) {
  const auto word = engine.take_note();
  if (!word) return std::nullopt;
  return Note{static_cast<std::uint8_t>((*word >> 8) & 0xff), (*word & 1) == 0,
              static_cast<std::uint8_t>((*word >> 16) & 0xff)};
}

class VrelFixture {
 public:
  VrelFixture()
      : runtime_(*vrel::SocketRuntime::start(2, "vrel-test")),
        events_(std::make_shared<vrel::EventHub>()),
        registry_(std::make_shared<InstanceRegistry>(runtime_, events_, kPort)),
        open_connections_(std::make_shared<std::atomic<std::size_t>>(0)),
        context_{runtime_, registry_, open_connections_, events_, kPort, product_handlers_} {}

  static constexpr std::uint16_t kPort = 40111;

  std::shared_ptr<HostEngine> add_instance(const ProductDescriptor& descriptor,
                                           PluginFormat format = PluginFormat::Vst3) {
    auto engine = HostEngine::create(descriptor, format, descriptor.presets());
    registry_->register_(engine);
    return engine;
  }
  std::shared_ptr<HostEngine> add_instance() { return add_instance(product_.descriptor); }

  // An instance of the small product with the test hook and a recording
  // product extension installed before it is registered.
  struct HookedInstance {
    std::shared_ptr<HostEngine> engine;
    std::shared_ptr<RecordingExtension> extension;
  };
  HookedInstance add_hooked_instance(StateExtLimits limits = {}, std::vector<Preset> presets = {}) {
    auto engine = HostEngine::create(product_.descriptor, PluginFormat::Vst3, std::move(presets));
    auto extension = install_test_state_ext(*engine, limits);
    registry_->register_(engine);
    return {std::move(engine), std::move(extension)};
  }

  // The command "plugin.{method}" for the instance, through the namespace
  // handler's entry, which picks the dispatcher.
  MethodAnswer call_namespace(std::string_view method, const std::shared_ptr<HostEngine>& engine,
                              nlohmann::json params = nlohmann::json::object()) {
    params["instance"] = engine->instance_id();
    vrel::TrelkCommand command;
    command.id = "1";
    command.method = "plugin." + std::string(method);
    command.params = std::move(params);
    return handle_plugin_namespace(context_, std::move(command));
  }

  // The command "plugin.{method}" for the instance, through the general
  // dispatcher.
  MethodAnswer call(std::string_view method, const std::shared_ptr<HostEngine>& engine,
                    nlohmann::json params = nlohmann::json::object()) {
    params["instance"] = engine->instance_id();
    return send("plugin." + std::string(method), std::move(params));
  }
  MethodAnswer send(std::string method, nlohmann::json params) {
    vrel::TrelkCommand command;
    command.id = "1";
    command.method = std::move(method);
    command.params = std::move(params);
    return dispatch_general_method(context_, command);
  }

  // The events that arrive until none comes for `quiet`: after `expected`
  // of them, or at once when none is expected. A slow (sanitized) build gets
  // the expected ones however long they take, up to `patience`.
  static std::vector<vrel::SocketEvent> drain(vrel::EventReceiver& receiver, std::size_t expected = 0,
                                              std::chrono::milliseconds quiet = std::chrono::milliseconds(100),
                                              std::chrono::seconds patience = std::chrono::seconds(10)) {
    std::vector<vrel::SocketEvent> events;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (events.size() < expected && std::chrono::steady_clock::now() < deadline) {
      if (auto event = receiver.recv_for(std::chrono::milliseconds(50))) {
        events.push_back(*event);
      }
    }
    while (auto event = receiver.recv_for(quiet)) {
      events.push_back(*event);
    }
    return events;
  }

  LearnProduct product_;
  // This test's own table, so that what a test registers stays with it.
  std::shared_ptr<ProductHandlerTable> product_handlers_ = std::make_shared<ProductHandlerTable>();
  std::shared_ptr<vrel::SocketRuntime> runtime_;
  std::shared_ptr<vrel::EventHub> events_;
  std::shared_ptr<InstanceRegistry> registry_;
  std::shared_ptr<std::atomic<std::size_t>> open_connections_;
  VrelContext context_;
};

}  // namespace host::testing
