#include "host/journal_browse.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace host {
namespace {

using nlohmann::json;

PluginState state_named(std::string preset, double cutoff) {
  PluginState state;
  state.params = {{"cutoff", cutoff}, {"gain", 0.0}};
  state.preset = std::move(preset);
  return state;
}

TEST(BrowseRunTest, PreviewsOpenOneRunAndCountEachSound) {
  const PluginState before = state_named("Before", 100.0);
  std::optional<BrowseRun> run;
  browse_preview(run, before, state_named("One", 1.0), "One", {"first"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->count, 1u);
  EXPECT_EQ(run->prev, before);
  EXPECT_EQ(run->name, "One");

  // Later previews keep the run's prev, whatever is heard by then.
  browse_preview(run, state_named("One", 1.0), state_named("Two", 2.0), "Two", {});
  browse_preview(run, state_named("Two", 2.0), state_named("Three", 3.0), "Three", {"third"});
  EXPECT_EQ(run->count, 3u);
  EXPECT_EQ(run->prev, before);
  EXPECT_EQ(run->current, state_named("Three", 3.0));
  EXPECT_EQ(run->name, "Three");
  EXPECT_EQ(run->notes, std::vector<std::string>{"third"});
  EXPECT_EQ(browse_summary_of(*run), (BrowseSummary{3, "Three"}));
}

TEST(BrowseRunTest, ADirectLoadTakesOverTheOpenRunsPrevAndCount) {
  const PluginState before = state_named("Before", 100.0);
  const PluginState heard = state_named("Two", 2.0);
  struct Case {
    const char* what;
    std::optional<BrowseRun> taken;
    PluginState prev;
    std::uint32_t count;
  };
  const Case cases[] = {
      {"no run", std::nullopt, heard, 1},
      {"a run of two", BrowseRun{before, heard, "Two", {}, 2}, before, 3},
  };
  for (const Case& c : cases) {
    const BrowseRun record = direct_load_record(c.taken, heard, state_named("Direct", 9.0), "Direct", {"n"});
    EXPECT_EQ(record.prev, c.prev) << c.what;
    EXPECT_EQ(record.count, c.count) << c.what;
    EXPECT_EQ(record.current, state_named("Direct", 9.0)) << c.what;
    EXPECT_EQ(record.name, "Direct") << c.what;
  }
}

TEST(BrowseRunTest, TheRunsRowCarriesItsSoundAndThePrevItUndoesTo) {
  BrowseRun run;
  run.prev = state_named("Before", 100.0);
  run.current = state_named("Three", 3.0);
  run.current.cables = {{"out", "note", 4}};
  run.current.ext = json{{"doc", {{"a", 1}}}};
  run.name = "Three";
  run.count = 3;
  const json params = browse_run_params(run);
  EXPECT_EQ(params, (json{{"name", "Three"},
                          {"params", {{"cutoff", 3.0}, {"gain", 0.0}}},
                          {"ext", {{"doc", {{"a", 1}}}}},
                          {"cables", json::array({json{{"from", "out"}, {"to", "note"}, {"c", 4}}})},
                          {"prev", run.prev.to_json_value()},
                          {"count", 3}}));
  // What the preset.load undo reads back.
  const auto prev = PluginState::from_json_value(params["prev"]);
  ASSERT_TRUE(prev);
  EXPECT_EQ(*prev, run.prev);
}

TEST(BrowseRunTest, AnEmptySoundStillWritesObjectsAndAList) {
  BrowseRun run;
  run.current.ext = nullptr;
  run.count = 1;
  const json params = browse_run_params(run);
  EXPECT_EQ(params["params"], json::object());
  EXPECT_EQ(params["ext"], json::object());
  EXPECT_EQ(params["cables"], json::array());
}

TEST(BrowseRunTest, TheRevertOverlayHoldsWhatTheCommittedStateLacks) {
  PluginState prev;
  prev.params = {{"cutoff", 100.0}, {"gain", -6.0}, {"new", 1.0}, {"nan", std::nan("")}};
  PluginState committed;
  committed.params = {{"cutoff", 100.0}, {"gain", 0.0}, {"nan", std::nan("")}, {"gone", 3.0}};
  const auto overlay = browse_revert_overlay(prev, committed);
  ASSERT_EQ(overlay.size(), 3u);
  EXPECT_EQ(overlay.at("gain"), -6.0);
  EXPECT_EQ(overlay.at("new"), 1.0);
  EXPECT_TRUE(std::isnan(overlay.at("nan")));
  EXPECT_FALSE(overlay.contains("cutoff"));
  EXPECT_FALSE(overlay.contains("gone"));
}

TEST(BrowseRunTest, ErrorsCarryTheirKindsAndCodes) {
  struct Case {
    HostError error;
    const char* message;
    HostErrorKind kind;
    std::int32_t code;
  };
  const Case cases[] = {
      {browse_unknown_method_error(), "unknown method preset-load", HostErrorKind::UnknownMethod, -32601},
      {engine_closing_error(), "the engine is closing", HostErrorKind::InvalidParams, -32602},
      {browse_group_open_error(), "a group is open: close it before loading a Sound", HostErrorKind::InvalidParams,
       -32602},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error, (HostError{c.message, c.kind, c.code}));
  }
}

}  // namespace
}  // namespace host
