// The parts of File that need no system call of their own.

#include "platform/platform.h"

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

}  // namespace platform
