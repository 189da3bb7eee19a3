#include "engine/src/catalogue/helper_parts.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

IrComponent component(std::string id, std::string label, std::vector<std::string> stereotypes) {
  IrComponent c;
  c.id = std::move(id);
  c.label = std::move(label);
  c.stereotypes = std::move(stereotypes);
  return c;
}

TEST(HelperParts, WordsOfStereotypesAndDisplayText) {
  const std::vector<IrComponent> components{
      component("CLOCK_GEN", "", {}),
      component("u1", "VCO_1", {"Block", "Oscillator"}),
      component("u2", "Main", {"Timer"}),
      component("u3", "FilterEnv", {"Filter", "Envelope"}),
      component("u4", "Env", {"Envelope"}),
      component("u5", "Other", {}),
  };
  EXPECT_TRUE(is_helper_part(components, 0));
  EXPECT_FALSE(is_helper_part(components, 1));
  EXPECT_TRUE(is_helper_part(components, 2));

  std::vector<std::size_t> order{5, 3, 1, 4};
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    return stage_candidate_less(components, StageKind::Envelope, a, b);
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{4, 3, 1, 5}));

  const std::vector<std::size_t> candidates{0, 1, 2};
  EXPECT_EQ(signal_candidates(components, candidates), (std::vector<std::size_t>{1}));
  EXPECT_EQ(service_candidate_labels(components, candidates, 0), (std::vector<std::string>{"Main"}));
  EXPECT_EQ(service_candidate_labels(components, candidates, 1),
            (std::vector<std::string>{"CLOCK_GEN", "Main"}));
}

}  // namespace
}  // namespace engine
