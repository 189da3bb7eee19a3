#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common/hmac_sha256.h"

namespace {

common::Sha256::Digest openssl_hmac(const std::vector<std::uint8_t>& key, const std::vector<std::uint8_t>& data) {
  common::Sha256::Digest mac{};
  unsigned int length = 0;
  // OpenSSL refuses a null key pointer, which an empty vector gives.
  const std::uint8_t none = 0;
  const std::uint8_t* key_bytes = key.empty() ? &none : key.data();
  const std::uint8_t* data_bytes = data.empty() ? &none : data.data();
  const bool made = HMAC(EVP_sha256(), key_bytes, static_cast<int>(key.size()), data_bytes, data.size(), mac.data(),
                         &length) != nullptr;
  EXPECT_TRUE(made && length == mac.size());
  return mac;
}

// Key lengths either side of the 64-byte block (hashed first above it) and
// messages around the padding boundaries, split into uneven parts.
TEST(HmacSha256, AgreesWithOpensslOnRandomKeysAndMessages) {
  std::mt19937_64 random(11);
  const std::vector<std::size_t> key_lengths{0, 1, 16, 32, 63, 64, 65, 128, 200};
  const std::vector<std::size_t> data_lengths{0, 1, 24, 55, 56, 64, 119, 1000};
  for (const std::size_t key_length : key_lengths) {
    for (const std::size_t data_length : data_lengths) {
      std::vector<std::uint8_t> key(key_length), data(data_length);
      for (auto& b : key) b = static_cast<std::uint8_t>(random());
      for (auto& b : data) b = static_cast<std::uint8_t>(random());
      const std::size_t cut = data_length == 0 ? 0 : random() % data_length;
      const common::HmacSha256 context(key);
      const auto split = common::hmac_parts(
          context, {std::span(data.data(), cut), std::span(data.data() + cut, data_length - cut)});
      EXPECT_EQ(split, openssl_hmac(key, data)) << key_length << " " << data_length;
    }
  }
}

}  // namespace
