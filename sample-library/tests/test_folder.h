#pragma once
// A fresh folder under the system's temporary folder for one test, removed
// with its contents afterwards, and the small file chores the library's
// tests share.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace sample_library::testing {

class TestFolder {
 public:
  TestFolder() {
    static std::atomic<int> counter{0};
    path_ = platform::temp_dir() / ("trelk-samples-test-" + std::to_string(platform::current_process_id()) + "-" +
                                    std::to_string(counter++));
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::create_directories(path_);
  }
  ~TestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes the bytes, making missing parent folders.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file of `size` bytes that holds none (sparse where the file system
// allows), last written at `unix_seconds`.
inline void make_sized_file(const std::filesystem::path& path, std::uintmax_t size, std::int64_t unix_seconds) {
  write_file(path, {});
  std::filesystem::resize_file(path, size);
  const auto when = std::chrono::sys_seconds(std::chrono::seconds(unix_seconds));
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(when));
}

}  // namespace sample_library::testing
