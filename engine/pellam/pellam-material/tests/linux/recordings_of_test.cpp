#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-material/material_records.h"

namespace {

// Only decoded files reach recordings_of; anything else is a broken
// invariant that must stop the process, never pass as an empty Recording.
TEST(MaterialRecordsDeathTest, RecordingsOfStopsOnAnotherKind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto recording = std::make_shared<pellam::Material>();
  recording->payload = pellam::Recording{};
  auto table = std::make_shared<pellam::Material>();
  const std::vector<pellam::MaterialRef> materials = {recording, table};
  EXPECT_DEATH(pellam::recordings_of(materials), "unreadable: that is not a Recording");
  EXPECT_DEATH(pellam::recordings_of({nullptr}), "unreadable: that is not a Recording");
}

}  // namespace
