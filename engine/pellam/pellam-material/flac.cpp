/*
 * Decodes a FLAC byte stream into interleaved float samples. Bytes go from the source into a
 * buffer, then into a 64-bit bit cache, from which subframes are read, their predictors undone in
 * place, the frame CRC checked and stereo pairs rebuilt. The decoder hands out integer blocks with
 * the channels one after another; the reader at the end scales and interleaves them and keeps what
 * a caller did not yet want. open has to succeed before next_block, and frames are taken strictly
 * in order, because each header is checked against the running frame and sample counts. Once a
 * frame fails, later calls repeat the same error.
 */
#include "engine/pellam/pellam-material/flac.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <fmt/format.h>
#include <type_traits>
#include <utility>

#include "engine/pellam/pellam-material/flac_decoder.h"

namespace pellam {

namespace {

// Far above the largest request made of it (34 bytes, for the stream information) plus the few
// bytes still in the bit cache, so fill has room behind the bytes it keeps. With a full buffer it
// would ask for zero bytes and take the empty answer for the end of the stream.
constexpr std::size_t kFlacReadBuffer = 65536;
// Sync, flags, the longest coded number, both uncommon fields and CRC-8.
constexpr std::size_t kFlacLongestHeader = 16;

consteval std::array<std::uint8_t, 256> flac_crc8_table() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    // Only bit 7 decides each step, so the bits that pile up above it do no harm and the cast
    // drops them: 1 shifts up to 0x80, then becomes 0x107, stored as 0x07.
    for (int b = 0; b < 8; ++b) c = (c & 0x80) ? ((c << 1) ^ 0x07) : (c << 1);
    t[i] = static_cast<std::uint8_t>(c);
  }
  return t;
}

// Four tables so the frame check takes four bytes a step.
consteval std::array<std::array<std::uint16_t, 256>, 4> flac_crc16_tables() {
  std::array<std::array<std::uint16_t, 256>, 4> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i << 8;
    for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? ((c << 1) ^ 0x8005) : (c << 1);
    t[0][i] = static_cast<std::uint16_t>(c);
  }
  // t[k][i] is the CRC of byte i followed by k zero bytes, made by pushing one more zero byte
  // through t[k - 1][i].
  for (unsigned i = 0; i < 256; ++i)
    for (int k = 1; k < 4; ++k)
      t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
  return t;
}

constexpr auto kFlacCrc8 = flac_crc8_table();
constexpr auto kFlacCrc16 = flac_crc16_tables();

std::uint8_t flac_crc8(const std::uint8_t* p, std::size_t n) {
  std::uint8_t c = 0;
  for (std::size_t i = 0; i < n; ++i) c = kFlacCrc8[c ^ p[i]];
  return c;
}

// Takes the CRC so far and returns it carried on, so a frame can be checked in pieces as its bytes
// leave the buffer. A frame starts from 0.
std::uint16_t flac_crc16(std::uint16_t c, const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    // The old CRC's two bytes fold into the first two data bytes. Each of the four bytes then uses
    // the table for the number of bytes after it in the step: 3, 2, 1 and 0.
    const unsigned a = (c >> 8) ^ p[i];
    const unsigned b = (c & 0xFF) ^ p[i + 1];
    c = static_cast<std::uint16_t>(kFlacCrc16[3][a] ^ kFlacCrc16[2][b] ^ kFlacCrc16[1][p[i + 2]] ^
                                   kFlacCrc16[0][p[i + 3]]);
  }
  for (; i < n; ++i) c = static_cast<std::uint16_t>((c << 8) ^ kFlacCrc16[0][(c >> 8) ^ p[i]]);
  return c;
}

// Needs eight readable bytes at p, which may be unaligned; hence the copy.
std::uint64_t flac_load_be64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = std::byteswap(v);
  return v;
}

// bits must be 1 to 64, since a shift by 64 is undefined; get_signed handles zero width itself.
// With bits = 4, 0b1110 becomes -2.
std::int64_t flac_sign_extend(std::uint64_t v, unsigned bits) {
  return static_cast<std::int64_t>(v << (64 - bits)) >> (64 - bits);
}

// The fixed predictors, restored in place over residuals already stored.
// The sums run in unsigned 64 bits: for 32-bit samples they cannot wrap,
// and for the 33-bit side a corrupt stream's values wrap instead of being
// undefined (the caller then refuses them by range).
template <typename T>
void flac_restore_fixed(T* s, std::size_t n, unsigned order) {
  using U = std::uint64_t;
  auto u = [s](std::size_t i) { return static_cast<U>(static_cast<std::int64_t>(s[i])); };
  auto put = [s](std::size_t i, U v) { s[i] = static_cast<T>(static_cast<std::int64_t>(v)); };
  switch (order) {
    case 0:
      break;
    case 1:
      for (std::size_t i = 1; i < n; ++i) put(i, u(i) + u(i - 1));
      break;
    // The prediction continues the line through the last two samples: after 10 and 12 with a
    // residual of 1, the sample is 1 + 24 - 10 = 15.
    case 2:
      for (std::size_t i = 2; i < n; ++i) put(i, u(i) + 2 * u(i - 1) - u(i - 2));
      break;
    case 3:
      for (std::size_t i = 3; i < n; ++i) put(i, u(i) + 3 * (u(i - 1) - u(i - 2)) + u(i - 3));
      break;
    // Order 4: read_subframe lets only subframe types 8 to 12 through to here, which are orders 0
    // to 4.
    default:
      for (std::size_t i = 4; i < n; ++i) put(i, u(i) + 4 * (u(i - 1) + u(i - 3)) - 6 * u(i - 2) - u(i - 4));
      break;
  }
}

// The order as a constant lets the compiler unroll the sum, which is most
// of the time of a well-compressed stream.
template <int Order, typename T>
void flac_restore_lpc_n(T* s, std::size_t n, const std::int32_t* c, int shift) {
  // The first Order samples are warm-up and stay as read. c[0] weighs the nearest earlier sample:
  // with coefficients 3 and -1, shift 1, earlier samples 8 then 10 and residual 2, the sum is 30 -
  // 8 = 22, the prediction 11 and the sample 13.
  for (std::size_t i = Order; i < n; ++i) {
    std::uint64_t sum = 0;
    for (int j = 0; j < Order; ++j)
      sum += static_cast<std::uint64_t>(std::int64_t{c[j]}) * static_cast<std::uint64_t>(std::int64_t{s[i - 1 - j]});
    // The sum turns signed before the shift, so a negative prediction rounds down (-3 >> 1 is -2).
    // An unsigned shift would bring zeros in at the top and ruin it.
    s[i] = static_cast<T>(static_cast<std::int64_t>(static_cast<std::uint64_t>(std::int64_t{s[i]}) +
                                                    static_cast<std::uint64_t>(static_cast<std::int64_t>(sum) >> shift)));
  }
}

template <typename T>
void flac_restore_lpc_any(T* s, std::size_t n, const std::int32_t* c, unsigned order, int shift) {
  for (std::size_t i = order; i < n; ++i) {
    std::uint64_t sum = 0;
    for (unsigned j = 0; j < order; ++j)
      sum += static_cast<std::uint64_t>(std::int64_t{c[j]}) * static_cast<std::uint64_t>(std::int64_t{s[i - 1 - j]});
    s[i] = static_cast<T>(static_cast<std::int64_t>(static_cast<std::uint64_t>(std::int64_t{s[i]}) +
                                                    static_cast<std::uint64_t>(static_cast<std::int64_t>(sum) >> shift)));
  }
}

template <typename T, int... Orders>
void flac_restore_lpc_table(T* s, std::size_t n, const std::int32_t* c, unsigned order, int shift,
                            std::integer_sequence<int, Orders...>) {
  using Fn = void (*)(T*, std::size_t, const std::int32_t*, int);
  // Entry i holds the loop for order i + 1, hence the order - 1 below. Orders outside the table
  // take the general loop.
  static constexpr Fn kByOrder[] = {&flac_restore_lpc_n<Orders + 1, T>...};
  if (order >= 1 && order <= sizeof...(Orders)) {
    kByOrder[order - 1](s, n, c, shift);
  } else {
    flac_restore_lpc_any(s, n, c, order, shift);
  }
}

template <typename T>
void flac_restore_lpc(T* s, std::size_t n, const std::int32_t* c, unsigned order, int shift) {
  // Only 32-bit samples get the table of 32 unrolled loops; the 64-bit side channel of 32-bit
  // audio uses the general one.
  if constexpr (sizeof(T) == 4) {
    flac_restore_lpc_table(s, n, c, order, shift, std::make_integer_sequence<int, 32>{});
  } else {
    flac_restore_lpc_any(s, n, c, order, shift);
  }
}

}  // namespace

// The bit position is `bits` bits before byte `pos`. Bytes already in the cache stay in buf until
// their bits are used, which lets settle_bytes step back and lets fill feed the CRC exactly the
// bytes consumed.
struct FlacDecoder::Impl {
  enum class FlacChannels : std::uint8_t { Independent, LeftSide, SideRight, MidSide };

  std::unique_ptr<ByteSource> source;
  std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(kFlacReadBuffer);
  std::size_t pos = 0;  // next byte not yet in the bit cache
  std::size_t end = 0;
  std::uint64_t base = 0;  // stream offset of buf[0]
  // Also set after a read error, so reading stops either way; io_error tells the two apart.
  bool eof = false;
  std::string io_error;

  // Left-aligned: the next bit is bit 63. Bits past `bits` are zero or the
  // stream's own next bits, never anything else.
  std::uint64_t cache = 0;
  unsigned bits = 0;

  // While set, fill folds the bytes it discards into crc16. crc_pos is the first byte in buf not
  // yet folded in.
  bool in_frame = false;
  std::size_t crc_pos = 0;
  std::uint16_t crc16 = 0;

  FlacStreamInfo info;
  bool opened = false;
  int blocking = -1;  // 0 fixed, 1 variable, from the first frame
  // The number the next header has to state when the stream uses fixed block sizes.
  std::uint64_t frame_index = 0;
  std::string fault;  // the current frame's fault
  std::string failed;  // sticky: once a frame fails, every later call fails the same way
  std::vector<std::int64_t> wide;  // the side channel of 32-bit audio, which needs 33 bits
  // Linear predictor orders end at 32, as subframe type 63 gives 63 - 31.
  std::array<std::int32_t, 32> coefs{};

  bool fail(std::string text) {
    fault = std::move(text);
    return false;
  }

  // Moves the bytes still needed to the front and reads more behind them.
  // The bytes of the current frame before the bit position go into its
  // CRC-16 on the way out.
  bool fill() {
    // Rounded up, so a byte with some bits still unread is kept and stays out of the CRC for now:
    // with pos 100 and 12 bits cached, bytes from 98 on are kept.
    const std::size_t keep = pos - (bits + 7) / 8;
    if (in_frame) {
      crc16 = flac_crc16(crc16, buf.data() + crc_pos, keep - crc_pos);
      crc_pos = 0;
    }
    std::memmove(buf.data(), buf.data() + keep, end - keep);
    pos -= keep;
    end -= keep;
    base += keep;
    // Tested only after the move, so buf, base and the CRC state agree even when nothing more can
    // be read.
    if (eof) return false;
    auto got = source->read(std::span<std::uint8_t>(buf.data() + end, buf.size() - end));
    if (!got) {
      io_error = "read error: " + got.error();
      eof = true;
      return false;
    }
    if (*got == 0) {
      eof = true;
      return false;
    }
    end += *got;
    return true;
  }

  bool ensure_bytes(std::size_t n) {
    // Loops because one read may bring fewer bytes than asked for. A false result means the stream
    // ended or failed first.
    while (end - pos < n && fill()) {
    }
    return end - pos >= n;
  }

  std::string ended_text(const char* inside) const {
    return io_error.empty() ? fmt::format("the stream ends inside {}", inside) : io_error;
  }

  void refill_slow() {
    while (bits <= 56) {
      if (pos == end && !fill()) return;
      // After a fast refill the cache may already hold some of these bits below the valid ones.
      // They are the same bits of the stream, so the OR changes nothing.
      cache |= std::uint64_t{buf[pos++]} << (56 - bits);
      bits += 8;
    }
  }

  void refill() {
    if (bits > 56) return;
    if (end - pos >= 8) {
      // Loads eight bytes but counts only whole bytes that fit: with 20 bits cached, (63 - 20) >>
      // 3 = 5 bytes are taken, leaving 60 valid bits. This path ends with at least 56, which is
      // why take stops at 56. bits is at most 56 here, so the shift is defined.
      cache |= flac_load_be64(buf.data() + pos) >> bits;
      const unsigned take = (63 - bits) >> 3;
      pos += take;
      bits += take << 3;
    } else {
      refill_slow();
    }
  }

  bool need(unsigned n) {
    if (bits < n) {
      refill();
      if (bits < n) return fail(ended_text("a frame"));
    }
    return true;
  }

  // 1 ≤ n ≤ 56; need(n) first.
  std::uint64_t take(unsigned n) {
    const std::uint64_t v = cache >> (64 - n);
    cache <<= n;
    bits -= n;
    return v;
  }

  bool get(unsigned n, std::uint64_t& v) {
    // Zero width is real input: an escaped partition may state it, making its residuals zero. take
    // would shift by 64.
    if (n == 0) {
      v = 0;
      return true;
    }
    if (!need(n)) return false;
    v = take(n);
    return true;
  }

  bool get_signed(unsigned n, std::int64_t& v) {
    std::uint64_t u;
    if (!get(n, u)) return false;
    v = n == 0 ? 0 : flac_sign_extend(u, n);
    return true;
  }

  // Zeros up to the next one; the one is consumed.
  bool unary(std::uint64_t& q, std::uint64_t limit) {
    q = 0;
    for (;;) {
      refill();
      const unsigned z = static_cast<unsigned>(std::countl_zero(cache));
      // Only a one within the valid bits counts; any set bit beyond them belongs to bytes that pos
      // has not passed.
      if (z < bits) {
        q += z;
        // Two shifts, because z + 1 can be 64 when the one is the last bit of a full cache, and a
        // single shift by 64 is undefined.
        cache <<= z;
        cache <<= 1;
        bits -= z + 1;
        return true;
      }
      if (bits == 0) return fail(ended_text("a frame"));
      q += bits;
      // The valid bits were all zeros and are counted. Bits beyond them are dropped too, but pos
      // still stands before their bytes, so the next refill loads them again.
      cache = 0;
      bits = 0;
      // Tested only after a cache of nothing but zeros, so a returned q can exceed the limit; both
      // callers check it again. The test here stops a long run of zeros from being read to its
      // end.
      if (q > limit) return fail("residual out of range");
    }
  }

  void align_to_byte() {
    // The cache is filled in whole bytes, so bits modulo 8 is the unread rest of the current byte:
    // with 43 bits cached, 3 are dropped.
    const unsigned drop = bits & 7;
    cache <<= drop;
    bits -= drop;
  }

  // Leaves the cache empty at the byte the bit position stands on.
  void settle_bytes() {
    // Hands the cached whole bytes back to the buffer, such as 3 bytes for 24 bits. Call
    // align_to_byte first, or the bits of a partly read byte are lost.
    pos -= bits / 8;
    cache = 0;
    bits = 0;
  }

  // For use while the bit cache is empty, as during the metadata. A block within the buffer is
  // stepped over; a longer one is passed by a seek, without being read.
  bool skip_bytes(std::uint64_t n) {
    if (n <= end - pos) {
      pos += static_cast<std::size_t>(n);
      return true;
    }
    const std::uint64_t target = base + pos + n;
    if (target > source->size()) return fail("a metadata block runs past the end of the stream");
    if (auto s = source->seek(target); !s) return fail("read error: " + s.error());
    base = target;
    pos = end = 0;
    // The buffer may have reached the end of the source before this seek, and a set eof would keep
    // fill from reading at the new place.
    eof = false;
    return true;
  }

  bool open_stream() {
    if (!ensure_bytes(4)) return fail(io_error.empty() ? "no fLaC marker" : io_error);
    if (std::memcmp(buf.data() + pos, "fLaC", 4) != 0) return fail("no fLaC marker");
    pos += 4;
    bool have_info = false;
    for (bool last = false; !last;) {
      if (!ensure_bytes(4)) return fail(ended_text("the metadata"));
      // Points into buf, whose bytes move when fill runs, so the fields are copied out before the
      // next ensure_bytes.
      const std::uint8_t* h = buf.data() + pos;
      last = (h[0] & 0x80) != 0;
      const unsigned type = h[0] & 0x7F;
      const std::uint32_t length = (std::uint32_t{h[1]} << 16) | (std::uint32_t{h[2]} << 8) | h[3];
      pos += 4;
      if (!have_info) {
        if (type != 0) return fail("the stream information block is missing");
        if (length != 34) return fail(fmt::format("a stream information block of {} bytes", length));
        if (!ensure_bytes(34)) return fail(ended_text("the metadata"));
        const std::uint8_t* s = buf.data() + pos;
        info.min_block_size = (std::uint32_t{s[0]} << 8) | s[1];
        info.max_block_size = (std::uint32_t{s[2]} << 8) | s[3];
        // From the top: 20 bits of sample rate, 3 of channels less one, 5 of sample bits less one,
        // and 36 of total samples, where 0 means not stated. Channel bits 001 give 2 channels, and
        // depth bits 01111 give 16 bits.
        const std::uint64_t packed = flac_load_be64(s + 10);
        info.sample_rate = static_cast<std::uint32_t>(packed >> 44);
        info.channels = static_cast<std::uint32_t>((packed >> 41) & 7) + 1;
        info.bits = static_cast<std::uint32_t>((packed >> 36) & 31) + 1;
        info.total_samples = packed & ((std::uint64_t{1} << 36) - 1);
        pos += 34;
        have_info = true;
        continue;
      }
      if (type == 127) return fail("an invalid metadata block type");
      if (type == 0) return fail("a second stream information block");
      if (!skip_bytes(length)) return false;
    }
    opened = true;
    return true;
  }

  struct FrameHeader {
    std::uint32_t block_size = 0;
    std::uint32_t channels = 0;
    FlacChannels assignment = FlacChannels::Independent;
  };

  // Parses the header from the bytes at `pos` (the cache is empty here).
  bool read_frame_header(FrameHeader& fh, std::uint64_t decoded) {
    // next_block has already tried to buffer the longest possible header, so running short here
    // means the stream itself ended.
    const std::size_t avail = end - pos;
    const std::uint8_t* h = buf.data() + pos;
    // With a single byte left, h[1] cannot be read. A lone 0xFF counts as a cut-off frame, and for
    // another value the next test stops at h[0].
    if (avail == 0 || (avail == 1 && h[0] == 0xFF)) return fail(ended_text("a frame"));
    if (h[0] != 0xFF || (h[1] & 0xFE) != 0xF8) return fail("lost sync");
    if (avail < 4) return fail(ended_text("a frame"));
    const int strategy = h[1] & 1;
    const unsigned bs_code = h[2] >> 4;
    const unsigned rate_code = h[2] & 15;
    const unsigned ch_code = h[3] >> 4;
    const unsigned bits_code = (h[3] >> 1) & 7;
    const bool reserved = (h[3] & 1) != 0;
    std::size_t at = 4;
    // The coded number: a UTF-8-like run of up to seven bytes.
    if (at >= avail) return fail(ended_text("a frame"));
    const std::uint8_t lead = h[at++];
    unsigned more = 0;
    std::uint64_t number = 0;
    if (lead < 0x80) {
      number = lead;
    } else if (lead >= 0xC0 && lead < 0xFE) {
      // The leading ones count the bytes of the number. For 0xC2 0x80, two ones mean one more
      // byte; the mask 0x1F leaves 2, and (2 << 6) | 0 gives 128. A lead of 0xFE carries no number
      // bits itself, and six bytes follow it.
      more = static_cast<unsigned>(std::countl_one(lead)) - 1;
      number = lead & (0x3Fu >> more);
    } else if (lead == 0xFE) {
      more = 6;
    } else {
      return fail("a bad frame number");
    }
    for (unsigned i = 0; i < more; ++i) {
      if (at >= avail) return fail(ended_text("a frame"));
      const std::uint8_t b = h[at++];
      if ((b & 0xC0) != 0x80) return fail("a bad frame number");
      number = (number << 6) | (b & 0x3F);
    }
    std::uint32_t block_size = 0;
    if (bs_code == 6 || bs_code == 7) {
      const unsigned n = bs_code == 6 ? 1 : 2;
      if (at + n > avail) return fail(ended_text("a frame"));
      // Stored less one: bytes 0x0F 0xFF mean 4096 samples.
      block_size = (n == 1 ? h[at] : (std::uint32_t{h[at]} << 8) | h[at + 1]) + 1;
      at += n;
    } else if (bs_code == 1) {
      block_size = 192;
    } else if (bs_code >= 2 && bs_code <= 5) {
      block_size = 576u << (bs_code - 2);
    } else if (bs_code >= 8) {
      block_size = 256u << (bs_code - 8);
    }
    std::uint32_t rate = info.sample_rate;
    if (rate_code >= 12 && rate_code <= 14) {
      const unsigned n = rate_code == 12 ? 1 : 2;
      if (at + n > avail) return fail(ended_text("a frame"));
      const std::uint32_t v = n == 1 ? h[at] : (std::uint32_t{h[at]} << 8) | h[at + 1];
      // Code 12 states kHz, 13 Hz and 14 tens of Hz, so 4410 under code 14 is 44100. Code 0 keeps
      // the stream's rate.
      rate = rate_code == 12 ? v * 1000 : rate_code == 13 ? v : v * 10;
      at += n;
    } else if (rate_code >= 1 && rate_code <= 11) {
      static constexpr std::uint32_t kRates[] = {0,     88200, 176400, 192000, 8000,  16000,
                                                 22050, 24000, 32000,  44100,  48000, 96000};
      rate = kRates[rate_code];
    }
    if (at >= avail) return fail(ended_text("a frame"));
    // Comes before the reserved codes are judged, so a damaged header is reported as a CRC
    // mismatch and not as some odd field value.
    if (flac_crc8(h, at) != h[at]) return fail("CRC-8 mismatch");
    ++at;

    if (reserved) return fail("a reserved header bit is set");
    if (bs_code == 0) return fail("a reserved block-size code");
    if (rate_code == 15) return fail("an invalid sample-rate code");
    if (ch_code >= 11) return fail(fmt::format("a reserved channel assignment {}", ch_code));
    if (bits_code == 3) return fail("a reserved bit-depth code");
    static constexpr std::uint32_t kBits[] = {0, 8, 12, 0, 16, 20, 24, 32};
    const std::uint32_t frame_bits = bits_code == 0 ? info.bits : kBits[bits_code];
    fh.channels = ch_code < 8 ? ch_code + 1 : 2;
    fh.assignment = ch_code < 8    ? FlacChannels::Independent
                    : ch_code == 8 ? FlacChannels::LeftSide
                    : ch_code == 9 ? FlacChannels::SideRight
                                   : FlacChannels::MidSide;
    // The reader takes its channel count, scale and header from the stream information once, so a
    // frame that differs in channels, depth or rate is refused.
    if (fh.channels != info.channels)
      return fail(fmt::format("{} channels unlike the stream's {}", fh.channels, info.channels));
    if (frame_bits != info.bits) return fail(fmt::format("{} bits unlike the stream's {}", frame_bits, info.bits));
    if (rate != info.sample_rate)
      return fail(fmt::format("sample rate {} unlike the stream's {}", rate, info.sample_rate));
    if (block_size > info.max_block_size)
      return fail(fmt::format("a block of {} samples, above the stream's maximum of {}", block_size,
                              info.max_block_size));
    if (blocking < 0) blocking = strategy;
    if (strategy != blocking) return fail("the blocking strategy changes");
    // Fixed-size streams number frames, variable ones number samples: after two blocks of 4096,
    // the next header states 2 or 8192. A missing or repeated frame fails here.
    if (strategy == 0 ? number != frame_index : number != decoded)
      return fail(fmt::format("stated as {} {}", strategy == 0 ? "frame" : "sample", number));
    // The subtraction cannot wrap: this test keeps decoded at or below the total, and next_block
    // returns before parsing once they are equal.
    if (info.total_samples != 0 && block_size > info.total_samples - decoded)
      return fail(fmt::format("{} samples run past the stated total of {}", block_size, info.total_samples));
    fh.block_size = block_size;
    // Leaves pos at the first subframe. crc_pos stays at the header's first byte, because the
    // frame's CRC-16 covers the header too.
    pos += at;
    return true;
  }

  // Residuals of a block of n after `order` warm-up samples, stored at
  // s[order..n). Locals keep the bit cache in registers in the hot loop.
  template <typename T>
  bool read_residual(T* s, std::uint32_t n, unsigned order) {
    std::uint64_t method;
    std::uint64_t porder;
    if (!get(2, method) || !get(4, porder)) return false;
    if (method > 1) return fail("a reserved residual coding method");
    const unsigned param_bits = method == 0 ? 4 : 5;
    const unsigned escape = method == 0 ? 15 : 31;
    const std::uint32_t partitions = 1u << porder;
    if ((n & (partitions - 1)) != 0)
      return fail(fmt::format("partition order {} does not divide a block of {}", porder, n));
    // The warm-up samples count toward the first partition: 4096 samples at partition order 3 give
    // 8 partitions of 512, and with predictor order 8 the first holds only 504 residuals. Were per
    // below order, stop - i would wrap in the loop.
    const std::uint32_t per = n >> porder;
    if (per < order)
      return fail(fmt::format("predictor order {} does not fit partitions of {} samples", order, per));
    std::size_t i = order;
    for (std::uint32_t p = 0; p < partitions; ++p) {
      const std::size_t stop = std::size_t{per} * (p + 1);
      std::uint64_t k;
      if (!get(param_bits, k)) return false;
      // The highest parameter value marks a partition of plain signed numbers of a stated width
      // instead of Rice codes.
      if (k == escape) {
        std::uint64_t width;
        if (!get(5, width)) return false;
        for (; i < stop; ++i) {
          std::int64_t v;
          if (!get_signed(static_cast<unsigned>(width), v)) return false;
          s[i] = static_cast<T>(v);
        }
        continue;
      }
      if (!rice_run(s + i, stop - i, static_cast<unsigned>(k))) return false;
      i = stop;
    }
    return true;
  }

  template <typename T>
  bool rice_run(T* out, std::size_t count, unsigned k) {
    // A folded residual must fit 32 bits, so the quotient must stay below
    // 2^(32 − k).
    const std::uint64_t q_limit = (std::uint64_t{1} << (32 - k)) - 1;
    // k is at most 30 here, since 31 is the escape value, so the limit is at least 3.
    for (std::size_t i = 0; i < count; ++i) {
      if (bits < 32) refill();
      std::uint64_t q;
      const unsigned z = static_cast<unsigned>(std::countl_zero(cache));
      if (z < bits) {
        q = z;
        cache <<= z;
        cache <<= 1;
        // The short case, handled without a call. Otherwise unary starts over on the untouched
        // cache and can refill as often as the run needs.
        bits -= z + 1;
      } else if (!unary(q, q_limit)) {
        return false;
      }
      std::uint64_t low = 0;
      if (k != 0) {
        if (bits < k) {
          refill();
          if (bits < k) return fail(ended_text("a frame"));
        }
        low = cache >> (64 - k);
        cache <<= k;
        bits -= k;
      }
      // Catches short runs, which have no other check, and any overshoot from unary. It also keeps
      // u below 2^32, so the unfolded value fits 32 signed bits.
      if (q > q_limit) return fail("residual out of range");
      const std::uint64_t u = (q << k) | low;
      // Even values unfold to zero and up, odd ones to negatives: 6 gives 3 and 5 gives -3. With k
      // = 2, the bits 00110 read as q = 2 and low = 2, so u = 10 and the residual is 5.
      out[i] = static_cast<T>(static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1));
    }
    return true;
  }

  // Decodes one channel into s[0..n), in place: warm-up samples first, residuals behind them, then
  // the predictor turns the residuals into samples.
  template <typename T>
  bool read_subframe(T* s, std::uint32_t n, unsigned sample_bits) {
    std::uint64_t head;
    if (!get(8, head)) return false;
    if (head & 0x80) return fail("a subframe padding bit is set");
    const unsigned type = static_cast<unsigned>(head >> 1) & 0x3F;
    unsigned wasted = 0;
    if (head & 1) {
      std::uint64_t zeros;
      if (!unary(zeros, 64)) return false;
      // At least one coded bit must remain. With two zeros read, three bits are wasted and a
      // 16-bit channel is coded in 13.
      if (zeros + 1 >= sample_bits)
        return fail(fmt::format("{} wasted bits leave no bits of {}", zeros + 1, sample_bits));
      wasted = static_cast<unsigned>(zeros) + 1;
    }
    const unsigned b = sample_bits - wasted;
    if (type == 0) {
      std::int64_t v;
      if (!get_signed(b, v)) return false;
      std::fill(s, s + n, static_cast<T>(v));
    } else if (type == 1) {
      for (std::uint32_t i = 0; i < n; ++i) {
        std::int64_t v;
        if (!get_signed(b, v)) return false;
        s[i] = static_cast<T>(v);
      }
    } else if ((type >= 8 && type <= 12) || type >= 32) {
      const bool lpc = type >= 32;
      const unsigned order = lpc ? type - 31 : type - 8;
      // Without this the warm-up samples would be written past the end of the channel.
      if (order > n) return fail(fmt::format("predictor order {} does not fit a block of {}", order, n));
      for (unsigned i = 0; i < order; ++i) {
        std::int64_t v;
        if (!get_signed(b, v)) return false;
        s[i] = static_cast<T>(v);
      }
      int shift = 0;
      if (lpc) {
        std::uint64_t precision;
        std::int64_t shift_value;
        if (!get(4, precision)) return false;
        if (precision == 15) return fail("an invalid coefficient precision");
        if (!get_signed(5, shift_value)) return false;
        // A negative shift count is undefined in the restore loops.
        if (shift_value < 0) return fail("a negative prediction shift");
        shift = static_cast<int>(shift_value);
        for (unsigned j = 0; j < order; ++j) {
          std::int64_t c;
          if (!get_signed(static_cast<unsigned>(precision) + 1, c)) return false;
          coefs[j] = static_cast<std::int32_t>(c);
        }
      }
      if (!read_residual(s, n, order)) return false;
      if (lpc) {
        flac_restore_lpc(s, n, coefs.data(), order, shift);
      } else {
        flac_restore_fixed(s, n, order);
      }
    } else {
      return fail(fmt::format("a reserved subframe type {}", type));
    }
    if constexpr (sizeof(T) == 8) {
      // Values beyond 33 bits come only from a corrupt stream; stopping
      // here keeps the 64-bit sums from overflowing.
      const std::int64_t limit = std::int64_t{1} << 32;
      for (std::uint32_t i = 0; i < n; ++i)
        if (s[i] < -limit || s[i] >= limit) return fail("a side sample beyond 33 bits");
    }
    // Comes after prediction, which works on the shortened values. The shift runs on the unsigned
    // type, so a corrupt value's high bits fall off without signed overflow.
    if (wasted != 0)
      for (std::uint32_t i = 0; i < n; ++i)
        s[i] = static_cast<T>(static_cast<std::make_unsigned_t<T>>(s[i]) << wasted);
    return true;
  }

  bool read_frame(std::vector<std::int32_t>& block, const FrameHeader& fh) {
    const std::uint32_t n = fh.block_size;
    // Channels lie one after another here, n samples each.
    block.resize(std::size_t{n} * fh.channels);
    const bool wide_side = info.bits == 32 && fh.assignment != FlacChannels::Independent;
    const unsigned side = fh.assignment == FlacChannels::SideRight ? 0 : 1;
    for (unsigned c = 0; c < fh.channels; ++c) {
      const bool is_side = fh.assignment != FlacChannels::Independent && c == side;
      // The difference of two samples needs one bit more than either: 17 for 16-bit audio.
      const unsigned b = info.bits + (is_side ? 1 : 0);
      if (is_side && wide_side) {
        // The side's place in block stays unfilled for now; decorrelate writes the rebuilt channel
        // there.
        wide.resize(n);
        if (!read_subframe(wide.data(), n, b)) return false;
      } else if (!read_subframe(block.data() + std::size_t{c} * n, n, b)) {
        return false;
      }
    }
    align_to_byte();
    if (!need(16)) return false;
    // Worked out only after need(16), which may run fill and move the buffer. It is the footer's
    // first byte, so the CRC takes in the frame up to its padding but not the footer.
    const std::size_t footer = pos - bits / 8;
    crc16 = flac_crc16(crc16, buf.data() + crc_pos, footer - crc_pos);
    if (take(16) != crc16) return fail("CRC-16 mismatch");
    // The next header is parsed from bytes, so the cache must be empty and pos exact. Clearing
    // in_frame keeps later fills from touching the CRC between frames.
    settle_bytes();
    in_frame = false;

    if (fh.assignment == FlacChannels::Independent) return true;
    std::int32_t* a = block.data();
    std::int32_t* b = block.data() + n;
    if (wide_side) {
      const std::int64_t* w = wide.data();
      decorrelate(a, b, n, fh.assignment, [w](std::size_t i) { return w[i]; });
    } else {
      const std::int32_t* sd = fh.assignment == FlacChannels::SideRight ? a : b;
      decorrelate(a, b, n, fh.assignment, [sd](std::size_t i) { return std::int64_t{sd[i]}; });
    }
    return true;
  }

  // In 64 bits: the side of 32-bit audio has 33.
  template <typename Side>
  static void decorrelate(std::int32_t* a, std::int32_t* b, std::uint32_t n, FlacChannels how, Side side) {
    // side may read the very array being written, so each step reads its side value before storing
    // over it.
    switch (how) {
      case FlacChannels::LeftSide:
        for (std::uint32_t i = 0; i < n; ++i) b[i] = static_cast<std::int32_t>(std::int64_t{a[i]} - side(i));
        break;
      case FlacChannels::SideRight:
        for (std::uint32_t i = 0; i < n; ++i) a[i] = static_cast<std::int32_t>(side(i) + b[i]);
        break;
      case FlacChannels::MidSide:
        // Mid is half of left + right with the low bit dropped; that bit equals the side's low
        // bit, as a sum and a difference share parity. Left 5 and right 2 are stored as mid 3 and
        // side 3: mid becomes 7, and (7 + 3) / 2 = 5 and (7 - 3) / 2 = 2.
        for (std::uint32_t i = 0; i < n; ++i) {
          const std::int64_t s = side(i);
          const std::int64_t mid = (static_cast<std::int64_t>(static_cast<std::uint64_t>(a[i]) << 1)) | (s & 1);
          a[i] = static_cast<std::int32_t>((mid + s) >> 1);
          b[i] = static_cast<std::int32_t>((mid - s) >> 1);
        }
        break;
      case FlacChannels::Independent:
        break;
    }
  }
};

FlacDecoder::FlacDecoder(std::unique_ptr<ByteSource> source) : impl_(std::make_unique<Impl>()) {
  impl_->source = std::move(source);
}

FlacDecoder::~FlacDecoder() = default;

std::expected<FlacStreamInfo, std::string> FlacDecoder::open() {
  if (!impl_->open_stream()) return std::unexpected(impl_->fault);
  return impl_->info;
}

// Fills block with one frame, channel after channel. A block of zero frames marks the end of the
// stream.
std::expected<FlacBlock, std::string> FlacDecoder::next_block(std::vector<std::int32_t>& block) {
  Impl& d = *impl_;
  if (!d.failed.empty()) return std::unexpected(d.failed);
  if (!d.opened) return std::unexpected(std::string("the stream is not open"));
  if (d.info.total_samples != 0 && decoded_ == d.info.total_samples) return FlacBlock{0, d.info.channels};
  // The result is ignored on purpose of the last frames: near the end fewer bytes are normal, and
  // the header parser checks how many it has.
  d.ensure_bytes(kFlacLongestHeader);
  // After a read error this is not the end: the header parser then finds no bytes and reports the
  // error's text.
  if (d.pos == d.end && d.io_error.empty()) return FlacBlock{0, d.info.channels};
  d.in_frame = true;
  d.crc_pos = d.pos;
  d.crc16 = 0;
  Impl::FrameHeader fh;
  if (!d.read_frame_header(fh, decoded_) || !d.read_frame(block, fh)) {
    d.failed = fmt::format("frame at sample {}: {}", decoded_, d.fault);
    return std::unexpected(d.failed);
  }
  ++d.frame_index;
  // The counts move only after a whole frame has passed its checks; the next header is compared
  // with them.
  decoded_ += fh.block_size;
  return FlacBlock{fh.block_size, fh.channels};
}

namespace {

// Turns the decoder's blocks into requests of any size. What is left of a block waits, already
// interleaved, in pending_.
class FlacStreamReader final : public AudioReader {
 public:
  FlacStreamReader(std::unique_ptr<FlacDecoder> decoder, const AudioHeader& header, const FlacStreamInfo& info)
      : decoder_(std::move(decoder)),
        header_(header),
        channels_(info.channels),
        scale_(1.0 / static_cast<double>(std::uint64_t{1} << (info.bits - 1))) {
    // Bounded by the stream's largest block, never by its stated length.
    block_.reserve(std::size_t{info.max_block_size} * channels_);
    pending_.reserve(std::size_t{info.max_block_size} * channels_);
  }

  const AudioHeader& header() const override { return header_; }

  // Appends to out and gives fewer than max_frames only at the end of the stream. Asking for 1000
  // frames when the block has 4096 delivers 1000 and leaves 3096 pending.
  std::expected<std::size_t, std::string> read_frames(std::vector<float>& out, std::size_t max_frames) override {
    std::size_t delivered = 0;
    while (delivered < max_frames) {
      const std::size_t pending_frames = (pending_.size() - cursor_) / channels_;
      if (pending_frames != 0) {
        const std::size_t n = std::min(max_frames - delivered, pending_frames);
        const auto from = pending_.begin() + static_cast<std::ptrdiff_t>(cursor_);
        out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(n * channels_));
        cursor_ += n * channels_;
        delivered += n;
        continue;
      }
      if (end_of_stream_) break;
      pending_.clear();
      cursor_ = 0;
      auto block = decoder_->next_block(block_);
      if (!block) return std::unexpected("FLAC: " + block.error());
      if (block->frames == 0) {
        // Remembered, so later calls return 0 without asking the decoder again.
        end_of_stream_ = true;
        continue;
      }
      // A whole block the caller wants goes straight to it.
      if (max_frames - delivered >= block->frames) {
        append_block(out, block->frames);
        delivered += block->frames;
      } else {
        // The next turn of the loop delivers the wanted part from here.
        append_block(pending_, block->frames);
      }
    }
    if (cursor_ == pending_.size()) {
      pending_.clear();
      cursor_ = 0;
    }
    return delivered;
  }

 private:
  void append_block(std::vector<float>& to, std::size_t frames) {
    const std::size_t at = to.size();
    to.resize(at + frames * channels_);
    float* o = to.data() + at;
    const std::int32_t* l = block_.data();
    // A 32-bit sample is exact in a double and so is its product with a power of two, so only the
    // cast to float rounds. At 16 bits, -32768 becomes exactly -1.
    const double k = scale_;
    if (channels_ == 1) {
      for (std::size_t i = 0; i < frames; ++i) o[i] = static_cast<float>(static_cast<double>(l[i]) * k);
    } else {
      // The decoder puts the second channel right behind the first, so it starts `frames` samples
      // in.
      const std::int32_t* r = l + frames;
      for (std::size_t i = 0; i < frames; ++i) {
        o[2 * i] = static_cast<float>(static_cast<double>(l[i]) * k);
        o[2 * i + 1] = static_cast<float>(static_cast<double>(r[i]) * k);
      }
    }
  }

  std::unique_ptr<FlacDecoder> decoder_;
  AudioHeader header_;
  std::vector<std::int32_t> block_;
  std::vector<float> pending_;
  std::size_t channels_;
  // Counts floats, not frames, and moves by whole frames.
  std::size_t cursor_ = 0;
  double scale_;  // 2^−(bits − 1), exact, so the product equals the quotient
  bool end_of_stream_ = false;
};

}  // namespace

std::expected<std::unique_ptr<AudioReader>, std::string> open_flac_reader(std::unique_ptr<ByteSource> source,
                                                                         std::uint64_t file_length) {
  // The decoder counts its offsets from 0 and later seeks to absolute positions, so the source has
  // to stand at its start.
  if (auto s = source->seek(0); !s) return std::unexpected("read error: " + s.error());
  auto decoder = std::make_unique<FlacDecoder>(std::move(source));
  auto info = decoder->open();
  if (!info) return std::unexpected("FLAC: " + info.error());
  if (auto c = check_channel_count(info->channels); !c) return std::unexpected(c.error());
  if (info->sample_rate == 0) return std::unexpected(std::string("sample rate 0"));
  if (info->bits < 8 || info->bits > 32) return std::unexpected(fmt::format("FLAC at {} bits is not supported", info->bits));
  AudioHeader header;
  // A total of 0 means the stream does not state its length, so frames is left unset.
  if (info->total_samples != 0) header.frames = info->total_samples;
  header.file_length = file_length;
  header.sample_rate = info->sample_rate;
  header.channels = static_cast<std::uint16_t>(info->channels);
  header.bits = static_cast<std::uint16_t>(info->bits);
  header.is_float = false;
  header.container = ContainerKind::Flac;
  return std::make_unique<FlacStreamReader>(std::move(decoder), header, *info);
}

}  // namespace pellam
