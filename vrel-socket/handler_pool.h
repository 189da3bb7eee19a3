#pragma once
// The threads the router's handlers run on. A handler may wait on an engine
// lock for as long as the engine holds it; on these threads that wait holds
// up only the connection whose command it is, never the I/O threads that
// carry accepts, pings and every other connection.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace vrel {

// Logged at ERROR under the socket's target, with the field `error`, for a
// job that let an exception out.
inline constexpr std::string_view kJobFailedMessage = "vrel socket: a handler job failed";

// Inside a catch block only: logs the exception in flight as above.
void log_job_failure();

class HandlerPool {
 public:
  // `threads` start at once; more join when every one is busy, so a handler
  // that never returns takes one thread and not the pool.
  explicit HandlerPool(std::size_t threads);
  // Runs what is queued, then joins every thread.
  ~HandlerPool();
  HandlerPool(const HandlerPool&) = delete;
  HandlerPool& operator=(const HandlerPool&) = delete;

  // A job's exception ends the job, logged, never its thread.
  void post(std::function<void()> job);
  // Runs what is queued, then joins every thread; later posts are dropped.
  void join();

 private:
  void add_thread();
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace vrel
