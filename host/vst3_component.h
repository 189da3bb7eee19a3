#pragma once
// The data of one plug-in instance and its operations; the seven VST3
// interface tables that reach them are built around it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/poison_mutex.h"
#include "host/block_events.h"
#include "host/host_engine.h"
#include "host/plugin_audio.h"
#include "host/product.h"
#include "host/vst3_abi.h"

namespace host::vst3 {

// Edits on their way to the host's UI thread. Until the UI thread runs the
// instance's delivery job, edits of one parameter are merged: a perform
// takes over the value of a perform still waiting, and a gesture that
// begins while an earlier one still waits continues the earlier one. So
// each parameter holds at most five waiting edits however long the host's
// UI thread is away, the last value always arrives, and an instance has at
// most one delivery job queued.
struct PendingEdits {
  std::vector<HostEdit> edits;
  bool job_posted = false;
};

// Adds an edit to the waiting ones, merging as above.
void merge_host_edit(std::vector<HostEdit>& edits, const HostEdit& edit);

// The engine's host events on their way to the host's UI thread, each
// waiting at most once as the engine's own pending list keeps them. The
// first of a burst posts the one delivery job; later ones ride along.
struct PendingHostEvents {
  std::vector<HostEvent> events;
  bool job_posted = false;
};

// The holder of the host's component handler (one reference held).
struct HostNotifier {
  using Handler = vst::IComponentHandler*;
  common::PoisonMutex<Handler> handler{nullptr};
  common::PoisonMutex<PendingEdits> pending;
  common::PoisonMutex<PendingHostEvents> host_events;
};

// What the engine's edit listener does: queue the edit for the UI thread.
void host_edit_listener(const std::shared_ptr<HostNotifier>& notifier, const HostEdit& edit);
// What the engine's host event callback does: queue the event for the UI
// thread, where a "parameters changed" event among those waiting becomes
// one restartComponent(kParamValuesChanged). Latency is always 0, so no
// event asks for a latency restart.
void host_event_listener(const std::shared_ptr<HostNotifier>& notifier, const HostEvent& event);

// An instance's place in the process's wire session.
struct WireMembership {
  std::size_t index = 0;
};

// None unless the declaration has wire ports.
std::optional<WireMembership> wire_session_join(const WireDeclaration& declaration, std::string_view instance_id);

struct Vst3Component {
  explicit Vst3Component(const ProductDescriptor& descriptor);
  ~Vst3Component();
  Vst3Component(const Vst3Component&) = delete;
  Vst3Component& operator=(const Vst3Component&) = delete;

  vst::tresult initialize(vst::FUnknown* context);
  vst::tresult terminate();
  vst::tresult setup_processing(const vst::ProcessSetup* setup);
  vst::tresult set_active(bool state);
  vst::tresult get_state(vst::IBStream* stream);
  vst::tresult set_state(vst::IBStream* stream);
  vst::tresult process(vst::ProcessData* data);
  vst::tresult set_component_handler(vst::IComponentHandler* handler);

  // None until the first setupProcessing. The audio thread only tries this
  // lock.
  common::PoisonMutex<std::unique_ptr<PluginAudio>> audio;
  // Input copies; they stay empty for an instrument, and the audio thread
  // takes neither this lock nor the wire locks below. A product with input
  // or wire ports would take them in this order: scratch, audio, wire,
  // wire_scratch.
  common::PoisonMutex<std::array<std::vector<float>, 2>> scratch;
  double sample_rate = 44100.0;
  common::PoisonMutex<std::optional<WireMembership>> wire;
  common::PoisonMutex<std::array<std::uint64_t, 64>> wire_scratch{};
  // Events earlier blocks could not take, for the next blocks. Only the
  // audio thread touches them.
  HeldEvents held_events;
  const ProductDescriptor& descriptor;
  std::shared_ptr<HostEngine> engine;
  std::shared_ptr<HostNotifier> notifier;
};

}  // namespace host::vst3
