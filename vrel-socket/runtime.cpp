#include "vrel-socket/runtime.h"

#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/platform.h"

namespace vrel {

namespace asio = boost::asio;

struct SocketRuntime::State {
  explicit State(std::size_t workers) : context(static_cast<int>(workers)) {}
  asio::io_context context;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> threads;
  // Every ticker, which no pending timer holds while it sleeps. After
  // the context, so that their timers go before it.
  std::mutex tickers_mutex;
  std::vector<std::shared_ptr<void>> tickers;
};

namespace {

// One periodic timer; each run re-arms it from the scheduled time, not from
// now, so that a late tick does not shift the ones after it. The timer is
// only touched under the lock, since a wake comes from any thread while a
// tick runs on a worker.
struct Ticker : std::enable_shared_from_this<Ticker> {
  Ticker(asio::io_context& context, std::chrono::nanoseconds p, SocketRuntime::NeededTick t)
      : timer(context), period(p), tick(std::move(t)) {}

  void arm_locked() {
    timer.expires_at(next);
    timer.async_wait([self = shared_from_this()](const std::error_code& ec) {
      if (ec) return;
      {
        const std::lock_guard lock(self->mutex);
        self->woken = false;
      }
      const bool needed = self->tick();
      const std::lock_guard lock(self->mutex);
      if (!needed && !self->woken) {
        self->sleeping = true;
        return;
      }
      self->next += std::chrono::duration_cast<asio::steady_timer::duration>(self->period);
      self->arm_locked();
    });
  }

  void wake() {
    const std::lock_guard lock(mutex);
    woken = true;
    if (!sleeping) return;
    sleeping = false;
    next = asio::steady_timer::clock_type::now();
    arm_locked();
  }

  std::mutex mutex;
  asio::steady_timer timer;
  std::chrono::nanoseconds period;
  SocketRuntime::NeededTick tick;
  asio::steady_timer::time_point next = asio::steady_timer::clock_type::now();
  bool sleeping = false;
  bool woken = false;
};

}  // namespace

std::expected<std::shared_ptr<SocketRuntime>, std::string> SocketRuntime::start(std::size_t threads,
                                                                               std::string_view thread_name) {
  const std::string name(thread_name);
  std::shared_ptr<State> state;
  try {
    state = std::make_shared<State>(threads);
    // The context makes its reactor (descriptors of its own) with the first
    // timer or socket. Made here, a process out of descriptors fails this
    // start, which names the runtime, and not the listener's bind after it.
    { const asio::steady_timer reactor_now(state->context); }
    state->work.emplace(asio::make_work_guard(state->context));
    for (std::size_t i = 0; i < threads; ++i) {
      state->threads.emplace_back([state, name] {
        platform::set_current_thread_name(name);
        state->context.run();
      });
    }
  } catch (const std::exception& error) {
    if (state) {
      state->work.reset();
      state->context.stop();
      for (std::thread& thread : state->threads) thread.join();
    }
    return std::unexpected(std::string(error.what()));
  }
  return std::shared_ptr<SocketRuntime>(new SocketRuntime(std::move(state)));
}

SocketRuntime::SocketRuntime(std::shared_ptr<State> state) : state_(std::move(state)) {}

SocketRuntime::~SocketRuntime() {
  state_->work.reset();
  state_->context.stop();
  for (std::thread& thread : state_->threads) {
    // A task that drops the last reference runs this on a worker itself:
    // that worker goes on to finish the task, and its reference to the state
    // is the last one, let go once the context's run has returned.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

void SocketRuntime::post(Task task) { asio::post(state_->context, std::move(task)); }

void SocketRuntime::post_after(std::chrono::nanoseconds delay, Task task) {
  auto timer = std::make_shared<asio::steady_timer>(state_->context);
  timer->expires_after(std::chrono::duration_cast<asio::steady_timer::duration>(delay));
  timer->async_wait([timer, task = std::move(task)](const std::error_code& ec) {
    if (!ec) task();
  });
}

void SocketRuntime::every(std::chrono::nanoseconds period, Task tick) {
  (void)every_while_needed(period, [tick = std::move(tick)] {
    tick();
    return true;
  });
}

SocketRuntime::Task SocketRuntime::every_while_needed(std::chrono::nanoseconds period, NeededTick tick) {
  auto ticker = std::make_shared<Ticker>(state_->context, period, std::move(tick));
  {
    const std::lock_guard lock(state_->tickers_mutex);
    state_->tickers.push_back(ticker);
  }
  asio::post(state_->context, [ticker] {
    const std::lock_guard lock(ticker->mutex);
    ticker->arm_locked();
  });
  // A wake held past the runtime finds no ticker and does nothing.
  return [weak = std::weak_ptr<Ticker>(ticker)] {
    if (const auto alive = weak.lock()) alive->wake();
  };
}

std::size_t SocketRuntime::thread_count() const { return state_->threads.size(); }

asio::io_context& SocketRuntime::context() { return state_->context; }

}  // namespace vrel
