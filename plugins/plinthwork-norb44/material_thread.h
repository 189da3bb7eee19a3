#pragma once
// The audio object's "norb44-materials" thread and the channels the audio
// thread hands it Sound documents through: one to reload, others to free.
// Nothing on the sending side waits, locks or allocates. The thread polls
// every few milliseconds; each round it also drains the engine's journal.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "common/channel.h"

namespace norb44 {

using SoundDocument = std::shared_ptr<const nlohmann::json>;

class MaterialChannel {
 public:
  enum class Offer { Accepted, Full, Closed };

  // From one sender. Holds one document at a time: Accepted takes it,
  // otherwise it is left with the caller.
  Offer offer(SoundDocument& document);
  // A document the sender drops, for the receiving thread to free. False
  // when there is no room; the caller then keeps it.
  bool retire(SoundDocument& document);

  // The next offered document, if there is one.
  SoundDocument try_receive();
  // Waits for the next document, polling; null once the sender has gone
  // and nothing is left.
  SoundDocument receive();
  // Frees what was retired.
  void free_retired();
  bool sender_open() const { return sender_open_.load(std::memory_order_acquire); }
  void close_sender();
  void close_receiver();

 private:
  static constexpr std::size_t kRetiredCapacity = 64;

  common::BoundedChannel<SoundDocument> slot_{1};
  std::atomic<std::size_t> held_{0};
  common::BoundedChannel<SoundDocument> retired_{kRetiredCapacity};
  std::atomic<bool> sender_open_{true};
  std::atomic<bool> receiver_open_{true};
};

// Until the sender goes: each document in turn to reload_sound_materials,
// the retired ones freed, and `drain` (when given) called, every few
// milliseconds; once more after the sender has gone.
void materials_thread_loop(MaterialChannel& channel, const std::function<void()>& drain);

// Starts the detached "norb44-materials" thread on a new channel; none when
// the thread cannot be started. `drain` goes with the thread.
std::shared_ptr<MaterialChannel> start_material_thread(std::function<void()> drain);

}  // namespace norb44
