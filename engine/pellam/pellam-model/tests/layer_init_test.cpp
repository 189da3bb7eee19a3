/*
 * Checks that layer.init puts one layer's parameters back to their defaults, switches the layer
 * on, and clears the routes and section entries that belong to it. Most tests build a small
 * document from JSON text, run the command through redone, and then inspect the resulting
 * document, the payload and the sentence made from it. The verb in that sentence depends on the
 * layer's switch before the command, so the starting value of a.lay.on or b.lay.on matters in each
 * document. Other tests go straight to the command row or to layer_init_apply.
 */
#include "engine/pellam/pellam-model/layer_init.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-model/tests/row_cases.h"
#include "engine/pellam/pellam-model/tests/section_cases.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::layer_init_tests {
namespace {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;
using section_cases::redone;
using section_cases::route_in_slot;

// Two errors are told apart: a layer that is absent or not text, including params that are no
// object, and text that names no layer. The last case has two spaces before the B; "layer B" with
// one space is accepted in the verb test below.
TEST(LayerInit, Refusals) {
  const WorkingDoc doc = doc_from_text(R"({"name":"Pad","params":{"b.lay.on":1.0,"b.f1.cut":300.0}})");
  const row_cases::Refusal cases[] = {
      {nullptr, R"({})", "invalid params (-32602): layer is required (text)"},
      {nullptr, R"({"layer":2})", "invalid params (-32602): layer is required (text)"},
      {nullptr, R"({"layer":null})", "invalid params (-32602): layer is required (text)"},
      {nullptr, R"("B")", "invalid params (-32602): layer is required (text)"},
      {nullptr, R"(null)", "invalid params (-32602): layer is required (text)"},
      {nullptr, R"({"layer":"C"})", "invalid params (-32602): layer is A or B"},
      {nullptr, R"({"layer":"layer"})", "invalid params (-32602): layer is A or B"},
      {nullptr, R"({"layer":"Layer  B"})", "invalid params (-32602): layer is A or B"},
  };
  for (const row_cases::Refusal& c : cases) {
    row_cases::expect_refusal("layer.init", doc, json_from_text(c.params), c.error, param_table_view());
  }
}

TEST(LayerInit, AddingLayerBStoresEveryRowAtItsDefaultAndSwitchesItOn) {
  // The switch starts off, so the verb is Added. The two changed b. values must be overwritten,
  // while a.f1.cut stands for the other layer and must survive.
  const WorkingDoc doc = doc_from_text(R"({"name":"Pad","params":{"b.lay.on":0.0,"b.f1.cut":300.0,
    "b.s1.semi":5.0,"a.f1.cut":900.0}})");
  // The layer is given in lower case, yet the payload and the sentence carry the capital B.
  const section_cases::Redone added = redone("layer.init", doc, json{{"layer", "b"}});
  ASSERT_TRUE(added.ok);
  EXPECT_EQ(added.sentence, "Added Layer B");
  EXPECT_EQ(added.payload.at("what"), json_from_text(R"({"verb":"Added","layer":"B"})"));
  const ParamTableView& view = param_table_view();
  // Counted from the table itself, so the size check below still holds when rows are added to the
  // layer.
  std::size_t layer_rows = 0;
  for (std::size_t i = 0; i < view.len(); ++i) {
    const auto row = static_cast<std::uint16_t>(i);
    const std::string key(view.key(row));
    if (!key.starts_with("b.")) continue;
    ++layer_rows;
    ASSERT_TRUE(added.doc.params.contains(key)) << key;
    // The switch is checked apart, because the command turns it on whereas layer B's default is
    // off.
    if (key != "b.lay.on") {
      EXPECT_EQ(added.doc.params.at(key), param_row_default(view, row)) << key;
    }
  }
  EXPECT_EQ(added.doc.params.at("b.lay.on"), 1.0);
  EXPECT_EQ(added.doc.params.at("a.f1.cut"), 900.0);
  // The one extra entry is a.f1.cut, so no other row outside layer B was stored.
  EXPECT_EQ(added.doc.params.size(), layer_rows + 1);
  // Undo takes each changed row back to what was stored (check_row checks
  // the whole text); the delta holds the old values.
  bool saw_cutoff = false;
  for (const json& item : added.payload.at("params")) {
    if (item.at("key") == "b.f1.cut") {
      saw_cutoff = true;
      EXPECT_EQ(item.at("old"), 300.0);
    }
  }
  // Without this flag the loop would pass even if the delta had no entry for the cutoff.
  EXPECT_TRUE(saw_cutoff);
}

TEST(LayerInit, TheVerbFollowsTheLayersSwitchBefore) {
  struct Case {
    const char* params;
    const char* layer;
    const char* sentence;
  };
  // The switch counts as on from 0.5 upwards: 0.5 gives Initialised and 0.49 gives Added. When no
  // switch is stored, the layer's default decides.
  const Case cases[] = {
      {R"({})", "A", "Initialised Layer A"},  // A plays by default
      {R"({})", "b", "Added Layer B"},        // B is off by default
      {R"({"a.lay.on":0.0})", "a", "Added Layer A"},
      {R"({"b.lay.on":0.5})", "layer B", "Initialised Layer B"},
      {R"({"b.lay.on":0.49})", "B", "Added Layer B"},
  };
  for (const Case& c : cases) {
    const WorkingDoc doc = doc_from_text(std::string(R"({"name":"Pad","params":)") + c.params + "}");
    const section_cases::Redone done = redone("layer.init", doc, json{{"layer", c.layer}});
    ASSERT_TRUE(done.ok);
    EXPECT_EQ(done.sentence, c.sentence) << c.params;
  }
  // A switch that is not a number counts as off.
  WorkingDoc odd;
  // JSON has no way to write NaN, so the value is set on the document directly.
  odd.params["b.lay.on"] = std::numeric_limits<double>::quiet_NaN();
  const CommandResult<json> payload = layer_init_apply(odd, json{{"layer", "B"}}, param_table_view());
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(payload->at("what").at("verb"), "Added");
}

TEST(LayerInit, OnlyTheDestinationDecidesWhichRoutesGo) {
  // The two routes cross the layers in opposite directions. Slot 1 goes from A's envelope to a B
  // control and is removed; slot 2 goes from B's envelope to an A control and stays.
  const WorkingDoc doc = doc_from_text(R"({"name":"Pad","params":{"b.lay.on":1.0,"mod.1.amount":0.5,
    "mod.2.amount":0.25},"sections":{"routes":[
      {"slot":1,"src":"a.aenv","dst":"b.s1.semi","curve":"drawn"},
      {"slot":2,"src":"b.aenv","dst":"a.f1.cut"}],
    "curves":{"mod.1":{"p":1}}}})");
  const section_cases::Redone done = redone("layer.init", doc, json{{"layer", "B"}});
  ASSERT_TRUE(done.ok);
  EXPECT_EQ(done.sentence, "Initialised Layer B");
  EXPECT_EQ(route_in_slot(done.doc, 1), nullptr);
  // The removed route's depth goes from 0.5 to a stored 0.0; at() would throw if the key had been
  // erased.
  EXPECT_EQ(done.doc.params.at("mod.1.amount"), 0.0);
  EXPECT_NE(route_in_slot(done.doc, 2), nullptr);
  EXPECT_EQ(done.doc.params.at("mod.2.amount"), 0.25);
  // The drawn curve mod.1 goes with its route, and as it was the only entry, the whole curves
  // member goes too.
  EXPECT_FALSE(done.doc.sections.contains("curves"));
}

TEST(LayerInit, TheLayersEntriesGoAndTheOthersStay) {
  struct Case {
    const char* what;
    const char* sections;
    const char* after;  // the sections after initialising layer B
  };
  const Case cases[] = {
      {"assign entries of B go, A's stay", R"({"assign":{"a.s1":"m1","b.s1":"m2","b.noi":"m3"}})",
       R"({"assign":{"a.s1":"m1"}})"},
      {"assign that held only B's goes", R"({"assign":{"b.s2":"m2"}})", R"({})"},
      {"a curve keyed b alone is the layer's; bq.x is not",
       R"({"curves":{"b":[1],"bq.x":[2],"b.f1.cut":[3],"mod.2":[4]}})", R"({"curves":{"bq.x":[2],"mod.2":[4]}})"},
      {"steps go too", R"({"steps":{"b.pat":[1],"a.pat":[2]}})", R"({"steps":{"a.pat":[2]}})"},
      {"a member that is no object is left alone", R"({"assign":[1,2],"steps":"x"})",
       R"({"assign":[1,2],"steps":"x"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WorkingDoc doc =
        doc_from_text(std::string(R"({"name":"Pad","params":{"b.lay.on":1.0},"sections":)") + c.sections + "}");
    const section_cases::Redone done = redone("layer.init", doc, json{{"layer", "B"}});
    ASSERT_TRUE(done.ok);
    // Name and params are left blank on both sides so that only the sections are compared; the
    // command has also filled in layer B's params, which the expected text does not list.
    EXPECT_EQ(working_doc_text(WorkingDoc{"", {}, done.doc.sections}),
              working_doc_text(doc_from_text(std::string(R"({"sections":)") + c.after + "}")));
  }
}

TEST(LayerInit, ALayerAtItsDefaultsStillInitialises) {
  WorkingDoc doc = doc_from_text(R"({"name":"Pad"})");
  const section_cases::Redone first = redone("layer.init", doc, json{{"layer", "A"}});
  ASSERT_TRUE(first.ok);
  // Storing a default that was only implied before counts as a change, so the first run reports
  // params.
  EXPECT_FALSE(first.payload.at("params").empty());  // the defaults, now stored
  const section_cases::Redone again = redone("layer.init", first.doc, json{{"layer", "A"}});
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.sentence, "Initialised Layer A");
  // With nothing left to change, the command still succeeds, but the payload omits params
  // altogether instead of holding an empty list.
  EXPECT_FALSE(again.payload.contains("params"));
  EXPECT_EQ(working_doc_text(again.doc), working_doc_text(first.doc));
}

TEST(LayerInit, DescribeFallsBackForWhatThePayloadLacks) {
  const CommandRow* row = find_sound_command(sound_command_table(), "layer.init");
  ASSERT_NE(row, nullptr);
  struct Case {
    const char* payload;
    const char* sentence;
  };
  // Each part falls back to "?" on its own, whether it is absent or, like the verb 1, not text.
  const Case cases[] = {
      {R"({"what":{"verb":"Added","layer":"B"}})", "Added Layer B"},
      {R"({})", "? Layer ?"},
      {R"({"what":{"verb":1,"layer":"A"}})", "? Layer A"},
      {R"({"what":{"verb":"Initialised"}})", "Initialised Layer ?"},
  };
  for (const Case& c : cases) EXPECT_EQ(row->describe(json_from_text(c.payload), param_table_view()), c.sentence);
}

TEST(LayerInit, RandomDocumentsRoundTrip) {
  roundtrip::DocGenerator generator;
  const CommandRow* row = find_sound_command(sound_command_table(), "layer.init");
  ASSERT_NE(row, nullptr);
  for (int i = 0; i < 30; ++i) {
    const WorkingDoc doc = generator.next();
    const CommandResult<json> payload =
        roundtrip::check_row(*row, doc, json{{"layer", i % 2 == 0 ? "A" : "B"}}, param_table_view());
    // A refusal is a failure here: with a valid layer, every generated document must be accepted.
    // Even rounds take layer A and odd rounds layer B.
    EXPECT_TRUE(payload.has_value()) << payload.error().text();
  }
}

}  // namespace
}  // namespace pellam::layer_init_tests
