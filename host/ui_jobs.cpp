#include "host/ui_jobs.h"

#include <atomic>
#include <deque>
#include <exception>
#include <optional>

#include "common/log.h"
#include "common/poison_mutex.h"
#include "platform/platform.h"

namespace host {
namespace {

common::PoisonMutex<std::deque<UiJob>>& queue() {
  static auto* q = new common::PoisonMutex<std::deque<UiJob>>();
  return *q;
}

std::optional<UiJob> take_job() {
  auto guard = queue().lock();
  if (guard.was_poisoned() || guard->empty()) return std::nullopt;
  UiJob job = std::move(guard->front());
  guard->pop_front();
  return job;
}

}  // namespace

namespace {

// The newest pump window; null until an editor view first attaches.
std::atomic<void*> g_pump_window{nullptr};

void wake_pump() { platform::wake_ui_pump(g_pump_window.load(std::memory_order_acquire)); }

}  // namespace

void post_ui_job(UiJob job) {
  {
    auto guard = queue().lock();
    // A poisoned queue takes nothing more; the job is destroyed unrun when
    // this call returns, out of the lock, since its captures may post.
    if (!guard.was_poisoned()) {
      if (guard->size() < kUiJobLimit) {
        guard->push_back(std::move(job));
      } else {
        common::log_warn("trelk_plugin_host::ui", "the UI job queue is full; a job was dropped");
      }
    }
  }
  // Woken either way: the window's drain is what notices a poisoned queue
  // and stops.
  wake_pump();
}

void ui_pump_attach() {
  void* window = platform::ui_pump_window([] { run_ui_jobs(); });
  if (window == nullptr) return;
  g_pump_window.store(window, std::memory_order_release);
  wake_pump();
}

std::size_t run_ui_jobs() {
  std::size_t ran = 0;
  while (auto job = take_job()) {
    try {
      (*job)();
    } catch (...) {
      // One failing job must not keep the host's edits behind it from
      // reaching the host.
      common::log_warn("trelk_plugin_host::ui", "a UI job failed");
    }
    ++ran;
  }
  return ran;
}

}  // namespace host
