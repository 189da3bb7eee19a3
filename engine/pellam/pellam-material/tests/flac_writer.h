/*
 * Turns a FlacStreamSpec into the bytes of a FLAC stream and builds a set of specs that exercise
 * the format. write_flac emits the marker and metadata, then per frame a byte-aligned header with
 * its CRC-8, the subframes through one BitWriter, and a CRC-16 over the whole frame.
 * write_subframe predicts the samples and passes the residuals to write_residual. Fault fields
 * mostly replace a single header field while the rest is still written from the valid settings, so
 * a test can break one thing at a time. Samples are held as 64-bit integers, which leaves room for
 * the 33-bit side channel of 32-bit audio.
 */
#pragma once
// A small FLAC writer for tests: it makes what the flac tool cannot be told
// to make (each subframe kind and predictor order, escape partitions, every
// header code, variable block sizes, no total, each channel assignment,
// wasted bits), with valid CRCs unless a field is forced to a bad value on
// purpose. Header-only; test code only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace pellam::test {

// Negative, so it cannot collide with a Rice parameter. write_residual separately uses -2 for a
// partition whose parameter it should choose.
inline constexpr int kFlacEscape = -1;

// How one coded channel is written. A default one is a valid verbatim subframe; fields that a kind
// does not use are ignored, so an order on a verbatim subframe has no effect.
struct FlacSubframeSpec {
  enum class Kind { Constant, Verbatim, Fixed, Lpc };
  Kind kind = Kind::Verbatim;
  unsigned order = 0;      // fixed 0–4, LPC 1–32
  unsigned precision = 0;  // LPC coefficient bits, 1–15
  int shift = 0;           // LPC right shift; written as 5-bit two's complement
  std::vector<std::int32_t> coefs;  // coefs[j] multiplies the sample j + 1 back
  unsigned wasted = 0;     // the samples must be multiples of 2^wasted
  bool rice2 = false;
  unsigned partition_order = 0;
  std::vector<int> params;  // per partition: a Rice parameter or kFlacEscape; empty: the best of each
  unsigned escape_bits = 0;  // width of escape partitions; 0: the smallest that holds them
  // Faults on purpose:
  int type_code = -1;        // the raw 6-bit type instead of the kind's
  // Changes the two method bits only; the width of the parameters still follows rice2.
  int residual_method = -1;  // the raw 2-bit coding method
  bool invalid_precision = false;  // writes the precision code 15
  // Read for the fixed and LPC kinds. A block of n samples takes n - order of them; any beyond
  // that are not written.
  std::vector<std::int64_t> residuals;  // written instead of the computed ones
};

// flac_feature_streams indexes its names by these values, so the order here and there must match.
enum class FlacAssignment { Independent, LeftSide, SideRight, MidSide };

// One block. The three stereo assignments need two channels, and the fault fields leave their
// field alone while they are negative, empty or false.
struct FlacFrameSpec {
  // The decoded samples, one list per channel, all of one length.
  std::vector<std::vector<std::int64_t>> channels;
  FlacAssignment assignment = FlacAssignment::Independent;
  std::vector<FlacSubframeSpec> subframes;  // per coded channel; missing ones are verbatim
  // The block-size code: -1 picks the common code where one exists, else 6
  // or 7; 6 and 7 force the uncommon 8- and 16-bit fields.
  int size_code = -1;
  // The sample-rate code: -1 picks a common code, else 12, 13 or 14 where
  // the rate fits, else 0 (from the stream information).
  int rate_code = -1;
  std::optional<std::uint32_t> frame_rate;  // the rate the header states; default the stream's
  // Writes bit-depth code 0, unless bits_code forces another value.
  bool bits_from_stream_info = false;
  // Faults on purpose:
  int channel_code = -1;  // raw 4-bit assignment
  int bits_code = -1;     // raw 3-bit bit-depth code
  // By default the frame's index, or its first sample when the stream is variable.
  std::optional<std::uint64_t> number;  // the coded frame or sample number
  bool reserved_bit = false;
  bool bad_crc8 = false;
  bool bad_crc16 = false;
};

// A whole stream. The stream information is derived from the frames unless a field here overrides
// it, and that is how a test makes the two disagree.
struct FlacStreamSpec {
  std::uint32_t sample_rate = 44100;
  std::uint32_t channels = 1;
  std::uint32_t bits = 16;
  // When false the total is written as 0, which in FLAC means unknown.
  bool state_total = true;
  std::optional<std::uint64_t> total;  // overrides the frames' sum
  std::optional<std::uint32_t> min_block;
  std::optional<std::uint32_t> max_block;
  bool variable = false;
  bool comment = false;  // a Vorbis comment block after the stream information
  bool padding = false;  // a padding block last
  std::vector<FlacFrameSpec> frames;
};

namespace flac_writer_detail {

// Packs fields most significant bit first. A byte reaches the output once it has eight bits, so
// callers whose fields do not end on a byte boundary must call align before taking bytes().
class BitWriter {
 public:
  // Writes the low n bits of v, highest first, and ignores any bits above them. put(5, 4) writes
  // 0101, and a width of 0 writes nothing.
  void put(std::uint64_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) bit((v >> i) & 1);
  }
  // Two's complement in n bits: -1 in 5 bits is 11111. A value that does not fit loses its upper
  // bits without an error.
  void put_signed(std::int64_t v, unsigned n) { put(static_cast<std::uint64_t>(v) & mask(n), n); }
  // A run of zeros closed by a 1, so unary(3) writes 0001 and unary(0) a single 1.
  void unary(std::uint64_t zeros) {
    for (std::uint64_t i = 0; i < zeros; ++i) bit(0);
    bit(1);
  }
  // Pads with zeros to the next byte boundary, and adds nothing when already on one.
  void align() {
    while (count_ != 0) bit(0);
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  // Shifting a 64-bit value by 64 is undefined, so full width has its own case.
  static std::uint64_t mask(unsigned n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }
  void bit(std::uint64_t b) {
    acc_ = static_cast<std::uint8_t>((acc_ << 1) | b);
    if (++count_ == 8) {
      bytes_.push_back(acc_);
      acc_ = 0;
      count_ = 0;
    }
  }
  std::vector<std::uint8_t> bytes_;
  std::uint8_t acc_ = 0;
  unsigned count_ = 0;
};

// CRC-8 with polynomial 0x07, starting from 0, highest bit first, as FLAC uses for frame headers.
inline std::uint8_t crc8(std::span<const std::uint8_t> bytes) {
  unsigned c = 0;
  for (std::uint8_t b : bytes) {
    c ^= b;
    for (int i = 0; i < 8; ++i) c = (c & 0x80) ? ((c << 1) ^ 0x07) & 0xFF : (c << 1) & 0xFF;
  }
  return static_cast<std::uint8_t>(c);
}

// CRC-16 with polynomial 0x8005, also starting from 0 and highest bit first, for whole frames.
inline std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
  unsigned c = 0;
  for (std::uint8_t b : bytes) {
    // Each byte enters at the top of the 16-bit register, because bits leave from that end.
    c ^= unsigned{b} << 8;
    for (int i = 0; i < 8; ++i) c = (c & 0x8000) ? ((c << 1) ^ 0x8005) & 0xFFFF : (c << 1) & 0xFFFF;
  }
  return static_cast<std::uint16_t>(c);
}

// Maps signed residuals to unsigned so that small magnitudes stay small: 0, -1, 1, -2 become 0, 1,
// 2, 3. Adding 1 before negating avoids overflow for the most negative value.
inline std::uint64_t fold(std::int64_t r) {
  return r >= 0 ? static_cast<std::uint64_t>(r) << 1 : (static_cast<std::uint64_t>(-(r + 1)) << 1) | 1;
}

// The smallest two's complement width that holds v: 1 bit for 0 and -1, 2 bits for 1, and 8 bits
// for both 127 and -128.
inline unsigned signed_width(std::int64_t v) {
  unsigned n = 1;
  while (v < -(std::int64_t{1} << (n - 1)) || v >= (std::int64_t{1} << (n - 1))) ++n;
  return n;
}

// Continues the polynomial through the previous samples. At order 2, samples 10 and 13 predict 16.
// It reads up to order samples back, so i must be at least order; callers start there.
inline std::int64_t fixed_prediction(const std::vector<std::int64_t>& x, std::size_t i, unsigned order) {
  switch (order) {
    case 0: return 0;
    case 1: return x[i - 1];
    case 2: return 2 * x[i - 1] - x[i - 2];
    case 3: return 3 * x[i - 1] - 3 * x[i - 2] + x[i - 3];
    default: return 4 * x[i - 1] - 6 * x[i - 2] + 4 * x[i - 3] - x[i - 4];
  }
}

// Writes the method, the partition order and then each partition with its own parameter. r holds
// the residuals without the first order samples, so the first partition is shorter by that many:
// 1024 samples at order 2 in four partitions give 254, 256, 256 and 256.
inline void write_residual(BitWriter& w, const FlacSubframeSpec& sf, const std::vector<std::int64_t>& r,
                           std::size_t block, unsigned order) {
  w.put(sf.residual_method >= 0 ? static_cast<unsigned>(sf.residual_method) : (sf.rice2 ? 1u : 0u), 2);
  w.put(sf.partition_order, 4);
  const unsigned param_bits = sf.rice2 ? 5 : 4;
  // The parameter with all bits set marks an escape partition, so real parameters stop at 14, or
  // at 30 with the wider field.
  const unsigned escape = sf.rice2 ? 31 : 15;
  const std::size_t partitions = std::size_t{1} << sf.partition_order;
  // Rounds down when the partitions do not divide the block evenly.
  const std::size_t per = block >> sf.partition_order;
  std::size_t i = 0;  // index into r, which starts at sample `order`
  for (std::size_t p = 0; p < partitions; ++p) {
    // Faulty layouts on purpose (an order above the partition) write what fits.
    std::size_t count = p == 0 ? (per >= order ? per - order : 0) : per;
    // Limits the partition to the residuals that are left, so the span never runs past the end of
    // r.
    count = std::min(count, r.size() - std::min(i, r.size()));
    const std::span<const std::int64_t> part(r.data() + i, count);
    i += count;
    // Both a missing entry and an explicit -2 ask for the cheapest parameter, which lets a caller
    // fix some partitions and leave others open.
    int param = p < sf.params.size() ? sf.params[p] : -2;
    if (param == -2) {
      std::uint64_t best = ~std::uint64_t{0};
      for (unsigned k = 0; k < escape; ++k) {
        std::uint64_t total = 0;
        // The cost in bits: the unary quotient, its closing 1 and the k low bits. A residual of -3
        // folds to 5, so k = 1 costs 2 + 1 + 1 = 4 bits.
        for (std::int64_t v : part) total += (fold(v) >> k) + 1 + k;
        // Strictly less keeps the smallest k on a tie, and gives an empty partition parameter 0.
        if (total < best) {
          best = total;
          param = static_cast<int>(k);
        }
      }
    }
    if (param == kFlacEscape) {
      // A width that stays 0 is valid and means that all residuals are zero; then only the
      // parameter and the width are written.
      unsigned width = sf.escape_bits;
      if (width == 0)
        for (std::int64_t v : part) width = std::max(width, v == 0 ? 0u : signed_width(v));
      w.put(escape, param_bits);
      // Five bits, so an escape can state a width of at most 31.
      w.put(width, 5);
      for (std::int64_t v : part) w.put_signed(v, width);
      continue;
    }
    w.put(static_cast<unsigned>(param), param_bits);
    for (std::int64_t v : part) {
      const std::uint64_t u = fold(v);
      // The quotient goes in unary and the remainder in param bits. With param 2, a folded value
      // of 5 is written as 01 and then 01. put keeps only the low bits, so u needs no masking.
      w.unary(u >> param);
      if (param > 0) w.put(u, static_cast<unsigned>(param));
    }
  }
}

// Writes the subframe header and then the body for its kind. x is taken by value because the
// wasted bits are shifted out in place. sample_bits is the width before that and is one larger for
// a side channel.
inline void write_subframe(BitWriter& w, const FlacSubframeSpec& sf, std::vector<std::int64_t> x,
                           unsigned sample_bits) {
  using Kind = FlacSubframeSpec::Kind;
  // The right shift keeps the sign and is exact for multiples of 2^wasted: -0x100000 with 20
  // wasted bits becomes -1.
  for (auto& v : x) v >>= sf.wasted;
  const unsigned bits = sample_bits - sf.wasted;
  unsigned type = 1;
  switch (sf.kind) {
    case Kind::Constant: type = 0; break;
    case Kind::Verbatim: type = 1; break;
    // Fixed orders 0 to 4 take types 8 to 12, and LPC orders 1 to 32 take types 32 to 63.
    case Kind::Fixed: type = 8 + sf.order; break;
    case Kind::Lpc: type = 31 + sf.order; break;
  }
  // Affects the header alone; the body below is still written as sf.kind says.
  if (sf.type_code >= 0) type = static_cast<unsigned>(sf.type_code);
  w.put(0, 1);
  w.put(type, 6);
  if (sf.wasted == 0) {
    w.put(0, 1);
  } else {
    // The flag is followed by the count less one in unary, so 3 wasted bits are written as 1 and
    // then 001.
    w.put(1, 1);
    w.unary(sf.wasted - 1);
  }
  if (sf.kind == Kind::Constant) {
    // Only the first sample is stored, so a constant subframe reproduces its input only if all
    // samples are equal.
    w.put_signed(x.empty() ? 0 : x[0], bits);
    return;
  }
  if (sf.kind == Kind::Verbatim) {
    for (std::int64_t v : x) w.put_signed(v, bits);
    return;
  }
  // The first order samples are stored in full because the predictor needs them as history. The
  // second condition stops at the end of a block shorter than the order.
  for (unsigned i = 0; i < sf.order && i < x.size(); ++i) w.put_signed(x[i], bits);
  std::vector<std::int64_t> residual;
  if (sf.kind == Kind::Fixed) {
    for (std::size_t i = sf.order; i < x.size(); ++i) residual.push_back(x[i] - fixed_prediction(x, i, sf.order));
  } else {
    // The field holds the precision less one, so 15 would mean 16 bits, which FLAC does not allow.
    w.put(sf.invalid_precision ? 15u : sf.precision - 1, 4);
    w.put_signed(sf.shift, 5);
    // at() throws when coefs has fewer entries than the order, before the loop below indexes them
    // without a check.
    for (unsigned j = 0; j < sf.order; ++j) w.put_signed(sf.coefs.at(j), sf.precision);
    // The raw shift is already in the header. For a negative one the residuals are computed with
    // 0, since shifting by a negative count is undefined.
    const int shift = std::max(sf.shift, 0);
    for (std::size_t i = sf.order; i < x.size(); ++i) {
      std::int64_t sum = 0;
      for (unsigned j = 0; j < sf.order; ++j) sum += std::int64_t{sf.coefs[j]} * x[i - 1 - j];
      // The sum is taken in 64 bits and shifted down with rounding toward minus infinity, which a
      // decoder must match exactly. Coefficients 1024 and -512 with shift 9 after samples 10 and
      // 13 give (13312 - 5120) >> 9 = 16.
      residual.push_back(x[i] - (sum >> shift));
    }
  }
  write_residual(w, sf, sf.residuals.empty() ? residual : sf.residuals, x.size(), sf.order);
}

// Writes the frame or sample number in the extended UTF-8 form of FLAC, one to seven bytes for up
// to 36 bits. 200 becomes 0xC3 0x88: the lead byte carries 3, the next byte the low six bits, 8.
inline void put_coded_number(std::vector<std::uint8_t>& out, std::uint64_t v) {
  if (v < 0x80) {
    out.push_back(static_cast<std::uint8_t>(v));
    return;
  }
  // more counts the bytes after the first. One holds 11 bits in total, and each further one adds
  // 5, up to 31 bits with five.
  unsigned more = 1;
  while (more < 6 && v >= (std::uint64_t{1} << (6 + 5 * more))) ++more;
  // The lead byte has one set bit for every byte of the sequence, then a 0. With six more bytes it
  // is 0xFE and has no room for value bits.
  const std::uint8_t lead = more == 6 ? 0xFE : static_cast<std::uint8_t>(0xFF00 >> (more + 1));
  out.push_back(static_cast<std::uint8_t>(lead | (more == 6 ? 0 : (v >> (6 * more)))));
  for (unsigned i = more; i-- > 0;) out.push_back(static_cast<std::uint8_t>(0x80 | ((v >> (6 * i)) & 0x3F)));
}

// Returns the code that states n outright if there is one: 192, 576 to 4608 by doubling, or 256 to
// 32768 by doubling. Other sizes need a field after the header.
inline int common_size_code(std::size_t n) {
  if (n == 192) return 1;
  for (int k = 0; k < 4; ++k)
    if (n == (std::size_t{576} << k)) return 2 + k;
  for (int k = 0; k < 8; ++k)
    if (n == (std::size_t{256} << k)) return 8 + k;
  // The extra field stores n - 1, so one byte reaches 256.
  return n <= 256 ? 6 : 7;
}

// Prefers a code that implies the rate, then whole kilohertz in one byte, then hertz and tens of
// hertz in two bytes. 11000 gives 12, 12345 gives 13, 655350 gives 14, and 700001 fits none of
// them and gives 0.
inline int pick_rate_code(std::uint32_t rate) {
  static constexpr std::uint32_t kRates[] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
  // The index is the code. Entry 0 is skipped because code 0 refers to the stream information and
  // is not a rate.
  for (int i = 1; i < 12; ++i)
    if (kRates[i] == rate) return i;
  if (rate % 1000 == 0 && rate / 1000 < 256) return 12;
  if (rate < 65536) return 13;
  if (rate % 10 == 0 && rate / 10 < 65536) return 14;
  return 0;
}

// Depths without a code of their own, such as 4 and 28, give 0, which sends the decoder to the
// stream information.
inline int bits_code_of(std::uint32_t bits) {
  switch (bits) {
    case 8: return 1;
    case 12: return 2;
    case 16: return 4;
    case 20: return 5;
    case 24: return 6;
    case 32: return 7;
    default: return 0;
  }
}

}  // namespace flac_writer_detail

// The stream's bytes; frame_starts, when given, receives each frame's
// offset followed by the stream's length.
inline std::vector<std::uint8_t> write_flac(const FlacStreamSpec& spec,
                                            std::vector<std::size_t>* frame_starts = nullptr) {
  using namespace flac_writer_detail;
  // The stream information comes first in the output, so the loop below measures all frames before
  // anything else is written.
  std::vector<std::uint8_t> out = {'f', 'L', 'a', 'C'};
  std::uint64_t sum = 0;
  std::size_t max_block = 0;
  std::size_t min_block = 65535;
  for (std::size_t f = 0; f < spec.frames.size(); ++f) {
    // The first channel sets the block length; at() throws for a frame without channels.
    const std::size_t n = spec.frames[f].channels.at(0).size();
    sum += n;
    max_block = std::max(max_block, n);
    // The last block may be shorter than the stated minimum, so it counts only when it is the sole
    // one.
    if (f + 1 < spec.frames.size() || spec.frames.size() == 1) min_block = std::min(min_block, n);
  }
  // For a stream without frames, min_block still has its starting value of 65535 and the smaller
  // max_block of 0 is stated instead.
  const std::uint32_t min_b = spec.min_block.value_or(static_cast<std::uint32_t>(std::min<std::size_t>(min_block, max_block)));
  const std::uint32_t max_b = spec.max_block.value_or(static_cast<std::uint32_t>(max_block));
  const std::uint64_t total = spec.total.value_or(spec.state_total ? sum : 0);

  const bool more_blocks = spec.comment || spec.padding;
  BitWriter info;
  // The last-block flag, set when neither a comment nor a padding block follows.
  info.put(more_blocks ? 0 : 1, 1);
  info.put(0, 7);
  info.put(34, 24);
  info.put(min_b, 16);
  info.put(max_b, 16);
  // Two 24-bit fields for the smallest and largest frame size, where 0 means unknown.
  info.put(0, 24);
  info.put(0, 24);
  info.put(spec.sample_rate, 20);
  // Channels and bits are stored less one, so 3 bits reach 8 channels and 5 bits reach a depth of
  // 32.
  info.put(spec.channels - 1, 3);
  info.put(spec.bits - 1, 5);
  info.put(total, 36);
  // The 128-bit MD5 field is left at zero, in two halves because put takes 64 bits at most.
  info.put(0, 64);
  info.put(0, 64);
  // The fields add up to 38 whole bytes, a 4-byte block header and 34 bytes of body, so no align
  // is needed.
  out.insert(out.end(), info.bytes().begin(), info.bytes().end());
  if (spec.comment) {
    const std::string vendor = "test writer";
    // A 4-byte vendor length, the 11 bytes of the vendor text and a 4-byte comment count make 19.
    const std::uint32_t length = static_cast<std::uint32_t>(4 + vendor.size() + 4);
    // Type 4 is a Vorbis comment; the top bit marks it as the last block when no padding follows.
    out.push_back(spec.padding ? 0x04 : 0x84);
    out.push_back(static_cast<std::uint8_t>(length >> 16));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    // Lengths inside a Vorbis comment are little-endian, unlike the block header just written.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(vendor.size() >> (8 * i)));
    out.insert(out.end(), vendor.begin(), vendor.end());
    // A count of zero comments.
    for (int i = 0; i < 4; ++i) out.push_back(0);
  }
  if (spec.padding) {
    // The last-block flag with type 1, padding, and a length of 0x000100, matching the 256 zero
    // bytes below.
    out.insert(out.end(), {0x81, 0x00, 0x01, 0x00});
    out.insert(out.end(), 256, 0);
  }

  std::uint64_t first_sample = 0;
  for (std::size_t f = 0; f < spec.frames.size(); ++f) {
    const FlacFrameSpec& fr = spec.frames[f];
    const std::size_t n = fr.channels.at(0).size();
    if (frame_starts) frame_starts->push_back(out.size());
    // Both CRCs run from the first sync byte, so the frame's offset is kept while out grows.
    const std::size_t start = out.size();
    const int size_code = fr.size_code >= 0 ? fr.size_code : common_size_code(n);
    const std::uint32_t rate = fr.frame_rate.value_or(spec.sample_rate);
    const int rate_code = fr.rate_code >= 0 ? fr.rate_code : pick_rate_code(rate);
    int channel_code = static_cast<int>(spec.channels) - 1;
    switch (fr.assignment) {
      // Counts the frame's own channels, not the stream's.
      case FlacAssignment::Independent: channel_code = static_cast<int>(fr.channels.size()) - 1; break;
      case FlacAssignment::LeftSide: channel_code = 8; break;
      case FlacAssignment::SideRight: channel_code = 9; break;
      case FlacAssignment::MidSide: channel_code = 10; break;
    }
    // A forced code changes the header only; the channels are still coded according to the
    // assignment.
    if (fr.channel_code >= 0) channel_code = fr.channel_code;
    const int bits_code = fr.bits_code >= 0 ? fr.bits_code : fr.bits_from_stream_info ? 0 : bits_code_of(spec.bits);
    out.push_back(0xFF);
    // The sync code ends in this byte, and its lowest bit tells whether the frame carries a sample
    // number or a frame number.
    out.push_back(static_cast<std::uint8_t>(0xF8 | (spec.variable ? 1 : 0)));
    out.push_back(static_cast<std::uint8_t>((size_code << 4) | rate_code));
    out.push_back(static_cast<std::uint8_t>((channel_code << 4) | (bits_code << 1) | (fr.reserved_bit ? 1 : 0)));
    // Header fields of varying length follow in a fixed order: this number, then the block size,
    // then the sample rate.
    put_coded_number(out, fr.number.value_or(spec.variable ? first_sample : f));
    if (size_code == 6) out.push_back(static_cast<std::uint8_t>(n - 1));
    if (size_code == 7) {
      out.push_back(static_cast<std::uint8_t>((n - 1) >> 8));
      out.push_back(static_cast<std::uint8_t>(n - 1));
    }
    if (rate_code == 12) out.push_back(static_cast<std::uint8_t>(rate / 1000));
    if (rate_code == 13 || rate_code == 14) {
      // Code 14 counts in tens of hertz, which is how 16 bits can state 655350.
      const std::uint32_t v = rate_code == 13 ? rate : rate / 10;
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      out.push_back(static_cast<std::uint8_t>(v));
    }
    // Covers the header up to this byte. A forced fault flips one bit, so the stored value always
    // differs from the right one.
    out.push_back(static_cast<std::uint8_t>(crc8(std::span(out).subspan(start)) ^ (fr.bad_crc8 ? 1 : 0)));

    // The coded channels from the decoded ones.
    std::vector<std::vector<std::int64_t>> coded = fr.channels;
    // Channels begin at the stream's depth; a side channel gets one more bit below, since the
    // difference of two 16-bit samples reaches from -65535 to 65535.
    std::vector<unsigned> widths(coded.size(), spec.bits);
    if (fr.assignment != FlacAssignment::Independent) {
      const auto& l = fr.channels.at(0);
      const auto& r = fr.channels.at(1);
      std::vector<std::int64_t> side(n), mid(n);
      for (std::size_t i = 0; i < n; ++i) {
        side[i] = l[i] - r[i];
        // The lowest bit of the sum is dropped, but the side has the same parity and can restore
        // it. 5 and 2 give mid 3 and side 3; the odd side makes the sum 2 × 3 + 1 = 7, and (7 + 3)
        // / 2 is 5 again.
        mid[i] = (l[i] + r[i]) >> 1;
      }
      switch (fr.assignment) {
        case FlacAssignment::LeftSide: coded = {l, side}; widths[1] += 1; break;
        case FlacAssignment::SideRight: coded = {side, r}; widths[0] += 1; break;
        default: coded = {mid, side}; widths[1] += 1; break;
      }
    }
    // All subframes share one writer because they follow each other bit by bit; only the end of
    // the last one is padded.
    BitWriter body;
    for (std::size_t c = 0; c < coded.size(); ++c) {
      const FlacSubframeSpec sf = c < fr.subframes.size() ? fr.subframes[c] : FlacSubframeSpec{};
      write_subframe(body, sf, coded[c], widths[c]);
    }
    body.align();
    out.insert(out.end(), body.bytes().begin(), body.bytes().end());
    // Covers the header, its CRC-8 and the body. It is computed after the CRC-8 is in place, so a
    // frame with bad_crc8 still has a matching CRC-16.
    const std::uint16_t crc = static_cast<std::uint16_t>(crc16(std::span(out).subspan(start)) ^ (fr.bad_crc16 ? 1 : 0));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    out.push_back(static_cast<std::uint8_t>(crc));
    first_sample += n;
  }
  // The closing entry lets a caller find the end of the last frame in the same way as the others.
  if (frame_starts) frame_starts->push_back(out.size());
  return out;
}

// Interleaved integer samples as a stream of fixed-order-2 frames (verbatim
// for blocks too short to predict), for tests that want a FLAC file of
// known content.
inline std::vector<std::uint8_t> flac_from_interleaved(std::span<const std::int32_t> samples, std::uint32_t channels,
                                                       std::uint32_t bits, std::uint32_t sample_rate,
                                                       std::size_t block = 4096, bool state_total = true) {
  FlacStreamSpec spec;
  spec.sample_rate = sample_rate;
  spec.channels = channels;
  spec.bits = bits;
  spec.state_total = state_total;
  // channels must not be 0, and samples left over after the last whole frame are dropped.
  const std::size_t frames = samples.size() / channels;
  // block must be above 0, or the loop would not advance.
  for (std::size_t at = 0; at < frames; at += block) {
    const std::size_t n = std::min(block, frames - at);
    FlacFrameSpec fr;
    fr.channels.assign(channels, std::vector<std::int64_t>(n));
    for (std::size_t i = 0; i < n; ++i)
      for (std::uint32_t c = 0; c < channels; ++c) fr.channels[c][i] = samples[(at + i) * channels + c];
    FlacSubframeSpec sf;
    // Order 2 takes two samples as history, so a block of one or two would have nothing left to
    // predict.
    if (n > 2) {
      sf.kind = FlacSubframeSpec::Kind::Fixed;
      sf.order = 2;
      // 32-bit audio can overflow a 32-bit residual under a predictor.
      if (bits == 32) sf.kind = FlacSubframeSpec::Kind::Verbatim;
    }
    fr.subframes.assign(channels, sf);
    spec.frames.push_back(std::move(fr));
  }
  // States the requested block size even if the only block is shorter. The limits are the smallest
  // block size FLAC allows in the stream information and the largest its 16-bit field holds.
  spec.max_block = static_cast<std::uint32_t>(std::max<std::size_t>(16, std::min(block, std::size_t{65535})));
  // Equal limits describe a stream of fixed block size, matching the frame numbers that write_flac
  // uses by default.
  spec.min_block = spec.max_block;
  return write_flac(spec);
}


// Deterministic test signal: a slow wave with a little noise, inside the
// bit depth, in multiples of 2^wasted.
inline std::vector<std::int64_t> flac_test_signal(std::size_t n, std::uint32_t bits, std::uint32_t seed,
                                                  unsigned wasted = 0) {
  std::vector<std::int64_t> x(n);
  const std::int64_t top = (std::int64_t{1} << (bits - 1)) - 1;
  // Depends on the seed alone, so a test can ask for the same signal again and get equal samples.
  // The unsigned arithmetic wraps by definition.
  std::uint64_t state = 0x9E3779B97F4A7C15ull * (seed + 1);
  std::int64_t wave = 0;
  // At least 1, so the wave still moves at 4 bits, where top is 7. At 16 bits it is 337.
  std::int64_t step = std::max<std::int64_t>(1, top / 97);
  for (std::size_t i = 0; i < n; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    wave += step;
    // Turns the wave back once it passes half of full scale, which makes a triangle and leaves
    // headroom for the noise.
    if (wave > top / 2 || wave < -top / 2) step = -step;
    // Takes the upper bits of the generator, which repeat less quickly than the lower ones. At 16
    // bits the noise runs from 0 to 511.
    const std::int64_t noise = static_cast<std::int64_t>(state >> 40) % std::max<std::int64_t>(2, top / 64 + 1);
    std::int64_t v = std::clamp<std::int64_t>(wave + noise, -top - 1, top);
    // Clears the low bits by rounding down: with 3 wasted bits, -13 becomes -2 × 8 = -16. The
    // lowest sample is itself such a multiple, so the result stays in range.
    v = (v >> wasted) * (std::int64_t{1} << wasted);
    x[i] = v;
  }
  return x;
}

// The name labels the stream in test output, so a failure tells which feature broke.
struct FlacFeatureStream {
  std::string name;
  FlacStreamSpec spec;
};

// One stream per feature the decoder must cover; the decoded integers of
// each are its frames' channels.
inline std::vector<FlacFeatureStream> flac_feature_streams() {
  using Kind = FlacSubframeSpec::Kind;
  std::vector<FlacFeatureStream> all;
  auto stream = [](std::uint32_t channels, std::uint32_t bits, std::uint32_t rate = 44100) {
    FlacStreamSpec s;
    s.channels = channels;
    s.bits = bits;
    s.sample_rate = rate;
    return s;
  };
  // Every channel gets its own seed but the same subframe settings. wasted only shapes the
  // samples; sf.wasted has to be set separately for the writer to drop those bits.
  auto frame = [](std::uint32_t channels, std::size_t n, std::uint32_t bits, std::uint32_t seed,
                  const FlacSubframeSpec& sf, unsigned wasted = 0) {
    FlacFrameSpec f;
    for (std::uint32_t c = 0; c < channels; ++c) f.channels.push_back(flac_test_signal(n, bits, seed + c, wasted));
    f.subframes.assign(channels, sf);
    return f;
  };
  auto sub = [](Kind kind, unsigned order = 0) {
    FlacSubframeSpec sf;
    sf.kind = kind;
    sf.order = order;
    return sf;
  };
  // A predictor close to the second difference, spread over the order.
  auto lpc = [](unsigned order, unsigned precision, int shift) {
    FlacSubframeSpec sf;
    sf.kind = Kind::Lpc;
    sf.order = order;
    sf.precision = precision;
    sf.shift = shift;
    // The value 1.0 in the coefficients' fixed-point scale, so 2 and -1 times it continue a
    // straight line.
    const std::int32_t one = std::int32_t{1} << shift;
    const std::int32_t top = (std::int32_t{1} << (precision - 1)) - 1;
    for (unsigned j = 0; j < order; ++j) {
      std::int32_t c = j == 0 ? 2 * one : j == 1 ? -one : static_cast<std::int32_t>((j * 37) % 9) - 4;
      // Precision 15 with shift 13 asks for 16384, one more than 15 bits can hold, and is limited
      // to 16383. The prediction gets slightly worse, but the residuals make up for it.
      sf.coefs.push_back(std::clamp(c, -top - 1, top));
    }
    return sf;
  };

  {
    auto s = stream(1, 16);
    s.frames.push_back(frame(1, 1024, 16, 1, sub(Kind::Verbatim)));
    all.push_back({"verbatim", s});
  }
  {
    auto s = stream(2, 16);
    FlacFrameSpec f;
    // Both ends of the 16-bit range appear among the constants.
    f.channels = {std::vector<std::int64_t>(700, -1234), std::vector<std::int64_t>(700, 32767)};
    f.subframes.assign(2, sub(Kind::Constant));
    s.frames.push_back(f);
    f.channels = {std::vector<std::int64_t>(300, -32768), std::vector<std::int64_t>(300, 0)};
    s.frames.push_back(f);
    all.push_back({"constant", s});
  }
  for (unsigned order = 0; order <= 4; ++order) {
    auto s = stream(1, 24);
    s.frames.push_back(frame(1, 4096, 24, 10 + order, sub(Kind::Fixed, order)));
    // A short second block, so every order is also used where its stored samples weigh more.
    s.frames.push_back(frame(1, 100, 24, 20 + order, sub(Kind::Fixed, order)));
    all.push_back({"fixed order " + std::to_string(order), s});
  }
  for (auto [order, precision, shift] : {std::tuple{1u, 15u, 13}, {2u, 12u, 9}, {8u, 15u, 12}, {12u, 10u, 0},
                                         {31u, 14u, 10}, {32u, 15u, 14}, {32u, 5u, 2}}) {
    auto s = stream(1, 16);
    s.frames.push_back(frame(1, 4608, 16, order, lpc(order, precision, shift)));
    // With 33 samples, order 32 leaves a single residual.
    s.frames.push_back(frame(1, 33, 16, order + 1, lpc(order, precision, shift)));
    all.push_back({"lpc order " + std::to_string(order) + " precision " + std::to_string(precision) + " shift " +
                       std::to_string(shift),
                   s});
  }
  {
    auto s = stream(2, 24);
    // Both channels are multiples of 8, but only the second declares it; the first is written at
    // full width.
    auto f = frame(2, 2048, 24, 5, sub(Kind::Fixed, 2), 3);
    f.subframes[1] = lpc(8, 12, 10);
    f.subframes[1].wasted = 3;
    s.frames.push_back(f);
    auto g = frame(2, 512, 24, 6, sub(Kind::Verbatim), 7);
    g.subframes.assign(2, sub(Kind::Verbatim));
    g.subframes[0].wasted = 7;
    g.subframes[1].wasted = 5;  // fewer wasted bits than the samples have is still exact
    s.frames.push_back(g);
    FlacFrameSpec h;
    // The shifts leave 127 in 8 bits and -1 in 4 bits, the full range and the narrowest form of
    // the reduced width.
    h.channels = {std::vector<std::int64_t>(64, 0x7F0000), std::vector<std::int64_t>(64, -0x100000)};
    h.subframes.assign(2, sub(Kind::Constant));
    h.subframes[0].wasted = 16;
    h.subframes[1].wasted = 20;
    s.frames.push_back(h);
    all.push_back({"wasted bits", s});
  }
  for (bool rice2 : {false, true}) {
    // One partition, 8 of 512 samples, and 256 of only 16 samples.
    for (unsigned porder : {0u, 3u, 8u}) {
      auto s = stream(1, 20);
      auto sf = sub(Kind::Fixed, 1);
      sf.rice2 = rice2;
      sf.partition_order = porder;
      auto f = frame(1, 4096, 20, porder, sf);
      s.frames.push_back(f);
      // Escapes: in the first partition, then every other one, of 0 and of
      // a chosen width.
      sf.params.assign(std::size_t{1} << porder, -2);
      for (std::size_t p = 0; p < sf.params.size(); p += 2) sf.params[p] = kFlacEscape;
      f.subframes = {sf};
      s.frames.push_back(f);
      // Far wider than the residuals need, and the most that the width field can state.
      sf.escape_bits = 31;
      f.subframes = {sf};
      s.frames.push_back(f);
      FlacFrameSpec z;
      z.channels = {std::vector<std::int64_t>(4096, 77)};
      auto zf = sub(Kind::Fixed, 1);
      zf.rice2 = rice2;
      zf.partition_order = porder;
      zf.params.assign(std::size_t{1} << porder, kFlacEscape);  // all-zero residuals: width 0
      z.subframes = {zf};
      s.frames.push_back(z);
      // Large parameters.
      sf.params.assign(std::size_t{1} << porder, rice2 ? 30 : 14);
      f.subframes = {sf};
      s.frames.push_back(f);
      all.push_back({std::string(rice2 ? "rice2" : "rice") + " partition order " + std::to_string(porder), s});
    }
  }
  {
    // Every block-size code, with the uncommon fields forced too.
    auto s = stream(1, 16);
    // Blocks of different lengths need sample numbers in their headers. They pass 127 early, so
    // longer coded numbers are used as well.
    s.variable = true;
    for (std::size_t n : {192, 576, 1152, 2304, 4608, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 1, 17, 255,
                          256, 257, 1000, 65535}) {
      // The single-sample block has no history for a predictor and is written verbatim.
      s.frames.push_back(frame(1, n, 16, static_cast<std::uint32_t>(n), sub(n > 4 ? Kind::Fixed : Kind::Verbatim, n > 4 ? 2 : 0)));
    }
    for (int code : {6, 7}) {
      // 200 samples fit the one-byte field; forcing code 7 writes the same size in two bytes.
      auto f = frame(1, 200, 16, 3, sub(Kind::Fixed, 3));
      f.size_code = code;
      s.frames.push_back(f);
    }
    all.push_back({"block-size codes, variable", s});
  }
  for (std::uint32_t rate : {88200u, 176400u, 192000u, 8000u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u, 96000u,
                             11000u, 12345u, 655350u, 700001u}) {
    auto s = stream(1, 16, rate);
    s.frames.push_back(frame(1, 300, 16, rate, sub(Kind::Fixed, 2)));
    auto f = frame(1, 300, 16, rate + 1, sub(Kind::Fixed, 2));
    // The same rate again, this time taken from the stream information instead of the frame
    // header.
    f.rate_code = 0;
    s.frames.push_back(f);
    all.push_back({"rate " + std::to_string(rate), s});
  }
  for (std::uint32_t bits : {8u, 12u, 16u, 20u, 24u, 32u, 28u, 4u}) {
    auto s = stream(1, bits);
    // The verbatim writer ignores the order, so passing 2 does no harm at 32 bits.
    s.frames.push_back(frame(1, 1000, bits, bits, sub(bits == 32 ? Kind::Verbatim : Kind::Fixed, 2)));
    auto f = frame(1, 1000, bits, bits + 1, sub(bits == 32 ? Kind::Verbatim : Kind::Fixed, 1));
    f.bits_from_stream_info = true;
    s.frames.push_back(f);
    all.push_back({"bits " + std::to_string(bits), s});
  }
  for (auto assignment : {FlacAssignment::Independent, FlacAssignment::LeftSide, FlacAssignment::SideRight,
                          FlacAssignment::MidSide}) {
    // Indexed by the value of the assignment, in the order of the enum.
    const char* names[] = {"independent", "left/side", "side/right", "mid/side"};
    for (std::uint32_t bits : {16u, 24u, 32u}) {
      auto s = stream(2, bits);
      auto f = frame(2, 4096, bits, bits, sub(Kind::Fixed, 2));
      if (bits == 32) f.subframes.assign(2, sub(Kind::Verbatim));
      f.assignment = assignment;
      s.frames.push_back(f);
      // The far ends: a side of 2^bits − 1 and −(2^bits − 1), odd and even sums.
      const std::int64_t top = (std::int64_t{1} << (bits - 1)) - 1;
      FlacFrameSpec e;
      e.channels = {{top, -top - 1, top, -top - 1, 0, -1, top, 1, -top - 1, 5},
                    {-top - 1, top, top, -top - 1, -1, 0, top - 1, -top - 1, 1, -7}};
      e.assignment = assignment;
      e.subframes.assign(2, sub(Kind::Verbatim));
      s.frames.push_back(e);
      FlacFrameSpec k;
      // The side is constant at its maximum, 65535 for 16 bits, while the mid rounds down to -1.
      k.channels = {std::vector<std::int64_t>(50, top), std::vector<std::int64_t>(50, -top - 1)};
      k.assignment = assignment;
      k.subframes.assign(2, sub(Kind::Constant));
      s.frames.push_back(k);
      if (bits == 32) {
        // A predicted 33-bit side: the fixed predictor over a slow side.
        FlacFrameSpec p;
        std::vector<std::int64_t> l(256), r(256);
        // The side starts at 2^32 - 1 and falls by 1999 per sample, so it stays beyond 32 bits
        // throughout. It is a straight line, so order 2 leaves residuals of 0.
        for (std::size_t i = 0; i < 256; ++i) {
          l[i] = top - static_cast<std::int64_t>(i) * 1000;
          r[i] = -top - 1 + static_cast<std::int64_t>(i) * 999;
        }
        p.channels = {l, r};
        p.assignment = assignment;
        p.subframes.assign(2, sub(Kind::Fixed, 2));
        s.frames.push_back(p);
      }
      all.push_back({std::string(names[static_cast<int>(assignment)]) + " " + std::to_string(bits) + " bits", s});
    }
  }
  {
    auto s = stream(2, 16);
    s.state_total = false;
    s.comment = true;
    s.padding = true;
    // Five full blocks and then a short tail of 77, so without a total the decoder has to find the
    // end from the bytes alone.
    for (std::uint32_t i = 0; i < 5; ++i) s.frames.push_back(frame(2, 1152, 16, 40 + i, sub(Kind::Fixed, 3)));
    s.frames.push_back(frame(2, 77, 16, 50, sub(Kind::Fixed, 3)));
    all.push_back({"no total, metadata", s});
  }
  return all;
}

}  // namespace pellam::test
