#include "plugins/plinthwork-norb44/material_thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/src/engine.h"
#include "engine/src/models/norb44/layer/norb44_material.h"
#include "platform/platform.h"
#include "platform/work_signal.h"

namespace norb44 {
namespace {

// How often a single channel's own loop (and `receive`) looks again: short
// enough that the journal's reserved records never fill up between two
// rounds.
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
  wake();
  return Offer::Accepted;
}

bool MaterialChannel::retire(SoundDocument& document) {
  if (document == nullptr) return true;
  if (!retired_.try_send(std::move(document))) return false;
  wake();
  return true;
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
  if (!retired_records_.try_send(std::move(record))) return false;
  wake();
  return true;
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

namespace {

// One round of work for one channel: each document in turn prepared, its
// record published, then its materials reloaded; the newest record
// prepared again when the material generation has moved since it was made;
// the retired documents and records freed and `drain` called. `newest` is
// the last record published. Gives whether the sender had gone when the
// round began, which makes this round the channel's last.
bool materials_round(MaterialChannel& channel, const std::function<void()>& drain, SoundRecord& newest) {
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
  return !open;
}

}  // namespace

void materials_thread_loop(MaterialChannel& channel, const std::function<void()>& drain) {
  SoundRecord newest;
  while (!materials_round(channel, drain, newest)) std::this_thread::sleep_for(kPollInterval);
}

// Set as the last act of what it marks, once that has let go of everything
// it held.
struct MaterialEnding {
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

// One audio object's share of the worker: its channel, its drain and the
// last record published for it. Only the worker touches `drain` and
// `newest` once the client is listed.
struct MaterialClient {
  std::shared_ptr<MaterialChannel> channel;
  std::function<void()> drain;
  SoundRecord newest;
  // Marked after the client's last round.
  MaterialEnding ending;
};

namespace {

// The process's one "norb44-materials" thread and the audio objects it
// serves. It sleeps until one of them signals work (a document offered,
// something retired, a block that queued commands or freed voices), then
// serves every listed client a round. It starts with the first client and
// ends once the last client's last round is done; a client that goes while
// its work is queued gets that last round, without loading materials.
class SharedWorker {
 public:
  std::shared_ptr<MaterialClient> add(std::shared_ptr<MaterialChannel> channel, std::function<void()> drain) {
    auto client = std::make_shared<MaterialClient>();
    client->channel = std::move(channel);
    client->drain = std::move(drain);
    std::thread ended;
    {
      std::lock_guard lock(mutex_);
      if (!running_) {
        // Started before anything here changes, so a failure leaves all as
        // it was. The thread waits for the lock before it serves anyone.
        std::thread fresh([this] { run(); });
        // The thread that served the last clients has ended or is ending.
        ended = std::move(thread_);
        thread_ = std::move(fresh);
        running_ = true;
      }
      clients_.push_back(client);
    }
    changed_.notify_all();
    if (ended.joinable()) ended.join();
    // A first round for the new client, as its journal may already hold
    // the set-up's commands.
    signal_.notify();
    return client;
  }

  // Closes the client's sender, wakes the worker for the client's last
  // round and waits for it until `deadline`; then, when that was the last
  // client, for the thread, which it joins.
  void remove(MaterialClient& client, std::chrono::steady_clock::time_point deadline) {
    client.channel->close_sender();
    signal_.notify();
    if (!client.ending.wait_until(deadline)) return;
    join_when_ended(deadline, true);
  }

  // Closes every client's sender and waits until `deadline` for the thread
  // to end, joining it if it does. Gives how many threads still run.
  std::size_t stop_all(std::chrono::steady_clock::time_point deadline) {
    {
      std::lock_guard lock(mutex_);
      for (const auto& client : clients_) client->channel->close_sender();
    }
    signal_.notify();
    join_when_ended(deadline, false);
    return count();
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return thread_.joinable() ? 1 : 0;
  }

  void notify() noexcept { signal_.notify(); }
  std::uint64_t wakes() const { return wakes_.load(std::memory_order_relaxed); }

 private:
  void run() {
    platform::set_current_thread_name("norb44-materials");
    std::vector<std::shared_ptr<MaterialClient>> round;
    for (;;) {
      signal_.wait();
      wakes_.fetch_add(1, std::memory_order_relaxed);
      {
        std::lock_guard lock(mutex_);
        round = clients_;
      }
      for (const auto& client : round) {
        if (!materials_round(*client->channel, client->drain, client->newest)) continue;
        client->channel->close_receiver();
        // Let go here, while the owner or the module's exit still waits.
        client->drain = nullptr;
        client->newest = nullptr;
        {
          std::lock_guard lock(mutex_);
          std::erase(clients_, client);
        }
        client->ending.mark();
      }
      round.clear();
      {
        std::lock_guard lock(mutex_);
        if (!clients_.empty()) continue;
        running_ = false;
      }
      // Nothing of the module's is used past this point.
      changed_.notify_all();
      return;
    }
  }

  // Waits until `deadline` for the thread to end (or, `while_alone`, only
  // as long as no other client is served) and joins it once it has.
  void join_when_ended(std::chrono::steady_clock::time_point deadline, bool while_alone) {
    std::thread ended;
    {
      std::unique_lock lock(mutex_);
      if (!thread_.joinable()) return;
      const bool over = changed_.wait_until(
          lock, deadline, [&] { return !running_ || (while_alone && !clients_.empty()); });
      if (!over || running_) return;
      ended = std::move(thread_);
    }
    if (ended.joinable()) ended.join();
  }

  std::mutex mutex_;
  std::vector<std::shared_ptr<MaterialClient>> clients_;
  // Told of every change of `running_` and `clients_`.
  std::condition_variable changed_;
  std::thread thread_;
  bool running_ = false;
  platform::WorkSignal signal_;
  std::atomic<std::uint64_t> wakes_{0};
};

// Lives until the process ends: a thread that outlasts every wait is still
// there, and a joinable thread must never be destroyed.
SharedWorker& shared_worker() {
  static auto* worker = new SharedWorker();
  return *worker;
}

std::chrono::steady_clock::time_point deadline_after(std::chrono::milliseconds wait) {
  return std::chrono::steady_clock::now() + wait;
}

}  // namespace

void MaterialChannel::wake() noexcept { shared_worker().notify(); }

MaterialThread::~MaterialThread() { shared_worker().remove(*client_, deadline_after(stop_wait_)); }

std::unique_ptr<MaterialThread> start_material_thread(std::function<void()> drain,
                                                      std::chrono::milliseconds stop_wait) {
  auto channel = std::make_shared<MaterialChannel>();
  try {
    std::shared_ptr<MaterialClient> client = shared_worker().add(channel, std::move(drain));
    return std::make_unique<MaterialThread>(std::move(channel), std::move(client), stop_wait);
  } catch (const std::system_error&) {
    return nullptr;
  }
}

std::size_t stop_material_threads(std::chrono::milliseconds wait) {
  return shared_worker().stop_all(deadline_after(wait));
}

std::size_t material_threads_running() { return shared_worker().count(); }

std::uint64_t material_worker_wakes() { return shared_worker().wakes(); }

}  // namespace norb44
