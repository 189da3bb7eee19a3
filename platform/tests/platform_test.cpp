/*
 * Runs the platform layer against the real system: paths, environment, processes and threads,
 * random bytes, file handles, folder listings and file replacement. Environment variables,
 * temporary folders and the flush observer are held by objects whose destructors put things back,
 * so a failed ASSERT that returns early still cleans up. Expectations that differ between Windows
 * and Linux are picked by the preprocessor. Many replacement tests loop over a table of two
 * writers, so replace_file and write_private_file are held to the same behaviour.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/tests/linux/file_size_limit.h"
#endif

namespace {

namespace fs = std::filesystem;

void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  // The 1 makes setenv overwrite; with 0 a variable that already exists would keep its value.
  setenv(name, value, 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");  // an empty value removes the variable there
#else
  unsetenv(name);
#endif
}

// Sets a variable for one test and puts the old state back afterwards.
class ScopedEnv {
 public:
  // Reads the old value before the test can change it; nullopt records that there was none.
  explicit ScopedEnv(const char* name) : name_(name), old_(platform::env_var(name)) {}
  ~ScopedEnv() {
    // An absent variable is removed again instead of being set to "", which on Linux would leave
    // it present but empty.
    if (old_) {
      set_env(name_, old_->c_str());
    } else {
      unset_env(name_);
    }
  }
  // A copy would restore the variable a second time, possibly over a later change.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::string& value) { set_env(name_, value.c_str()); }
  void unset() { unset_env(name_); }

 private:
  // Not owned: the text must outlive this object, as the string literals passed here do.
  const char* name_;
  std::optional<std::string> old_;
};

// Gives two lowercase digits for each byte, the high half first: 0x3f gives "3" from 0x3f >> 4 and
// "f" from 0x3f & 15. Eight bytes therefore make sixteen characters.
std::string random_hex(std::size_t bytes) {
  std::vector<std::uint8_t> raw(bytes);
  platform::random_bytes(raw);
  std::string text;
  for (auto byte : raw) {
    constexpr char kDigits[] = "0123456789abcdef";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// A fresh folder under the temporary folder, removed with its content.
class TempFolder {
 public:
  // The sixteen random digits keep tests that run at the same time out of each other's folder.
  TempFolder() : path_(platform::temp_dir() / ("trelk-platform-test-" + random_hex(8))) {
    fs::create_directories(path_);
  }
  ~TempFolder() {
    // The overload with an error code does not report a failed removal by throwing; an exception
    // leaving a destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Two owners of one path would mean that the first to go deletes the folder under the other.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as "", the
// same as an empty one, so checks against non-empty text also prove that the file exists.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- text and paths --------------------------------------------------------

TEST(PlatformPath, Utf8RoundTripsWithoutCodePage) {
  const std::string names[] = {
      "plain.txt",
      "caf\xc3\xa9",                   // two-byte character
      "\xe6\x97\xa5\xe6\x9c\xac",      // three-byte characters
      "sample \xf0\x9f\x8e\xb9.wav",   // four-byte character (a surrogate pair in UTF-16)
  };
  for (const auto& name : names) {
    const fs::path path = platform::path_from_utf8(name);
    EXPECT_EQ(platform::path_to_utf8(path), name);
#ifdef _WIN32
    // The round trip alone would also pass if both conversions were wrong in the same way; the
    // standard library's own UTF-8 constructor gives an independent answer.
    EXPECT_EQ(path.native(), fs::path(std::u8string(name.begin(), name.end())).native());
#endif
  }
#ifdef _WIN32
  EXPECT_EQ(platform::path_from_utf8("caf\xc3\xa9").native(), std::wstring(L"caf\u00e9"));
#endif
}

TEST(PlatformPath, IllFormedUtf8DoesNotThrow) {
  // Ill-formed twice: 0xff occurs nowhere in UTF-8, and 0xc3 opens a two-byte character but is
  // followed by a plain "n".
  const std::string bad = "bad\xff\xc3name";
  fs::path path;
  EXPECT_NO_THROW(path = platform::path_from_utf8(bad));
  EXPECT_NO_THROW((void)platform::path_to_utf8(path));
#ifndef _WIN32
  // Linux names are bytes: nothing is replaced.
  EXPECT_EQ(platform::path_to_utf8(path), bad);
#endif
}

TEST(PlatformPath, NonAsciiFileNameReachesTheFileSystem) {
  TempFolder folder;
  const std::string name = "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb9.txt";
  const fs::path path = folder.path() / platform::path_from_utf8(name);
  auto file = platform::create_file(path);
  ASSERT_TRUE(file.has_value()) << file.error().message;
  file->close();
  bool found = false;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    // Asks the folder for the name instead of opening the path again: a conversion that mangles
    // the name the same way each time would still find its own file.
    found = found || platform::path_to_utf8(entry.path().filename()) == name;
  }
  EXPECT_TRUE(found);
}

// ---- environment -----------------------------------------------------------

TEST(PlatformEnv, ReadsSetAndUnsetVariables) {
  ScopedEnv env("TRELK_PLATFORM_TEST_VAR");
  env.set("a=b c");
  EXPECT_EQ(platform::env_var("TRELK_PLATFORM_TEST_VAR"), "a=b c");
  env.unset();
  EXPECT_EQ(platform::env_var("TRELK_PLATFORM_TEST_VAR"), std::nullopt);
  EXPECT_EQ(platform::env_var(""), std::nullopt);
#ifndef _WIN32
  // On Linux a variable set to "" exists and must be told apart from an absent one. The same
  // set_env call removes it on Windows, so the check is not made there.
  env.set("");
  EXPECT_EQ(platform::env_var("TRELK_PLATFORM_TEST_VAR"), "");
  // The name ends at '=' for getenv; it must not find "TRELK_PLATFORM_TEST_VAR".
  EXPECT_EQ(platform::env_var("TRELK_PLATFORM_TEST_VAR=x"), std::nullopt);
#endif
}

TEST(PlatformEnv, TempDirIsAFolder) {
  const fs::path dir = platform::temp_dir();
  EXPECT_TRUE(dir.is_absolute()) << dir;
  EXPECT_TRUE(fs::is_directory(dir)) << dir;
}

#ifdef _WIN32
TEST(PlatformEnv, FallbackBaseDirIsTheTempFolder) {
  EXPECT_EQ(platform::user_fallback_base_dir(), platform::temp_dir());
}
#else
// Points XDG_STATE_HOME and HOME at test folders and restores both.
class FallbackBaseDir : public ::testing::Test {
 protected:
  static unsigned mode_of(const fs::path& path) {
    struct stat info{};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type: 040700
    // for a folder becomes 0700.
    return info.st_mode & 07777;
  }

  // Declared first, so destroyed last: both variables are restored before the folder they may
  // point into is removed.
  TempFolder folder_;
  ScopedEnv xdg_{"XDG_STATE_HOME"};
  ScopedEnv home_{"HOME"};
};

TEST_F(FallbackBaseDir, UsesXdgStateHomeAndMakesItPrivate) {
  // Two levels are missing, so the test sees whether each folder made on the way is private and
  // not just the last.
  const fs::path state = folder_.path() / "made" / "state";
  xdg_.set(state.string());
  EXPECT_EQ(platform::user_fallback_base_dir(), state);
  EXPECT_TRUE(fs::is_directory(state));
  EXPECT_EQ(mode_of(folder_.path() / "made"), 0700u);
  EXPECT_EQ(mode_of(state), 0700u);
}

TEST_F(FallbackBaseDir, UsesHomeWhenXdgStateHomeIsUnsetOrRelative) {
  const fs::path home = folder_.path() / "home";
  fs::create_directory(home);
  home_.set(home.string());
  // The cast gives the list a single element type, as a bare nullptr beside string literals would
  // not compile. The first pass makes the folders under home; the later ones find them in place.
  for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/state"}) {
    SCOPED_TRACE(xdg ? xdg : "(unset)");
    if (xdg != nullptr) {
      xdg_.set(xdg);
    } else {
      xdg_.unset();
    }
    EXPECT_EQ(platform::user_fallback_base_dir(), home / ".local" / "state");
    EXPECT_EQ(mode_of(home / ".local"), 0700u);
    EXPECT_EQ(mode_of(home / ".local" / "state"), 0700u);
  }
  // A relative value, if followed, would create folders below the working folder of the test run.
  EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(FallbackBaseDir, LeavesTheModeOfExistingFolders) {
  const fs::path state = folder_.path() / "state";
  fs::create_directory(state);
  // Sets the mode outright, because the mode create_directory leaves depends on the umask.
  chmod(state.c_str(), 0755);
  xdg_.set(state.string());
  EXPECT_EQ(platform::user_fallback_base_dir(), state);
  EXPECT_EQ(mode_of(state), 0755u);
}

TEST_F(FallbackBaseDir, NoneWhenTheFolderCannotBeMade) {
  // No folder can be made below a regular file, and that holds for root too, whom a read-only
  // folder would not stop.
  const fs::path blocker = folder_.path() / "file";
  std::ofstream(blocker) << "x";
  xdg_.set((blocker / "state").string());
  EXPECT_EQ(platform::user_fallback_base_dir(), std::nullopt);
}
#endif

// ---- processes, threads, modules -------------------------------------------

TEST(PlatformProcess, AliveOnlyForRunningProcesses) {
  EXPECT_TRUE(platform::process_alive(platform::current_process_id()));
  // 0 and ids that are negative as a pid_t would address process groups.
  for (std::uint32_t pid : {0u, 0xFFFFFFF0u, 0x80000000u, 0xFFFFFFFFu}) {
    // As a 32-bit pid_t 0xFFFFFFF0 is -16 and 0xFFFFFFFF is -1. To kill(), -16 means process group
    // 16 and -1 every process that may be signalled, so an id handed on unchecked could look
    // alive.
    EXPECT_FALSE(platform::process_alive(pid)) << pid;
  }
}

#ifndef _WIN32
TEST(PlatformProcess, EndedChildIsNotAlive) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers and stream flushes the child inherited, so it neither runs the
  // test program's clean-up nor prints buffered output a second time.
  if (child == 0) _exit(0);
  int status = 0;
  // An ended child stays a zombie, whose id still exists, until it is waited for; without this
  // call the check below could find it alive.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(platform::process_alive(static_cast<std::uint32_t>(child)));
}

TEST(PlatformThread, NameIsCutTo15BytesOnACharacterBoundary) {
  struct Case {
    std::string given;
    std::string expected;
  };
  // Linux keeps 15 bytes of a thread name and a closing zero. In the last case "ab" and three
  // characters take 2 + 3 * 4 = 14 bytes and a fourth would end at 18, so the result is 14 bytes
  // long and not 15.
  const Case cases[] = {
      {"worker", "worker"},
      {"exactly-15-byte", "exactly-15-byte"},
      {"a-much-longer-thread-name", "a-much-longer-t"},
      {"fourteen-bytes\xc3\xa9", "fourteen-bytes"},      // é would straddle the cut
      {"thirteen-byte\xc3\xa9xyz", "thirteen-byte\xc3\xa9"},  // é ends exactly at 15
      {"ab\xf0\x9f\x8e\xb9\xf0\x9f\x8e\xb9\xf0\x9f\x8e\xb9\xf0\x9f\x8e\xb9",
       "ab\xf0\x9f\x8e\xb9\xf0\x9f\x8e\xb9\xf0\x9f\x8e\xb9"},  // a four-byte character at the cut
  };
  for (const auto& c : cases) {
    std::string name;
    // A thread of its own, so the test runner's name stays as it is.
    std::thread([&] {
      platform::set_current_thread_name(c.given);
      char buffer[64] = {};
      pthread_getname_np(pthread_self(), buffer, sizeof buffer);
      name = buffer;
    }).join();
    EXPECT_EQ(name, c.expected) << c.given;
  }
}
#else
TEST(PlatformThread, NamingDoesNotFail) {
  std::thread([] { platform::set_current_thread_name("a thread name longer than fifteen bytes"); }).join();
}
#endif

TEST(PlatformThread, DpiAwarenessIsAKnownValueOrNone) {
  const auto awareness = platform::thread_dpi_awareness();
#ifdef _WIN32
  // Having no value passes on Windows as well; only a number outside 0 to 2 fails.
  if (awareness) {
    EXPECT_GE(*awareness, 0);
    EXPECT_LE(*awareness, 2);
  }
#else
  EXPECT_EQ(awareness, std::nullopt);
#endif
}

TEST(PlatformModule, PathNamesThisProgram) {
  const auto path = platform::module_file_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->is_absolute()) << *path;
  EXPECT_TRUE(fs::is_regular_file(*path)) << *path;
#ifndef _WIN32
  // The library is linked into the test program, so the module is the program.
  EXPECT_EQ(*path, fs::canonical("/proc/self/exe"));
#endif
}

// ---- randomness ------------------------------------------------------------

TEST(PlatformRandom, FillsTheBufferWithFreshBytes) {
  // Both buffers start as zeros so that a part left unfilled shows up in the loop below. The
  // comparison of the two would pass with a single byte of difference.
  std::array<std::uint8_t, 64> first{};
  std::array<std::uint8_t, 64> second{};
  platform::random_bytes(first);
  platform::random_bytes(second);
  EXPECT_NE(first, second);
  // The chance that any one 8-byte block is still all zero by luck is 2^-64.
  for (std::size_t at = 0; at < first.size(); at += 8) {
    EXPECT_FALSE(std::all_of(first.begin() + at, first.begin() + at + 8, [](auto b) { return b == 0; }));
  }
  // An empty buffer is a valid request and must simply return.
  platform::random_bytes({});
}

// ---- files -----------------------------------------------------------------

class PlatformFile : public ::testing::Test {
 protected:
  // Has to stand before path_, whose initialiser reads it: members are initialised in the order of
  // their declaration.
  TempFolder folder_;
  fs::path path_ = folder_.path() / "out.txt";
};

TEST_F(PlatformFile, AppendKeepsEarlierContent) {
  // Each pass opens the file anew and closes it at the end of the loop body. The first pass also
  // shows that open_append creates a missing file.
  for (const char* text : {"first\n", "second\n"}) {
    auto file = platform::open_append(path_);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    ASSERT_TRUE(file->write_all(text).has_value());
  }
  EXPECT_EQ(read_all(path_), "first\nsecond\n");
}

TEST_F(PlatformFile, CreateTruncates) {
  // The old text is longer on purpose: without truncation the file would read "new content that is
  // longer" afterwards.
  std::ofstream(path_, std::ios::binary) << "old content that is longer";
  {
    auto file = platform::create_file(path_);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    ASSERT_TRUE(file->write_all("new").has_value());
  }
  EXPECT_EQ(read_all(path_), "new");
}

TEST_F(PlatformFile, CreateNewRefusesWhatIsAlreadyThere) {
  {
    // Closed at the end of this block, so the refusal below is due to the existing name and not to
    // a handle that is still open.
    auto file = platform::create_new_file(path_);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    ASSERT_TRUE(file->write_all("first").has_value());
  }
  auto again = platform::create_new_file(path_);
  ASSERT_FALSE(again.has_value());
  EXPECT_NE(again.error().code, 0);
  EXPECT_EQ(read_all(path_), "first");
}

TEST_F(PlatformFile, WriteSomeReportsBytesAccepted) {
  auto file = platform::create_file(path_);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->write_some(std::string_view()), 0u);
  // Begins with a zero byte, at which code that takes the data for a C string would stop.
  const std::uint8_t bytes[] = {0, 1, 2, 0xff};
  EXPECT_EQ(file->write_some(bytes), 4u);
  file->close();
  EXPECT_FALSE(file->is_open());
  // The length 4 is given because a string built from the literal alone would end at its first
  // zero byte and be empty.
  EXPECT_EQ(read_all(path_), std::string("\0\1\2\xff", 4));
}

// On Windows a second writer or a delete is refused unless the handles already open share those
// rights; Linux has no such rule. The test holds both systems to the permissive behaviour.
TEST_F(PlatformFile, OthersMayWriteAndDeleteWhileOpen) {
  auto writer = platform::create_file(path_);
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(writer->write_all("a").has_value());
  auto second = platform::open_append(path_);
  ASSERT_TRUE(second.has_value()) << second.error().message;
  ASSERT_TRUE(second->write_all("b").has_value());
  second->close();
  EXPECT_EQ(read_all(path_), "ab");
  std::error_code error;
  // `writer` is still open here, so this is a delete of a file in use.
  EXPECT_TRUE(fs::remove(path_, error)) << error.message();
}

TEST_F(PlatformFile, MoveHandsOverTheHandle) {
  auto opened = platform::create_file(path_);
  ASSERT_TRUE(opened.has_value());
  platform::File file = std::move(*opened);
  // The source must give up its handle, or two objects would close the same one. The move
  // constructor is checked here, move assignment below.
  EXPECT_FALSE(opened->is_open());
  platform::File other;
  other = std::move(file);
  EXPECT_FALSE(file.is_open());
  ASSERT_TRUE(other.is_open());
  EXPECT_TRUE(other.write_all("moved").has_value());
  other.close();
  EXPECT_EQ(read_all(path_), "moved");
}

TEST_F(PlatformFile, FailuresCarryTheSystemError) {
  const fs::path missing = folder_.path() / "no such folder" / "out.txt";
  // The four functions share one signature, which lets the list deduce a single pointer type and
  // the loop put the same demands on each.
  for (auto open : {&platform::open_append, &platform::create_file, &platform::create_new_file,
                    &platform::open_regular_file}) {
    auto file = open(missing);
    ASSERT_FALSE(file.has_value());
    EXPECT_NE(file.error().code, 0);
    EXPECT_FALSE(file.error().message.empty());
    // Windows ends its message texts with a line break, which must be gone for a message to fit on
    // one line.
    EXPECT_EQ(file.error().message.find('\n'), std::string::npos);
  }
  // A File that was never opened must fail with a real error code; code 0 would read as success.
  platform::File closed;
  auto written = closed.write_all("x");
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().code, 0);
  std::uint8_t byte = 0;
  EXPECT_FALSE(closed.read_some({&byte, 1}).has_value());
}

TEST_F(PlatformFile, ReadsSeeksAndSizesARegularFile) {
  std::ofstream(path_, std::ios::binary) << "0123456789";
  auto file = platform::open_regular_file(path_);
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_EQ(file->size(), 10u);
  std::array<std::uint8_t, 4> out{};
  ASSERT_TRUE(file->seek(7).has_value());
  // From offset 7 of 10 only 3 bytes are left for a buffer of 4. A short read is a success, and
  // the next one returns 0 for the end of the file.
  EXPECT_EQ(file->read_some(out), 3u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "789");
  EXPECT_EQ(file->read_some(out), 0u);
  // Seeking past the end is allowed and does not grow the file; reading there gives 0 bytes, like
  // the end itself.
  ASSERT_TRUE(file->seek(100).has_value());
  EXPECT_EQ(file->read_some(out), 0u);
  ASSERT_TRUE(file->seek(2).has_value());
  EXPECT_EQ(file->read_some(out), 4u);
  EXPECT_EQ(std::string(out.begin(), out.end()), "2345");
  // Others may still write and delete it.
  auto writer = platform::open_append(path_);
  ASSERT_TRUE(writer.has_value()) << writer.error().message;
  ASSERT_TRUE(writer->write_all("ab").has_value());
  // The size is that of the file now, not at the time of opening: 10 + 2 = 12.
  EXPECT_EQ(file->size(), 12u);
  writer->close();
  std::error_code error;
  EXPECT_TRUE(fs::remove(path_, error)) << error.message();
}

TEST_F(PlatformFile, OnlyRegularFilesOpenForReading) {
  std::vector<fs::path> refused = {folder_.path()};
#ifndef _WIN32
  // A FIFO with no writer would block an ordinary open forever.
  const fs::path fifo = folder_.path() / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  refused.push_back(fifo);
  // /dev/null opens and reads without trouble, so only a look at the file's type can refuse it.
  refused.push_back("/dev/null");
#endif
  for (const auto& path : refused) {
    auto file = platform::open_regular_file(path);
    ASSERT_FALSE(file.has_value()) << path;
    // Comparing the message shows that the type was the reason; a folder could also fail with an
    // ordinary open error.
    EXPECT_EQ(file.error().message, platform::kNotRegularFile) << path;
  }
}


// ---- folder listings -------------------------------------------------------

// The listing's items by name, for looking them up whatever the system's order.
std::map<std::string, platform::FolderItem> listing_by_name(const fs::path& folder) {
  std::map<std::string, platform::FolderItem> items;
  const auto listing = platform::list_folder(folder);
  // A failed listing looks like an empty folder here. Callers notice by checking the count or
  // through at(), which throws on a missing name and so fails the test.
  if (!listing) return items;
  for (const auto& item : *listing) items.emplace(platform::path_to_utf8(item.name), item);
  return items;
}

void write_bytes(const fs::path& path, std::size_t count) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(count, 'x');
}

// Goes through the system clock because the epoch of the file clock differs between standard
// libraries; seconds counted from 1970 cannot be used as a file time directly. Negative values
// give times before 1970.
fs::file_time_type unix_time(std::int64_t seconds) {
  return std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
}

TEST(PlatformListFolder, GivesEachItemsKindSizeAndTimeWithoutDotEntries) {
  TempFolder folder;
  write_bytes(folder.path() / "five.wav", 5);
  // Set after the write, which would otherwise replace the time with the present one.
  fs::last_write_time(folder.path() / "five.wav", unix_time(1700000000));
  fs::create_directory(folder.path() / "sub");
  write_bytes(folder.path() / "sub" / "inner.wav", 3);
  // A large size read from the listing, not from bytes written.
  write_bytes(folder.path() / "sparse.wav", 0);
  // Extends the file without writing its content. The size lies above 2^32, so one cut to 32 bits
  // would come out as 705032704.
  fs::resize_file(folder.path() / "sparse.wav", 5'000'000'000ULL);
  const std::string non_ascii = "caf\xc3\xa9 \xf0\x9f\x8e\xb9.wav";
  write_bytes(folder.path() / platform::path_from_utf8(non_ascii), 1);

  const auto items = listing_by_name(folder.path());
  // The three files and "sub"; inner.wav would make five if the listing went down into folders.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items.count("."), 0u);
  EXPECT_EQ(items.count(".."), 0u);
  const auto& five = items.at("five.wav");
  EXPECT_FALSE(five.is_folder);
  EXPECT_FALSE(five.is_link);
  EXPECT_EQ(five.size, 5u);
  EXPECT_EQ(five.last_write_seconds, 1700000000u);
  EXPECT_TRUE(five.is_file);
  // For a plain file both sets of fields agree. They part for links, where size describes the link
  // and file_size what it leads to.
  EXPECT_EQ(five.file_size, 5u);
  EXPECT_EQ(five.file_last_write_seconds, 1700000000u);
  EXPECT_FALSE(items.at("sub").is_file);
  EXPECT_TRUE(items.at("sub").is_folder);
  EXPECT_FALSE(items.at("sub").is_link);
  EXPECT_EQ(items.at("sparse.wav").size, 5'000'000'000ULL);
  EXPECT_EQ(items.count(non_ascii), 1u);
}

TEST(PlatformListFolder, ATimeBefore1970IsZeroAndTheFractionIsDropped) {
  TempFolder folder;
  write_bytes(folder.path() / "old", 1);
  // One hour before 1970. Stored unsigned without a lower bound, -3600 would become
  // 18446744073709548016, a time in the far future.
  fs::last_write_time(folder.path() / "old", unix_time(-3600));
  write_bytes(folder.path() / "fraction", 1);
  // 1000.999 seconds must give 1000; rounding to the nearest would give 1001.
  fs::last_write_time(folder.path() / "fraction", unix_time(1000) + std::chrono::milliseconds(999));
  const auto items = listing_by_name(folder.path());
  EXPECT_EQ(items.at("old").last_write_seconds, 0u);
  EXPECT_EQ(items.at("fraction").last_write_seconds, 1000u);
}

TEST(PlatformListFolder, AnEmptyFolderListsNothingAndWhatIsNoFolderCannotBeListed) {
  TempFolder folder;
  const auto empty = platform::list_folder(folder.path());
  // An empty folder is a success with no items, which callers can tell from the failures below.
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  write_bytes(folder.path() / "file", 1);
  EXPECT_FALSE(platform::list_folder(folder.path() / "file").has_value());
  EXPECT_FALSE(platform::list_folder(folder.path() / "missing").has_value());
}

#ifndef _WIN32
TEST(PlatformListFolder, LinksAreReportedAsLinksNotFollowed) {
  TempFolder folder;
  // The targets live in a folder of their own, so the listing holds just the three links.
  TempFolder elsewhere;
  write_bytes(elsewhere.path() / "target.wav", 100);
  fs::create_directory_symlink(elsewhere.path(), folder.path() / "to-folder");
  fs::create_symlink(elsewhere.path() / "target.wav", folder.path() / "to-file.wav");
  fs::create_symlink(folder.path() / "nowhere", folder.path() / "dangling");
  const auto items = listing_by_name(folder.path());
  ASSERT_EQ(items.size(), 3u);
  for (const auto& [name, item] : items) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(item.is_link);
    // Holds for the link to a folder too, so code that descends wherever is_folder is set does not
    // follow links out of the tree or around in a circle.
    EXPECT_FALSE(item.is_folder);
  }
  // lstat's size: the link's own, never the target's.
  EXPECT_NE(items.at("to-file.wav").size, 100u);
  // What an open through the link reaches: a file only for the link to one.
  EXPECT_TRUE(items.at("to-file.wav").is_file);
  EXPECT_EQ(items.at("to-file.wav").file_size, 100u);
  // Expects the target's own time, cut to whole seconds as the listing does it.
  EXPECT_EQ(items.at("to-file.wav").file_last_write_seconds,
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::file_clock::to_sys(fs::last_write_time(elsewhere.path() / "target.wav"))
                                                .time_since_epoch())
                                            .count()));
  EXPECT_FALSE(items.at("to-folder").is_file);
  EXPECT_FALSE(items.at("dangling").is_file);
}
#endif

// ---- replacing files ------------------------------------------------------

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(platform::path_to_utf8(entry.path().filename()));
  // directory_iterator promises no order. Sorted by bytes, names with a leading dot come before
  // those that start with a letter.
  std::sort(names.begin(), names.end());
  return names;
}

void put_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string pid_hex(std::uint32_t pid) {
  // Eight digits and the closing zero. A 32-bit id never needs more, and smaller ones are padded:
  // 1 becomes "00000001".
  char text[9];
  std::snprintf(text, sizeof text, "%08x", pid);
  return text;
}

// Both writers share one body; each case runs on both.
using Writer = bool (*)(const fs::path&, std::string_view, std::string_view);
// Reduces the detailed result to a bool so that both writers fit the one Writer type; tests that
// look at the failed step call replace_file themselves.
bool replace(const fs::path& dir, std::string_view name, std::string_view text) {
  return platform::replace_file(dir, name, text).has_value();
}
bool write_private(const fs::path& dir, std::string_view name, std::string_view text) {
  return platform::write_private_file(dir, name, text).has_value();
}
constexpr Writer kWriters[] = {&replace, &write_private};

TEST(PlatformReplaceFile, ReplacesTheFileWholeAndLeavesNoTemporary) {
  for (const Writer write : kWriters) {
    TempFolder folder;
    ASSERT_TRUE(platform::ensure_private_dir(folder.path()));
    ASSERT_TRUE(write(folder.path(), "index.json", "first, and longer"));
    // Shorter than the first text, so any remains of it would show.
    ASSERT_TRUE(write(folder.path(), "index.json", "second"));
    EXPECT_EQ(read_all(folder.path() / "index.json"), "second");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"index.json"});
  }
}

// What the replaced file held at each flush a replacement asked for.
struct Flushes {
  fs::path file;
  std::vector<std::string> seen;
};
// The observer below captures nothing and finds its record through this pointer, so only one
// FlushWatch may live at a time.
Flushes* watched_flushes = nullptr;

// Watches the flushes for one scope and puts the observer back to none.
class FlushWatch {
 public:
  explicit FlushWatch(const fs::path& file) : flushes_{file, {}} {
    // Set before the observer is installed and cleared after it is removed, so a flush never meets
    // a null pointer.
    watched_flushes = &flushes_;
    platform::set_flush_observer([] { watched_flushes->seen.push_back(read_all(watched_flushes->file)); });
  }
  ~FlushWatch() {
    platform::set_flush_observer(nullptr);
    watched_flushes = nullptr;
  }
  // A copy would keep a record of its own that the pointer does not name, and its destructor would
  // remove the observer while the first watch still needs it.
  FlushWatch(const FlushWatch&) = delete;
  FlushWatch& operator=(const FlushWatch&) = delete;

  const std::vector<std::string>& seen() const { return flushes_.seen; }

 private:
  Flushes flushes_;
};

TEST(PlatformReplaceFile, FlushesTheNewDataBeforeTheMoveAndTheFolderAfterIt) {
  // The data must reach the disk while the old file still has the name, or
  // a power cut after the move can leave an empty file in place of both.
  // Linux also flushes the folder once the new file is in place, so the move
  // itself survives; Windows writes the move through in the same call.
#ifdef _WIN32
  const std::vector<std::string> expected = {"old"};
#else
  const std::vector<std::string> expected = {"old", "new"};
#endif
  for (const Writer write : kWriters) {
    TempFolder folder;
    ASSERT_TRUE(platform::ensure_private_dir(folder.path()));
    ASSERT_TRUE(write(folder.path(), "index.json", "old"));
    // Begins after the first write, whose flushes would otherwise be recorded as well.
    const FlushWatch watch(folder.path() / "index.json");
    ASSERT_TRUE(write(folder.path(), "index.json", "new"));
    // The record holds what stood under the final name at each flush. On Linux the data flush
    // still sees "old" and the folder flush sees "new"; moving before flushing the data would put
    // "new" first.
    EXPECT_EQ(watch.seen(), expected);
  }
}

TEST(PlatformReplaceFile, AFailedMoveRemovesTheTemporaryAndSaysSo) {
  TempFolder folder;
  // A folder with content has the name, and a file cannot be moved over it. Writing the temporary
  // works, so the failure comes at the last step, when there is something to clean up.
  fs::create_directories(folder.path() / "index.json" / "inside");
  const auto replaced = platform::replace_file(folder.path(), "index.json", "text");
  ASSERT_FALSE(replaced.has_value());
  EXPECT_EQ(replaced.error().step, platform::ReplaceStep::Place);
  EXPECT_FALSE(replaced.error().error.message.empty());
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"index.json"});
}

TEST(PlatformReplaceFile, RefusesNamesOutsideTheFolder) {
  TempFolder folder;
  for (const std::string_view name : {"", ".", "..", "a/b"}) {
    const auto replaced = platform::replace_file(folder.path(), name, "text");
    ASSERT_FALSE(replaced.has_value()) << name;
    // Refused names are reported as a failure of the write step, and the check after the loop
    // shows that no temporary was made for them.
    EXPECT_EQ(replaced.error().step, platform::ReplaceStep::Write) << name;
  }
  EXPECT_TRUE(names_in(folder.path()).empty());
}

TEST(PlatformReplaceFile, RemovesOnlyTheTemporariesOfTheNameWhoseWriterHasEnded) {
  // Larger than any process id a system hands out, so never running.
  const std::string ended = "3fffffff";
  const std::string self = pid_hex(platform::current_process_id());
  struct Case {
    std::string name;
    bool removed;
  };
  // The refused names miss the pattern narrowly: a running writer, another file's name, seven or
  // nine digits at the end, upper case, something after ".tmp" or no leading dot. A looser match
  // would delete one of them and show up in the listing.
  std::vector<Case> cases = {
      {".index.json." + ended + "0123abcd.tmp", true},
      // Left by an earlier build that wrote sixteen random digits.
      {".index.json.9a3c44e10123abcd.tmp", true},
      {".index.json." + self + "0123abcd.tmp", false},
      {".library.json." + ended + "0123abcd.tmp", false},
      {".index.json." + ended + "0123abc.tmp", false},
      {".index.json." + ended + "0123abcde.tmp", false},
      {".index.json." + ended + "FEDCBA98.tmp", false},
      {".index.json." + ended + "0123abcd.tmp.keep", false},
      {"index.json." + ended + "0123abcd.tmp", false},
      {"index.json.tmp", false},
  };
#ifndef _WIN32
  // init, running in every pid namespace.
  cases.push_back({".index.json." + pid_hex(1) + "0123abcd.tmp", false});
#endif
  for (const Writer write : kWriters) {
    TempFolder folder;
    ASSERT_TRUE(platform::ensure_private_dir(folder.path()));
    for (const Case& c : cases) put_text(folder.path() / c.name, "left behind");
    // A folder is never taken for a temporary.
    const std::string folder_name = ".index.json." + ended + "00000000.tmp";
    // The name fits the pattern and its writer has ended, so nothing but its being a folder spares
    // it.
    fs::create_directory(folder.path() / folder_name);
    // There is no separate call for the clean-up: an ordinary write of index.json does it.
    ASSERT_TRUE(write(folder.path(), "index.json", "new"));
    std::vector<std::string> expected = {"index.json", folder_name};
    for (const Case& c : cases) {
      if (!c.removed) expected.push_back(c.name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(folder.path()), expected);
  }
}

TEST(PlatformReplaceFile, ATemporaryOfANameTooLongToFollowIsCutToFit) {
  TempFolder folder;
  // 255 bytes, the longest file name: the temporary's copy of it is cut at a
  // character boundary, so its stale copies are still found.
  std::string name;
  for (int i = 0; i < 127; ++i) name += "\u00e9";
  name += 'a';
  // 127 letters of two bytes each and one "a": 254 + 1 = 255.
  ASSERT_EQ(name.size(), 255u);
  // "." + the name cut to 233 bytes, which ends inside a letter: back to 232.
  const std::string stale = "." + name.substr(0, 232) + ".3fffffff00000000.tmp";
  // Two dots, sixteen digits and ".tmp" take 22 bytes and leave 255 - 22 = 233 for the name. That
  // is odd, so it would split a two-byte letter; 232 bytes hold 116 whole ones, and 232 + 22 =
  // 254.
  ASSERT_EQ(stale.size(), 254u);
  put_text(folder.path() / platform::path_from_utf8(stale), "left behind");
  ASSERT_TRUE(platform::replace_file(folder.path(), name, "new"));
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{name});
}

#ifndef _WIN32
TEST(PlatformReplaceFile, AFailedWriteLeavesTheOldFileWholeAndNoTemporary) {
  for (const Writer write : kWriters) {
    TempFolder folder;
    ASSERT_TRUE(platform::ensure_private_dir(folder.path()));
    ASSERT_TRUE(write(folder.path(), "index.json", "the old text"));
    {
      // The limit binds the whole process, so the old text is written before it starts, and the
      // block ends it before the later checks and the next pass.
      const platform::testing::FileSizeLimit full_disk(4);
      const auto replaced = platform::replace_file(folder.path(), "index.json", "a new text longer than four bytes");
      ASSERT_FALSE(replaced.has_value());
      // Failing at the write, before the move, is what keeps the old file untouched.
      EXPECT_EQ(replaced.error().step, platform::ReplaceStep::Write);
      EXPECT_EQ(replaced.error().error.code, EFBIG);
      // The same failure through the writer of this pass, which brings write_private_file under
      // the test too.
      EXPECT_FALSE(write(folder.path(), "index.json", "another new text"));
    }
    EXPECT_EQ(read_all(folder.path() / "index.json"), "the old text");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"index.json"});
  }
}

TEST(PlatformReplaceFile, AWriterKilledMidWriteLeavesATemporaryTheNextWriteRemoves) {
  TempFolder folder;
  put_text(folder.path() / "index.json", "the old text");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The kernel ends the writer at the write that crosses the limit, as a
    // kill would: no clean-up runs.
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    // Nothing here ignores SIGXFSZ, as FileSizeLimit does, so crossing the four bytes ends the
    // child by its default action instead of returning EFBIG.
    rlimit limit{4, 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    (void)platform::replace_file(folder.path(), "index.json", "a new text longer than four bytes");
    ::_exit(0);
  }
  int status = 0;
  // Also frees the child's id. As an unreaped zombie it could still count as running, and the last
  // write below would then keep its temporary.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that got as far as _exit(0) was not killed in the middle of writing, and the rest
  // would prove nothing.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  // The crashed writer's temporary, named after its process.
  const auto left = names_in(folder.path());
  ASSERT_EQ(left.size(), 2u);
  // The temporary starts with a dot and sorts before "index.json", so it is left[0].
  EXPECT_EQ(left[1], "index.json");
  const std::string prefix = ".index.json." + pid_hex(static_cast<std::uint32_t>(child));
  // After the prefix come eight random digits and the four characters of ".tmp", hence 12.
  EXPECT_TRUE(left[0].starts_with(prefix) && left[0].ends_with(".tmp") && left[0].size() == prefix.size() + 12)
      << left[0];
  EXPECT_EQ(read_all(folder.path() / "index.json"), "the old text");
  // The writer named in the leftover has ended and been reaped, so this write removes it along
  // with its own work.
  ASSERT_TRUE(platform::replace_file(folder.path(), "index.json", "new"));
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"index.json"});
}
#endif

}  // namespace
