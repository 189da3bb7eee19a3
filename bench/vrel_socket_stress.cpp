// The control socket under load, served in this process with a handler that
// broadcasts one event per command. Each round runs 16 editors of 1,000
// commands, one in flight per editor, then a fault round beside live
// editors: clients that vanish mid-frame, frames over the size limit, runs
// of bad frames, a reader taking one frame per 50 ms and one that never
// reads. It checks that every command is answered exactly once and in
// order, that the live editors are unaffected, that the open-connection
// count returns to 0 and that a new client is served; events a slow
// connection loses are counted, not failed. Prints the figures of each
// round and exits 1 when a check fails, naming it.
//
//   vrel_socket_stress

#include <poll.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "host/user_dirs.h"
#include "host/vrel_discovery.h"
#include "platform/platform.h"
#include "tools/vst3-host/host_commands.h"
#include "tools/vst3-host/host_objects.h"
#include "tools/vst3-host/module_loader.h"
#include "vrel-socket/server.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr int kRounds = 3;
constexpr int kLoadEditors = 16;
constexpr int kLoadCommands = 1000;
// Beside the fault clients, within the server's 16 connections with room
// for those that have vanished but are not yet closed on its side.
constexpr int kLiveEditors = 6;
constexpr int kLiveCommands = 1000;
constexpr int kVanishers = 20;
constexpr int kBigFrames = 5;
// Past the largest message the server reads, which it closes.
const std::size_t kBigFrameBytes = vrel::SocketSettings{}.max_message_bytes + 4096;
constexpr int kBadFrameClients = 5;
constexpr int kBadFrames = 10;
constexpr auto kSlowReadPause = 50ms;
// How long a connection the server should end may stay open.
constexpr auto kEndWithin = 5s;
// Past this a phase is taken for a hang.
constexpr auto kPhaseLimit = 120s;

// Messages at the largest size the server reads, each carrying one
// document, from one editor and then from as many as may connect at once.
constexpr std::string_view kFrameMethod = "plugin.frame";
constexpr int kFrameEditors = 16;
// What one message may cost the process at its peak, in multiples of its
// size, and what may stay resident once every answer is out.
constexpr double kFramePeakFactor = 4.0;
constexpr double kFrameKeptMiB = 16.0;

const std::string kToken = "stress";
constexpr std::string_view kLoadEvent = R"({"event":"plugin.load")";

// --- checks -----------------------------------------------------------------

std::mutex g_failures_mutex;
std::vector<std::string> g_failures;

void fail(const std::string& what) {
  std::lock_guard lock(g_failures_mutex);
  std::printf("FAIL: %s\n", what.c_str());
  std::fflush(stdout);
  g_failures.push_back(what);
}

// A phase that hangs cannot report through its own threads, so another
// thread ends the program once the phase outlives its limit.
class Watchdog {
 public:
  Watchdog() : thread_([this] { run(); }) {}
  ~Watchdog() {
    stop_ = true;
    thread_.join();
  }
  void phase(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
    deadline_ = Clock::now() + kPhaseLimit;
  }

 private:
  void run() {
    while (!stop_) {
      std::this_thread::sleep_for(100ms);
      std::lock_guard lock(mutex_);
      if (!name_.empty() && Clock::now() > deadline_) {
        std::printf("FAIL: %s: no end within %lld s\n", name_.c_str(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kPhaseLimit).count()));
        std::fflush(stdout);
        std::_Exit(1);
      }
    }
  }
  std::mutex mutex_;
  std::string name_;
  Clock::time_point deadline_{};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// --- the server side ----------------------------------------------------------

class BroadcastHandler final : public vrel::NamespaceHandler {
 public:
  std::string namespace_() const override { return "plugin"; }
  std::expected<json, vrel::RouteError> handle(vrel::TrelkCommand command,
                                               std::shared_ptr<vrel::EventHub> events) override {
    // A document goes back as it came, the way a handler that keeps nothing
    // of it answers, and to no one else.
    if (command.method == kFrameMethod) return std::move(command.params);
    vrel::broadcast_event(*events, vrel::SocketEvent{command.method, std::nullopt, command.params});
    return command.params;
  }
};

bool wait_for_open(const vrel::VrelServer& server, std::size_t count) {
  const auto deadline = Clock::now() + kEndWithin;
  while (Clock::now() < deadline) {
    if (server.open_connections() == count) return true;
    std::this_thread::sleep_for(5ms);
  }
  return server.open_connections() == count;
}

double status_mib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024.0;
  }
  return 0.0;
}

double resident_mib() { return status_mib("VmRSS:"); }

// Starts the process's resident high-water mark afresh from what it holds
// now; false where the kernel does not allow it.
bool reset_resident_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

double resident_peak_mib() { return status_mib("VmHWM:"); }

std::string command_text(const std::string& id, const std::string& method, const json& params) {
  return json{{"id", id}, {"method", method}, {"params", params}}.dump();
}

// --- an editor: Beast's synchronous client ------------------------------------

class Editor {
 public:
  // Counts the events whose text begins with `counted`.
  explicit Editor(std::uint16_t port, const std::string& token = kToken, std::string_view counted = kLoadEvent)
      : counted_(counted) {
    ws_.next_layer().connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/trelk?token=" + token);
    ws_.text(true);
  }

  // Sends the command and reads up to the next reply, counting the events
  // that come before it.
  json call(const std::string& id, const std::string& method, const json& params) {
    ws_.write(asio::buffer(command_text(id, method, params)));
    for (;;) {
      buffer_.clear();
      ws_.read(buffer_);
      const std::string_view text(static_cast<const char*>(buffer_.data().data()), buffer_.size());
      if (text.starts_with(R"({"event":)")) {
        if (text.starts_with(counted_)) ++load_events;
        continue;
      }
      return json::parse(text);
    }
  }

  void close() { ws_.close(websocket::close_code::normal); }

  // Room for a reply of up to `bytes`, made resident now, so that reading
  // the reply later adds nothing to the process's memory.
  void hold_room(std::size_t bytes) {
    auto room = buffer_.prepare(bytes);
    std::fill_n(static_cast<char*>(room.data()), room.size(), '\0');
  }

  // Sends a prepared text and reads its reply, keeping it as text; its size.
  std::size_t send_text(const std::string& text) {
    ws_.write(asio::buffer(text));
    buffer_.clear();
    ws_.read(buffer_);
    return buffer_.size();
  }

  std::uint64_t load_events = 0;

 private:
  std::string counted_;
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_{io_};
  beast::flat_buffer buffer_;
};

// What one editor's commands are, against which socket.
struct EditorPlan {
  std::uint16_t port = 0;
  std::string token = kToken;
  std::string method;
  // The events counted per connection.
  std::string counted = std::string(kLoadEvent);
  std::function<json(int)> params_of = [](int n) { return json{{"n", n}}; };
  // Whether the reply's result is the right answer to these params.
  std::function<bool(const json& result, const json& params)> answers = [](const json& result, const json& params) {
    return result == params;
  };
};

struct EditorRun {
  std::vector<double> latencies_ms;
  std::uint64_t load_events = 0;
};

// One editor's commands between the two barriers, which every editor and
// the main thread pass whatever happens, so that one broken editor cannot
// hold up the rest.
void run_editor(const EditorPlan& plan, const std::string& name, int commands, std::barrier<>& ready,
                std::barrier<>& done, EditorRun& out) {
  std::optional<Editor> editor;
  std::string step = "connect";
  try {
    editor.emplace(plan.port, plan.token, plan.counted);
    // Its answer shows the connection subscribed to the hub, so that every
    // load event afterwards reaches it.
    const json reply = editor->call(name + "-warm", "plugin.warm", nullptr);
    if (reply.value("id", "") != name + "-warm") fail(name + ": warm-up answered as " + reply.dump());
  } catch (const std::exception& e) {
    fail(name + ": " + step + ": " + e.what());
    editor.reset();
  }
  ready.arrive_and_wait();
  if (editor) {
    try {
      out.latencies_ms.reserve(static_cast<std::size_t>(commands));
      for (int n = 0; n < commands; ++n) {
        const std::string id = name + "-" + std::to_string(n);
        const json params = plan.params_of(n);
        const auto start = Clock::now();
        const json reply = editor->call(id, plan.method, params);
        out.latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (reply.value("id", "") != id) {
          fail(name + ": awaiting " + id + ", got " + reply.dump());
          editor.reset();
          break;
        }
        if (!reply.contains("result") || !plan.answers(reply["result"], params)) {
          fail(name + ": " + id + " answered " + reply.dump());
        }
      }
    } catch (const std::exception& e) {
      fail(name + ": commands: " + e.what());
      editor.reset();
    }
  }
  done.arrive_and_wait();
  if (!editor) return;
  try {
    // Every editor's load replies are in, so their events have reached this
    // connection's queue ahead of the fence's reply.
    step = "fence";
    const json reply = editor->call(name + "-fence", "plugin.fence", nullptr);
    if (reply.value("id", "") != name + "-fence") fail(name + ": fence answered as " + reply.dump());
    out.load_events = editor->load_events;
    step = "close";
    editor->close();
  } catch (const std::exception& e) {
    fail(name + ": " + step + ": " + e.what());
  }
}

struct Latency {
  double p50 = 0;
  double p99 = 0;
};

Latency latency_of(const std::vector<EditorRun>& runs) {
  std::vector<double> all;
  for (const EditorRun& run : runs) all.insert(all.end(), run.latencies_ms.begin(), run.latencies_ms.end());
  if (all.empty()) return {};
  std::sort(all.begin(), all.end());
  const auto rank = [&](double q) {
    const auto index = static_cast<std::size_t>(q * static_cast<double>(all.size()));
    return all[std::min(index, all.size() - 1)];
  };
  return {rank(0.50), rank(0.99)};
}

// --- fault clients: plain TCP and hand-made frames ----------------------------

enum class Read { Message, Ended, TimedOut };

struct RawMessage {
  Read status = Read::Ended;
  std::uint8_t opcode = 0;
  std::string payload;
};

constexpr std::uint8_t kText = 0x1;
constexpr std::uint8_t kClose = 0x8;

class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : port_(port) {
    socket_.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  }

  // The upgrade request; true on "101". The bytes after the response's head
  // are kept for the frame reader.
  bool upgrade(std::string& status_line) {
    const std::string request = "GET /trelk?token=" + kToken + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(port_) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: c3RyZXNzIGNsaWVudCBrZXk=\r\nSec-WebSocket-Version: 13\r\n\r\n";
    beast::error_code ec;
    asio::write(socket_, asio::buffer(request), ec);
    if (ec) return false;
    const auto deadline = Clock::now() + kEndWithin;
    std::size_t end = std::string::npos;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (read_some(256, deadline) != Read::Message) return false;
    }
    status_line = buffer_.substr(0, buffer_.find("\r\n"));
    buffer_.erase(0, end + 4);
    return status_line.starts_with("HTTP/1.1 101");
  }

  // A masked client frame, of which only the first `keep` bytes are sent.
  bool send_frame(std::uint8_t opcode, std::string_view payload, std::size_t keep = std::string::npos) {
    std::string frame;
    frame.push_back(static_cast<char>(0x80 | opcode));
    const std::size_t size = payload.size();
    if (size < 126) {
      frame.push_back(static_cast<char>(0x80 | size));
    } else if (size <= 0xffff) {
      frame.push_back(static_cast<char>(0x80 | 126));
      for (int shift = 8; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xff));
    } else {
      frame.push_back(static_cast<char>(0x80 | 127));
      for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xff));
    }
    const std::uint8_t mask[4] = {0x5a, 0x17, 0xc3, 0x8e};
    frame.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < size; ++i) frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    beast::error_code ec;
    asio::write(socket_, asio::buffer(frame.data(), std::min(keep, frame.size())), ec);
    return !ec;
  }

  // The next text or close message; pings and pongs are skipped.
  RawMessage read_message(Clock::time_point deadline) {
    RawMessage message;
    for (;;) {
      if (const Read r = fill(2, deadline); r != Read::Message) return {r, 0, {}};
      const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(buffer_[i]); };
      const bool fin = (byte(0) & 0x80) != 0;
      const std::uint8_t opcode = byte(0) & 0x0f;
      const bool masked = (byte(1) & 0x80) != 0;
      std::size_t head = 2;
      std::uint64_t size = byte(1) & 0x7f;
      const std::size_t extra = size == 126 ? 2 : size == 127 ? 8 : 0;
      if (extra != 0) {
        if (const Read r = fill(2 + extra, deadline); r != Read::Message) return {r, 0, {}};
        size = 0;
        for (std::size_t i = 0; i < extra; ++i) size = (size << 8) | byte(2 + i);
        head += extra;
      }
      const std::size_t mask_at = head;
      if (masked) head += 4;
      if (const Read r = fill(head + size, deadline); r != Read::Message) return {r, 0, {}};
      std::string payload = buffer_.substr(head, size);
      if (masked) {
        for (std::size_t i = 0; i < payload.size(); ++i) {
          payload[i] = static_cast<char>(payload[i] ^ buffer_[mask_at + i % 4]);
        }
      }
      buffer_.erase(0, head + size);
      if (opcode == kClose) return {Read::Message, kClose, std::move(payload)};
      if (opcode >= 0x8) continue;
      if (opcode != 0) message.opcode = opcode;
      message.payload += payload;
      if (fin) {
        message.status = Read::Message;
        return message;
      }
    }
  }

  void close() {
    beast::error_code ignored;
    socket_.close(ignored);
  }

 private:
  // Reads no more than is missing, so that a slow reader leaves the rest in
  // the kernel's buffers and the server sees it fall behind.
  Read fill(std::size_t size, Clock::time_point deadline) {
    while (buffer_.size() < size) {
      if (const Read r = read_some(size - buffer_.size(), deadline); r != Read::Message) return r;
    }
    return Read::Message;
  }

  Read read_some(std::size_t most, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ready{socket_.native_handle(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return Read::TimedOut;
    char chunk[4096];
    beast::error_code ec;
    const std::size_t got = socket_.read_some(asio::buffer(chunk, std::min(most, sizeof chunk)), ec);
    if (ec) return Read::Ended;
    buffer_.append(chunk, got);
    return Read::Message;
  }

  std::uint16_t port_;
  asio::io_context io_;
  tcp::socket socket_{io_};
  std::string buffer_;
};

bool is_reply(const RawMessage& message) {
  return message.opcode == kText && std::string_view(message.payload).starts_with(R"({"id":)");
}

// Reads until the server ends the connection; a reply on the way fails.
void expect_end(RawClient& client, const std::string& name) {
  const auto deadline = Clock::now() + kEndWithin;
  for (;;) {
    const RawMessage message = client.read_message(deadline);
    if (message.status == Read::TimedOut) {
      fail(name + ": still open after " + std::to_string(std::chrono::seconds(kEndWithin).count()) + " s");
      return;
    }
    if (message.status == Read::Ended || message.opcode == kClose) return;
    if (is_reply(message)) fail(name + ": answered " + message.payload.substr(0, 120));
  }
}

bool raw_upgrade(RawClient& client, const std::string& name) {
  std::string status;
  if (client.upgrade(status)) return true;
  fail(name + ": upgrade refused (" + (status.empty() ? std::string("no answer") : status) + ")");
  return false;
}

void vanish_mid_frame(std::uint16_t port) {
  for (int i = 0; i < kVanishers; ++i) {
    const std::string name = "vanisher " + std::to_string(i);
    try {
      RawClient client(port);
      if (!raw_upgrade(client, name)) continue;
      const std::string text = command_text("gone-" + std::to_string(i), "plugin.gone", {{"n", i}});
      // Half of them stop inside the frame's head, half inside its payload.
      client.send_frame(kText, text, i % 2 == 0 ? 1 : 6 + text.size() / 2);
      client.close();
    } catch (const std::exception& e) {
      fail(name + ": " + e.what());
    }
  }
}

void send_big_frames(std::uint16_t port) {
  for (int i = 0; i < kBigFrames; ++i) {
    const std::string name = "oversized frame " + std::to_string(i);
    try {
      RawClient client(port);
      if (!raw_upgrade(client, name)) continue;
      std::string text = command_text("big-" + std::to_string(i), "plugin.big", {{"pad", ""}});
      text.insert(text.find(R"("")") + 1, kBigFrameBytes - text.size(), 'x');
      // The server may stop reading before the payload is through.
      client.send_frame(kText, text);
      expect_end(client, name);
      client.close();
    } catch (const std::exception& e) {
      fail(name + ": " + e.what());
    }
  }
}

void send_bad_frames(std::uint16_t port) {
  for (int i = 0; i < kBadFrameClients; ++i) {
    const std::string name = "bad frames " + std::to_string(i);
    try {
      RawClient client(port);
      if (!raw_upgrade(client, name)) continue;
      for (int n = 0; n < kBadFrames; ++n) client.send_frame(kText, "not json " + std::to_string(n));
      expect_end(client, name);
      client.close();
    } catch (const std::exception& e) {
      fail(name + ": " + e.what());
    }
  }
}

struct SlowRun {
  int answered = 0;
  std::uint64_t events = 0;
};

// One command in flight, one frame taken per pause while the live editors
// run; then whatever is left is read at once, up to the last reply.
void read_slowly(std::uint16_t port, const std::atomic<bool>& live_done, SlowRun& out) {
  const std::string name = "slow reader";
  try {
    RawClient client(port);
    if (!raw_upgrade(client, name)) return;
    int sent = 0;
    bool waiting = false;
    for (;;) {
      const bool slow = !live_done.load();
      if (!waiting) {
        if (!slow) break;
        client.send_frame(kText, command_text("slow-" + std::to_string(sent), "plugin.slow", {{"n", sent}}));
        ++sent;
        waiting = true;
      }
      const RawMessage message = client.read_message(Clock::now() + 20s);
      if (message.status != Read::Message || message.opcode == kClose) {
        fail(name + (message.status == Read::TimedOut ? ": no frame within 20 s" : ": connection ended") +
             " awaiting slow-" + std::to_string(sent - 1));
        return;
      }
      if (is_reply(message)) {
        const json reply = json::parse(message.payload);
        const std::string expected = "slow-" + std::to_string(out.answered);
        if (reply.value("id", "") != expected) {
          fail(name + ": awaiting " + expected + ", got " + message.payload.substr(0, 120));
          return;
        }
        ++out.answered;
        waiting = false;
      } else {
        ++out.events;
      }
      if (slow) std::this_thread::sleep_for(kSlowReadPause);
    }
    client.close();
  } catch (const std::exception& e) {
    fail(name + ": " + e.what());
  }
}

// --- a round ------------------------------------------------------------------

struct LoadFigures {
  double commands_per_s = 0;
  Latency latency;
  std::uint64_t events_min = 0;
  std::uint64_t events_max = 0;
  std::uint64_t events_dropped = 0;
};

constexpr std::uint64_t kExpectedEvents = static_cast<std::uint64_t>(kLoadEditors) * kLoadCommands;

LoadFigures load_phase(const EditorPlan& plan, const std::string& tag) {
  std::barrier<> ready(kLoadEditors + 1);
  std::barrier<> done(kLoadEditors + 1);
  std::vector<EditorRun> runs(kLoadEditors);
  std::vector<std::thread> threads;
  for (int i = 0; i < kLoadEditors; ++i) {
    const std::string name = tag + " editor " + std::to_string(i);
    threads.emplace_back(run_editor, std::cref(plan), name, kLoadCommands, std::ref(ready), std::ref(done),
                         std::ref(runs[static_cast<std::size_t>(i)]));
  }
  ready.arrive_and_wait();
  const auto start = Clock::now();
  done.arrive_and_wait();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (std::thread& thread : threads) thread.join();

  LoadFigures figures;
  std::size_t answered = 0;
  for (const EditorRun& run : runs) answered += run.latencies_ms.size();
  figures.commands_per_s = static_cast<double>(answered) / seconds;
  figures.latency = latency_of(runs);
  figures.events_min = runs.front().load_events;
  for (const EditorRun& run : runs) {
    figures.events_min = std::min(figures.events_min, run.load_events);
    figures.events_max = std::max(figures.events_max, run.load_events);
    figures.events_dropped += kExpectedEvents - std::min(kExpectedEvents, run.load_events);
  }
  return figures;
}

struct FaultFigures {
  Latency live_latency;
  SlowRun slow;
};

FaultFigures fault_phase(std::uint16_t port, int round) {
  std::atomic<bool> live_done{false};
  FaultFigures figures;
  std::thread slow(read_slowly, port, std::cref(live_done), std::ref(figures.slow));

  std::optional<RawClient> deaf;
  try {
    deaf.emplace(port);
    if (raw_upgrade(*deaf, "never-reader")) {
      deaf->send_frame(kText, command_text("deaf-0", "plugin.deaf", nullptr));
    }
  } catch (const std::exception& e) {
    fail(std::string("never-reader: ") + e.what());
  }

  std::barrier<> ready(kLiveEditors + 1);
  std::barrier<> done(kLiveEditors + 1);
  std::vector<EditorRun> runs(kLiveEditors);
  std::vector<std::thread> live;
  EditorPlan live_plan;
  live_plan.port = port;
  live_plan.method = "plugin.live";
  for (int i = 0; i < kLiveEditors; ++i) {
    const std::string name = "round " + std::to_string(round) + " live editor " + std::to_string(i);
    live.emplace_back(run_editor, std::cref(live_plan), name, kLiveCommands, std::ref(ready), std::ref(done),
                      std::ref(runs[static_cast<std::size_t>(i)]));
  }
  ready.arrive_and_wait();
  std::vector<std::thread> faults;
  faults.emplace_back(vanish_mid_frame, port);
  faults.emplace_back(send_big_frames, port);
  faults.emplace_back(send_bad_frames, port);
  done.arrive_and_wait();
  live_done = true;
  for (std::thread& thread : live) thread.join();
  for (std::thread& thread : faults) thread.join();
  slow.join();
  if (deaf) deaf->close();

  std::size_t answered = 0;
  for (const EditorRun& run : runs) answered += run.latencies_ms.size();
  if (answered != static_cast<std::size_t>(kLiveEditors * kLiveCommands)) {
    fail("round " + std::to_string(round) + ": live editors had " + std::to_string(answered) + " of " +
         std::to_string(kLiveEditors * kLiveCommands) + " commands answered");
  }
  figures.live_latency = latency_of(runs);
  return figures;
}

void serve_new_client(std::uint16_t port, int round) {
  const std::string name = "round " + std::to_string(round) + " new client";
  try {
    Editor editor(port);
    const json reply = editor.call("new-0", "plugin.new", {{"n", 0}});
    if (reply.value("id", "") != "new-0" || !reply.contains("result")) fail(name + ": answered " + reply.dump());
    editor.close();
  } catch (const std::exception& e) {
    fail(name + ": " + e.what());
  }
}

// --- messages of megabytes -------------------------------------------------------

struct FrameFigures {
  int editors = 0;
  double frame_mib = 0;
  double before_mib = 0;
  double peak_mib = 0;   // above before
  double after_mib = 0;  // above before
  bool peak_known = false;
};

// `editors` messages of the largest size at once, each one document padded
// to the limit, answered with the document. The editors' own texts and the
// room for their replies are resident before the baseline is taken, so the
// figures are the server's.
FrameFigures frames_at_once(std::uint16_t port, int editors) {
  const std::size_t limit = vrel::SocketSettings{}.max_message_bytes;
  FrameFigures figures;
  figures.editors = editors;
  figures.frame_mib = static_cast<double>(limit) / 1048576.0;
  std::vector<std::string> texts;
  std::vector<std::unique_ptr<Editor>> clients;
  for (int i = 0; i < editors; ++i) {
    std::string text = command_text("frame-" + std::to_string(i), std::string(kFrameMethod), {{"doc", {{"text", ""}}}});
    text.insert(text.find(R"("")") + 1, limit - text.size(), 'x');
    texts.push_back(std::move(text));
    clients.push_back(std::make_unique<Editor>(port));
    clients.back()->hold_room(limit + 4096);
  }
  std::this_thread::sleep_for(100ms);
  figures.before_mib = resident_mib();
  figures.peak_known = reset_resident_peak();
  std::barrier<> ready(editors);
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  for (int i = 0; i < editors; ++i) {
    threads.emplace_back([&, i] {
      ready.arrive_and_wait();
      try {
        if (clients[static_cast<std::size_t>(i)]->send_text(texts[static_cast<std::size_t>(i)]) > limit / 2) ++answered;
      } catch (const std::exception& e) {
        fail("frame editor " + std::to_string(i) + ": " + e.what());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  figures.peak_mib = resident_peak_mib() - figures.before_mib;
  if (answered != editors) {
    fail(std::to_string(editors - answered) + " of " + std::to_string(editors) + " documents unanswered");
  }
  // The writers let go of the replies as their writes complete.
  std::this_thread::sleep_for(200ms);
  figures.after_mib = resident_mib() - figures.before_mib;
  for (auto& client : clients) client->close();
  return figures;
}

// --- the module's own socket ---------------------------------------------------

constexpr std::string_view kStateEvent = R"({"event":"plugin.state")";

// The built module loaded in this process with one instance initialised,
// which starts the module's socket and registers the instance there.
struct ModuleSocket {
  std::optional<vst3host::Module> module;
  vst3host::HostApplication app;
  vst3host::FactoryRef factory;
  vst3host::Ref<vst::IComponentVtbl> component;
  std::uint16_t port = 0;
  std::string token;
  std::string instance;
  std::string key;
  double low = 0;
  double high = 1;

  // Empty when it is up, else what failed.
  std::string open(const std::string& path) {
    auto opened = vst3host::Module::open(platform::path_from_utf8(path));
    if (!opened) return "the module did not load: " + opened.error();
    module.emplace(std::move(*opened));
    factory = module->factory();
    const auto class_id = factory ? vst3host::audio_class_id(factory) : std::nullopt;
    if (!class_id) return "the module has no audio class";
    component = vst3host::create_instance<vst::IComponentVtbl>(factory, *class_id, vst::kIComponentIid);
    if (!component || component.ops().initialize(component.get(), app.get()) != vst::kResultOk) {
      return "the instance did not initialise";
    }
    using Port = std::uint32_t (*)();
    const auto port_export = reinterpret_cast<Port>(module->symbol("trelk_plugin_vrel_port"));
    port = port_export != nullptr ? static_cast<std::uint16_t>(port_export()) : 0;
    const auto folder = host::log_dir();
    if (port == 0 || !folder) return "the module's socket does not run";
    std::ifstream in(*folder / host::discovery_file_name(platform::current_process_id(), port));
    const json discovery = json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
    if (!discovery.is_object() || !discovery.contains("token")) return "no discovery file for the socket";
    token = discovery["token"].get<std::string>();

    Editor editor(port, token, kStateEvent);
    const json listed = editor.call("list", "plugin.instances", nullptr);
    if (!listed.contains("result") || listed["result"]["instances"].size() != 1) {
      return "the instance list is " + listed.dump();
    }
    instance = listed["result"]["instances"][0]["instance"].get<std::string>();
    const json hello = editor.call("hello", "plugin.hello", {{"instance", instance}});
    for (const json& row : hello.value("result", json::object()).value("params", json::array())) {
      if (row.value("kind", "") == "continuous" && row.value("max", 0.0) > row.value("min", 0.0)) {
        key = row["key"].get<std::string>();
        low = row["min"].get<double>();
        high = row["max"].get<double>();
        break;
      }
    }
    editor.close();
    return key.empty() ? "the hello lists no continuous parameter" : "";
  }

  // The connections the socket counts, asked over one of its own.
  std::uint64_t connections() {
    Editor editor(port, token, kStateEvent);
    const json listed = editor.call("count", "plugin.instances", nullptr);
    editor.close();
    return listed.value("result", json::object()).value("connections", std::uint64_t{0});
  }

  void close() {
    if (component) component.ops().terminate(component.get());
  }
};

// The connections still open besides the asking one, once they have had
// the time to close.
bool module_connections_close(ModuleSocket& socket) {
  const auto deadline = Clock::now() + kEndWithin;
  while (Clock::now() < deadline) {
    if (socket.connections() == 1) return true;
    std::this_thread::sleep_for(20ms);
  }
  return socket.connections() == 1;
}

// The cores this process may run on, which taskset narrows.
int cores_allowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return static_cast<int>(std::thread::hardware_concurrency());
  return CPU_COUNT(&set);
}

void expect_no_connections(const vrel::VrelServer& server, const std::string& when) {
  if (!wait_for_open(server, 0)) {
    fail(when + ": " + std::to_string(server.open_connections()) + " connections still open after " +
         std::to_string(std::chrono::seconds(kEndWithin).count()) + " s");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A fault client's write may meet a connection the server has closed.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string module_path = argc > 1 ? argv[1] : TRELK_MODULE_PATH;

  vrel::SocketSettings settings;
  settings.token = kToken;
  settings.port = 0;
  auto router = std::make_shared<vrel::NamespaceRouter>();
  router->register_(std::make_shared<BroadcastHandler>());
  auto started = vrel::VrelServer::start(std::move(settings), router, [](const std::vector<vrel::HeldGesture>&) {});
  if (!started) {
    std::printf("FAIL: the server did not start: %s\n", started.error().c_str());
    return 1;
  }
  const std::unique_ptr<vrel::VrelServer> server = std::move(*started);
  const std::uint16_t port = server->port();
  std::printf("control socket stress on 127.0.0.1:%u, %d cores\n", static_cast<unsigned>(port), cores_allowed());

  Watchdog watchdog;
  std::vector<double> resident;
  double worst_p99 = 0;
  for (int round = 1; round <= kRounds; ++round) {
    const std::string tag = "round " + std::to_string(round);
    watchdog.phase(tag + " load");
    EditorPlan plan;
    plan.port = port;
    plan.method = "plugin.load";
    const LoadFigures load = load_phase(plan, tag);
    expect_no_connections(*server, tag + " after the load");
    watchdog.phase(tag + " faults");
    const FaultFigures faults = fault_phase(port, round);
    expect_no_connections(*server, tag + " after the faults");
    watchdog.phase(tag + " new client");
    serve_new_client(port, round);
    expect_no_connections(*server, tag + " after the new client");
    watchdog.phase("");
    resident.push_back(resident_mib());
    worst_p99 = std::max(worst_p99, load.latency.p99);

    std::printf("%s: %d editors x %d commands: %.0f commands/s, reply p50 %.3f ms, p99 %.3f ms\n", tag.c_str(),
                kLoadEditors, kLoadCommands, load.commands_per_s, load.latency.p50, load.latency.p99);
    std::printf("  events delivered per connection: min %llu, max %llu of %llu (%llu dropped in all)\n",
                static_cast<unsigned long long>(load.events_min), static_cast<unsigned long long>(load.events_max),
                static_cast<unsigned long long>(kExpectedEvents), static_cast<unsigned long long>(load.events_dropped));
    std::printf("  faults beside %d live editors (reply p50 %.3f ms, p99 %.3f ms): %d vanished mid-frame, "
                "%d frames of %zu bytes, %d runs of %d bad frames, a never-reader\n",
                kLiveEditors, faults.live_latency.p50, faults.live_latency.p99, kVanishers, kBigFrames,
                kBigFrameBytes, kBadFrameClients, kBadFrames);
    std::printf("  slow reader: %d commands answered, %llu events taken\n", faults.slow.answered,
                static_cast<unsigned long long>(faults.slow.events));
    std::printf("  resident memory %.2f MiB\n", resident.back());
    std::fflush(stdout);
  }

  watchdog.phase("frames");
  std::vector<FrameFigures> frame_rounds;
  for (const int editors : {1, kFrameEditors}) {
    frame_rounds.push_back(frames_at_once(port, editors));
    expect_no_connections(*server, "after the documents");
    const FrameFigures& f = frame_rounds.back();
    std::printf("documents of %.0f MiB, %d at once: resident %.2f MiB before, peak %+.2f MiB (%.2f times each "
                "message%s), %+.2f MiB once answered\n",
                f.frame_mib, f.editors, f.before_mib, f.peak_mib, f.peak_mib / (f.frame_mib * f.editors),
                f.peak_known ? "" : ", the process's peak since it started", f.after_mib);
    std::fflush(stdout);
  }
  watchdog.phase("");

  // The module's own socket: every command changes the instance's state,
  // and each change goes to every connection as "plugin.state".
  ModuleSocket module;
  std::optional<double> module_p99;
  watchdog.phase("module socket");
  if (const std::string failed = module.open(module_path); !failed.empty()) {
    fail("module socket: " + failed);
  } else {
    EditorPlan plan;
    plan.port = module.port;
    plan.token = module.token;
    plan.method = "plugin.param-set";
    plan.counted = std::string(kStateEvent);
    plan.params_of = [&module](int n) {
      // A new value each time, so that every command is a change.
      const double value = module.low + (module.high - module.low) * (0.05 + 0.9 * (n % 997) / 997.0);
      return json{{"instance", module.instance}, {"key", module.key}, {"value", value}};
    };
    plan.answers = [](const json& result, const json&) { return result.contains("seq") && result.contains("state"); };
    const LoadFigures load = load_phase(plan, "module socket");
    module_p99 = load.latency.p99;
    if (!module_connections_close(module)) fail("module socket: connections left open after the load");
    std::printf("module socket (%s): %d editors x %d plugin.param-set: %.0f commands/s, reply p50 %.3f ms, "
                "p99 %.3f ms\n", module.key.c_str(), kLoadEditors, kLoadCommands, load.commands_per_s,
                load.latency.p50, load.latency.p99);
    std::printf("  plugin.state delivered per connection: min %llu, max %llu of %llu (%llu dropped in all)\n",
                static_cast<unsigned long long>(load.events_min), static_cast<unsigned long long>(load.events_max),
                static_cast<unsigned long long>(kExpectedEvents), static_cast<unsigned long long>(load.events_dropped));
    std::printf("  resident memory %.2f MiB\n", resident_mib());
    std::fflush(stdout);
  }
  module.close();
  watchdog.phase("");

  // A missed goal fails the run as a failed check does, so that a script
  // or a job that only reads the status sees it.
  int missed = 0;
  const auto verdict = [&missed](bool met) {
    if (!met) ++missed;
    return met ? "met" : "missed";
  };
  const double growth = resident.back() - resident.front();
  std::printf("goal: memory after round %d within 1 MiB of round 1: %+.2f MiB, %s\n", kRounds, growth,
              verdict(growth <= 1.0));
  std::printf("goal: reply p99 under 10 ms on 2 cores: worst round %.3f ms on %d, %s\n", worst_p99, cores_allowed(),
              verdict(worst_p99 < 10.0));
  for (const FrameFigures& f : frame_rounds) {
    const double factor = f.peak_mib / (f.frame_mib * f.editors);
    std::printf("goal: %d documents of %.0f MiB at once peak within %.0f times their size: %.2f, %s\n", f.editors,
                f.frame_mib, kFramePeakFactor, factor, verdict(factor <= kFramePeakFactor));
    std::printf("goal: memory within %.0f MiB of before once %d documents are answered: %+.2f MiB, %s\n",
                kFrameKeptMiB, f.editors, f.after_mib, verdict(f.after_mib <= kFrameKeptMiB));
  }
  if (module_p99) {
    std::printf("goal: the module socket's reply p99 under 10 ms on 2 cores: %.3f ms on %d, %s\n", *module_p99,
                cores_allowed(), verdict(*module_p99 < 10.0));
  }
  const std::string goals =
      missed == 0 ? "every goal met" : std::to_string(missed) + (missed == 1 ? " goal missed" : " goals missed");
  if (!g_failures.empty()) {
    std::printf("%zu checks failed, %s\n", g_failures.size(), goals.c_str());
    return 1;
  }
  if (missed > 0) {
    std::printf("every check passed, %s\n", goals.c_str());
    return 1;
  }
  std::printf("every check passed, every goal met\n");
  return 0;
}
