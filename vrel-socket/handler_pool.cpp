/*
 * Runs posted jobs on threads that share one queue, with the queue, the idle count and the stop
 * flag under a single mutex. Posting adds a thread when the idle ones cannot cover the queue, and
 * joining lets the queue run dry first.
 */
#include "vrel-socket/handler_pool.h"

#include <utility>

#include "common/log.h"
#include "platform/platform.h"
#include "vrel-socket/refusal_log.h"
#include "vrel-socket/route_error.h"
#include "vrel-socket/server.h"

namespace vrel {

void log_job_failure() {
  common::log_error(kRefusalTarget, kJobFailedMessage, {{"error", internal_route_error().text}});
}

HandlerPool::HandlerPool(std::size_t threads) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < threads; ++i) add_thread();
}

HandlerPool::~HandlerPool() { join(); }

void HandlerPool::join() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  // Taken out of the member, so the destructor's join after an explicit one finds nothing left.
  // The lock must go before joining, since the threads need it to finish.
  std::vector<std::thread> threads = std::move(threads_);
  lock.unlock();
  for (std::thread& thread : threads) thread.join();
}

void HandlerPool::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  jobs_.push_back(std::move(job));
  // A notified thread counts as idle until it gets the lock, so the queue length is compared: with
  // one idle thread, a second quick post sees 1 < 2 and adds another.
  if (idle_ < jobs_.size()) add_thread();
  wake_.notify_one();
}

void HandlerPool::add_thread() {
  threads_.emplace_back([this] { run(); });
}

void HandlerPool::run() {
  platform::set_current_thread_name(kThreadName);
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    // Woken with an empty queue means stopping; jobs still queued are run first.
    if (jobs_.empty()) break;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      log_job_failure();
    }
    // Destroys what the job captured before the lock is taken again, so a destructor that posts
    // cannot deadlock.
    job = nullptr;
    lock.lock();
  }
}

}  // namespace vrel
