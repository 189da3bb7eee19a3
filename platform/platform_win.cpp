// Windows implementation of platform.h. Only wide-character APIs are used:
// the ANSI ones would pass every string through the user's code page.

#include "platform/platform.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/temporary_files.h"

namespace platform {
namespace {

// GetProcAddress gives a FARPROC; going through void(*)() is the cast GCC
// accepts without -Wcast-function-type complaints.
template <class Fn>
Fn system_function(const wchar_t* module_name, const char* name) {
  HMODULE module = GetModuleHandleW(module_name);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Neither conversion asks for strict checking: ill-formed input becomes
// U+FFFD, which is better for names and messages than losing them whole.
std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty() || wide.size() > INT_MAX) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

OsError os_error(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length > 0 && buffer != nullptr) {
    message = to_utf8(std::wstring_view(buffer, length));
    // System messages end in CR LF, which would break a log line.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
      message.pop_back();
    }
  }
  if (buffer != nullptr) LocalFree(buffer);
  if (message.empty()) message = "error " + std::to_string(code);
  return OsError{static_cast<int>(code), std::move(message)};
}

HANDLE handle_of(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

std::expected<File, OsError> open_with(const std::filesystem::path& path, DWORD access,
                                       DWORD disposition) {
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE handle = CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(os_error(GetLastError()));
  return File(reinterpret_cast<std::intptr_t>(handle));
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view utf8) {
  try {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
  } catch (const std::exception&) {
    // The library refuses ill-formed UTF-8; keep the name with U+FFFD
    // instead of letting the exception out.
    return std::filesystem::path(to_wide(utf8));
  }
}

std::string path_to_utf8(const std::filesystem::path& path) {
  try {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  } catch (const std::exception&) {
    // Windows names may hold unpaired surrogates, which UTF-8 cannot carry.
    return to_utf8(path.native());
  }
}

std::optional<std::string> env_var(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  const std::wstring key = to_wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(key.c_str(), value.data(),
                                                 static_cast<DWORD>(value.size()));
    if (length == 0) {
      // 0 is also the length of a variable set to the empty string.
      if (GetLastError() == ERROR_SUCCESS) return std::string();
      return std::nullopt;
    }
    if (length < value.size()) {
      value.resize(length);
      return to_utf8(value);
    }
    value.resize(length);  // the size needed, terminator included
  }
}

std::filesystem::path temp_dir() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return std::filesystem::path(L"C:\\Windows\\Temp");
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length);
  }
  // Drop the trailing separator so that the result names the folder itself,
  // but keep the one of a drive root.
  if (buffer.size() > 3 && (buffer.back() == L'\\' || buffer.back() == L'/')) buffer.pop_back();
  return std::filesystem::path(buffer);
}

std::optional<std::filesystem::path> user_fallback_base_dir() { return temp_dir(); }

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

bool process_alive(std::uint32_t pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process != nullptr) {
    CloseHandle(process);
    return true;
  }
  // A process of another user, or a protected one, exists but will not open.
  return GetLastError() == ERROR_ACCESS_DENIED;
}

void set_current_thread_name(std::string_view name) {
  // Windows 10 1607 and later only.
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description =
      system_function<SetThreadDescriptionFn>(L"kernel32.dll", "SetThreadDescription");
  if (set_description == nullptr) return;
  const std::wstring wide = to_wide(name.substr(0, name.find('\0')));
  set_description(GetCurrentThread(), wide.c_str());
}

bool make_current_thread_background() {
  return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE) != 0;
}

std::optional<int> thread_dpi_awareness() {
  // Only looked up, never loaded: a process without user32 has no windows
  // whose scaling would matter, and loading it would change the process.
  using GetContextFn = DPI_AWARENESS_CONTEXT(WINAPI*)();
  using GetAwarenessFn = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
  const auto get_context = system_function<GetContextFn>(L"user32.dll", "GetThreadDpiAwarenessContext");
  const auto get_awareness =
      system_function<GetAwarenessFn>(L"user32.dll", "GetAwarenessFromDpiAwarenessContext");
  if (get_context == nullptr || get_awareness == nullptr) return std::nullopt;
  const int awareness = static_cast<int>(get_awareness(get_context()));
  if (awareness < 0 || awareness > 2) return std::nullopt;  // -1 is DPI_AWARENESS_INVALID
  return awareness;
}

namespace {

constexpr UINT kUiPumpWake = WM_APP + 1;
std::atomic<void (*)()> g_ui_pump_wake{nullptr};

LRESULT CALLBACK ui_pump_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kUiPumpWake) return DefWindowProcW(window, message, wparam, lparam);
  if (auto* wake = g_ui_pump_wake.load(std::memory_order_acquire)) wake();
  return 0;
}

std::atomic<int> g_crash_exit_code{1};

LONG WINAPI exit_on_crash(EXCEPTION_POINTERS*) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(g_crash_exit_code.load()));
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void exit_with_code_on_crash(int code) {
  g_crash_exit_code.store(code);
  SetUnhandledExceptionFilter(exit_on_crash);
}

void* ui_pump_window(void (*on_wake)()) {
  g_ui_pump_wake.store(on_wake, std::memory_order_release);
  thread_local HWND window = nullptr;
  if (window != nullptr) return window;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = ui_pump_wndproc;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"TrelkHostUiPump";
  RegisterClassW(&window_class);  // fails harmlessly when the class exists
  window = CreateWindowExW(0, L"TrelkHostUiPump", L"TrelkHostUiPump", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           instance, nullptr);
  return window;
}

void wake_ui_pump(void* window) {
  if (window != nullptr) PostMessageW(static_cast<HWND>(window), kUiPumpWake, 0, 0);
}

void pin_current_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&pin_current_module), &module);
}

void return_free_heap() {}

std::expected<LoadedLibrary, OsError> load_library(const std::filesystem::path& path) {
  HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) return std::unexpected(os_error(GetLastError()));
  return LoadedLibrary{reinterpret_cast<void*>(module)};
}

void* library_symbol(const LoadedLibrary& library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library.handle), name));
}

std::optional<std::filesystem::path> module_file_path() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&module_file_path), &module)) {
    return std::nullopt;
  }
  // The longest path Windows can hand out; a result that fills the buffer
  // has been cut.
  constexpr DWORD kBufferUnits = 32768;
  std::wstring buffer(kBufferUnits, L'\0');
  const DWORD length = GetModuleFileNameW(module, buffer.data(), kBufferUnits);
  if (length == 0 || length > kBufferUnits - 1) return std::nullopt;
  buffer.resize(length);
  return std::filesystem::path(buffer);
}

void random_bytes(std::span<std::uint8_t> out) {
  // ProcessPrng is what BCryptGenRandom ends up in on Windows 10 and later,
  // without its provider lookup, and it cannot fail. Loaded from System32
  // only, so that no planted DLL beside the host is picked up.
  using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);
  static const ProcessPrngFn process_prng = [] {
    HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return ProcessPrngFn{nullptr};
    return reinterpret_cast<ProcessPrngFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "ProcessPrng")));
  }();

  if (out.empty()) return;
  if (process_prng != nullptr && process_prng(out.data(), out.size())) return;

  while (!out.empty()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size(), ULONG_MAX));
    const NTSTATUS status =
        BCryptGenRandom(nullptr, out.data(), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      std::fprintf(stderr, "fatal: the system random generator failed (status 0x%08lx)\n",
                   static_cast<unsigned long>(status));
      std::abort();
    }
    out = out.subspan(chunk);
  }
}

std::expected<std::size_t, OsError> File::write_some(std::span<const std::uint8_t> bytes) {
  if (!is_open()) return std::unexpected(os_error(ERROR_INVALID_HANDLE));
  if (bytes.empty()) return 0;
  // WriteFile takes a DWORD; a shorter write is within write_some's contract.
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
  DWORD written = 0;
  if (!WriteFile(handle_of(native_), bytes.data(), chunk, &written, nullptr)) {
    return std::unexpected(os_error(GetLastError()));
  }
  return static_cast<std::size_t>(written);
}

void File::close() {
  if (!is_open()) return;
  CloseHandle(handle_of(native_));
  native_ = -1;
}

std::expected<std::size_t, OsError> File::read_some(std::span<std::uint8_t> out) {
  if (!is_open()) return std::unexpected(os_error(ERROR_INVALID_HANDLE));
  if (out.empty()) return 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 30));
  DWORD got = 0;
  if (!ReadFile(handle_of(native_), out.data(), chunk, &got, nullptr)) {
    return std::unexpected(os_error(GetLastError()));
  }
  return static_cast<std::size_t>(got);
}

std::expected<void, OsError> File::seek(std::uint64_t offset) {
  if (!is_open()) return std::unexpected(os_error(ERROR_INVALID_HANDLE));
  if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return std::unexpected(os_error(ERROR_NEGATIVE_SEEK));
  LARGE_INTEGER distance{};
  distance.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(handle_of(native_), distance, nullptr, FILE_BEGIN)) {
    return std::unexpected(os_error(GetLastError()));
  }
  return {};
}

std::expected<std::uint64_t, OsError> File::size() const {
  if (!is_open()) return std::unexpected(os_error(ERROR_INVALID_HANDLE));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_of(native_), &size)) return std::unexpected(os_error(GetLastError()));
  return static_cast<std::uint64_t>(std::max<LONGLONG>(size.QuadPart, 0));
}

std::expected<File, OsError> open_regular_file(const std::filesystem::path& path) {
  // A folder would not open without backup semantics, and the system's
  // "access denied" would hide what is wrong; devices are told apart here
  // before anything opens them.
  // Names the system does not answer for (CON, pipes) are left to the file
  // type below.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return std::unexpected(OsError{0, std::string(kNotRegularFile)});
  }
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(os_error(GetLastError()));
  File file(reinterpret_cast<std::intptr_t>(handle));
  // Pipes and character devices also answer to file names (\\.\pipe\...,
  // CON); only a disk file is read.
  if (GetFileType(handle) != FILE_TYPE_DISK) return std::unexpected(OsError{0, std::string(kNotRegularFile)});
  return file;
}

std::expected<File, OsError> open_append(const std::filesystem::path& path) {
  return open_with(path, FILE_APPEND_DATA, OPEN_ALWAYS);
}

std::expected<File, OsError> create_file(const std::filesystem::path& path) {
  return open_with(path, GENERIC_WRITE, CREATE_ALWAYS);
}

std::expected<File, OsError> create_new_file(const std::filesystem::path& path) {
  return open_with(path, GENERIC_WRITE, CREATE_NEW);
}


namespace {

// FILETIME counts 100 ns steps from 1601-01-01; Unix time starts 11,644,473,600
// seconds later.
constexpr std::uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;
constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000ULL;
// The reparse tag bit that marks links and junctions (IsReparseTagNameSurrogate),
// as against placeholders of cloud files and the like, which are the items
// themselves.
constexpr DWORD kNameSurrogateBit = 0x20000000;

std::uint64_t unix_seconds(const FILETIME& time) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  if (ticks < kFileTimeUnixEpoch) return 0;
  return (ticks - kFileTimeUnixEpoch) / kFileTimeTicksPerSecond;
}

// Fills the item's file facts from what the link at `path` leads to, when
// that is a file (not a folder) that can be reached.
void read_link_target(const std::filesystem::path& path, FolderItem& item) {
  HANDLE target = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(target, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    item.is_file = true;
    item.file_size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    item.file_last_write_seconds = unix_seconds(info.ftLastWriteTime);
  }
  CloseHandle(target);
}

}  // namespace

std::optional<std::vector<FolderItem>> list_folder(const std::filesystem::path& folder) {
  const std::filesystem::path pattern = folder / L"*";
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    // A drive's root that holds nothing has no "." either: an empty listing.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<FolderItem>();
    return std::nullopt;
  }
  std::vector<FolderItem> items;
  do {
    const std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    FolderItem item;
    item.name = std::filesystem::path(std::wstring(name));
    item.is_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                   (data.dwReserved0 & kNameSurrogateBit) != 0;
    item.is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !item.is_link;
    item.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    item.last_write_seconds = unix_seconds(data.ftLastWriteTime);
    if (item.is_link) {
      read_link_target(folder / item.name, item);
    } else if (!item.is_folder) {
      item.is_file = true;
      item.file_size = item.size;
      item.file_last_write_seconds = item.last_write_seconds;
    }
    items.push_back(std::move(item));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return items;
}


namespace {

// A real folder, not a junction or link to one elsewhere.
std::expected<void, OsError> check_real_dir(const std::filesystem::path& dir) {
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(os_error(GetLastError()));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::unexpected(OsError{ERROR_DIRECTORY, "not a real folder"});
  }
  return {};
}

}  // namespace

std::expected<void, OsError> ensure_private_dir(const std::filesystem::path& dir) {
  // The per-user folders live under the user's profile, whose access list
  // already shuts other users out; what is made below it inherits that.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(OsError{ec.value(), ec.message()});
  return check_real_dir(dir);
}

namespace {

// FlushFileBuffers, told to the flush observer; the last error is the
// flush's own.
bool flush_to_disk(HANDLE handle) {
  const bool flushed = FlushFileBuffers(handle) != 0;
  const DWORD code = GetLastError();
  detail::flushed();
  SetLastError(code);
  return flushed;
}

std::expected<void, ReplaceError> replace_in(const std::filesystem::path& dir, std::string_view name,
                                             std::string_view text) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos) {
    return std::unexpected(ReplaceError{ReplaceStep::Write, OsError{ERROR_INVALID_NAME, "bad file name"}});
  }
  // A temporary a running writer still has open cannot be deleted anyway:
  // it is shared with no one.
  detail::remove_stale_temporaries(dir, name, [&](const std::filesystem::path& stale) {
    DeleteFileW((dir / stale).c_str());
  });
  const std::filesystem::path final_path = dir / to_wide(name);
  // Written new, shared with no one while it is written, then moved into
  // place: a reader sees the old file or the whole new one. A name drawn
  // twice is passed over.
  constexpr int kAttempts = 8;
  std::filesystem::path temporary_path;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD code = 0;
  for (int attempt = 0; attempt < kAttempts && handle == INVALID_HANDLE_VALUE; ++attempt) {
    temporary_path = dir / to_wide(detail::replacement_temporary_name(name));
    handle = CreateFileW(temporary_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      code = GetLastError();
      if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
    }
  }
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(ReplaceError{ReplaceStep::Write, os_error(code)});
  File file(reinterpret_cast<std::intptr_t>(handle));
  auto written = file.write_all(text);
  // On the disk before the move, so a power cut cannot leave the new name
  // on a file whose data never arrived.
  if (written && !flush_to_disk(handle)) written = std::unexpected(os_error(GetLastError()));
  file.close();
  if (!written) {
    DeleteFileW(temporary_path.c_str());
    return std::unexpected(ReplaceError{ReplaceStep::Write, std::move(written.error())});
  }
  if (!MoveFileExW(temporary_path.c_str(), final_path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD failed = GetLastError();
    DeleteFileW(temporary_path.c_str());
    return std::unexpected(ReplaceError{ReplaceStep::Place, os_error(failed)});
  }
  return {};
}

}  // namespace

std::expected<void, ReplaceError> replace_file(const std::filesystem::path& dir, std::string_view name,
                                               std::string_view text) {
  return replace_in(dir, name, text);
}

std::expected<void, OsError> write_private_file(const std::filesystem::path& dir, std::string_view name,
                                                std::string_view text) {
  if (auto real = check_real_dir(dir); !real) return real;
  auto replaced = replace_in(dir, name, text);
  if (!replaced) return std::unexpected(std::move(replaced.error().error));
  return {};
}

}  // namespace platform
