// The root note a sample source reads from a material's name. Names come from
// file names, which on Linux may hold any bytes, so every input is a name.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-engines/sample_prep.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"

namespace fuzz_sample_root_name {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const std::string_view name = fuzz::text_of(data, size);
  const std::optional<float> root = pellam::root_from_name(name);
  if (root) {
    fuzz::require(*root >= 0.0f && *root <= 127.0f && std::trunc(*root) == *root, "a root is a whole MIDI note");
  }
  // A byte outside ASCII, valid UTF-8 or not, counts as one non-ASCII
  // character: a name with each such byte spelled as a proper two-byte
  // character reads the same.
  std::string respelled;
  respelled.reserve(size * 2);
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x80) {
      respelled.push_back(c);
    } else {
      respelled.append("\xC3\xA9");
    }
  }
  fuzz::require(pellam::root_from_name(respelled) == root, "non-ASCII bytes only mark their token");
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"sample_root_name", test_one_input, nullptr});

}  // namespace fuzz_sample_root_name
