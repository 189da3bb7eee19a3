#include "plugins/plinthwork-norb44/material_thread.h"

#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/src/engine.h"
#include "engine/src/engine/norb44_material.h"
#include "platform/platform.h"

namespace norb44 {
namespace {

// Short enough that the journal's reserved records never fill up between
// two rounds, long enough to cost nothing while idle.
constexpr auto kPollInterval = std::chrono::milliseconds(2);

}  // namespace

MaterialChannel::Offer MaterialChannel::offer(SoundDocument& document) {
  if (!receiver_open_.load(std::memory_order_acquire)) return Offer::Closed;
  // One sender: no other offer can come between the count and the send.
  if (held_.load(std::memory_order_acquire) != 0) return Offer::Full;
  held_.fetch_add(1, std::memory_order_acq_rel);
  if (!slot_.try_send(std::move(document))) {
    held_.fetch_sub(1, std::memory_order_acq_rel);
    return Offer::Full;
  }
  return Offer::Accepted;
}

bool MaterialChannel::retire(SoundDocument& document) {
  if (document == nullptr) return true;
  return retired_.try_send(std::move(document));
}

SoundDocument MaterialChannel::try_receive() {
  std::optional<SoundDocument> document = slot_.try_recv();
  if (!document) return nullptr;
  held_.fetch_sub(1, std::memory_order_acq_rel);
  return std::move(*document);
}

SoundDocument MaterialChannel::receive() {
  for (;;) {
    const bool open = sender_open();
    if (SoundDocument document = try_receive()) return document;
    if (!open) return nullptr;
    std::this_thread::sleep_for(kPollInterval);
  }
}

void MaterialChannel::publish(SoundRecord record) {
  // The audio thread wants only the newest; a stale one is freed here.
  while (record_slot_.try_recv()) {
  }
  // One publisher and an emptied slot: the send finds room.
  (void)record_slot_.try_send(std::move(record));
}

SoundRecord MaterialChannel::take_record() {
  std::optional<SoundRecord> record = record_slot_.try_recv();
  return record ? std::move(*record) : nullptr;
}

bool MaterialChannel::retire_record(SoundRecord& record) {
  if (record == nullptr) return true;
  return retired_records_.try_send(std::move(record));
}

void MaterialChannel::free_retired() {
  while (retired_.try_recv()) {
  }
  while (retired_records_.try_recv()) {
  }
}

void MaterialChannel::close_sender() { sender_open_.store(false, std::memory_order_release); }

void MaterialChannel::close_receiver() {
  receiver_open_.store(false, std::memory_order_release);
  while (try_receive()) {
  }
  while (record_slot_.try_recv()) {
  }
  free_retired();
}

void materials_thread_loop(MaterialChannel& channel, const std::function<void()>& drain) {
  // The last record published: what a moved material generation refreshes.
  SoundRecord newest;
  for (;;) {
    const bool open = channel.sender_open();
    while (SoundDocument document = channel.try_receive()) {
      // Published before the reload, which may wait on files for long: the
      // voice gets the patterns at once and the materials as they arrive.
      newest = engine::Engine::prepare_sound(*document);
      channel.publish(newest);
      engine::reload_sound_materials(*document);
    }
    if (newest != nullptr && newest->materials.assigned &&
        newest->materials.generation != engine::material_generation()) {
      newest = engine::Engine::refresh_sound_materials(*newest);
      channel.publish(newest);
    }
    channel.free_retired();
    if (drain) drain();
    if (!open) return;
    std::this_thread::sleep_for(kPollInterval);
  }
}

MaterialThread::~MaterialThread() {
  channel_->close_sender();
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<MaterialThread> start_material_thread(std::function<void()> drain) {
  auto channel = std::make_shared<MaterialChannel>();
  try {
    std::thread thread([channel, drain = std::move(drain)] {
      platform::set_current_thread_name("norb44-materials");
      materials_thread_loop(*channel, drain);
      channel->close_receiver();
    });
    return std::make_unique<MaterialThread>(channel, std::move(thread));
  } catch (const std::system_error&) {
    return nullptr;
  }
}

}  // namespace norb44
