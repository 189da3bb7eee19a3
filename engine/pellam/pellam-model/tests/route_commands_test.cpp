#include "engine/pellam/pellam-model/route_commands.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/command_table.h"
#include "engine/pellam/pellam-model/route_slots.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::route_commands_tests {
namespace {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;

const CommandRow& row_named(std::string_view name) {
  const CommandRow* row = find_sound_command(sound_command_table(), name);
  EXPECT_NE(row, nullptr) << name;
  return *row;
}

// The route row of a slot as the document holds it, or null.
json stored_row(const WorkingDoc& doc, std::uint8_t slot) {
  const auto routes = doc.sections.find("routes");
  if (routes == doc.sections.end() || !routes->second.is_array()) return nullptr;
  for (const json& row : routes->second) {
    if (route_row_slot(row) == slot) return row;
  }
  return nullptr;
}

// Runs the row through the table as the command entry does; on success doc
// becomes what redo made of it.
struct Ran {
  std::optional<std::string> error;
  json payload;
  std::string sentence;
};
Ran run(WorkingDoc& doc, std::string_view name, const json& params) {
  const auto result = run_sound_command(doc, name, params, param_table_view());
  if (!result) return Ran{result.error(), nullptr, ""};
  return Ran{std::nullopt, result->payload, result->sentence};
}

// A refusal: the message is the one given and the document keeps its text.
void expect_refused(const WorkingDoc& doc, std::string_view name, const json& params, const std::string& error) {
  SCOPED_TRACE(params.dump());
  WorkingDoc target = doc;
  const Ran ran = run(target, name, params);
  ASSERT_TRUE(ran.error) << "accepted, payload " << ran.payload.dump();
  EXPECT_EQ(*ran.error, error);
  EXPECT_EQ(working_doc_text(target), working_doc_text(doc));
}

// A valid command: apply leaves doc alone, redo and undo give it back, and
// the document after the command comes back.
WorkingDoc expect_applied(const WorkingDoc& doc, std::string_view name, const json& params, json* payload = nullptr) {
  SCOPED_TRACE(params.dump());
  const auto checked = roundtrip::check_row(row_named(name), doc, params, param_table_view());
  EXPECT_TRUE(checked) << (checked ? "" : checked.error().text());
  WorkingDoc target = doc;
  const Ran ran = run(target, name, params);
  EXPECT_FALSE(ran.error) << *ran.error;
  if (payload != nullptr) *payload = ran.payload;
  return target;
}

// A row in the full form the commands write, so that a row rewritten
// unchanged keeps its text.
std::string route_json(std::uint8_t slot, std::string_view src, std::string_view dst, std::string_view extra = "") {
  std::string text = R"({"slot":)" + std::to_string(slot) + R"(,"src":")" + std::string(src) + R"(","dst":")" +
                     std::string(dst) + R"(")";
  if (!extra.empty()) text += "," + std::string(extra);
  const std::optional<RouteRecord> route = read_route_row(json_from_text(text + "}"));
  EXPECT_TRUE(route) << text;
  return route ? common::to_json_text(route_row_to_json(*route)) : text + "}";
}

WorkingDoc doc_with_routes(const std::vector<std::string>& rows, std::string_view params = "{}",
                           std::string_view sections = "") {
  std::string routes = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) routes += (i ? "," : "") + rows[i];
  routes += "]";
  std::string text = R"({"name":"Test","params":)" + std::string(params) + R"(,"sections":{)";
  if (!rows.empty()) text += R"("routes":)" + routes;
  if (!sections.empty()) text += std::string(rows.empty() ? "" : ",") + std::string(sections);
  return doc_from_text(text + "}}");
}

WorkingDoc full_doc() {
  std::vector<std::string> rows;
  for (int slot = 1; slot <= 64; ++slot) rows.push_back(route_json(static_cast<std::uint8_t>(slot), "lfo.1", "a.f1.cut"));
  return doc_with_routes(rows);
}

TEST(RouteAdd, ChoosesOrChecksTheSlot) {
  struct Case {
    const char* what;
    WorkingDoc doc;
    const char* params;  // src, dst and amount are added
    int slot;            // 0: refused
    const char* error;
  };
  const WorkingDoc two_used_three_moved =
      doc_with_routes({route_json(1, "lfo.1", "a.f1.cut"), route_json(2, "lfo.2", "a.f1.cut")},
                      R"({"mod.3.amount":0.25,"mod.4.amount":0.0})");
  const WorkingDoc all_free_moved = [] {
    std::string params = "{";
    for (int slot = 1; slot <= 64; ++slot) params += (slot > 1 ? "," : "") + ("\"mod." + std::to_string(slot) + ".amount\":0.5");
    return doc_with_routes({}, params + "}");
  }();
  const WorkingDoc kept_aside = doc_with_routes({}, "{}", R"("unknown":{"routes":[{"slot":1,"src":"nope"}]})");
  const Case cases[] = {
      {"an untouched free slot before a moved one", two_used_three_moved, "{}", 4, nullptr},
      {"null is no slot", two_used_three_moved, R"({"slot":null})", 4, nullptr},
      {"moved slots when none is untouched", all_free_moved, "{}", 1, nullptr},
      {"a row the conversion kept aside holds its slot", kept_aside, "{}", 2, nullptr},
      {"a whole float", two_used_three_moved, R"({"slot":3.0})", 3, nullptr},
      {"a fraction", two_used_three_moved, R"({"slot":3.5})", 0, "invalid params (-32602): slot is 1 to 64"},
      {"text", two_used_three_moved, R"({"slot":"3"})", 0, "invalid params (-32602): slot is a number"},
      {"zero", two_used_three_moved, R"({"slot":0})", 0, "invalid params (-32602): slot is 1 to 64"},
      {"past 64", two_used_three_moved, R"({"slot":65})", 0, "invalid params (-32602): slot is 1 to 64"},
      {"a used slot", two_used_three_moved, R"({"slot":2})", 0, "taken (-32022): route slot 2 is taken"},
      {"a slot kept aside", kept_aside, R"({"slot":1})", 0, "taken (-32022): route slot 1 is taken"},
      {"no slot left", full_doc(), "{}", 0, "limit (-32021): all 64 routes are used"},
      {"a slot of a full set", full_doc(), R"({"slot":5})", 0, "taken (-32022): route slot 5 is taken"},
      // The slot is checked before any member of the route is read.
      {"slot before src", two_used_three_moved, R"({"slot":2,"src":7})", 0, "taken (-32022): route slot 2 is taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json params = json_from_text(c.params);
    if (!params.contains("src")) params["src"] = "lfo.3";
    params["dst"] = "a.f2.cut";
    params["amount"] = 0.5;
    if (c.slot == 0) {
      expect_refused(c.doc, "route.add", params, c.error);
      continue;
    }
    json payload;
    const WorkingDoc after = expect_applied(c.doc, "route.add", params, &payload);
    const json row = stored_row(after, static_cast<std::uint8_t>(c.slot));
    ASSERT_TRUE(row.is_object());
    EXPECT_EQ(row["src"], "lfo.3");
    EXPECT_EQ(after.params.at(route_amount_key(static_cast<std::uint8_t>(c.slot))), 0.5);
    EXPECT_EQ(payload["what"]["slot"], c.slot);
    EXPECT_EQ(payload["what"]["verb"], "Added");
  }
}

TEST(RouteAdd, TheAmountIsReadAfterTheRoute) {
  const WorkingDoc doc = doc_with_routes({});
  const struct {
    const char* params;
    const char* error;
  } cases[] = {
      {R"({"src":"lfo.1","dst":"a.f1.cut"})", "invalid params (-32602): amount is required (a number from -1 to 1)"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","amount":null})",
       "invalid params (-32602): amount is required (a number from -1 to 1)"},
      {R"({"src":"nope","dst":"a.f1.cut"})", "unknown-source (-32602): nope is not one of the 55 sources"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","mode":"morph"})",
       "invalid params (-32602): a Morph route names its second source srcB"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","amount":"x"})", "invalid params (-32602): amount is a number"},
      {R"([1,2])", "invalid params (-32602): the parameters are an object"},
  };
  for (const auto& c : cases) expect_refused(doc, "route.add", json_from_text(c.params), c.error);

  const WorkingDoc after = expect_applied(doc, "route.add", json_from_text(R"({"src":"lfo.1","dst":"a.f1.cut","amount":5})"));
  EXPECT_EQ(after.params.at("mod.1.amount"), 1.0) << "an amount past the depth's range is brought into it";
}

TEST(RouteAdd, StoresTheRouteWithItsDefaults) {
  const WorkingDoc doc = doc_with_routes({}, "{}", R"("curves":{"lfo.2":{"pts":[[0,0,0],[0.5,1,0],[1,0,0]]}})");
  const struct {
    const char* params;
    const char* row;
  } cases[] = {
      {R"({"src":"lfo.1","dst":"lfo.2.pt2x"})",
       R"({"curve":"linear","dst":"lfo.2.pt2x","mode":"add","mute":false,"pol":"uni","slot":1,"smooth":[0,0],"src":"lfo.1","via":null,"viaAmt":1})"},
      {R"({"src":"mac.m1","dst":"lfo.2.pt2x"})",
       R"({"curve":"linear","dst":"lfo.2.pt2x","mode":"add","mute":false,"pol":"bi","slot":1,"smooth":[0,0],"src":"mac.m1","via":null,"viaAmt":1})"},
      {R"({"src":"lfo.1","dst":"env.1.st4t","pol":"bi","curve":"invs","smooth":[0.1,2],"via":"mac.m3","viaAmt":0.25,"mute":true})",
       R"({"curve":"invs","dst":"env.1.st4t","mode":"add","mute":true,"pol":"bi","slot":1,"smooth":[0.1,2],"src":"lfo.1","via":"mac.m3","viaAmt":0.25})"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","srcB":"lfo.2"})",
       R"({"curve":"linear","dst":"a.f1.cut","mode":"add","mute":false,"pol":"uni","slot":1,"smooth":[0,0],"src":"lfo.1","via":null,"viaAmt":1})"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","mode":"morph","srcB":"lfo.2","pol":"uni"})",
       R"({"curve":"linear","dst":"a.f1.cut","mode":"morph","mute":false,"pol":"uni","slot":1,"smooth":[0,0],"src":"lfo.1","srcB":"lfo.2","via":null,"viaAmt":1})"},
  };
  for (const auto& c : cases) {
    json params = json_from_text(c.params);
    params["amount"] = 0.5;
    const WorkingDoc after = expect_applied(doc, "route.add", params);
    EXPECT_EQ(common::to_json_text(stored_row(after, 1)), common::to_json_text(json_from_text(c.row)));
  }
}

TEST(RouteFromParams, ChecksTheMembersInOrderAndReportsTheFirstFailure) {
  const WorkingDoc doc = doc_with_routes(
      {}, "{}", R"("curves":{"lfo.2":{"pts":[[0,0,0],[0.3,1,0],[0.6,0,0],[1,1,0]]},"env.2":{"st":[{"t":1,"l":1}]}})");
  const struct {
    const char* params;
    const char* error;
  } cases[] = {
      {R"({})", "invalid params (-32602): src is required"},
      {R"({"src":null,"dst":"a.f1.cut"})", "invalid params (-32602): src is required"},
      {R"({"src":3,"dst":4})", "invalid params (-32602): src is text"},
      {R"({"src":"nope"})", "invalid params (-32602): dst is required"},
      {R"({"src":"nope","dst":4})", "invalid params (-32602): dst is text"},
      {R"({"src":"nope","dst":"nowhere"})", "unknown-source (-32602): nope is not one of the 55 sources"},
      {R"({"src":"lfo.1","dst":"vox.count","pol":"x"})",
       "not-a-destination (-32602): vox.count cannot be modulated (a structural or set-up control)"},
      {R"({"src":"lfo.1","dst":"nowhere"})", "unknown-destination (-32602): nowhere is not a control or a drawn point"},
      {R"({"src":"lfo.1","dst":"lfo.2.pt5y","pol":"x"})", "not-found (-32023): LFO 2 has no point 5"},
      {R"({"src":"lfo.1","dst":"lfo.3.pt1y"})", "not-found (-32023): LFO 3 has no point 1"},
      {R"({"src":"lfo.1","dst":"env.1.st5t"})", "not-found (-32023): Mod 1 has no stage 5"},
      {R"({"src":"lfo.1","dst":"env.2.st2l"})", "not-found (-32023): Mod 2 has no stage 2"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","pol":"both","curve":"zig"})", "invalid params (-32602): pol is uni or bi"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","pol":1})", "invalid params (-32602): pol is uni or bi"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","curve":"zig","smooth":1})", "invalid params (-32602): zig is not a curve"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","curve":3})", "invalid params (-32602): curve is text"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","smooth":[1]})", "invalid params (-32602): smooth is [rise, fall] in seconds, 0 to 2"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","smooth":[1,2.5]})", "invalid params (-32602): smooth is [rise, fall] in seconds, 0 to 2"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","smooth":[-0.1,0]})", "invalid params (-32602): smooth is [rise, fall] in seconds, 0 to 2"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","smooth":[0,"1"],"via":7})", "invalid params (-32602): smooth is [rise, fall] in seconds, 0 to 2"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","via":"nope","viaAmt":3})", "unknown-source (-32602): via is a source id or null"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","via":7})", "unknown-source (-32602): via is a source id or null"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","viaAmt":1.5,"mute":1})", "invalid params (-32602): viaAmt is 0 to 1"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","viaAmt":-0.1})", "invalid params (-32602): viaAmt is 0 to 1"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","viaAmt":"1"})", "invalid params (-32602): viaAmt is 0 to 1"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","mute":"yes","mode":"x"})", "invalid params (-32602): mute is true or false"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","mode":"sub","srcB":"nope"})", "invalid params (-32602): mode is add or morph"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","mode":"morph","srcB":"nope"})", "unknown-source (-32602): srcB is a source id"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","srcB":3})", "unknown-source (-32602): srcB is a source id"},
      {R"({"src":"lfo.1","dst":"a.f1.cut","mode":"morph","srcB":null})",
       "invalid params (-32602): a Morph route names its second source srcB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    const auto route = route_from_params(json_from_text(c.params), 7, std::nullopt, doc, param_table_view());
    ASSERT_FALSE(route);
    EXPECT_EQ(route.error().text(), c.error);
    // Through the command, with an amount that would pass, the same first
    // failure and an untouched document.
    json params = json_from_text(c.params);
    params["amount"] = 0.5;
    expect_refused(doc, "route.add", params, c.error);
  }
  // The counts the checks assume: four stages of an envelope never drawn,
  // the stored ones of a drawn shape.
  for (const char* dst : {"env.1.st4t", "lfo.2.pt4y", "env.2.st1l"}) {
    SCOPED_TRACE(dst);
    EXPECT_TRUE(route_from_params(json{{"src", "lfo.1"}, {"dst", dst}}, 7, std::nullopt, doc, param_table_view()));
  }
}

TEST(RouteFromParams, AnEditKeepsWhatParamsLeaveOut) {
  const WorkingDoc doc = doc_with_routes({});
  RouteRecord existing;
  existing.slot = 4;
  existing.src = "lfo.1";
  existing.dst = "a.f1.cut";
  existing.via = "mac.m2";
  existing.viaAmt = 0.5f;
  existing.smooth = {0.25f, 1.5f};
  existing.pol = 0;
  existing.curve = 3;
  existing.mode = 1;
  existing.srcB = "lfo.2";
  existing.mute = true;

  const auto same = route_from_params(json::object({{"slot", 4}}), 4, existing, doc, param_table_view());
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, existing);

  // null clears via and srcB; with the mode back to add, srcB is dropped
  // either way.
  const auto cleared =
      route_from_params(json_from_text(R"({"via":null,"mode":"add","mute":null,"pol":null})"), 4, existing, doc,
                        param_table_view());
  ASSERT_TRUE(cleared);
  RouteRecord expected = existing;
  expected.via.reset();
  expected.mode = 0;
  expected.srcB.reset();
  EXPECT_EQ(*cleared, expected);

  const auto no_second = route_from_params(json_from_text(R"({"srcB":null})"), 4, existing, doc, param_table_view());
  ASSERT_FALSE(no_second);
  EXPECT_EQ(no_second.error(), morph_source_error());
}

TEST(RouteSet, NamesTheChangeWithOneVerb) {
  const WorkingDoc doc = doc_with_routes(
      {route_json(4, "lfo.1", "a.f1.cut", R"("pol":"uni")"), route_json(5, "lfo.1", "a.f1.cut", R"("mute":true)")},
      R"({"mod.4.amount":0.25})");
  const struct {
    const char* params;
    const char* verb;
  } cases[] = {
      {R"({"slot":4,"mute":true})", "Muted"},
      {R"({"slot":5,"mute":false})", "Unmuted"},
      {R"({"slot":4,"pol":"bi","curve":"exp"})", "Flipped polarity of"},
      {R"({"slot":4,"pol":"bi","src":"lfo.2"})", "Changed"},
      {R"({"slot":4,"pol":"bi","dst":"a.f2.cut"})", "Changed"},
      {R"({"slot":4,"pol":"bi","mute":true})", "Muted"},
      {R"({"slot":4,"pol":"uni"})", "Changed"},
      {R"({"slot":4,"mute":false})", "Changed"},
      {R"({"slot":4})", "Changed"},
      {R"({"slot":4.0,"amount":-0.5})", "Changed"},
  };
  for (const auto& c : cases) {
    json payload;
    expect_applied(doc, "route.set", json_from_text(c.params), &payload);
    EXPECT_EQ(payload["what"]["verb"], c.verb) << c.params;
  }
}

TEST(RouteSet, ChangesOnlyWhatParamsName) {
  const WorkingDoc doc = doc_with_routes({route_json(4, "lfo.1", "a.f1.cut", R"("pol":"uni","via":"mac.m1")")},
                                         R"({"mod.4.amount":0.25})");
  json payload;
  WorkingDoc after = expect_applied(doc, "route.set", json_from_text(R"({"slot":4,"mute":true})"), &payload);
  json expected = stored_row(doc, 4);
  json row = stored_row(after, 4);
  EXPECT_EQ(row["mute"], true);
  row.erase("mute");
  expected.erase("mute");
  EXPECT_EQ(common::to_json_text(row), common::to_json_text(expected));
  EXPECT_EQ(after.params.at("mod.4.amount"), 0.25) << "an absent amount stays stored as it was";
  EXPECT_EQ(payload["what"]["amount"], 0.25) << "the sentence shows the amount the route keeps";

  after = expect_applied(doc, "route.set", json_from_text(R"({"slot":4,"via":null,"amount":-0.5})"), &payload);
  EXPECT_TRUE(stored_row(after, 4)["via"].is_null());
  EXPECT_EQ(after.params.at("mod.4.amount"), -0.5);
  EXPECT_EQ(payload["what"]["amount"], -0.5);

  // The row rewritten unchanged is still a change the journal records.
  after = expect_applied(doc, "route.set", json_from_text(R"({"slot":4})"), &payload);
  EXPECT_EQ(working_doc_text(after), working_doc_text(doc));
  EXPECT_EQ(payload["what"]["verb"], "Changed");
}

TEST(RouteSetAndRemove, RefuseASlotThatIsMissingOrEmpty) {
  const WorkingDoc doc = doc_with_routes({route_json(4, "lfo.1", "a.f1.cut"), R"({"slot":9,"src":7})"},
                                         R"({"mod.4.amount":0.25})");
  const struct {
    const char* params;
    const char* error;
  } cases[] = {
      {R"({})", "invalid params (-32602): slot is required (a number)"},
      {R"({"slot":"4"})", "invalid params (-32602): slot is required (a number)"},
      {R"({"slot":null})", "invalid params (-32602): slot is required (a number)"},
      {R"({"slot":4.5})", "invalid params (-32602): slot is 1 to 64"},
      {R"({"slot":65,"src":3})", "invalid params (-32602): slot is 1 to 64"},
      {R"({"slot":8})", "not-found (-32023): route slot 8 is empty"},
      // A row that does not read is no route to change.
      {R"({"slot":9})", "not-found (-32023): route slot 9 is empty"},
      {R"("slot")", "invalid params (-32602): the parameters are an object"},
  };
  for (const char* name : {"route.set", "route.remove"}) {
    SCOPED_TRACE(name);
    for (const auto& c : cases) expect_refused(doc, name, json_from_text(c.params), c.error);
  }
  const struct {
    const char* params;
    const char* error;
  } set_cases[] = {
      {R"({"slot":4,"src":"nope"})", "unknown-source (-32602): nope is not one of the 55 sources"},
      {R"({"slot":4,"amount":"x"})", "invalid params (-32602): amount is a number"},
      {R"({"slot":4,"mode":"morph"})", "invalid params (-32602): a Morph route names its second source srcB"},
  };
  for (const auto& c : set_cases) expect_refused(doc, "route.set", json_from_text(c.params), c.error);
}

TEST(RouteRemove, TakesTheRowItsCurveAndItsSetAsideMembers) {
  const WorkingDoc doc = doc_with_routes(
      {route_json(3, "lfo.1", "a.f2.cut"), route_json(9, "lfo.1", "a.f1.cut", R"("curve":"drawn")")},
      R"({"mod.9.amount":0.75})",
      R"("curves":{"mod.9":{"pts":[[0,0,0],[1,1,0]]},"lfo.1":{"pts":[[0,0,0],[1,1,0]]}},)"
      R"("unknown":{"route_fields":{"9":{"note":"x"},"3":{"n":1}}})");
  json payload;
  const WorkingDoc after = expect_applied(doc, "route.remove", json_from_text(R"({"slot":9})"), &payload);
  EXPECT_TRUE(stored_row(after, 9).is_null());
  EXPECT_TRUE(stored_row(after, 3).is_object());
  EXPECT_EQ(after.params.at("mod.9.amount"), 0.0) << "the default amount is stored, not removed";
  EXPECT_EQ(common::to_json_text(after.sections.at("curves")), R"({"lfo.1":{"pts":[[0,0,0],[1,1,0]]}})");
  EXPECT_EQ(common::to_json_text(after.sections.at("unknown")), R"({"route_fields":{"3":{"n":1}}})");
  EXPECT_EQ(payload["what"]["verb"], "Removed");
  EXPECT_EQ(payload["what"]["amount"], 0.75) << "the sentence names the amount the route had";

  // The last route takes the section with it.
  const WorkingDoc single = doc_with_routes({route_json(3, "lfo.1", "a.f2.cut")});
  EXPECT_EQ(expect_applied(single, "route.remove", json_from_text(R"({"slot":3})")).sections.count("routes"), 0u);
}

TEST(RouteChangeWhat, NamesTheSourceAsTheUserDoes) {
  const WorkingDoc doc = doc_with_routes(
      {}, R"({"b.lay.on":1})", R"("macros":{"mac.m2":"Wobble","xy.x":"Tilt","mac.m3":7,"lfo.1":"Mine"})");
  const WorkingDoc plain = doc_with_routes({});
  const struct {
    const char* src;
    const WorkingDoc* doc;
    const char* name;
  } cases[] = {
      {"mac.m2", &doc, "Wobble"},
      {"xy.x", &doc, "Tilt"},
      {"mac.m3", &doc, "Macro 3"},
      {"mac.m2", &plain, "Macro 2"},
      {"lfo.1", &doc, "LFO 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    RouteRecord route;
    route.slot = 12;
    route.src = c.src;
    route.dst = "a.f1.cut";
    const json what = route_change_what("Added", route, 0.5, *c.doc, param_table_view());
    EXPECT_EQ(what["src_name"], c.name);
    EXPECT_EQ(what["layered"], c.doc == &doc);
    EXPECT_EQ(common::to_json_text(what),
              std::string(R"({"amount":0.5,"dst":"a.f1.cut","layered":)") + (c.doc == &doc ? "true" : "false") +
                  R"(,"slot":12,"src":")" + c.src + R"(","src_name":")" + c.name + R"(","verb":"Added"})");
  }
  RouteRecord route;
  route.src = "lfo.1";
  route.dst = "a.f1.cut";
  EXPECT_TRUE(route_change_what("Changed", route, std::numeric_limits<double>::quiet_NaN(), plain,
                                param_table_view())["amount"].is_null());
}

TEST(RouteDescribe, MakesTheSentenceOfTheWhatObject) {
  const struct {
    const char* payload;
    const char* sentence;
  } cases[] = {
      {R"({})", "Changed ? \u2192 ?, 0%"},
      {R"({"what":7})", "Changed ? \u2192 ?, 0%"},
      {R"({"what":{"verb":"Added","src_name":"LFO 1","dst":"mod.3.amount","amount":0.5,"layered":false}})",
       "Added LFO 1 \u2192 Route 3 depth, +100%"},
      {R"({"what":{"verb":"Muted","src_name":"Wobble","dst":"a.f1.cut","amount":-0.25,"layered":true}})",
       "Muted Wobble \u2192 Layer A Filter 1 cutoff, -2.49 oct"},
      {R"({"what":{"verb":"Muted","src_name":"Wobble","dst":"a.f1.cut","amount":-0.25,"layered":false}})",
       "Muted Wobble \u2192 Filter 1 cutoff, -2.49 oct"},
      {R"({"what":{"verb":3,"src_name":null,"dst":"lfo.2.pt3y","amount":null}})",
       "Changed ? \u2192 LFO 2 point 3 level, 0%"},
      {R"({"what":{"verb":"Removed","what":"point","owner":"lfo.1","k":3,"routes":2}})",
       "Removed LFO 1 point 3 and 2 routes"},
      {R"({"what":{"verb":"Removed","what":"stage","owner":"a.aenv","k":2,"routes":1}})",
       "Removed Amp A stage 2 and 1 route"},
      {R"({"what":{"verb":"Removed","what":"stage","owner":"env.3","k":2,"routes":0}})", "Removed Mod 3 stage 2"},
      {R"({"what":{"what":"point","owner":"lfo.1","k":-1,"routes":2.0}})", "Changed LFO 1 point 0"},
      {R"({"what":{"what":"point","k":"3","routes":-2}})", "Changed  point 0"},
  };
  for (const auto& c : cases) {
    const RowSentence sentence = route_describe(json_from_text(c.payload));
    EXPECT_EQ(sentence.text, c.sentence) << c.payload;
    EXPECT_EQ(sentence.category, RowCategory::kRoute);
  }
}

TEST(RouteErrors, CarryTheirKindsAndMessages) {
  EXPECT_EQ(routes_full_error().text(), "limit (-32021): all 64 routes are used");
  EXPECT_EQ(amount_required_error().text(), "invalid params (-32602): amount is required (a number from -1 to 1)");
  EXPECT_EQ(via_amount_error().text(), "invalid params (-32602): viaAmt is 0 to 1");
  EXPECT_EQ(morph_source_error().text(), "invalid params (-32602): a Morph route names its second source srcB");
}

TEST(RouteCommands, JournalTheirSentences) {
  WorkingDoc doc = doc_with_routes({});
  const Ran added = run(doc, "route.add", json_from_text(R"({"src":"lfo.1","dst":"mod.3.amount","amount":0.5})"));
  ASSERT_FALSE(added.error) << *added.error;
  EXPECT_EQ(added.sentence, "Added LFO 1 \u2192 Route 3 depth, +100%");
  const Ran muted = run(doc, "route.set", json_from_text(R"({"slot":1,"mute":true})"));
  ASSERT_FALSE(muted.error) << *muted.error;
  EXPECT_EQ(muted.sentence, "Muted LFO 1 \u2192 Route 3 depth, +100%");
  const Ran removed = run(doc, "route.remove", json_from_text(R"({"slot":1})"));
  ASSERT_FALSE(removed.error) << *removed.error;
  EXPECT_EQ(removed.sentence, "Removed LFO 1 \u2192 Route 3 depth, +100%");
  EXPECT_EQ(working_doc_text(doc), R"({"name":"Test","params":{"mod.1.amount":0.0},"sections":{}})");
}

}  // namespace
}  // namespace pellam::route_commands_tests
