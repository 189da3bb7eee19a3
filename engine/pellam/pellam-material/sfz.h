#pragma once
// The subset of SFZ instrument texts a zone set needs: each region's sample
// path, keys, velocities, loop and tuning. Everything else passes without
// effect; nothing here fails or opens a file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellam {

struct SfzRegion {
  std::string sample;  // default_path prefixed, backslashes made '/'
  std::uint8_t lokey = 0;
  std::uint8_t hikey = 127;
  std::uint8_t lovel = 0;
  std::uint8_t hivel = 127;
  std::optional<std::uint8_t> pitch_keycenter;
  std::optional<std::string> loop_mode;  // as written
  std::optional<std::uint32_t> loop_start;
  std::optional<std::uint32_t> loop_end;  // inclusive
  float tune = 0.0f;    // cents, limited to -12700..12700
  float volume = 0.0f;  // dB, limited to -144..144
  // The opcodes, in table order, whose value reads as NaN or an infinity
  // and so counts as not given: the import reports them.
  std::vector<std::string> not_finite;
};

// The regions in the order they close.
std::vector<SfzRegion> parse_sfz(std::string_view text);

// A note number (0..127) or a note name with C4 = 60.
std::optional<std::uint8_t> parse_note_value(std::string_view value);
// A note name such as "c#4" or "Eb-1": the octave counts from `base`, so
// base 1 reads C4 as 60 and base 2 reads C3 as 60.
std::optional<std::uint8_t> parse_note_name(std::string_view text, int base);

}  // namespace pellam
