/*
 * Broadcasts events through one ring that every receiver reads at its own position, so a sender
 * never waits for a reader. The hub and its receivers share one HubState by shared pointer, which
 * lets a receiver outlive the hub and still drain it. A send encodes the event before taking the
 * lock, stores it under the lock, and wakes waiting threads and wakers after letting go. Both ways
 * of receiving go through take, which finds out there whether the receiver has fallen behind.
 */
#include "vrel-socket/event_hub.h"

#include <algorithm>
#include <utility>

namespace vrel {
namespace event_hub_detail {

struct HubState {
  // A capacity of 0 becomes 1, since slots are found with `% capacity`.
  explicit HubState(std::size_t ring_capacity) : capacity(std::max<std::size_t>(ring_capacity, 1)) {}

  struct Receiver {
    std::uint64_t next = 0;  // number of the next event it takes
    std::uint64_t skipped = 0;
    // Shared, so a waker copied out by a send stays alive while it runs, even if it is replaced or
    // its receiver leaves meanwhile.
    std::shared_ptr<const std::function<void()>> waker;
  };

  const std::size_t capacity;
  mutable std::mutex mutex;
  std::condition_variable arrived;
  // Event number n sits at ring[n % capacity] while n >= sent - capacity.
  std::vector<EventReceiver::Event> ring;
  // Counts the events stored so far, which is also the number the next one gets.
  std::uint64_t sent = 0;
  bool closed = false;
  std::uint64_t next_receiver_id = 0;
  std::vector<std::pair<std::uint64_t, Receiver>> receivers;

  Receiver* find(std::uint64_t id) {
    for (auto& [rid, receiver] : receivers) {
      if (rid == id) return &receiver;
    }
    return nullptr;
  }
  const Receiver* find(std::uint64_t id) const { return const_cast<HubState*>(this)->find(id); }

  // Call with the lock held, but run the result after releasing it: a waker that calls try_recv
  // would lock the same mutex again.
  std::vector<std::shared_ptr<const std::function<void()>>> wakers() const {
    std::vector<std::shared_ptr<const std::function<void()>>> out;
    for (const auto& [id, receiver] : receivers) {
      if (receiver.waker) out.push_back(receiver.waker);
    }
    return out;
  }
};

}  // namespace event_hub_detail

using event_hub_detail::HubState;

namespace {

void wake(const std::vector<std::shared_ptr<const std::function<void()>>>& wakers) {
  for (const auto& waker : wakers) (*waker)();
}

}  // namespace

EventHub::EventHub(std::size_t capacity) : state_(std::make_shared<HubState>(capacity)) {}

EventHub::~EventHub() {
  std::vector<std::shared_ptr<const std::function<void()>>> wakers;
  {
    std::lock_guard lock(state_->mutex);
    // Set under the lock, so recv_for cannot miss it between its check and its wait.
    state_->closed = true;
    wakers = state_->wakers();
  }
  state_->arrived.notify_all();
  wake(wakers);
}

std::size_t EventHub::send(SocketEvent event) {
  std::vector<std::shared_ptr<const std::function<void()>>> wakers;
  std::size_t receivers = 0;
  // Written out before the lock is taken, so that receivers and other
  // senders do not wait for it; an event nobody hears is never written.
  if (receiver_count() == 0) return 0;
  auto shared = std::make_shared<const HubEvent>(std::move(event));
  {
    std::lock_guard lock(state_->mutex);
    // Checked again because the last receiver may have left while the event was being encoded.
    receivers = state_->receivers.size();
    if (receivers == 0) return 0;
    HubState& s = *state_;
    // The ring gets its slots on the first send that has a receiver.
    if (s.ring.empty()) s.ring.resize(s.capacity);
    s.ring[s.sent % s.capacity] = std::move(shared);
    ++s.sent;
    wakers = s.wakers();
  }
  state_->arrived.notify_all();
  wake(wakers);
  return receivers;
}

EventReceiver EventHub::subscribe() {
  std::lock_guard lock(state_->mutex);
  const std::uint64_t id = state_->next_receiver_id++;
  HubState::Receiver receiver;
  // Starting at the current count also keeps the receiver away from slots that leave has emptied.
  receiver.next = state_->sent;
  state_->receivers.emplace_back(id, std::move(receiver));
  return EventReceiver(state_, id);
}

std::size_t EventHub::receiver_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->receivers.size();
}

EventReceiver::EventReceiver(std::shared_ptr<HubState> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}

EventReceiver::EventReceiver(EventReceiver&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {}

EventReceiver& EventReceiver::operator=(EventReceiver&& other) noexcept {
  if (this != &other) {
    // Gives up the old registration first; otherwise its entry would stay in the hub's list with
    // nobody to remove it.
    leave();
    state_ = std::move(other.state_);
    id_ = other.id_;
  }
  return *this;
}

EventReceiver::~EventReceiver() { leave(); }

void EventReceiver::leave() noexcept {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    auto& receivers = state_->receivers;
    std::erase_if(receivers, [this](const auto& entry) { return entry.first == id_; });
    // With nobody left to read them, the held events only keep memory.
    if (receivers.empty()) std::fill(state_->ring.begin(), state_->ring.end(), nullptr);
  }
  // Done after the lock is released, since this may drop the last reference and destroy the mutex.
  state_.reset();
}

namespace {

// Under the hub's lock.
EventReceiver::Event take(HubState& s, HubState::Receiver& receiver) {
  // With capacity 4 and 10 events sent, the oldest held is 6. A receiver whose next is 3 has 3
  // added to its skipped count, moves to 6 and reads slot 2.
  const std::uint64_t oldest = s.sent > s.capacity ? s.sent - s.capacity : 0;
  if (receiver.next < oldest) {
    receiver.skipped += oldest - receiver.next;
    receiver.next = oldest;
  }
  if (receiver.next == s.sent) return nullptr;
  return s.ring[receiver.next++ % s.capacity];
}

}  // namespace

EventReceiver::Event EventReceiver::try_recv() {
  if (!state_) return nullptr;
  std::lock_guard lock(state_->mutex);
  HubState::Receiver* receiver = state_->find(id_);
  return receiver == nullptr ? nullptr : take(*state_, *receiver);
}

EventReceiver::Event EventReceiver::recv_for(std::chrono::steady_clock::duration timeout) {
  if (!state_) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(state_->mutex);
  for (;;) {
    HubState::Receiver* receiver = state_->find(id_);
    if (receiver == nullptr) return nullptr;
    if (Event event = take(*state_, *receiver)) return event;
    if (state_->closed) return nullptr;
    if (state_->arrived.wait_until(lock, deadline) == std::cv_status::timeout) {
      // An event may have arrived as the deadline passed, so it looks once more. The receiver is
      // looked up again because the wait released the lock and the list may have moved.
      receiver = state_->find(id_);
      return receiver == nullptr ? nullptr : take(*state_, *receiver);
    }
  }
}

bool EventReceiver::closed() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  const HubState::Receiver* receiver = state_->find(id_);
  return state_->closed && (receiver == nullptr || receiver->next == state_->sent);
}

// Losses are counted when the receiver next takes, so events already overwritten do not show here
// until then.
std::uint64_t EventReceiver::skipped() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mutex);
  const HubState::Receiver* receiver = state_->find(id_);
  return receiver == nullptr ? 0 : receiver->skipped;
}

// An empty function removes the waker. Events already waiting do not trigger the new one, so the
// caller has to drain them itself.
void EventReceiver::set_waker(std::function<void()> waker) {
  if (!state_) return;
  auto shared = waker ? std::make_shared<const std::function<void()>>(std::move(waker)) : nullptr;
  std::lock_guard lock(state_->mutex);
  if (HubState::Receiver* receiver = state_->find(id_)) receiver->waker = std::move(shared);
}

}  // namespace vrel
