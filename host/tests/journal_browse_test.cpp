/*
 * Checks browsing through Sounds, where a series of previews forms one run that can be kept as a
 * single journal row or reverted without a trace. The first tests call the free functions on plain
 * states, with no engine. The later ones drive a real engine built on the test product's table and
 * compare three views: the committed state, the state being heard, and the journal's rows. A
 * preview changes only what is heard; keeping the run or loading directly commits it. The row
 * stores the state from before the run, which is what undo goes back to.
 */
#include "host/journal_browse.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/tests/error_of.h"
#include "host/engine_locked.h"
#include "host/host_engine.h"
#include "host/journal.h"
#include "host/tests/test_product_table.h"

using common::test_support::error_of;

namespace host {
namespace {

using nlohmann::json;

// States from this helper differ only in cutoff and preset name, so comparing whole states tells
// at once which one a run holds.
PluginState state_named(std::string preset, double cutoff) {
  PluginState state;
  state.params = {{"cutoff", cutoff}, {"gain", 0.0}};
  state.preset = std::move(preset);
  return state;
}

// Only the first preview sets the run's prev. Later ones replace current, name and notes and add
// one to the count, so three previews give a count of 3 and still the first prev.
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
  // Notes are replaced, not gathered: "first" is gone, and the second preview brought none.
  EXPECT_EQ(run->notes, std::vector<std::string>{"third"});
  EXPECT_EQ(browse_summary_of(*run), (BrowseSummary{3, "Three"}));
}

// With no run, the state heard just before the load becomes prev and the count is 1. With a run of
// two, its older prev is kept and the load counts as one more, 2 + 1 = 3, so that undo skips the
// previews in between.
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
  const json params = browse_run_params(run, run.current);
  EXPECT_EQ(params, (json{{"name", "Three"},
                          {"params", {{"cutoff", 3.0}, {"gain", 0.0}}},
                          {"ext", {{"doc", {{"a", 1}}}}},
                          {"cables", json::array({json{{"from", "out"}, {"to", "note"}, {"c", 4}}})},
                          {"prev", run.prev.to_json_value()},
                          {"count", 3}}));
  // What the preset.load undo reads back.
  const auto prev = PluginState::from_json_value(params["prev"]);
  // Needed before the dereference below, because reading a state back from JSON can fail.
  ASSERT_TRUE(prev);
  EXPECT_EQ(*prev, run.prev);
}

TEST(BrowseRunTest, AnEmptySoundStillWritesObjectsAndAList) {
  BrowseRun run;
  // A null ext is the awkward case: copied as it is, it would put null in the row where an object
  // is expected.
  run.current.ext = nullptr;
  run.count = 1;
  const json params = browse_run_params(run, run.current);
  EXPECT_EQ(params["params"], json::object());
  EXPECT_EQ(params["ext"], json::object());
  EXPECT_EQ(params["cables"], json::array());
}

// Traced by key: cutoff is equal on both sides and left out; gain differs and new is absent from
// the committed state, so both go in with prev's value; gone exists only in the committed state
// and is ignored. NaN is unequal even to itself, so it counts as a difference and goes in.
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

// Whole errors are compared, so the message, kind and code must agree together. Only the unknown
// method has a kind and a code of its own.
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

// ---- browse runs in an engine with the test product's table -------------------------

using host::testing::TableEngine;

class EngineBrowseTest : public ::testing::Test {
 protected:
  // The listener appends to events_, which is already constructed when this body runs, so the
  // tests can read the latest event from its end.
  EngineBrowseTest() {
    t_.engine->add_listener([this](const ChangeEvent& event) { events_.push_back(event); }, true, "browse-test");
    // Three Sounds apart in "lin" and "freq", so every load moves values.
    for (const auto& [name, lin] : {std::pair{"One", 0.1}, std::pair{"Two", 0.2}, std::pair{"Three", 0.3}}) {
      // Starting from the current state leaves every other value equal, so a load moves just the
      // two values set below and the preset name.
      PluginState sound = t_.engine->current_state();
      sound.params["lin"] = lin;
      // This works out at about 1000 times lin: 100, 200 and 300 for the three Sounds.
      sound.params["freq"] = 100.0 * lin * 10;
      sound.preset = name;
      t_.table().set_preset(name, sound);
    }
  }

  std::expected<BrowseResult, HostError> load(const std::string& name, bool preview) {
    return t_.engine->load_sound_request(LoadRequest{LoadRequest::PresetName{name}, preview});
  }
  // Reads the store itself, without the overlay of a preview or a live value; current_state()
  // gives what is heard. The lock is a temporary and is released when the statement ends.
  PluginState committed() { return t_.engine->lock_state()->store.state(); }
  std::size_t rows() { return t_.engine->history_length(); }
  // Needs at least one applied row, since back() on an empty list is undefined.
  const vrel::CommittedEntry last_row() { return t_.engine->applied_commands().back(); }

  TableEngine t_;
  std::vector<ChangeEvent> events_;
};

// Follows a run through its whole life: the previews leave rows and committed state alone, the
// keep writes one row, and one undo takes back all three Sounds.
TEST_F(EngineBrowseTest, ThreePreviewsAreKeptAsOneRowWhoseUndoGoesBackToTheStart) {
  const PluginState before = t_.engine->current_state();
  const std::size_t rows_before = rows();
  for (const char* name : {"One", "Two", "Three"}) {
    const auto loaded = load(name, true);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_TRUE(loaded->preview);
    EXPECT_EQ(loaded->notes, std::vector<std::string>{"loaded by the test hook"});
    EXPECT_EQ(events_.back().source, Source::Preset);
    EXPECT_EQ(loaded->seq, events_.back().seq);
    EXPECT_EQ(loaded->revision, events_.back().revision);
  }
  // The committed state and the heard state must now disagree: nothing has been journaled, yet lin
  // is heard at 0.3.
  EXPECT_EQ(rows(), rows_before);
  EXPECT_EQ(committed(), before);
  EXPECT_EQ(t_.engine->current_state().params.at("lin"), 0.3);
  EXPECT_EQ(t_.engine->browse_summary(), (BrowseSummary{3, "Three"}));

  const auto kept = t_.engine->browse_keep();
  ASSERT_TRUE(kept);
  // Two separate questions: the first check asks whether the keep failed, this one whether there
  // was a run to keep.
  ASSERT_TRUE(*kept);
  EXPECT_EQ(rows(), rows_before + 1);
  const vrel::CommittedEntry row = last_row();
  EXPECT_EQ(row.entry.type_, "preset.load");
  EXPECT_EQ(row.entry.payload["count"], 3);
  EXPECT_EQ(row.entry.payload["name"], "Three");
  EXPECT_EQ(PluginState::from_json_value(row.entry.payload["prev"]).value(), before);
  EXPECT_EQ((*kept)->seq, row.seq);
  EXPECT_FALSE(t_.engine->browse_summary());
  EXPECT_EQ(committed().params.at("lin"), 0.3);

  ASSERT_TRUE(t_.engine->undo());
  EXPECT_EQ(committed().params, before.params);
  EXPECT_EQ(committed().preset, before.preset);
}

TEST_F(EngineBrowseTest, AnUndoInsideARunRevertsItAndTouchesNoRow) {
  // An edit and its undo leave one row waiting for redo. Journaling anything would normally put
  // that row at risk, so it shows that undoing a run stays out of the journal.
  ASSERT_TRUE(t_.engine->set_param("gain", -6.0, Source::Ui));
  ASSERT_TRUE(t_.engine->undo());
  const JournalState journal_before = t_.engine->journal_state();
  ASSERT_EQ(journal_before.redo_rows.size(), 1u);
  const PluginState before = t_.engine->current_state();
  const std::size_t rows_before = rows();

  ASSERT_TRUE(load("One", true));
  ASSERT_TRUE(load("Two", true));
  ASSERT_TRUE(t_.engine->undo());
  EXPECT_FALSE(t_.engine->browse_summary());
  EXPECT_EQ(t_.engine->current_state().params, before.params);
  EXPECT_EQ(rows(), rows_before);
  // Compares the full journal state, including the redo row from the setup.
  EXPECT_EQ(t_.engine->journal_state(), journal_before);
  EXPECT_EQ(events_.back().source, Source::Undo);
}

// The second case starts from the Sound that the first case committed, so prev is compared with a
// state taken at the start of each round. Counts are the previews plus the load itself: 0 + 1 and
// 2 + 1.
TEST_F(EngineBrowseTest, ADirectLoadClosesTheRunWithItsPrevAndCount) {
  const PluginState before = t_.engine->current_state();
  struct Case {
    const char* what;
    int previews;
    std::uint32_t count;
  };
  for (const Case c : {Case{"no run", 0, 1}, Case{"a run of two", 2, 3}}) {
    SCOPED_TRACE(c.what);
    const PluginState start = t_.engine->current_state();
    const char* names[] = {"One", "Two"};
    for (int i = 0; i < c.previews; ++i) ASSERT_TRUE(load(names[i], true));
    const std::size_t rows_before = rows();
    const auto loaded = load("Three", false);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_FALSE(loaded->preview);
    EXPECT_EQ(loaded->count, c.count);
    EXPECT_EQ(rows(), rows_before + 1);
    EXPECT_EQ(last_row().entry.payload["count"], c.count);
    EXPECT_EQ(PluginState::from_json_value(last_row().entry.payload["prev"]).value(), start);
    EXPECT_FALSE(t_.engine->browse_summary());
    EXPECT_EQ(committed().preset, "Three");
  }
  (void)before;
}

TEST_F(EngineBrowseTest, LoadsAreRefusedWhileAGroupIsOpen) {
  ASSERT_TRUE(load("One", true));
  // A copy, so that the refused loads can be shown to leave the run exactly as it was.
  const std::optional<BrowseRun> run = t_.engine->lock_state()->browse;
  // Opening the group keeps the run; a new run is refused until it closes.
  t_.engine->lock_state()->group = CommandGroup{};
  // Writing the fields directly gets around begin_group, which would journal the open run first,
  // and so allows a group and a run to be open together.
  t_.engine->lock_state()->browse = run;
  for (const bool preview : {true, false}) {
    const auto refused = load("Two", preview);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), browse_group_open_error());
    EXPECT_EQ(t_.engine->lock_state()->browse, run);
  }
}

// The Sound is stored and looked up under its full 300 letters; the cut to 256 applies to the
// summary, the heard preset name and the row's payload alike.
TEST_F(EngineBrowseTest, LongLabelsAreCutToTwoHundredFiftySixCharacters) {
  const std::string long_name(300, 'n');
  PluginState sound = t_.engine->current_state();
  sound.params["lin"] = 0.7;
  t_.table().set_preset(long_name, sound);
  ASSERT_TRUE(load(long_name, true));
  EXPECT_EQ(t_.engine->browse_summary()->name, std::string(256, 'n'));
  EXPECT_EQ(t_.engine->current_state().preset, std::string(256, 'n'));
  ASSERT_TRUE(t_.engine->browse_keep());
  EXPECT_EQ(last_row().entry.payload["name"], std::string(256, 'n'));
}

// Keeping without a run is a success with an empty value, not an error, and reverting returns
// false. Neither publishes an event.
TEST_F(EngineBrowseTest, KeepAndRevertWithoutARunDoNothing) {
  const std::size_t rows_before = rows();
  const std::size_t events_before = events_.size();
  const auto kept = t_.engine->browse_keep();
  ASSERT_TRUE(kept);
  EXPECT_FALSE(*kept);
  EXPECT_FALSE(t_.engine->browse_revert());
  EXPECT_EQ(rows(), rows_before);
  EXPECT_EQ(events_.size(), events_before);
}

// While the gesture is open, the edit lives only in live_values. The first preview clears that
// overlay but stores the heard state, with gain at -30, as prev. On revert, the values of prev
// that differ from the committed state become the overlay again, so the uncommitted -30 is not
// lost.
TEST_F(EngineBrowseTest, ALiveValueFromBeforeTheRunComesBackOnRevert) {
  ASSERT_TRUE(t_.engine->begin_param_gesture("gain"));
  ASSERT_TRUE(t_.engine->set_param("gain", -30.0, Source::Ui));
  ASSERT_EQ(t_.engine->lock_state()->live_values.at("gain"), -30.0);
  ASSERT_TRUE(load("One", true));
  EXPECT_TRUE(t_.engine->lock_state()->live_values.empty());
  ASSERT_TRUE(t_.engine->browse_revert());
  EXPECT_EQ(t_.engine->current_state().params.at("gain"), -30.0);
  EXPECT_EQ(t_.engine->lock_state()->live_values.at("gain"), -30.0);
  EXPECT_EQ(events_.back().source, Source::Undo);
}

TEST_F(EngineBrowseTest, AKeepTheJournalRefusesLeavesTheRunOpen) {
  ASSERT_TRUE(load("One", true));
  ASSERT_TRUE(load("Two", true));
  const std::optional<BrowseRun> run = t_.engine->lock_state()->browse;
  JournalLimits tiny;
  // Too small for the run's row. It is set only after the previews, so that the refusal hits the
  // keep.
  tiny.resident_budget = 10;
  t_.table().set_limits(tiny);
  const std::size_t rows_before = rows();
  const auto kept = t_.engine->browse_keep();
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().kind, HostErrorKind::OverLimit);
  EXPECT_EQ(t_.engine->lock_state()->browse, run);
  // A direct load must journal as well, so it is refused too, and it must not use up the run on
  // the way.
  const auto direct = load("Three", false);
  ASSERT_FALSE(direct);
  EXPECT_EQ(t_.engine->lock_state()->browse, run);
  EXPECT_EQ(rows(), rows_before);
}

// The event sent by the keep itself already lacks the summary, so a listener learns from that
// event that the run has ended.
TEST_F(EngineBrowseTest, ChangeEventsCarryTheRunOnlyWhileItIsOpen) {
  ASSERT_TRUE(load("One", true));
  ASSERT_TRUE(events_.back().browse);
  EXPECT_EQ(*events_.back().browse, (BrowseSummary{1, "One"}));
  ASSERT_TRUE(t_.engine->browse_keep());
  EXPECT_FALSE(events_.back().browse);
}

TEST_F(EngineBrowseTest, TheHelloCarriesTheRunOnlyWhileItIsOpen) {
  EXPECT_FALSE(t_.engine->hello_json().contains("browse"));
  ASSERT_TRUE(load("One", true));
  ASSERT_TRUE(load("Two", true));
  EXPECT_EQ(t_.engine->hello_json()["browse"], (json{{"count", 2}, {"name", "Two"}}));
  ASSERT_TRUE(t_.engine->browse_revert());
  EXPECT_FALSE(t_.engine->hello_json().contains("browse"));
}

// The call by name takes the same route as a direct load: one preview plus this load gives a count
// of 2, and prev is the state from before the preview.
TEST_F(EngineBrowseTest, APresetLoadedByNameClosesTheRunAsADirectLoad) {
  const PluginState before = t_.engine->current_state();
  ASSERT_TRUE(load("One", true));
  const auto seq = t_.engine->load_preset("Two");
  ASSERT_TRUE(seq) << seq.error();
  EXPECT_EQ(*seq, last_row().seq);
  EXPECT_EQ(last_row().entry.payload["count"], 2);
  EXPECT_EQ(PluginState::from_json_value(last_row().entry.payload["prev"]).value(), before);
  EXPECT_FALSE(t_.engine->browse_summary());
  EXPECT_EQ(error_of(t_.engine->load_preset("Nothing")), "no preset named Nothing");
}

TEST_F(EngineBrowseTest, TheHostAndTheHookHearWhatALoadAndARevertChanged) {
  std::vector<HostEdit> edits;
  // The notifier refers to a local list, so it has to be cleared before this test returns.
  t_.engine->set_host_notifier([&edits](const HostEdit& edit) { edits.push_back(edit); });
  // "One" moves "lin" and "freq": three edits each, in table order.
  ASSERT_TRUE(load("One", true));
  // Two moved parameters times three edits; gain did not move and is not reported. The ids follow
  // the table, 0 for the first three edits and 1 from index 3.
  ASSERT_EQ(edits.size(), 6u);
  EXPECT_EQ(edits[0].kind, HostEditKind::Begin);
  EXPECT_EQ(edits[0].id, 0u);
  EXPECT_EQ(edits[1].kind, HostEditKind::Perform);
  EXPECT_EQ(edits[3].id, 1u);
  EXPECT_EQ(t_.hook().param_changes().back(), ParamChange::all());
  // Counted before the revert, which must tell the hook once for the whole change, not once per
  // parameter.
  const std::size_t changes = t_.hook().param_changes().size();
  edits.clear();
  ASSERT_TRUE(t_.engine->browse_revert());
  EXPECT_EQ(edits.size(), 6u);
  EXPECT_EQ(t_.hook().param_changes().size(), changes + 1);
  t_.engine->clear_host_notifier();
}

TEST_F(EngineBrowseTest, AnEditDuringARunKeepsTheRunFirst) {
  const PluginState before = t_.engine->current_state();
  ASSERT_TRUE(load("One", true));
  ASSERT_TRUE(load("Two", true));
  const std::size_t rows_before = rows();
  ASSERT_TRUE(t_.engine->set_param("gain", -9.0, Source::Ui));
  // One edit adds two rows, because the open run is journaled first. The edit then stands on a
  // committed state that already holds the Sound, and each row can be undone separately.
  ASSERT_EQ(rows(), rows_before + 2);
  const auto applied = t_.engine->applied_commands();
  EXPECT_EQ(applied[applied.size() - 2].entry.type_, "preset.load");
  EXPECT_EQ(applied[applied.size() - 2].entry.payload["count"], 2);
  EXPECT_EQ(applied.back().entry.type_, "param.set");
  EXPECT_FALSE(t_.engine->browse_summary());
  EXPECT_EQ(committed().params.at("lin"), 0.2);
  // Two undos: the edit, then the whole run.
  ASSERT_TRUE(t_.engine->undo());
  ASSERT_TRUE(t_.engine->undo());
  EXPECT_EQ(committed().params, before.params);
}

// A path request ends up under the Sound's name: "Two.sound" is shown as "Two". A request that
// fails leaves the open run alone, but it did reach the hook, hence two recorded loads.
TEST_F(EngineBrowseTest, TheHookResolvesTheRequestAndItsErrorsPassUnchanged) {
  const auto by_path = t_.engine->load_sound_request(LoadRequest{LoadRequest::Path{"Two.sound"}, true});
  ASSERT_TRUE(by_path);
  EXPECT_EQ(t_.engine->browse_summary()->name, "Two");
  const auto missing = load("Nothing", true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, HostErrorKind::NotFound);
  EXPECT_EQ(missing.error().message, "no Sound Nothing");
  EXPECT_EQ(t_.engine->browse_summary()->name, "Two");
  EXPECT_EQ(t_.hook().loads().size(), 2u);
}

TEST(EngineBrowseGateTest, WithoutTableAndHookThereIsNoRun) {
  struct Case {
    const char* what;
    bool table;
  };
  for (const Case c : {Case{"no table", false}, Case{"a table without a hook", true}}) {
    SCOPED_TRACE(c.what);
    // The product and the scoped table are declared before the engine, so they are destroyed after
    // it.
    host::testing::TableProduct product;
    std::optional<host::testing::ScopedProductTable> scoped;
    if (c.table) {
      scoped.emplace(product.descriptor);
      // Has to come before the engine is created, since the case is about an engine that starts
      // without a hook.
      scoped->table().set_make_hooks(false);
    }
    const auto engine = HostEngine::create(product.descriptor, PluginFormat::Vst3, {});
    const auto refused = engine->load_sound_request(LoadRequest{LoadRequest::PresetName{"Bright"}, true});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), browse_unknown_method_error());
    EXPECT_FALSE(engine->browse_summary());
    // Only the load reports an unknown method; keep and revert answer as they do when no run is
    // open.
    EXPECT_FALSE(engine->browse_keep().value());
    EXPECT_FALSE(engine->browse_revert());
  }
}

}  // namespace
}  // namespace host
