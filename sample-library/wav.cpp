/*
 * Walks the chunks of a RIFF/WAVE byte source until it reaches the sample data, then turns those
 * bytes into clamped floats. The walk gathers the format on its way and settles rate, coding and
 * whole-frame extent in a WavInfo, which the conversion then relies on without checking again.
 * Decoding a buffer wraps it in a byte source, runs the walk, and converts the stretch the walk
 * found. Failures come back as WavError values.
 */
#include "sample-library/wav.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "sample-library/wav_walk.h"

namespace sample_library {

namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
// Not a coding in itself: the real tag sits further on in the format chunk. If that chunk is too
// short to hold one, this value stays and accepted() refuses it.
constexpr std::uint16_t kTagExtensible = 0xFFFE;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened before its shift, so a high top byte never lands in an int's sign bit. 44
// AC 00 00 reads as 44100.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool is_id(const std::uint8_t* p, std::string_view id) { return std::memcmp(p, id.data(), 4) == 0; }

// Every pair let through has whole-byte samples that convert() knows, so its fallbacks of 0 are
// not reached with a WavInfo from the walk.
bool accepted(std::uint16_t tag, std::uint16_t bits) {
  if (tag == kTagPcm) return bits == 8 || bits == 16 || bits == 24 || bits == 32;
  if (tag == kTagFloat) return bits == 32 || bits == 64;
  return false;
}

WavError error(WavError::Kind kind) { return WavError{kind, {}}; }

class BufferSource final : public wav_walk::ByteSource {
 public:
  explicit BufferSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // Subtracting after the first test cannot wrap, whereas offset + out.size() could for a huge
    // offset.
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
  }

 private:
  // Only a view: the caller's buffer must outlive the source.
  std::span<const std::uint8_t> bytes_;
};

float clamped(float v) {
  // A NaN has no place in -1 … 1; silence is its nearest meaning.
  if (std::isnan(v)) return 0.0f;
  // Float files may exceed full scale: 1.5 becomes 1, and an infinity ends at 1 or -1.
  return std::clamp(v, -1.0f, 1.0f);
}

float convert(const std::uint8_t* p, std::uint16_t bits, bool is_float) {
  if (is_float) {
    if (bits == 32) return std::bit_cast<float>(le32(p));
    if (bits == 64) {
      const std::uint64_t low = le32(p);
      const std::uint64_t high = le32(p + 4);
      return static_cast<float>(std::bit_cast<double>(low | (high << 32)));
    }
    return 0.0f;
  }
  switch (bits) {
    // Eight-bit samples are unsigned around 128: 0 gives -1, 128 gives 0, 255 gives 0.9921875.
    case 8: return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
    case 16: return static_cast<float>(static_cast<std::int16_t>(le16(p))) / 32768.0f;
    case 24: {
      // The three bytes in the top of 32 bits, then shifted back: the sign
      // comes along.
      const auto top = static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 8) |
                                                 (static_cast<std::uint32_t>(p[1]) << 16) |
                                                 (static_cast<std::uint32_t>(p[2]) << 24));
      // Bytes 00 00 80 make -8388608 after the shift, thus exactly -1.
      return static_cast<float>(top >> 8) / 8388608.0f;
    }
    case 32:
      // Through a double so that the one rounding is the final one.
      return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(le32(p))) / 2147483648.0);
    default: return 0.0f;
  }
}

}  // namespace

std::string WavError::text() const {
  switch (kind) {
    case Kind::NotWav: return "not a WAV file";
    case Kind::Truncated: return "the file ends inside a chunk";
    case Kind::NoData: return "the file has no data chunk";
    case Kind::Unsupported: return "unsupported: " + detail;
  }
  return {};
}

namespace wav_walk {

std::expected<WavInfo, WavError> read_header(ByteSource& source, std::uint64_t at_hand, std::uint64_t total) {
  std::array<std::uint8_t, 16> buffer{};
  if (at_hand < 12) return std::unexpected(error(WavError::Kind::NotWav));
  if (!source.read(0, std::span(buffer).first(12))) return std::unexpected(error(WavError::Kind::Truncated));
  if (!is_id(buffer.data(), "RIFF") || !is_id(buffer.data() + 8, "WAVE")) {
    return std::unexpected(error(WavError::Kind::NotWav));
  }
  if (at_hand < 20) return std::unexpected(error(WavError::Kind::NoData));

  bool seen_format = false;
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
  // p never passes at_hand + 2^32 + 9, so none of the sums below wraps.
  std::uint64_t p = 12;
  for (;;) {
    const std::uint64_t body = p + 8;
    // Also the end for a chunk whose stated size leads past the bytes at hand, so that reads as a
    // missing data chunk, not as a truncated one.
    if (body > at_hand) return std::unexpected(error(WavError::Kind::NoData));
    if (!source.read(p, std::span(buffer).first(8))) return std::unexpected(error(WavError::Kind::Truncated));
    const bool is_format = is_id(buffer.data(), "fmt ");
    const bool is_data = is_id(buffer.data(), "data");
    const std::uint64_t size = le32(buffer.data() + 4);

    if (is_format) {
      // Sixteen bytes from the body on, hence p + 24. The byte rate and block size at 8 to 13 are
      // passed over; the frame size is worked out from bits and channels instead.
      if (p + 24 > at_hand || !source.read(body, std::span(buffer).first(16))) {
        return std::unexpected(error(WavError::Kind::Truncated));
      }
      tag = le16(buffer.data());
      channels = le16(buffer.data() + 2);
      rate = le32(buffer.data() + 4);
      bits = le16(buffer.data() + 14);
      // The identifier starts 24 bytes into the body, so its first two bytes need a size of 26.
      // The read overwrites the start of buffer, which is fine only because the other fields are
      // already copied out.
      if (tag == kTagExtensible && size >= 26) {
        // The sub-format identifier's first two bytes name the coding.
        if (p + 34 > at_hand || !source.read(body + 24, std::span(buffer).first(2))) {
          return std::unexpected(error(WavError::Kind::Truncated));
        }
        tag = le16(buffer.data());
      }
      seen_format = true;
    } else if (is_data) {
      // The format has to precede the data, as the walk never turns back.
      if (!seen_format) return std::unexpected(error(WavError::Kind::NoData));
      if (!accepted(tag, bits)) {
        return std::unexpected(WavError{WavError::Kind::Unsupported, fmt::format("format tag {}, {} bits", tag, bits)});
      }
      if (channels == 0 || rate == 0) {
        return std::unexpected(WavError{WavError::Kind::Unsupported, "no channels or no rate"});
      }
      WavInfo info;
      info.rate = rate;
      info.channels = channels;
      info.bits = bits;
      info.is_float = tag == kTagFloat;
      const std::uint64_t frame = frame_bytes(info);
      // A total that ends before the body counts as nothing available instead of wrapping.
      const std::uint64_t available = total > body ? total - body : 0;
      // A size left 0 by a writer that never came back, or one larger than
      // the file, both read to the end of the file.
      const std::uint64_t data = size == 0 ? available : std::min(size, available);
      // A partial last frame is dropped: 1003 bytes of 4-byte frames give 250 frames and a
      // data_len of 1000.
      info.frames = data / frame;
      info.data_len = info.frames * frame;
      info.data_offset = body;
      return info;
    }
    // Chunks start on even offsets, so an odd size is followed by a pad byte: a body at 20 with
    // size 5 puts the next chunk at 26.
    p = body + size + (size & 1);
  }
}

// 24 bits in 2 channels give 6. The floor of 1 keeps the divisions by a frame defined even for a
// default WavInfo.
std::uint64_t frame_bytes(const WavInfo& info) {
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(info.bits / 8) * info.channels);
}

// Bytes after the last whole frame are ignored, so a caller that feeds pieces must cut them at
// frame boundaries or lose samples.
void append_samples(const WavInfo& info, std::span<const std::uint8_t> data, std::vector<float>& out) {
  const std::uint64_t frame = frame_bytes(info);
  const std::uint64_t sample = info.bits / 8;
  const std::uint64_t frames = data.size() / frame;
  out.reserve(out.size() + frames * info.channels);
  for (std::uint64_t f = 0; f < frames; ++f) {
    const std::uint8_t* at = data.data() + f * frame;
    for (std::uint64_t c = 0; c < info.channels; ++c) {
      out.push_back(clamped(convert(at + c * sample, info.bits, info.is_float)));
    }
  }
}

}  // namespace wav_walk

std::expected<WavInfo, WavError> wav_read_header(std::span<const std::uint8_t> bytes, std::uint64_t total) {
  BufferSource source(bytes);
  return wav_walk::read_header(source, bytes.size(), total);
}

std::expected<DecodedWav, WavError> wav_decode(std::span<const std::uint8_t> bytes, bool limit,
                                               std::uint64_t max_frames) {
  auto info = wav_read_header(bytes, bytes.size());
  if (!info) return std::unexpected(info.error());
  const std::uint64_t frames = limit ? std::min(info->frames, max_frames) : info->frames;
  DecodedWav decoded;
  // Stays inside the buffer because the walk was given its size as the total, which bounds
  // data_offset + data_len.
  wav_walk::append_samples(*info, bytes.subspan(info->data_offset, frames * wav_walk::frame_bytes(*info)),
                           decoded.samples);
  // The uncut count, even under a limit: 1000 stereo frames with max_frames 10 give 20 samples but
  // frames stays 1000.
  decoded.frames = info->frames;
  decoded.rate = info->rate;
  decoded.channels = info->channels;
  decoded.bits = info->bits;
  decoded.is_float = info->is_float;
  return decoded;
}

}  // namespace sample_library
