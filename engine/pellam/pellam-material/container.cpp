/*
 * Opens WAV and AIFF/AIFF-C containers and streams their uncompressed samples. Each open function
 * wraps the source in a BufferedSource, checks the twelve-byte file header and has walk_chunks
 * pass every chunk to a lambda that notes format, sample range, root and loop. The findings are
 * checked against one another only after the walk, because chunks may come in more than one order.
 * make_pcm_reader then seeks to the samples and moves the source into a PcmReader, which counts
 * down the agreed frames. The walk, the field readers and the lambdas share one read position, so
 * a field reader must run while the file stands at its field.
 */
#include "engine/pellam/pellam-material/container.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "common/saturating.h"
#include "common/text.h"

namespace pellam {
namespace {

using Bytes4 = std::array<std::uint8_t, 4>;

// The unexpected value converts to whatever std::expected with a string error the caller returns,
// so one helper serves every result type here.
std::unexpected<std::string> container_fail(std::string text) { return std::unexpected(std::move(text)); }

// Marks a failure of the source as opposed to a malformed file. read_field already adds this
// prefix, so its callers forward the error as it is.
std::unexpected<std::string> read_error(const std::string& why) { return container_fail("read error: " + why); }

// Compares exactly four bytes and no terminator, so `text` must hold at least four characters;
// "fmt " needs its trailing space.
bool id_is(const Bytes4& id, std::string_view text) { return std::memcmp(id.data(), text.data(), 4) == 0; }

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before the shift: a plain uint8_t promotes to a signed int, and a top byte
// of 0x80 or more shifted by 24 would reach its sign bit.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// Unsigned subtraction would wrap to a huge length when a stated start lies past the end; here 100
// minus 120 gives 0, which reads as no data.
std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// One chunk header as the walk found it. The size is the file's own claim, without header or pad
// byte, and nothing has yet compared it with the file's length.
struct Chunk {
  Bytes4 id{};
  std::uint32_t size = 0;
  std::uint64_t offset = 0;  // of the chunk header
  std::uint64_t data_start() const { return offset + 8; }
};

// Stop ends the walk as a success, with what was gathered so far kept; a failure travels as the
// error of the visitor's std::expected instead.
enum class WalkStep { Next, Stop };

// Visits the chunks from byte 12 on. A header is read only while its eight
// bytes lie inside the file; an id that cannot be read ends the walk, a size
// that cannot be read is an error. An odd size is followed by a pad byte.
template <class Visit>
std::expected<void, std::string> walk_chunks(BufferedSource& file, std::uint64_t file_length, bool big_endian,
                                             Visit&& visit) {
  // Kept in 64 bits so that adding a 32-bit chunk size cannot wrap back to an earlier offset. Each
  // round moves on by at least the eight header bytes, so the loop ends even on chunks of size 0.
  std::uint64_t offset = 12;
  while (offset + 8 <= file_length) {
    // Seeking at the top of every round lets a visitor read as much or as little of the chunk as
    // it likes; where it leaves the read position does not affect the walk.
    if (auto moved = file.seek(offset); !moved) return read_error(moved.error());
    Chunk chunk;
    chunk.offset = offset;
    if (!file.read_exact(chunk.id)) break;
    Bytes4 size{};
    if (auto got = file.read_exact(size); !got) return read_error(got.error());
    chunk.size = big_endian ? be32(size.data()) : le32(size.data());
    auto step = visit(chunk);
    if (!step) return std::unexpected(std::move(step.error()));
    if (*step == WalkStep::Stop) break;
    // A chunk at 12 with size 5 has its data at 20 to 24 and a pad byte at 25, so the next header
    // is at 12 + 8 + 5 + 1 = 26.
    offset = chunk.data_start() + chunk.size + (chunk.size & 1u);
  }
  return {};
}

// Reads exactly N bytes from the current position and moves past them. A short read is an error,
// so callers can index the array up to N - 1 without checking again.
template <std::size_t N>
std::expected<std::array<std::uint8_t, N>, std::string> read_field(BufferedSource& file) {
  std::array<std::uint8_t, N> bytes{};
  if (auto got = file.read_exact(bytes); !got) return read_error(got.error());
  return bytes;
}

std::uint16_t kind_bits(SampleKind kind) {
  switch (kind) {
    case SampleKind::U8:
    case SampleKind::I8: return 8;
    case SampleKind::I16: return 16;
    case SampleKind::I24: return 24;
    case SampleKind::I32:
    case SampleKind::F32: return 32;
    case SampleKind::F64: return 64;
  }
  return 0;
}

// Seeks to the sample data and hands the source to a PcmReader.
std::expected<std::unique_ptr<AudioReader>, std::string> make_pcm_reader(BufferedSource& file, AudioHeader header,
                                                                        std::uint64_t data_start, SampleKind kind,
                                                                        bool big_endian) {
  // From here on the caller's `file` is moved from: the PcmReader owns the source, so this has to
  // be the last use of it. The seek comes first because read_frames never seeks and simply reads
  // on from where the source stands.
  if (auto moved = file.seek(data_start); !moved) return read_error(moved.error());
  header.bits = kind_bits(kind);
  header.is_float = kind == SampleKind::F32 || kind == SampleKind::F64;
  return std::make_unique<PcmReader>(std::move(header), std::move(file), kind, big_endian);
}

// ---- WAV -------------------------------------------------------------------

struct WavFormat {
  // Stays 0 when an extensible chunk is too short to name its sub-format; wav_sample_kind then
  // refuses it like any other unknown tag.
  std::uint16_t tag = 0;  // the sub-format's tag for WAVE_FORMAT_EXTENSIBLE
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  // Bytes of one frame over all channels. The sample width is derived from this, not from the
  // bits-per-sample field.
  std::uint16_t block_align = 0;
};

constexpr std::uint16_t kWavPcm = 1;
constexpr std::uint16_t kWavFloat = 3;
constexpr std::uint16_t kWavExtensible = 0xFFFE;

// Expects the file right after the chunk header, where walk_chunks leaves it. The byte rate and
// the bits per sample, at bytes 8 and 14, are skipped, so nothing later depends on them.
std::expected<WavFormat, std::string> read_wav_format(BufferedSource& file, std::uint32_t size) {
  if (size < 16) return container_fail("fmt chunk too short");
  auto base = read_field<16>(file);
  if (!base) return std::unexpected(std::move(base.error()));
  WavFormat format;
  format.tag = le16(&(*base)[0]);
  format.channels = le16(&(*base)[2]);
  format.sample_rate = le32(&(*base)[4]);
  format.block_align = le16(&(*base)[12]);
  if (format.tag == kWavExtensible) {
    if (size < 40) {
      format.tag = 0;
    } else {
      // Extension size, valid bits and channel mask come first; the
      // sub-format GUID starts with the plain tag.
      auto extension = read_field<10>(file);
      if (!extension) return std::unexpected(std::move(extension.error()));
      // Byte 8 of the extension is byte 24 of the chunk. The rest of the GUID is neither read nor
      // compared.
      format.tag = le16(&(*extension)[8]);
    }
  }
  return format;
}

// What the file says about pitch and looping, each part empty when it is absent or unusable. The
// root is a note number with a fraction; the loop is a start and an exclusive end in source
// frames.
struct FileMarks {
  std::optional<float> root;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> loop;
};

// The sampler chunk: unity note with its pitch fraction, and the first loop
// with an inclusive end.
std::expected<FileMarks, std::string> read_wav_sampler(BufferedSource& file, std::uint32_t size) {
  // The caller admits only sizes above 35, so the note, fraction and loop count at bytes 12 to 31
  // come from the file. A larger chunk is cut at this array, and the walk skips the rest by its
  // stated size.
  std::array<std::uint8_t, 228> bytes{};
  const std::size_t length = std::min<std::size_t>(size, bytes.size());
  if (auto got = file.read_exact(std::span(bytes).first(length)); !got) return read_error(got.error());
  FileMarks marks;
  const std::uint32_t note = le32(&bytes[12]);
  // Note 0 counts as no root stated, and so does anything above 127. Note 60 with a fraction field
  // of 0x80000000, half of the 32-bit range, gives 60.5.
  if (note >= 1 && note <= 127) {
    const double fraction = static_cast<double>(le32(&bytes[16])) * 0x1p-32 * 100.0 / 100.0;
    marks.root = static_cast<float>(note) + static_cast<float>(fraction);
  }
  // The first loop entry begins at byte 36 and is 24 bytes long, hence the 60. A loop count that
  // the chunk is too short to back up leaves the loop empty but keeps the root.
  if (le32(&bytes[28]) != 0 && length >= 60) {
    const std::uint32_t start = le32(&bytes[44]);
    const std::uint32_t end = le32(&bytes[48]);
    // Equal values are a loop of one frame because the stored end is inclusive: 100 to 199 becomes
    // the pair (100, 200). A reversed pair is dropped without failing the file.
    if (start <= end) {
      // Adding one to the largest value would wrap the end to 0, before the start, so it is left
      // as it is.
      const std::uint32_t after = end == std::numeric_limits<std::uint32_t>::max() ? end : end + 1;
      marks.loop = std::pair(start, after);
    }
  }
  return marks;
}

// The width picks the kind within a tag: four bytes are I32 under the PCM tag and F32 under the
// float tag. WAV stores one-byte PCM as unsigned and wider PCM as signed, so 1 maps to U8, not I8.
std::expected<SampleKind, std::string> wav_sample_kind(std::uint16_t tag, std::uint32_t sample_bytes) {
  if (tag == kWavPcm) {
    switch (sample_bytes) {
      case 1: return SampleKind::U8;
      case 2: return SampleKind::I16;
      case 3: return SampleKind::I24;
      case 4: return SampleKind::I32;
      default: break;
    }
  } else if (tag == kWavFloat) {
    if (sample_bytes == 4) return SampleKind::F32;
    if (sample_bytes == 8) return SampleKind::F64;
  }
  return container_fail("WAV format tag " + std::to_string(tag) + " with " + std::to_string(sample_bytes) +
                        "-byte samples is not supported");
}

// ---- AIFF ------------------------------------------------------------------

struct AiffCommon {
  std::int16_t channels = 0;
  std::uint32_t frames = 0;
  std::int16_t sample_size = 0;
  // The raw 80-bit extended number, kept as bytes until aiff_sample_rate converts and checks it.
  std::array<std::uint8_t, 10> rate{};
  // Plain AIFF has no compression field, so this default sends it down the uncompressed big-endian
  // path of aiff_coding.
  Bytes4 compression{'N', 'O', 'N', 'E'};
};

// The loop is given as two marker ids, not positions, so it means nothing until the markers are
// known.
struct AiffInstrument {
  std::int8_t base_note = 0;
  std::int8_t detune = 0;
  std::int16_t play_mode = 0;
  std::int16_t begin_id = 0;
  std::int16_t end_id = 0;
};

struct AiffMarker {
  std::int16_t id = 0;
  std::uint32_t position = 0;
};

constexpr std::size_t kMarkersPerChunk = 64;

// Reads the fixed 18 bytes that AIFF and AIFF-C share: channels, frames, sample size, then the
// rate. The file must stand at the start of the chunk's data.
std::expected<AiffCommon, std::string> read_aiff_common(BufferedSource& file, std::uint32_t size, bool aifc) {
  if (size < 18) return container_fail("COMM chunk too short");
  auto bytes = read_field<18>(file);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  AiffCommon common;
  common.channels = static_cast<std::int16_t>(be16(&(*bytes)[0]));
  common.frames = be32(&(*bytes)[2]);
  common.sample_size = static_cast<std::int16_t>(be16(&(*bytes)[6]));
  std::copy_n(bytes->begin() + 8, 10, common.rate.begin());
  // The type takes bytes 18 to 21, so it is there only from a size of 22 on. A shorter AIFF-C
  // chunk keeps NONE.
  if (aifc && size > 21) {
    auto type = read_field<4>(file);
    if (!type) return std::unexpected(std::move(type.error()));
    common.compression = *type;
  }
  return common;
}

// Takes the note, the detune and the sustain loop. Gain, note and velocity ranges and the release
// loop are read past and ignored.
std::expected<AiffInstrument, std::string> read_aiff_instrument(BufferedSource& file) {
  auto bytes = read_field<20>(file);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  AiffInstrument instrument;
  instrument.base_note = static_cast<std::int8_t>((*bytes)[0]);
  instrument.detune = static_cast<std::int8_t>((*bytes)[1]);
  instrument.play_mode = static_cast<std::int16_t>(be16(&(*bytes)[8]));
  instrument.begin_id = static_cast<std::int16_t>(be16(&(*bytes)[10]));
  instrument.end_id = static_cast<std::int16_t>(be16(&(*bytes)[12]));
  return instrument;
}

// Markers are kept from every MARK chunk, at most 64 of each. Each one's
// name is a counted text padded to an even length.
std::expected<void, std::string> read_aiff_markers(BufferedSource& file, const Chunk& chunk,
                                                   std::vector<AiffMarker>& markers) {
  auto count = read_field<2>(file);
  if (!count) return std::unexpected(std::move(count.error()));
  // The stated count is a 16-bit number from the file; the cap bounds both the seeks and the
  // growth of `markers` for one chunk.
  const std::size_t wanted = std::min<std::size_t>(be16(count->data()), kMarkersPerChunk);
  const std::uint64_t chunk_end = chunk.data_start() + chunk.size;
  std::uint64_t at = chunk.data_start() + 2;
  // A marker must start inside the chunk; a count larger than the chunk
  // holds would otherwise read the next chunk's bytes as markers.
  for (std::size_t i = 0; i < wanted && at < chunk_end; ++i) {
    if (auto moved = file.seek(at); !moved) return read_error(moved.error());
    auto bytes = read_field<7>(file);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // Appends without looking for a repeated id; the lookup in open_aiff_reader takes the first
    // match, so an earlier marker wins.
    markers.push_back({static_cast<std::int16_t>(be16(&(*bytes)[0])), be32(&(*bytes)[2])});
    const std::uint64_t name_length = (*bytes)[6];
    // The count byte and the name together take an even number of bytes, so the pad goes with even
    // name lengths: a name of 4 advances 7 + 4 + 1 = 12, a name of 3 advances 7 + 3 = 10.
    at += 7 + name_length + ((name_length & 1u) == 0 ? 1 : 0);
  }
  return {};
}

struct AiffCoding {
  SampleKind kind;
  bool big_endian;
};

// Only the plain types consult the sample size; in24, in32, fl32 and fl64 carry their width in the
// type, so a differing COMM size is ignored for them. An unsupported pair, such as NONE at 12
// bits, falls through every branch to the message at the end.
std::expected<AiffCoding, std::string> aiff_coding(const Bytes4& type, std::int16_t sample_size) {
  const auto plain = [&]() -> std::optional<SampleKind> {
    switch (sample_size) {
      case 8: return SampleKind::I8;
      case 16: return SampleKind::I16;
      case 24: return SampleKind::I24;
      case 32: return SampleKind::I32;
      default: return std::nullopt;
    }
  }();
  if (id_is(type, "NONE") || id_is(type, "none") || id_is(type, "twos")) {
    if (plain) return AiffCoding{*plain, true};
  } else if (id_is(type, "sowt")) {
    // sowt is the byte-swapped form, the one little-endian case here. At 8 bits it falls through
    // to the refusal.
    if (plain && *plain != SampleKind::I8) return AiffCoding{*plain, false};
  } else if (id_is(type, "in24")) {
    return AiffCoding{SampleKind::I24, true};
  } else if (id_is(type, "in32")) {
    return AiffCoding{SampleKind::I32, true};
  } else if (id_is(type, "fl32") || id_is(type, "FL32")) {
    return AiffCoding{SampleKind::F32, true};
  } else if (id_is(type, "fl64") || id_is(type, "FL64")) {
    return AiffCoding{SampleKind::F64, true};
  }
  const std::string text = common::utf16_to_utf8(
      common::utf8_to_utf16(std::string_view(reinterpret_cast<const char*>(type.data()), type.size())));
  return container_fail("AIFF compression '" + text + "' at " +
                        std::to_string(static_cast<std::uint16_t>(sample_size)) + " bits is not supported");
}

// Rounded to whole hertz; NaN and infinities (an all-ones exponent) fail the
// comparison before anything is converted.
std::expected<std::uint32_t, std::string> aiff_sample_rate(const std::array<std::uint8_t, 10>& field) {
  const double rounded = common::round_half_away(extended80_to_f64(field));
  // The check must come before the cast, since converting an out-of-range double to an integer is
  // undefined. A field of 0.4 Hz rounds to 0 and is refused here too.
  if (!(rounded >= 1.0 && rounded < 4294967295.0)) return container_fail("bad sample rate");
  return static_cast<std::uint32_t>(rounded);
}

}  // namespace

// ---- BufferedSource --------------------------------------------------------

BufferedSource::BufferedSource(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)), buffer_(kBufferBytes) {}

std::expected<void, std::string> BufferedSource::seek(std::uint64_t offset) {
  if (position_known_ && offset <= position_ && position_ - offset <= end_) {
    begin_ = end_ - static_cast<std::size_t>(position_ - offset);
    return {};
  }
  begin_ = end_ = 0;
  // Cleared before the source is asked, so a failed seek leaves the position marked unknown and
  // the next seek has to go to the source again.
  position_known_ = false;
  if (auto moved = source_->seek(offset); !moved) return moved;
  position_ = offset;
  position_known_ = true;
  return {};
}

// Keeps asking until `out` is full, because a source may give fewer bytes than requested; only a
// read of 0 counts as the end. On an error the count of bytes already copied is lost, so the
// contents of `out` are not to be used.
std::expected<std::size_t, std::string> BufferedSource::read(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    if (begin_ == end_) {
      const auto rest = out.subspan(done);
      const bool direct = rest.size() >= buffer_.size();
      auto got = source_->read(direct ? rest : std::span<std::uint8_t>(buffer_));
      if (!got) return std::unexpected(std::move(got.error()));
      if (*got == 0) break;
      position_ += *got;
      if (direct) {
        done += *got;
        continue;
      }
      begin_ = 0;
      end_ = *got;
    }
    // At least 1, since the buffer was just found or made non-empty and `out` still has room, so
    // every pass makes progress.
    const std::size_t n = std::min(end_ - begin_, out.size() - done);
    std::memcpy(out.data() + done, buffer_.data() + begin_, n);
    begin_ += n;
    done += n;
  }
  return done;
}

// On kEndOfFile the read position has moved and the front of `out` may be overwritten; a caller
// that wants to go on has to seek.
std::expected<void, std::string> BufferedSource::read_exact(std::span<std::uint8_t> out) {
  auto got = read(out);
  if (!got) return std::unexpected(std::move(got.error()));
  if (*got < out.size()) return std::unexpected(std::string(kEndOfFile));
  return {};
}

// ---- PcmReader -------------------------------------------------------------

PcmReader::PcmReader(AudioHeader header, BufferedSource file, SampleKind kind, bool big_endian)
    : header_(std::move(header)),
      file_(std::move(file)),
      channels_(header_.channels),
      frames_left_(header_.frames.value_or(0)),
      big_endian_(big_endian),
      kind_(kind) {}

// A result of 0 means the end of the data, which is how decode_stream leaves its loop; asking for
// 0 frames gives the same answer without touching the file. Once the stream has ended early,
// frames_left_ is 0 and later calls return 0 as well.
std::expected<std::size_t, std::string> PcmReader::read_frames(std::vector<float>& out, std::size_t max_frames) {
  const std::uint64_t n = std::min<std::uint64_t>(max_frames, frames_left_);
  if (n == 0) return 0;
  const std::uint64_t frame_bytes = channels_ * sample_kind_bytes(kind_);
  // frames_left_ came from the data's length, so this is bounded by the
  // file; the scratch only ever grows to the largest block asked for.
  const std::size_t wanted = static_cast<std::size_t>(n * frame_bytes);
  if (scratch_.size() < wanted) scratch_.resize(wanted);
  const auto block = std::span(scratch_).first(wanted);
  auto got_bytes = file_.read(block);
  if (!got_bytes) return read_error(got_bytes.error());
  // Whole frames only: with 4-byte frames, 10 bytes count as 2 frames and the last 2 bytes are
  // dropped.
  const std::uint64_t got = *got_bytes / frame_bytes;
  if (got == 0) {
    frames_left_ = 0;
    return 0;
  }
  convert_samples(kind_, big_endian_, block.first(static_cast<std::size_t>(got * frame_bytes)), out);
  // A file that ends early ends the stream at its last whole frame.
  frames_left_ = got < n ? 0 : frames_left_ - got;
  return static_cast<std::size_t>(got);
}

// ---- WAV -------------------------------------------------------------------

std::expected<std::unique_ptr<AudioReader>, std::string> open_wav_reader(std::unique_ptr<ByteSource> source,
                                                                        std::uint64_t file_length) {
  BufferedSource file(std::move(source));
  // Needed because the source may arrive at any position; it also gives the buffer its first known
  // position.
  if (auto moved = file.seek(0); !moved) return read_error(moved.error());
  auto riff = read_field<12>(file);
  if (!riff) return std::unexpected(std::move(riff.error()));
  const Bytes4 magic{(*riff)[0], (*riff)[1], (*riff)[2], (*riff)[3]};
  if (id_is(magic, "RF64") || id_is(magic, "BW64")) return container_fail("RF64 (WAV over 4 GiB) is not supported");
  if (!id_is(magic, "RIFF") || std::memcmp(&(*riff)[8], "WAVE", 4) != 0) {
    return container_fail("not a RIFF/WAVE file");
  }
  // Used only to tell an empty data chunk from one whose size was never filled in; the walk itself
  // goes by file_length.
  const std::uint32_t riff_size = le32(&(*riff)[4]);

  // Filled by the lambda in whatever order the chunks come. When a chunk type appears twice the
  // later one replaces the earlier, marks included.
  std::optional<WavFormat> format;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> data;  // start, length
  FileMarks marks;
  auto walked = walk_chunks(file, file_length, false, [&](const Chunk& chunk) -> std::expected<WalkStep, std::string> {
    if (id_is(chunk.id, "fmt ")) {
      auto read = read_wav_format(file, chunk.size);
      if (!read) return std::unexpected(std::move(read.error()));
      format = *read;
    } else if (id_is(chunk.id, "smpl") && chunk.size > 35) {
      auto read = read_wav_sampler(file, chunk.size);
      if (!read) return std::unexpected(std::move(read.error()));
      marks = *read;
    } else if (id_is(chunk.id, "data")) {
      const std::uint64_t available = minus_or_zero(file_length, chunk.data_start());
      // Writers that stream leave the size at 0 or all ones, or never come
      // back to it: then the data runs to the end of the file.
      const bool open_ended = chunk.size == 0xFFFFFFFFu || chunk.size > available ||
                              (chunk.size == 0 && (riff_size == 0 || riff_size == 0xFFFFFFFFu));
      data = std::pair(chunk.data_start(), open_ended ? available : std::uint64_t{chunk.size});
      // Without a usable size there is no next header to go to. Chunks behind such data are not
      // seen, so a fmt chunk has to come before it.
      if (open_ended) return WalkStep::Stop;
    }
    return WalkStep::Next;
  });
  if (!walked) return std::unexpected(std::move(walked.error()));

  if (!format) return container_fail("no fmt chunk");
  if (!data) return container_fail("no data chunk");
  // Has to pass before the next line divides by the channel count.
  if (auto checked = check_channel_count(format->channels); !checked) return std::unexpected(checked.error());
  // A frame of 6 bytes in 2 channels gives 3-byte samples. An align smaller than the channel count
  // would give 0, so it is raised to 1 and then fails the product check below.
  const std::uint32_t sample_bytes = std::max<std::uint32_t>(format->block_align / format->channels, 1);
  auto kind = wav_sample_kind(format->tag, sample_bytes);
  if (!kind) return std::unexpected(std::move(kind.error()));
  // Catches what the integer division hid: 5 bytes in 2 channels gives 2-byte samples, but 2 * 2
  // is not 5. It also refuses an align of 0, which the frame count below divides by.
  if (sample_bytes * format->channels != format->block_align) {
    return container_fail("WAV block align does not match its sample size");
  }
  if (format->sample_rate == 0) return container_fail("sample rate 0");

  AudioHeader header;
  // A partial frame at the end of the data is left out of the length.
  header.frames = data->second / format->block_align;
  header.root = marks.root;
  header.file_length = file_length;
  header.loop = marks.loop;
  header.sample_rate = format->sample_rate;
  header.channels = format->channels;
  header.container = ContainerKind::Wav;
  return make_pcm_reader(file, std::move(header), data->first, *kind, false);
}

// ---- AIFF ------------------------------------------------------------------

std::expected<std::unique_ptr<AudioReader>, std::string> open_aiff_reader(std::unique_ptr<ByteSource> source,
                                                                         std::uint64_t file_length) {
  BufferedSource file(std::move(source));
  if (auto moved = file.seek(0); !moved) return read_error(moved.error());
  auto form = read_field<12>(file);
  if (!form) return std::unexpected(std::move(form.error()));
  // Decided before the magic check because it also controls whether COMM is read for a compression
  // type.
  const bool aifc = std::memcmp(&(*form)[8], "AIFC", 4) == 0;
  if (std::memcmp(form->data(), "FORM", 4) != 0 || (!aifc && std::memcmp(&(*form)[8], "AIFF", 4) != 0)) {
    return container_fail("not an AIFF file");
  }

  std::optional<AiffCommon> common;
  std::optional<AiffInstrument> instrument;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> sound;  // start, length
  std::vector<AiffMarker> markers;
  auto walked = walk_chunks(file, file_length, true, [&](const Chunk& chunk) -> std::expected<WalkStep, std::string> {
    if (id_is(chunk.id, "COMM")) {
      auto read = read_aiff_common(file, chunk.size, aifc);
      if (!read) return std::unexpected(std::move(read.error()));
      common = *read;
    } else if (id_is(chunk.id, "INST") && chunk.size > 19) {
      auto read = read_aiff_instrument(file);
      if (!read) return std::unexpected(std::move(read.error()));
      instrument = *read;
    } else if (id_is(chunk.id, "MARK") && chunk.size >= 2) {
      if (auto read = read_aiff_markers(file, chunk, markers); !read) return std::unexpected(std::move(read.error()));
    } else if (id_is(chunk.id, "SSND")) {
      if (chunk.size < 8) return container_fail("SSND chunk too short");
      auto fields = read_field<8>(file);
      if (!fields) return std::unexpected(std::move(fields.error()));
      const std::uint32_t offset = be32(fields->data());
      // The sample area begins after the 8-byte chunk header and the two 4-byte fields, plus the
      // stated offset: a chunk at 54 with offset 0 has its samples at 70.
      const std::uint64_t start = chunk.offset + 16 + offset;
      // Bounded by the file and by the chunk, whichever ends first. With size 1008 and offset 0
      // the chunk allows 1000 bytes; if only 600 remain in the file, the length is 600. An offset
      // past either end gives 0.
      const std::uint64_t length = std::min(minus_or_zero(file_length, start),
                                            minus_or_zero(chunk.size, std::uint64_t{offset} + 8));
      sound = std::pair(start, length);
    }
    return WalkStep::Next;
  });
  if (!walked) return std::unexpected(std::move(walked.error()));

  if (!common) return container_fail("no COMM chunk");
  if (!sound) return container_fail("no SSND chunk");
  // A negative count turns into 32768 or more here, so check_channel_count judges it as a large
  // number.
  const auto channels = static_cast<std::uint16_t>(common->channels);
  if (auto checked = check_channel_count(channels); !checked) return std::unexpected(checked.error());
  auto coding = aiff_coding(common->compression, common->sample_size);
  if (!coding) return std::unexpected(std::move(coding.error()));
  auto rate = aiff_sample_rate(common->rate);
  if (!rate) return std::unexpected(std::move(rate.error()));

  AudioHeader header;
  // The shorter claim wins: 1000 bytes of 16-bit stereo hold 250 frames, but a COMM count of 240
  // limits the stream to 240.
  header.frames = std::min<std::uint64_t>(sound->second / (channels * sample_kind_bytes(coding->kind)),
                                          common->frames);
  header.file_length = file_length;
  // Resolved after the walk because MARK may come after INST.
  if (instrument) {
    if (instrument->base_note >= 1) {
      // Detune is in cents, so note 60 with detune -50 gives 59.5. Notes of 0 or below leave the
      // root empty.
      header.root = static_cast<float>(instrument->base_note) + static_cast<float>(instrument->detune) / 100.0f;
    }
    if (instrument->play_mode != 0) {
      const auto find = [&](std::int16_t id) -> std::optional<std::uint32_t> {
        const auto it = std::find_if(markers.begin(), markers.end(), [id](const AiffMarker& m) { return m.id == id; });
        if (it == markers.end()) return std::nullopt;
        return it->position;
      };
      const auto start = find(instrument->begin_id);
      const auto end = find(instrument->end_id);
      // Both markers must exist and be in order, otherwise the file simply has no loop. Marker
      // positions lie between frames, so the end is already exclusive and gets no + 1 as the WAV
      // loop does. It is not compared with the length here; decode_recording clamps it.
      if (start && end && *start < *end) header.loop = std::pair(*start, *end);
    }
  }
  header.sample_rate = *rate;
  header.channels = channels;
  header.container = ContainerKind::Aiff;
  return make_pcm_reader(file, std::move(header), sound->first, coding->kind, coding->big_endian);
}

}  // namespace pellam
