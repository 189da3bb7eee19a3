// Hash texts come from documents. Parsing never fails loudly, and whatever
// parses writes back as the canonical text of the same hash.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-material/material_hash.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"

namespace fuzz_material_hash {

// Puts the same bytes to two independent uses: first as a hash text, where a refused parse only
// skips the checks, then as raw float samples for the hasher, which happens for every input.
int test_one_input(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  const auto hash = pellam::MaterialHash::parse(text);
  if (hash) {
    fuzz::require(size == 64 || (size == 71 && text.starts_with("sha256:")), "a hash text is 64 digits or 71 bytes");
    const std::string written = hash->to_text();
    fuzz::require(written.size() == 71 && written.starts_with("sha256:"), "the text form is the prefix and 64 digits");
    // Digits are counted from the end of the input: text.size() - 64 is 0 for bare digits and 7
    // after the prefix.
    for (std::size_t i = 0; i < 64; ++i) {
      const char parsed_digit = text[text.size() - 64 + i];
      const char lower = parsed_digit >= 'A' && parsed_digit <= 'F' ? static_cast<char>(parsed_digit - 'A' + 'a')
                                                                   : parsed_digit;
      fuzz::require(written[7 + i] == lower, "the text form is the digits in lower case");
    }
    fuzz::require(pellam::MaterialHash::parse(written) == hash, "the text form parses back to the hash");
    fuzz::require(pellam::MaterialHash::parse(written.substr(7)) == hash, "the digits alone parse to the hash");
  }
  // The bytes as samples: the streaming hasher in two pieces agrees with
  // the whole run.
  const std::size_t count = size / sizeof(float);
  std::vector<float> samples(count);
  // Copied because the input need not be aligned for float. Trailing bytes are dropped: 10 bytes
  // give 2 samples.
  if (count > 0) std::memcpy(samples.data(), data, count * sizeof(float));
  const auto whole = pellam::hash_samples(samples);
  pellam::SampleHasher hasher;
  // The remainder lies between 0 and count, so either piece may be empty: 3 samples and a first
  // byte of 7 split at 3, leaving the second piece nothing. Without samples data[0] is not read,
  // since the input may be empty.
  const std::size_t split = count == 0 ? 0 : data[0] % (count + 1);
  hasher.update(std::span<const float>(samples).first(split));
  hasher.update(std::span<const float>(samples).subspan(split));
  fuzz::require(hasher.finish() == whole, "chunking never changes the hash");
  fuzz::require(pellam::MaterialHash::parse(whole.to_text()) == whole, "a hash's text parses back");
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"material_hash", test_one_input, nullptr});

}  // namespace fuzz_material_hash
