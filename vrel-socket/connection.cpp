#include "vrel-socket/connection.h"

#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "common/log.h"
#include "platform/platform.h"
#include "vrel-socket/handler_pool.h"

namespace vrel {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::use_awaitable;
using Clock = std::chrono::steady_clock;

// Wakes the one task of the connection that waits on it. Every task of a
// connection runs on its strand, so a task checks its condition and starts
// waiting without a wake-up slipping in between.
class Signal {
 public:
  explicit Signal(const asio::any_io_executor& executor) : timer_(executor, Clock::time_point::max()) {}
  asio::awaitable<void> wait() {
    beast::error_code ignored;
    co_await timer_.async_wait(asio::redirect_error(use_awaitable, ignored));
  }
  void notify() { timer_.cancel(); }

 private:
  asio::steady_timer timer_;
};

enum class FrameKind { Text, Ping, Close };

struct Frame {
  FrameKind kind = FrameKind::Text;
  // The JSON of a text frame, the reason of a close.
  std::string text;
};

enum class Offer { Queued, Full, Closed };

struct Connection {
  Connection(WebSocket socket, std::shared_ptr<SocketShared> shared_state)
      : ws(std::move(socket)),
        shared(std::move(shared_state)),
        executor(ws.get_executor()),
        frame_ready(executor),
        room(executor),
        event_ready(executor),
        writer_end(executor),
        idle_timer(executor),
        write_timer(executor),
        ping_timer(executor) {}

  WebSocket ws;
  std::shared_ptr<SocketShared> shared;
  asio::any_io_executor executor;

  std::deque<Frame> queue;
  bool queue_closed = false;   // the writer has ended
  bool senders_gone = false;   // the reader gave up its sender, the last one
  bool writer_finished = false;
  // A message of kReturnHeapBytes or more was read since the last write.
  bool large_frame_read = false;
  bool stopping = false;       // for the event forwarder and the pinger
  bool closing = false;        // a Close is queued: nothing may follow it
  Signal frame_ready;
  Signal room;
  Signal event_ready;
  asio::steady_timer writer_end;

  std::optional<EventReceiver> events;

  asio::steady_timer idle_timer;
  Clock::time_point idle_deadline{};
  bool reading = false;

  asio::steady_timer write_timer;
  std::uint64_t write_number = 0;
  bool writing = false;

  asio::steady_timer ping_timer;

  void close_socket() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws).close(ignored);
  }

  Offer offer(Frame frame) {
    if (queue_closed || closing) return Offer::Closed;
    if (queue.size() >= kOutgoingFrames) return Offer::Full;
    queue.push_back(std::move(frame));
    frame_ready.notify();
    return Offer::Queued;
  }

  // Every frame of any kind starts the idle wait afresh, a Pong included:
  // an editor answering pings stays connected while it sends nothing else.
  void touch() { idle_deadline = Clock::now() + shared->settings.idle_timeout; }

  void watch_idle(const std::shared_ptr<Connection>& self) {
    idle_timer.expires_at(idle_deadline);
    idle_timer.async_wait([self](beast::error_code ec) {
      if (ec || !self->reading) return;
      if (Clock::now() >= self->idle_deadline) {
        self->close_socket();
      } else {
        self->watch_idle(self);
      }
    });
  }
};

// Waits for room, as only replies and the closing frame do.
asio::awaitable<bool> queue_waiting(Connection& c, Frame frame) {
  while (!c.queue_closed && !c.closing && c.queue.size() >= kOutgoingFrames) co_await c.room.wait();
  if (c.queue_closed || c.closing) co_return false;
  c.closing = frame.kind == FrameKind::Close;
  c.queue.push_back(std::move(frame));
  c.frame_ready.notify();
  co_return true;
}

asio::awaitable<bool> queue_reply(Connection& c, std::string text) {
  Frame frame{FrameKind::Text, std::move(text)};
  co_return co_await queue_waiting(c, std::move(frame));
}

// A message or frame this large hands the heap's free memory back once its
// write is done.
constexpr std::size_t kReturnHeapBytes = 1024 * 1024;

asio::awaitable<void> run_writer(std::shared_ptr<Connection> c) {
  for (;;) {
    while (c->queue.empty() && !c->senders_gone) co_await c->frame_ready.wait();
    if (c->queue.empty()) break;
    Frame frame = std::move(c->queue.front());
    c->queue.pop_front();
    c->room.notify();

    const std::uint64_t number = ++c->write_number;
    c->writing = true;
    c->write_timer.expires_after(c->shared->settings.write_timeout);
    c->write_timer.async_wait([c, number](beast::error_code ec) {
      // A write that finished just as the timer ran is no late write.
      if (!ec && c->writing && c->write_number == number) c->close_socket();
    });
    beast::error_code ec;
    switch (frame.kind) {
      case FrameKind::Ping: co_await c->ws.async_ping({}, asio::redirect_error(use_awaitable, ec)); break;
      case FrameKind::Text:
        co_await c->ws.async_write(asio::buffer(frame.text), asio::redirect_error(use_awaitable, ec));
        break;
      case FrameKind::Close:
        // Waits for the editor's own Close, reading past what is left of
        // the message that caused it, within the write timeout.
        co_await c->ws.async_close(beast::websocket::close_reason(beast::websocket::close_code::too_big, frame.text),
                                   asio::redirect_error(use_awaitable, ec));
        break;
    }
    c->writing = false;
    c->write_timer.cancel();
    const bool closing = frame.kind == FrameKind::Close;
    if (frame.text.size() >= kReturnHeapBytes || c->large_frame_read) {
      // The message's buffer, tree and reply are gone by now (or, for an
      // event, this text is the last of it): without this the allocator
      // would keep megabytes of one message resident for good.
      frame = Frame{};
      c->large_frame_read = false;
      platform::return_free_heap();
    }
    if (ec || closing) break;
  }
  c->queue_closed = true;
  c->queue.clear();
  c->writer_finished = true;
  c->room.notify();
  c->writer_end.cancel();
}

asio::awaitable<void> forward_events(std::shared_ptr<Connection> c) {
  while (!c->stopping) {
    EventReceiver::Event event = c->events->try_recv();
    if (!event) {
      if (c->events->closed()) break;
      co_await c->event_ready.wait();
      continue;
    }
    if (!event->text) continue;
    if (c->offer(Frame{FrameKind::Text, *event->text}) == Offer::Closed) break;
  }
}

asio::awaitable<void> run_pinger(std::shared_ptr<Connection> c) {
  for (;;) {
    c->ping_timer.expires_after(c->shared->settings.ping_interval);
    beast::error_code ec;
    co_await c->ping_timer.async_wait(asio::redirect_error(use_awaitable, ec));
    if (c->stopping) break;
    // A full queue skips this ping: the editor is behind already.
    if (c->offer(Frame{FrameKind::Ping, {}}) == Offer::Closed) break;
  }
}

// Runs `job` on a handler thread and resumes on the connection's strand
// with its value; none when `limit` passes first, and the late value is
// then dropped.
template <class T>
asio::awaitable<std::optional<T>> on_handler_thread(Connection& c, std::function<T()> job,
                                                    std::optional<std::chrono::milliseconds> limit) {
  struct Waiting {
    explicit Waiting(const asio::any_io_executor& executor) : timer(executor) {}
    asio::steady_timer timer;
    std::optional<T> value;
    bool abandoned = false;
  };
  auto waiting = std::make_shared<Waiting>(c.executor);
  if (limit) {
    waiting->timer.expires_after(*limit);
  } else {
    waiting->timer.expires_at(Clock::time_point::max());
  }
  c.shared->handlers->post([waiting, executor = c.executor, job = std::move(job)]() mutable {
    T value = job();
    asio::post(executor, [waiting, value = std::move(value)]() mutable {
      if (waiting->abandoned) return;
      waiting->value = std::move(value);
      waiting->timer.cancel();
    });
  });
  beast::error_code ignored;
  co_await waiting->timer.async_wait(asio::redirect_error(use_awaitable, ignored));
  if (!waiting->value) waiting->abandoned = true;
  co_return std::move(waiting->value);
}

using Outcome = std::expected<nlohmann::json, ReplyError>;

enum class ReadEnd { Message, Ended, OverLimit };

constexpr std::size_t kKeptReadBytes = 65536;

// A document of megabytes is rare: its room goes back as soon as the message
// is read rather than stay with the connection while the command runs, or
// for the connection's life.
void release_read_room(beast::flat_buffer& buffer) {
  buffer.clear();
  if (buffer.capacity() > kKeptReadBytes) buffer.shrink_to_fit();
}

// One whole message into `buffer`, read in pieces and never more than one
// byte past the limit, so that the connection itself, not the WebSocket
// layer, ends a connection whose message is too big: the layer would close
// at once and drop the replies still queued for earlier commands.
asio::awaitable<ReadEnd> read_message(Connection& c, beast::flat_buffer& buffer) {
  const std::size_t limit = c.shared->settings.max_message_bytes;
  do {
    beast::error_code ec;
    co_await c.ws.async_read_some(buffer, limit + 1 - buffer.size(), asio::redirect_error(use_awaitable, ec));
    if (ec) co_return ReadEnd::Ended;
    if (buffer.size() > limit) co_return ReadEnd::OverLimit;
    // A long message coming in slowly is no silence.
    c.touch();
  } while (!c.ws.is_message_done());
  co_return ReadEnd::Message;
}

// The reader's loop; returns when the connection is to end.
asio::awaitable<void> read_commands(const std::shared_ptr<Connection>& c, HeldSet& held) {
  SocketShared& shared = *c->shared;
  std::size_t strikes = 0;
  beast::flat_buffer buffer;
  for (;;) {
    release_read_room(buffer);
    c->reading = true;
    c->touch();
    c->watch_idle(c);
    const ReadEnd end = co_await read_message(*c, buffer);
    c->reading = false;
    c->idle_timer.cancel();
    if (end == ReadEnd::OverLimit) {
      // Behind every reply already queued; the reason is all the editor can
      // be told, as the message's id was never read.
      Frame close{FrameKind::Close, over_limit_reason(shared.settings.max_message_bytes)};
      co_await queue_waiting(*c, std::move(close));
      co_return;
    }
    if (end == ReadEnd::Ended) co_return;
    if (!c->ws.got_text()) continue;

    if (buffer.size() >= kReturnHeapBytes) c->large_frame_read = true;
    // Read where it lies: one copy of a message of megabytes is its tree.
    auto command = read_trelk_command(
        std::string_view(static_cast<const char*>(buffer.cdata().data()), buffer.cdata().size()));
    release_read_room(buffer);
    if (!command) {
      shared.refusal_log.note(kReasonUnparseableFrame, "");
      if (++strikes > kMaxStrikes) co_return;
      continue;
    }
    if (!check_command(*command)) {
      shared.refusal_log.note(kReasonMalformedCommand, "");
      if (++strikes > kMaxStrikes) co_return;
      // An id too long to be one gets no answer at all.
      if (command->id.size() > kMaxIdBytes) continue;
      const SocketReply reply{command->id,
                              std::unexpected(ReplyError{kInvalidCommandCode, std::string(kInvalidCommandMessage)})};
      auto text = encode_reply(reply);
      if (text) {
        const bool queued = co_await queue_reply(*c, std::move(*text));
        if (!queued) co_return;
      }
      continue;
    }
    strikes = 0;

    const std::optional<HoldChange> change = hold_change_of(*command);
    const std::string id = command->id;
    const std::string method = command->method;
    // Named, not temporaries of the co_await: g++ 12 mishandles those.
    std::function<Outcome()> job = [router = shared.router, command = std::move(*command)]() mutable -> Outcome {
      // What escapes the router (its log, its tap) still answers the command.
      try {
        return router->dispatch(std::move(command));
      } catch (...) {
        return std::unexpected(reply_error_of(internal_route_error()));
      }
    };
    const std::optional<std::chrono::milliseconds> limit = shared.settings.command_timeout;
    std::optional<Outcome> outcome = co_await on_handler_thread<Outcome>(*c, std::move(job), limit);

    if (!outcome) {
      // The handler may still finish; its answer is dropped and the
      // connection ends, so no later reply can overtake this one.
      shared.refusal_log.note(kReasonCommandDeadline, "");
      const RouteError late{RouteErrorKind::Vrel, method + ": no answer within " +
                                                      deadline_text(shared.settings.command_timeout)};
      if (auto text = encode_reply(SocketReply{id, std::unexpected(reply_error_of(late))})) {
        co_await queue_reply(*c, std::move(*text));
      }
      co_return;
    }

    std::expected<std::string, WriteError> text;
    {
      // Gone before the text waits for the writer, which may take long.
      SocketReply reply{id, std::move(*outcome)};
      outcome.reset();
      // The held set follows what the host did, even when the answer cannot
      // be written below.
      if (change) held.update(*change, reply, shared.release_hook);
      text = encode_reply(reply);
    }
    if (!text) {
      const RouteError unwritable{RouteErrorKind::Serialization, text.error().message};
      text = encode_reply(SocketReply{id, std::unexpected(reply_error_of(unwritable))});
    }
    if (text) {
      const bool queued = co_await queue_reply(*c, std::move(*text));
      if (!queued) co_return;
    }
  }
}

}  // namespace

std::string over_limit_reason(std::size_t limit) {
  return "message or frame over " + std::to_string(limit) + " bytes";
}

std::string deadline_text(std::chrono::milliseconds timeout) {
  if (timeout.count() % 1000 == 0) return std::to_string(timeout.count() / 1000) + " s";
  return std::to_string(timeout.count()) + " ms";
}

// The slot is held by this frame and goes back as it ends.
asio::awaitable<void> handle_connection(WebSocket socket, std::shared_ptr<SocketShared> shared,
                                        [[maybe_unused]] ConnectionSlot slot) {
  auto c = std::make_shared<Connection>(std::move(socket), std::move(shared));
  c->ws.text(true);
  // Called only inside this connection's reads, while `c` is alive.
  c->ws.control_callback([raw = c.get()](beast::websocket::frame_type, beast::string_view) { raw->touch(); });

  asio::co_spawn(c->executor, run_writer(c), asio::detached);
  c->events.emplace(c->shared->router->subscribe());
  c->events->set_waker([weak = std::weak_ptr<Connection>(c)] {
    if (auto strong = weak.lock()) {
      asio::post(strong->executor, [strong] { strong->event_ready.notify(); });
    }
  });
  asio::co_spawn(c->executor, forward_events(c), asio::detached);
  asio::co_spawn(c->executor, run_pinger(c), asio::detached);

  HeldSet held;
  co_await read_commands(c, held);

  c->stopping = true;
  c->ping_timer.cancel();
  c->event_ready.notify();
  c->senders_gone = true;
  c->frame_ready.notify();
  c->events.reset();
  beast::error_code ignored;
  c->writer_end.expires_after(kWriterDrainTime);
  if (!c->writer_finished) {
    co_await c->writer_end.async_wait(asio::redirect_error(use_awaitable, ignored));
  }
  if (!c->writer_finished) {
    c->close_socket();
    c->writer_end.expires_at(Clock::time_point::max());
    co_await c->writer_end.async_wait(asio::redirect_error(use_awaitable, ignored));
  }
  if (!held.empty()) {
    // The hook takes host locks: a handler thread waits on them, not I/O.
    std::function<bool()> release = [&held, hook = c->shared->release_hook] {
      try {
        held.release_all(hook);
        return true;
      } catch (...) {
        log_job_failure();
        return false;
      }
    };
    const std::optional<std::chrono::milliseconds> no_limit;
    co_await on_handler_thread<bool>(*c, std::move(release), no_limit);
  }
  c->close_socket();
}

}  // namespace vrel
