#pragma once
// The "norb44-materials" worker and the channels between it and the audio
// objects: Sound documents go to the worker, which prepares each into the
// record the voice plays from and reloads its materials; the records come
// back through a single slot; what the audio thread lets go of goes to the
// worker to be freed. Nothing on the audio side waits, locks or allocates.
// Each audio object has a worker of its own, which sleeps until its audio
// object wakes it: a round that waits on files or builds tables for long
// then holds up only the audio object that asked for it.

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
#include "platform/work_signal.h"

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
  // Wakes the channel's worker for a round: never blocks, allocates or
  // locks, so the audio thread calls it after a block that left work.
  // `wake` is for work that keeps (journal records, voices to free): its
  // round may wait out the spacing since the last one. `wake_promptly` is
  // for work something waits on (tables a sounding voice asked for,
  // materials that landed): its round starts at once. Retiring wakes the
  // worker itself, and offering a document and closing the sender do so
  // promptly.
  void wake() noexcept;
  void wake_promptly() noexcept;
  bool sender_open() const { return sender_open_.load(std::memory_order_acquire); }
  // Wakes the worker promptly for its last round.
  void close_sender();
  void close_receiver();

  // From the worker: sleeps until `not_before` and then, unless the channel
  // was woken meanwhile, until it is; a prompt wake cuts either short.
  void wait_for_work(std::chrono::steady_clock::time_point not_before) noexcept;

 private:
  static constexpr std::size_t kRetiredCapacity = 64;

  common::BoundedChannel<SoundDocument> slot_{1};
  std::atomic<std::size_t> held_{0};
  common::BoundedChannel<SoundDocument> retired_{kRetiredCapacity};
  common::BoundedChannel<SoundRecord> record_slot_{1};
  common::BoundedChannel<SoundRecord> retired_records_{kRetiredCapacity};
  std::atomic<bool> sender_open_{true};
  std::atomic<bool> receiver_open_{true};
  platform::WorkSignal signal_;
  std::atomic<bool> prompt_{false};
  // Set by every wake, cleared as a round starts.
  std::atomic<bool> work_{false};
  // Set while the worker sleeps with no work in sight: only a wake that
  // finds it set calls the kernel.
  std::atomic<bool> idle_{false};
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

// The least time from the start of one of a worker's rounds to the start
// of its next, but for prompt wakes. An automated control wakes the worker
// every block, and part of a drain's cost is paid per round, however few
// records it finds (the circuit character worked out again): rounds this
// far apart take the records of about four blocks of 256 frames at 48 kHz.
// Sixteen instances moving eight controls each every block measured about
// 20 % of a core for their workers in all at this spacing, 26 % at 10 ms
// and 44 % unspaced (trelk_norb44_startup_bench). What waits for it keeps: the journal's 16,384 records
// would fill within it only at more than 800,000 records a second, the
// voice lists hold 256 voices to free, and readers of the document drain
// the journal themselves.
inline constexpr std::chrono::milliseconds kMaterialRoundSpacing{20};

struct MaterialWorker;

// An audio object's worker, and its channel. Ending it closes the sender
// and waits for the worker's last round, then joins the thread: a host may
// end its process as soon as the audio object is gone, and a thread still
// inside the module's code then finds the module's statics torn down under
// it. The wait is bounded: a round held up by a load leaves the thread to
// the module's exit (stop_material_threads), which waits again. Never
// ended on the audio thread.
class MaterialThread {
 public:
  MaterialThread(std::shared_ptr<MaterialChannel> channel, std::shared_ptr<MaterialWorker> worker,
                 std::chrono::milliseconds stop_wait)
      : channel_(std::move(channel)), worker_(std::move(worker)), stop_wait_(stop_wait) {}
  ~MaterialThread();
  MaterialThread(const MaterialThread&) = delete;
  MaterialThread& operator=(const MaterialThread&) = delete;

  const std::shared_ptr<MaterialChannel>& channel() const { return channel_; }

 private:
  std::shared_ptr<MaterialChannel> channel_;
  std::shared_ptr<MaterialWorker> worker_;
  std::chrono::milliseconds stop_wait_;
};

// A new channel and the worker that serves it, "norb44-materials"; none
// when the thread cannot be started. `drain` is called on the worker at the
// end of each round.
std::unique_ptr<MaterialThread> start_material_thread(
    std::function<void()> drain, std::chrono::milliseconds stop_wait = kMaterialThreadStopWait);

// For the module's exit: closes every channel still served (those whose
// owner is still there, and those that outlasted their owner's wait), waits
// up to `wait` in all for the workers' last rounds and joins each that has
// ended. Gives how many worker threads are still running; those are left
// for a later call.
std::size_t stop_material_threads(std::chrono::milliseconds wait = kMaterialThreadStopWait);

// How many worker threads have been started and not yet joined.
std::size_t material_threads_running();

// How many rounds the workers have woken for since the process began, all
// of them together.
std::uint64_t material_worker_wakes();

}  // namespace norb44
