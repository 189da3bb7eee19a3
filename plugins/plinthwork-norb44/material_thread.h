#pragma once
// The "norb44-materials" worker and the channels between it and the audio
// objects: Sound documents go to the worker, which prepares each into the
// record the voice plays from and reloads its materials; the records come
// back through a single slot; what the audio thread lets go of goes to the
// worker to be freed. Nothing on the audio side waits, locks or allocates.
// One worker serves every audio object of the process, each through its
// own channel and journal drain; it sleeps until one of them wakes it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/channel.h"
#include "engine/src/models/norb44/sound/norb44_sound.h"

namespace norb44 {

using SoundDocument = std::shared_ptr<const nlohmann::json>;
using SoundRecord = engine::PreparedSoundRef;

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
  // From the thread: the record the audio thread takes next. One it has
  // not taken yet is replaced, and freed here.
  void publish(SoundRecord record);
  // From the audio thread: the newest published record, if there is one.
  SoundRecord take_record();
  // A record the audio thread lets go of, for the thread to free. False
  // when there is no room; the caller then keeps it.
  bool retire_record(SoundRecord& record);

  // Frees what was retired.
  void free_retired();
  // Wakes the worker for a round: never blocks, allocates or locks, so the
  // audio thread calls it after a block that left work (journal records,
  // voices to free). Offering and retiring wake it themselves.
  static void wake() noexcept;
  bool sender_open() const { return sender_open_.load(std::memory_order_acquire); }
  void close_sender();
  void close_receiver();

 private:
  static constexpr std::size_t kRetiredCapacity = 64;

  common::BoundedChannel<SoundDocument> slot_{1};
  std::atomic<std::size_t> held_{0};
  common::BoundedChannel<SoundDocument> retired_{kRetiredCapacity};
  common::BoundedChannel<SoundRecord> record_slot_{1};
  common::BoundedChannel<SoundRecord> retired_records_{kRetiredCapacity};
  std::atomic<bool> sender_open_{true};
  std::atomic<bool> receiver_open_{true};
};

// For tests of one channel on a thread of their own: until the sender
// goes, every few milliseconds, the worker's round: each document in turn
// prepared, its record published, then its materials reloaded; the newest
// record prepared again with its materials when it assigns some and the
// material generation has moved since it was made; the retired documents
// and records freed, and `drain` (when given) called. Once more after the
// sender has gone, then without reloading or refreshing materials: a load
// may wait on files for long, and no one takes the record any more.
void materials_thread_loop(MaterialChannel& channel, const std::function<void()>& drain);

// How long the thread's owner, or the module's exit, waits for the thread's
// last round once it is told to stop.
inline constexpr std::chrono::milliseconds kMaterialThreadStopWait{2000};

struct MaterialClient;

// An audio object's place at the worker, and its channel. Ending it closes
// the sender and waits for the worker's last round of it; when that was the
// last audio object, the worker ends too and is joined: a host
// may end its process as soon as the audio object is gone, and a thread
// still inside the module's code then finds the module's statics torn down
// under it. The wait is bounded: a round held up by a load leaves the
// thread to the module's exit (stop_material_threads), which waits again.
// Never ended on the audio thread.
class MaterialThread {
 public:
  MaterialThread(std::shared_ptr<MaterialChannel> channel, std::shared_ptr<MaterialClient> client,
                 std::chrono::milliseconds stop_wait)
      : channel_(std::move(channel)), client_(std::move(client)), stop_wait_(stop_wait) {}
  ~MaterialThread();
  MaterialThread(const MaterialThread&) = delete;
  MaterialThread& operator=(const MaterialThread&) = delete;

  const std::shared_ptr<MaterialChannel>& channel() const { return channel_; }

 private:
  std::shared_ptr<MaterialChannel> channel_;
  std::shared_ptr<MaterialClient> client_;
  std::chrono::milliseconds stop_wait_;
};

// A new channel served by the worker, which starts with the first of them;
// none when the worker cannot be started. `drain` goes with the channel and
// is called on the worker.
std::unique_ptr<MaterialThread> start_material_thread(
    std::function<void()> drain, std::chrono::milliseconds stop_wait = kMaterialThreadStopWait);

// For the module's exit: closes every channel still served (those whose
// owner is still there, and those that outlasted their owner's wait), waits
// up to `wait` for the worker's last rounds and joins it once it has ended.
// Gives how many worker threads are still running (0 or 1); one still
// running is left for a later call.
std::size_t stop_material_threads(std::chrono::milliseconds wait = kMaterialThreadStopWait);

// How many worker threads have been started and not yet joined (0 or 1).
std::size_t material_threads_running();

// How many times the worker has woken since the process began.
std::uint64_t material_worker_wakes();

}  // namespace norb44
