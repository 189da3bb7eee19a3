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
  // The voice waits for its record.
  wake_promptly();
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

void MaterialChannel::close_sender() {
  sender_open_.store(false, std::memory_order_release);
  // The owner waits for the last round.
  wake_promptly();
}

void MaterialChannel::wake() noexcept {
  // A worker that is in a round or waiting out the spacing looks at `work_`
  // before it sleeps for good, so only an idle one needs the kernel: an
  // automated control's blocks, each of which wakes it, then cost it one
  // wake a round rather than one a block. Both sides' store-then-load are
  // sequentially consistent, so one of them always sees the other's.
  work_.store(true, std::memory_order_seq_cst);
  if (idle_.load(std::memory_order_seq_cst)) signal_.notify();
}

void MaterialChannel::wake_promptly() noexcept {
  // Set before the notify, so the worker that the notify wakes sees it; the
  // notify also ends a wait through the spacing.
  prompt_.store(true, std::memory_order_release);
  work_.store(true, std::memory_order_seq_cst);
  signal_.notify();
}

void MaterialChannel::wait_for_work(std::chrono::steady_clock::time_point not_before) noexcept {
  for (;;) {
    // Wakes that come meanwhile fold into the round that follows; a prompt
    // one ends the wait.
    bool prompt = false;
    while (!(prompt = prompt_.exchange(false, std::memory_order_acq_rel))) {
      const auto left = not_before - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) break;
      (void)signal_.wait_for(std::chrono::ceil<std::chrono::milliseconds>(left));
    }
    if (prompt || work_.load(std::memory_order_seq_cst)) break;
    idle_.store(true, std::memory_order_seq_cst);
    // A notify that lands between the check and the sleep ends the sleep at
    // once; an old one only turns the loop once more.
    if (!work_.load(std::memory_order_seq_cst)) signal_.wait();
    idle_.store(false, std::memory_order_seq_cst);
  }
  // What was asked for until now is this round's.
  work_.store(false, std::memory_order_seq_cst);
}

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
  bool has_ended() {
    std::lock_guard lock(mutex);
    return ended;
  }
};

// One audio object's "norb44-materials" thread and its channel. Only the
// thread itself reads the channel's documents and calls the drain.
struct MaterialWorker {
  std::shared_ptr<MaterialChannel> channel;
  // Marked after the last round.
  MaterialEnding ending;
  std::thread thread;
};

namespace {

std::atomic<std::uint64_t> worker_wakes{0};

// The worker's life: asleep until its audio object wakes it, then a round,
// at most one per kMaterialRoundSpacing but for prompt wakes; once the
// sender has gone, a last round, without loading materials.
//
// Each audio object has a thread of its own so that its work waits for
// nothing of another's: a round of one audio object that waits on files
// or builds tables for long delays no other's. What an audio object's work
// waits for is then bounded by its own work alone: a prompt wake's round
// starts once the round under way, if any, has ended, any other wake's
// within kMaterialRoundSpacing (20 ms) of the last round's start, and each
// ends with that round's own reloads, refresh and drain, however many audio
// objects the process holds and whatever their rounds do (the tests hold
// another's document, load and tables to 100 ms beside a round that never
// ends). The loads themselves run on the process's one material loader, in
// the order they were asked for.
void serve(MaterialWorker& worker, std::function<void()> drain) {
  platform::set_current_thread_name("norb44-materials");
  MaterialChannel& channel = *worker.channel;
  SoundRecord newest;
  // The first round follows the start at once: the journal may already
  // hold the set-up's commands.
  std::chrono::steady_clock::time_point started{};
  for (;;) {
    channel.wait_for_work(started + kMaterialRoundSpacing);
    worker_wakes.fetch_add(1, std::memory_order_relaxed);
    started = std::chrono::steady_clock::now();
    if (materials_round(channel, drain, newest)) break;
  }
  channel.close_receiver();
  // Let go here, while the owner or the module's exit still waits.
  drain = nullptr;
  newest = nullptr;
  // Nothing of the module's is used past this point.
  worker.ending.mark();
}

// Every worker started and not yet joined: the owner joins its own, the
// module's exit any left. Workers that ended after their owner stopped
// waiting are joined when the next one starts or stops.
class Workers {
 public:
  std::shared_ptr<MaterialWorker> start(std::shared_ptr<MaterialChannel> channel, std::function<void()> drain) {
    auto worker = std::make_shared<MaterialWorker>();
    worker->channel = std::move(channel);
    // Started before it is listed, so a failure leaves the list as it was.
    // The thread holds the worker by reference: the list keeps it until the
    // thread is joined.
    worker->thread = std::thread([&at = *worker, drain = std::move(drain)]() mutable { serve(at, std::move(drain)); });
    std::vector<std::shared_ptr<MaterialWorker>> ended;
    {
      std::lock_guard lock(mutex_);
      ended = take_ended();
      listed_.push_back(worker);
    }
    join_all(ended);
    worker->channel->wake_promptly();
    return worker;
  }

  // Closes the worker's sender, which wakes it for its last round, and
  // waits for that until `deadline`; joins it if it ended by then, and any
  // other that has ended, unless the module's exit already has.
  void stop(MaterialWorker& worker, std::chrono::steady_clock::time_point deadline) {
    worker.channel->close_sender();
    if (!worker.ending.wait_until(deadline)) return;
    std::vector<std::shared_ptr<MaterialWorker>> ended;
    {
      std::lock_guard lock(mutex_);
      ended = take_ended();
    }
    join_all(ended);
  }

  // Closes every worker's sender and waits until `deadline` for all their
  // last rounds, joining each that ended. Gives how many still run.
  std::size_t stop_all(std::chrono::steady_clock::time_point deadline) {
    std::vector<std::shared_ptr<MaterialWorker>> running;
    {
      std::lock_guard lock(mutex_);
      running = listed_;
    }
    for (const auto& worker : running) worker->channel->close_sender();
    for (const auto& worker : running) (void)worker->ending.wait_until(deadline);
    std::vector<std::shared_ptr<MaterialWorker>> ended;
    std::size_t left = 0;
    {
      std::lock_guard lock(mutex_);
      ended = take_ended();
      left = listed_.size();
    }
    join_all(ended);
    return left;
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return listed_.size();
  }

 private:
  // With the lock held: the listed workers whose thread has ended, taken
  // off the list.
  std::vector<std::shared_ptr<MaterialWorker>> take_ended() {
    std::vector<std::shared_ptr<MaterialWorker>> ended;
    std::erase_if(listed_, [&](const std::shared_ptr<MaterialWorker>& worker) {
      if (!worker->ending.has_ended()) return false;
      ended.push_back(worker);
      return true;
    });
    return ended;
  }

  // Without the lock: each has marked its end, so each join is short.
  static void join_all(std::vector<std::shared_ptr<MaterialWorker>>& ended) {
    for (const auto& worker : ended) worker->thread.join();
  }

  std::mutex mutex_;
  std::vector<std::shared_ptr<MaterialWorker>> listed_;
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

MaterialThread::~MaterialThread() { workers().stop(*worker_, deadline_after(stop_wait_)); }

std::unique_ptr<MaterialThread> start_material_thread(std::function<void()> drain,
                                                      std::chrono::milliseconds stop_wait) {
  auto channel = std::make_shared<MaterialChannel>();
  try {
    std::shared_ptr<MaterialWorker> worker = workers().start(channel, std::move(drain));
    return std::make_unique<MaterialThread>(std::move(channel), std::move(worker), stop_wait);
  } catch (const std::system_error&) {
    return nullptr;
  }
}

std::size_t stop_material_threads(std::chrono::milliseconds wait) {
  return workers().stop_all(deadline_after(wait));
}

std::size_t material_threads_running() { return workers().count(); }

std::uint64_t material_worker_wakes() { return worker_wakes.load(std::memory_order_relaxed); }

}  // namespace norb44
