// One plug-in instance: a reference-counted record serving seven VST3
// interfaces, its lifecycle, its buses and its saved state.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "common/poison_mutex.h"
#include "common/text.h"
#include "host/asset_server.h"
#include "host/block_events.h"
#include "host/host_engine.h"
#include "host/midi_learn.h"
#include "host/plugin_audio.h"
#include "host/presets_file.h"
#include "host/session_store.h"
#include "host/ui_pack.h"
#include "host/ui_jobs.h"
#include "host/vrel_socket.h"
#include "host/vst3_component.h"
#include "host/vst3_internal.h"
#include "host/vst3_shell.h"

namespace host::vst3 {
namespace {

std::atomic<std::size_t> g_live_instances{0};

HostNotifier::Handler take_handler(HostNotifier& notifier) {
  auto guard = notifier.handler.lock();
  if (guard.was_poisoned()) fatal("the host notifier's lock is poisoned");
  return std::exchange(*guard, nullptr);
}

void release_handler(vst::IComponentHandler* handler) {
  if (handler != nullptr) handler->vtbl->unknown.release(handler);
}

// The host's handler with a reference of the caller's, or null. The host
// is called without the notifier's lock held, so a handler that calls back
// into the instance does not wait on it.
vst::IComponentHandler* held_handler(HostNotifier& notifier) {
  auto guard = notifier.handler.lock();
  if (guard.was_poisoned()) throw std::runtime_error("the host notifier's lock is poisoned");
  vst::IComponentHandler* handler = *guard;
  if (handler != nullptr) handler->vtbl->unknown.add_ref(handler);
  return handler;
}

// Runs on the host's UI thread.
void deliver_host_edit(const HostEdit& edit, HostNotifier& notifier) {
  vst::IComponentHandler* handler = held_handler(notifier);
  if (handler == nullptr) return;
  switch (edit.kind) {
    case HostEditKind::Begin:
      handler->vtbl->begin_edit(handler, edit.id);
      break;
    case HostEditKind::Perform:
      handler->vtbl->perform_edit(handler, edit.id, edit.value);
      break;
    default:
      handler->vtbl->end_edit(handler, edit.id);
      break;
  }
  handler->vtbl->unknown.release(handler);
}

// The instance's delivery job: every waiting edit, in order.
void deliver_pending_edits(HostNotifier& notifier) {
  std::vector<HostEdit> edits;
  {
    auto guard = notifier.pending.lock();
    if (guard.was_poisoned()) throw std::runtime_error("the host notifier's edit list is poisoned");
    edits = std::move(guard->edits);
    guard->edits.clear();
    guard->job_posted = false;
  }
  for (const HostEdit& edit : edits) deliver_host_edit(edit, notifier);
}

// The instance's host event job, on the host's UI thread: one restart
// covers all the events waiting.
void deliver_host_events(HostNotifier& notifier) {
  std::vector<HostEvent> events;
  {
    auto guard = notifier.host_events.lock();
    if (guard.was_poisoned()) throw std::runtime_error("the host notifier's event list is poisoned");
    events = std::exchange(guard->events, {});
    guard->job_posted = false;
  }
  // Only "parameters changed" asks the host for anything; the event with a
  // payload asks for no restart.
  const bool values_changed = std::any_of(events.begin(), events.end(), [](const HostEvent& event) {
    return event.kind == kHostEventParamsChanged;
  });
  if (!values_changed) return;
  vst::IComponentHandler* handler = held_handler(notifier);
  if (handler == nullptr) return;
  handler->vtbl->restart_component(handler, vst::kParamValuesChanged);
  handler->vtbl->unknown.release(handler);
}

}  // namespace

void merge_host_edit(std::vector<HostEdit>& edits, const HostEdit& edit) {
  const auto of_param = [&](const HostEdit& e) { return e.id == edit.id; };
  const auto last = std::find_if(edits.rbegin(), edits.rend(), of_param);
  switch (edit.kind) {
    case HostEditKind::Perform:
      if (last != edits.rend() && last->kind == HostEditKind::Perform) {
        last->value = edit.value;
        return;
      }
      break;
    case HostEditKind::Begin: {
      const auto begun = std::find_if(edits.begin(), edits.end(), [&](const HostEdit& e) {
        return of_param(e) && e.kind == HostEditKind::Begin;
      });
      if (begun == edits.end()) break;
      // The waiting gesture continues: what followed it folds into one
      // perform with the latest value.
      std::optional<double> value;
      auto kept = std::remove_if(std::next(begun), edits.end(), [&](const HostEdit& e) {
        if (!of_param(e)) return false;
        if (e.kind == HostEditKind::Perform) value = e.value;
        return true;
      });
      edits.erase(kept, edits.end());
      if (value) edits.push_back(HostEdit{HostEditKind::Perform, edit.id, *value});
      return;
    }
    default:
      if (last != edits.rend() && last->kind == HostEditKind::End) return;
      break;
  }
  edits.push_back(edit);
}

void host_edit_listener(const std::shared_ptr<HostNotifier>& notifier, const HostEdit& edit) {
  bool post = false;
  {
    auto guard = notifier->pending.lock();
    if (guard.was_poisoned()) return;
    merge_host_edit(guard->edits, edit);
    post = !std::exchange(guard->job_posted, true);
  }
  if (post) post_ui_job([notifier] { deliver_pending_edits(*notifier); });
}

void host_event_listener(const std::shared_ptr<HostNotifier>& notifier, const HostEvent& event) {
  bool post = false;
  {
    auto guard = notifier->host_events.lock();
    if (guard.was_poisoned()) return;
    const auto same = [&](const HostEvent& waiting) { return same_pending_host_event(waiting, event); };
    if (std::none_of(guard->events.begin(), guard->events.end(), same)) guard->events.push_back(event);
    post = !std::exchange(guard->job_posted, true);
  }
  if (post) post_ui_job([notifier] { deliver_host_events(*notifier); });
}

// ---- lifecycle ----

namespace {

// Through the socket that runs, if any: a release never starts one.
void release_from_socket(const HostEngine& engine) {
  if (VrelSocket* socket = running_vrel_socket()) socket->registry->release(engine.instance_id());
}

}  // namespace

Vst3Component::Vst3Component(const ProductDescriptor& descriptor_in) : descriptor(descriptor_in) {
  // The presets come from the sealed pack beside the module; a folder
  // without a usable pack leaves the definition's built-in presets.
  std::vector<Preset> presets = load_folder_presets(descriptor, locate_ui_dir());
  engine = HostEngine::create(descriptor, PluginFormat::Vst3, std::move(presets));
  notifier = std::make_shared<HostNotifier>();
  if (descriptor.wire_declaration) {
    *wire.lock() = wire_session_join(descriptor.wire_declaration(), engine->instance_id());
  }
  g_live_instances.fetch_add(1, std::memory_order_relaxed);
}

Vst3Component::~Vst3Component() {
  engine->clear_host_notifier();
  engine->set_host_event_callback({});
  release_handler(take_handler(*notifier));
  release_from_socket(*engine);
  forget_session(engine->instance_id());
  {
    auto guard = audio.lock();
    if (guard.was_poisoned()) fatal("the audio object's lock is poisoned");
    guard->reset();
  }
  g_live_instances.fetch_sub(1, std::memory_order_relaxed);
}

vst::tresult Vst3Component::initialize(vst::FUnknown* context) {
  run_ui_jobs();
  if (context != nullptr) {
    void* found = nullptr;
    if (context->vtbl->query_interface(context, vst::kIHostApplicationIid.data(), &found) == vst::kResultOk &&
        found != nullptr) {
      auto* app = static_cast<vst::IHostApplication*>(found);
      char16_t name[128] = {};
      if (app->vtbl->get_name(app, name) == vst::kResultOk) {
        const std::size_t length =
            static_cast<std::size_t>(std::find(std::begin(name), std::end(name), u'\0') - std::begin(name));
        engine->set_host_name(common::utf16_to_utf8(std::u16string_view(name, length)));
      }
      app->vtbl->unknown.release(app);
    }
  }
  // Without a socket the instance works on without an editor.
  if (VrelSocket* socket = start_vrel_socket()) socket->registry->register_(engine);
  std::shared_ptr<HostNotifier> held = notifier;
  // Replacing the listener, never adding one: an initialize repeated by the
  // host must not deliver each edit to it twice.
  engine->set_host_notifier([held](const HostEdit& edit) { host_edit_listener(held, edit); });
  engine->set_host_event_callback([held](const HostEvent& event) { host_event_listener(held, event); });
  // Events raised while no callback was installed waited in the engine.
  for (const HostEvent& event : engine->take_pending_host_events()) host_event_listener(held, event);
  common::log_info(kShellTarget, "vst3 component initialised",
                   {{"instance", engine->instance_id()},
                    {"host", engine->host_name()},
                    {"product", descriptor.id}});
  return vst::kResultOk;
}

vst::tresult Vst3Component::terminate() {
  run_ui_jobs();
  engine->clear_host_notifier();
  // Without a callback the engine keeps its events until the next
  // initialize.
  engine->set_host_event_callback({});
  release_handler(take_handler(*notifier));
  release_from_socket(*engine);
  return vst::kResultOk;
}

vst::tresult Vst3Component::setup_processing(const vst::ProcessSetup* setup) {
  run_ui_jobs();
  if (setup != nullptr) sample_rate = setup->sample_rate;
  std::unique_ptr<PluginAudio> fresh = descriptor.processor ? descriptor.processor(sample_rate) : nullptr;
  if (fresh) {
    fresh->set_offline(setup != nullptr && setup->process_mode == vst::kOffline);
    fresh->apply_patch_matrix(engine->patch_matrix());
    if (auto document = engine->sound_document()) fresh->take_sound_document(std::move(*document));
  }
  std::unique_ptr<PluginAudio> old;
  {
    auto guard = audio.lock();
    if (guard.was_poisoned()) fatal("the audio object's lock is poisoned");
    old = std::exchange(*guard, std::move(fresh));
  }
  // The old object is freed here, after the block that may wait on the
  // lock has it back.
  return vst::kResultOk;
}

vst::tresult Vst3Component::set_active(bool state) {
  run_ui_jobs();
  if (state) return vst::kResultOk;
  auto guard = audio.lock();
  if (guard.was_poisoned()) fatal("the audio object's lock is poisoned");
  if (*guard) (*guard)->reset();
  // Nothing sounds while the instance is inactive, and no block comes to
  // report it.
  engine->set_voices(0);
  return vst::kResultOk;
}

vst::tresult Vst3Component::set_component_handler(vst::IComponentHandler* handler) {
  if (handler != nullptr) handler->vtbl->unknown.add_ref(handler);
  vst::IComponentHandler* previous = nullptr;
  {
    auto guard = notifier->handler.lock();
    if (guard.was_poisoned()) fatal("the host notifier's lock is poisoned");
    previous = std::exchange(*guard, handler);
  }
  release_handler(previous);
  run_ui_jobs();
  return vst::kResultOk;
}

// ---- saved state ----

vst::tresult Vst3Component::get_state(vst::IBStream* stream) {
  run_ui_jobs();
  // As every reader sees it, the voice report included: a restore takes
  // the reported count as any value of its row, in range and overwritten on
  // the next read, so the file loads wherever it goes.
  PluginState snapshot = engine->reported_state();
  std::expected<std::string, std::string> bytes;
  if (const std::shared_ptr<ProductTable>& table = engine->product_table()) {
    bytes = table->write_state(snapshot);
    // No bytes are no saved state: the host would keep them as if they
    // were one and later restore nothing.
    if (bytes && bytes->empty()) bytes = std::unexpected(std::string("the product wrote an empty state"));
  } else {
    bytes = save_state_with_session(engine->instance_id(), std::move(snapshot));
  }
  if (stream == nullptr) return vst::kResultFalse;
  if (!bytes) {
    common::log_warn(kShellTarget, "vst3 getState failed", {{"error", bytes.error()}});
    return vst::kResultFalse;
  }
  // Edits are refused before they get here; what still would not load back
  // (an editor session grown large) is not handed to the host as if it would.
  if (bytes->size() > HostEngine::kSavedStateLimit) {
    common::log_warn(kShellTarget, "vst3 getState failed",
                     {{"error", fmt::format("the saved state is {} bytes, more than the {} byte limit", bytes->size(),
                                            HostEngine::kSavedStateLimit)}});
    return vst::kResultFalse;
  }
  std::size_t written = 0;
  while (written < bytes->size()) {
    const std::size_t left = bytes->size() - written;
    const auto ask = static_cast<std::int32_t>(std::min<std::size_t>(left, 0x7FFFFFFF));
    std::int32_t count = 0;
    const vst::tresult r = stream->vtbl->write(stream, bytes->data() + written, ask, &count);
    if (r != vst::kResultOk || count <= 0) return vst::kResultFalse;
    written += static_cast<std::size_t>(std::min(count, ask));
  }
  return vst::kResultOk;
}

vst::tresult Vst3Component::set_state(vst::IBStream* stream) {
  run_ui_jobs();
  if (stream == nullptr) return vst::kInvalidArgument;
  std::string bytes;
  std::array<char, kStateChunk> chunk{};
  bool first = true;
  while (bytes.size() <= kStateReadBound) {
    std::int32_t count = 0;
    const vst::tresult r = stream->vtbl->read(stream, chunk.data(), static_cast<std::int32_t>(chunk.size()), &count);
    if (r != vst::kResultOk) {
      // A stream that cannot be read at all is no empty state: the host
      // must learn that nothing was restored.
      if (first) {
        common::log_warn(kShellTarget, "vst3 setState rejected",
                         {{"error", std::string("the host's stream could not be read")}});
        return vst::kResultFalse;
      }
      break;
    }
    first = false;
    if (count <= 0) break;
    if (static_cast<std::size_t>(count) > chunk.size()) {
      common::log_warn(kShellTarget, "vst3 setState rejected",
                       {{"error", fmt::format("the host's stream reported {} bytes read of {} asked", count,
                                              chunk.size())}});
      return vst::kResultFalse;
    }
    bytes.append(chunk.data(), static_cast<std::size_t>(count));
  }
  if (bytes.empty()) return vst::kResultOk;
  auto restored = engine->restore_state(bytes);
  if (!restored) {
    common::log_warn(kShellTarget, "vst3 setState rejected", {{"error", restored.error()}});
    return vst::kResultFalse;
  }
  return vst::kResultOk;
}

// ---- block processing ----

namespace {

// Fills the host's first output bus with zeros.
void silence(std::span<float> left, std::span<float> right) {
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
}

// The host's parameter changes: the last point of each queue.
void apply_parameter_changes(vst::IParameterChanges* changes, HostEngine& engine) {
  if (changes == nullptr) return;
  const std::int32_t n = changes->vtbl->get_parameter_count(changes);
  for (std::int32_t i = 0; i < n; ++i) {
    vst::IParamValueQueue* queue = changes->vtbl->get_parameter_data(changes, i);
    if (queue == nullptr) continue;
    const vst::ParamID id = queue->vtbl->get_parameter_id(queue);
    const std::int32_t points = queue->vtbl->get_point_count(queue);
    if (points <= 0) continue;
    std::int32_t offset = 0;
    double value = 0.0;
    if (queue->vtbl->get_point(queue, points - 1, &offset, &value) == vst::kResultOk) {
      engine.set_param_normalized(id, value);
    }
  }
}

// Offers a controller, pitch bend or pressure to MIDI learn; false when it
// goes no further this block: it set a parameter, or the learn map was busy
// and it waits in the held store for the next block.
bool passes_learn(HostEngine& engine, const BlockEvent& event, HeldEvents& held) {
  switch (apply_midi_learn(engine, event)) {
    case LearnOutcome::Applied:
      return false;
    case LearnOutcome::Busy:
      held.hold(event);
      return false;
    default:
      return true;
  }
}

// The host's events. Its list is readable only now, so what the block
// cannot take is copied into the held store; once one event is held, all
// after it are, so that none overtakes another.
void gather_host_events(vst::IEventList* events, HostEngine& engine, BlockEventList& list, HeldEvents& held,
                        bool spilling) {
  if (events == nullptr) return;
  const std::int32_t n = events->vtbl->get_event_count(events);
  for (std::int32_t i = 0; i < n; ++i) {
    vst::Event event{};
    if (events->vtbl->get_event(events, i, &event) != vst::kResultOk) continue;
    std::optional<BlockEvent> gathered = block_event_from_host(event);
    if (!gathered) continue;
    gathered->offset = static_cast<std::uint32_t>(std::max(event.sample_offset, 0));
    if (spilling || list.full()) {
      spilling = true;
      held.hold(*gathered);
      continue;
    }
    if (passes_learn(engine, *gathered, held)) list.push(*gathered);
  }
}

// Held controllers meet MIDI learn as they leave the store.
void learn_held(HostEngine& engine, BlockEventList& list, HeldEvents& held) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.count; ++i) {
    if (passes_learn(engine, list.items[i], held)) list.items[kept++] = list.items[i];
  }
  list.count = kept;
}

// Notes the editor queued; those that do not fit wait in the queue.
void gather_queued_notes(HostEngine& engine, BlockEventList& list) {
  while (!list.full()) {
    const std::optional<std::uint32_t> word = engine.take_note();
    if (!word) return;
    list.push(block_event_from_queued_note(*word));
  }
}

}  // namespace

vst::tresult Vst3Component::process(vst::ProcessData* data) {
  if (data == nullptr) return vst::kInvalidArgument;
  const common::AudioThreadScope audio_thread;
  apply_parameter_changes(data->input_parameter_changes, *engine);
  const TransportSnapshot transport = transport_from_context(data->process_context);
  engine->store_transport(transport);

  // Events that earlier blocks could not take come first: their note-offs
  // must not be lost.
  BlockEventList events;
  held_events.move_into(events);
  const bool spilling = !held_events.empty();
  learn_held(*engine, events, held_events);
  gather_host_events(data->input_events, *engine, events, held_events, spilling);
  gather_queued_notes(*engine, events);
  events.sort_by_offset();

  vst::AudioBusBuffers* bus = data->num_outputs > 0 ? data->outputs : nullptr;
  float* left = nullptr;
  float* right = nullptr;
  if (bus != nullptr && bus->num_channels >= 2 && bus->channel_buffers != nullptr &&
      data->symbolic_sample_size == vst::kSample32) {
    left = static_cast<float*>(bus->channel_buffers[0]);
    right = static_cast<float*>(bus->channel_buffers[1]);
  }
  if (data->num_samples <= 0 || left == nullptr || right == nullptr) {
    // Nothing can be rendered, but a note taken from the host or the
    // editor's queue would be lost for good: the next block plays it.
    events.keep_notes_at_start();
    held_events.hold_first(events.view());
    return vst::kResultOk;
  }
  const auto frames = static_cast<std::size_t>(data->num_samples);
  const std::span<float> out_left(left, frames);
  const std::span<float> out_right(right, frames);

  // The instrument reads no input and joins no wire, so the block takes
  // neither the input lock nor the wire locks. The audio object's lock is
  // only tried: setupProcessing or a deactivation holds it for a moment,
  // and this block then plays silence and hands its notes on.
  auto object = audio.try_lock();
  if (!object) {
    silence(out_left, out_right);
    events.keep_notes_at_start();
    held_events.hold_first(events.view());
    return vst::kResultOk;
  }
  if (object->was_poisoned() || !**object) {
    silence(out_left, out_right);
    return vst::kResultOk;
  }

  AudioBlock block;
  block.output_left = out_left;
  block.output_right = out_right;
  block.events = events.view();
  block.frames = frames;
  block.transport = transport;
  {
    const AudioContext context = engine->audio_context(transport);
    (**object)->set_aux_output_mask(0);
    (**object)->process(context, block);
  }
  bus->silence_flags = 0;
  return vst::kResultOk;
}

// ---- wire session ----

std::optional<WireMembership> wire_session_join(const WireDeclaration& declaration, std::string_view) {
  // Only a declaration with wire ports joins; no product of this module
  // declares any, so the session record is never touched and nothing is
  // logged.
  (void)declaration;
  return std::nullopt;
}

std::size_t live_instance_count() { return g_live_instances.load(std::memory_order_relaxed); }

}  // namespace host::vst3
