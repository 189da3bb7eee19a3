#include "plugins/plinthwork-norb44/material_thread.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/src/engine.h"
#include "engine/src/models/norb44/layer/norb44_material.h"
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
      if (channel.sender_open()) engine::reload_sound_materials(*document);
    }
    if (channel.sender_open() && newest != nullptr && newest->materials.assigned &&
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

namespace {

// Set by the thread as its last act, once it has let go of everything it
// held.
struct Ending {
  std::mutex mutex;
  std::condition_variable signal;
  bool ended = false;

  void mark() {
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    signal.notify_all();
  }
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex);
    return signal.wait_until(lock, deadline, [this] { return ended; });
  }
};

struct Worker {
  std::thread thread;
  std::shared_ptr<MaterialChannel> channel;
  std::shared_ptr<Ending> ending;
};

// Every thread started and not yet joined, by id: the owner joins its own,
// the module's exit any left. Threads that ended after their owner stopped
// waiting are joined when the next one starts or stops.
class Workers {
 public:
  std::uint64_t add(Worker worker) {
    std::vector<Worker> ended;
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      ended = take_ended();
      id = next_id_++;
      workers_.emplace(id, std::move(worker));
    }
    join_all(ended);
    return id;
  }

  // Tells the thread of `id` to stop and joins it if it ends by the
  // deadline; otherwise it stays listed.
  void stop(std::uint64_t id, std::chrono::steady_clock::time_point deadline) {
    std::shared_ptr<Ending> ending;
    {
      std::lock_guard lock(mutex_);
      const auto found = workers_.find(id);
      // Already joined by the module's exit.
      if (found == workers_.end()) return;
      found->second.channel->close_sender();
      ending = found->second.ending;
    }
    if (!ending->wait_until(deadline)) return;
    std::vector<Worker> ended;
    {
      std::lock_guard lock(mutex_);
      ended = take_ended();
    }
    join_all(ended);
  }

  std::size_t stop_all(std::chrono::steady_clock::time_point deadline) {
    std::vector<std::shared_ptr<Ending>> endings;
    {
      std::lock_guard lock(mutex_);
      for (auto& [id, worker] : workers_) {
        worker.channel->close_sender();
        endings.push_back(worker.ending);
      }
    }
    for (const auto& ending : endings) (void)ending->wait_until(deadline);
    std::vector<Worker> ended;
    std::size_t left = 0;
    {
      std::lock_guard lock(mutex_);
      ended = take_ended();
      left = workers_.size();
    }
    join_all(ended);
    return left;
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return workers_.size();
  }

 private:
  // With the lock held.
  std::vector<Worker> take_ended() {
    std::vector<Worker> ended;
    for (auto it = workers_.begin(); it != workers_.end();) {
      bool done = false;
      {
        std::lock_guard lock(it->second.ending->mutex);
        done = it->second.ending->ended;
      }
      if (done) {
        ended.push_back(std::move(it->second));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    return ended;
  }

  // Without the lock: each has marked its end, so each join is short.
  static void join_all(std::vector<Worker>& ended) {
    for (Worker& worker : ended) worker.thread.join();
  }

  std::mutex mutex_;
  std::map<std::uint64_t, Worker> workers_;
  std::uint64_t next_id_ = 0;
};

// Lives until the process ends: a thread that outlasts every wait is still
// listed, and a joinable thread must never be destroyed.
Workers& workers() {
  static auto* list = new Workers();
  return *list;
}

std::chrono::steady_clock::time_point deadline_after(std::chrono::milliseconds wait) {
  return std::chrono::steady_clock::now() + wait;
}

}  // namespace

MaterialThread::~MaterialThread() { workers().stop(id_, deadline_after(stop_wait_)); }

std::unique_ptr<MaterialThread> start_material_thread(std::function<void()> drain,
                                                      std::chrono::milliseconds stop_wait) {
  auto channel = std::make_shared<MaterialChannel>();
  auto ending = std::make_shared<Ending>();
  try {
    std::thread thread([channel, ending, drain = std::move(drain)]() mutable {
      platform::set_current_thread_name("norb44-materials");
      materials_thread_loop(*channel, drain);
      channel->close_receiver();
      // Let go here, while the owner or the module's exit still waits.
      drain = nullptr;
      channel.reset();
      ending->mark();
    });
    const std::uint64_t id = workers().add({std::move(thread), channel, std::move(ending)});
    return std::make_unique<MaterialThread>(std::move(channel), id, stop_wait);
  } catch (const std::system_error&) {
    return nullptr;
  }
}

std::size_t stop_material_threads(std::chrono::milliseconds wait) { return workers().stop_all(deadline_after(wait)); }

std::size_t material_threads_running() { return workers().count(); }

}  // namespace norb44
