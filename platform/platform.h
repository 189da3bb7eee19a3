#pragma once
// The one place where the program meets the operating system. Everything
// behind these declarations has a Windows and a Linux implementation; the
// rest of the code base stays portable.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Plug-in hosts on Windows speak COM: interface ids in COM byte order and
// HRESULT result codes. Elsewhere they use the plain layout and small codes.
#if defined(_WIN32)
inline constexpr bool kComBinaryInterface = true;
#else
inline constexpr bool kComBinaryInterface = false;
#endif

// The kind of parent window a host hands a plug-in's editor view: a Win32
// window handle on Windows, an X11 window for the embedding protocol on
// Linux. A view accepts only this one.
#if defined(_WIN32)
inline constexpr std::string_view kNativeViewType = "HWND";
#else
inline constexpr std::string_view kNativeViewType = "X11EmbedWindowID";
#endif

// An operating-system error: its code and the system's text for it.
struct OsError {
  int code = 0;          // errno on Linux, GetLastError() on Windows
  std::string message;   // UTF-8
};

// ---- text and paths -------------------------------------------------------

// Paths are converted from and to UTF-8 explicitly: a plain std::string
// would go through the ANSI code page on Windows.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

// ---- environment ----------------------------------------------------------

// The value of an environment variable, UTF-8; none when it is not set.
std::optional<std::string> env_var(std::string_view name);

// The system's temporary folder.
std::filesystem::path temp_dir();

// The folder per-user data goes into when LOCALAPPDATA is not set.
// Windows: the temporary folder, which is per user there. Linux: the user's
// private state folder ($XDG_STATE_HOME when absolute, else ~/.local/state),
// created with mode 0700 when missing; never a folder shared between users.
// None when no such folder can be found or made.
std::optional<std::filesystem::path> user_fallback_base_dir();

// ---- processes, threads, modules ------------------------------------------

std::uint32_t current_process_id();

// True while a process with this id exists, including one of another user
// that we may not open; false for an ended or invalid id.
bool process_alive(std::uint32_t pid);

// Names the calling thread for debuggers and profilers (cut to 15 bytes on
// Linux, the kernel's limit).
void set_current_thread_name(std::string_view name);

// Lets the calling thread run only when the machine has nothing else to
// run (SCHED_IDLE on Linux, the idle priority on Windows): for work no one
// waits on, so that it never takes a core from an instance starting up or
// from the audio thread. False when the system refused.
bool make_current_thread_background();

// The DPI awareness of the calling thread: 0 unaware, 1 system aware,
// 2 per-monitor aware; none when it cannot be read (and always on Linux).
std::optional<int> thread_dpi_awareness();

// The calling thread's message-only window that wakes the UI job queue:
// created on first use (one per thread); the private message it receives
// runs `on_wake` on that thread. Null on platforms without one (Linux,
// where the host's run loop drives the queue instead).
void* ui_pump_window(void (*on_wake)());
// Posts the private wake-up message to a pump window; never blocks.
void wake_ui_pump(void* window);

// For programs that host plug-ins: a crash anywhere in the process ends it
// with this exit code. Windows (and wine) may otherwise report a crashed
// program as having exited with 0; on Linux the signal already shows.
void exit_with_code_on_crash(int code);

// Keeps the module this code is linked into loaded until the process ends:
// threads it started must never outlive its code. The Linux build links
// with -z nodelete, which does the same at load.
void pin_current_module();

// Hands the heap's free memory back to the system where the allocator keeps
// it (glibc keeps large freed blocks in its arenas once it has seen a few);
// Windows' heap returns it by itself. Takes milliseconds on a big heap:
// never on the audio thread.
void return_free_heap();

// A dynamic library loaded by path, for programs that host plug-ins.
struct LoadedLibrary {
  void* handle = nullptr;
};
std::expected<LoadedLibrary, OsError> load_library(const std::filesystem::path& path);
// The address of an exported symbol, or null.
void* library_symbol(const LoadedLibrary& library, const char* name);

// The full path of the module (DLL or shared object) this code is linked
// into; none on failure or when the name would be cut.
std::optional<std::filesystem::path> module_file_path();

// ---- randomness ------------------------------------------------------------

// Fills the buffer from the operating system's cryptographic generator.
// A failure of that generator ends the process: no caller can go on safely.
void random_bytes(std::span<std::uint8_t> out);

// ---- files -----------------------------------------------------------------

// An open file: for writing (open_append, create_file) or reading
// (open_regular_file). Move-only; closes itself.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const;

  // One write call: the number of bytes the system accepted (possibly fewer
  // than given). Interrupted calls are retried.
  std::expected<std::size_t, OsError> write_some(std::span<const std::uint8_t> bytes);
  std::expected<std::size_t, OsError> write_some(std::string_view text);

  // Writes everything or fails; a write that accepts no bytes is a failure.
  std::expected<void, OsError> write_all(std::string_view text);

  // One read call: the number of bytes read, 0 at the end of the file.
  // Interrupted calls are retried.
  std::expected<std::size_t, OsError> read_some(std::span<std::uint8_t> out);
  // Moves the read position to this many bytes from the start; beyond the
  // end is allowed (reads then give 0).
  std::expected<void, OsError> seek(std::uint64_t offset);
  // The length in bytes.
  std::expected<std::uint64_t, OsError> size() const;

  void close();

  // Implementation detail: the native handle (a HANDLE or a file descriptor).
  explicit File(std::intptr_t native) : native_(native) {}

 private:
  std::intptr_t native_ = -1;
};

// Opens a file for appending, creating it when missing.
std::expected<File, OsError> open_append(const std::filesystem::path& path);

// Opens a file for writing, creating or truncating it, and lets others read,
// write and delete it while it is open (share mode 7 on Windows).
std::expected<File, OsError> create_file(const std::filesystem::path& path);

// Opens a new file for writing; fails when anything, a link included, is
// already there, so two writers can never share the file. Others may read,
// write and delete it while it is open.
std::expected<File, OsError> create_new_file(const std::filesystem::path& path);

// What open_regular_file says of a folder, pipe, device or socket.
inline constexpr std::string_view kNotRegularFile = "not a regular file";

// Opens a regular file for reading without blocking on what the path names:
// a named pipe with no writer, a device or a folder fails at once with
// kNotRegularFile (code 0) instead of stalling the caller. Others may read,
// write and delete the file while it is open.
std::expected<File, OsError> open_regular_file(const std::filesystem::path& path);

// ---- folder listings -------------------------------------------------------

// One item of a folder listing, read from the listing itself (no file is
// opened).
struct FolderItem {
  std::filesystem::path name;  // the item's own name, no folder
  bool is_folder = false;      // a real folder; never set for a link
  // A symbolic link (Linux), or a reparse point whose tag carries the
  // name-surrogate bit (Windows: symbolic links, junctions).
  bool is_link = false;
  std::uint64_t size = 0;
  // Whole seconds since 1970-01-01 00:00 UTC, the fraction dropped; 0 for
  // an earlier time.
  std::uint64_t last_write_seconds = 0;
  // A regular file, or a link that leads to one (read through the link, as
  // an open would); then `file_size` and `file_last_write_seconds` are that
  // file's, where `size` and `last_write_seconds` stay the link's own.
  bool is_file = false;
  std::uint64_t file_size = 0;
  std::uint64_t file_last_write_seconds = 0;
};

// The items of `folder` other than "." and "..", in the system's order;
// items that cannot be read are left out. None when the folder cannot be
// listed.
std::optional<std::vector<FolderItem>> list_folder(const std::filesystem::path& folder);

// The whole of a regular file (opened as open_regular_file opens it); none
// when it cannot be opened or read to its end.
std::optional<std::string> read_whole_regular_file(const std::filesystem::path& path);

// ---- private folders and files --------------------------------------------

// Makes `dir` a folder that only the current user may enter, creating it
// and its missing parents (those made private too). Linux: the folder
// itself must be a real folder (no symbolic link) owned by the user; one
// that others may read or enter is tightened to mode 0700. Windows: it must
// be a real folder, no reparse point. An error when it is none of that.
std::expected<void, OsError> ensure_private_dir(const std::filesystem::path& dir);

// Which step of a replacement failed: writing the temporary file (the old
// file is untouched) or moving it over the old one.
enum class ReplaceStep { Write, Place };

struct ReplaceError {
  ReplaceStep step = ReplaceStep::Write;
  OsError error;
};

// Writes `text` into `dir`/`name` so that no reader ever sees a partial file
// and neither a crash nor a power cut loses the old or the new one: the text
// goes into a new file under a temporary name (created exclusively, never
// through a link), is flushed to the disk, and is then moved over `name`
// (on Linux the folder is flushed as well). A failure at either step
// removes the temporary file. Before writing, the temporaries of `name` that
// an ended process left behind are removed; those of a process still
// running are left alone.
//
// Temporaries are named "." + name + "." + 16 lower-case hex digits + ".tmp",
// the first eight digits the writer's process id; a name too long for that
// to fit in 255 bytes is cut at a character boundary.
std::expected<void, ReplaceError> replace_file(const std::filesystem::path& dir, std::string_view name,
                                               std::string_view text);

// replace_file for files no one but the current user may read: the
// temporary is made with mode 0600 on Linux, and the folder must pass
// ensure_private_dir's checks (no link, the user's own, closed to others).
std::expected<void, OsError> write_private_file(const std::filesystem::path& dir, std::string_view name,
                                                std::string_view text);

// Called on the writing thread after each flush to the disk that
// replace_file and write_private_file ask for (the new file's data before
// its move, and on Linux the folder after it), whether or not the flush
// succeeded; none by default. No outcome a caller can see shows that a
// flush is missing until the power fails, so tests watch them here.
using FlushObserver = void (*)();
void set_flush_observer(FlushObserver observer);

}  // namespace platform
