/*
 * Sends the general plugin commands, from notes and cables to gestures, undo and presets, to a
 * live engine and compares the answers with what the engine then holds. A malformed required value
 * is refused with an invalid-params error, while a malformed optional one falls back to a default.
 * A refused command has to leave state, counters and history as they were. A gesture holds back
 * the commit of its parameter until it ends, either by param-end or by the release hook, which
 * takes a list of instance and key pairs.
 */
#include "host/vrel_engine_methods.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_engine.h"
#include "host/tests/vrel_fixture.h"

namespace host {
namespace {

using nlohmann::json;

using testing::Note;

// The fixture base is built before engine_, so the runtime and the registry exist when
// add_instance() registers the engine. The framework makes a new object per test, so no test sees
// another's history.
class VrelEngineMethodsTest : public ::testing::Test, protected testing::VrelFixture {
 protected:
  VrelEngineMethodsTest() : engine_(add_instance()) {}

  std::optional<Note> sent_note() { return testing::take_sent_note(*engine_); }

  std::shared_ptr<HostEngine> engine_;
};

TEST_F(VrelEngineMethodsTest, NoteNeedsAWholeNoteNumberBelow128) {
  // Parsed from text so that 60.0 stays a floating-point number: it is refused although its value
  // is whole. Entries pair with `plays` by index.
  const json parsed = json::parse(R"([127, 0, 128, -1, 60.5, "60", 60.0, null])");
  const std::vector<bool> plays = {true, true, false, false, false, false, false, false};
  for (std::size_t i = 0; i < plays.size(); ++i) {
    const auto answer = call("note", engine_, json{{"note", parsed[i]}});
    if (plays[i]) {
      EXPECT_EQ(answer, (json{{"ok", true}})) << parsed[i].dump();
      // Taking the note here empties the queue; otherwise the later refused cases would find it
      // and seem to have played.
      ASSERT_TRUE(sent_note());
    } else {
      EXPECT_EQ(answer, std::unexpected(invalid_params_error("note needs a note number 0 to 127"))) << parsed[i].dump();
      EXPECT_FALSE(sent_note()) << parsed[i].dump();
    }
  }
  EXPECT_EQ(call("note", engine_), std::unexpected(invalid_params_error("note needs a note number 0 to 127")));
}

TEST_F(VrelEngineMethodsTest, NoteVelocityAndOnSwitch) {
  struct Case {
    std::string params;  // beside "note": 60
    Note sent;
  };
  // Whole velocities from 0 up are clamped to 1 to 127, so 0 gives 1 and 200 gives 127. A negative
  // number, a floating-point 64.0 or a text counts as not given and plays at 100. A note-off keeps
  // its velocity, here 30.
  const std::vector<Case> cases = {
      {R"("velocity": 0)", {60, true, 1}},     {R"("velocity": 1)", {60, true, 1}},
      {R"("velocity": 126)", {60, true, 126}}, {R"("velocity": 127)", {60, true, 127}},
      {R"("velocity": 200)", {60, true, 127}}, {R"("velocity": 64.0)", {60, true, 100}},
      {R"("velocity": -5)", {60, true, 100}},  {R"("velocity": "90")", {60, true, 100}},
      {R"("on": true)", {60, true, 100}},      {R"("on": false, "velocity": 30)", {60, false, 30}},
      // Only a boolean switches a note off.
      {R"("on": 0)", {60, true, 100}},         {R"("on": "false")", {60, true, 100}},
      {R"("on": null)", {60, true, 100}},
  };
  for (const Case& c : cases) {
    json params = json::parse("{\"note\": 60, " + c.params + "}");
    ASSERT_EQ(call("note", engine_, params), (json{{"ok", true}})) << c.params;
    EXPECT_EQ(sent_note(), c.sent) << c.params;
  }
  ASSERT_TRUE(call("note", engine_, json{{"note", 60}}));
  EXPECT_EQ(sent_note(), (Note{60, true, 100}));
}

TEST_F(VrelEngineMethodsTest, JournalLimitIsAWholeNumberCappedAt200) {
  for (int i = 0; i < 230; ++i) {
    // The value runs from 1 to 100 and starts over, so it differs from the one before at each
    // step. With 230 changes made, an answer of 200 rows comes from the cap and not from a short
    // journal.
    ASSERT_TRUE(engine_->set_param("a_f_cutoff", (i % 100) + 1.0, Source::Ui));
  }
  struct Case {
    std::string limit;
    std::size_t rows;
  };
  // A limit of 0 is honoured and gives an empty list, while a negative, floating-point, text or
  // null limit gives the default of 50.
  const std::vector<Case> cases = {{"500", 200}, {"200", 200}, {"7", 7}, {"0", 0},   {"-5", 50},
                                   {"\"10\"", 50}, {"10.0", 50}, {"null", 50}};
  for (const Case& c : cases) {
    const auto answer = call("journal", engine_, json::parse("{\"limit\": " + c.limit + "}"));
    ASSERT_TRUE(answer) << c.limit;
    ASSERT_TRUE(answer->is_array()) << c.limit;
    EXPECT_EQ(answer->size(), c.rows) << c.limit;
  }
  const auto fallback = call("journal", engine_);
  ASSERT_TRUE(fallback);
  ASSERT_TRUE(fallback->is_array());
  EXPECT_EQ(fallback->size(), 50u);
  // Newest first.
  EXPECT_EQ((*fallback)[0]["seq"], engine_->revision());
}

TEST_F(VrelEngineMethodsTest, CableTagIsAWholeNumberUpTo255) {
  struct Case {
    std::string c;
    std::uint8_t sent;
  };
  // The tag is stored in eight bits, so 300 is capped to 255 instead of wrapping to 44. Whatever
  // is no whole number from 0 up becomes 0, and the cable is still made.
  const std::vector<Case> cases = {{"300", 255}, {"255", 255}, {"4", 4}, {"2.5", 0}, {"-1", 0}, {"\"9\"", 0},
                                   {"null", 0}};
  for (const Case& c : cases) {
    const auto answer =
        call("cable-connect", engine_, json::parse(R"({"from": "t:out", "to": "t:gate", "c": )" + c.c + "}"));
    ASSERT_TRUE(answer) << c.c << " " << answer.error().message();
    EXPECT_EQ((*answer)["seq"], engine_->revision());
    const std::vector<Cable> cables = engine_->current_state().cables;
    ASSERT_EQ(cables.size(), 1u) << c.c;
    EXPECT_EQ(cables[0].c, c.sent) << c.c;
    EXPECT_EQ((*answer)["state"], engine_->current_state().to_json_value());
    // Removes the cable again, so that the next case also finds exactly one.
    ASSERT_TRUE(call("cable-disconnect", engine_, json{{"from", "t:out"}, {"to", "t:gate"}}));
  }
  EXPECT_EQ(call("cable-connect", engine_, json{{"to", "t:gate"}}),
            std::unexpected(invalid_params_error("missing string param `from`")));
  EXPECT_EQ(call("cable-disconnect", engine_, json{{"from", "t:out"}}),
            std::unexpected(invalid_params_error("missing string param `to`")));
}

TEST_F(VrelEngineMethodsTest, ParamSetReadsTheKeyThenTheValue) {
  EXPECT_EQ(call("param-set", engine_, json{{"value", 3}}), std::unexpected(invalid_params_error("missing string param `key`")));
  EXPECT_EQ(call("param-set", engine_, json{{"key", "a_f_cutoff"}}),
            std::unexpected(invalid_params_error("missing numeric param `value`")));
  EXPECT_EQ(call("param-set", engine_, json{{"key", "nope"}, {"value", 1}}),
            std::unexpected(invalid_params_error("unknown param nope")));

  // A boolean passes as a number: true is stored as 1.0.
  const auto answer = call("param-set", engine_, json{{"key", "mod_wheel"}, {"value", true}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(engine_->current_state().params.at("mod_wheel"), 1.0);
  EXPECT_EQ(*answer, (json{{"seq", engine_->revision()},
                           {"revision", engine_->event_seq()},
                           {"state", engine_->current_state().to_json_value()}}));
}

TEST_F(VrelEngineMethodsTest, GesturesOpenOnceAndCommitTheirEnd) {
  EXPECT_EQ(call("param-begin", engine_, json{{"key", "a_f_cutoff"}}), (json{{"ok", true}, {"opened", true}}));
  // Beginning a gesture that is already open is no error; `opened` tells the caller that this call
  // did not start it.
  EXPECT_EQ(call("param-begin", engine_, json{{"key", "a_f_cutoff"}}), (json{{"ok", true}, {"opened", false}}));
  const std::size_t rows = engine_->history_length();
  // Inside the gesture nothing is committed: the answer is the current seq.
  const auto moved = call("param-set", engine_, json{{"key", "a_f_cutoff"}, {"value", 100}});
  ASSERT_TRUE(moved);
  EXPECT_EQ((*moved)["seq"], engine_->revision());
  EXPECT_EQ(engine_->history_length(), rows);
  // The end is what commits: one row and one undo step for the move inside the gesture.
  EXPECT_EQ(call("param-end", engine_, json{{"key", "a_f_cutoff"}}), (json{{"ok", true}}));
  EXPECT_EQ(engine_->history_length(), rows + 1);
  EXPECT_EQ(engine_->history().undo, 1u);
  EXPECT_EQ(call("param-begin", engine_, json{{"key", "nope"}}), std::unexpected(invalid_params_error("unknown param nope")));
  EXPECT_EQ(call("param-end", engine_, json{{"key", "nope"}}), std::unexpected(invalid_params_error("unknown param nope")));
}

TEST_F(VrelEngineMethodsTest, UndoAndRedoAnswerStateAndHistoryOrAVrelError) {
  // An empty stack answers with the Vrel kind, not with the invalid-params kind that malformed
  // requests get.
  EXPECT_EQ(call("undo", engine_),
            std::unexpected(vrel::RouteError{vrel::RouteErrorKind::Vrel, "no command in undo stack"}));
  EXPECT_EQ(call("redo", engine_),
            std::unexpected(vrel::RouteError{vrel::RouteErrorKind::Vrel, "no command in redo stack"}));
  ASSERT_TRUE(call("param-set", engine_, json{{"key", "a_f_cutoff"}, {"value", 10}}));
  const auto undone = call("undo", engine_);
  ASSERT_TRUE(undone);
  // 64 is the cutoff's value before the set, so undo goes back to it and redo returns to 10.
  EXPECT_EQ((*undone)["state"]["params"]["a_f_cutoff"], 64.0);
  EXPECT_EQ((*undone)["history"], (json{{"undo", 0}, {"redo", 1}}));
  const auto redone = call("redo", engine_);
  ASSERT_TRUE(redone);
  EXPECT_EQ((*redone)["state"]["params"]["a_f_cutoff"], 10.0);
  EXPECT_EQ((*redone)["history"], (json{{"undo", 1}, {"redo", 0}}));
}

TEST_F(VrelEngineMethodsTest, HelloAndStateAnswerTheSame) {
  const auto hello = call("hello", engine_);
  ASSERT_TRUE(hello);
  EXPECT_EQ((*hello)["instance"], engine_->instance_id());
  EXPECT_EQ((*hello)["vrelPort"], kPort);
  // Nothing changes between the two calls, so the answers can be compared whole.
  EXPECT_EQ(call("state", engine_), hello);
}

TEST_F(VrelEngineMethodsTest, DocGetAndPresetLoad) {
  ASSERT_TRUE(engine_->apply_doc({}, json{{"v", 1}}, "doc", Source::Ui));
  // `revision` in the answer is the engine's event_seq(), not its revision().
  EXPECT_EQ(call("doc-get", engine_), (json{{"doc", {{"v", 1}}}, {"revision", engine_->event_seq()}}));
  EXPECT_EQ(call("preset-load", engine_), std::unexpected(invalid_params_error("missing string param `name`")));
  EXPECT_EQ(call("preset-load", engine_, json{{"name", "Nothing"}}),
            std::unexpected(invalid_params_error("no preset named Nothing")));
}

// A refused command leaves everything as it was: the state, the seq, the
// state revision and the history.
TEST_F(VrelEngineMethodsTest, RefusedCommandsChangeNothing) {
  // An instance whose undo list is empty, but not its history: a restored
  // state cannot be undone.
  auto restored = add_instance();
  PluginState state = restored->current_state();
  state.params["a_f_cutoff"] = 3.0;
  ASSERT_TRUE(restored->replace_state(state));
  ASSERT_TRUE(call("param-set", engine_, json{{"key", "a_f_cutoff"}, {"value", 10}}));
  // The cable goes to t:note, so the disconnect from t:gate below names an existing input that has
  // no cable.
  ASSERT_TRUE(call("cable-connect", engine_, json{{"from", "t:out"}, {"to", "t:note"}}));

  struct Case {
    std::shared_ptr<HostEngine> engine;
    std::string method;
    json params;
  };
  // Relies on the setup above: the restored instance has nothing to undo, and engine_ has steps to
  // undo but none to redo.
  const std::vector<Case> cases = {
      {restored, "undo", json::object()},
      {engine_, "redo", json::object()},
      {engine_, "cable-connect", json{{"from", "t:out"}, {"to", "nowhere"}}},
      {engine_, "cable-disconnect", json{{"from", "t:out"}, {"to", "t:gate"}}},
      {engine_, "param-set", json{{"key", "nope"}, {"value", 1}}},
      {engine_, "preset-load", json{{"name", "Nothing"}}},
  };
  for (const Case& c : cases) {
    const json before = c.engine->current_state().to_json_value();
    const std::uint64_t seq = c.engine->revision();
    const std::uint64_t revision = c.engine->event_seq();
    const History history = c.engine->history();
    const std::size_t rows = c.engine->history_length();
    EXPECT_FALSE(call(c.method, c.engine, c.params)) << c.method << " " << c.params.dump();
    EXPECT_EQ(c.engine->current_state().to_json_value(), before) << c.method;
    EXPECT_EQ(c.engine->revision(), seq) << c.method;
    EXPECT_EQ(c.engine->event_seq(), revision) << c.method;
    EXPECT_EQ(c.engine->history(), history) << c.method;
    EXPECT_EQ(c.engine->history_length(), rows) << c.method;
  }
}

TEST_F(VrelEngineMethodsTest, ReleasedGesturesAreCommittedAndProductGesturesHandedOn) {
  auto other = add_instance();
  ASSERT_TRUE(engine_->begin_param_gesture("a_f_cutoff"));
  ASSERT_TRUE(engine_->set_param("a_f_cutoff", 100.0, Source::Ui));
  ASSERT_TRUE(other->begin_param_gesture("b_f_cutoff"));
  ASSERT_TRUE(other->set_param("b_f_cutoff", 30.0, Source::Ui));
  const std::size_t rows = engine_->history_length();

  const vrel::ReleaseHook hook = make_release_hook(registry_);
  // The pairs mix two open gestures with a key that adds no row (~group), an instance id that is
  // not registered (01gone) and an unknown key (nope). b_f_cutoff comes last, so it closes only if
  // the pairs before it did not end the loop.
  hook({{engine_->instance_id(), "a_f_cutoff"},
        {engine_->instance_id(), "~group"},
        {"01gone", "a_f_cutoff"},
        {other->instance_id(), "nope"},
        {other->instance_id(), "b_f_cutoff"}});

  EXPECT_EQ(engine_->history_length(), rows + 1);
  EXPECT_EQ(engine_->history().undo, 1u);
  // The row spans the whole gesture: `prev` is the value from before it began, 64, and `value` the
  // last one set, 100.
  EXPECT_EQ(engine_->applied_commands().back().entry.payload,
            (json{{"key", "a_f_cutoff"}, {"prev", 64.0}, {"value", 100.0}}));
  // The gesture is closed: a new one opens.
  EXPECT_TRUE(*engine_->begin_param_gesture("a_f_cutoff"));
  // An unknown key is dropped and the pairs after it still close.
  EXPECT_EQ(other->history().undo, 1u);
  // The dereferenced result is true when this call opened the gesture; false would mean the
  // released one was still open.
  EXPECT_TRUE(*other->begin_param_gesture("b_f_cutoff"));
}

}  // namespace
}  // namespace host
