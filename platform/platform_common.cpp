// The parts of File that need no system call of their own.

#include "platform/platform.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/temporary_files.h"

namespace platform {

File::File(File&& other) noexcept : native_(std::exchange(other.native_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

File::~File() { close(); }

// -1 is also INVALID_HANDLE_VALUE, so one sentinel serves both systems.
bool File::is_open() const { return native_ != -1; }

std::expected<std::size_t, OsError> File::write_some(std::string_view text) {
  // Reading chars through unsigned char is allowed aliasing.
  return write_some(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<void, OsError> File::write_all(std::string_view text) {
  while (!text.empty()) {
    auto written = write_some(text);
    if (!written) return std::unexpected(std::move(written.error()));
    // A system that keeps accepting nothing would make this loop forever;
    // code 0 tells the caller there is no system error code behind it.
    if (*written == 0) return std::unexpected(OsError{0, "the system accepted no bytes"});
    text.remove_prefix(*written);
  }
  return {};
}

std::optional<std::string> read_whole_regular_file(const std::filesystem::path& path) {
  auto file = open_regular_file(path);
  if (!file) return std::nullopt;
  std::string text;
  if (auto size = file->size()) text.reserve(static_cast<std::size_t>(*size));
  std::array<std::uint8_t, 65536> chunk{};
  for (;;) {
    auto got = file->read_some(chunk);
    if (!got) return std::nullopt;
    if (*got == 0) return text;
    text.append(reinterpret_cast<const char*>(chunk.data()), *got);
  }
}

namespace {

// The longest file name the systems we run on take: 255 bytes on Linux,
// 255 UTF-16 units on Windows, which is never fewer than 255 bytes of UTF-8.
constexpr std::size_t kFileNameLimit = 255;
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryDigits = 16;
constexpr std::size_t kPidDigits = 8;

// "." + name + ".", the name cut so that the digits and the suffix still fit.
std::string temporary_prefix(std::string_view name) {
  const std::size_t room = kFileNameLimit - 2 - kTemporaryDigits - kTemporarySuffix.size();
  if (name.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  std::string prefix = ".";
  prefix += name;
  prefix += '.';
  return prefix;
}

void append_hex(std::uint32_t value, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 15];
}

// The writer's process id in a temporary's name, when `file_name` is a
// temporary with this prefix.
std::optional<std::uint32_t> temporary_writer(std::string_view file_name, std::string_view prefix) {
  if (file_name.size() != prefix.size() + kTemporaryDigits + kTemporarySuffix.size() ||
      !file_name.starts_with(prefix) || !file_name.ends_with(kTemporarySuffix)) {
    return std::nullopt;
  }
  const std::string_view digits = file_name.substr(prefix.size(), kTemporaryDigits);
  std::uint32_t pid = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    const bool decimal = c >= '0' && c <= '9';
    if (!decimal && !(c >= 'a' && c <= 'f')) return std::nullopt;
    if (i < kPidDigits) pid = pid * 16 + static_cast<std::uint32_t>(decimal ? c - '0' : c - 'a' + 10);
  }
  return pid;
}

}  // namespace

namespace detail {

std::string replacement_temporary_name(std::string_view name) {
  std::array<std::uint8_t, 4> bytes{};
  random_bytes(bytes);
  std::string out = temporary_prefix(name);
  append_hex(current_process_id(), out);
  append_hex((std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
                 bytes[3],
             out);
  out += kTemporarySuffix;
  return out;
}

void remove_stale_temporaries(const std::filesystem::path& dir, std::string_view name,
                              const std::function<void(const std::filesystem::path&)>& remove) {
  const auto items = list_folder(dir);
  if (!items) return;
  const std::string prefix = temporary_prefix(name);
  const std::uint32_t self = current_process_id();
  for (const FolderItem& item : *items) {
    if (item.is_folder || item.is_link) continue;
    const auto writer = temporary_writer(path_to_utf8(item.name), prefix);
    if (writer && *writer != self && !process_alive(*writer)) remove(item.name);
  }
}

}  // namespace detail

namespace {

std::atomic<FlushObserver> flush_observer{nullptr};

}  // namespace

void set_flush_observer(FlushObserver observer) { flush_observer.store(observer); }

void detail::flushed() {
  if (const FlushObserver observer = flush_observer.load()) observer();
}

}  // namespace platform
