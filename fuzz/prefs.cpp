// The preferences file: whatever it holds, the zoom read is a usable one.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "host/prefs.h"

namespace fuzz_prefs {

namespace {

const std::filesystem::path& prefs_file() {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("trelk-fuzz-prefs-" + std::to_string(::getpid()) + ".json");
  return file;
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(prefs_file(), std::ios::binary | std::ios::trunc);
    const auto text = fuzz::text_of(data, size);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  const double zoom = host::read_zoom(prefs_file());
  fuzz::require(std::isfinite(zoom) && zoom >= host::kZoomMin && zoom <= host::kZoomMax,
                "the zoom read lies within its bounds");
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"prefs", test_one_input, nullptr});

}  // namespace fuzz_prefs
