// A sample file all the way into a Recording, as the loader makes one: any
// bytes, written to a file of the run's own and decoded, rate-converted,
// hashed, with the file's loop and root carried to the held rate. What comes
// out is ready for a voice: every sample finite (one inf or NaN poisons a
// voice's filters), the loop inside the frames, and the hash the one the
// file is found again by.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/pellam/pellam-material/decode.h"
#include "engine/pellam/pellam-material/material.h"
#include "engine/pellam/pellam-material/material_hash.h"
#include "engine/pellam/pellam-material/material_records.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/scratch_folder.h"

namespace fuzz_recording {

namespace {

// Far below the loader's 256 MiB, so a small file stating hours of audio
// is refused before the run's malloc limit is met.
constexpr pellam::MaterialLimits kRecordingLimits{std::uint64_t{16} << 20, 256, 600.0f};

const fuzz::ScratchFolder& recording_folder() {
  static const fuzz::ScratchFolder folder("recording");
  return folder;
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const std::string path = recording_folder().write("input.wav", fuzz::text_of(data, size)).string();
  pellam::PlainJobContext job;
  const auto material = pellam::decode_recording(path, kRecordingLimits, 0, job);
  if (!material) {
    fuzz::require(!material.error().to_text().empty(), "a failed decode says why");
    return 0;
  }
  const pellam::Recording* recording = material->recording();
  fuzz::require(recording != nullptr, "a decode gives a Recording");
  fuzz::require(recording->channels == 1 || recording->channels == 2, "a Recording is mono or stereo");
  fuzz::require(recording->samples.size() % recording->channels == 0, "a Recording holds whole frames");
  fuzz::require(recording->frame_count() > 0, "a Recording holds audio");
  fuzz::require(recording->rate >= 1.0f && recording->rate <= 48'000.0f, "a Recording is held at 48 kHz at most");
  for (const float sample : recording->samples) fuzz::require(std::isfinite(sample), "samples are finite");
  if (recording->loop_on) {
    fuzz::require(recording->loop_start < recording->loop_end, "a loop is not empty");
    fuzz::require(recording->loop_end <= recording->frame_count(), "a loop lies inside the frames");
  }
  if (recording->root) fuzz::require(std::isfinite(*recording->root), "a root is a finite note");
  fuzz::require(material->content_hash == pellam::hash_samples(recording->samples), "the hash is the samples' hash");
  const auto file_hash = pellam::hash_audio_file(path, kRecordingLimits, job);
  fuzz::require(file_hash.has_value() && *file_hash == material->content_hash,
                "the file's hash is the Recording's hash");
  fuzz::require(!material->name.empty() && !material->description.empty(), "a Recording is named and described");
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"recording", test_one_input, nullptr});

}  // namespace fuzz_recording
