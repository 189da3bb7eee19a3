#include "host/host_log.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "host/tests/env_vars.h"
#include "host/tests/temp_folder.h"
#include "host/user_dirs.h"

namespace host {
namespace {

using common::LogLevel;
using testing::TempFolder;
using testing::read_file;

struct FilterCase {
  const char* directives;
  LogLevel level;
  const char* target;
  bool expected;
};

TEST(LogFilter, DirectivesSelectLevelsPerTarget) {
  const FilterCase cases[] = {
      // The default: info and above, except the socket library's events.
      {"info,trelk_vrel=off", LogLevel::Info, "trelk_plugin_host::vrel", true},
      {"info,trelk_vrel=off", LogLevel::Debug, "trelk_plugin_host::vrel", false},
      {"info,trelk_vrel=off", LogLevel::Error, "trelk_vrel", false},
      {"info,trelk_vrel=off", LogLevel::Error, "trelk_vrel::router", false},
      {"info,trelk_vrel=off", LogLevel::Info, "trelk_vrel_other", true},
      {"info,trelk_vrel=off", LogLevel::Warn, "vrel_socket", true},
      // A bare level covers every target.
      {"debug", LogLevel::Debug, "trelk_vrel", true},
      {"debug", LogLevel::Debug, "trelk_vrel::router", true},
      {"debug", LogLevel::Trace, "trelk_vrel", false},
      {"DEBUG", LogLevel::Debug, "anything", true},
      // The most specific directive wins, whichever order they come in.
      {"trelk_vrel::router=trace,warn", LogLevel::Trace, "trelk_vrel::router::x", true},
      {"warn,trelk_vrel::router=trace", LogLevel::Info, "trelk_vrel", false},
      {"trelk_vrel=error,trelk_vrel::router=debug", LogLevel::Debug, "trelk_vrel::router", true},
      {"trelk_vrel=error,trelk_vrel::router=debug", LogLevel::Warn, "trelk_vrel::other", false},
      // The later of two directives for one target wins.
      {"trelk_vrel=debug,trelk_vrel=off", LogLevel::Error, "trelk_vrel", false},
      // Targets no directive covers are off.
      {"foo=trace", LogLevel::Error, "bar", false},
      {" info , foo = off ,", LogLevel::Info, "bar", true},
  };
  for (const FilterCase& c : cases) {
    const auto filter = LogFilter::parse(c.directives);
    ASSERT_TRUE(filter) << c.directives;
    EXPECT_EQ(filter->enabled(c.level, c.target), c.expected)
        << c.directives << " level " << static_cast<int>(c.level) << " target " << c.target;
  }
}

TEST(LogFilter, UnparseableOrEmptySettingFallsBackToDefault) {
  for (const char* bad : {"verbose", "=info", "a=loud", "a[span]=info", "a=", "info,bogus level"}) {
    EXPECT_FALSE(LogFilter::parse(bad)) << bad;
  }
  for (const std::optional<std::string>& setting :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("verbose")}) {
    const LogFilter filter = LogFilter::from_setting(setting);
    EXPECT_TRUE(filter.enabled(LogLevel::Info, "trelk_plugin_host"));
    EXPECT_FALSE(filter.enabled(LogLevel::Debug, "trelk_plugin_host"));
    EXPECT_FALSE(filter.enabled(LogLevel::Error, "trelk_vrel"));
  }
  EXPECT_TRUE(LogFilter::from_setting(std::string("debug")).enabled(LogLevel::Debug, "trelk_vrel"));
}

class CappedLogFileTest : public ::testing::Test {
 protected:
  CappedLogFile open(std::uint64_t budget) {
    auto file = platform::open_append(path());
    EXPECT_TRUE(file);
    return CappedLogFile(*std::move(file), budget);
  }
  std::filesystem::path path() const { return folder_.path() / "capped.log"; }
  TempFolder folder_;
};

TEST_F(CappedLogFileTest, LineCrossingTheCapIsCutAndFollowedByOneNotice) {
  const std::string line(29, 'x');
  {
    CappedLogFile capped = open(10);
    ASSERT_TRUE(capped.write(line + "\n"));
    EXPECT_EQ(capped.remaining_budget(), 0u);
    ASSERT_TRUE(capped.write("later line\n"));
    ASSERT_TRUE(capped.write("and another\n"));
  }
  EXPECT_EQ(read_file(path()), std::string(10, 'x') + std::string(kLogCapNotice));
}

TEST_F(CappedLogFileTest, BudgetSpentExactlyStillWritesTheNotice) {
  {
    CappedLogFile capped = open(6);
    ASSERT_TRUE(capped.write("abc\n"));
    ASSERT_TRUE(capped.write("de"));
    ASSERT_TRUE(capped.write("f"));
  }
  EXPECT_EQ(read_file(path()), "abc\nde" + std::string(kLogCapNotice));
}

TEST_F(CappedLogFileTest, NoNoticeWhileBudgetRemains) {
  {
    CappedLogFile capped = open(kLogBudgetBytes);
    ASSERT_TRUE(capped.write("one\n"));
    EXPECT_EQ(capped.remaining_budget(), kLogBudgetBytes - 4);
  }
  EXPECT_EQ(read_file(path()), "one\n");
}

TEST(LogRotation, RotatesOnlyAboveFiveMebibytesAndReplacesPreviousLog) {
  TempFolder folder;
  const auto current = folder.path() / "host.log";
  const auto previous = folder.path() / "log.1";
  { std::ofstream(previous) << "old"; }
  { std::ofstream(current) << ""; }

  // 5 MiB exactly stays where it is; one byte more is moved aside.
  std::filesystem::resize_file(current, 5242880);
  rotate_log_if_large(folder.path());
  EXPECT_EQ(std::filesystem::file_size(current), 5242880u);
  EXPECT_EQ(read_file(previous), "old");

  std::filesystem::resize_file(current, 5242881);
  rotate_log_if_large(folder.path());
  EXPECT_FALSE(std::filesystem::exists(current));
  EXPECT_EQ(std::filesystem::file_size(previous), 5242881u);
}

TEST(LogLine, HasTimeLevelSpansMessageAndFields) {
  // 2026-01-05T09:30:00Z
  const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1767605400));
  const common::LogField pid_field{"pid", 4242u};
  common::LogEvent event;
  event.level = LogLevel::Info;
  event.target = "trelk_plugin_host::log";
  event.message = "trelk-plugin host log opened";
  event.fields = std::span<const common::LogField>(&pid_field, 1);
  EXPECT_EQ(format_log_line(time, event), "2026-01-05T09:30:00.000000Z  INFO trelk-plugin host log opened pid=4242\n");

  const common::LogField fields[] = {{"reason", "bad \"origin\"\nx"}, {"ok", false}, {"gain", -1.5}};
  event.level = LogLevel::Warn;
  event.message = "vrel socket: handshake refused";
  event.fields = fields;
  event.spans = "conn{id=7}:handshake";
  EXPECT_EQ(format_log_line(time + std::chrono::microseconds(12), event),
            "2026-01-05T09:30:00.000012Z  WARN conn{id=7}:handshake: vrel socket: handshake refused "
            "reason=\"bad \\\"origin\\\"\\nx\" ok=false gain=-1.5\n");
}

TEST(LogSpan, EventsCarryTheSpansTheyHappenIn) {
  struct Capture final : common::LogSink {
    bool enabled(LogLevel, std::string_view) const override { return true; }
    void write(const common::LogEvent& event) override { spans.emplace_back(event.spans); }
    std::vector<std::string> spans;
  } capture;
  common::install_log_sink(&capture);
  {
    common::LogSpan outer("request", {{"id", "a1"}});
    {
      common::LogSpan inner("reducer");
      common::log_info("t", "inside both");
    }
    common::log_info("t", "inside one");
  }
  common::log_info("t", "outside");
  common::install_log_sink(nullptr);
  EXPECT_EQ(capture.spans, (std::vector<std::string>{"request{id=\"a1\"}:reducer", "request{id=\"a1\"}", ""}));
}

TEST(HostLog, WritesFilteredEventsThroughItsWorker) {
  TempFolder folder;
  const auto logs = folder.path() / "TrelkPlugin" / "Logs";
  {
    auto log = open_host_log_in(logs, LogFilter::from_setting(std::string("debug")));
    ASSERT_TRUE(log);
    common::install_log_sink(log.get());
    common::log_debug("trelk_vrel::router", "registered handler", {{"namespace", "plugin"}});
    common::log_trace("trelk_vrel::router", "too verbose");
    common::install_log_sink(nullptr);
    log->flush();
    const std::string text = read_file(logs / "host.log");
    EXPECT_NE(text.find("DEBUG registered handler namespace=\"plugin\"\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("too verbose"), std::string::npos);
  }
  {
    // The default filter keeps the socket library quiet.
    auto log = open_host_log_in(logs, LogFilter::from_setting(std::nullopt));
    ASSERT_TRUE(log);
    common::install_log_sink(log.get());
    common::log_info("trelk_vrel", "hidden");
    common::log_info("trelk_plugin_host::vrel", "shown");
    common::install_log_sink(nullptr);
  }  // destroying the log writes what is queued
  const std::string text = read_file(logs / "host.log");
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find(" INFO shown\n"), std::string::npos);
}

TEST(HostLog, NoLogWhenTheFolderCannotBeMade) {
  TempFolder folder;
  const auto blocker = folder.path() / "not-a-folder";
  { std::ofstream(blocker) << "x"; }
  EXPECT_EQ(open_host_log_in(blocker / "Logs", LogFilter::from_setting(std::nullopt)), nullptr);
}

TEST(HostLog, ModuleInitOpensTheLogOnceUnderLocalAppData) {
  // The control socket's start opens the log too; ctest runs each test in a
  // process of its own.
  if (module_initialised()) GTEST_SKIP() << "an earlier test in this process opened the log";
  TempFolder folder;
  testing::set_env("LOCALAPPDATA", platform::path_to_utf8(folder.path()));
  EXPECT_TRUE(module_init());
  EXPECT_TRUE(module_init());
  const auto dir = log_dir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, folder.path() / "TrelkPlugin" / "Logs");
  common::log_info("trelk_plugin_host::vst3", "vst3 component initialised");
  // The opening line comes first and only once.
  std::string text;
  for (int i = 0; i < 200 && text.find("initialised") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    text = read_file(*dir / "host.log");
  }
  const std::string opened = " INFO trelk-plugin host log opened pid=" + std::to_string(platform::current_process_id()) + "\n";
  ASSERT_EQ(text.find(opened), 28u) << text;
  EXPECT_EQ(text.find(opened, 29), std::string::npos);
  EXPECT_NE(text.find(" INFO vst3 component initialised\n"), std::string::npos);
  common::install_log_sink(nullptr);
#ifdef _WIN32
  // The process's log keeps host.log open until the process ends.
  folder.keep();
#endif
}

}  // namespace
}  // namespace host
