#pragma once
// A socket's context without its server, for the tests of the "plugin"
// namespace: a runtime, an event hub, a registry and a way to register
// instances of a small product and to send them commands.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/file_picker.h"
#include "host/host_engine.h"
#include "host/tests/learn_product.h"
#include "host/vrel_dispatch.h"
#include "host/vrel_registry.h"
#include "vrel-socket/command.h"
#include "vrel-socket/event_hub.h"
#include "vrel-socket/runtime.h"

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

class VrelFixture {
 public:
  VrelFixture()
      : runtime_(*vrel::SocketRuntime::start(2, "vrel-test")),
        events_(std::make_shared<vrel::EventHub>()),
        registry_(std::make_shared<InstanceRegistry>(runtime_, events_, kPort)),
        open_connections_(std::make_shared<std::atomic<std::size_t>>(0)),
        context_{runtime_, registry_, open_connections_, events_, kPort} {}

  static constexpr std::uint16_t kPort = 40111;

  std::shared_ptr<HostEngine> add_instance(const ProductDescriptor& descriptor,
                                           PluginFormat format = PluginFormat::Vst3) {
    auto engine = HostEngine::create(descriptor, format, descriptor.presets());
    registry_->register_(engine);
    return engine;
  }
  std::shared_ptr<HostEngine> add_instance() { return add_instance(product_.descriptor); }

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
  std::shared_ptr<vrel::SocketRuntime> runtime_;
  std::shared_ptr<vrel::EventHub> events_;
  std::shared_ptr<InstanceRegistry> registry_;
  std::shared_ptr<std::atomic<std::size_t>> open_connections_;
  VrelContext context_;
};

}  // namespace host::testing
