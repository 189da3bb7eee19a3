// Sample files as the loader decodes them when it only wants their hash:
// any bytes are opened as WAV, AIFF or FLAC and streamed through the
// resampler into the hasher. The run's malloc limit sits far below the
// material limits, so a header that talks a reader into allocating what it
// claims fails here.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/pellam/pellam-material/audio_file.h"
#include "engine/pellam/pellam-material/decode.h"
#include "engine/pellam/pellam-material/material_hash.h"
#include "engine/pellam/pellam-material/material_records.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"

namespace fuzz_audio_file {

namespace {

// Passes the reader through, checking what it hands over: whole frames
// only, never more than the header states, every sample finite.
class CheckedReader final : public pellam::AudioReader {
 public:
  explicit CheckedReader(pellam::AudioReader& inner) : inner_(inner) {}

  const pellam::AudioHeader& header() const override { return inner_.header(); }

  std::expected<std::size_t, std::string> read_frames(std::vector<float>& out, std::size_t max_frames) override {
    const std::size_t before = out.size();
    auto read = inner_.read_frames(out, max_frames);
    if (!read) {
      fuzz::require(!read.error().empty(), "a read failure carries a message");
      return read;
    }
    const std::size_t channels = inner_.header().channels;
    fuzz::require(*read <= max_frames, "a read gives at most the frames asked for");
    fuzz::require(out.size() - before == *read * channels, "a read appends whole frames");
    for (std::size_t i = before; i < out.size(); ++i) fuzz::require(std::isfinite(out[i]), "samples are finite");
    delivered_ += *read;
    if (const auto stated = inner_.header().frames) {
      fuzz::require(delivered_ <= *stated, "no more frames than the header states");
    }
    return read;
  }

 private:
  pellam::AudioReader& inner_;
  std::uint64_t delivered_ = 0;
};

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  auto reader = pellam::open_audio_source(pellam::memory_source(std::span<const std::uint8_t>(data, size)));
  if (!reader) {
    fuzz::require(!reader.error().empty(), "a refusal carries a message");
    return 0;
  }
  const pellam::AudioHeader& header = (*reader)->header();
  fuzz::require(header.channels == 1 || header.channels == 2, "a reader opens mono or stereo only");

  CheckedReader checked(**reader);
  pellam::PlainJobContext job;
  pellam::SampleHasher hasher;
  const auto frames = pellam::decode_stream(checked, pellam::kLoaderLimits, 0, job,
                                            [&hasher](std::span<const float> block) { hasher.update(block); });
  if (!frames) {
    fuzz::require(!frames.error().to_text().empty(), "a failed decode says why");
    return 0;
  }
  fuzz::require(*frames > 0, "a decode that succeeds holds audio");
  const pellam::MaterialHash hash = hasher.finish();
  fuzz::require(hash.to_text().size() == 71, "the hash has its text form");
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"audio_file", test_one_input, nullptr});

}  // namespace fuzz_audio_file
