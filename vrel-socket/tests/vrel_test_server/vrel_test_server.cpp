// The control socket with a stand-in `plugin` handler, for tests that drive
// it from outside the process. Prints "port N" once it listens, one
// "released" line per call of the release hook and every log event, then
// serves until its standard input closes.
//
//   vrel_test_server --token T [--origin O]... [--idle-ms N] [--ping-ms N]
//                    [--write-ms N] [--command-ms N] [--head-ms N]
//                    [--max-connections N] [--max-tcp N]

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/log.h"
#include "vrel-socket/server.h"

namespace {

// Keeps a line's text, newline and flush together when several threads print at once.
std::mutex g_out;

// The flush is needed because stdout is usually block-buffered when it is a pipe: a test waiting
// for the port line would otherwise wait while it sat in the buffer.
void print_line(const std::string& line) {
  std::lock_guard lock(g_out);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Accepts every level and target, so the driving test sees all events that reach the sink. The
// line is put together before print_line takes the lock, so formatting doesn't hold up other
// threads.
class PrintSink final : public common::LogSink {
 public:
  bool enabled(common::LogLevel, std::string_view) const override { return true; }
  void write(const common::LogEvent& event) override {
    std::string line = "log ";
    line += event.target;
    line += ' ';
    line += event.message;
    for (const common::LogField& field : event.fields) {
      line += ' ';
      common::append_log_field(line, field);
    }
    print_line(line);
  }
};

class TestHandler final : public vrel::NamespaceHandler {
 public:
  std::string namespace_() const override { return "plugin"; }

  // Stateless, so commands don't influence each other. The action picks the behaviour a test wants
  // to provoke: an immediate answer, a late one, an event or an error.
  std::expected<nlohmann::json, vrel::RouteError> handle(vrel::TrelkCommand command,
                                                         std::shared_ptr<vrel::EventHub> events) override {
    const std::string_view action = command.action();
    if (action == "echo") return command.params;
    if (action == "slow") {
      // Falls back to 1000 ms when params is not an object, has no "ms" or holds a non-integer
      // there, so {"ms": 50} sleeps 50 ms and {"ms": "50"} a full second. The object check comes
      // first because looking up a key in an array would throw.
      const int ms = command.params.is_object() && command.params.contains("ms") &&
                             command.params["ms"].is_number_integer()
                         ? command.params["ms"].get<int>()
                         : 1000;
      // Blocks the calling thread for the whole time, which lets a test outlast a short
      // --command-ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return nlohmann::json{{"slept", ms}};
    }
    if (action == "broadcast") {
      // The command's target and params are passed on as the event's, and the answer tells the
      // caller how many receivers the broadcast reported.
      const std::size_t receivers =
          vrel::broadcast_event(*events, vrel::SocketEvent{"plugin.test", command.target, command.params});
      return nlohmann::json{{"receivers", receivers}};
    }
    if (action == "param-begin" || action == "param-end") return nlohmann::json{{"opened", true}};
    return std::unexpected(vrel::RouteError{vrel::RouteErrorKind::UnknownMethod, command.method});
  }
};

// Text that is no number or is too large makes stoll throw before the assignment, so `out` keeps
// its earlier value and the result is false.
bool read_number(std::string_view text, long long& out) {
  try {
    out = std::stoll(std::string(text));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Exits with 2 for bad arguments, 1 if the server can't start and 0 once standard input has
// closed.
int main(int argc, char** argv) {
  vrel::SocketSettings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s needs a value\n", argv[i]);
      return 2;
    }
    // Steps over the value as well, so the loop's own increment lands on the next option name.
    const std::string_view value = argv[++i];
    long long number = 0;
    // Tried on every value, the token included, but it only matters to the numeric options.
    // "--idle-ms abc" matches none of the branches and ends as an unknown argument.
    const bool numeric = read_number(value, number);
    if (name == "--token") {
      settings.token = value;
    } else if (name == "--origin") {
      settings.allowed_origins.emplace_back(value);
    } else if (numeric && name == "--idle-ms") {
      settings.idle_timeout = std::chrono::milliseconds(number);
    } else if (numeric && name == "--ping-ms") {
      settings.ping_interval = std::chrono::milliseconds(number);
    } else if (numeric && name == "--write-ms") {
      settings.write_timeout = std::chrono::milliseconds(number);
    } else if (numeric && name == "--command-ms") {
      settings.command_timeout = std::chrono::milliseconds(number);
    } else if (numeric && name == "--head-ms") {
      settings.head_read_timeout = std::chrono::milliseconds(number);
    } else if (numeric && name == "--max-connections") {
      settings.max_connections = static_cast<std::size_t>(number);
    } else if (numeric && name == "--max-tcp") {
      settings.max_tcp_connections = static_cast<std::size_t>(number);
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i - 1]);
      return 2;
    }
  }

  // Static, so it outlives main's locals, and installed before the server starts so that startup
  // events are printed too.
  static PrintSink sink;
  common::install_log_sink(&sink);

  auto router = std::make_shared<vrel::NamespaceRouter>();
  router->register_(std::make_shared<TestHandler>());
  // Two pairs a/x and b/y print as "released a/x b/y" on one line, so one printed line stands for
  // one call of the hook.
  auto hook = [](const std::vector<vrel::HeldGesture>& pairs) {
    std::string line = "released";
    for (const vrel::HeldGesture& pair : pairs) line += " " + pair.instance + "/" + pair.subject;
    print_line(line);
  };
  auto server = vrel::VrelServer::start(std::move(settings), router, hook);
  if (!server) {
    std::fprintf(stderr, "cannot listen: %s\n", server.error().c_str());
    return 1;
  }
  // Printed only after a successful start, so a driver can connect as soon as it has read the
  // line.
  print_line("port " + std::to_string((*server)->port()));

  std::string ignored;
  // Input lines are thrown away; only the end of input matters, which also comes when the parent
  // process dies and its end of the pipe closes.
  while (std::getline(std::cin, ignored)) {
  }
  // Lets go of the server while the sink is still installed, so that events logged during its
  // shutdown are printed.
  server->reset();
  common::install_log_sink(nullptr);
  return 0;
}
