#pragma once
// The control socket's own asynchronous runtime: one I/O context served by
// a fixed set of named threads, on which every task of the socket runs. It
// lives until the process ends; other threads hand it work through post.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace boost::asio {
class io_context;
}

namespace vrel {

class SocketRuntime {
 public:
  using Task = std::function<void()>;

  // Starts `threads` workers, each named `thread_name`. The error text says
  // what could not be made.
  static std::expected<std::shared_ptr<SocketRuntime>, std::string> start(std::size_t threads,
                                                                         std::string_view thread_name);
  // Stops the workers and waits for them: for tests only, since the socket
  // proper is never torn down while the process runs.
  ~SocketRuntime();
  SocketRuntime(const SocketRuntime&) = delete;
  SocketRuntime& operator=(const SocketRuntime&) = delete;

  // Runs the task on a worker soon. Callable from any thread.
  void post(Task task);
  // Runs the task on a worker once the delay has passed.
  void post_after(std::chrono::nanoseconds delay, Task task);
  // Runs `tick` every period, the first time at once. A tick that falls
  // behind runs at once and the ones after it keep the schedule, so the
  // rate holds over time. Never ends.
  void every(std::chrono::nanoseconds period, Task tick);
  // Like every, on the same schedule, but a tick that answers false puts
  // the ticker to sleep: no timer runs until the wake it gives is called
  // (from any thread), which ticks at once and resumes the period. A wake
  // during a tick that answers false keeps the ticker going.
  using NeededTick = std::function<bool()>;
  Task every_while_needed(std::chrono::nanoseconds period, NeededTick tick);

  std::size_t thread_count() const;
  // For the socket's own code, which spawns its coroutines here.
  boost::asio::io_context& context();

 private:
  struct State;
  explicit SocketRuntime(std::shared_ptr<State> state);
  // Shared with the workers: a worker that drops the last reference to the
  // runtime from inside a task keeps the context alive until it has left
  // the task and the context's run.
  std::shared_ptr<State> state_;
};

}  // namespace vrel
