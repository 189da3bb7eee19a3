/*
 * Turns an audio file into a Material held in memory, or only into its hash, within limits on
 * duration and size. plan_decode judges the header first; decode_stream then pulls blocks from the
 * reader, checks the running totals again, resamples and hands each block to a sink.
 * decode_recording's sink collects the samples and hash_audio_file's feeds a hasher, so both see
 * the same stream. The path helpers at the end supply the name and description.
 */
#include "engine/pellam/pellam-material/decode.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/saturating.h"
#include "common/text.h"
#include "platform/platform.h"
#include "engine/pellam/pellam-material/resample.h"

// GCC 12 takes the move of an error's variant out of a std::expected for a
// read of uninitialised storage.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace pellam {

namespace {

constexpr std::uint32_t kMaxSourceRate = 768'000;
// Also the spacing of the cancel check, the limit checks and the progress updates, which happen
// once per block.
constexpr std::size_t kDecodeBlockFrames = 65'536;
constexpr std::size_t kMaxDescriptionChars = 280;

// `__extension__` keeps pedantic builds from warning about the non-standard 128-bit type.
__extension__ using DecodeU128 = unsigned __int128;

// An empty result means the rate is accepted. Passing also guarantees that it is not 0, which the
// later divisions by the rate depend on.
std::optional<MaterialError> source_rate_refusal(std::uint32_t rate) {
  if (rate == 0 || rate > kMaxSourceRate) {
    return MaterialError::unreadable("a sample rate of " + std::to_string(rate) +
                                                     " Hz is not plausible (the limit is " +
                                                     std::to_string(kMaxSourceRate) + " Hz)");
  }
  return std::nullopt;
}

// frames at the held rate: ceil(frames * to / from), exact.
std::uint64_t output_frames_for(std::uint64_t frames, std::uint32_t from, std::uint32_t to) {
  if (from == to) return frames;
  // The frame count may be whatever a header states, so the product can exceed 64 bits. Going from
  // 96000 to 48000, 5 frames give (240000 + 95999) / 96000 = 3, the half frame rounded up.
  const DecodeU128 product = DecodeU128{frames} * to;
  const DecodeU128 whole = (product + (from - 1)) / from;
  // to < from, so the result never exceeds frames.
  return static_cast<std::uint64_t>(whole);
}

// An overflow stays at the largest value, so size_refusal sees a huge request instead of a small
// wrapped one.
std::uint64_t output_bytes_for(std::uint64_t output_frames, std::uint16_t channels) {
  return common::saturating_mul_u64(common::saturating_mul_u64(output_frames, channels), sizeof(float));
}

std::optional<MaterialError> duration_refusal(std::uint64_t frames, std::uint32_t rate,
                                                  const MaterialLimits& limits) {
  const double seconds = static_cast<double>(frames) / static_cast<double>(rate);
  if (seconds > static_cast<double>(limits.max_seconds)) {
    return MaterialError{MaterialError::Duration{seconds, limits.max_seconds}};
  }
  return std::nullopt;
}

// A total exactly at the limit is accepted, as is a duration exactly at its limit above. The error
// carries both the total and this file's own share.
std::optional<MaterialError> size_refusal(std::uint64_t bytes, std::uint64_t bytes_used,
                                              const MaterialLimits& limits) {
  const std::uint64_t total = common::saturating_add_u64(bytes_used, bytes);
  if (total > limits.max_bytes) {
    return MaterialError{MaterialError::Size{total, bytes, limits.max_bytes}};
  }
  return std::nullopt;
}

std::string could_not_allocate(std::uint64_t bytes) { return byte_size_text(bytes) + " could not be allocated"; }

// A list whose size is only known once the stream ends grows with what
// arrives, never beyond the stated length while the data keeps to it, so an
// honest file ends with no spare room.
void grow_to_hold(std::vector<float>& samples, std::size_t needed, std::size_t stated) {
  if (needed <= samples.capacity()) return;
  // With 1000 stated, a capacity of 600 and 700 needed, doubling gives 1200 and the next line cuts
  // it to 1000. Once the data runs past the stated length, or none is known (0), plain doubling
  // applies and keeps repeated growth cheap.
  std::size_t next = std::max(needed, samples.capacity() * 2);
  if (needed <= stated) next = std::min(next, stated);
  samples.reserve(next);
}

// The readers give finite samples and the resampler keeps them finite, but
// one inf or NaN reaching a voice poisons its filters for good, so none
// leaves a decode whatever a reader or a stage gets wrong.
void decode_zero_non_finite(std::vector<float>& samples) {
  for (float& sample : samples) {
    if (!std::isfinite(sample)) sample = 0.0f;
  }
}

}  // namespace

// Never raises a rate. Higher rates go down by a whole factor where one exists: 96000 and 192000
// become 48000, 88200 and 176400 become 44100. Others, such as 50000, become 48000.
std::uint32_t decoded_rate(std::uint32_t source_rate) {
  if (source_rate <= 48'000) return source_rate;
  if (source_rate % 48'000 == 0) return 48'000;
  if (source_rate % 44'100 == 0) return 44'100;
  return 48'000;
}

// Works from the header alone and reads no samples. The channel count is copied unchecked;
// decode_stream checks it before using it.
std::expected<DecodePlan, MaterialError> plan_decode(const AudioHeader& header, const MaterialLimits& limits,
                                                     std::uint64_t bytes_used) {
  if (auto refusal = source_rate_refusal(header.sample_rate)) return std::unexpected(std::move(*refusal));
  DecodePlan plan;
  plan.source_rate = header.sample_rate;
  plan.output_rate = decoded_rate(header.sample_rate);
  plan.channels = header.channels;
  // With no stated length the frame, byte and time fields stay unset and no limit has been applied
  // yet; decode_stream enforces the limits as the data arrives.
  if (!header.frames) return plan;

  const std::uint64_t frames = *header.frames;
  if (auto refusal = duration_refusal(frames, plan.source_rate, limits)) return std::unexpected(std::move(*refusal));
  const std::uint64_t output_frames = output_frames_for(frames, plan.source_rate, plan.output_rate);
  const std::uint64_t bytes = output_bytes_for(output_frames, plan.channels);
  if (auto refusal = size_refusal(bytes, bytes_used, limits)) return std::unexpected(std::move(*refusal));

  plan.source_frames = frames;
  plan.output_frames = output_frames;
  plan.bytes = bytes;
  plan.seconds = static_cast<double>(frames) / static_cast<double>(plan.source_rate);
  return plan;
}

// An empty optional in a successful result means the length is unknown, not that the file needs no
// memory.
std::expected<std::optional<std::uint64_t>, MaterialError> check_material_limits(const AudioHeader& header,
                                                                               const MaterialLimits& limits,
                                                                               std::uint64_t bytes_in_use) {
  auto plan = plan_decode(header, limits, bytes_in_use);
  if (!plan) return std::unexpected(std::move(plan.error()));
  return plan->bytes;
}

// The sink's span points into a buffer that is reused for the next block, so the sink must copy or
// consume it before returning. The result is the number of frames at the output rate; on an error
// the sink may already have received part of the stream.
std::expected<std::uint64_t, MaterialError> decode_stream(AudioReader& reader, const MaterialLimits& limits,
                                                          std::uint64_t bytes_used, JobContext& job,
                                                          const SampleSink& sink) {
  const AudioHeader& header = reader.header();
  auto plan = plan_decode(header, limits, bytes_used);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // Comes before the buffers are sized and before converted.size() is divided by the channel
  // count.
  if (auto channels = check_channel_count(header.channels); !channels) {
    return std::unexpected(MaterialError::unreadable(std::move(channels.error())));
  }
  const std::uint32_t from = plan->source_rate;
  const std::uint32_t to = plan->output_rate;
  const std::size_t channels = header.channels;

  Resampler resampler(from, to, channels);
  std::vector<float> block;
  block.reserve(kDecodeBlockFrames * channels);
  std::vector<float> converted;
  converted.reserve((output_frames_for(kDecodeBlockFrames, from, to) + 64) * channels);

  std::uint64_t frames_read = 0;
  std::uint64_t frames_out = 0;
  for (;;) {
    if (job.is_cancelled()) return std::unexpected(MaterialError::cancelled());
    block.clear();
    auto read = reader.read_frames(block, kDecodeBlockFrames);
    if (!read) return std::unexpected(MaterialError::unreadable(std::move(read.error())));
    if (*read == 0) break;

    frames_read += *read;
    // Repeated on what was really read, because the header may state no length or too short a one.
    // It runs before the block is converted, so the block that crosses a limit never reaches the
    // sink.
    if (auto refusal = duration_refusal(frames_read, from, limits)) return std::unexpected(std::move(*refusal));
    // Computed from the running total, since rounding up per block would add up: at 96000 to
    // 48000, two blocks of 3 frames would count 2 + 2 = 4 where the 6 frames give 3.
    const std::uint64_t bytes = output_bytes_for(output_frames_for(frames_read, from, to), header.channels);
    if (auto refusal = size_refusal(bytes, bytes_used, limits)) return std::unexpected(std::move(*refusal));

    converted.clear();
    // Takes the smaller of what the reader reports and what the block holds, so a wrong count
    // cannot make the span run past the vector.
    resampler.process(std::span<const float>(block.data(), std::min(block.size(), *read * channels)), converted);
    decode_zero_non_finite(converted);
    sink(converted);
    frames_out += converted.size() / channels;
    if (plan->source_frames && *plan->source_frames > 0) {
      // A stream longer than stated would pass 1, hence the cap. The last 5 percent is left for
      // the work after the stream; decode_recording reports 1 once the hash is done.
      const double done = static_cast<double>(frames_read) / static_cast<double>(*plan->source_frames);
      job.set_progress(static_cast<float>(std::min(done, 1.0) * 0.95));
    }
  }

  converted.clear();
  // Hands out what the resampler still holds back. Without it the end of the recording would be
  // missing.
  resampler.flush(converted);
  decode_zero_non_finite(converted);
  if (!converted.empty()) sink(converted);
  frames_out += converted.size() / channels;
  // A file with a valid header but no frames is reported as an error, so a success always means at
  // least one frame.
  if (frames_out == 0) return std::unexpected(MaterialError::unreadable("the file holds no audio"));
  return frames_out;
}

std::expected<Material, MaterialError> decode_recording(std::string_view path, const MaterialLimits& limits,
                                                        std::uint64_t bytes_in_use, JobContext& job) {
  auto reader = open_audio_file(path);
  if (!reader) return std::unexpected(MaterialError::unreadable(std::move(reader.error())));
  // A copy, not a reference: the reader is destroyed below, while the loop, root and description
  // still need the header.
  const AudioHeader header = (*reader)->header();
  auto plan = plan_decode(header, limits, bytes_in_use);
  if (!plan) return std::unexpected(std::move(plan.error()));

  // A stated length is reserved up front only where the file's bytes bound
  // it (each stored sample takes at least one byte): a FLAC header may state
  // hours in a hundred bytes, so that list grows with the decoded data.
  // The reserve is exact: the resampler gives exactly the planned frames,
  // so the list then never grows and needs no trim, and no second copy of
  // the samples is ever made.
  Recording recording;
  // 0 tells grow_to_hold that no length is known. It also stays 0 when the planned size in bytes
  // would not fit in size_t.
  std::size_t stated_samples = 0;
  if (plan->output_frames) {
    const std::uint64_t reserve = common::saturating_mul_u64(*plan->output_frames, header.channels);
    const bool bounded = header.container != ContainerKind::Flac && header.frames &&
                         common::saturating_mul_u64(*header.frames, header.channels) <= header.file_length;
    if (reserve <= std::numeric_limits<std::size_t>::max() / sizeof(float)) {
      stated_samples = static_cast<std::size_t>(reserve);
    }
    if (bounded) {
      try {
        // Thrown so that a length the vector cannot represent ends in the same message as a failed
        // allocation, before the cast to size_t could cut it short.
        if (reserve > recording.samples.max_size()) throw std::length_error("samples");
        recording.samples.reserve(static_cast<std::size_t>(reserve));
      } catch (const std::exception&) {
        return std::unexpected(MaterialError::over_limit(could_not_allocate(*plan->bytes)));
      }
    }
  }

  std::expected<std::uint64_t, MaterialError> decoded = 0;
  std::vector<float>& samples = recording.samples;
  // Lives outside the try block so that the handler can say how many bytes the list was growing
  // to.
  std::size_t wanted = 0;
  try {
    decoded = decode_stream(**reader, limits, bytes_in_use, job, [&](std::span<const float> block) {
      wanted = samples.size() + block.size();
      grow_to_hold(samples, wanted, stated_samples);
      samples.insert(samples.end(), block.begin(), block.end());
    });
  } catch (const std::bad_alloc&) {
    return std::unexpected(MaterialError::over_limit(could_not_allocate(std::uint64_t{wanted} * sizeof(float))));
  }
  // Releases the file and the reader's buffers before the trim below, which may briefly hold two
  // copies of the samples.
  reader->reset();
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  // decode_stream looks for a cancel only before each read, so one that comes after its last check
  // is caught here before the hashing.
  if (job.is_cancelled()) return std::unexpected(MaterialError::cancelled());
  if (samples.capacity() != samples.size()) samples.shrink_to_fit();

  Material material;
  // Must come before the recording is moved into the payload, because `samples` refers to the list
  // inside it.
  material.content_hash = hash_samples(samples);
  job.set_progress(1.0f);

  const std::uint64_t frames = *decoded;
  const std::uint32_t output_rate = plan->output_rate;
  if (header.loop) {
    // Loop points are in source frames and have to follow the resampling: from 88200 to 44100 a
    // loop of 1000 to 5000 becomes 500 to 2500.
    const double ratio = static_cast<double>(output_rate) / static_cast<double>(plan->source_rate);
    const std::uint32_t start = common::saturating_nearest<std::uint32_t>(header.loop->first * ratio);
    const std::uint32_t end = common::saturating_nearest<std::uint32_t>(header.loop->second * ratio);
    recording.loop_start = start;
    // Only the end is clamped to the decoded length. A start at or beyond it then fails the
    // comparison below, which turns the loop off but does not fail the import.
    recording.loop_end = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, frames));
    recording.loop_on = recording.loop_start < recording.loop_end;
  }
  recording.root = header.root;
  recording.rate = static_cast<float>(output_rate);
  recording.channels = static_cast<std::uint8_t>(header.channels);

  material.name = material_name_of_path(path);
  material.description = common::truncate_chars(describe_recording(path, header, output_rate), kMaxDescriptionChars);
  material.payload = std::move(recording);
  return material;
}

// Hashes block by block without collecting the samples, so memory stays small however long the
// file is. It passes 0 bytes in use, so the size limit applies to this file alone.
std::expected<MaterialHash, MaterialError> hash_audio_file(std::string_view path, const MaterialLimits& limits,
                                                           JobContext& job) {
  auto reader = open_audio_file(path);
  if (!reader) return std::unexpected(MaterialError::unreadable(std::move(reader.error())));
  SampleHasher hasher;
  auto decoded =
      decode_stream(**reader, limits, 0, job, [&hasher](std::span<const float> block) { hasher.update(block); });
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return hasher.finish();
}

namespace {

// "." and ".." name no file of their own.
std::filesystem::path path_file_name(std::string_view path) {
  std::filesystem::path name = platform::path_from_utf8(path).filename();
  // An empty name lets material_name_of_path fall back to its default instead of calling a
  // material "..".
  if (name == "." || name == "..") name.clear();
  return name;
}

}  // namespace

std::string path_file_name_text(std::string_view path) {
  return common::lossy_utf8(platform::path_to_utf8(path_file_name(path)));
}

// Only the last extension goes: "kick.01.wav" gives "kick.01". A name that is nothing but a
// leading dot and text, like ".wav", is kept whole.
std::string path_stem_text(std::string_view path) {
  return common::lossy_utf8(platform::path_to_utf8(path_file_name(path).stem()));
}

std::string material_name_of_path(std::string_view path) {
  std::string stem = path_stem_text(path);
  return stem.empty() ? std::string("Material") : stem;
}

// Gives, for example, "Imported from kick.wav (WAV, 24-bit, 96000 Hz, stereo, held at 48000 Hz)";
// the last part appears only when the rate was changed. The text has no length limit of its own,
// so decode_recording truncates it.
std::string describe_recording(std::string_view path, const AudioHeader& header, std::uint32_t output_rate) {
  std::string text = "Imported from " + path_file_name_text(path) + " (";
  switch (header.container) {
    case ContainerKind::Wav:
      text += "WAV";
      break;
    case ContainerKind::Aiff:
      text += "AIFF";
      break;
    case ContainerKind::Flac:
      text += "FLAC";
      break;
  }
  text += ", " + std::to_string(header.bits) + (header.is_float ? "-bit float, " : "-bit, ");
  text += std::to_string(header.sample_rate) + " Hz, ";
  // Every count other than 1 reads as stereo, so the channel count should have been checked
  // before; decode_recording calls this after decode_stream has done so.
  text += header.channels == 1 ? "mono" : "stereo";
  if (output_rate != header.sample_rate) text += ", held at " + std::to_string(output_rate) + " Hz";
  text += ")";
  return text;
}

}  // namespace pellam

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif
