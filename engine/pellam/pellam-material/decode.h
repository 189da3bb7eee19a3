#pragma once
// A sample file into a Recording: read through the container readers, held
// at 48 kHz at most, checked against the limits before and while it
// streams, hashed, named and described. The same streaming decode hashes a
// file without keeping its samples.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-material/audio_file.h"
#include "engine/pellam/pellam-material/material.h"
#include "engine/pellam/pellam-material/material_records.h"

namespace pellam {

// The rate a file is held at: unchanged up to 48,000 Hz; above, 48,000 for
// multiples of 48,000, else 44,100 for multiples of 44,100, else 48,000.
std::uint32_t decoded_rate(std::uint32_t source_rate);

// What decoding a file will take, from its header alone. The four optional
// members are present exactly when the header states the frame count.
struct DecodePlan {
  std::optional<std::uint64_t> source_frames;
  std::optional<std::uint64_t> output_frames;
  std::optional<std::uint64_t> bytes;
  std::optional<double> seconds;
  std::uint32_t source_rate = 0;
  std::uint32_t output_rate = 0;
  std::uint16_t channels = 0;
};

std::expected<DecodePlan, MaterialError> plan_decode(const AudioHeader& header, const MaterialLimits& limits,
                                                     std::uint64_t bytes_used);
// The plan's byte estimate (none when the length is not stated), or the
// refusal.
std::expected<std::optional<std::uint64_t>, MaterialError> check_material_limits(const AudioHeader& header,
                                                                               const MaterialLimits& limits,
                                                                               std::uint64_t bytes_in_use);

// Where decode_stream delivers each converted block of interleaved samples.
using SampleSink = std::function<void(std::span<const float>)>;

// Reads the whole stream through the resampler into the sink, checking the
// limits after every block. Gives the output frames.
std::expected<std::uint64_t, MaterialError> decode_stream(AudioReader& reader, const MaterialLimits& limits,
                                                          std::uint64_t bytes_used, JobContext& job,
                                                          const SampleSink& sink);

// A Recording material, not yet shared, with name and description set and
// no analysis.
std::expected<Material, MaterialError> decode_recording(std::string_view path, const MaterialLimits& limits,
                                                        std::uint64_t bytes_in_use, JobContext& job);
// The hash decode_recording would give the file, keeping no samples.
std::expected<MaterialHash, MaterialError> hash_audio_file(std::string_view path, const MaterialLimits& limits,
                                                           JobContext& job);

// A path's last component and its stem, by the platform's path rules, as
// display text (ill-formed UTF-8 made U+FFFD); empty when the path has none
// ("." and ".." name no file).
std::string path_file_name_text(std::string_view path);
std::string path_stem_text(std::string_view path);

// The file stem, or "Material".
std::string material_name_of_path(std::string_view path);
// "Imported from kick.wav (WAV, 24-bit, 96000 Hz, stereo, held at 48000 Hz)".
std::string describe_recording(std::string_view path, const AudioHeader& header, std::uint32_t output_rate);

}  // namespace pellam
