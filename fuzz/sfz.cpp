// SFZ texts come from users' instrument folders: any bytes. The reader never
// fails; what it returns keeps the promises the zone builder relies on.

#include <cstdint>
#include <string_view>

#include "engine/pellam/pellam-material/sfz.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"

namespace fuzz_sfz {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  const auto regions = pellam::parse_sfz(text);
  // Each region needs "sample=" with something after it.
  fuzz::require(regions.size() <= size / 7, "no more regions than the text can name");
  for (const pellam::SfzRegion& region : regions) {
    fuzz::require(!region.sample.empty(), "a region has a sample");
    fuzz::require(region.sample.find('\\') == std::string::npos, "a sample path uses '/' only");
    fuzz::require(region.lokey <= 127 && region.hikey <= 127, "keys are notes");
    fuzz::require(region.lovel <= 127 && region.hivel <= 127, "velocities are 0..127");
    fuzz::require(!region.pitch_keycenter || *region.pitch_keycenter <= 127, "the centre is a note");
  }
  // Reading is a pure function of the text.
  fuzz::require(pellam::parse_sfz(text).size() == regions.size(), "the same text gives the same regions");

  const auto value = pellam::parse_note_value(text);
  fuzz::require(!value || *value <= 127, "a note value is a note");
  for (const int base : {1, 2, -1000, 1000}) {
    const auto note = pellam::parse_note_name(text, base);
    fuzz::require(!note || (*note <= 127 && size >= 2 && size <= 5), "a note name is 2 to 5 bytes and a note");
  }
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"sfz", test_one_input, nullptr});

}  // namespace fuzz_sfz
