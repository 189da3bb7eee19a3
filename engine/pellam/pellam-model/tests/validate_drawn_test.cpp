/*
 * Feeds hand-built JSON values to the checks for curves, envelopes, spectra, lanes, slots and
 * patterns and compares each answer with an exact sentence, so rewording a message breaks these
 * tests as surely as changing a rule. Small builders assemble the parts, and a case alters the
 * piece under test. Rows that break two rules at once pin which rule answers first. The last test
 * goes through validate_drawn, which picks the check by kind; the others call one check directly.
 */
#include "engine/pellam/pellam-model/validate_drawn.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/tests/validate_cases.h"

namespace pellam::validate_drawn_tests {
namespace {

using nlohmann::json;
using validate_cases::expect_messages;
using validate_cases::message_of;
using validate_cases::MessageCase;

json curve(json points) { return json{{"pts", std::move(points)}}; }

// Spaces the points evenly from x 0 and stops short of x 1: 64 points end at 63/64, about 0.984.
// An LFO shape is refused at x 1, so the rows with 64 and 65 points differ by their count alone.
// The y of 0.5 lies inside both the 0 to 1 and the -1 to 1 range.
json points_at(std::size_t count) {
  json points = json::array();
  for (std::size_t i = 0; i < count; ++i) {
    // Without the casts the integer quotient would be 0 for each i, and the points would share one
    // x.
    points.push_back(json::array({static_cast<double>(i) / static_cast<double>(count), 0.5}));
  }
  return points;
}

// Leaves out the bend c, which a stage may lack; rows that need one add it through with().
json stage(double t, double l) { return json{{"t", t}, {"l", l}}; }

// Repeats one valid stage, leaving the count or the indices as what a row can get wrong. Equal
// times in a row are accepted: unlike the x of a curve, t need not grow.
json stages(std::size_t count) {
  json list = json::array();
  for (std::size_t i = 0; i < count; ++i) list.push_back(stage(0.1, 0.5));
  return list;
}

// Takes pk as JSON rather than as an integer, so that 1.5, 2.0 and -1 reach the check as they
// stand.
json envelope(json st, json pk) { return json{{"st", std::move(st)}, {"pk", std::move(pk)}}; }

// Works on its own copy of object, so const values such as three and zero_to_one serve many rows
// unchanged. The key is inserted, or its value replaced if present. The object must be a JSON
// object or null, since operator[] with a string key throws on other types.
json with(json object, std::string_view key, json value) {
  object[std::string(key)] = std::move(value);
  return object;
}

// The default is the length validate_lane demands. Another count gives a lane of the wrong length
// or, as lane_of(0, 33), a plain list of zeros for the lock rows.
json lane_of(json step, std::size_t count = kLaneSteps) {
  json steps = json::array();
  for (std::size_t i = 0; i < count; ++i) steps.push_back(step);
  return steps;
}

// Here at counts from 0 while the messages count from 1: lane_with(100, 4, 128) is answered with
// step 5. Keep it below kLaneSteps, because assigning past the end of a JSON array lengthens it.
json lane_with(json step, std::size_t at, json other) {
  json steps = lane_of(std::move(step));
  steps[at] = std::move(other);
  return steps;
}

json slot_with(std::string_view key, json value) { return with(json::object(), key, std::move(value)); }

json pattern(json slots) { return json{{"slots", std::move(slots)}}; }

}  // namespace

// The rules differ by kind. An LFO shape must stay below x 1 and its x must rise strictly, while a
// route curve may reach 1 and may repeat an x. Velocity and filter curves refuse a y of -1, which
// LFO and shaper curves accept.
TEST(ValidateCurve, RulesByKind) {
  struct Case {
    const char* what;
    DrawnKind kind;
    json value;
    std::string want;
  };
  const json zero_to_one = curve(json::array({json::array({0, 0}), json::array({1, 1})}));
  // Ends at x 0.5 so that it suits an LFO shape too, which leaves the y of -1 in point 1 as the
  // thing the kinds disagree on.
  const json bipolar = curve(json::array({json::array({0, -1}), json::array({0.5, 1})}));
  // Two points share x 0.5, which makes the jump from 0.2 to 0.8. The LFO row builds a shorter
  // copy without the point at x 1, since that point would break a second rule.
  const json vertical_step =
      curve(json::array({json::array({0, 0}), json::array({0.5, 0.2}), json::array({0.5, 0.8}), json::array({1, 1})}));
  const std::string shape = "point 1 is [x, y] or [x, y, bend]";
  // Where a value breaks two rules, the row fixes which one speaks. Point [0.25, 1, 2] after [0.5,
  // 0] has a bend past 1 and an x that goes back, and the bend is named. An extra key is reported
  // even when pts is valid.
  const Case cases[] = {
      {"an LFO shape reaching x 1", DrawnKind::Lfo, zero_to_one, "point 2 has x outside the curve"},
      {"a route curve reaching x 1", DrawnKind::Route, zero_to_one, ""},
      {"a bipolar LFO shape", DrawnKind::Lfo, bipolar, ""},
      {"a bipolar shaper curve", DrawnKind::Shape, bipolar, ""},
      {"a bipolar velocity curve", DrawnKind::Velocity, bipolar, "point 1 has y outside 0 to 1"},
      {"a bipolar filter curve", DrawnKind::Filter, bipolar, "point 1 has y outside 0 to 1"},
      {"an LFO shape above 1", DrawnKind::Lfo, curve(json::array({json::array({0, 0}), json::array({0.5, 1.5})})),
       "point 2 has y outside -1 to 1"},
      {"a vertical step on a route curve", DrawnKind::Route, vertical_step, ""},
      {"a vertical step on an LFO shape", DrawnKind::Lfo,
       curve(json::array({json::array({0, 0}), json::array({0.5, 0.2}), json::array({0.5, 0.8})})),
       "point 3 does not follow the one before"},
      {"a route curve going back", DrawnKind::Route,
       curve(json::array({json::array({0.5, 0}), json::array({0.25, 1})})), "point 2 does not follow the one before"},
      {"a negative x", DrawnKind::Combiner, curve(json::array({json::array({-0.1, 0}), json::array({1, 1})})),
       "point 1 has x outside the curve"},
      {"one point", DrawnKind::Route, curve(points_at(1)), "a curve holds 2 to 64 points, not 1"},
      {"no points", DrawnKind::Route, curve(json::array()), "a curve holds 2 to 64 points, not 0"},
      {"64 points", DrawnKind::Lfo, curve(points_at(64)), ""},
      {"65 points", DrawnKind::Lfo, curve(points_at(65)), "a curve holds 2 to 64 points, not 65"},
      {"a first point of four numbers", DrawnKind::Route,
       curve(json::array({json::array({0, 0, 0, 0}), json::array({1, 1})})), shape},
      {"a first point of one number", DrawnKind::Route, curve(json::array({json::array({0}), json::array({1, 1})})),
       shape},
      {"a y that is a text", DrawnKind::Route, curve(json::array({json::array({0, "0"}), json::array({1, 1})})), shape},
      {"a point that is an object", DrawnKind::SampleMask, curve(json::array({json{{"x", 0}}, json::array({1, 1})})),
       shape},
      {"a bend of 1.5", DrawnKind::Route, curve(json::array({json::array({0, 0, 1.5}), json::array({1, 1})})),
       "point 1 has a bend outside -1 to 1"},
      {"a bend of -1", DrawnKind::Route, curve(json::array({json::array({0, 0, -1}), json::array({1, 1, 1})})), ""},
      {"a point's bend is checked before its order", DrawnKind::Route,
       curve(json::array({json::array({0.5, 0}), json::array({0.25, 1, 2})})), "point 2 has a bend outside -1 to 1"},
      {"another key beside valid pts", DrawnKind::Route, with(zero_to_one, "name", "x"),
       "a curve holds pts and nothing else"},
      {"an empty object", DrawnKind::Route, json::object(), "a curve holds pts"},
      {"pts that is an object", DrawnKind::Route, curve(json::object()), "a curve holds pts"},
      {"a list", DrawnKind::Route, json::array(), "a curve is an object with pts"},
      {"null", DrawnKind::Lfo, nullptr, "a curve is an object with pts"},
  };
  // Needs its own loop, because expect_messages hands the check a value alone and has no place for
  // the kind. EXPECT_EQ lets the remaining rows run after a failure.
  for (const Case& c : cases) EXPECT_EQ(message_of(validate_curve(c.kind, c.value)), c.want) << c.what;
}

// Stages come before pk: a stage without t is named even though pk 7 is wrong as well. The indices
// count from 0 and depend on each other. sus must lie between pk and the last stage, so with pk 2
// a sus of 1 is refused although that stage exists; loop needs i before j, both inside the list.
TEST(ValidateEnvelope, RulesInOrder) {
  // Each row using this text puts a good stage first and the bad one second, so index 1 must come
  // out as stage 2.
  const std::string range = "stage 2 is out of range (t 0-60 s, l 0-1, c -1 to 1)";
  const json three = stages(3);
  // Value matters more than number type: pk 2.0 passes as 2, while 1.5 is no index. A null sus or
  // loop counts as absent, but pk is required. The keys "tl" and "" are both substrings of "tlc",
  // so these rows would catch a key test that merely searched such a string.
  const MessageCase cases[] = {
      {"one stage", envelope(stages(1), 0), ""},
      {"32 stages", envelope(stages(32), 31), ""},
      {"33 stages", envelope(stages(33), 0), "an envelope holds 1 to 32 stages, not 33"},
      {"no stages", envelope(json::array(), 0), "an envelope holds 1 to 32 stages, not 0"},
      {"a text", "env", "an envelope is an object with st"},
      {"another key", with(envelope(three, 0), "rel", 1), "an envelope holds st, pk, sus and loop"},
      {"no st", json{{"pk", 0}}, "an envelope holds st"},
      {"st that is an object", envelope(json::object(), 0), "an envelope holds st"},
      {"a stage at 61 s", envelope(json::array({stage(0, 0), stage(61, 0.5)}), 0), range},
      {"a stage at 60 s", envelope(json::array({stage(0, 0), stage(60, 1)}), 0), ""},
      {"a negative level", envelope(json::array({stage(0, 0), stage(1, -0.5)}), 0), range},
      {"a bend of -1.5", envelope(json::array({stage(0, 0), with(stage(1, 1), "c", -1.5)}), 0), range},
      {"a bend that is a text", envelope(json::array({with(stage(0, 0), "c", "curved")}), 0), ""},
      {"a stage without t", envelope(json::array({json{{"l", 0.5}}}), 0), "a stage needs a time t"},
      {"a stage without l", envelope(json::array({json{{"t", 0.5}}}), 0), "a stage needs a level l"},
      {"a t that is a text", envelope(json::array({json{{"t", "1"}, {"l", 0.5}}}), 0), "a stage needs a time t"},
      {"a two-character key", envelope(json::array({with(stage(0, 0), "tl", 1)}), 0), "stage 1 holds t, l and c"},
      {"an empty key", envelope(json::array({with(stage(0, 0), "", 1)}), 0), "stage 1 holds t, l and c"},
      {"a stage that is a list", envelope(json::array({stage(0, 0), json::array({0, 0})}), 0), "stage 2 is an object"},
      {"stages are checked before pk", envelope(json::array({json{{"l", 0.5}}}), 7), "a stage needs a time t"},
      {"no pk", json{{"st", three}}, "an envelope names its peak stage pk"},
      {"pk 1.5", envelope(three, 1.5), "an envelope names its peak stage pk"},
      {"pk 3 of three stages", envelope(three, 3), "pk names no stage"},
      {"pk -1", envelope(three, -1), "pk names no stage"},
      {"pk 2.0", envelope(three, 2.0), ""},
      {"sus at the peak", with(envelope(three, 1), "sus", 1), ""},
      {"sus below the peak", with(envelope(three, 2), "sus", 1), "sus names no stage at or after the peak"},
      {"sus past the stages", with(envelope(three, 0), "sus", 3), "sus names no stage at or after the peak"},
      {"sus that is a text", with(envelope(three, 0), "sus", "1"), "sus names no stage at or after the peak"},
      {"sus null", with(envelope(three, 0), "sus", nullptr), ""},
      {"loop [0, 2]", with(envelope(three, 0), "loop", json::array({0, 2})), ""},
      {"loop [1, 1]", with(envelope(three, 0), "loop", json::array({1, 1})), "loop is [i, j] with i before j"},
      {"loop [0, 3]", with(envelope(three, 0), "loop", json::array({0, 3})), "loop is [i, j] with i before j"},
      {"loop [2, 1]", with(envelope(three, 0), "loop", json::array({2, 1})), "loop is [i, j] with i before j"},
      {"loop of three", with(envelope(three, 0), "loop", json::array({0, 1, 2})), "loop is [i, j] with i before j"},
      {"loop [0.5, 1]", with(envelope(three, 0), "loop", json::array({0.5, 1})), "loop is [i, j] with i before j"},
      {"loop null", with(envelope(three, 0), "loop", nullptr), ""},
  };
  expect_messages(cases, [](const json& v) { return validate_envelope(v); });
}

// The type of the levels is settled before their number: 600 texts break both rules, and the
// answer speaks of a list of levels, not of 600 partials.
TEST(ValidateSpectrum, RulesInOrder) {
  // Repeats level whatever its type, which is how the list of 600 texts is built. A pair that
  // starts with a text makes the outer braces a JSON object rather than a list.
  const auto levels = [](std::size_t n, json level) {
    json list = json::array();
    for (std::size_t i = 0; i < n; ++i) list.push_back(level);
    return json{{"a", list}};
  };
  const MessageCase cases[] = {
      {"one level", levels(1, 1), ""},
      {"512 levels", levels(512, 0.5), ""},
      {"513 levels", levels(513, 0.5), "a spectrum holds 1 to 512 partials, not 513"},
      {"no levels", levels(0, 0.5), "a spectrum holds 1 to 512 partials, not 0"},
      {"a level of 1.01", json{{"a", json::array({0.5, 1.01})}}, "a partial level is 0 to 1"},
      {"a level below 0", json{{"a", json::array({-0.01})}}, "a partial level is 0 to 1"},
      {"a level that is a text", json{{"a", json::array({0.5, "1"})}}, "a spectrum holds a list of levels"},
      {"a text level outranks the count", levels(600, "x"), "a spectrum holds a list of levels"},
      {"a that is a number", json{{"a", 1}}, "a spectrum holds a list of levels"},
      {"an empty object", json::object(), "a spectrum holds a list of levels"},
      {"another key", with(levels(2, 0.5), "b", 1), "a spectrum holds a and nothing else"},
      {"a list", json::array({0.5}), "a spectrum is an object with a"},
  };
  expect_messages(cases, [](const json& v) { return validate_spectrum(v); });
}

// The name selects the range, so one step value can be good in one lane and bad in another: 4 is
// refused for gate and accepted for ratchet. A pitch step is a pair whose second number is a flag,
// 0 or 1; a plain number is refused.
TEST(ValidateLane, EveryLaneAtItsEdges) {
  struct Case {
    const char* what;
    std::string name;
    json value;
    std::string want;
  };
  // Rows named as a range fill the lane with the lowest value and set one step to the highest, so
  // a single row tests both ends, as dur does with 0.05 and 4. The failing rows vary the index of
  // the bad step, from 0 up to 31, so a fixed step number in the message could not pass.
  const Case cases[] = {
      {"gate 0 to 3", "gate", lane_with(0, 9, 3), ""},
      {"gate 4", "gate", lane_with(1, 0, 4), "gate step 1 is out of range"},
      {"gate 1.5", "gate", lane_with(1, 1, 1.5), "gate step 2 is out of range"},
      {"gate 2.0", "gate", lane_with(1, 1, 2.0), ""},
      {"chance 0 to 1", "chance", lane_with(0, 3, 1), ""},
      {"chance 1.1", "chance", lane_with(0.5, 31, 1.1), "chance step 32 is out of range"},
      {"pitch pairs", "pitch", lane_with(json::array({-12, 0}), 2, json::array({12, 1.0})), ""},
      {"pitch as a plain number", "pitch", lane_with(json::array({0, 0}), 0, 3), "pitch step 1 is out of range"},
      {"pitch of 12.5", "pitch", lane_with(json::array({0, 0}), 4, json::array({12.5, 0})), "pitch step 5 is out of range"},
      {"a pitch flag of 2", "pitch", lane_with(json::array({0, 0}), 4, json::array({0, 2})), "pitch step 5 is out of range"},
      {"a pitch flag of 0.5", "pitch", lane_with(json::array({0, 0}), 4, json::array({0, 0.5})),
       "pitch step 5 is out of range"},
      {"a pitch of three", "pitch", lane_with(json::array({0, 0}), 4, json::array({0, 0, 0})),
       "pitch step 5 is out of range"},
      {"octave -2 to 2", "octave", lane_with(-2, 1, 2), ""},
      {"octave -3", "octave", lane_with(0, 6, -3), "octave step 7 is out of range"},
      {"vel 0 to 127", "vel", lane_with(0, 1, 127), ""},
      {"vel 128 at the fifth step", "vel", lane_with(100, 4, 128), "vel step 5 is out of range"},
      {"vel as a text", "vel", lane_with(100, 4, "100"), "vel step 5 is out of range"},
      {"dur 0.05 to 4", "dur", lane_with(0.05, 1, 4), ""},
      {"dur 0.04", "dur", lane_with(1, 2, 0.04), "dur step 3 is out of range"},
      {"ratchet 1 to 4", "ratchet", lane_with(1, 1, 4), ""},
      {"ratchet 0", "ratchet", lane_with(1, 2, 0), "ratchet step 3 is out of range"},
      {"mod -1 to 1", "mod", lane_with(-1, 1, 1), ""},
      {"mod 1.5", "mod", lane_with(0, 2, 1.5), "mod step 3 is out of range"},
      {"gate of 31 steps", "gate", lane_of(1, 31), "gate holds 32 steps, not 31"},
      {"gate of 33 steps", "gate", lane_of(1, 33), "gate holds 32 steps, not 33"},
      {"a lane that is an object", "vel", json::object(), "vel is a list of 32 steps"},
      {"a name that is no lane", "velocity", lane_of(1), "velocity is not a Pattern lane"},
      {"lane names compare exactly", "Gate", lane_of(1), "Gate is not a Pattern lane"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of(validate_lane(c.name, c.value)), c.want) << c.what;
}

// Members are answered for in byte order of their keys, the order in which nlohmann::json keeps an
// object, and the first fault is the one reported. A JSON type that kept insertion order would
// change which message appears.
TEST(ValidatePatternSlot, MembersInKeyOrder) {
  // Both members are wrong, a gate of 31 steps and a dice amount of 2. The answer concerns dice,
  // as d sorts before g, although gate is set first.
  json gate_and_dice = json::object();
  gate_and_dice["gate"] = lane_of(1, 31);
  gate_and_dice["dice"] = json{{"mod", 2}};
  // A mod of 5 exceeds its limit of 1 and lock index 32 exceeds 31; l sorts before m, so lock
  // answers.
  json lock_and_mod = json::object();
  lock_and_mod["mod"] = lane_of(5);
  lock_and_mod["lock"] = json{{"vel", json::array({32})}};
  // Holds the eight lanes and the three maps together, so a member name the slot check did not
  // know would show up as a refusal.
  json full = json::object();
  full["gate"] = lane_of(1);
  full["chance"] = lane_of(1);
  full["pitch"] = lane_of(json::array({0, 0}));
  full["octave"] = lane_of(0);
  full["vel"] = lane_of(100);
  full["dur"] = lane_of(0.5);
  full["ratchet"] = lane_of(1);
  full["mod"] = lane_of(0);
  full["len"] = json{{"gate", 16}, {"vel", 32}};
  full["lock"] = json{{"vel", json::array({31, 0})}};
  full["dice"] = json{{"pitch", 0.25}};
  // Inside a map byte order counts too: with vel 0 and chance 40 in len, chance is reported. A
  // name that is no lane gets the same sentence as a bad value, even when the value would do, as
  // bogus with 4. For lock, 32 zeros pass and 33 fail, so the list length is limited while repeats
  // are allowed.
  const MessageCase cases[] = {
      {"an empty slot", json::object(), ""},
      {"every lane and map", full, ""},
      {"a slot that is a list", json::array(), "a Pattern slot is an object"},
      {"len gate 0", slot_with("len", json{{"gate", 0}}), "len gate is 1 to 32"},
      {"len gate 33", slot_with("len", json{{"gate", 33}}), "len gate is 1 to 32"},
      {"len gate 16.0", slot_with("len", json{{"gate", 16.0}}), ""},
      {"len of no lane", slot_with("len", json{{"bogus", 4}}), "len bogus is 1 to 32"},
      {"the first bad length in byte order", slot_with("len", json{{"vel", 0}, {"chance", 40}}), "len chance is 1 to 32"},
      {"the first bad amount in byte order", slot_with("dice", json{{"vel", 2}, {"dur", -1}}), "dice dur is 0 to 1"},
      {"len that is a list", slot_with("len", json::array()), "len is an object of lane lengths"},
      {"lock vel [31, 0]", slot_with("lock", json{{"vel", json::array({31, 0})}}), ""},
      {"lock vel [32]", slot_with("lock", json{{"vel", json::array({32})}}), "lock vel lists step indices 0 to 31"},
      {"lock of 33 indices", slot_with("lock", json{{"vel", lane_of(0, 33)}}), "lock vel lists step indices 0 to 31"},
      {"lock of 32 indices", slot_with("lock", json{{"vel", lane_of(0, 32)}}), ""},
      {"lock of no lane", slot_with("lock", json{{"x", json::array()}}), "lock x lists step indices 0 to 31"},
      {"lock that is a number", slot_with("lock", 3), "lock is an object of step lists"},
      {"dice mod -0.1", slot_with("dice", json{{"mod", -0.1}}), "dice mod is 0 to 1"},
      {"dice mod 1", slot_with("dice", json{{"mod", 1}}), ""},
      {"dice that is a text", slot_with("dice", "x"), "dice is an object of amounts"},
      {"dice before gate in byte order", gate_and_dice, "dice mod is 0 to 1"},
      {"lock before mod in byte order", lock_and_mod, "lock vel lists step indices 0 to 31"},
      {"a member of no lane", slot_with("swing", lane_of(0)), "swing is not a Pattern lane"},
      {"a lane too short", slot_with("gate", lane_of(1, 31)), "gate holds 32 steps, not 31"},
  };
  expect_messages(cases, [](const json& v) { return validate_pattern_slot(v); });
}

// A pattern may have no slots, but the slots list itself is required. The message of a bad slot
// comes through unchanged, without saying which slot it came from.
TEST(ValidatePattern, RulesInOrder) {
  const auto empty_slots = [](std::size_t n) {
    json slots = json::array();
    for (std::size_t i = 0; i < n; ++i) slots.push_back(json::object());
    return slots;
  };
  // The fault sits in the second slot, so a check that looked at the first alone would let it
  // pass.
  json second_bad = empty_slots(2);
  second_bad[1]["vel"] = lane_with(100, 4, 128);
  const MessageCase cases[] = {
      {"no slots", pattern(json::array()), ""},
      {"eight slots", pattern(empty_slots(8)), ""},
      {"nine slots", pattern(empty_slots(9)), "a Pattern holds at most 8 slots"},
      {"a second slot's fault", pattern(second_bad), "vel step 5 is out of range"},
      {"a slot that is a number", pattern(json::array({json::object(), 3})), "a Pattern slot is an object"},
      {"another key", with(pattern(json::array()), "len", 4), "a Pattern holds slots and nothing else"},
      {"an empty object", json::object(), "a Pattern holds slots"},
      {"slots that are an object", pattern(json::object()), "a Pattern holds slots"},
      {"a list", json::array(), "a Pattern is an object with slots"},
  };
  expect_messages(cases, [](const json& v) { return validate_pattern(v); });
}

// The kind, not the shape of the JSON, chooses the check. An envelope given as a curve is told
// that pts stands alone, not that pts is missing, so foreign keys are reported before missing
// members.
TEST(ValidateDrawn, TheOwnersKindPicksTheCheck) {
  // Suits the seven curve kinds at once: x stops at 0.5 for the LFO, and y stays in 0 to 1 for
  // velocity and filter.
  const json two_points = curve(json::array({json::array({0, 0}), json::array({0.5, 1})}));
  const json env = envelope(stages(1), 0);
  const json spectrum = json{{"a", json::array({1})}};
  EXPECT_TRUE(validate_drawn(DrawnKind::Envelope, env).has_value());
  EXPECT_EQ(message_of(validate_drawn(DrawnKind::Envelope, two_points)), "an envelope holds st, pk, sus and loop");
  EXPECT_TRUE(validate_drawn(DrawnKind::Spectrum, spectrum).has_value());
  EXPECT_EQ(message_of(validate_drawn(DrawnKind::Spectrum, two_points)), "a spectrum holds a and nothing else");
  // A new curve kind has to be added here by hand, or this test passes it by.
  const DrawnKind curves[] = {DrawnKind::Lfo,      DrawnKind::Route,  DrawnKind::Shape,   DrawnKind::SampleMask,
                              DrawnKind::Velocity, DrawnKind::Filter, DrawnKind::Combiner};
  for (DrawnKind kind : curves) {
    EXPECT_TRUE(validate_drawn(kind, two_points).has_value()) << static_cast<int>(kind);
    EXPECT_EQ(message_of(validate_drawn(kind, env)), "a curve holds pts and nothing else") << static_cast<int>(kind);
  }
}

}  // namespace pellam::validate_drawn_tests
