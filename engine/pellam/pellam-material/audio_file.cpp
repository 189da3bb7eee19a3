/*
 * Opens sample files and converts their stored samples to f32. A path or a block of memory becomes
 * a ByteSource, whose first four bytes choose the WAV, AIFF or FLAC reader; the source then
 * belongs to that reader. The conversion functions are independent of the sources: they append to
 * the caller's list, assembling each sample from its bytes in the stated order before scaling it.
 * Failures travel back as text in std::expected.
 */
#include "engine/pellam/pellam-material/audio_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "engine/pellam/pellam-material/container.h"
#include "engine/pellam/pellam-material/flac.h"
#include "engine/pellam/pellam-material/mathx.h"
#include "platform/platform.h"

namespace pellam {
namespace {

std::unexpected<std::string> audio_fail(std::string text) { return std::unexpected(std::move(text)); }

class FileSource final : public ByteSource {
 public:
  // The size is the one measured at opening and is not refreshed if the file changes later.
  FileSource(platform::File file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

  std::uint64_t size() const override { return size_; }

  std::expected<void, std::string> seek(std::uint64_t offset) override {
    if (auto moved = file_.seek(offset); !moved) return std::unexpected(std::move(moved.error().message));
    return {};
  }

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    auto got = file_.read_some(out);
    if (!got) return std::unexpected(std::move(got.error().message));
    return *got;
  }

 private:
  platform::File file_;
  std::uint64_t size_;
};

class MemorySource final : public ByteSource {
 public:
  // Holds its own copy, so the caller's bytes may go away once the source exists.
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

  std::uint64_t size() const override { return bytes_.size(); }

  std::expected<void, std::string> seek(std::uint64_t offset) override {
    // Any offset is accepted here; read does the bounds check.
    position_ = offset;
    return {};
  }

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    // Besides marking the end, this keeps the subtraction below from wrapping when the position
    // lies beyond the data.
    if (position_ >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(out.size(), bytes_.size() - position_);
    std::memcpy(out.data(), bytes_.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
};

// Stored samples in either byte order into a register, lowest address first
// for little-endian data.
template <std::size_t N, bool kBigEndian>
std::uint64_t load_bytes(const std::uint8_t* p) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < N; ++i) {
    // For the bytes 12 34 (hex), big-endian shifts by 8 and then 0 and gives 0x1234; little-endian
    // shifts by 0 and then 8 and gives 0x3412. The bits above N bytes stay zero, so sign extension
    // is left to the converters.
    const std::size_t shift = 8 * (kBigEndian ? N - 1 - i : i);
    value |= static_cast<std::uint64_t>(p[i]) << shift;
  }
  return value;
}

// Appends one value per whole N-byte sample. The list grows once; the loop
// then writes in place.
template <std::size_t N, class Convert>
void append_converted(std::span<const std::uint8_t> bytes, std::vector<float>& out, Convert convert) {
  // The division drops a partial sample: 7 bytes of 3-byte samples give 2 values.
  const std::size_t count = bytes.size() / N;
  const std::size_t old = out.size();
  out.resize(old + count);
  // Taken after the resize, which may move the list's storage.
  float* dst = out.data() + old;
  const std::uint8_t* src = bytes.data();
  for (std::size_t i = 0; i < count; ++i) dst[i] = convert(src + i * N);
}

template <std::size_t N, class Convert>
void append_either_order(std::span<const std::uint8_t> bytes, bool big_endian, std::vector<float>& out,
                         Convert convert) {
  // The byte order is settled once per call, outside the sample loop.
  if (big_endian) {
    append_converted<N>(bytes, out, [&](const std::uint8_t* p) { return convert(load_bytes<N, true>(p)); });
  } else {
    append_converted<N>(bytes, out, [&](const std::uint8_t* p) { return convert(load_bytes<N, false>(p)); });
  }
}

}  // namespace

std::expected<std::unique_ptr<ByteSource>, std::string> open_file_source(std::string_view path) {
  const auto fail_with = [&](const std::string& why) { return audio_fail(std::string(path) + ": " + why); };
  auto file = platform::open_regular_file(platform::path_from_utf8(path));
  if (!file) return fail_with(file.error().message);
  auto size = file->size();
  // From here the file is open, so the message is a read error without the path in front.
  if (!size) return audio_fail("read error: " + size.error().message);
  return std::make_unique<FileSource>(std::move(*file), *size);
}

std::unique_ptr<ByteSource> memory_source(std::span<const std::uint8_t> bytes) {
  return std::make_unique<MemorySource>(bytes);
}

std::expected<std::unique_ptr<AudioReader>, std::string> open_audio_source(std::unique_ptr<ByteSource> source) {
  // Read before the source is moved into a reader, after which this pointer is empty.
  const std::uint64_t file_length = source->size();
  if (auto moved = source->seek(0); !moved) return audio_fail("read error: " + moved.error());
  std::array<std::uint8_t, 4> magic{};
  std::size_t have = 0;
  // A read may deliver fewer bytes than asked for, so the loop continues behind what it has. On
  // success the source stands at offset 4 when a reader receives it.
  while (have < magic.size()) {
    auto got = source->read(std::span(magic).subspan(have));
    // A failed read and an early end give the same message.
    if (!got || *got == 0) return audio_fail("the file is shorter than a header");
    have += *got;
  }
  // Compares exactly four bytes, so each text passed in must have four characters.
  const auto is = [&](const char* text) { return std::memcmp(magic.data(), text, 4) == 0; };
  if (is("RIFF") || is("RF64") || is("BW64")) return open_wav_reader(std::move(source), file_length);
  if (is("FORM")) return open_aiff_reader(std::move(source), file_length);
  if (is("fLaC")) return open_flac_reader(std::move(source), file_length);
  return audio_fail("not a WAV, AIFF or FLAC file");
}

std::expected<std::unique_ptr<AudioReader>, std::string> open_audio_file(std::string_view path) {
  auto source = open_file_source(path);
  if (!source) return std::unexpected(std::move(source.error()));
  return open_audio_source(std::move(*source));
}

std::expected<AudioHeader, std::string> probe_audio_file(std::string_view path) {
  auto reader = open_audio_file(path);
  if (!reader) return std::unexpected(std::move(reader.error()));
  // The header is copied into the result before the reader is destroyed on return.
  return (*reader)->header();
}

bool is_audio_suffix(std::string_view name) {
  // Only the last dot counts: "take.01.WAV" gives "WAV", lowered to "wav". A name without a dot is
  // refused, even plain "wav".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view suffix = name.substr(dot + 1);
  std::string lower(suffix);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const char* known : {"wav", "wave", "aif", "aiff", "aifc", "flac"}) {
    if (lower == known) return true;
  }
  return false;
}

std::expected<void, std::string> check_channel_count(std::uint32_t channels) {
  if (channels == 0) return audio_fail("the file has no channels");
  if (channels > 2) return audio_fail(std::to_string(channels) + " channels: a Recording is mono or stereo");
  return {};
}

std::size_t sample_kind_bytes(SampleKind kind) {
  switch (kind) {
    case SampleKind::U8:
    case SampleKind::I8: return 1;
    case SampleKind::I16: return 2;
    case SampleKind::I24: return 3;
    case SampleKind::I32:
    case SampleKind::F32: return 4;
    case SampleKind::F64: return 8;
  }
  // Reached only by a value outside the enumerators.
  return 1;
}

void i16_samples_to_f32(std::span<const std::uint8_t> bytes, bool big_endian, std::vector<float>& out) {
  append_either_order<2>(bytes, big_endian, out, [](std::uint64_t v) {
    // The cast to 16 bits brings the sign back: 0x8000 becomes -32768 and so -1.0, while 0x7FFF
    // gives just under 1.
    return static_cast<float>(static_cast<std::int16_t>(v)) * 0x1p-15f;
  });
}

void i24_samples_to_f32(std::span<const std::uint8_t> bytes, bool big_endian, std::vector<float>& out) {
  append_either_order<3>(bytes, big_endian, out, [](std::uint64_t v) {
    // Shifting the 24 bits to the top of 32 and back extends the sign.
    const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 8) >> 8;
    // Exact, since a float's significand holds 24 bits. 0xFFFFFF has become -1 by now and gives
    // -0x1p-23.
    return static_cast<float>(value) * 0x1p-23f;
  });
}

void i32_samples_to_f32(std::span<const std::uint8_t> bytes, bool big_endian, std::vector<float>& out) {
  append_either_order<4>(bytes, big_endian, out, [](std::uint64_t v) {
    // Scaling in double is exact, which leaves one rounding, at the final cast. The largest value,
    // 0x7FFFFFFF, rounds up to 1.0.
    return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(v)) * 0x1p-31);
  });
}

void f32_samples_to_f32(std::span<const std::uint8_t> bytes, bool big_endian, std::vector<float>& out) {
  append_either_order<4>(bytes, big_endian, out, [](std::uint64_t v) {
    const auto bits = static_cast<std::uint32_t>(v);
    // An all-ones exponent is an infinity or a NaN.
    return (bits & 0x7F800000u) == 0x7F800000u ? 0.0f : std::bit_cast<float>(bits);
  });
}

void f64_samples_to_f32(std::span<const std::uint8_t> bytes, bool big_endian, std::vector<float>& out) {
  append_either_order<8>(bytes, big_endian, out, [](std::uint64_t v) {
    const auto rounded = static_cast<float>(std::bit_cast<double>(v));
    // Also catches doubles beyond f32's range, which round to infinity.
    return (std::bit_cast<std::uint32_t>(rounded) & 0x7F800000u) == 0x7F800000u ? 0.0f : rounded;
  });
}

void convert_samples(SampleKind kind, bool big_endian, std::span<const std::uint8_t> bytes, std::vector<float>& out) {
  // The one-byte kinds have no byte order and ignore big_endian.
  switch (kind) {
    case SampleKind::U8:
      // Unsigned bytes are centred on 128: 0 gives -1.0, 128 gives 0.0 and 255 gives 0.9921875.
      append_converted<1>(bytes, out, [](const std::uint8_t* p) { return static_cast<float>(int{*p} - 128) * 0x1p-7f; });
      return;
    case SampleKind::I8:
      append_converted<1>(bytes, out,
                          [](const std::uint8_t* p) { return static_cast<float>(static_cast<std::int8_t>(*p)) * 0x1p-7f; });
      return;
    case SampleKind::I16: i16_samples_to_f32(bytes, big_endian, out); return;
    case SampleKind::I24: i24_samples_to_f32(bytes, big_endian, out); return;
    case SampleKind::I32: i32_samples_to_f32(bytes, big_endian, out); return;
    case SampleKind::F32: f32_samples_to_f32(bytes, big_endian, out); return;
    case SampleKind::F64: f64_samples_to_f32(bytes, big_endian, out); return;
  }
}

double extended80_to_f64(std::span<const std::uint8_t, 10> bytes) {
  const bool negative = (bytes[0] & 0x80) != 0;
  const int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
  std::uint64_t mantissa = 0;
  // The mantissa is stored with its highest byte first. For 40 0E AC 44 and six zero bytes, the
  // exponent is 16398 and the mantissa 0xAC44 shifted up by 48; the power is 16398 - 16446 = -48,
  // which leaves 0xAC44 = 44100.
  for (std::size_t i = 2; i < 10; ++i) mantissa = (mantissa << 8) | bytes[i];
  // Zero returns early and drops its sign bit.
  if (exponent == 0 && mantissa == 0) return 0.0;
  // 16383 is the bias and 63 the position of the binary point after the
  // explicit integer bit. An all-ones exponent gives an infinity, and with a
  // zero mantissa 0 x infinity = NaN: the caller's range check sees both.
  const double magnitude = static_cast<double>(mantissa) * mathx::pow(2.0, static_cast<double>(exponent - 16446));
  return negative ? -magnitude : magnitude;
}

}  // namespace pellam
