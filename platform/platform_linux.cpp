// Linux implementation of platform.h.

#include "platform/platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include "platform/temporary_files.h"

namespace platform {
namespace {

// strerror_r is the GNU variant (returning char*) under glibc's default
// feature macros and the XSI one (returning int) elsewhere; these overloads
// accept either.
[[maybe_unused]] const char* strerror_text(int rc, const char* buffer) {
  return rc == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* strerror_text(const char* text, const char*) { return text; }

OsError os_error(int code) {
  char buffer[256] = {};
  const char* text = strerror_text(strerror_r(code, buffer, sizeof buffer), buffer);
  return OsError{code, text != nullptr ? std::string(text) : "error " + std::to_string(code)};
}

bool is_absolute(const std::optional<std::string>& value) {
  return value && !value->empty() && value->front() == '/';
}

std::optional<std::string> home_dir() {
  if (auto home = env_var("HOME"); is_absolute(home)) return home;

  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    std::optional<std::string> dir(found->pw_dir);
    if (!is_absolute(dir)) return std::nullopt;
    return dir;
  }
}

// mkdir -p with mode 0700 for each folder made. Folders that already exist
// keep their mode: they belong to the user, who chose it.
bool make_private_dirs(const std::filesystem::path& dir) {
  std::filesystem::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    if (mkdir(prefix.c_str(), 0700) == 0) continue;
    // Some file systems report EACCES or EROFS before EEXIST; what counts is
    // whether a folder is there.
    struct stat info{};
    if (stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  }
  return true;
}

int open_file(const std::filesystem::path& path, int flags) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

std::expected<File, OsError> open_with(const std::filesystem::path& path, int flags) {
  const int fd = open_file(path, flags);
  if (fd < 0) return std::unexpected(os_error(errno));
  return File(static_cast<std::intptr_t>(fd));
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view utf8) {
  // Linux paths are bytes; char8_t is taken only so both systems share the
  // same conversion contract.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

std::optional<std::string> env_var(std::string_view name) {
  const std::string key(name);
  // A name holding '=' or NUL would read a different variable.
  if (key.empty() || key.find_first_of(std::string_view("=\0", 2)) != std::string::npos) {
    return std::nullopt;
  }
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::filesystem::path temp_dir() {
  std::error_code error;
  auto dir = std::filesystem::temp_directory_path(error);
  if (error) return std::filesystem::path("/tmp");
  return dir;
}

std::optional<std::filesystem::path> user_fallback_base_dir() {
  std::filesystem::path dir;
  if (auto state = env_var("XDG_STATE_HOME"); is_absolute(state)) {
    dir = *state;
  } else if (auto home = home_dir()) {
    dir = std::filesystem::path(*home) / ".local" / "state";
  } else {
    return std::nullopt;
  }
  if (!make_private_dirs(dir)) return std::nullopt;
  return dir;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(getpid()); }

bool process_alive(std::uint32_t pid) {
  // As a pid_t these would be 0 or negative, and kill() would then signal a
  // whole process group instead of testing one process.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void set_current_thread_name(std::string_view name) {
  constexpr std::size_t kMaxNameBytes = 15;  // the kernel's 16 bytes less the NUL
  name = name.substr(0, name.find('\0'));
  if (name.size() > kMaxNameBytes) {
    std::size_t cut = kMaxNameBytes;
    // Back off to the start of the UTF-8 character the cut falls into.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  const std::string text(name);
  pthread_setname_np(pthread_self(), text.c_str());
}

bool make_current_thread_background() {
  const sched_param param{};
  return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
}

std::optional<int> thread_dpi_awareness() { return std::nullopt; }

void* ui_pump_window(void (*)()) { return nullptr; }

void wake_ui_pump(void*) {}

void exit_with_code_on_crash(int) {}

void pin_current_module() {}

void return_free_heap() { malloc_trim(0); }

std::expected<LoadedLibrary, OsError> load_library(const std::filesystem::path& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return std::unexpected(OsError{0, why != nullptr ? why : "dlopen failed"});
  }
  return LoadedLibrary{handle};
}

void* library_symbol(const LoadedLibrary& library, const char* name) { return dlsym(library.handle, name); }

std::optional<std::filesystem::path> module_file_path() {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&module_file_path), &info,
              reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      map == nullptr) {
    return std::nullopt;
  }
  // For the main program the loader reports argv[0], which may be relative
  // to a folder we have since left or a bare name found on PATH.
  const bool main_program = map->l_prev == nullptr;
  const char* name = main_program ? "/proc/self/exe" : info.dli_fname;
  if (name == nullptr || *name == '\0') return std::nullopt;
  std::error_code error;
  auto path = std::filesystem::canonical(name, error);
  if (error) return std::nullopt;
  return path;
}

void random_bytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const ssize_t got = getrandom(out.data(), out.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "fatal: the system random generator failed (%s)\n",
                   os_error(errno).message.c_str());
      std::abort();
    }
    out = out.subspan(static_cast<std::size_t>(got));
  }
}

std::expected<std::size_t, OsError> File::write_some(std::span<const std::uint8_t> bytes) {
  if (!is_open()) return std::unexpected(os_error(EBADF));
  if (bytes.empty()) return 0;
  for (;;) {
    const ssize_t written = ::write(static_cast<int>(native_), bytes.data(), bytes.size());
    if (written >= 0) return static_cast<std::size_t>(written);
    if (errno != EINTR) return std::unexpected(os_error(errno));
  }
}

void File::close() {
  if (!is_open()) return;
  // No retry on EINTR: Linux has released the descriptor by then, and a
  // second close could hit one another thread has just opened.
  ::close(static_cast<int>(native_));
  native_ = -1;
}

std::expected<std::size_t, OsError> File::read_some(std::span<std::uint8_t> out) {
  if (!is_open()) return std::unexpected(os_error(EBADF));
  if (out.empty()) return 0;
  // Linux moves at most about 2 GiB a call anyway.
  const std::size_t chunk = std::min<std::size_t>(out.size(), std::size_t{1} << 30);
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(native_), out.data(), chunk);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(os_error(errno));
  }
}

std::expected<void, OsError> File::seek(std::uint64_t offset) {
  if (!is_open()) return std::unexpected(os_error(EBADF));
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return std::unexpected(os_error(EINVAL));
  }
  if (::lseek(static_cast<int>(native_), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return std::unexpected(os_error(errno));
  }
  return {};
}

std::expected<std::uint64_t, OsError> File::size() const {
  if (!is_open()) return std::unexpected(os_error(EBADF));
  struct stat info{};
  if (::fstat(static_cast<int>(native_), &info) != 0) return std::unexpected(os_error(errno));
  return static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
}

std::expected<File, OsError> open_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK lets a FIFO without a writer open at once instead of waiting
  // for one; O_NOCTTY keeps a terminal from becoming ours.
  const int fd = open_file(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(os_error(errno));
  File file(static_cast<std::intptr_t>(fd));
  struct stat info{};
  if (::fstat(fd, &info) != 0) return std::unexpected(os_error(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(OsError{0, std::string(kNotRegularFile)});
  // Reads of a regular file never wait on O_NONBLOCK's account, but clear it
  // so the descriptor behaves as any other.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(os_error(errno));
  return file;
}

std::expected<File, OsError> open_append(const std::filesystem::path& path) {
  return open_with(path, O_WRONLY | O_APPEND | O_CREAT);
}

std::expected<File, OsError> create_file(const std::filesystem::path& path) {
  return open_with(path, O_WRONLY | O_CREAT | O_TRUNC);
}

std::expected<File, OsError> create_new_file(const std::filesystem::path& path) {
  return open_with(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
}


std::optional<std::vector<FolderItem>> list_folder(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  const int dir_fd = ::dirfd(dir);
  std::vector<FolderItem> items;
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(dir);
    if (item == nullptr) break;  // the end, or a read error: what was read stands
    const std::string_view name(item->d_name);
    if (name == "." || name == "..") continue;
    // lstat's view: a link is reported as itself, so the walk never follows
    // one into another tree.
    struct stat info{};
    if (::fstatat(dir_fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    FolderItem out;
    out.name = std::filesystem::path(std::string(name));
    out.is_link = S_ISLNK(info.st_mode);
    out.is_folder = S_ISDIR(info.st_mode);
    out.size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    out.last_write_seconds = static_cast<std::uint64_t>(std::max<time_t>(info.st_mtim.tv_sec, 0));
    // What an open of the item reaches: the link's target, when there is
    // one to read.
    struct stat reached = info;
    const bool readable = !out.is_link || ::fstatat(dir_fd, item->d_name, &reached, 0) == 0;
    if (readable && S_ISREG(reached.st_mode)) {
      out.is_file = true;
      out.file_size = static_cast<std::uint64_t>(std::max<off_t>(reached.st_size, 0));
      out.file_last_write_seconds = static_cast<std::uint64_t>(std::max<time_t>(reached.st_mtim.tv_sec, 0));
    }
    items.push_back(std::move(out));
  }
  ::closedir(dir);
  return items;
}

namespace {

// A descriptor that closes itself.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens the folder itself, never what a link there points to, and checks
// that it is the user's own and closed to others (tightening it when it is
// not). The checks run on the open folder, so the folder cannot be swapped
// between them and the use of the descriptor.
std::expected<int, OsError> open_private_dir(const std::filesystem::path& dir) {
  int fd = -1;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(os_error(errno));
  struct stat info{};
  if (::fstat(fd, &info) != 0) {
    const int code = errno;
    ::close(fd);
    return std::unexpected(os_error(code));
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    return std::unexpected(OsError{EPERM, "not a folder of the current user"});
  }
  if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    const int code = errno;
    ::close(fd);
    return std::unexpected(os_error(code));
  }
  return fd;
}

std::expected<int, OsError> open_dir(const std::filesystem::path& dir) {
  int fd = -1;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(os_error(errno));
  return fd;
}

// fsync, told to the flush observer; errno is the flush's own.
int flush_to_disk(int fd) {
  const int flushed = ::fsync(fd);
  const int code = errno;
  detail::flushed();
  errno = code;
  return flushed;
}

std::unexpected<ReplaceError> replace_failure(ReplaceStep step, int code) {
  return std::unexpected(ReplaceError{step, os_error(code)});
}

// The body of replace_file, in a folder already opened (and checked, for a
// private file); `mode` is the temporary's.
std::expected<void, ReplaceError> replace_in(const Fd& folder, const std::filesystem::path& dir,
                                             std::string_view name, std::string_view text, mode_t mode) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return std::unexpected(ReplaceError{ReplaceStep::Write, OsError{EINVAL, "bad file name"}});
  }
  detail::remove_stale_temporaries(dir, name, [&](const std::filesystem::path& stale) {
    ::unlinkat(folder.fd, stale.c_str(), 0);
  });
  // A name drawn twice is passed over: O_EXCL refuses it.
  constexpr int kAttempts = 8;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < kAttempts && fd < 0; ++attempt) {
    temporary = detail::replacement_temporary_name(name);
    do {
      fd = ::openat(folder.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return replace_failure(ReplaceStep::Write, errno);
  File file(static_cast<std::intptr_t>(fd));
  auto written = file.write_all(text);
  // The data must be on the disk before the name points at it, or a power
  // cut after the move can leave an empty file in place of both versions.
  if (written && flush_to_disk(fd) != 0) written = std::unexpected(os_error(errno));
  file.close();
  if (!written) {
    ::unlinkat(folder.fd, temporary.c_str(), 0);
    return std::unexpected(ReplaceError{ReplaceStep::Write, std::move(written.error())});
  }
  const std::string final_name(name);
  if (::renameat(folder.fd, temporary.c_str(), folder.fd, final_name.c_str()) != 0) {
    const int code = errno;
    ::unlinkat(folder.fd, temporary.c_str(), 0);
    return replace_failure(ReplaceStep::Place, code);
  }
  // The move itself lives in the folder. The new file is in place whatever
  // this answers, so a failure here is no failure of the write.
  flush_to_disk(folder.fd);
  return {};
}

}  // namespace

std::expected<void, OsError> ensure_private_dir(const std::filesystem::path& dir) {
  if (!make_private_dirs(dir)) return std::unexpected(OsError{ENOTDIR, "the folder cannot be made"});
  auto fd = open_private_dir(dir);
  if (!fd) return std::unexpected(fd.error());
  ::close(*fd);
  return {};
}

std::expected<void, ReplaceError> replace_file(const std::filesystem::path& dir, std::string_view name,
                                               std::string_view text) {
  auto opened = open_dir(dir);
  if (!opened) return std::unexpected(ReplaceError{ReplaceStep::Write, opened.error()});
  const Fd folder(*opened);
  return replace_in(folder, dir, name, text, 0644);
}

std::expected<void, OsError> write_private_file(const std::filesystem::path& dir, std::string_view name,
                                                std::string_view text) {
  auto opened = open_private_dir(dir);
  if (!opened) return std::unexpected(opened.error());
  const Fd folder(*opened);
  auto replaced = replace_in(folder, dir, name, text, 0600);
  if (!replaced) return std::unexpected(std::move(replaced.error().error));
  return {};
}

}  // namespace platform
