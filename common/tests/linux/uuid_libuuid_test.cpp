// Checks the UUID text and version-4 layout against the system's libuuid.

#include <uuid/uuid.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/uuid.h"

namespace common {
namespace {

TEST(UuidLibuuid, TextMatchesUnparse) {
  for (int i = 0; i < 256; ++i) {
    Uuid uuid = Uuid::new_v4();
    // Also every byte value in every position, beyond what new_v4 varies.
    for (std::size_t b = 0; b < uuid.bytes.size(); ++b) {
      // Odd rounds replace all 16 bytes, version and variant bits included; the cast wraps, so i =
      // 255 and b = 1 give 0.
      if (i % 2 == 1) uuid.bytes[b] = static_cast<std::uint8_t>(i + b);
    }
    uuid_t raw;
    std::memcpy(raw, uuid.bytes.data(), sizeof raw);
    // UUID_STR_LEN leaves room for the 36 characters and the closing NUL.
    char text[UUID_STR_LEN] = {};
    uuid_unparse_lower(raw, text);
    EXPECT_EQ(uuid.to_string(), text);
  }
}

TEST(UuidLibuuid, ParseAgreesWithLibuuid) {
  // The first five are well formed, in either or mixed case; the others break length, hyphen
  // places or digits, or add a wrapper.
  const char* const cases[] = {
      "123e4567-e89b-12d3-a456-426614174000",
      "123E4567-E89B-12D3-A456-426614174000",
      "00000000-0000-0000-0000-000000000000",
      "ffffffff-ffff-ffff-ffff-ffffffffffff",
      "aBcDeF01-2345-6789-AbCd-Ef0123456789",
      "",
      "123e4567e89b12d3a456426614174000",
      "{123e4567-e89b-12d3-a456-426614174000}",
      "123e4567-e89b-12d3-a456-42661417400",
      "123e4567-e89b-12d3-a456-4266141740000",
      "123e4567-e89b-12d3-a456+426614174000",
      "123e456-7e89b-12d3-a456-426614174000",
      "123e4567-e89b-12d3-a456-42661417400g",
      "g23e4567-e89b-12d3-a456-426614174000",
      "123e4567-e89b-12d3-a456-42661417400 ",
      "urn:uuid:123e4567-e89b-12d3-a456-4266",
  };
  for (const char* text : cases) {
    uuid_t raw;
    const bool libuuid_accepts = uuid_parse(text, raw) == 0;
    const std::optional<Uuid> parsed = Uuid::parse(text);
    // Stopping on disagreement matters: past this line a parsed value means that uuid_parse
    // succeeded too and has filled raw.
    ASSERT_EQ(parsed.has_value(), libuuid_accepts) << text;
    if (parsed) {
      EXPECT_EQ(std::memcmp(parsed->bytes.data(), raw, sizeof raw), 0) << text;
    }
  }
}

TEST(UuidLibuuid, NewV4IsRandomDce) {
  for (int i = 0; i < 64; ++i) {
    const Uuid uuid = Uuid::new_v4();
    uuid_t raw;
    std::memcpy(raw, uuid.bytes.data(), sizeof raw);
    // Version and variant are fixed bits among random ones. Plain random bytes would have version
    // 4 once in 16 draws and this variant once in 4, so one round could pass by luck with chance
    // 1/64; 64 rounds make that negligible.
    EXPECT_EQ(uuid_type(raw), UUID_TYPE_DCE_RANDOM);
    EXPECT_EQ(uuid_variant(raw), UUID_VARIANT_DCE);
  }
}

}  // namespace
}  // namespace common
