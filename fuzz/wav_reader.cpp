// The sample library's WAV reader on any bytes: the header walk over the
// whole input and over its beginning with the whole length told, the
// decode under a limit, and the audition buffer made from it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "sample-library/audition.h"
#include "sample-library/wav.h"

namespace fuzz_wav_reader {

namespace {
constexpr std::uint64_t kMaxFrames = 256;
}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto header = sample_library::wav_read_header(bytes, size);
  const auto decoded = sample_library::wav_decode(bytes, true, kMaxFrames);
  fuzz::require(header.has_value() == decoded.has_value(), "decoding reads the header it was given");
  if (!header) {
    fuzz::require(!header.error().text().empty(), "a refusal carries a text");
    fuzz::require(decoded.error() == header.error(), "decoding refuses as the header walk does");
    return 0;
  }
  const auto& info = *header;
  fuzz::require(info.channels > 0 && info.rate > 0, "a header read has channels and a rate");
  fuzz::require(info.data_offset <= size || info.data_len == 0, "the data starts inside the file");
  fuzz::require(info.data_len <= size - std::min<std::uint64_t>(info.data_offset, size), "the data ends inside the file");

  // The beginning alone, up to the data, gives the same header when the
  // whole length is told.
  const auto prefix = sample_library::wav_read_header(bytes.first(static_cast<std::size_t>(info.data_offset)), size);
  fuzz::require(prefix.has_value() && *prefix == info, "the bytes before the data decide the header");

  const auto& wav = *decoded;
  fuzz::require(wav.frames == info.frames, "decoding keeps the whole frame count");
  fuzz::require(wav.samples.size() == std::min<std::uint64_t>(info.frames, kMaxFrames) * info.channels,
                "decoding gives the limited frames, every channel");
  for (const float v : wav.samples) fuzz::require(v >= -1.0f && v <= 1.0f, "samples lie in -1 … 1");

  // A source rate of 1 Hz makes a second of audition out of every frame:
  // the player's rate stays low so the buffer stays small.
  const std::uint32_t rate = 8000 + static_cast<std::uint32_t>(size % 1000);
  const auto audition = sample_library::make_audition("fuzz", wav, rate);
  const std::uint64_t mono = wav.samples.size() / info.channels;
  fuzz::require(audition.samples.size() <= mono * rate / info.rate + 1, "an audition holds the frames at its rate");
  for (const auto v : audition.samples) fuzz::require(v >= -32767, "the scale stops at -32767");
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"wav_reader", test_one_input, nullptr});

}  // namespace fuzz_wav_reader
