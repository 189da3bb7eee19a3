/*
 * Checks that run_handler_each gives one answer per item, in order, even when the handler refuses
 * or throws.
 */
#include "host/run_handler.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(RunHandlerEach, ErrorsAndFailuresBecomeNullInPlace) {
  const int items[] = {1, 2, 3, 4};
  // Items 2 and 3 fail in the two possible ways; item 4 shows that the run goes on after an
  // exception.
  const auto answers = run_handler_each(
      [](int item) -> std::expected<nlohmann::json, std::string> {
        if (item == 2) return std::unexpected("refused");
        if (item == 3) throw std::runtime_error("handler failed");
        return nlohmann::json{{"item", item}};
      },
      std::span<const int>(items));
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0], (nlohmann::json{{"item", 1}}));
  EXPECT_TRUE(answers[1].is_null());
  EXPECT_TRUE(answers[2].is_null());
  EXPECT_EQ(answers[3], (nlohmann::json{{"item", 4}}));
}

}  // namespace
}  // namespace host
