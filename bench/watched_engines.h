#pragma once
// The module's descriptor with an audio object built as the shipped one is
// (the shipped design's engine for the host's rate), but with its "sound"
// feature on, so that a Sound document reaches the instance's worker and
// loads its materials, and with the engine of the latest audio object at
// hand: its document and its journal's counters, which the plug-in keeps
// to itself.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "engine/src/engine.h"
#include "host/product.h"
#include "plugins/plinthwork-norb44/definition.h"
#include "plugins/plinthwork-norb44/engine_port.h"
#include "plugins/plinthwork-norb44/plugin_audio.h"
#include "plugins/plinthwork-norb44/tests/forwarding_engine.h"

namespace bench {

class WatchedEngines {
 public:
  WatchedEngines() : descriptor_(norb44::definition()) {
    // The shipped factory once, for what it starts for the whole process
    // (the layer sources' shared tables): our audio objects skip it.
    (void)norb44::definition().processor(48000.0);
    descriptor_.processor = [latest = latest_](double rate) -> std::unique_ptr<host::PluginAudio> {
      const auto& design = norb44::shipped_design();
      if (!design) throw std::runtime_error(design.error());
      auto built = engine::Engine::from_design(*design, rate);
      if (!built) throw std::runtime_error(built.error());
      auto adapter = std::make_unique<norb44::EngineAdapter>(std::move(*built));
      *latest = &adapter->engine();
      return std::make_unique<norb44::PluginAudio>(std::make_unique<SoundOn>(std::move(adapter)), rate);
    };
  }
  WatchedEngines(const WatchedEngines&) = delete;
  WatchedEngines& operator=(const WatchedEngines&) = delete;

  // Kept by reference by every component made from it.
  const host::ProductDescriptor& descriptor() const { return descriptor_; }
  // The engine of the audio object made last; it lives as long as that
  // object.
  engine::Engine* latest() const { return *latest_; }

 private:
  class SoundOn final : public norb44::test::ForwardingEngine {
   public:
    using ForwardingEngine::ForwardingEngine;
    bool feature_enabled(std::string_view name) const override {
      return name == "sound" || inner().feature_enabled(name);
    }
  };

  std::shared_ptr<engine::Engine*> latest_ = std::make_shared<engine::Engine*>(nullptr);
  host::ProductDescriptor descriptor_;
};

}  // namespace bench
