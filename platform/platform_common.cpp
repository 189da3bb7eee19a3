// The parts of File that need no system call of their own.

#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <utility>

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

}  // namespace platform
