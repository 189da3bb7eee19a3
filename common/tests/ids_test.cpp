/*
 * Tests the text forms of identifiers and times: hex digits, UUIDs, ULIDs and RFC 3339 timestamps.
 * Fixed vectors pin the exact layout, round trips tie to_string to parse, and lists of near misses
 * show what parse refuses. Values that come from randomness or the clock are checked by their
 * fixed bits and by bounds read before and after.
 */
#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "common/hex.h"
#include "common/time_text.h"
#include "common/ulid.h"
#include "common/uuid.h"

namespace common {
namespace {

TEST(Hex, EncodesBytesAndWordsAppending) {
  const std::array<std::uint8_t, 5> bytes{0x00, 0x0f, 0xa0, 0xff, 0x5c};
  // The text starts non-empty so that an encoder which overwrote its output instead of appending
  // would lose the "<".
  std::string text = "<";
  hex_encode(bytes, text);
  EXPECT_EQ(text, "<000fa0ff5c");

  const std::array<std::uint32_t, 3> words{0, 0xDEADBEEF, 0x1};
  text = "<";
  hex_encode_words(words, text);
  // Each word takes eight digits, most significant first and zero-padded, so 0x1 becomes 00000001
  // whatever the machine's byte order.
  EXPECT_EQ(text, "<00000000deadbeef00000001");
}

// The version digit here is 1 (the 12d3 group), so the round trip also shows that parse does not
// insist on version 4.
constexpr std::array<std::uint8_t, 16> kSampleBytes{0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x12, 0xd3,
                                                    0xa4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00};

TEST(Uuid, TextRoundTripInEitherCase) {
  const Uuid uuid{kSampleBytes};
  EXPECT_EQ(uuid.to_string(), "123e4567-e89b-12d3-a456-426614174000");
  EXPECT_EQ(Uuid::parse("123e4567-e89b-12d3-a456-426614174000"), uuid);
  EXPECT_EQ(Uuid::parse("123E4567-E89B-12D3-A456-426614174000"), uuid);
}

TEST(Uuid, ParseRefusesOtherForms) {
  // Each text is one step from the accepted form: no hyphens, braces, a digit too few or too many,
  // a wrong separator, a hyphen moved by one, a non-hex digit. The last has a leading space but
  // still the right length of 36, so a length check alone would let it through.
  const char* const cases[] = {
      "",
      "123e4567e89b12d3a456426614174000",
      "{123e4567-e89b-12d3-a456-426614174000}",
      "123e4567-e89b-12d3-a456-42661417400",
      "123e4567-e89b-12d3-a456-4266141740000",
      "123e4567-e89b-12d3-a456_426614174000",
      "123e4567-e89b-12d3a-456-426614174000",
      "123e4567-e89b-12d3-a456-42661417400g",
      " 123e4567-e89b-12d3-a456-42661417400",
  };
  for (const char* text : cases) EXPECT_FALSE(Uuid::parse(text)) << text;
}

TEST(Uuid, NewV4SetsVersionAndVariant) {
  const Uuid first = Uuid::new_v4();
  for (int i = 0; i < 64; ++i) {
    const Uuid uuid = Uuid::new_v4();
    // The version is the high half of byte 6, shown as character 14; the variant is the top two
    // bits of byte 8, binary 10, so character 19 can be 8, 9, a or b.
    EXPECT_EQ(uuid.bytes[6] >> 4, 4);
    EXPECT_EQ(uuid.bytes[8] >> 6, 2);
    const std::string text = uuid.to_string();
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    EXPECT_NE(uuid, first);
  }
}

// The digits and capitals without I, L, O and U; a letter's index is its five-bit value.
constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

TEST(Ulid, KnownVector) {
  const std::array<std::uint8_t, 10> zeros{};
  const Ulid ulid = Ulid::from_parts(1469918176385, zeros);
  EXPECT_EQ(ulid.to_string(), "01ARYZ6S410000000000000000");
  EXPECT_EQ(ulid.to_lower_string(), "01aryz6s410000000000000000");
  EXPECT_EQ(ulid.timestamp_ms(), 1469918176385u);

  const std::array<std::uint8_t, 10> ones{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  // The ten time bytes' worth of random data, 80 bits, fills exactly sixteen letters of five bits,
  // so no one bit spills into the ten time letters.
  EXPECT_EQ(Ulid::from_parts(0, ones).to_string(), "0000000000ZZZZZZZZZZZZZZZZ");
  // Only the low 48 bits of the time are kept.
  EXPECT_EQ(Ulid::from_parts(~std::uint64_t{0}, zeros).to_string(), "7ZZZZZZZZZ0000000000000000");
  EXPECT_EQ(Ulid::from_parts(~std::uint64_t{0}, zeros).timestamp_ms(), 0xFFFF'FFFF'FFFFu);
}

// Each single bit of the 128 lands in the right character with the right
// weight, across the boundary between the two 64-bit halves, and parses back.
TEST(Ulid, EverySingleBitRoundTrips) {
  for (unsigned bit = 0; bit < 128; ++bit) {
    Ulid ulid;
    if (bit >= 64) {
      ulid.hi = std::uint64_t{1} << (bit - 64);
    } else {
      ulid.lo = std::uint64_t{1} << bit;
    }
    std::string expected(26, '0');
    // Letters hold five bits each, counted from the right end. Bit 64 gives index 25 - 12 = 13 and
    // weight 1 << 4 = 16, the letter G; bit 63 gives weight 8 in that same letter, which therefore
    // draws on both halves.
    expected[25 - bit / 5] = kCrockford[1u << (bit % 5)];
    ASSERT_EQ(ulid.to_string(), expected) << "bit " << bit;
    ASSERT_EQ(Ulid::parse(expected), ulid) << "bit " << bit;
  }
}

TEST(Ulid, NewUlidForm) {
  const std::uint64_t before = unix_millis_now();
  for (int i = 0; i < 64; ++i) {
    const Ulid ulid = Ulid::new_ulid();
    const std::string text = ulid.to_string();
    ASSERT_EQ(text.size(), 26u);
    EXPECT_EQ(text.find_first_not_of(kCrockford), std::string::npos) << text;
    // 26 letters could hold 130 bits, so the first carries just the top three bits of the 48-bit
    // time, which stay zero until the time reaches 2^45 ms, more than a thousand years after 1970.
    EXPECT_EQ(text[0], '0') << text;
    // Letter 10 holds the first five bits after the time. Being 8 or 9 (01000 or 01001) means the
    // top four are fixed at 0100, the same place and value as the version in a version 4 UUID.
    EXPECT_TRUE(text[10] == '8' || text[10] == '9') << text;
    EXPECT_EQ(Ulid::parse(text), ulid);
    EXPECT_EQ(Ulid::parse(ulid.to_lower_string()), ulid);
    // Both bounds assume that the system clock is not set back while the loop runs.
    EXPECT_GE(ulid.timestamp_ms(), before);
    EXPECT_LE(ulid.timestamp_ms(), unix_millis_now());
  }
}

TEST(Ulid, ParseRefusesOtherTexts) {
  const char* const cases[] = {
      "",
      "01ARYZ6S41000000000000000",    // 25
      "01ARYZ6S4100000000000000000",  // 27
      "81ARYZ6S410000000000000000",   // over 128 bits
      "01ARYZ6S41000000000000000U",
      "01ARYZ6S41000000000000000I",
      "01ARYZ6S41000000000000000L",
      "01ARYZ6S41000000000000000O",
      "01ARYZ6S41-000000000000000",
  };
  for (const char* text : cases) EXPECT_FALSE(Ulid::parse(text)) << text;
  // The largest value of 128 bits: the first letter may reach 7, and 8 would need a 129th bit.
  EXPECT_TRUE(Ulid::parse("7ZZZZZZZZZZZZZZZZZZZZZZZZZ"));
  EXPECT_TRUE(Ulid::parse("7zzzzzzzzzzzzzzzzzzzzzzzzz"));
}

using std::chrono::system_clock;
using namespace std::chrono_literals;

TEST(TimeText, Rfc3339Table) {
  const struct {
    system_clock::duration since_epoch;
    const char* text;
  } cases[] = {
      {0s, "1970-01-01T00:00:00.000000Z"},
      {951782400s + 45296789012us, "2000-02-29T12:34:56.789012Z"},
      {1767605400s, "2026-01-05T09:30:00.000000Z"},
      {-1us, "1969-12-31T23:59:59.999999Z"},
      {-1ns, "1969-12-31T23:59:59.999999Z"},  // rounded down, not towards zero
      {1999ns, "1970-01-01T00:00:00.000001Z"},
      {-2203891200s, "1900-03-01T00:00:00.000000Z"},   // 1900 is no leap year
      {-8515238400s - 1us, "1700-02-28T23:59:59.999999Z"},  // nor is 1700
      {4107456000s, "2100-02-28T00:00:00.000000Z"},
      {4107542400s, "2100-03-01T00:00:00.000000Z"},
  };
  for (const auto& c : cases) {
    // For the leap-day row, 45296 s is 12 h 34 min 56 s into the day, and the remaining 789012 us
    // become the fraction.
    EXPECT_EQ(rfc3339_utc_micros(system_clock::time_point(c.since_epoch)), c.text);
  }
}

// The date part against the standard library's calendar, day by day over
// the whole range of the clock (its nanoseconds span 1677 to 2262).
TEST(TimeText, DatesAgreeWithTheCalendar) {
  using namespace std::chrono;
  const sys_days first = year{1678} / 1 / 1;
  // Whole years only, because the clock's range ends partway through 2262.
  const sys_days last = year{2262} / 1 / 1;
  for (sys_days day = first; day < last; day += days{1}) {
    const year_month_day date(day);
    // A time late in the day exposes wrong rounding before 1970: 1969-12-31T23:59 is -60 s, which
    // division towards zero would place on day 0, 1970-01-01.
    const std::string text = rfc3339_utc_micros(day + 23h + 59min);
    const int y = static_cast<int>(date.year());
    const unsigned m = static_cast<unsigned>(date.month());
    const unsigned d = static_cast<unsigned>(date.day());
    const std::string expected = std::to_string(y) + (m < 10 ? "-0" : "-") + std::to_string(m) +
                                 (d < 10 ? "-0" : "-") + std::to_string(d) + "T23:59:00.000000Z";
    ASSERT_EQ(text, expected);
  }
}

TEST(TimeText, UnixMillisNowFollowsTheClock) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(system_clock::now().time_since_epoch());
  const std::uint64_t now = unix_millis_now();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(system_clock::now().time_since_epoch());
  // The cast drops the fraction of a millisecond in both bounds, so equality is allowed at either
  // end.
  EXPECT_GE(now, static_cast<std::uint64_t>(before.count()));
  EXPECT_LE(now, static_cast<std::uint64_t>(after.count()));
}

}  // namespace
}  // namespace common
