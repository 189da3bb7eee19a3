#include "engine/pellam/pellam-model/rand_records.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"

namespace pellam::rand_records_tests {
namespace {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;

std::string text_of(const json& value) { return common::to_json_text(value); }

TEST(RandRecords, ParamChangesKeepTheOldValueAndNullWhatIsNotFinite) {
  const std::map<std::string, double> before = {{"a.f1.cut", 1000.0},
                                                {"a.f1.res", std::numeric_limits<double>::quiet_NaN()},
                                                {"a.lay.pan", -0.0}};
  const std::vector<ParamChange> changes = {
      {"a.f1.cut", 2000.5},
      {"a.f1.res", 0.25},                                      // stored NaN: no old value
      {"a.f2.cut", std::numeric_limits<double>::quiet_NaN()},  // not held before, no new value
      {"a.lay.pan", std::numeric_limits<double>::infinity()},
      {"a.f1.cut", 3.0},  // a key twice is recorded twice, in list order
  };
  json out = json::array({json{{"kept", true}}});
  param_change_records(changes, before, out);
  EXPECT_EQ(text_of(out), R"([{"kept":true},{"key":"a.f1.cut","new":2000.5,"old":1000.0},)"
                          R"({"key":"a.f1.res","new":0.25,"old":null},{"key":"a.f2.cut","new":null,"old":null},)"
                          R"({"key":"a.lay.pan","new":null,"old":-0.0},{"key":"a.f1.cut","new":3.0,"old":1000.0}])");
}

TEST(RandRecords, StepChangesWithoutAnOldValueRecordNull) {
  const std::vector<StepChange> changes = {
      {"a.pat", 1, "gate", json(0.5), json(1.0)},
      {"b.pat", 8, "vel", std::nullopt, json::array({1, 2})},
      {"a.pat", 3, "tie", json(nullptr), json(true)},
  };
  json out = nullptr;  // made an array
  step_change_records(changes, out);
  EXPECT_EQ(text_of(out), R"([{"lane":"gate","new":1.0,"old":0.5,"owner":"a.pat","slot":1},)"
                          R"({"lane":"vel","new":[1,2],"old":null,"owner":"b.pat","slot":8},)"
                          R"({"lane":"tie","new":true,"old":null,"owner":"a.pat","slot":3}])");
}

TEST(RandRecords, SlotCountsReadTheOwnersSlotsArray) {
  struct Case {
    const char* steps;  // the "steps" section, or null for none
    const char* want;
  };
  const Case cases[] = {
      {R"({"a.pat":{"slots":[{},{},{}]}})", "3"},
      {R"({"a.pat":{"slots":[]}})", "0"},
      {R"({"a.pat":{"slots":{"1":{}}}})", "null"},
      {R"({"a.pat":{"lanes":[]}})", "null"},
      {R"({"a.pat":[{}]})", "null"},
      {R"({"b.pat":{"slots":[{}]}})", "null"},
      {R"([{"slots":[{}]}])", "null"},
      {nullptr, "null"},
  };
  const std::vector<std::string> owner = {"a.pat"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps != nullptr ? c.steps : "no steps");
    WorkingDoc doc;
    if (c.steps != nullptr) doc.sections.emplace("steps", json_from_text(c.steps));
    json out = json::array();
    slot_count_records(owner, doc, out);
    EXPECT_EQ(text_of(out), std::string(R"([{"owner":"a.pat","slots_before":)") + c.want + "}]");
  }

  const WorkingDoc doc = doc_from_text(R"({"sections":{"steps":{"a.pat":{"slots":[{}]},"b.pat":{"slots":[{},{}]}}}})");
  const std::vector<std::string> owners = {"b.pat", "a.pat", "c.pat"};
  json out = json::array();
  slot_count_records(owners, doc, out);
  EXPECT_EQ(text_of(out), R"([{"owner":"b.pat","slots_before":2},{"owner":"a.pat","slots_before":1},)"
                          R"({"owner":"c.pat","slots_before":null}])");
}

}  // namespace
}  // namespace pellam::rand_records_tests
