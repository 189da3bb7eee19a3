#pragma once
// Test-only builders of WAV, AIFF and AIFF-C bytes. A file is a list of
// chunks in any order; each chunk states its size (the true one unless the
// test says otherwise) and gets its pad byte after an odd size. Sample data
// is written from integers or floats in either byte order.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace audio_bytes {

using Bytes = std::vector<std::uint8_t>;

inline void put_bytes(Bytes& out, std::uint64_t value, int count, bool big_endian) {
  for (int i = 0; i < count; ++i) {
    const int shift = 8 * (big_endian ? count - 1 - i : i);
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}
inline void put_le16(Bytes& out, std::uint32_t v) { put_bytes(out, v, 2, false); }
inline void put_le32(Bytes& out, std::uint32_t v) { put_bytes(out, v, 4, false); }
inline void put_be16(Bytes& out, std::uint32_t v) { put_bytes(out, v, 2, true); }
inline void put_be32(Bytes& out, std::uint32_t v) { put_bytes(out, v, 4, true); }
inline void put_text(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
inline void put_all(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// ---- sample data ------------------------------------------------------------

// Integer samples of `bytes` bytes each (1 to 4), two's complement cut to
// that width.
inline Bytes int_samples(std::initializer_list<std::int64_t> values, int bytes, bool big_endian = false) {
  Bytes out;
  for (auto v : values) put_bytes(out, static_cast<std::uint64_t>(v), bytes, big_endian);
  return out;
}
inline Bytes int_samples(std::span<const std::int32_t> values, int bytes, bool big_endian = false) {
  Bytes out;
  out.reserve(values.size() * static_cast<std::size_t>(bytes));
  for (auto v : values) put_bytes(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), bytes, big_endian);
  return out;
}
inline Bytes f32_samples(std::initializer_list<float> values, bool big_endian = false) {
  Bytes out;
  for (auto v : values) put_bytes(out, std::bit_cast<std::uint32_t>(v), 4, big_endian);
  return out;
}
inline Bytes f64_samples(std::initializer_list<double> values, bool big_endian = false) {
  Bytes out;
  for (auto v : values) put_bytes(out, std::bit_cast<std::uint64_t>(v), 8, big_endian);
  return out;
}

// ---- chunks -----------------------------------------------------------------

struct Chunk {
  Chunk(std::string id_, Bytes data_, std::optional<std::uint32_t> size_ = std::nullopt)
      : id(std::move(id_)), data(std::move(data_)), size(size_) {}
  std::string id;                     // four characters
  Bytes data;
  std::optional<std::uint32_t> size;  // stated size; the data's length when absent
  bool pad = true;                    // a pad byte after odd-sized data
};

inline Bytes chunk_bytes(const Chunk& chunk, bool big_endian) {
  Bytes out;
  put_text(out, chunk.id);
  put_bytes(out, chunk.size.value_or(static_cast<std::uint32_t>(chunk.data.size())), 4, big_endian);
  put_all(out, chunk.data);
  if (chunk.pad && chunk.data.size() % 2 == 1) out.push_back(0);
  return out;
}

// ---- WAV --------------------------------------------------------------------

struct WavFormat {
  std::uint16_t tag = 1;  // 1 PCM, 3 float, 0xFFFE extensible
  std::uint16_t channels = 1;
  std::uint32_t rate = 44100;
  std::uint16_t block_align = 2;
  std::uint16_t bits = 16;
  // Extensible only: the sub-format's tag (the first two GUID bytes) and
  // the valid bits.
  std::uint16_t sub_tag = 1;
  std::uint16_t valid_bits = 0;
};

inline Chunk wav_fmt(const WavFormat& f) {
  Bytes d;
  put_le16(d, f.tag);
  put_le16(d, f.channels);
  put_le32(d, f.rate);
  put_le32(d, f.rate * f.block_align);
  put_le16(d, f.block_align);
  put_le16(d, f.bits);
  if (f.tag == 0xFFFE) {
    put_le16(d, 22);
    put_le16(d, f.valid_bits != 0 ? f.valid_bits : f.bits);
    put_le32(d, f.channels == 2 ? 3u : 4u);
    put_le16(d, f.sub_tag);
    // The rest of KSDATAFORMAT_SUBTYPE_*.
    for (std::uint8_t b : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) {
      d.push_back(b);
    }
  }
  return {"fmt ", d};
}

// The plain format of integer or float samples of `bytes` bytes each.
inline WavFormat wav_format(std::uint16_t channels, int bytes, bool is_float = false, std::uint32_t rate = 44100) {
  WavFormat f;
  f.tag = is_float ? 3 : 1;
  f.channels = channels;
  f.rate = rate;
  f.block_align = static_cast<std::uint16_t>(channels * bytes);
  f.bits = static_cast<std::uint16_t>(bytes * 8);
  return f;
}

struct SamplerLoop {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // inclusive, as the chunk stores it
};

// The sampler chunk: 36 bytes of fields, then 24 per loop.
inline Chunk wav_smpl(std::uint32_t unity_note, std::uint32_t fraction, std::initializer_list<SamplerLoop> loops = {},
                      std::optional<std::uint32_t> stated_loops = std::nullopt) {
  Bytes d;
  put_le32(d, 0);                  // manufacturer
  put_le32(d, 0);                  // product
  put_le32(d, 22676);              // sample period (ns)
  put_le32(d, unity_note);
  put_le32(d, fraction);
  put_le32(d, 0);                  // SMPTE format
  put_le32(d, 0);                  // SMPTE offset
  put_le32(d, stated_loops.value_or(static_cast<std::uint32_t>(loops.size())));
  put_le32(d, 0);                  // sampler data
  for (const auto& loop : loops) {
    put_le32(d, 0);  // cue point id
    put_le32(d, 0);  // type
    put_le32(d, loop.start);
    put_le32(d, loop.end);
    put_le32(d, 0);  // fraction
    put_le32(d, 0);  // play count
  }
  return {"smpl", d};
}

inline Chunk wav_data(Bytes samples, std::optional<std::uint32_t> stated = std::nullopt) {
  return {"data", std::move(samples), stated};
}

// A RIFF file of these chunks in this order. riff_size: the stated RIFF
// size, the true one when absent.
inline Bytes riff(const std::vector<Chunk>& chunks, std::optional<std::uint32_t> riff_size = std::nullopt,
                  std::string_view magic = "RIFF", std::string_view form = "WAVE") {
  Bytes body;
  put_text(body, form);
  for (const auto& c : chunks) put_all(body, chunk_bytes(c, false));
  Bytes out;
  put_text(out, magic);
  put_le32(out, riff_size.value_or(static_cast<std::uint32_t>(body.size())));
  put_all(out, body);
  return out;
}

// The common case: fmt then data.
inline Bytes wav(const WavFormat& format, Bytes samples) { return riff({wav_fmt(format), wav_data(std::move(samples))}); }

// ---- AIFF -------------------------------------------------------------------

// The 80-bit extended value of a positive whole or fractional rate.
inline std::array<std::uint8_t, 10> extended80(double value) {
  std::array<std::uint8_t, 10> out{};
  if (value == 0.0) return out;
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);  // value = fraction * 2^exponent, 0.5 <= fraction < 1
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
  const int biased = exponent - 1 + 16383;
  out[0] = static_cast<std::uint8_t>((biased >> 8) & 0x7F);
  out[1] = static_cast<std::uint8_t>(biased);
  for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<std::uint8_t>(mantissa >> (56 - 8 * i));
  return out;
}

// The raw fields, for rates no writer would produce.
inline std::array<std::uint8_t, 10> extended80_raw(std::uint16_t sign_and_exponent, std::uint64_t mantissa) {
  std::array<std::uint8_t, 10> out{};
  out[0] = static_cast<std::uint8_t>(sign_and_exponent >> 8);
  out[1] = static_cast<std::uint8_t>(sign_and_exponent);
  for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<std::uint8_t>(mantissa >> (56 - 8 * i));
  return out;
}

struct AiffCommon {
  std::int16_t channels = 1;
  std::uint32_t frames = 0;
  std::int16_t bits = 16;
  std::array<std::uint8_t, 10> rate = extended80(44100.0);
  // AIFF-C only: the compression type and its name (a counted text).
  std::optional<std::string> compression;
};

inline Chunk aiff_comm(const AiffCommon& c) {
  Bytes d;
  put_be16(d, static_cast<std::uint16_t>(c.channels));
  put_be32(d, c.frames);
  put_be16(d, static_cast<std::uint16_t>(c.bits));
  d.insert(d.end(), c.rate.begin(), c.rate.end());
  if (c.compression) {
    put_text(d, *c.compression);
    d.push_back(0);  // empty name
    d.push_back(0);  // its pad byte
  }
  return {"COMM", d};
}

inline Chunk aiff_inst(std::int8_t base_note, std::int8_t detune, std::int16_t sustain_mode = 0,
                       std::int16_t begin_id = 0, std::int16_t end_id = 0) {
  Bytes d;
  d.push_back(static_cast<std::uint8_t>(base_note));
  d.push_back(static_cast<std::uint8_t>(detune));
  d.push_back(0);    // low note
  d.push_back(127);  // high note
  d.push_back(1);    // low velocity
  d.push_back(127);  // high velocity
  put_be16(d, 0);    // gain
  put_be16(d, static_cast<std::uint16_t>(sustain_mode));
  put_be16(d, static_cast<std::uint16_t>(begin_id));
  put_be16(d, static_cast<std::uint16_t>(end_id));
  put_be16(d, 0);  // release loop: mode, begin, end
  put_be16(d, 0);
  put_be16(d, 0);
  return {"INST", d};
}

struct Marker {
  std::int16_t id = 0;
  std::uint32_t position = 0;
  std::string name;
};

inline Chunk aiff_mark(const std::vector<Marker>& markers, std::optional<std::uint16_t> stated_count = std::nullopt) {
  Bytes d;
  put_be16(d, stated_count.value_or(static_cast<std::uint16_t>(markers.size())));
  for (const auto& m : markers) {
    put_be16(d, static_cast<std::uint16_t>(m.id));
    put_be32(d, m.position);
    d.push_back(static_cast<std::uint8_t>(m.name.size()));
    put_text(d, m.name);
    if (m.name.size() % 2 == 0) d.push_back(0);  // counted text padded to even
  }
  return {"MARK", d};
}

inline Chunk aiff_ssnd(const Bytes& samples, std::uint32_t offset = 0, std::optional<std::uint32_t> stated = std::nullopt) {
  Bytes d;
  put_be32(d, offset);
  put_be32(d, 0);  // block size
  d.insert(d.end(), offset, 0xEE);
  put_all(d, samples);
  return {"SSND", d, stated};
}

inline Bytes form(std::string_view form_type, const std::vector<Chunk>& chunks, std::string_view magic = "FORM") {
  Bytes body;
  put_text(body, form_type);
  for (const auto& c : chunks) put_all(body, chunk_bytes(c, true));
  Bytes out;
  put_text(out, magic);
  put_be32(out, static_cast<std::uint32_t>(body.size()));
  put_all(out, body);
  return out;
}

// The common cases: COMM then SSND, frames counted from the data.
inline Bytes aiff(AiffCommon common, const Bytes& samples) {
  const std::size_t frame_bytes = static_cast<std::size_t>(common.channels) * static_cast<std::size_t>((common.bits + 7) / 8);
  if (common.frames == 0 && frame_bytes != 0) common.frames = static_cast<std::uint32_t>(samples.size() / frame_bytes);
  return form(common.compression ? "AIFC" : "AIFF", {aiff_comm(common), aiff_ssnd(samples)});
}

}  // namespace audio_bytes
