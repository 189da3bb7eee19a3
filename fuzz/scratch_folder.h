#pragma once
// A folder of the fuzz process's own for targets whose readers take paths:
// made once, under the system's temporary folder, removed when the process
// ends normally (an aborted run leaves it for the inspection of its input).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace fuzz {

class ScratchFolder {
 public:
  // `fill` puts in what the target's inputs refer to.
  explicit ScratchFolder(std::string_view target, const std::function<void(const ScratchFolder&)>& fill = {}) {
    path_ = std::filesystem::temp_directory_path() /
            ("trelk-fuzz-" + std::string(target) + "-" + std::to_string(::getpid()));
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    std::filesystem::create_directories(path_);
    if (fill) fill(*this);
  }
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to `name` below the folder (its own folders made) and
  // gives the file's path.
  std::filesystem::path write(const std::filesystem::path& name, std::string_view bytes) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace fuzz
