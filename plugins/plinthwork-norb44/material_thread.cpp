#include "plugins/plinthwork-norb44/material_thread.h"

#include <system_error>
#include <thread>
#include <utility>

#include "platform/platform.h"

namespace norb44 {

MaterialChannel::Offer MaterialChannel::offer(SoundDocument& document) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return Offer::Full;
  if (!receiver_open_) return Offer::Closed;
  if (slot_ != nullptr) return Offer::Full;
  slot_ = std::move(document);
  lock.unlock();
  ready_.notify_one();
  return Offer::Accepted;
}

SoundDocument MaterialChannel::receive() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return slot_ != nullptr || !sender_open_; });
  return std::exchange(slot_, nullptr);
}

void MaterialChannel::close_sender() {
  {
    const std::lock_guard lock(mutex_);
    sender_open_ = false;
  }
  ready_.notify_one();
}

void MaterialChannel::close_receiver() {
  const std::lock_guard lock(mutex_);
  receiver_open_ = false;
  slot_ = nullptr;
}

void preload_sound_materials(const nlohmann::json& /*document*/) {}

void materials_thread_loop(MaterialChannel& channel) {
  while (SoundDocument document = channel.receive()) preload_sound_materials(*document);
}

std::shared_ptr<MaterialChannel> start_material_thread() {
  auto channel = std::make_shared<MaterialChannel>();
  try {
    std::thread([channel] {
      platform::set_current_thread_name("norb44-materials");
      materials_thread_loop(*channel);
      channel->close_receiver();
    }).detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  return channel;
}

}  // namespace norb44
