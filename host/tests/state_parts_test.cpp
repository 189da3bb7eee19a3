#include "host/state_parts.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(StateParts, PartCount) {
  const struct {
    std::uint64_t bytes;
    std::uint64_t part_size;
    std::uint64_t parts;
  } cases[] = {{3, 2, 2}, {3, 3, 1}, {0, 3, 1}, {3, 0, 3}, {4, 2, 2}, {~0ull, 1, ~0ull}, {~0ull, 2, (~0ull >> 1) + 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(state_part_count(c.bytes, c.part_size), c.parts) << c.bytes << " / " << c.part_size;
  }
}

TEST(StateParts, MetaGoesOnlyIntoObjects) {
  const StatePartsInfo info{std::string(64, 'a'), 2, 3, 0xFFFFFFFFu};
  nlohmann::json reply = {{"state", nullptr}, {"parts", "old"}};
  state_parts_meta(info, reply);
  EXPECT_EQ(reply, (nlohmann::json{
                       {"state", nullptr}, {"parts", 2}, {"bytes", 3}, {"crc32", 0xFFFFFFFFu}, {"hash", info.hash}}));
  for (nlohmann::json other : {nlohmann::json::array({1}), nlohmann::json(nullptr), nlohmann::json("text")}) {
    const nlohmann::json before = other;
    state_parts_meta(info, other);
    EXPECT_EQ(other, before);
  }
}

}  // namespace
}  // namespace host
