#include "engine/pellam/pellam-model/sound_utilities.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pellam::sound_utilities_tests {

TEST(ReadSeed, AWholeNumberBelowOneMillionElseTheDefault) {
  struct Case {
    const char* what;
    nlohmann::json seed;  // null: no "seed" member
    std::uint32_t want;
  };
  const Case cases[] = {
      {"largest", 999999, 999999},
      {"zero", 0, 0},
      {"whole float", 4096.0, 4096},
      {"one million", 1000000, 527113},
      {"negative", -1, 527113},
      {"fraction", 12.5, 527113},
      {"missing", nullptr, 527113},
      {"text", "42", 527113},
      {"huge unsigned", std::uint64_t{18446744073709551615ULL}, 527113},
      {"not finite", std::numeric_limits<double>::infinity(), 527113},
  };
  for (const Case& c : cases) {
    WorkingDoc doc;
    if (!c.seed.is_null()) doc.sections["seed"] = c.seed;
    EXPECT_EQ(read_seed(doc), c.want) << c.what;
  }
  // A "seed" among the params is a parameter, not the Sound's seed.
  WorkingDoc params_only;
  params_only.params["seed"] = 7;
  EXPECT_EQ(read_seed(params_only), 527113u);
}

TEST(TipNotFoundError, NamesTheControlByItsLabel) {
  const CommandError error = tip_not_found_error("b.f1.cut", false);
  EXPECT_EQ(error.kind, "not-found");
  EXPECT_EQ(error.code, -32023);
  EXPECT_TRUE(error.message.starts_with("Layer B ")) << error.message;
  EXPECT_TRUE(error.message.ends_with(" has no Tip")) << error.message;
  // A layer A key names its layer only when the Sound plays both.
  EXPECT_FALSE(tip_not_found_error("a.f1.cut", false).message.starts_with("Layer A"));
  EXPECT_TRUE(tip_not_found_error("a.f1.cut", true).message.starts_with("Layer A"));
  EXPECT_EQ(tip_not_found_error("no.such.key", true).message, "no.such.key has no Tip");
}

}  // namespace pellam::sound_utilities_tests
