/*
 * Checks the two steps between a parameter table and the modal settings. bind_modal_rows looks up
 * one source's keys and returns their slots; resolve_modal_extras reads a bank of floats through
 * such slots, lays a layer's overrides on top and returns rounded, clamped values. Binding runs
 * against the real table and against a fake one that can answer with a slot past its end. The
 * resolve tests mostly skip binding and write ModalRows by hand, so the slot numbers there must
 * match the order of the small bank beside them.
 */
#include "engine/pellam/pellam-engines/modal_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

const float kParamsTestNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ModalParams, BindsEachLayersThreeSourcesToTheirOwnRows) {
  const ParamTableView& table = param_table_view();
  // Part 0 uses the rows under "a"; 1 and 7 must both land on "b", so a part above 1 is still
  // bound rather than refused.
  for (std::uint8_t part : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{7}}) {
    for (unsigned source = 1; source <= 3; ++source) {
      const std::optional<ModalRows> rows = bind_modal_rows(table, part, source);
      // Stops the test here on a failed binding, because the lines below dereference rows.
      ASSERT_TRUE(rows.has_value()) << int(part) << " " << source;
      // Part 7 with source 2 gives "b.md2.", so its decay row must be "b.md2.decay".
      const std::string prefix = std::string(part == 0 ? "a" : "b") + ".md" + std::to_string(source) + ".";
      EXPECT_EQ(table.key(rows->type), prefix + "type");
      EXPECT_EQ(table.key(rows->exc), prefix + "exc");
      EXPECT_EQ(table.key(rows->modes), prefix + "modes");
      EXPECT_EQ(table.key(rows->decay), prefix + "decay");
      EXPECT_EQ(table.key(rows->bright), prefix + "bright");
      EXPECT_EQ(table.key(rows->damp), prefix + "damp");
      // The tuning row has no part or source in its key: all the bindings share this one.
      EXPECT_EQ(table.key(rows->a4), "tun.a4");
    }
  }
  // Sources count from 1, so 0 and 4 are the nearest values outside the range on either side.
  EXPECT_FALSE(bind_modal_rows(table, 0, 0).has_value());
  EXPECT_FALSE(bind_modal_rows(table, 0, 4).has_value());
}

// A table that answers every key, with one key's slot at or past its end.
class SkewedTable final : public ParamTableView {
 public:
  SkewedTable(std::string bad_key, std::uint16_t bad_slot) : bad_key_(std::move(bad_key)), bad_slot_(bad_slot) {}
  // Valid slots are 0 to 19, which makes 20 the first one that binding has to refuse.
  std::size_t len() const override { return 20; }
  std::optional<std::uint16_t> find(std::string_view name) const override {
    if (name == bad_key_) return bad_slot_;
    if (name == "missing") return std::nullopt;
    // The remainder keeps the slot below len(): "b.md2.type" has 10 characters and gets slot 10.
    // Keys of equal length share a slot, which does no harm because only the range of the slots
    // matters here.
    return static_cast<std::uint16_t>(name.size() % 20);
  }
  std::string_view key(std::uint16_t) const override { return {}; }
  std::pair<float, float> range(std::uint16_t) const override { return {0.0f, 1.0f}; }
  float default_value(std::uint16_t) const override { return 0.0f; }
  ParamLaw law(std::uint16_t) const override { return {}; }
  std::uint16_t flags(std::uint16_t) const override { return 0; }
  std::uint8_t blend(std::uint16_t) const override { return 0; }
  // A count of 0 does not stop a binding, as the slot 19 case below still binds.
  std::uint16_t choice_count(std::uint16_t) const override { return 0; }

 private:
  std::string bad_key_;
  std::uint16_t bad_slot_;
};

TEST(ModalParams, BindingRefusesASlotPastTheTable) {
  struct Case {
    const char* key;
    std::uint16_t slot;
    bool bound;
  };
  // Each case bends one key while part 1, source 2 is bound. Slot 20 equals the length and fails,
  // 19 is the last row and passes, and 0xFFFF is the largest value the slot type can hold.
  const Case cases[] = {
      {"b.md2.decay", 20, false}, {"tun.a4", 20, false},    {"b.md2.type", 0xFFFF, false},
      {"b.md2.damp", 19, true},   {"a.md2.decay", 20, true},  // another layer's row is not looked up
  };
  for (const Case& c : cases) {
    const SkewedTable table(c.key, c.slot);
    EXPECT_EQ(bind_modal_rows(table, 1, 2).has_value(), c.bound) << c.key << " " << c.slot;
  }
}

TEST(ModalParams, ResolveRoundsAndClampsEveryField) {
  // Slots 0 to 6 follow the order of the bank in each case. Quality shares slot 0 with the body
  // and is not compared in this test.
  const ModalRows rows{.type_choices = 4, .exc_choices = 8, .type = 0, .exc = 1, .modes = 2, .decay = 3, .bright = 4, .damp = 5, .a4 = 6, .quality = 0};
  struct Case {
    const char* name;
    std::array<float, 7> bank;  // body, exciter, modes, decay, bright, damp, a4
    std::uint8_t unison;
    float spread1;
    float spread2;
    ModalExtras expected;
  };
  // Together the cases pin the ranges: decay 0.01 to 20, bright and damp 0 to 1, a4 300 to 600,
  // modes 8 to 128, exciter 0 to 7, body 0 to 3, spread1 0 to 1, spread2 -1 to 1, unison at least
  // 1. NaN gives the lower end for decay, damp, modes, exciter and body, but 0.5 for bright, 440
  // for a4 and 0 for both spreads. Fields left out of an expected value are compared with the
  // defaults of ModalExtras.
  const Case cases[] = {
      {"in range", {2.0f, 1.0f, 64.0f, 1.5f, 0.7f, 0.3f, 442.0f}, 4, 0.5f, -0.5f,
       ModalExtras{.decay = 1.5f, .bright = 0.7f, .damp = 0.3f, .a4 = 442.0f, .spread1 = 0.5f, .spread2 = -0.5f,
                   .modes = 64, .unison = 4, .exciter = 1, .body = 2}},
      {"halves round away from zero", {1.5f, 2.5f, 63.5f, 1.0f, 0.5f, 0.0f, 440.0f}, 1, 0.0f, 0.0f,
       ModalExtras{.decay = 1.0f, .a4 = 440.0f, .modes = 64, .unison = 1, .exciter = 3, .body = 2}},
      {"above the ranges", {9.0f, 12.0f, 500.0f, 80.0f, 3.0f, 2.0f, 1000.0f}, 8, 4.0f, 4.0f,
       ModalExtras{.decay = 20.0f, .bright = 1.0f, .damp = 1.0f, .a4 = 600.0f, .spread1 = 1.0f, .spread2 = 1.0f,
                   .modes = 128, .unison = 8, .exciter = 7, .body = 3}},
      {"below the ranges", {-2.0f, -1.0f, 2.0f, 0.0f, -1.0f, -1.0f, 100.0f}, 0, -4.0f, -4.0f,
       ModalExtras{.decay = 0.01f, .bright = 0.0f, .damp = 0.0f, .a4 = 300.0f, .spread1 = 0.0f, .spread2 = -1.0f,
                   .modes = 8, .unison = 1, .exciter = 0, .body = 0}},
      {"NaN everywhere", {kParamsTestNaN, kParamsTestNaN, kParamsTestNaN, kParamsTestNaN, kParamsTestNaN, kParamsTestNaN, kParamsTestNaN}, 2, kParamsTestNaN, kParamsTestNaN,
       ModalExtras{.decay = 0.01f, .bright = 0.5f, .damp = 0.0f, .a4 = 440.0f, .spread1 = 0.0f, .spread2 = 0.0f,
                   .modes = 8, .unison = 2, .exciter = 0, .body = 0}},
      {"infinities", {std::numeric_limits<float>::infinity(), 3.0f, -std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::infinity(), 0.5f, 0.5f, -std::numeric_limits<float>::infinity()},
       3, 0.0f, 0.0f,
       ModalExtras{.decay = 20.0f, .bright = 0.5f, .damp = 0.5f, .a4 = 300.0f, .modes = 8, .unison = 3,
                   .exciter = 3, .body = 3}},
  };
  for (const Case& c : cases) {
    // An empty layer overrides nothing, so the values come from the bank alone.
    const ModalExtras got = resolve_modal_extras(rows, BankView{.bank = c.bank, .layer = {}}, c.unison, c.spread1,
                                                 c.spread2);
    const ModalExtras& e = c.expected;
    EXPECT_EQ(got.body, e.body) << c.name;
    EXPECT_EQ(got.exciter, e.exciter) << c.name;
    EXPECT_EQ(got.modes, e.modes) << c.name;
    EXPECT_EQ(got.unison, e.unison) << c.name;
    // Exact comparison also catches a NaN that slips through, since NaN equals nothing.
    EXPECT_EQ(got.decay, e.decay) << c.name;
    EXPECT_EQ(got.bright, e.bright) << c.name;
    EXPECT_EQ(got.damp, e.damp) << c.name;
    EXPECT_EQ(got.a4, e.a4) << c.name;
    EXPECT_EQ(got.spread1, e.spread1) << c.name;
    EXPECT_EQ(got.spread2, e.spread2) << c.name;
  }
}

TEST(ModalParams, TypeAndExciterAreHeldToTheirRowsChoices) {
  struct Case {
    std::uint32_t type_choices, exc_choices;
    float type, exc, quality;
    std::uint8_t body, exciter, want_quality;
  };
  // The highest index is the smaller of the row's count less one and the engine's own limit, 3 for
  // the body and 7 for the exciter. With 2 choices a type of 3 becomes 1; with 9 choices a type of
  // 8 becomes 3. A count of 0 has to give index 0, where an unsigned 0 - 1 would wrap to a huge
  // limit. Quality stops at 2, so 5 becomes 2.
  const Case cases[] = {
      {4, 8, 3.0f, 6.0f, 1.0f, 3, 6, 1},
      {4, 7, 9.0f, 9.0f, 2.0f, 3, 6, 2},  // a row offering exciters 0..6
      {2, 3, 3.0f, 6.0f, 5.0f, 1, 2, 2},
      {9, 12, 8.0f, 11.0f, 0.0f, 3, 7, 0},  // and never more than the engine knows
      {0, 0, 3.0f, 6.0f, 1.0f, 0, 0, 1},
  };
  for (const Case& c : cases) {
    // The five fields not under test share slot 2, so a bank of four values is enough.
    const ModalRows rows{.type_choices = c.type_choices, .exc_choices = c.exc_choices, .type = 0, .exc = 1,
                         .modes = 2, .decay = 2, .bright = 2, .damp = 2, .a4 = 2, .quality = 3};
    const std::array<float, 4> bank{c.type, c.exc, 0.5f, c.quality};
    const ModalExtras got = resolve_modal_extras(rows, BankView{.bank = bank, .layer = {}}, 1, 0.0f, 0.0f);
    EXPECT_EQ(got.body, c.body) << c.type_choices << " " << c.type;
    EXPECT_EQ(got.exciter, c.exciter) << c.exc_choices << " " << c.exc;
    EXPECT_EQ(got.quality, c.want_quality) << c.quality;
  }
  // Ties the hand-written counts of 4 and 8 used in these tests to what the real table offers.
  const std::optional<ModalRows> bound = bind_modal_rows(param_table_view(), 0, 2);
  ASSERT_TRUE(bound.has_value());
  EXPECT_EQ(bound->type_choices, 4u);
  EXPECT_EQ(bound->exc_choices, 8u);
  EXPECT_EQ(param_table_view().key(bound->quality), "out.quality");
}

TEST(ModalParams, AnOverrideWinsWhereItHoldsAValue) {
  const ModalRows rows{.type_choices = 4, .exc_choices = 8, .type = 0, .exc = 1, .modes = 2, .decay = 3, .bright = 4, .damp = 5, .a4 = 6, .quality = 0};
  const std::array<float, 7> bank{0.0f, 0.0f, 32.0f, 1.0f, 0.5f, 0.2f, 440.0f};
  // Shorter than the bank: the a4 slot lies past it and reads as unset.
  const std::array<float, 6> layer{kParamsTestNaN, 1.0f, kParamsTestNaN, 3.0f, 0.9f, kParamsTestNaN};
  const ModalExtras got = resolve_modal_extras(rows, BankView{.bank = bank, .layer = layer}, 1, 0.0f, 0.0f);
  EXPECT_EQ(got.body, 0);
  EXPECT_EQ(got.exciter, 1);
  EXPECT_EQ(got.modes, 32);
  EXPECT_EQ(got.decay, 3.0f);
  EXPECT_EQ(got.bright, 0.9f);
  EXPECT_EQ(got.damp, 0.2f);
  EXPECT_EQ(got.a4, 440.0f);
}

}  // namespace
}  // namespace pellam
