/*
 * Checks when the racks count as wanted, using designs and control values built in memory, with no
 * audio rendered. racks_design supplies one effects stage and its controls, and the tests overlay
 * a few ControlValues, leaving the other controls at 0. A table covers the conditions and their
 * thresholds, a sweep checks that slots do not answer for one another, and a heap count covers the
 * query itself.
 */
#include "engine/src/models/norb44/rig/norb44_racks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

// The rack controls with the Norb44 table's ranges, all at their defaults.
EngineDesign racks_design(std::string_view component = "MODEL_NORB44_EFFECTS",
                          bool with_slots = true) {
  EngineDesign design;
  DesignComponent stage;
  stage.id = std::string(component);
  stage.name = "NORB44 PELLAM EFFECTS AND ARP";
  design.components.push_back(std::move(stage));
  // Minimum and default are both 0; only the top differs, 25 for slots and 1 for sends and pattern
  // switches. So a slot value of -3 clamps to 0, which is empty.
  const auto add = [&](std::string_view name, double max) {
    design.controls.push_back(Control::make("test", name, name, 0, max, 0, "", ""));
  };
  // Without these controls, a value such as fxa_slot1 = 5 names nothing in the design and must not
  // count.
  if (with_slots) {
    for (std::string_view chain : kRackChainNames) {
      // Positions count from 1, as in the control names, while chains are indexed from 0.
      for (unsigned position = 1; position <= kRackPositions; ++position) {
        add(std::string(chain) + "_slot" + std::to_string(position), 25);
      }
    }
  }
  for (std::string_view name : {"a_lay_send", "b_lay_send", "a_pat_on", "b_pat_on"}) add(name, 1);
  return design;
}

TEST(Norb44Racks, WantedTruthTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    EngineDesign design;
    ControlValues values;
    bool wanted;
  } cases[] = {
      {"all at defaults", racks_design(), {}, false},
      {"no effects stage, every position occupied", racks_design("MODEL_NORB44_CONSOLE"),
       {{"fxa_slot1", 1}, {"fxb_slot2", 3}, {"fxx_slot3", 4}, {"fxm_slot1", 25}, {"a_pat_on", 1}},
       false},
      {"another stage's id only begins the same", racks_design("MODEL_NORB44_EFFECTS_2"),
       {{"fxa_slot1", 1}},
       false},
      {"slot at 0.4 rounds to empty", racks_design(), {{"fxb_slot2", 0.4}}, false},
      {"slot at 0.5 rounds to occupied", racks_design(), {{"fxb_slot2", 0.5}}, true},
      {"slot below its range clamps to empty", racks_design(), {{"fxa_slot1", -3}}, false},
      {"slot held as NaN reads its default", racks_design(), {{"fxm_slot3", nan}}, false},
      {"slot controls missing read empty", racks_design("MODEL_NORB44_EFFECTS", false),
       {{"fxa_slot1", 5}},
       false},
      {"layer A send of exactly 0", racks_design(), {{"a_lay_send", 0}}, false},
      {"layer A send above 0", racks_design(), {{"a_lay_send", 1e-9}}, true},
      {"layer B send above 0", racks_design(), {{"b_lay_send", 0.25}}, true},
      {"layer A pattern at 0.5", racks_design(), {{"a_pat_on", 0.5}}, true},
      {"layer B pattern just below 0.5", racks_design(), {{"b_pat_on", 0.49}}, false},
      {"layer B pattern on", racks_design(), {{"b_pat_on", 1}}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(norb44_racks_wanted(c.design, c.values), c.wanted) << c.what;
  }
}

TEST(Norb44Racks, EveryPositionCountsOnItsOwn) {
  const EngineDesign design = racks_design();
  for (std::size_t chain = 0; chain < kRackChainNames.size(); ++chain) {
    for (unsigned position = 1; position <= kRackPositions; ++position) {
      const std::string name =
          std::string(kRackChainNames[chain]) + "_slot" + std::to_string(position);
      // One slot is filled at a time, so exactly one chain and position may answer true. The value
      // 7 also shows that the answer is occupancy: a returned unit number would not equal true.
      const ControlValues values{{name, 7}};
      EXPECT_TRUE(norb44_racks_wanted(design, values)) << name;
      for (std::size_t other = 0; other < kRackChainNames.size(); ++other) {
        for (unsigned at = 1; at <= kRackPositions; ++at) {
          EXPECT_EQ(rack_slot_control(design, values, other, at), other == chain && at == position)
              << name << " asked at " << kRackChainNames[other] << at;
        }
      }
    }
  }
  // No such chain or position: no unit, whatever the controls say.
  const ControlValues full{{"fxa_slot1", 1}, {"fxa_slot3", 1}, {"fxm_slot3", 1}};
  // Both ends of fxa are filled, so clamping position 0 to 1 or 4 to 3 would wrongly find a unit.
  EXPECT_FALSE(rack_slot_control(design, full, 0, 0));
  EXPECT_FALSE(rack_slot_control(design, full, 0, 4));
  EXPECT_FALSE(rack_slot_control(design, full, 4, 1));
  // Both layers are on, so an index of 2 clamped or wrapped into range would answer true.
  EXPECT_FALSE(layer_pattern_on(design, {{"a_pat_on", 1}, {"b_pat_on", 1}}, 2));
}

TEST(Norb44Racks, AskingAllocatesNothing) {
  const EngineDesign design = racks_design();
  const ControlValues quiet{{"b_pat_on", 0.2}};
  const ControlValues busy{{"b_pat_on", 1}};
  // Both flags start opposite to the expected answers, so a stale value cannot pass.
  bool quiet_wanted = true;
  bool busy_wanted = false;
  std::size_t calls = 0;
  {
    // Design and values are built before counting starts, since they allocate themselves. The
    // count is read before the scope ends, and the expectations run outside it.
    const test::CountedHeapCalls heap;
    quiet_wanted = norb44_racks_wanted(design, quiet);
    busy_wanted = norb44_racks_wanted(design, busy);
    calls = heap.calls();
  }
  EXPECT_FALSE(quiet_wanted);
  EXPECT_TRUE(busy_wanted);
  EXPECT_EQ(calls, 0u);
}

}  // namespace
}  // namespace engine
