/*
 * Tests the engine's core rules on a small product: how a parameter value gets from the editor,
 * the host or a saved state into the state, the journal, the audio side's values and the host's
 * ears. Editor sets are journaled and can be undone, host values are held live over the committed
 * ones, and a gesture gathers its sets into one command. Further tests cover compaction, event
 * order, threads, the size limit of a saved state, audio feedback, the read-only voices row and
 * restore. The notifier and listeners record into vectors, which are cleared after setup where a
 * test counts.
 */
#include "host/host_engine.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/tests/error_of.h"
#include "host/session_store.h"
#include "host/tests/test_rows.h"

using common::test_support::error_of;

namespace host {
namespace {

using host::testing::make_row;

// A small instrument: a filter cutoff, a three-way mode, a switch and a
// fixed row whose range is one value.
struct TestProduct {
  TestProduct() {
    // The numbers are lowest, highest and default. cutoff spans 19980, so half way is 10010; the
    // row named fixed has a span of zero, so whatever is loaded into it has to come out as 5.
    rows = {make_row(0, "cutoff", 20.0, 20000.0, 1000.0), make_row(1, "mode", 0.0, 2.0, 0.0, ParamKind::Choice),
            make_row(2, "on", 0.0, 1.0, 1.0, ParamKind::Toggle), make_row(3, "fixed", 5.0, 5.0, 5.0)};
    descriptor.id = "test-product";
    descriptor.outputs = {"t:out"};
    descriptor.inputs = {"t:note", "t:gate"};
    descriptor.params = [this] { return std::span<const ParamDesc>(rows); };
    descriptor.default_cables = [] { return std::vector<Cable>{}; };
    descriptor.presets = [] { return std::vector<Preset>{Preset{"As exported", {}, {}}}; };
  }
  std::vector<ParamDesc> rows;
  ProductDescriptor descriptor;
};

class HostEngineTest : public ::testing::Test {
 protected:
  HostEngineTest() : engine_(HostEngine::create(product_.descriptor, PluginFormat::Vst3, {})) {
    engine_->set_host_notifier([this](const HostEdit& edit) { edits_.push_back(edit); });
  }

  // Picks the param.set commands out of the journal in the order they were applied. An empty
  // result after a set shows that the value was held live and not committed.
  std::vector<vrel::CommittedEntry> param_sets() {
    std::vector<vrel::CommittedEntry> out;
    for (const auto& entry : engine_->applied_commands()) {
      if (entry.entry.type_ == "param.set") out.push_back(entry);
    }
    return out;
  }

  TestProduct product_;
  std::shared_ptr<HostEngine> engine_;
  std::vector<HostEdit> edits_;
};

TEST_F(HostEngineTest, FreshEngineStartsFromTheDefinition) {
  EXPECT_EQ(engine_->instance_id().size(), 26u);
  EXPECT_EQ(engine_->step(), -1);
  EXPECT_EQ(engine_->revision(), 0u);
  EXPECT_EQ(engine_->host_name(), "");
  const PluginState state = engine_->current_state();
  // The list passed to create is empty, so this name comes from the descriptor's own presets.
  EXPECT_EQ(state.preset, "As exported");
  EXPECT_EQ(state.params.at("cutoff"), 1000.0);
  EXPECT_EQ(engine_->param_values()->value(0), 1000.0);
  // An id without a row reads as 0.
  EXPECT_EQ(engine_->param_values()->value(99), 0.0);
  // The first matrix is already waiting for the first audio block.
  EXPECT_TRUE(engine_->take_new_matrix());
  // Taking the matrix empties its place until the next cable change.
  EXPECT_FALSE(engine_->take_new_matrix());
}

TEST_F(HostEngineTest, EditorSetIsJournaledPublishedAndReportedToTheHost) {
  std::vector<ChangeEvent> events;
  engine_->add_listener([&](const ChangeEvent& e) { events.push_back(e); }, false);
  auto seq = engine_->set_param("cutoff", 30000.0, Source::Ui);
  ASSERT_TRUE(seq) << seq.error();
  EXPECT_EQ(*seq, engine_->revision());
  // The revision and the event number are separate. One set is enough to make them differ, so
  // neither can stand in for the other.
  EXPECT_NE(engine_->revision(), engine_->event_seq());
  EXPECT_EQ(engine_->current_state().params.at("cutoff"), 20000.0);
  EXPECT_EQ(engine_->param_values()->value(0), 20000.0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].changed, "cutoff");
  EXPECT_EQ(events[0].source, Source::Ui);
  EXPECT_EQ(events[0].history.undo, 1u);
  // Outside a gesture the editor's set is sent as a lone perform edit, without a begin or an end.
  ASSERT_EQ(edits_.size(), 1u);
  EXPECT_EQ(edits_[0].kind, HostEditKind::Perform);
  EXPECT_DOUBLE_EQ(edits_[0].value, 1.0);
  const auto sets = param_sets();
  ASSERT_EQ(sets.size(), 1u);
  // The command holds the clamped 20000 and not the 30000 asked for. A doc.apply command, in
  // contrast, keeps its values as given.
  EXPECT_EQ(sets[0].entry.payload, (nlohmann::json{{"key", "cutoff"}, {"prev", 1000.0}, {"value", 20000.0}}));
  EXPECT_EQ(sets[0].entry.participant.id, "ui");

  EXPECT_EQ(error_of(engine_->set_param("nope", 1.0, Source::Ui)), "unknown param nope");
}

// Adding a listener under a name that is already in use drops the earlier one, so the first stays
// at 0 calls. A listener without an owner is simply added and replaces neither of the others.
TEST_F(HostEngineTest, AListenerOfTheSameOwnerReplacesTheEarlierOne) {
  int first = 0;
  int second = 0;
  int anonymous = 0;
  engine_->add_listener([&](const ChangeEvent&) { ++first; }, false, "socket");
  engine_->add_listener([&](const ChangeEvent&) { ++second; }, false, "socket");
  engine_->add_listener([&](const ChangeEvent&) { ++anonymous; }, false);
  ASSERT_TRUE(engine_->set_param("cutoff", 500.0, Source::Ui));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(anonymous, 1);
}

TEST_F(HostEngineTest, HostValuesAreLiveNotJournaledAndYieldToAnOpenGesture) {
  std::vector<ChangeEvent> events;
  engine_->add_listener([&](const ChangeEvent& e) { events.push_back(e); }, false);
  ASSERT_TRUE(engine_->set_param("cutoff", 500.0, Source::Host));
  ASSERT_TRUE(engine_->set_param("cutoff", 500.0, Source::Host));
  EXPECT_EQ(events.size(), 1u);  // the same value twice is one change
  EXPECT_TRUE(param_sets().empty());
  EXPECT_EQ(engine_->current_state().params.at("cutoff"), 500.0);
  // A value that came from the host is not sent back to it as an edit.
  EXPECT_TRUE(edits_.empty());

  ASSERT_TRUE(engine_->begin_param_gesture("cutoff"));
  // The call succeeds, but while the gesture is open the host's 700 has no effect and the value
  // stays at 500.
  ASSERT_TRUE(engine_->set_param("cutoff", 700.0, Source::Host));
  EXPECT_EQ(engine_->current_state().params.at("cutoff"), 500.0);
}

// The three sets are held live while the gesture is open, and its end turns them into one
// param.set from 1000 to 4000. A drag in the editor is thus one undo step.
TEST_F(HostEngineTest, GestureCommitsOneCommandWithTheValueBeforeIt) {
  auto opened = engine_->begin_param_gesture("cutoff");
  ASSERT_TRUE(opened);
  // The value tells whether this call opened the gesture; false means that one was already open.
  EXPECT_TRUE(*opened);
  for (double v : {2000.0, 3000.0, 4000.0}) {
    ASSERT_TRUE(engine_->set_param("cutoff", v, Source::Ui));
  }
  EXPECT_FALSE(*engine_->begin_param_gesture("cutoff"));  // already open: keeps its start
  EXPECT_TRUE(param_sets().empty());
  ASSERT_TRUE(engine_->end_param_gesture("cutoff"));
  const auto sets = param_sets();
  ASSERT_EQ(sets.size(), 1u);
  // prev is the value from before the gesture and not the 3000 of the set before the last.
  EXPECT_EQ(sets[0].entry.payload["prev"], 1000.0);
  EXPECT_EQ(sets[0].entry.payload["value"], 4000.0);
  EXPECT_EQ(engine_->history().undo, 1u);
  EXPECT_EQ(edits_.front().kind, HostEditKind::Begin);
  EXPECT_EQ(edits_.back().kind, HostEditKind::End);

  // Begin and end without a change: nothing is journaled, the host still
  // sees both ends of the gesture.
  edits_.clear();
  ASSERT_TRUE(engine_->begin_param_gesture("mode"));
  ASSERT_TRUE(engine_->end_param_gesture("mode"));
  EXPECT_EQ(param_sets().size(), 1u);
  ASSERT_EQ(edits_.size(), 2u);
  EXPECT_EQ(edits_[0].kind, HostEditKind::Begin);
  EXPECT_EQ(edits_[1].kind, HostEditKind::End);
}

TEST_F(HostEngineTest, UndoRedoTextsAndCounts) {
  EXPECT_EQ(error_of(engine_->undo()), "no command in undo stack");
  EXPECT_EQ(error_of(engine_->redo()), "no command in redo stack");
  ASSERT_TRUE(engine_->set_param("mode", 2.0, Source::Ui));
  ASSERT_TRUE(engine_->set_param("cutoff", 440.0, Source::Ui));
  edits_.clear();
  ASSERT_TRUE(engine_->undo());
  EXPECT_EQ(engine_->current_state().params.at("cutoff"), 1000.0);
  EXPECT_EQ(engine_->history().undo, 1u);
  EXPECT_EQ(engine_->history().redo, 1u);
  // The host hears only of the parameter the undo changed.
  ASSERT_EQ(edits_.size(), 3u);
  EXPECT_EQ(edits_[1].id, 0u);
  ASSERT_TRUE(engine_->redo());
  EXPECT_EQ(engine_->current_state().params.at("cutoff"), 440.0);
  ASSERT_TRUE(engine_->undo());
  // A new command drops what could be redone.
  ASSERT_TRUE(engine_->set_param("on", 0.0, Source::Ui));
  EXPECT_EQ(engine_->history().redo, 0u);
  EXPECT_EQ(error_of(engine_->redo()), "no command in redo stack");
}

// The live 800 lies over the committed 300. If the undo put back just the committed 1000, the live
// value would still cover it and the undo would seem to do nothing.
TEST_F(HostEngineTest, UndoDropsALiveValueItRestores) {
  ASSERT_TRUE(engine_->set_param("cutoff", 300.0, Source::Ui));
  ASSERT_TRUE(engine_->set_param("cutoff", 800.0, Source::Host));  // live, over the committed 300
  ASSERT_TRUE(engine_->undo());
  EXPECT_EQ(engine_->current_state().params.at("cutoff"), 1000.0);
}

TEST_F(HostEngineTest, CompactsTheJournalAtFourThousandCommands) {
  struct Capture final : common::LogSink {
    bool enabled(common::LogLevel, std::string_view) const override { return true; }
    void write(const common::LogEvent& e) override { messages.emplace_back(e.message); }
    std::vector<std::string> messages;
  } capture;
  // Switching between 100 and 101 makes each set a command of its own. The last of the 4000 has i
  // = 3999 and leaves cutoff at 101.
  for (int i = 0; engine_->history_length() < HostEngine::kCompactAt; ++i) {
    ASSERT_TRUE(engine_->set_param("cutoff", 100.0 + (i % 2), Source::Ui));
  }
  // Installed after the loop, so messages holds what the next single command logs.
  common::install_log_sink(&capture);
  ASSERT_TRUE(engine_->set_param("mode", 1.0, Source::Ui));
  common::install_log_sink(nullptr);
  const auto commands = engine_->applied_commands();
  // The compaction comes before the new command is added: one state.replace stands for the 4000
  // earlier commands, and the set of mode follows it as the one step that can be undone.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].entry.type_, "state.replace");
  EXPECT_EQ(commands[0].entry.participant.id, "host");
  EXPECT_EQ(commands[1].entry.type_, "param.set");
  EXPECT_EQ(engine_->history().undo, 1u);
  EXPECT_EQ(engine_->history().redo, 0u);
  EXPECT_EQ(capture.messages, std::vector<std::string>{"journal compacted at 4000 commands"});
  ASSERT_TRUE(engine_->undo());
  EXPECT_EQ(error_of(engine_->undo()), "no command in undo stack");
  // Undo cannot go behind the state.replace, so cutoff keeps the value it had when the journal was
  // compacted.
  EXPECT_EQ(engine_->current_state().params.at("cutoff"), 101.0);
}

// A change raised for the engine that is delivering waits until the current event has reached all
// its listeners, while a change of another engine is delivered at once, inside the callback. So
// b:cutoff comes between a1:cutoff and a2:cutoff, and the events for mode and on follow after
// both. Without the queue, a2 would hear of mode before it heard of cutoff.
TEST_F(HostEngineTest, ChangeRaisedDuringDeliveryIsQueuedForTheSameEngineAndNestedForAnother) {
  auto other = HostEngine::create(product_.descriptor, PluginFormat::Vst3, {});
  std::vector<std::string> order;
  engine_->add_listener(
      [&](const ChangeEvent& e) {
        order.push_back("a1:" + e.changed.value_or("-"));
        if (e.changed == "cutoff") {
          (void)engine_->set_param("mode", 1.0, Source::Ui);
          (void)engine_->set_param("on", 0.0, Source::Ui);
          (void)other->set_param("cutoff", 50.0, Source::Ui);
        }
        // The 2 set here queues behind the waiting on event, which is why a second mode event
        // comes last. That event sets 2 once more, which changes nothing, and the chain ends.
        if (e.changed == "mode") {
          (void)engine_->set_param("mode", 2.0, Source::Ui);
        }
      },
      false);
  engine_->add_listener([&](const ChangeEvent& e) { order.push_back("a2:" + e.changed.value_or("-")); }, false);
  other->add_listener([&](const ChangeEvent& e) { order.push_back("b:" + e.changed.value_or("-")); }, false);
  ASSERT_TRUE(engine_->set_param("cutoff", 5000.0, Source::Ui));
  EXPECT_EQ(order, (std::vector<std::string>{"a1:cutoff", "b:cutoff", "a2:cutoff", "a1:mode", "a2:mode", "a1:on",
                                             "a2:on", "a1:mode", "a2:mode"}));
}

TEST_F(HostEngineTest, HostParameterInputClampsAndAlwaysKeepsTheLatestValue) {
  // The cases run in order on one engine, so a row with NaN or infinity expects what the row
  // before it left: 10010, which is 20 + 19980 * 0.5, and later the 20000 that 1.7 was clamped to.
  struct Case {
    double normalized;
    double expected;
  };
  // Finite values are clamped to 0..1; a value that is no number leaves the
  // parameter where it was.
  for (const Case c : {Case{0.5, 10010.0}, Case{std::nan(""), 10010.0},
                       Case{std::numeric_limits<double>::infinity(), 10010.0},
                       Case{-std::numeric_limits<double>::infinity(), 10010.0}, Case{1.7, 20000.0},
                       Case{std::nan(""), 20000.0}, Case{-3.0, 20.0}}) {
    engine_->set_param_normalized(0, c.normalized);
    EXPECT_EQ(engine_->param_values()->value(0), c.expected) << c.normalized;
  }
  engine_->set_param_normalized(77, 0.5);  // no such row: nothing happens

  // Far more host changes than any queue would hold between two state
  // reads: the read still sees the last value of every parameter.
  for (int i = 0; i < 5000; ++i) {
    engine_->set_param_normalized(0, (i % 100) / 100.0);
    // The three steps 0, 0.5 and 1 are the choices 0, 1 and 2 of mode.
    engine_->set_param_normalized(1, (i % 3) / 2.0);
  }
  engine_->set_param_normalized(0, 0.25);
  const PluginState state = engine_->current_state();
  EXPECT_DOUBLE_EQ(state.params.at("cutoff"), 20.0 + (20000.0 - 20.0) * 0.25);
  // The last post has i = 4999, and 4999 % 3 is 1, so mode ends at 1.
  EXPECT_EQ(state.params.at("mode"), static_cast<double>((4999 % 3)));
  EXPECT_TRUE(param_sets().empty());  // the host's values are not journaled
}

TEST_F(HostEngineTest, AReadSeesTheHostsValueWhileAnotherThreadHandsPostedValuesOn) {
  // The editor's ticker hands posted values on while the host reads one
  // back: the read must never see the value from before the post.
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done.load(std::memory_order_acquire)) engine_->refresh_ext_state();
  });
  int stale = 0;
  for (int i = 0; i < 3000; ++i) {
    // Two values in turn, 5015 and 15005 for cutoff, so a read that returns the value before the
    // post cannot match by chance.
    const double normalized = (i % 2 == 0) ? 0.25 : 0.75;
    engine_->set_param_normalized(0, normalized);
    // Both sides use the engine's own conversion, so rounding makes no difference. Misses are
    // counted and not asserted, because leaving the test here would destroy a std::thread that has
    // not been joined, and that ends the program.
    if (engine_->param_value(0) != engine_->param_from_normalized(0, normalized)) ++stale;
  }
  done.store(true, std::memory_order_release);
  ticker.join();
  EXPECT_EQ(stale, 0);
}

TEST_F(HostEngineTest, NoEditMakesAStateThatSavesBeyondWhatARestoreAccepts) {
  // Measures the state as it is really saved, with its session part, which is the form the limit
  // applies to.
  const auto saved_size = [&] {
    const auto bytes = save_state_with_session(engine_->instance_id(), engine_->current_state());
    EXPECT_TRUE(bytes);
    return bytes ? bytes->size() : 0;
  };
  // The letter a needs no escape in JSON, so each one more adds exactly one byte to the saved
  // text.
  const auto padded = [](std::size_t n) { return nlohmann::json{{"pad", std::string(n, 'a')}}; };
  ASSERT_TRUE(engine_->apply_doc({}, padded(0), "start", Source::Ui));
  const std::size_t base = saved_size();
  // base already holds the document with an empty pad, so room is the number of letters that still
  // fit.
  const std::size_t room = HostEngine::kSavedStateLimit - base;

  // One byte over: refused, with the reason, and nothing changes.
  const std::size_t history = engine_->history_length();
  // 5000 is written as long as 1000, so the changed cutoff adds nothing and the state is one byte
  // over because of the pad alone. The refusal has to hold back the cutoff as well as the
  // document.
  const auto over = engine_->apply_doc({{"cutoff", 5000.0}}, padded(room + 1), "too big", Source::Ui);
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().find("1048576 byte limit"), std::string::npos) << over.error();
  EXPECT_EQ(engine_->doc_json(), padded(0));
  EXPECT_EQ(engine_->current_state().params.at("cutoff"), 1000.0);
  EXPECT_EQ(engine_->history_length(), history);

  // Exactly at the limit: accepted, and the state it saves loads back.
  ASSERT_TRUE(engine_->apply_doc({}, padded(room), "full", Source::Ui));
  const auto bytes = save_state_with_session(engine_->instance_id(), engine_->current_state());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), HostEngine::kSavedStateLimit);
  auto other = HostEngine::create(product_.descriptor, PluginFormat::Vst3, {});
  EXPECT_TRUE(other->restore_state(*bytes));

  // With the state full, an edit that adds to it is refused too, a cable or
  // a live value that writes longer than the value it replaces.
  const auto cable = engine_->connect_cable("t:out", "t:note", 0, Source::Ui);
  ASSERT_FALSE(cable);
  EXPECT_NE(cable.error().find("byte limit"), std::string::npos);
  EXPECT_TRUE(engine_->current_state().cables.empty());
  // The host's live value is accepted although the state is full, but it counts in the next edit.
  // 1234.5678 is several characters longer than 1000, and the one letter less in the next document
  // does not make up for that.
  ASSERT_TRUE(engine_->set_param("cutoff", 1234.5678, Source::Host));
  EXPECT_FALSE(engine_->apply_doc({}, padded(room - 1), "shorter but with the long live value", Source::Ui));
  // One that takes away is not.
  EXPECT_TRUE(engine_->apply_doc({}, padded(room - 100), "smaller", Source::Ui));
}

TEST_F(HostEngineTest, FeedbackFromTheAudioSide) {
  engine_->set_voices(std::numeric_limits<std::uint32_t>::max());
  // One more than the largest count would wrap to 0, which means no report, so the stored number
  // stays at the top.
  EXPECT_EQ(engine_->voices_reported(), std::numeric_limits<std::uint32_t>::max());
  engine_->set_voices(0);
  EXPECT_EQ(engine_->voices_reported(), 1u);  // reported, as zero voices

  std::vector<float> samples(5000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i);
  engine_->push_recent(samples);
  // The reader's window is the newest 2048 of the ring's slots.
  const auto recent = engine_->recent_values(HostEngine::kRecentSlots);
  // 2048 samples come back although the whole ring is asked for. The window starts at 5000 - 2048
  // = 2952, and as it has no negative sample, there is no zero crossing that would move the start.
  ASSERT_EQ(recent.size(), 2048u);
  EXPECT_EQ(recent.front(), 2952.0f);
  EXPECT_EQ(recent.back(), 4999.0f);

  EXPECT_TRUE(engine_->send_note(60, true, 100));
  // The note is packed into one number: 60 starts at bit 8 and 100 at bit 16, above a low byte of
  // 0.
  EXPECT_EQ(engine_->take_note(), std::optional<std::uint32_t>(0u | (60u << 8) | (100u << 16)));
}

// The test instrument with a read-only row that reports the voices
// sounding, its default away from 0 so that a read showing the default is
// told apart from one showing no voices.
struct VoiceReportProduct : TestProduct {
  VoiceReportProduct() {
    // The params callback set up by the base class reads rows when it is called, so this row is
    // included although it is added later.
    rows.push_back(make_row(4, "voices", 0.0, 16.0, 5.0, ParamKind::Choice));
    // Names the row whose value reads of the reported state replace with the count from the audio
    // side.
    descriptor.voices_report_key = "voices";
  }
};

class VoiceReportTest : public ::testing::Test {
 protected:
  VoiceReportTest() : engine_(HostEngine::create(product_.descriptor, PluginFormat::Vst3, {})) {
    engine_->set_host_notifier([this](const HostEdit& edit) { edits_.push_back(edit); });
    engine_->add_listener([this](const ChangeEvent& e) { events_.push_back(e); }, true);
  }

  // Reads the state with the count filled in. current_state shows the row's own value instead, so
  // the two may differ.
  double reported() { return engine_->reported_state().params.at("voices"); }

  VoiceReportProduct product_;
  std::shared_ptr<HostEngine> engine_;
  std::vector<HostEdit> edits_;
  std::vector<ChangeEvent> events_;
};

TEST_F(VoiceReportTest, EveryReadOfTheStateShowsTheCountTheAudioSideReported) {
  // No block has run: nothing sounds, whatever the row's default.
  EXPECT_EQ(reported(), 0.0);
  EXPECT_EQ(engine_->current_state().params.at("voices"), 5.0);

  const struct {
    std::uint32_t count;
    double shown;
  } cases[] = {{6, 6.0}, {0, 0.0}, {16, 16.0}, {40, 16.0}, {std::numeric_limits<std::uint32_t>::max(), 16.0}};
  // The row ends at 16, so a count of 40 and the largest possible one are both shown as 16.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    engine_->set_voices(c.count);
    EXPECT_EQ(reported(), c.shown);
    EXPECT_EQ(engine_->current_state_with_revision().state.params.at("voices"), c.shown);
    EXPECT_EQ(engine_->hello_json()["state"]["params"]["voices"], c.shown);
  }

  // Change events carry it too, a parameter's and the whole state's, and
  // the audio side still gets the row's own value.
  engine_->set_voices(6);
  events_.clear();
  ASSERT_TRUE(engine_->set_param("cutoff", 500.0, Source::Ui));
  ASSERT_TRUE(engine_->connect_cable("t:out", "t:note", 0, Source::Ui));
  ASSERT_EQ(events_.size(), 2u);
  for (const ChangeEvent& event : events_) {
    // The event for cutoff and the one for the cable both carry a whole state, and the count has
    // to be filled in before it is handed to listeners and before it is written as JSON.
    EXPECT_EQ(event.state.params.at("voices"), 6.0);
    EXPECT_EQ(event.to_json_value()["state"]["params"]["voices"], 6.0);
  }
  EXPECT_EQ(engine_->param_values()->value(4), 5.0);

  // A product without a report row reads its rows as they are.
  TestProduct plain;
  auto other = HostEngine::create(plain.descriptor, PluginFormat::Vst3, {});
  other->set_voices(6);
  EXPECT_EQ(other->reported_state(), other->current_state());
}

// The voices row can be written like any other, yet the write must leave no trace. The test tries
// the three ways in, an editor's set, a host's set and a gesture, and expects the count of 6 after
// each.
TEST_F(VoiceReportTest, AValueSetIntoTheReportIsNoUndoStepAndIsOverwritten) {
  engine_->set_voices(6);
  ASSERT_TRUE(engine_->set_param("cutoff", 500.0, Source::Ui));
  edits_.clear();
  for (const Source source : {Source::Ui, Source::Host}) {
    ASSERT_TRUE(engine_->set_param("voices", 9.0, source));
    EXPECT_EQ(reported(), 6.0);
  }
  ASSERT_TRUE(engine_->begin_param_gesture("voices"));
  ASSERT_TRUE(engine_->set_param("voices", 12.0, Source::Ui));
  ASSERT_TRUE(engine_->end_param_gesture("voices"));
  EXPECT_EQ(reported(), 6.0);
  // The one step is cutoff's, made before the voices row was touched.
  EXPECT_EQ(engine_->history().undo, 1u);
  for (const auto& entry : engine_->applied_commands()) {
    EXPECT_NE(entry.entry.payload.value("key", std::string()), "voices") << entry.entry.payload.dump();
  }
  // The host hears no value of it as an edit to record.
  for (const HostEdit& edit : edits_) EXPECT_NE(edit.kind, HostEditKind::Perform);

  // The one undo step is the cutoff's.
  ASSERT_TRUE(engine_->undo());
  EXPECT_EQ(engine_->current_state().params.at("cutoff"), 1000.0);
  EXPECT_EQ(reported(), 6.0);
}

TEST_F(VoiceReportTest, AJumpOfTheStateTellsTheHostNothingOfTheReport) {
  PluginState before = engine_->current_state();
  PluginState after = before;
  // The two states differ in the report row alone, so a plain comparison of parameters would send
  // the host a change here.
  after.params["voices"] = 6.0;
  engine_->report_changes_to_host(before, after);
  EXPECT_TRUE(edits_.empty());
  EXPECT_TRUE(engine_->take_pending_host_events().empty());

  after.params["mode"] = 2.0;
  engine_->report_changes_to_host(before, after);
  // mode is an ordinary row and gets its begin, perform and end, while the voices change that is
  // still in after adds nothing.
  ASSERT_EQ(edits_.size(), 3u);
  EXPECT_EQ(edits_[1].id, 1u);
}

TEST_F(HostEngineTest, RestoreReplacesStateAndHistory) {
  ASSERT_TRUE(engine_->set_param("cutoff", 300.0, Source::Ui));
  // Leaves a gesture open with a live 2 in mode, which the restore has to drop together with the
  // history.
  ASSERT_TRUE(engine_->begin_param_gesture("mode"));
  ASSERT_TRUE(engine_->set_param("mode", 2.0, Source::Ui));
  std::vector<ChangeEvent> events;
  engine_->add_listener([&](const ChangeEvent& e) { events.push_back(e); }, false);

  const std::string name(300, 'x');
  // The text breaks one rule per item. 99999 is clamped to 20000, 0.7 on a switch becomes 1, ghost
  // has no row and is dropped, and the name of 300 characters is cut to 256. The second cable
  // repeats a pair, so the first with tag 7 stays, and the third runs from an input to an output
  // and is dropped.
  ASSERT_TRUE(engine_->restore_state(R"({"params":{"cutoff":99999,"on":0.7,"ghost":1},"preset":")" + name +
                                     R"(","cables":[{"from":"t:out","to":"t:gate","c":7},)"
                                     R"({"from":"t:out","to":"t:gate","c":9},{"from":"t:gate","to":"t:out"}]})"));
  const PluginState state = engine_->current_state();
  EXPECT_EQ(state.params.at("cutoff"), 20000.0);
  EXPECT_EQ(state.params.at("on"), 1.0);
  EXPECT_EQ(state.params.at("mode"), 0.0);  // the gesture's live value is gone
  EXPECT_FALSE(state.params.contains("ghost"));
  EXPECT_EQ(state.preset.size(), 256u);
  ASSERT_EQ(state.cables.size(), 1u);
  EXPECT_EQ(state.cables[0].c, 7);
  EXPECT_EQ(engine_->history().undo, 0u);
  EXPECT_EQ(error_of(engine_->undo()), "no command in undo stack");
  // The earlier commands are gone; the restored state is a single command that cannot be undone.
  ASSERT_EQ(engine_->applied_commands().size(), 1u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].source, Source::Restore);
  // An empty changed means the whole state and not one parameter.
  EXPECT_FALSE(events[0].changed);
  // The cable reaches the audio side.
  PatchMatrix expected{};
  // gate is the second input of this product, so its element is 1.
  expected[1] = 1;
  EXPECT_EQ(engine_->patch_matrix(), expected);
}

// A loaded value outside its row's range, or NaN (which a saved text
// cannot hold, but a state handed over as a value can), reads back as a
// host's set would leave it: in the state, on the audio side and in a state
// saved again.
TEST_F(HostEngineTest, LoadedValuesAreHeldToTheirRanges) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double loaded;
    double cutoff, mode, on;
  } cases[] = {
      {1e308, 20000.0, 2.0, 1.0},
      {-1e308, 20.0, 0.0, 0.0},
      {kNaN, 1000.0, 0.0, 1.0},  // the defaults
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loaded);
    PluginState loaded;
    loaded.preset = "p";
    // The same number goes into each row, so one load shows what the different ranges make of it.
    // NaN gives each row its own default.
    for (const char* key : {"cutoff", "mode", "on", "fixed"}) loaded.params[key] = c.loaded;
    if (std::isfinite(c.loaded)) {
      ASSERT_TRUE(engine_->restore_state(loaded.to_json_string()));
    } else {
      ASSERT_TRUE(engine_->replace_state(loaded));
    }
    const PluginState state = engine_->current_state();
    EXPECT_EQ(state.params.at("cutoff"), c.cutoff);
    EXPECT_EQ(state.params.at("mode"), c.mode);
    EXPECT_EQ(state.params.at("on"), c.on);
    EXPECT_EQ(state.params.at("fixed"), 5.0);
    EXPECT_EQ(engine_->param_value(0), c.cutoff);
    EXPECT_EQ(engine_->param_value(1), c.mode);
    EXPECT_EQ(engine_->param_value(2), c.on);
    // Writes the corrected state and reads it back: the values have to survive a second round
    // unchanged.
    const auto again = PluginState::from_json_text(state.to_json_string());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->params, state.params);
  }
}

TEST_F(HostEngineTest, RestoreRefusals) {
  ASSERT_TRUE(engine_->set_param("cutoff", 300.0, Source::Ui));
  // The text is nothing but blanks and could not be read anyway. Getting the size message shows
  // that the length is checked before the text is parsed.
  const std::string too_big(1'048'577, ' ');
  EXPECT_EQ(error_of(engine_->restore_state(too_big)),
            "saved state is 1048577 bytes, more than the 1048576 byte limit");
  // Exactly the limit is read (here: white space around a minimal state).
  std::string at_limit = R"({"params":{},"preset":""})";
  at_limit.resize(1'048'576, ' ');
  EXPECT_TRUE(engine_->restore_state(at_limit));

  ASSERT_TRUE(engine_->set_param("cutoff", 300.0, Source::Ui));
  ASSERT_TRUE(engine_->begin_param_gesture("mode"));
  ASSERT_TRUE(engine_->set_param("mode", 2.0, Source::Ui));
  // The three texts are an empty one, one without params and one whose preset is null. None of
  // them may be filled in with defaults.
  for (std::string_view bad : {std::string_view(""), std::string_view(R"({"preset":"x"})"),
                               std::string_view(R"({"params":{},"preset":null})")}) {
    auto refused = engine_->restore_state(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_TRUE(refused.error().starts_with("saved state unreadable: ")) << refused.error();
  }
  // A refused restore has no side effects: the open gesture and its live
  // value are still there.
  EXPECT_EQ(engine_->current_state().params.at("cutoff"), 300.0);
  EXPECT_EQ(engine_->current_state().params.at("mode"), 2.0);
  EXPECT_FALSE(*engine_->begin_param_gesture("mode"));
  // The restore at the limit cleared the history, so this one step is the set of 300 made after
  // it. The mode value is still live and not counted.
  EXPECT_EQ(engine_->history().undo, 1u);
}

TEST_F(HostEngineTest, ParameterValuesAsJson) {
  ASSERT_TRUE(engine_->begin_param_gesture("cutoff"));
  ASSERT_TRUE(engine_->set_param("cutoff", 640.0, Source::Ui));
  // The live 640 of the open gesture is shown, although no command holds it yet. The result is a
  // plain map from key to value, without the preset name or the cables.
  EXPECT_EQ(engine_->state_json(),
            (nlohmann::json{{"cutoff", 640.0}, {"fixed", 5.0}, {"mode", 0.0}, {"on", 1.0}}));
}

}  // namespace
}  // namespace host
