#include "host/midi_learn.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "host/host_engine.h"
#include "host/session_commands.h"
#include "host/tests/learn_product.h"

namespace host {
namespace {

using host::testing::learn_row;
using host::testing::LearnProduct;

BlockEvent block_controller(std::uint8_t cc, std::uint8_t value) {
  return BlockEvent{static_cast<std::uint8_t>(BlockEventKind::Controller), cc, value, 0, 0};
}

BlockEvent bend(std::uint16_t value) {
  return BlockEvent{static_cast<std::uint8_t>(BlockEventKind::PitchBend), 0, static_cast<std::uint8_t>(value & 0xFF),
                    static_cast<std::uint8_t>(value >> 8), 0};
}

BlockEvent pressure(std::uint8_t value) {
  return BlockEvent{static_cast<std::uint8_t>(BlockEventKind::ChannelPressure), value, 0, 0, 0};
}

class MidiLearnTest : public ::testing::Test {
 protected:
  MidiLearnTest() : engine_(HostEngine::create(product_.descriptor, PluginFormat::Vst3, {})) {}

  nlohmann::json call(std::string_view method, const nlohmann::json& params = nlohmann::json::object()) {
    auto reply = handle_session_command(*engine_, method, params);
    EXPECT_TRUE(reply) << method;
    return reply ? *reply : nlohmann::json();
  }

  double value_of(std::uint32_t id) { return engine_->param_values()->value(id); }

  LearnProduct product_;
  std::shared_ptr<HostEngine> engine_;
};

TEST_F(MidiLearnTest, ArmedLearnBindsTheControllerAndMovesTheParameterAtOnce) {
  EXPECT_EQ(call("learn-start", {{"key", "a_f_cutoff"}}), (nlohmann::json{{"pending", "a_f_cutoff"}}));
  EXPECT_EQ(apply_midi_learn(*engine_, block_controller(7, 64)), LearnOutcome::Applied);
  EXPECT_NEAR(value_of(0), 64.0, 1e-9);
  EXPECT_EQ(call("session-get"), (nlohmann::json{{"editor", nullptr},
                                                 {"learn", {{{"cc", 7}, {"key", "a_f_cutoff"}}}},
                                                 {"pending", nullptr}}));

  // From now on the controller moves its parameter; the host side hears of
  // it on the next state read.
  EXPECT_EQ(apply_midi_learn(*engine_, block_controller(7, 127)), LearnOutcome::Applied);
  EXPECT_EQ(value_of(0), 127.0);
  EXPECT_EQ(engine_->current_state().params.at("a_f_cutoff"), 127.0);
  // A value byte above 127 counts as 127.
  EXPECT_EQ(apply_midi_learn(*engine_, block_controller(7, 0)), LearnOutcome::Applied);
  EXPECT_EQ(apply_midi_learn(*engine_, block_controller(7, 200)), LearnOutcome::Applied);
  EXPECT_EQ(value_of(0), 127.0);
}

TEST_F(MidiLearnTest, ArmedLearnWaitsForALearnableController) {
  call("learn-start", {{"key", "a_f_cutoff"}});
  for (std::uint8_t cc : {64, 0, 123, 32}) {
    EXPECT_EQ(apply_midi_learn(*engine_, block_controller(cc, 100)), LearnOutcome::Passed) << int(cc);
  }
  EXPECT_EQ(apply_midi_learn(*engine_, BlockEvent{0, 60, 100, 0, 0}), LearnOutcome::Passed);  // a note
  EXPECT_EQ(call("session-get")["pending"], "a_f_cutoff");
  EXPECT_EQ(value_of(0), 64.0);

  // The mod wheel is learnable too, and its learn wins over its default.
  EXPECT_EQ(apply_midi_learn(*engine_, block_controller(1, 127)), LearnOutcome::Applied);
  EXPECT_EQ(value_of(0), 127.0);
  EXPECT_EQ(value_of(1), 0.0);
  EXPECT_EQ(call("session-get")["learn"], (nlohmann::json{{{"cc", 1}, {"key", "a_f_cutoff"}}}));
}

TEST_F(MidiLearnTest, LearningAKeyAgainMovesItToTheNewController) {
  call("learn-start", {{"key", "a_f_cutoff"}});
  ASSERT_EQ(apply_midi_learn(*engine_, block_controller(7, 1)), LearnOutcome::Applied);
  call("learn-start", {{"key", "b_f_cutoff"}});
  ASSERT_EQ(apply_midi_learn(*engine_, block_controller(8, 1)), LearnOutcome::Applied);
  call("learn-start", {{"key", "a_f_cutoff"}});
  ASSERT_EQ(apply_midi_learn(*engine_, block_controller(9, 1)), LearnOutcome::Applied);
  EXPECT_EQ(call("session-get")["learn"],
            (nlohmann::json{{{"cc", 8}, {"key", "b_f_cutoff"}}, {{"cc", 9}, {"key", "a_f_cutoff"}}}));
  EXPECT_EQ(apply_midi_learn(*engine_, block_controller(7, 1)), LearnOutcome::Passed);
}

TEST_F(MidiLearnTest, BusyStoreLetsTheEventPass) {
  call("learn-start", {{"key", "a_f_cutoff"}});
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    auto entries = SessionStore::process().lock();
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  // The audio thread does not wait: the caller keeps the events for a
  // later block and the learn stays armed.
  EXPECT_EQ(apply_midi_learn(*engine_, block_controller(7, 100)), LearnOutcome::Busy);
  EXPECT_EQ(apply_midi_learn(*engine_, bend(16383)), LearnOutcome::Busy);
  release.set_value();
  holder.join();
  EXPECT_EQ(value_of(0), 64.0);
  EXPECT_EQ(call("session-get")["pending"], "a_f_cutoff");
  EXPECT_EQ(apply_midi_learn(*engine_, block_controller(7, 100)), LearnOutcome::Applied);
}

TEST_F(MidiLearnTest, LearnMapTravelsWithTheSavedStateToAnotherInstance) {
  call("learn-start", {{"key", "b_f_cutoff"}});
  ASSERT_EQ(apply_midi_learn(*engine_, block_controller(7, 0)), LearnOutcome::Applied);
  call("session-set", {{"editor", {{"tab", "fx"}}}});
  const auto bytes = save_state_with_session(engine_->instance_id(), engine_->current_state());
  ASSERT_TRUE(bytes);

  auto other = HostEngine::create(product_.descriptor, PluginFormat::Vst3, {});
  ASSERT_TRUE(other->restore_state(*bytes));
  EXPECT_EQ(apply_midi_learn(*other, block_controller(7, 127)), LearnOutcome::Applied);
  EXPECT_EQ(other->param_values()->value(4), 127.0);
  const auto session = handle_session_command(*other, "session-get", nlohmann::json::object());
  ASSERT_TRUE(session);
  EXPECT_EQ(session->at("editor"), (nlohmann::json{{"tab", "fx"}}));
}

TEST(MidiLearnMapping, NeverLearnedControllers) {
  const std::vector<ParamDesc> full = LearnProduct().rows;
  const std::vector<ParamDesc> pitch_bend_only = {learn_row(0, "pitch_bend", -1.0, 1.0, 0.0),
                                                  learn_row(1, "pressure", 0.0, 1.0, 0.0)};
  const std::vector<ParamDesc> wheel_only = {learn_row(0, "mod_wheel", 0.0, 1.0, 0.0)};
  const std::vector<ParamDesc> none = {learn_row(0, "a_f_cutoff", 0.0, 1.0, 0.0)};
  const struct {
    const char* name;
    const std::vector<ParamDesc>& rows;
    BlockEvent event;
    std::optional<LearnTarget> target;
  } cases[] = {
      {"mod wheel", full, block_controller(1, 127), LearnTarget{1, 1.0}},
      {"unbound controller", full, block_controller(7, 127), std::nullopt},
      {"sustain", full, block_controller(64, 127), std::nullopt},
      {"mod wheel without its row", none, block_controller(1, 127), std::nullopt},
      {"bend centre", full, bend(8192), LearnTarget{2, 8192.0 / 16383.0}},
      {"bend beyond 14 bits", full, bend(0xFFFF), LearnTarget{2, 1.0}},
      {"bend falls back to pitch_bend", pitch_bend_only, bend(0), LearnTarget{0, 0.0}},
      {"bend without a row", none, bend(100), std::nullopt},
      {"aftertouch", full, pressure(127), LearnTarget{3, 1.0}},
      {"pressure row", pitch_bend_only, pressure(200), LearnTarget{1, 1.0}},
      {"pressure moves the wheel last", wheel_only, pressure(0), LearnTarget{0, 0.0}},
      {"note on", full, BlockEvent{0, 60, 100, 0, 0}, std::nullopt},
      {"all notes off", full, BlockEvent{2, 0, 0, 0, 0}, std::nullopt},
      {"unknown kind", full, BlockEvent{9, 1, 127, 0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionEntry entry;
    EXPECT_EQ(map_learn_event(entry, c.rows, c.event), c.target);
  }
}

TEST(MidiLearnMapping, KeysThatNameNoParameter) {
  const std::vector<ParamDesc> rows = LearnProduct().rows;
  SessionEntry entry;
  entry.learn[7] = LearnSlot{true, "gone"};
  entry.learn[1] = LearnSlot{true, "gone"};
  // A binding to a parameter that no longer exists moves nothing, and the
  // mod wheel falls back to its default.
  EXPECT_EQ(map_learn_event(entry, rows, block_controller(7, 127)), std::nullopt);
  EXPECT_EQ(map_learn_event(entry, rows, block_controller(1, 127)), (LearnTarget{1, 1.0}));

  // A pending key without a row ends the learn and binds nothing.
  entry.set_pending("also_gone");
  EXPECT_EQ(map_learn_event(entry, rows, block_controller(20, 127)), std::nullopt);
  EXPECT_FALSE(entry.learn_pending);
  EXPECT_FALSE(entry.learn[20].bound);
}

}  // namespace
}  // namespace host
