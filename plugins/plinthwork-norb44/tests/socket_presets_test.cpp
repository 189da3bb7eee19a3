// The module's own instance reached by the editor's socket methods: its
// built-in preset loads by name, with the history handlers entered as the
// socket's start enters them, and every reading of its state counts the
// voices it sounds.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/history_commands.h"
#include "host/host_engine.h"
#include "host/tests/memory_stream.h"
#include "host/tests/vrel_fixture.h"
#include "host/vst3_abi.h"
#include "host/vst3_component.h"
#include "host/vst3_internal.h"
#include "host/vst3_shell.h"
#include "plugins/plinthwork-norb44/definition.h"

namespace norb44 {
namespace {

using nlohmann::json;

class SocketPresetsTest : public ::testing::Test, protected host::testing::VrelFixture {
 protected:
  SocketPresetsTest() : unknown_(host::vst3::create_component(definition())) {
    host::register_history_handlers(*product_handlers_);
    engine_ = host::vst3::instance_engine(unknown_);
    registry_->register_(engine_);
  }
  ~SocketPresetsTest() override {
    registry_->release(engine_->instance_id());
    engine_.reset();
    unknown_->vtbl->release(unknown_);
  }

  vst::FUnknown* unknown_;
  std::shared_ptr<host::HostEngine> engine_;
};

TEST_F(SocketPresetsTest, TheBuiltInPresetLoadsByNameThroughTheNamespace) {
  ASSERT_FALSE(engine_->state_ext_enabled());
  const std::string key = "a_f_cutoff";
  const double shipped = engine_->current_state().params.at(key);
  ASSERT_TRUE(engine_->set_param(key, shipped / 2, host::Source::Ui));
  ASSERT_TRUE(engine_->set_param("a_level", 0.1, host::Source::Ui));

  const auto loaded = call_namespace("preset-load", engine_, json{{"name", "As exported"}});
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ((*loaded)["seq"], engine_->revision());
  EXPECT_EQ((*loaded)["state"]["preset"], "As exported");
  EXPECT_DOUBLE_EQ(engine_->current_state().params.at(key), shipped);
  EXPECT_DOUBLE_EQ(engine_->current_state().params.at("a_level"), 0.8);

  // The plug-in's own settings are the user's: a preset leaves them.
  ASSERT_TRUE(engine_->set_param("service.midi", 0.0, host::Source::Ui));
  ASSERT_TRUE(engine_->set_param("service.trim", 0.5, host::Source::Ui));
  ASSERT_EQ(engine_->current_state().params.at("service.midi"), 0.0);
  ASSERT_TRUE(call_namespace("preset-load", engine_, json{{"name", "As exported"}}));
  EXPECT_EQ(engine_->current_state().params.at("service.midi"), 0.0);
  EXPECT_EQ(engine_->current_state().params.at("service.trim"), 0.5);
  EXPECT_DOUBLE_EQ(engine_->current_state().params.at("a_level"), 0.8);

  // A name the module does not ship is the engine's refusal, not an
  // unknown method.
  EXPECT_EQ(call_namespace("preset-load", engine_, json{{"name", "Nope"}}),
            std::unexpected(vrel::RouteError{vrel::RouteErrorKind::InvalidParams, "no preset named Nope"}));
}

// The shipped instance as a host plays it: its own audio object renders
// each block, the keys coming from the editor's keyboard.
class VoiceReportTest : public ::testing::Test, protected host::testing::VrelFixture {
 protected:
  static constexpr std::int32_t kFrames = 256;
  static constexpr double kRate = 48000.0;

  VoiceReportTest() : component_(definition()) {
    vst::ProcessSetup setup{0, vst::kSample32, kFrames, kRate};
    EXPECT_EQ(component_.setup_processing(&setup), vst::kResultOk);
    EXPECT_EQ(component_.set_active(true), vst::kResultOk);
    registry_->register_(component_.engine);
    channels_ = {left_.data(), right_.data()};
    bus_ = {2, 0, channels_.data()};
    data_.symbolic_sample_size = vst::kSample32;
    data_.num_samples = kFrames;
    data_.num_outputs = 1;
    data_.outputs = &bus_;
  }
  ~VoiceReportTest() override {
    registry_->release(component_.engine->instance_id());
    (void)component_.set_active(false);
  }

  void play(double seconds) {
    for (double t = 0.0; t < seconds; t += kFrames / kRate) ASSERT_EQ(component_.process(&data_), vst::kResultOk);
  }
  void keys(std::span<const std::uint8_t> notes, bool down) {
    for (const std::uint8_t note : notes) ASSERT_TRUE(component_.engine->send_note(note, down, 100));
  }

  // voices_active as the socket's state, its hello and the host's saved
  // state each read it.
  struct Readings {
    nlohmann::json state;
    nlohmann::json hello;
    nlohmann::json saved;
  };
  Readings readings() {
    Readings r;
    const auto state = call("state", component_.engine);
    const auto hello = call("hello", component_.engine);
    EXPECT_TRUE(state && hello);
    if (state) r.state = (*state)["state"]["params"]["voices_active"];
    if (hello) r.hello = (*hello)["state"]["params"]["voices_active"];
    host::testing::MemoryStream saved;
    EXPECT_EQ(component_.get_state(saved.as_stream()), vst::kResultOk);
    r.saved = nlohmann::json::parse(saved.written)["params"]["voices_active"];
    return r;
  }
  void expect_voices(double count) {
    const Readings r = readings();
    EXPECT_EQ(r.state, count);
    EXPECT_EQ(r.hello, count);
    EXPECT_EQ(r.saved, count);
  }

  host::vst3::Vst3Component component_;
  std::array<float, kFrames> left_{};
  std::array<float, kFrames> right_{};
  std::array<void*, 2> channels_{};
  vst::AudioBusBuffers bus_{};
  vst::ProcessData data_{};
};

TEST_F(VoiceReportTest, EveryReadingCountsTheKeysDownAndTheReleasesRinging) {
  // One voice a key: part A alone.
  ASSERT_TRUE(component_.engine->set_param("mode", 0.0, host::Source::Ui));
  const std::array<std::uint8_t, 6> chord = {48, 52, 55, 60, 64, 67};
  play(0.05);
  expect_voices(0.0);

  keys(chord, true);
  play(0.25);
  expect_voices(6.0);

  // Set from the panel, the value is no undo step and the count shows over
  // it.
  const std::uint64_t undo_before = component_.engine->history().undo;
  const auto set = call("param-set", component_.engine, {{"key", "voices_active"}, {"value", 2}});
  ASSERT_TRUE(set);
  EXPECT_EQ((*set)["state"]["params"]["voices_active"], 6.0);
  EXPECT_EQ(component_.engine->history().undo, undo_before);
  expect_voices(6.0);

  // Let go, the releases still ring for a moment, then nothing sounds.
  keys(chord, false);
  play(0.02);
  expect_voices(6.0);
  play(3.0);
  expect_voices(0.0);
}

}  // namespace
}  // namespace norb44
