/*
 * Compares HMAC-SHA-256 with published vectors, then compares its two ways of signing with each
 * other. The one-shot hmac_sha256 takes key and data together; a prepared HmacSha256 holds the
 * key, and hmac_parts signs a message given in pieces. Since the vectors prove the one-shot form,
 * the second test can use it as the reference for the prepared one.
 */
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/hex.h"
#include "common/hmac_sha256.h"

namespace common {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// RFC 4231's test cases 1 to 7: short, text and block-length keys, and the
// two keys longer than a block, which must be hashed first.
TEST(HmacSha256, Rfc4231Vectors) {
  std::vector<std::uint8_t> counting_key;
  // Case 4's key is the 25 bytes 0x01 to 0x19 in rising order.
  for (std::uint8_t b = 1; b <= 25; ++b) counting_key.push_back(b);
  const struct {
    const char* what;
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> data;
    std::string_view mac;  // case 5 gives only the first 128 bits
  } cases[] = {
      {"1", std::vector<std::uint8_t>(20, 0x0b), bytes_of("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"2", bytes_of("Jefe"), bytes_of("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"3", std::vector<std::uint8_t>(20, 0xaa), std::vector<std::uint8_t>(50, 0xdd),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"4", counting_key, std::vector<std::uint8_t>(50, 0xcd),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"5", std::vector<std::uint8_t>(20, 0x0c), bytes_of("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
      {"6", std::vector<std::uint8_t>(131, 0xaa), bytes_of("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"7", std::vector<std::uint8_t>(131, 0xaa),
       bytes_of("This is a test using a larger than block-size key and a larger than block-size data. The key "
                "needs to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string mac = hex_string(hmac_sha256(c.key, c.data));
    // The computed MAC is cut to the length of the expected text: 32 digits in case 5, where the
    // vector is truncated, and the full 64 in the others.
    EXPECT_EQ(mac.substr(0, c.mac.size()), c.mac);
  }
}

// A prepared context signs the concatenation of its parts, and signing
// leaves it unchanged for the next message.
TEST(HmacSha256, PartsAreConcatenatedAndTheContextIsReusable) {
  const std::vector<std::uint8_t> key = bytes_of("Jefe");
  const HmacSha256 context(key);
  const auto whole = hmac_sha256(key, bytes_of("what do ya want for nothing?"));
  // The empty part in the middle must add nothing, not even a separator.
  EXPECT_EQ(hmac_parts(context, {text_bytes("what do "), text_bytes(""), text_bytes("ya want for nothing?")}), whole);
  EXPECT_EQ(hmac_parts(context, {text_bytes("Hi There")}), hmac_sha256(key, bytes_of("Hi There")));
  // Signing the first message again, after a different one, would fail if either earlier call had
  // left bytes behind in the context.
  EXPECT_EQ(hmac_parts(context, {text_bytes("what do ya want for nothing?")}), whole);
}

}  // namespace
}  // namespace common
