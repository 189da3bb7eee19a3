#pragma once
// The one entry to sample files: WAV, AIFF/AIFF-C and FLAC, mono or stereo.
// A reader learns the format, the length and the root and loop the file
// states, then hands out interleaved f32 frames a block at a time. Every
// failure is one line of text. Readers read through a ByteSource, so a file
// and bytes in memory take the same road.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellam {

// Where a reader's bytes come from. Used by one thread at a time.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Total length in bytes.
  virtual std::uint64_t size() const = 0;
  // Moves the read position; beyond the end is allowed (reads then give 0).
  virtual std::expected<void, std::string> seek(std::uint64_t offset) = 0;
  // Reads at most out.size() bytes at the read position; 0 at the end. The
  // error is the system's description.
  virtual std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) = 0;
};

// A regular file opened for reading without blocking on what it is: a pipe,
// a device or a folder is refused with "{path}: not a regular file" instead
// of stalling the reader. Other failures: "{path}: {system description}".
std::expected<std::unique_ptr<ByteSource>, std::string> open_file_source(std::string_view path);
// Bytes held in memory (copied).
std::unique_ptr<ByteSource> memory_source(std::span<const std::uint8_t> bytes);

enum class ContainerKind : std::uint8_t { Wav = 0, Aiff = 1, Flac = 2 };

// What a reader knows after opening.
struct AudioHeader {
  // Frames the reader will deliver; for FLAC the stream's total when it
  // states a nonzero one.
  std::optional<std::uint64_t> frames;
  std::optional<float> root;  // MIDI note with fraction (WAV smpl, AIFF INST)
  std::uint64_t file_length = 0;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> loop;  // frames, end exclusive
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;  // 1 or 2
  std::uint16_t bits = 0;
  bool is_float = false;
  ContainerKind container = ContainerKind::Wav;
};

class AudioReader {
 public:
  virtual ~AudioReader() = default;
  virtual const AudioHeader& header() const = 0;
  // Appends at most max_frames interleaved frames to `out` and gives the
  // number appended; 0 at the end of the data.
  virtual std::expected<std::size_t, std::string> read_frames(std::vector<float>& out, std::size_t max_frames) = 0;
};

std::expected<std::unique_ptr<AudioReader>, std::string> open_audio_file(std::string_view path);
// The same recognition and readers over any byte source.
std::expected<std::unique_ptr<AudioReader>, std::string> open_audio_source(std::unique_ptr<ByteSource> source);
// The header alone; the file is closed again.
std::expected<AudioHeader, std::string> probe_audio_file(std::string_view path);

// "wav", "wave", "aif", "aiff", "aifc" or "flac" after the last dot, in any
// ASCII case.
bool is_audio_suffix(std::string_view name);

// 1 and 2 pass; "the file has no channels", "{} channels: a Recording is
// mono or stereo".
std::expected<void, std::string> check_channel_count(std::uint32_t channels);

// The stored formats of WAV and AIFF sample data.
enum class SampleKind : std::uint8_t { U8 = 0, I8 = 1, I16 = 2, I24 = 3, I32 = 4, F32 = 5, F64 = 6 };

std::size_t sample_kind_bytes(SampleKind kind);

// Append one f32 per whole stored sample of `bytes` (a trailing part of a
// sample is ignored), byte-swapped first when big_endian is set. Non-finite
// floats (and doubles that overflow f32) become 0.0; nothing is clipped.
void i16_samples_to_f32(std::span<const std::uint8_t> bytes, bool big_endian, std::vector<float>& out);
void i24_samples_to_f32(std::span<const std::uint8_t> bytes, bool big_endian, std::vector<float>& out);
void i32_samples_to_f32(std::span<const std::uint8_t> bytes, bool big_endian, std::vector<float>& out);
void f32_samples_to_f32(std::span<const std::uint8_t> bytes, bool big_endian, std::vector<float>& out);
void f64_samples_to_f32(std::span<const std::uint8_t> bytes, bool big_endian, std::vector<float>& out);
// Any kind, 8-bit included.
void convert_samples(SampleKind kind, bool big_endian, std::span<const std::uint8_t> bytes, std::vector<float>& out);

// The AIFF sample rate field: sign, 15-bit exponent, 64-bit mantissa.
double extended80_to_f64(std::span<const std::uint8_t, 10> bytes);

}  // namespace pellam
