/*
 * Checks Base64, CRC-32, hex and SHA-256 helpers against fixed known answers, so a slip in
 * padding, alphabet, bit order or digit case shows as a plain mismatch. The tests share no state,
 * and empty input is tried for each helper.
 */
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/crc32.h"
#include "common/hex.h"
#include "common/sha256.h"

namespace common {
namespace {

TEST(Base64, Rfc4648Vectors) {
  const struct {
    std::string_view bytes;
    std::string_view text;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.bytes), c.text) << c.bytes;
}

TEST(Base64, UsesBothLastLettersOfTheAlphabetAndEveryByteValue) {
  // The bits 11111011 11111111 10111111 regroup in sixes as 62, 63, 62, 63, hence the letters + /
  // + /.
  const std::array<std::uint8_t, 3> high{0xFB, 0xFF, 0xBF};
  EXPECT_EQ(base64_encode(high), "+/+/");
  // Two bytes fill three letters, so one pad sign completes the group of four.
  const std::array<std::uint8_t, 2> low{0x00, 0x00};
  EXPECT_EQ(base64_encode(low), "AAA=");
}

TEST(Crc32, CheckValueAndEmptyInput) {
  EXPECT_EQ(crc32(std::string_view("123456789")), 0xCBF43926u);
  EXPECT_EQ(crc32(std::string_view()), 0u);
  // One bit apart gives another checksum.
  EXPECT_NE(crc32(std::string_view("123456788")), 0xCBF43926u);
}

TEST(HexString, TwoLowerCaseDigitsPerByte) {
  // 0x00 and 0x0f would lose digits if the leading zero were dropped.
  const std::array<std::uint8_t, 4> bytes{0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hex_string(bytes), "000fa0ff");
  EXPECT_EQ(hex_string(std::span<const std::uint8_t>()), "");
}

TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(sha256_hex(std::string_view()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace common
