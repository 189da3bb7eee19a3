#include "engine/pellam/pellam-model/dice.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/command_table.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-model/tests/row_cases.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::dice_tests {
namespace {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;

const CommandRow& dice_row() { return *find_sound_command(sound_command_table(), "xy.dice"); }

std::string route_text(int slot, const char* src, const char* dst, const char* pol = "uni") {
  return std::string(R"({"curve":"linear","dst":")") + dst + R"(","mode":"add","mute":false,"pol":")" + pol +
         R"(","slot":)" + std::to_string(slot) + R"(,"smooth":[0,0],"src":")" + src +
         R"(","via":null,"viaAmt":1})";
}

// Layer A alone, its sources, sub, noise, pattern and second filter off,
// and every control in use locked but three of filter 1: the cutoff, the
// resonance and the pan, in that table order. Slot 1 holds an XY route the
// dice replaces, slot 2 a route from the mod wheel and slot 3 an XY route
// to a locked control, which stays.
const WorkingDoc& golden_doc() {
  static const WorkingDoc doc = doc_from_text(
      std::string(R"({"name":"Dice","params":{"a.s1.engine":0,"mod.1.amount":0.5,"mod.2.amount":0.3,)"
                  R"("mod.3.amount":-0.2},"sections":{"locks":{"keys":["a.f1.drive","a.f1.var","a.f1.key",)"
                  R"("a.f1.fm","a.f1.lvl"],"prefixes":["a.lay","a.drv","a.hp","a.fb","a.ana","a.flt","a.amp",)"
                  R"("a.aenv"]},"routes":[)") +
      route_text(1, "xy.x", "a.f1.cut") + "," + route_text(2, "perf.modwheel", "a.lay.vol") + "," +
      route_text(3, "xy.y", "a.amp.vel") + "]}}");
  return doc;
}

TEST(DiceRng, DrawsSplitMixFromSeedAndPress) {
  // seed 7, press 0: the state starts at
  // mix(mix(mix(7 ^ G) ^ 0x5f5f9bc95e2a551b) ^ 0x3779b10000000000) and each
  // draw adds G = 0x9e3779b97f4a7c15 and mixes.
  DiceRng rng(7, 0);
  EXPECT_EQ(rng.next_u32(), 0xad09482eU);
  EXPECT_EQ(rng.next_u32(), 0x47469640U);
  EXPECT_EQ(rng.next_u32(), 0x1266c20bU);
  EXPECT_EQ(rng.next(), 0xa73d6984db74252dULL);
  EXPECT_EQ(rng.next_u32(), 0x21a2c956U);

  // The press enters the seeding: press 1 draws another stream.
  DiceRng pressed(7, 1);
  EXPECT_EQ(pressed.next_u32(), 0xfed134d7U);
  EXPECT_EQ(pressed.next_u32(), 0x86c43b30U);
}

TEST(XyDice, GoldenRollOfAFixedSoundSeedAndPress) {
  // Seed 11, press 0. Draw 0 (u = 0xcb932236, u % 5 = 3) asks for 5 routes,
  // cut to the 3 candidates [cut, res, pan]. The free slots after the
  // XY route of slot 1 goes are 1, 4, 5...
  //  roll 0: u = 0x7290d65e, % 3 = 2: the pan (range -1..1, so "bi");
  //          u = 0x82b7b9de even: xy.x; r >> 40 = 6891247, so the depth is
  //          6891247 / 2^24 * 0.45 + 0.15 = 0.33483764827251433;
  //          u = 0x36ffd21f odd: negative. The list is now [cut, res].
  //  roll 1: 0xfeb3d61b % 2 = 1: the resonance, xy.y, +0.1798492580652237.
  //  roll 2: the cutoff, xy.x, -0.25918264389038087.
  const json want = json_from_text(
      std::string(R"({"count":3,"params":[)"
                  R"({"key":"mod.1.amount","new":-0.33483764827251433,"old":0.5},)"
                  R"({"key":"mod.4.amount","new":0.1798492580652237,"old":null},)"
                  R"({"key":"mod.5.amount","new":-0.25918264389038087,"old":null}],)"
                  R"("press":0,"replaced":1,"routes":{"absent":false,"added":[)") +
      route_text(1, "xy.x", "a.f1.pan", "bi") + "," + route_text(4, "xy.y", "a.f1.res") + "," +
      route_text(5, "xy.x", "a.f1.cut") + R"(],"removed":[)" + route_text(1, "xy.x", "a.f1.cut") +
      R"(]},"seed":11})");
  const CommandResult<json> payload = roundtrip::check_row(dice_row(), golden_doc(), json{{"seed", 11}},
                                                           param_table_view());
  ASSERT_TRUE(payload.has_value()) << payload.error().text();
  EXPECT_TRUE(json_identical(*payload, want)) << common::to_json_text(*payload);
  EXPECT_EQ(dice_row().describe(*payload, param_table_view()), "Dice \u00B7 3 routes");

  // One replaceable XY route, and 64 - 3 open slots besides.
  const DicePlan plan = dice_plan(golden_doc());
  EXPECT_EQ(plan.replaceable, (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(plan.available, 62U);

  const CommandResult<DiceOutcome> outcome = xy_dice_body(golden_doc(), 11, 0);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->removed, (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(outcome->rolled, (std::vector<std::uint8_t>{1, 4, 5}));
  // The XY route to a locked control keeps its slot and its depth.
  EXPECT_TRUE(json_identical(outcome->state.routes.at(3), json_from_text(route_text(3, "xy.y", "a.amp.vel"))));
  EXPECT_EQ(outcome->state.params.at("mod.3.amount"), -0.2);
}

TEST(XyDice, RollCountIsTwoPlusTheFirstDrawModuloFive) {
  // The golden Sound with filter 1 unlocked: its eight controls are
  // candidates, more than any roll asks for, so the count is never cut.
  WorkingDoc doc = golden_doc();
  doc.sections["locks"]["keys"] = json::array();
  // The first draw u of each seed (press 0), worked out from the SplitMix
  // seeding; the count is 2 + u % 5.
  struct Case {
    std::uint32_t seed;
    std::uint32_t first_draw;
    std::uint64_t count;
  };
  const Case cases[] = {
      {0, 0xd83cac39U, 2}, {2, 0x8a99c2fbU, 3}, {1, 0xe1c61814U, 4}, {11, 0xcb932236U, 5}, {5, 0xc67897a0U, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    EXPECT_EQ(DiceRng(c.seed, 0).next_u32(), c.first_draw);
    const CommandResult<json> payload =
        roundtrip::check_row(dice_row(), doc, json{{"seed", c.seed}}, param_table_view());
    ASSERT_TRUE(payload.has_value()) << payload.error().text();
    EXPECT_EQ((*payload)["count"], c.count);
    EXPECT_EQ((*payload)["routes"]["added"].size(), c.count);
  }
}

TEST(XyDice, SameInputsRollAlikeAndAnotherPressRollsAnew) {
  const json seven = json{{"seed", 7}};
  const CommandResult<json> first = xy_dice_apply(golden_doc(), seven, param_table_view());
  const CommandResult<json> again = xy_dice_apply(golden_doc(), seven, param_table_view());
  const CommandResult<json> pressed = xy_dice_apply(golden_doc(), json{{"seed", 7}, {"press", 1}}, param_table_view());
  ASSERT_TRUE(first && again && pressed);
  EXPECT_EQ(common::to_json_text(*first), common::to_json_text(*again));
  EXPECT_NE(common::to_json_text(*first), common::to_json_text(*pressed));
  // Seed 7, press 0: two routes, the resonance and then the cutoff, both
  // from xy.y; press 1 takes the pan first.
  EXPECT_EQ((*first)["routes"]["added"][0]["dst"], "a.f1.res");
  EXPECT_EQ((*first)["routes"]["added"][1]["dst"], "a.f1.cut");
  EXPECT_EQ((*pressed)["routes"]["added"][0]["dst"], "a.f1.pan");
  EXPECT_EQ((*pressed)["press"], 1);
}

TEST(XyDice, SeedAndPressAreWholeNumbersOfThirtyTwoBits) {
  struct Case {
    const char* params;
    const char* error;  // null: goes through
  };
  const char* seed_error = "invalid params (-32602): seed is a whole number from 0 to 4294967295";
  const char* press_error = "invalid params (-32602): press is a whole number from 0 to 4294967295";
  const Case cases[] = {
      {R"({"seed":-1})", seed_error},
      {R"({"seed":4294967296})", seed_error},
      {R"({"seed":7.5})", seed_error},
      {R"({"seed":"7"})", seed_error},
      {R"({"seed":true})", seed_error},
      {R"({"seed":-1,"press":-1})", seed_error},
      {R"({"seed":18446744073709551615})", seed_error},
      {R"({"press":-1})", press_error},
      {R"({"press":1e10})", press_error},
      {R"({"press":[1]})", press_error},
      {R"({"seed":0})", nullptr},
      {R"({"seed":4294967295,"press":4294967295})", nullptr},
      {R"({"seed":7.0})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    if (c.error != nullptr) {
      row_cases::expect_refusal("xy.dice", golden_doc(), json_from_text(c.params), c.error, param_table_view());
    } else {
      EXPECT_TRUE(roundtrip::check_row(dice_row(), golden_doc(), json_from_text(c.params), param_table_view()));
    }
  }

  // The number checks come before the Sound is looked at.
  WorkingDoc morph = golden_doc();
  morph.params["xy.mode"] = 1.0;
  row_cases::expect_refusal("xy.dice", morph, json{{"press", -1}}, press_error, param_table_view());
}

TEST(XyDice, MissingSeedIsTheSoundsAndMissingPressIsZero) {
  WorkingDoc doc = golden_doc();
  doc.sections["seed"] = 11;
  const auto text_of = [&](const json& params) {
    const CommandResult<json> payload = xy_dice_apply(doc, params, param_table_view());
    EXPECT_TRUE(payload.has_value()) << params.dump();
    return payload ? common::to_json_text(*payload) : std::string();
  };
  const std::string explicit_roll = text_of(json{{"seed", 11}, {"press", 0}});
  EXPECT_EQ(text_of(json::object()), explicit_roll);
  EXPECT_EQ(text_of(json{{"seed", nullptr}, {"press", nullptr}}), explicit_roll);
  EXPECT_EQ(text_of(json{{"seed", 11.0}}), explicit_roll);
  // Params that are no object read as empty.
  EXPECT_EQ(text_of(json::array({1, 2})), explicit_roll);
  EXPECT_EQ(text_of(json(5)), explicit_roll);
}

// A route from the mod wheel to the layer's volume in every slot of the
// list.
std::string filler_routes(const std::vector<int>& slots) {
  std::string text;
  for (const int slot : slots) {
    if (!text.empty()) text += ",";
    text += route_text(slot, "perf.modwheel", "a.lay.vol");
  }
  return text;
}

std::vector<int> slots_but(std::initializer_list<int> left_out) {
  std::vector<int> slots;
  for (int slot = 1; slot <= 64; ++slot) {
    if (std::find(left_out.begin(), left_out.end(), slot) == left_out.end()) slots.push_back(slot);
  }
  return slots;
}

TEST(XyDice, RefusesInTheFixedOrder) {
  const char* morph = "wrong-kind (-32020): Dice is hidden in Morph mode";
  const char* routes_lock = "not-found (-32023): Dice: the Routes Lock keeps all 64 routes, so Dice changes none";
  const char* full = "limit (-32021): Dice: no slot free (all 64 routes are used and none is an XY route to replace)";
  const char* none = "not-found (-32023): Dice: no section in use can take a route (every control there is locked "
                     "or never routed)";
  const std::string all_used = filler_routes(slots_but({}));
  // Every slot used, three of them by XY routes to the locked volume.
  const std::string locked_xy = filler_routes(slots_but({7, 8, 9})) + "," + route_text(7, "xy.x", "a.lay.vol") +
                                "," + route_text(8, "xy.y", "a.lay.vol") + "," + route_text(9, "xy.x", "a.lay.vol");
  struct Case {
    std::string doc;
    const char* error;
  };
  const Case cases[] = {
      // Each refusal also holds every later one's cause.
      {R"({"params":{"xy.mode":1,"a.lay.on":0},"sections":{"locks":{"routes":true},"routes":[)" + all_used + "]}}",
       morph},
      {R"({"params":{"xy.mode":0.6}})", morph},
      {R"({"params":{"a.lay.on":0},"sections":{"locks":{"routes":true},"routes":[)" + all_used + "]}}",
       routes_lock},
      {R"({"params":{"a.lay.on":0},"sections":{"routes":[)" + all_used + "]}}", full},
      {R"({"params":{"a.lay.on":0},"sections":{"locks":{"prefixes":["a.lay"]},"routes":[)" + locked_xy + "]}}",
       full},
      {R"({"params":{"a.lay.on":0}})", none},
      {R"({"params":{"xy.mode":0.4,"a.lay.on":0}})", none},
      // Layer A's every control that can take a route locked.
      {R"({"sections":{"locks":{"prefixes":["a"]}}})", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    row_cases::expect_refusal("xy.dice", doc_from_text(c.doc), json{{"seed", 3}}, c.error, param_table_view());
  }
}

TEST(XyDice, AFullSoundRollsIntoTheSlotsItsXyRoutesLeave) {
  const WorkingDoc doc = doc_from_text(
      R"({"params":{"a.lay.on":1},"sections":{"routes":[)" + filler_routes(slots_but({10, 20, 30})) + "," +
      route_text(10, "xy.x", "a.f1.cut") + "," + route_text(20, "xy.y", "a.f1.res") + "," +
      route_text(30, "xy.x", "a.f1.pan") + "]}}");
  for (std::uint32_t press = 0; press < 8; ++press) {
    SCOPED_TRACE(press);
    const CommandResult<DiceOutcome> outcome = xy_dice_body(doc, 5, press);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
    EXPECT_EQ(outcome->removed, (std::vector<std::uint8_t>{10, 20, 30}));
    ASSERT_GE(outcome->rolled.size(), 2U);
    ASSERT_LE(outcome->rolled.size(), 3U);
    std::vector<std::uint8_t> lowest = {10, 20, 30};
    lowest.resize(outcome->rolled.size());
    EXPECT_EQ(outcome->rolled, lowest);
    EXPECT_EQ(outcome->state.routes.size(), 61 + outcome->rolled.size());
  }
}

// The golden Sound with the resonance and the pan locked too: the cutoff
// is the only candidate.
WorkingDoc single_candidate_doc(const std::string& routes) {
  WorkingDoc doc = golden_doc();
  doc.sections["locks"]["keys"].push_back("a.f1.res");
  doc.sections["locks"]["keys"].push_back("a.f1.pan");
  doc.sections["routes"] = json_from_text(routes);
  return doc;
}

TEST(XyDice, RollsNoMoreRoutesThanCandidatesAndCountsEveryReplacedRoute) {
  // 59 routes, none from the pad: five slots free, one candidate.
  const WorkingDoc five_free = single_candidate_doc("[" + filler_routes(slots_but({3, 9, 17, 40, 64})) + "]");
  // Four XY routes to controls no lock holds, one candidate.
  const WorkingDoc four_xy = single_candidate_doc(
      "[" + route_text(2, "xy.x", "b.f1.res") + "," + route_text(5, "xy.y", "b.f1.pan", "bi") + "," +
      route_text(6, "xy.y", "a.f1.cut") + "," + route_text(8, "xy.x", "b.f1.cut") + "]");
  struct Case {
    const WorkingDoc* doc;
    std::uint64_t replaced;
    std::uint8_t slot;
  };
  const Case cases[] = {{&five_free, 0, 3}, {&four_xy, 4, 1}};
  for (const Case& c : cases) {
    for (std::uint32_t press = 0; press < 4; ++press) {
      SCOPED_TRACE(press);
      const CommandResult<json> payload = roundtrip::check_row(dice_row(), *c.doc, json{{"press", press}},
                                                               param_table_view());
      ASSERT_TRUE(payload.has_value()) << payload.error().text();
      EXPECT_EQ((*payload)["count"], 1);
      EXPECT_EQ((*payload)["replaced"], c.replaced);
      const json& added = (*payload)["routes"]["added"];
      ASSERT_EQ(added.size(), 1U);
      EXPECT_EQ(added[0]["dst"], "a.f1.cut");
      EXPECT_EQ(added[0]["slot"], c.slot);
      EXPECT_EQ(added[0]["pol"], "uni");
      EXPECT_EQ(dice_row().describe(*payload, param_table_view()), "Dice \u00B7 1 route");
    }
  }
}

// Every destination a hundred presses roll on the Sound.
std::set<std::string> rolled_destinations(const WorkingDoc& doc) {
  std::set<std::string> keys;
  for (std::uint32_t press = 0; press < 100; ++press) {
    const CommandResult<DiceOutcome> outcome = xy_dice_body(doc, 1, press);
    EXPECT_TRUE(outcome.has_value());
    if (!outcome) break;
    for (const std::uint8_t slot : outcome->rolled) keys.insert(outcome->state.routes.at(slot)["dst"].get<std::string>());
  }
  return keys;
}

bool any_under(const std::set<std::string>& keys, std::string_view prefix) {
  return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) { return key.starts_with(prefix); });
}

TEST(XyDice, RoutesOnlyToSectionsInUse) {
  // A fresh Sound: layer B off, no effect placed, no modulator routed.
  const std::set<std::string> fresh = rolled_destinations(WorkingDoc{});
  EXPECT_FALSE(any_under(fresh, "b."));
  EXPECT_FALSE(any_under(fresh, "eq1."));
  EXPECT_FALSE(any_under(fresh, "lfo."));
  EXPECT_FALSE(any_under(fresh, "a.wt1."));  // source 1 runs the analogue engine
  EXPECT_TRUE(any_under(fresh, "a.an1."));
  for (const std::string& key : fresh) {
    const ParamRow& row = param_table()[*param_row_find(param_table_view(), key)];
    EXPECT_EQ(row.kind, RowKind::Continuous) << key;
    EXPECT_FALSE(std::string_view(key).starts_with("xy.") || std::string_view(key).starts_with("mod.")) << key;
  }

  // Layer B on, EQ 1 placed in the Aux rack and LFO 3 driving a route (an
  // LFO only a muted route uses stays out).
  const WorkingDoc used = doc_from_text(
      std::string(R"({"params":{"b.lay.on":1,"fxx.slot2":1},"sections":{"routes":[)") +
      route_text(1, "lfo.3", "a.lay.pan", "bi") + R"(,{"curve":"linear","dst":"a.lay.pan","mode":"add",)"
      R"("mute":true,"pol":"uni","slot":2,"smooth":[0,0],"src":"lfo.4","via":null,"viaAmt":1}]}})");
  const std::set<std::string> busy = rolled_destinations(used);
  EXPECT_TRUE(any_under(busy, "b."));
  EXPECT_TRUE(any_under(busy, "eq1."));
  EXPECT_TRUE(any_under(busy, "lfo.3."));
  EXPECT_FALSE(any_under(busy, "lfo.4."));
  EXPECT_FALSE(any_under(busy, "eq2."));
}

TEST(XyDice, UndoGivesBackTheSoundOnGeneratedDocuments) {
  roundtrip::DocGenerator generator(0xd1ce);
  int rolled = 0;
  for (int i = 0; i < 40; ++i) {
    const WorkingDoc doc = generator.next();
    SCOPED_TRACE(i);
    const json params = json{{"seed", i}, {"press", i * 3}};
    const CommandResult<json> payload = roundtrip::check_row(dice_row(), doc, params, param_table_view());
    if (payload) {
      ++rolled;
      continue;
    }
    WorkingDoc held = doc;
    EXPECT_FALSE(run_sound_command(held, "xy.dice", params, param_table_view()).has_value());
    EXPECT_EQ(working_doc_text(held), working_doc_text(doc));
  }
  EXPECT_GT(rolled, 0);
}

}  // namespace
}  // namespace pellam::dice_tests
