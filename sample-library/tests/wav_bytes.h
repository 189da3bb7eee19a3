#pragma once
// WAV files built in memory, byte by byte, for the reader's tests.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sample-library/tests/test_folder.h"

namespace sample_library::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(Bytes& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

struct Chunk {
  std::string id;
  Bytes body;
  std::optional<std::uint32_t> size;  // written instead of the body's size
};

// "RIFF", a size, "WAVE" and the chunks, each body of odd size followed by
// its pad byte.
inline Bytes wav_file(const std::vector<Chunk>& chunks) {
  Bytes out = {'R', 'I', 'F', 'F'};
  put32(out, 0);
  out.insert(out.end(), {'W', 'A', 'V', 'E'});
  for (const Chunk& chunk : chunks) {
    out.insert(out.end(), chunk.id.begin(), chunk.id.end());
    put32(out, chunk.size.value_or(static_cast<std::uint32_t>(chunk.body.size())));
    out.insert(out.end(), chunk.body.begin(), chunk.body.end());
    if (chunk.body.size() % 2 == 1) out.push_back(0);
  }
  const auto riff = static_cast<std::uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
  return out;
}

// The 16 bytes of a plain format chunk.
inline Bytes fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  Bytes out;
  put16(out, tag);
  put16(out, channels);
  put32(out, rate);
  put32(out, rate * channels * (bits / 8u));
  put16(out, static_cast<std::uint16_t>(channels * (bits / 8u)));
  put16(out, bits);
  return out;
}

// The 40 bytes of an extensible format chunk whose sub-format identifier
// starts with `sub_format` (1 integer, 3 float).
inline Bytes extensible_fmt_body(std::uint16_t sub_format, std::uint16_t channels, std::uint32_t rate,
                                 std::uint16_t bits) {
  Bytes out = fmt_body(0xFFFE, channels, rate, bits);
  put16(out, 22);    // extension size
  put16(out, bits);  // valid bits
  put32(out, 0);     // channel mask
  put16(out, sub_format);
  // The rest of the sub-format identifier: the standard GUID's tail.
  out.insert(out.end(), {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  return out;
}

// The bytes written to a file, making missing parent folders.
inline void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The whole file's bytes; empty when it cannot be read.
inline Bytes read_bytes(const std::filesystem::path& path) {
  const std::string text = read_file(path);
  return Bytes(text.begin(), text.end());
}

}  // namespace sample_library::testing
