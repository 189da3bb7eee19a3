/*
 * Tests the Vrel socket from its start guard to a live connection. The slot tests pass in their
 * own start function, so they can count, delay or fail starts without a network. The token and
 * origin tests feed plain values to the functions that settle them. The last group starts real
 * sockets on loopback, with environment variables set by the fixture, and talks to them through a
 * test client.
 */
#include "host/vrel_socket.h"

#include <barrier>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/product_handlers.h"
#include "host/tests/kept_product.h"
#include "host/tests/learn_product.h"
#include "vrel-socket/event_hub.h"

#include "host/tests/log_capture.h"
#include "host/tests/temp_folder.h"
#include "host/vrel_discovery.h"
#include "platform/platform.h"
#include "vrel-socket/runtime.h"
#include "vrel-socket/testing/test_client.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::TempFolder;

// Sets a variable for the test's length and puts back what was there.
class ScopedEnv {
 public:
  // before_ is read in the initialiser list, so the old value is saved before set() overwrites it.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name), before_(platform::env_var(name)) {
    set(value);
  }
  ~ScopedEnv() { set(before_); }
  // A copy would restore the variable a second time, possibly over a newer value.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
#ifdef _WIN32
    // On Windows an empty value removes the variable, so unset and empty come to the same here.
    // The other branch keeps them apart.
    _putenv_s(name_, value ? value->c_str() : "");
#else
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
#endif
  }
  // Only the pointer is kept, so the name must outlive this object; the string literals used here
  // do.
  const char* name_;
  // Empty when the variable was not set before, which makes the destructor unset it again.
  std::optional<std::string> before_;
};

// A drawn token is written as lower-case hex, two digits for each random byte, hence twice
// kTokenRandomBytes.
bool is_drawn_token(const std::string& token) {
  return token.size() == 2 * kTokenRandomBytes &&
         token.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Only the port is filled in. It is enough for the slot tests, which compare pointers and read the
// port but never use the connection.
std::unique_ptr<VrelSocket> fake_socket(std::uint16_t port) {
  auto socket = std::make_unique<VrelSocket>();
  socket->port = port;
  return socket;
}

// ---- the start guard ----

TEST(VrelSocketSlot, ConcurrentStartsGetTheOneSocketOfOneStart) {
  // Atomic because, if the guard let several callers through, they would raise it from different
  // threads.
  std::atomic<int> starts{0};
  VrelSocketSlot slot(
      [&]() -> std::expected<std::unique_ptr<VrelSocket>, std::string> {
        ++starts;
        std::this_thread::sleep_for(50ms);  // long enough for every caller to be waiting
        return fake_socket(1234);
      },
      [] {});
  constexpr int kCallers = 8;
  // Holds every thread until all eight have arrived, so that their calls to start() overlap.
  std::barrier ready(kCallers);
  std::vector<VrelSocket*> got(kCallers, nullptr);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      ready.arrive_and_wait();
      // Each thread writes only its own element, and the vector is read after the joins, so no
      // lock is needed.
      got[static_cast<std::size_t>(i)] = slot.start();
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(starts.load(), 1);
  ASSERT_NE(got[0], nullptr);
  for (VrelSocket* socket : got) EXPECT_EQ(socket, got[0]);
  EXPECT_EQ(slot.running(), got[0]);
  // A start after the first success returns the running socket and does not call the start
  // function again.
  EXPECT_EQ(slot.start(), got[0]);
  EXPECT_EQ(starts.load(), 1);
}

TEST(VrelSocketSlot, ThreeFailedStartsAreLoggedWithTheirAttemptThenNoneIsTried) {
  LogCapture log;
  int starts = 0;
  int log_opened = 0;
  VrelSocketSlot slot(
      [&]() -> std::expected<std::unique_ptr<VrelSocket>, std::string> {
        ++starts;
        return std::unexpected(std::string("asio runtime for the Vrel socket: no threads"));
      },
      [&] { ++log_opened; });
  // Six calls, of which the first three try and fail; the other three return null without calling
  // the start function.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(slot.start(), nullptr);
  EXPECT_EQ(starts, 3);
  EXPECT_EQ(slot.failed_attempts(), 3u);
  EXPECT_EQ(slot.running(), nullptr);
  const auto errors = log.with_message(kStartFailedMessage);
  ASSERT_EQ(errors.size(), 3u);
  // Counts every captured event, so the three refused calls must not have logged anything either.
  EXPECT_EQ(log.events.size(), 3u);
  // The second callback must have run at least once for each failure; further runs are allowed.
  EXPECT_GE(log_opened, 3);
  for (std::size_t i = 0; i < errors.size(); ++i) {
    EXPECT_EQ(errors[i].level, common::LogLevel::Error);
    EXPECT_EQ(errors[i].target, "trelk_plugin_host::vrel");
    EXPECT_EQ(errors[i].fields.at("error"), "asio runtime for the Vrel socket: no threads");
    EXPECT_EQ(errors[i].numbers.at("attempt"), static_cast<std::int64_t>(i + 1));
  }
}

TEST(VrelSocketSlot, AStartThatThrowsCountsAsFailedAndAnotherMaySucceed) {
  LogCapture log;
  int starts = 0;
  VrelSocketSlot slot(
      [&]() -> std::expected<std::unique_ptr<VrelSocket>, std::string> {
        // Only the first call throws, so the second shows that one failure does not close the
        // slot.
        if (++starts == 1) throw std::runtime_error("boom");
        return fake_socket(77);
      },
      [] {});
  EXPECT_EQ(slot.start(), nullptr);
  const auto errors = log.with_message(kStartFailedMessage);
  ASSERT_EQ(errors.size(), 1u);
  // The log carries this fixed text and not the exception's own "boom".
  EXPECT_EQ(errors[0].fields.at("error"), "starting the Vrel runtime panicked");
  EXPECT_EQ(errors[0].numbers.at("attempt"), 1);
  VrelSocket* socket = slot.start();
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(socket->port, 77);
  // A later success does not set the count of failures back.
  EXPECT_EQ(slot.failed_attempts(), 1u);
}

// ---- token and origins ----

TEST(VrelSocketToken, AVariableIsUsedOnlyWhenLongEnoughAndOfTheAllowedBytes) {
  struct Case {
    const char* what;
    std::optional<std::string> variable;
    bool used;
  };
  // The rows at 15 and 16 bytes mark the shortest length allowed. Those with a plus, a blank or a
  // byte outside ASCII are longer than that, so they can be refused only for their contents.
  const Case cases[] = {
      {"unset", std::nullopt, false},
      {"empty", "", false},
      {"15 valid bytes", "abcdefghijklmno", false},
      {"16 valid bytes", "abcdefghijklmnop", true},
      {"every allowed kind", "AZaz09_-AZaz09_-", true},
      {"long", std::string(300, 'k'), true},
      {"20 bytes with a plus", "abcdefghij+klmnopqrs", false},
      {"a blank", "abcdefgh ijklmnopq", false},
      {"a non-ASCII letter", "abcdefghijklmnop\xc3\xa9", false},
      {"not UTF-8", "abcdefghijklmnop\xff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // There is no error result: a variable that is refused gives way to a freshly drawn token.
    const std::string token = settle_token(c.variable);
    if (c.used) {
      EXPECT_EQ(token, *c.variable);
    } else {
      EXPECT_TRUE(is_drawn_token(token)) << token;
    }
  }
}

TEST(VrelSocketToken, DrawnTokensDiffer) {
  std::set<std::string> tokens;
  for (int i = 0; i < 16; ++i) tokens.insert(settle_token(std::nullopt));
  // A set drops duplicates, so a repeated token would leave fewer than 16.
  EXPECT_EQ(tokens.size(), 16u);
}

TEST(VrelSocketOrigins, TheUiUrlGivesSchemeAndAuthorityAsWritten) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {"http://localhost:5173/editor/index.html?x=1#top", "http://localhost:5173"},
      {"HTTP://LocalHost:05173", "HTTP://LocalHost:05173"},
      {"https://example.test?q", "https://example.test"},
      {"https://example.test#f", "https://example.test"},
      {"app://ui/a://b", "app://ui"},
      {"localhost:5173/index.html", std::nullopt},
      {"://localhost", std::nullopt},
      {"http:///path", std::nullopt},
      {"http://", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(origin_of_url(c.url), c.origin) << c.url;
}

TEST(VrelSocketOrigins, TheListIsTheEditorsThenTheUiUrlsThenTheExtraOnesInOrder) {
  struct Case {
    const char* what;
    std::optional<std::string> ui_url;
    std::optional<std::string> extra;
    std::vector<std::string> added;
  };
  const Case cases[] = {
      {"neither", std::nullopt, std::nullopt, {}},
      {"a UI URL", "http://localhost:5173/x", std::nullopt, {"http://localhost:5173"}},
      {"a UI URL without a scheme", "localhost:5173", std::nullopt, {}},
      {"extra origins with blanks and empty pieces", std::nullopt,
       " ,http://a.test , ,,\thttp://b.test:8080\u3000,  ", {"http://a.test", "http://b.test:8080"}},
      {"duplicates are kept", "http://a.test/", "http://a.test,trelkplugin://ui",
       {"http://a.test", "http://a.test", "trelkplugin://ui"}},
      {"a UI URL that is not UTF-8", "http://a\xff.test/", std::nullopt, {}},
      {"extra origins that are not UTF-8", std::nullopt, "http://a.test,\xff", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The editor's own two origins lead every list, whatever the variables hold.
    std::vector<std::string> expected{"trelkplugin://ui", "http://trelkplugin.ui"};
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(origin_allow_list(c.ui_url, c.extra), expected);
  }
}

// The second origin contains a quote to show that it is escaped inside the quoted list.
TEST(VrelSocketStart, TheListeningLineNamesPortAndOriginsOnly) {
  EXPECT_EQ(listening_message(40111, {"trelkplugin://ui", "http://x\"y"}),
            "trelk-plugin Vrel socket listening on ws://127.0.0.1:40111/trelk (token required; origins "
            "[\"trelkplugin://ui\", \"http://x\\\"y\"])");
}

// ---- a real start ----

class VrelSocketStartTest : public ::testing::Test {
 protected:
#ifdef _WIN32
  // The process's host log, opened in the first of these folders, keeps
  // its file open until the process ends; Windows cannot remove that.
  VrelSocketStartTest() { folder_.keep(); }
#endif
  // Declared first because the next member reads its path. The variables are put back before the
  // folder is removed, as members are destroyed in reverse order.
  TempFolder folder_;
  ScopedEnv local_app_data_{"LOCALAPPDATA", platform::path_to_utf8(folder_.path())};
  ScopedEnv token_{"TRELK_PLUGIN_VREL_TOKEN", "start-test-token-0123456789"};
  // Has a path on purpose: only the scheme, host and port may reach the list of origins.
  ScopedEnv ui_url_{"TRELK_PLUGIN_UI_URL", "http://localhost:5173/index.html"};
  ScopedEnv extra_{"TRELK_PLUGIN_ALLOW_ORIGINS", "http://a.test, http://b.test"};

  // Makes an engine and enters it in the socket's registry, so that calls naming its id can find
  // it. The tests release it again at their end, as the registry can outlive them.
  static std::shared_ptr<HostEngine> register_instance(const VrelSocket& socket) {
    // The socket's threads outlive the test (its ticker holds the registry,
    // which holds the runtime), and a ticker pass reads the registered
    // engine's descriptor: the product lives as long as the process.
    testing::LearnProduct& product = testing::kept_product<testing::LearnProduct>();
    auto engine = HostEngine::create(product.descriptor, PluginFormat::Vst3, {});
    socket.registry->register_(engine);
    return engine;
  }
};

TEST_F(VrelSocketStartTest, ListensWritesItsDiscoveryFileAndNeverLogsTheToken) {
  LogCapture log;
  // Port 0 lets the system choose a free one, so the real number must be read from the socket
  // afterwards.
  auto started = VrelSocketStart("127.0.0.1", 0);
  ASSERT_TRUE(started) << started.error();
  const VrelSocket& socket = **started;
  EXPECT_NE(socket.port, 0);
  EXPECT_EQ(socket.token, "start-test-token-0123456789");
  EXPECT_EQ(socket.runtime->thread_count(), 2u);
  const std::vector<std::string> origins{"trelkplugin://ui", "http://trelkplugin.ui", "http://localhost:5173",
                                         "http://a.test", "http://b.test"};
  EXPECT_EQ(socket.origins, origins);
  EXPECT_EQ(socket.registry->port(), socket.port);

  const auto listening = log.with_message(listening_message(socket.port, origins));
  ASSERT_EQ(listening.size(), 1u);
  EXPECT_EQ(listening[0].level, common::LogLevel::Info);
  EXPECT_EQ(listening[0].numbers.at("port"), socket.port);
  // Every captured event is searched, not just the listening line, and both the message and each
  // text field are looked at.
  for (const auto& event : log.events) {
    EXPECT_EQ(event.message.find(socket.token), std::string::npos) << event.message;
    for (const auto& [name, value] : event.fields) EXPECT_EQ(value.find(socket.token), std::string::npos) << name;
  }

  // The name is built from process id and port, so two sockets of one process write different
  // files.
  const auto file = folder_.path() / "TrelkPlugin" / "Logs" /
                    discovery_file_name(platform::current_process_id(), socket.port);
  // Binary mode keeps Windows from translating line ends, which would hide a difference in the
  // exact text compared below.
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, discovery_file_text(platform::current_process_id(), socket.port, socket.token, origins));
}

TEST_F(VrelSocketStartTest, TheStartEntersTheTenHistoryHandlersInTheProcessTable) {
  auto started = VrelSocketStart("127.0.0.1", 0);
  ASSERT_TRUE(started) << started.error();
  for (std::string_view method : {"preset-load", "browse-keep", "group-begin", "group-end", "branch-list",
                                  "branch-restore", "bookmark-set", "journal", "bookmark-clear", "bookmark-jump"}) {
    EXPECT_TRUE(process_product_handlers()->find(method)) << method;
  }
}

TEST_F(VrelSocketStartTest, ABusyPortFailsWithTheBindText) {
  auto first = VrelSocketStart("127.0.0.1", 0);
  ASSERT_TRUE(first) << first.error();
  // The first socket stays alive to the end of the test and so keeps its port taken.
  const std::uint16_t port = (*first)->port;
  auto second = VrelSocketStart("127.0.0.1", port);
  ASSERT_FALSE(second);
  const std::string head = "bind the Vrel socket on 127.0.0.1:" + std::to_string(port) + ": ";
  // Only the start is compared, because what follows is the reason for the failure and may differ
  // between systems. The next check makes sure that some reason is there.
  EXPECT_EQ(second.error().substr(0, head.size()), head) << second.error();
  EXPECT_GT(second.error().size(), head.size());
}

TEST_F(VrelSocketStartTest, EachChangeOfARegisteredInstanceReachesAnEditorAtOnceAsOneStateEvent) {
  auto started = VrelSocketStart("127.0.0.1", 0);
  ASSERT_TRUE(started) << started.error();
  const VrelSocket& socket = **started;
  auto engine = register_instance(socket);

  // An editor's connection: the upgrade with the token and an Origin.
  vrel::testing::TestClient editor(socket.port, "/trelk?token=" + socket.token, "http://a.test");
  // The connection listens to the hub once its forwarder runs.
  for (int i = 0; i < 400 && socket.events->receiver_count() == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(socket.events->receiver_count(), 1u);
  EXPECT_EQ(socket.open_connections->load(), 1u);

  const double values[] = {10.0, 20.0, 30.0};
  // All three changes are made before a frame is read. If the socket merged them into the latest
  // state, the first frame would hold 30 and not 10.
  for (const double value : values) ASSERT_TRUE(engine->set_param("a_f_cutoff", value, Source::Ui));
  for (const double value : values) {
    const auto frame = editor.read_json(2s);
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["event"], "plugin.state");
    EXPECT_EQ((*frame)["target"], engine->instance_id());
    EXPECT_EQ((*frame)["payload"]["state"]["params"]["a_f_cutoff"], value);
  }
  // One event per change, and no tick events while no editor is attached.
  EXPECT_FALSE(editor.read_json(150ms));
  socket.registry->release(engine->instance_id());
}

// Patches past the WebSocket's usual 64 KiB message, up to near the store's
// own 262,144 bytes, saved by an editor through the socket and read back.
TEST_F(VrelSocketStartTest, APatchPastSixtyFourKilobytesIsSavedAndReadBackThroughTheSocket) {
  TempFolder patches;
  // Points the patch store at the temporary folder before the engine is made, so no patch lands in
  // the user's own. It is put back before that folder is removed.
  ScopedEnv patch_base{"PLINTHWORK_PATCH_BASE", platform::path_to_utf8(patches.path())};
  auto started = VrelSocketStart("127.0.0.1", 0);
  ASSERT_TRUE(started) << started.error();
  const VrelSocket& socket = **started;
  auto engine = register_instance(socket);
  const ProductDescriptor& descriptor = engine->descriptor();
  vrel::testing::TestClient editor(socket.port, "/trelk?token=" + socket.token);

  // The first size is just past 65,536. The second stays 12,144 below 262,144, which leaves room
  // for the rest of the document around the notes.
  for (const std::size_t tone_chars : {std::size_t{66000}, std::size_t{250000}}) {
    SCOPED_TRACE(tone_chars);
    // Each size has a name of its own, so the second read cannot be answered with the first patch.
    const std::string name = "Wide " + std::to_string(tone_chars);
    const nlohmann::json doc{{"format", "plinthwork-patch"},
                             {"version", 1},
                             {"name", name},
                             {"product", descriptor.id},
                             {"tone", {{"notes", std::string(tone_chars, 'n')}}}};
    const nlohmann::json written =
        editor.call("plugin.patch-write", {{"instance", engine->instance_id()}, {"doc", doc}});
    // The reply can be as long as the patch, so a failure prints only its first 300 characters.
    ASSERT_TRUE(written.contains("result")) << written.dump().substr(0, 300);
    const nlohmann::json read =
        editor.call("plugin.patch-read", {{"instance", engine->instance_id()}, {"name", name}});
    ASSERT_TRUE(read.contains("result")) << read.dump().substr(0, 300);
    EXPECT_EQ(read["result"], doc);
  }
  // A WebSocket peer may close the connection over a message that is too big, so it must still be
  // open after both sizes.
  EXPECT_FALSE(editor.ended());
  socket.registry->release(engine->instance_id());
}

}  // namespace
}  // namespace host
