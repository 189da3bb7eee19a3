/*
 * Checks how the seed is read from a document and how the error for a missing Tip is worded.
 */
#include "engine/pellam/pellam-model/sound_utilities.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pellam::sound_utilities_tests {

TEST(ReadSeed, AWholeNumberBelowOneMillionElseTheDefault) {
  struct Case {
    const char* what;
    nlohmann::json seed;  // null: no "seed" member
    std::uint32_t want;
  };
  // Valid seeds run from 0 to 999999, and a float counts when it is whole, as 4096.0 does.
  // Anything else gives 527113 without an error, also the largest unsigned 64-bit number, which
  // would turn into -1 if it were read as signed.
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
  // Sections and params are separate maps, so the same name can stand in both without a clash.
  params_only.params["seed"] = 7;
  EXPECT_EQ(read_seed(params_only), 527113u);
}

TEST(TipNotFoundError, NamesTheControlByItsLabel) {
  struct Case {
    const char* key;
    bool layered;
    const char* message;
  };
  // A layer B key names its layer even when layered is false. A key without a label stands in the
  // message as it is.
  const Case cases[] = {
      // A layer A key names its layer only when the Sound plays both.
      {"a.f1.cut", false, "Filter 1 cutoff has no Tip"},
      {"a.f1.cut", true, "Layer A Filter 1 cutoff has no Tip"},
      {"b.f1.cut", false, "Layer B Filter 1 cutoff has no Tip"},
      {"no.such.key", true, "no.such.key has no Tip"},
  };
  for (const Case& c : cases) {
    const CommandError error = tip_not_found_error(c.key, c.layered);
    EXPECT_EQ(error.text(), std::string("not-found (-32023): ") + c.message) << c.key;
  }
}

}  // namespace pellam::sound_utilities_tests
