// The audio object against an engine double that logs every call and
// renders what the test asks for.

#include "plugins/plinthwork-norb44/plugin_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/poison_mutex.h"
#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/models/norb44/layer/norb44_material.h"
#include "engine/src/models/norb44/layer/tests/material_files.h"
#include "engine/src/models/norb44/norb44.h"
#include "engine/src/sound/sound_entry.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "host/host_engine.h"
#include "host/param_desc.h"
#include "plugins/plinthwork-norb44/exported_records.h"
#include "plugins/plinthwork-norb44/params.h"
#include "plugins/plinthwork-norb44/tests/forwarding_engine.h"

namespace norb44 {
namespace {

struct EngineLog {
  std::vector<std::string> calls;
  std::vector<nlohmann::json> commands;
  // What each render gives: `left` repeated, and its negation on the right
  // for a stereo model (a mono model's channel goes to both).
  float left = 0.0f;
  bool stereo = false;
  std::string status = "{}";
  std::optional<std::int64_t> step;
  std::vector<std::optional<engine::HostClock>> clocks;
  // Whether the engine says its "sound" feature is on.
  bool sound_feature = false;
  std::vector<engine::PreparedSoundRef> records;
  // The voices the engine says are sounding.
  std::uint64_t voices = 3;
  // Whether a voice asked for tables not built yet.
  bool waves_wanted = false;
  // The worker's rounds of the drain, counted on the worker.
  std::shared_ptr<std::atomic<int>> drains = std::make_shared<std::atomic<int>>(0);
};

class RecordingEngine final : public EnginePort {
 public:
  explicit RecordingEngine(EngineLog& log) : log_(log) {}
  bool feature_enabled(std::string_view name) const override { return log_.sound_feature && name == "sound"; }
  engine::PreparedSoundRef take_sound_record(engine::PreparedSoundRef record) override {
    log_.calls.push_back("sound record");
    log_.records.push_back(record);
    return record;
  }
  // Logged as the JSON request the same command makes.
  void apply_command(const engine::DocumentCommand& command, std::string_view participant) override {
    log_.commands.push_back(engine::command_request_json(command, participant));
  }
  std::function<void()> journal_drain() const override {
    return [drains = log_.drains] { ++*drains; };
  }
  void set_velocity(double v) override { log_.calls.push_back("velocity " + std::to_string(v)); }
  void note_on(double note, double, bool accent) override {
    log_.calls.push_back("on " + std::to_string(static_cast<int>(note)) + (accent ? " accent" : ""));
  }
  void note_off(double note) override { log_.calls.push_back("off " + std::to_string(static_cast<int>(note))); }
  void all_notes_off() override { log_.calls.push_back("all off"); }
  bool has_sequencer() const override { return false; }
  double reference_note() const override { return 60.0; }
  void start_sequencer(double) override { log_.calls.push_back("start"); }
  void stop_sequencer() override { log_.calls.push_back("stop"); }
  void rewind_sequencer() override { log_.calls.push_back("rewind"); }
  void set_host_clock(std::optional<engine::HostClock> clock) override { log_.clocks.push_back(clock); }
  void render(std::span<float> left, std::span<float> right) override {
    log_.calls.push_back("render " + std::to_string(left.size()));
    std::fill(left.begin(), left.end(), log_.left);
    std::fill(right.begin(), right.end(), log_.stereo ? -log_.left : log_.left);
  }
  std::uint64_t active_voices() const override { return log_.voices; }
  bool waves_wanted() const override { return log_.waves_wanted; }
  std::string status_json() override { return log_.status; }
  std::optional<std::int64_t> sequencer_step() const override { return log_.step; }

 private:
  EngineLog& log_;
};

// The host's values as a new object starts from, with overrides by key.
class TestValues final : public host::ParamValues {
 public:
  TestValues() : values_(initial_param_values(default_instrument_document().controls)) {}
  void set(std::string_view key, double v) {
    const host::ParamDesc* row = host::find_param_row(params(), key);
    ASSERT_NE(row, nullptr) << key;
    values_[row->id] = v;
  }
  double value(std::uint32_t index) const override { return index < values_.size() ? values_[index] : 0.0; }

 private:
  std::vector<double> values_;
};

class TestFeedback final : public host::HostFeedback {
 public:
  void set_meter(float, float out) override { meter = out; }
  void push_recent(std::span<const float> samples) override { recent.assign(samples.begin(), samples.end()); }
  void set_step(std::int32_t s) override { steps.push_back(s); }
  void set_seq_flag(std::uint8_t) override {}
  void set_voices(std::uint32_t count) override { voices = count; }
  float meter = -1.0f;
  std::vector<float> recent;
  std::vector<std::int32_t> steps;
  std::uint32_t voices = 0;
};

class PluginAudioTest : public ::testing::Test {
 protected:
  PluginAudioTest() : audio_(std::make_unique<RecordingEngine>(log_), 48000.0) {
    context_.values = values_;
    context_.feedback = feedback_;
  }

  // One block of `frames` with the events; the outputs start as 9s.
  void run(std::size_t frames, std::vector<host::BlockEvent> events = {}) {
    left_.assign(frames, 9.0f);
    right_.assign(frames, 9.0f);
    host::AudioBlock block;
    block.output_left = left_;
    block.output_right = right_;
    block.events = events;
    block.frames = frames;
    audio_.process(context_, block);
  }

  std::vector<nlohmann::json> commands_of(std::string_view type) const {
    std::vector<nlohmann::json> found;
    for (const auto& c : log_.commands) {
      if (c["type"] == type) found.push_back(c);
    }
    return found;
  }

  static host::BlockEvent event(host::BlockEventKind kind, std::uint8_t note, std::uint8_t velocity,
                                std::uint32_t offset) {
    return host::BlockEvent{static_cast<std::uint8_t>(kind), note, velocity, 0, offset};
  }

  EngineLog log_;
  std::shared_ptr<TestValues> values_ = std::make_shared<TestValues>();
  std::shared_ptr<TestFeedback> feedback_ = std::make_shared<TestFeedback>();
  host::AudioContext context_;
  PluginAudio audio_;
  std::vector<float> left_;
  std::vector<float> right_;
};

using Kind = host::BlockEventKind;

TEST_F(PluginAudioTest, ConstructionSendsTheDefaultControlsAsTheExport) {
  ASSERT_EQ(log_.commands.size(), 1u);
  EXPECT_EQ(log_.commands[0], nlohmann::json::parse(R"({"type": "panel.set",
      "payload": {"key": "voices_active", "value": 0}, "participant": {"kind": "User", "id": "export"}})"));
  // Unchanged host values send nothing more.
  run(16);
  EXPECT_EQ(log_.commands.size(), 1u);
}

TEST_F(PluginAudioTest, SubBlocksEndAtEventOffsets) {
  run(128, {event(Kind::NoteOn, 60, 100, 0), event(Kind::NoteOff, 60, 0, 64)});
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"velocity " + std::to_string(100 / 127.0), "on 60", "render 64",
                                                  "off 60", "render 64"}));
  log_.calls.clear();
  run(32);
  EXPECT_EQ(log_.calls, std::vector<std::string>{"render 32"});
  log_.calls.clear();
  // Past the end: after the last frame. Zero frames: nothing at all.
  run(32, {event(Kind::AllNotesOff, 0, 0, 500)});
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"render 32", "all off"}));
  log_.calls.clear();
  run(0, {event(Kind::NoteOff, 60, 0, 0)});
  EXPECT_TRUE(log_.calls.empty());
}

TEST_F(PluginAudioTest, NoteVelocitiesAccentsAndTheMidiSwitch) {
  run(8, {event(Kind::NoteOn, 61, 0, 0), event(Kind::NoteOn, 62, 101, 0), event(Kind::NoteOn, 63, 100, 0)});
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"off 61", "velocity " + std::to_string(101 / 127.0),
                                                  "on 62 accent", "velocity " + std::to_string(100 / 127.0),
                                                  "on 63", "render 8"}));
  log_.calls.clear();
  values_->set("service.midi", 0.0);
  run(8, {event(Kind::NoteOn, 64, 90, 0), event(Kind::NoteOff, 62, 0, 0)});
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"off 62", "render 8"}));
}

TEST_F(PluginAudioTest, TrimScalesBothChannelsAndMonoIsCopied) {
  struct Case {
    double trim;
    bool stereo;
    float left;
    float right;
  };
  for (const Case& c : {Case{0.5, false, 0.4f, 0.4f}, Case{1.7, false, 0.8f, 0.8f}, Case{0.5, true, 0.4f, -0.4f},
                        Case{-1.0, false, 0.0f, 0.0f}}) {
    SCOPED_TRACE(c.trim);
    log_.left = 0.8f;
    log_.stereo = c.stereo;
    values_->set("service.trim", c.trim);
    run(16);
    EXPECT_EQ(left_, std::vector<float>(16, c.left));
    EXPECT_EQ(right_, std::vector<float>(16, c.right));
    EXPECT_FLOAT_EQ(feedback_->meter, std::abs(c.left));
  }
  EXPECT_EQ(audio_.trim(), 0.0);
}

// The host's own values count their changes, and a block that finds none
// reads no row: each change still reaches the next block, also when a new
// list of values takes the old one's place.
TEST_F(PluginAudioTest, SharedValuesReachTheBlockAfterEachChange) {
  const std::span<const host::ParamDesc> rows = params();
  const host::ParamDesc* trim = host::find_param_row(rows, "service.trim");
  ASSERT_NE(trim, nullptr);
  const std::vector<double> initial = initial_param_values(default_instrument_document().controls);
  const auto fresh = [&] {
    auto shared = std::make_shared<host::SharedParamValues>(rows.size());
    for (std::size_t i = 0; i < initial.size(); ++i) shared->store(i, initial[i]);
    return shared;
  };
  auto shared = fresh();
  context_.values = shared;
  log_.left = 0.8f;
  for (const double t : {0.5, 0.25, 0.25, 1.0}) {
    SCOPED_TRACE(t);
    shared->store(trim->id, t);
    run(8);
    EXPECT_EQ(left_, std::vector<float>(8, 0.8f * static_cast<float>(t)));
    run(8);
    EXPECT_EQ(left_, std::vector<float>(8, 0.8f * static_cast<float>(t)));
  }
  // A new list in the old one's place, holding another trim from the start.
  shared.reset();
  context_.values = nullptr;
  auto replaced = std::make_shared<host::SharedParamValues>(rows.size());
  for (std::size_t i = 0; i < initial.size(); ++i) replaced->store(i, i == trim->id ? 0.5 : initial[i]);
  context_.values = replaced;
  run(8);
  EXPECT_EQ(left_, std::vector<float>(8, 0.4f));
  EXPECT_NE(replaced->revision(), 0u);
}

// The host's own list marks the rows stored since the last block, and only
// those are compared: driven alike, an object reading it sends the engine
// exactly what one comparing every row each block sends, whether one row
// moves or many, a row moves back and forth or is stored unchanged, in
// either word of the marks.
TEST_F(PluginAudioTest, MarkedRowsSendWhatComparingEveryRowSends) {
  const std::span<const host::ParamDesc> rows = params();
  const std::vector<double> initial = initial_param_values(default_instrument_document().controls);
  ASSERT_GT(rows.size(), 64u);
  auto shared = std::make_shared<host::SharedParamValues>(rows.size());
  for (std::size_t i = 0; i < initial.size(); ++i) shared->store(i, initial[i]);
  context_.values = shared;
  EngineLog every_log;
  PluginAudio every(std::make_unique<RecordingEngine>(every_log), 48000.0);
  const auto every_values = std::make_shared<TestValues>();
  host::AudioContext every_context;
  every_context.values = every_values;
  every_context.feedback = feedback_;

  std::mt19937 random(44);
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  std::uniform_int_distribution<std::size_t> any_row(0, rows.size() - 1);
  std::uniform_real_distribution<double> any_share(0.0, 1.0);
  const auto move = [&](std::size_t i) {
    const double v = host::param_clamp(rows[i], rows[i].min + any_share(random) * (rows[i].max - rows[i].min));
    shared->store(rows[i].id, v);
    every_values->set(rows[i].key, v);
  };
  for (int block = 0; block < 400; ++block) {
    SCOPED_TRACE(block);
    if (block < 60) {
      // Every row once, a few a block.
      for (std::size_t k = static_cast<std::size_t>(block) * 3; k < order.size() && k < static_cast<std::size_t>(block) * 3 + 3; ++k)
        move(order[k]);
    } else if (block % 7 == 0) {
      for (int k = 0; k < 20; ++k) move(any_row(random));
    } else if (block % 5 == 0) {
      // Stored again as it stands.
      const std::size_t i = any_row(random);
      shared->store(rows[i].id, shared->value(rows[i].id));
    } else {
      move(block % 2 == 0 ? rows.size() - 1 : any_row(random));
    }
    log_.commands.clear();
    every_log.commands.clear();
    run(16);
    left_.assign(16, 0.0f);
    right_.assign(16, 0.0f);
    host::AudioBlock every_block;
    every_block.output_left = left_;
    every_block.output_right = right_;
    every_block.frames = 16;
    every.process(every_context, every_block);
    ASSERT_EQ(log_.commands, every_log.commands);
  }
  EXPECT_EQ(audio_.trim(), every.trim());
}

TEST_F(PluginAudioTest, NanLeavesThePeak) {
  log_.left = std::numeric_limits<float>::quiet_NaN();
  run(4);
  EXPECT_TRUE(std::isnan(right_[0]));
  EXPECT_EQ(feedback_->meter, 0.0f);
  EXPECT_EQ(feedback_->voices, 3u);
  EXPECT_EQ(feedback_->recent.size(), 4u);
}

TEST_F(PluginAudioTest, ServiceAgeSendsTheVintageWithTheClassSeed) {
  values_->set("service.age", 0.4);
  run(8);
  const auto vintage = commands_of("vintage.set");
  ASSERT_EQ(vintage.size(), 1u);
  EXPECT_EQ(vintage[0]["payload"], nlohmann::json::parse(
                                       R"({"years": 20.0, "hours": 0, "climate": "", "seed": 99216396879026})"));
  EXPECT_EQ(vintage[0]["participant"]["id"], "host");
  run(8);
  EXPECT_EQ(commands_of("vintage.set").size(), 1u);
}

TEST_F(PluginAudioTest, RowsChangedBeforeTheFirstBlockReachANewEngine) {
  // Host automation that arrived while this object was being built is only
  // in the shared values: the first block must send it.
  const std::span<const host::ParamDesc> rows = params();
  const auto plain = std::find_if(rows.begin(), rows.end(), [](const host::ParamDesc& r) {
    return r.key.rfind("service.", 0) != 0 && r.kind == host::ParamKind::Continuous && r.max > r.min;
  });
  ASSERT_NE(plain, rows.end());
  values_->set(plain->key, plain->max);
  run(8);
  const auto sent = commands_of("panel.set");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["payload"]["key"], plain->key);
  EXPECT_EQ(sent[1]["payload"]["value"].get<double>(), param_engine_value(plain->id, plain->max));
}

TEST_F(PluginAudioTest, PatchMatrixSendsOnlyTheDifference) {
  host::PatchMatrix matrix{};
  matrix[1] = 1;
  matrix[0] = 2;   // another source jack
  matrix[3] = 1;   // no such destination
  audio_.apply_patch_matrix(matrix);
  audio_.apply_patch_matrix(matrix);
  audio_.apply_patch_matrix(host::PatchMatrix{});
  ASSERT_EQ(log_.commands.size(), 3u);
  EXPECT_EQ(log_.commands[1]["type"], "patch.connect");
  EXPECT_EQ(log_.commands[1]["payload"], nlohmann::json::parse(R"({"from": "norb44:out", "to": "norb44:voct"})"));
  EXPECT_EQ(log_.commands[2]["type"], "patch.disconnect");
  // A new matrix in the block's context takes the same road.
  context_.new_matrix = host::PatchMatrix{1};
  run(4);
  EXPECT_EQ(commands_of("patch.connect").size(), 2u);
}

TEST_F(PluginAudioTest, TheStepIsReadEveryFourthBlock) {
  log_.step = 5;
  for (int i = 0; i < 3; ++i) run(4);
  EXPECT_TRUE(feedback_->steps.empty());
  run(4);
  log_.step = std::nullopt;
  for (int i = 0; i < 4; ++i) run(4);
  EXPECT_EQ(feedback_->steps, (std::vector<std::int32_t>{5, -1}));
}

TEST_F(PluginAudioTest, TheHostClockFollowsThePlayingTransport) {
  std::vector<float> l(96), r(96);
  const std::vector<host::BlockEvent> events = {event(Kind::NoteOn, 60, 90, 48)};
  host::AudioBlock block;
  block.output_left = l;
  block.output_right = r;
  block.events = events;
  block.frames = 96;
  block.transport.tempo = 120.0;
  block.transport.position = 4.0;
  block.transport.sample_rate = 48000.0;
  block.transport.has_context = 1;
  block.transport.playing = 1;
  audio_.process(context_, block);
  block.transport.playing = 0;
  block.events = {};
  audio_.process(context_, block);
  block.transport.tempo = 0.0;
  audio_.process(context_, block);
  ASSERT_EQ(log_.clocks.size(), 4u);
  ASSERT_TRUE(log_.clocks[1].has_value());
  EXPECT_TRUE(log_.clocks[1]->position_valid);
  EXPECT_DOUBLE_EQ(log_.clocks[1]->position, 4.0 + 48 * 2.0 / 48000.0);
  ASSERT_TRUE(log_.clocks[2].has_value());
  EXPECT_FALSE(log_.clocks[2]->position_valid);
  EXPECT_FALSE(log_.clocks[3].has_value());
}

TEST(PluginAudioSettings, UnusableRatesAreIgnored) {
  EngineLog log;
  for (double rate : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN()}) {
    PluginAudio audio(std::make_unique<RecordingEngine>(log), rate);
    EXPECT_EQ(audio.sample_rate(), 44100.0);
    audio.set_sample_rate(rate);
    audio.set_sample_rate(44100.0 + 1e-10);
    EXPECT_EQ(audio.sample_rate(), 44100.0);
    audio.set_sample_rate(96000.0);
    EXPECT_EQ(audio.sample_rate(), 96000.0);
  }
}

TEST(MaterialChannel, HoldsOneDocumentAndClosesBothWays) {
  MaterialChannel channel;
  SoundDocument first = std::make_shared<const nlohmann::json>(1);
  SoundDocument second = std::make_shared<const nlohmann::json>(2);
  EXPECT_EQ(channel.offer(first), MaterialChannel::Offer::Accepted);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(channel.offer(second), MaterialChannel::Offer::Full);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(*channel.receive(), 1);
  channel.close_sender();
  EXPECT_EQ(channel.receive(), nullptr);
  channel.close_receiver();
  EXPECT_EQ(channel.offer(second), MaterialChannel::Offer::Closed);
}

TEST(MaterialChannel, RetiredDocumentsAreFreedByTheWorkerWhichAlsoDrains) {
  auto channel = std::make_shared<MaterialChannel>();
  SoundDocument document = std::make_shared<const nlohmann::json>(3);
  const std::weak_ptr<const nlohmann::json> watch = document;
  EXPECT_TRUE(channel->retire(document));
  EXPECT_EQ(document, nullptr);
  EXPECT_FALSE(watch.expired());  // still held, for the worker to free
  std::atomic<int> drains{0};
  std::thread worker([&] { materials_thread_loop(*channel, [&] { ++drains; }); });
  SoundDocument offered = std::make_shared<const nlohmann::json>(4);
  while (channel->offer(offered) != MaterialChannel::Offer::Accepted) std::this_thread::yield();
  channel->close_sender();
  worker.join();
  EXPECT_TRUE(watch.expired());
  EXPECT_GE(drains.load(), 1);  // at least the last round after the sender went
}

TEST_F(PluginAudioTest, QuietBlocksLeaveTheWorkerAsleepAndBlocksWithWorkWakeIt) {
  const std::atomic<int>& drains = *log_.drains;
  // Waits a little for the worker; gives whether it did a round meanwhile.
  const auto worker_ran = [&](int since) {
    for (int i = 0; i < 200 && drains.load() == since; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return drains.load() != since;
  };
  log_.voices = 0;
  // The construction's commands, then the block after them.
  run(64);
  run(64);
  (void)worker_ran(drains.load());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  struct Case {
    const char* what;
    std::vector<host::BlockEvent> events;
    std::uint64_t voices;
    bool wakes;
    bool waves_wanted = false;
  };
  const std::vector<Case> cases = {
      {"quiet blocks", {}, 0, false},
      {"a note", {event(Kind::NoteOn, 60, 100, 0)}, 0, true},
      {"the quiet block after it", {}, 0, true},
      {"quiet again", {}, 0, false},
      {"voices starting to sound", {}, 2, true},
      {"the quiet block after they started", {}, 2, true},
      // Held keys with nothing changing: the worker sleeps.
      {"voices going on sounding", {}, 2, false},
      {"a sounding voice asking for tables", {}, 2, true, true},
      {"the block after the tables were asked for", {}, 2, true},
      {"sounding on with the tables built", {}, 2, false},
      {"a voice ending while another sounds", {}, 1, true},
      {"the quiet block after it ended", {}, 1, true},
      {"the last voice sounding on", {}, 1, false},
      {"the block in which the last voice ended", {}, 0, true},
      {"the quiet block after that", {}, 0, true},
      {"quiet once more", {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.voices = c.voices;
    log_.waves_wanted = c.waves_wanted;
    const int before = drains.load();
    run(64, c.events);
    EXPECT_EQ(worker_ran(before), c.wakes);
    if (!c.wakes) {
      // Nor do a hundred more of them, voices sounding or not.
      for (int i = 0; i < 100; ++i) run(64);
      EXPECT_FALSE(worker_ran(before));
    }
  }

  // A host value that moves queues its record, and wakes the worker.
  const std::span<const host::ParamDesc> rows = params();
  const auto plain = std::find_if(rows.begin(), rows.end(), [](const host::ParamDesc& r) {
    return r.key.rfind("service.", 0) != 0 && r.kind == host::ParamKind::Continuous && r.max > r.min;
  });
  ASSERT_NE(plain, rows.end());
  const int before = drains.load();
  values_->set(plain->key, plain->max);
  run(64);
  EXPECT_TRUE(worker_ran(before));
}

TEST_F(PluginAudioTest, ADroppedSoundDocumentIsNotFreedOnTheAudioThread) {
  // The feature is off: the document is let go of, through the worker.
  SoundDocument document = std::make_shared<const nlohmann::json>(5);
  const std::weak_ptr<const nlohmann::json> watch = document;
  audio_.take_sound_document(std::move(document));
  for (int i = 0; i < 500 && !watch.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(log_.calls.empty());
}

TEST_F(PluginAudioTest, ASoundDocumentsMaterialsAreReloadedOnTheMaterialsThread) {
  const engine::material_test::ThreeMaterialSound sound;
  log_.sound_feature = true;
  const std::uint64_t generation = engine::material_generation();
  audio_.take_sound_document(std::make_shared<const nlohmann::json>(sound.document));
  run(64);  // the block hands the document to the materials thread
  const auto recorded = [&] {
    const engine::MaterialStatusMap registry = engine::material_status_snapshot();
    return registry.contains(sound.present) && registry.contains(sound.moved) && registry.contains(sound.gone);
  };
  for (int i = 0; i < 30000 && !recorded(); ++i) {
    run(64);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(recorded());

  const nlohmann::ordered_json rows = engine::materials_status(sound.document);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["state"], "loaded");
  EXPECT_EQ(rows[1]["state"], "located");
  EXPECT_EQ(rows[1]["path"], (engine::material_test::materials_folder_of(sound.home.path()) / "Moved.wav").string());
  EXPECT_EQ(rows[2]["state"], "missing");
  EXPECT_EQ(engine::material_generation(), generation + 2);
}

TEST_F(PluginAudioTest, AMaterialThatLoadsLaterReachesANewRecord) {
  log_.sound_feature = true;
  const pellam::MaterialRef later = engine::material_test::new_test_material();
  const nlohmann::json document = {{"materials", {{{"id", "m"}, {"hash", later->content_hash.to_text()}}}},
                                   {"assign", {{"a.s2", "m"}}},
                                   {"scale", {true, false, true}}};
  audio_.take_sound_document(std::make_shared<const nlohmann::json>(document));
  const auto records_reach = [&](std::size_t count) {
    for (int i = 0; i < 5000 && log_.records.size() < count; ++i) {
      run(16);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return log_.records.size() >= count;
  };
  ASSERT_TRUE(records_reach(1));
  const engine::PreparedSoundRef first = log_.records[0];
  EXPECT_EQ(first->patterns.scale_mask, 5u);
  EXPECT_TRUE(first->materials.assigned);
  EXPECT_EQ(first->materials.layer_a->sources[1], nullptr);

  engine::material_test::hold_material(later, false);
  engine::raise_material_generation();
  ASSERT_TRUE(records_reach(2));
  const engine::PreparedSoundRef refreshed = log_.records.back();
  EXPECT_EQ(refreshed->materials.layer_a->sources[1], later);
  EXPECT_EQ(refreshed->patterns.doc, first->patterns.doc);
  EXPECT_GT(refreshed->materials.generation, first->materials.generation);
  // Nothing moved since: no further record.
  for (int i = 0; i < 20; ++i) {
    run(16);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(log_.records.size(), 2u);
}

// The module's own Norb44 engine with "sound" switched on in its word.
std::unique_ptr<EngineAdapter> sound_on_engine() {
  constexpr std::uint32_t kSoundSwitch = 0x400;
  auto built = engine::Engine::from_documents(engine::builtin_netlist_text(), engine::builtin_manual_model_text(),
                                              std::nullopt, engine::kShippedBuildFeatures | kSoundSwitch);
  if (!built) throw std::runtime_error(built.error());
  return std::make_unique<EngineAdapter>(std::move(*built));
}

// The shipped engine, live: once the notes have started and their work is
// done, held keys leave the worker asleep block after block.
TEST(PluginAudioWorker, HeldKeysInTheShippedEngineWakeTheWorkerOnlyWhileSomethingChanges) {
  auto built = engine::Engine::from_documents(engine::builtin_netlist_text(), engine::builtin_manual_model_text(),
                                              std::nullopt, engine::kShippedBuildFeatures);
  ASSERT_TRUE(built) << built.error();
  auto adapter = std::make_unique<EngineAdapter>(std::move(*built));
  const EngineAdapter& port = *adapter;
  PluginAudio audio(std::move(adapter), 48000.0);
  audio.set_offline(false);
  std::vector<float> left(256), right(256);
  std::vector<host::BlockEvent> keys;
  for (std::uint8_t k = 0; k < 4; ++k) {
    keys.push_back(host::BlockEvent{static_cast<std::uint8_t>(host::BlockEventKind::NoteOn),
                                    static_cast<std::uint8_t>(48 + 5 * k), 100, 0, 0});
  }
  host::AudioContext quiet;
  const auto play = [&](int blocks, std::span<const host::BlockEvent> events) {
    for (int i = 0; i < blocks; ++i) {
      host::AudioBlock block;
      block.output_left = left;
      block.output_right = right;
      block.frames = left.size();
      if (i == 0) block.events = events;
      audio.process(quiet, block);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  };
  const std::uint64_t at_start = material_worker_wakes();
  play(40, keys);
  // The note-on block wakes the worker.
  EXPECT_GT(material_worker_wakes(), at_start);
  ASSERT_GT(port.active_voices(), 0u);
  const std::uint64_t voices = port.active_voices();
  const std::uint64_t settled = material_worker_wakes();
  play(200, {});
  EXPECT_EQ(port.active_voices(), voices);
  EXPECT_EQ(material_worker_wakes() - settled, 0u);
}

// A round that waits on files for long.
constexpr std::chrono::milliseconds kStalledRound{200};

// What a test asks of and watches in a WatchedEngine, shared with its
// worker.
struct EngineWatch {
  // While set, each drain first sleeps kStalledRound.
  std::atomic<bool> stall{false};
  // Tables asked for, and the asking the last finished drain answered.
  std::atomic<int> tables_asked{0};
  std::atomic<int> tables_built{0};
};

// An engine, watched: its drain stalls when told to, and tables the test
// asks for read as wanted until a drain that began after the asking has
// run, as a voice's tables are until the drain has built them.
class WatchedEngine final : public test::ForwardingEngine {
 public:
  WatchedEngine(std::unique_ptr<EngineAdapter> inner, std::shared_ptr<EngineWatch> watch)
      : ForwardingEngine(std::move(inner)), watch_(std::move(watch)) {}

  std::function<void()> journal_drain() const override {
    return [drain = inner().journal_drain(), watch = watch_] {
      if (watch->stall.load()) std::this_thread::sleep_for(kStalledRound);
      const int asked = watch->tables_asked.load();
      drain();
      watch->tables_built.store(asked);
    };
  }
  bool waves_wanted() const override {
    return inner().waves_wanted() || watch_->tables_built.load() < watch_->tables_asked.load();
  }

 private:
  std::shared_ptr<EngineWatch> watch_;
};

// A busy project, live: sixteen instances of the module's engine, eight
// controls of each moved every block at the pace of real time, one of
// them held up in every round as a slow load would hold it. A Recording
// that one instance's Sound names is loaded from its file, and tables
// another instance asks for are built, each within the bound.
TEST(PluginAudioWorker, InABusyProjectOneInstancesLoadAndTablesWaitForNoOtherInstance) {
  constexpr std::size_t kInstances = 16;
  constexpr std::size_t kMoved = 8;
  constexpr std::chrono::milliseconds kBound{100};
  constexpr std::size_t kFrames = 256;
  constexpr auto kBlock = std::chrono::microseconds(5333);  // 256 frames at 48 kHz
  constexpr std::size_t kStalled = 0;
  constexpr std::size_t kLoading = 1;
  constexpr std::size_t kBuilding = 2;

  const engine::material_test::TempFolder home;
  const engine::material_test::TempFolder app_data;
  const engine::material_test::TempFolder files;
  const engine::material_test::ScopedEnv home_env{"HOME", home.path().string()};
  const engine::material_test::ScopedEnv app_data_env{"APPDATA", app_data.path().string()};
  // A Sound of one Recording, written for it.
  const auto sound_of_new_file = [&](const std::string& name) {
    const std::filesystem::path path = files / (name + ".wav");
    const pellam::MaterialHash hash = engine::material_test::write_wav(path, engine::material_test::fresh_seed());
    return nlohmann::json{
        {"materials",
         {{{"id", name}, {"kind", "recording"}, {"hash", hash.to_text()}, {"name", name}, {"path", path.string()}}}}};
  };

  std::vector<const host::ParamDesc*> moved;
  for (const host::ParamDesc& row : params()) {
    if (moved.size() < kMoved && row.key.rfind("service.", 0) != 0 && row.kind == host::ParamKind::Continuous &&
        row.max > row.min) {
      moved.push_back(&row);
    }
  }
  ASSERT_EQ(moved.size(), kMoved);

  struct Busy {
    std::shared_ptr<EngineWatch> watch = std::make_shared<EngineWatch>();
    std::shared_ptr<TestValues> values = std::make_shared<TestValues>();
    host::AudioContext context;
    std::unique_ptr<PluginAudio> audio;
  };
  const auto& design = shipped_design();
  ASSERT_TRUE(design.has_value()) << design.error();
  std::vector<Busy> busy(kInstances);
  for (std::size_t k = 0; k < kInstances; ++k) {
    std::unique_ptr<EngineAdapter> adapter;
    if (k == kLoading) {
      adapter = sound_on_engine();
    } else {
      auto built = engine::Engine::from_design(*design, 48000.0);
      ASSERT_TRUE(built.has_value()) << built.error();
      adapter = std::make_unique<EngineAdapter>(std::move(*built));
    }
    busy[k].audio =
        std::make_unique<PluginAudio>(std::make_unique<WatchedEngine>(std::move(adapter), busy[k].watch), 48000.0);
    busy[k].audio->set_offline(false);
    busy[k].context.values = busy[k].values;
  }

  std::vector<float> left(kFrames), right(kFrames);
  std::uint64_t blocks = 0;
  bool moving = false;
  auto due = std::chrono::steady_clock::now();
  const auto play_block = [&] {
    for (std::size_t k = 0; k < kInstances; ++k) {
      for (std::size_t i = 0; moving && i < kMoved; ++i) {
        const double phase = 0.05 * static_cast<double>(blocks) + static_cast<double>(i + kMoved * k);
        const host::ParamDesc& row = *moved[i];
        busy[k].values->set(row.key, row.min + (row.max - row.min) * (0.5 + 0.4 * std::sin(phase)));
      }
      host::AudioBlock block;
      block.output_left = left;
      block.output_right = right;
      block.frames = kFrames;
      busy[k].audio->process(busy[k].context, block);
    }
    ++blocks;
    due += kBlock;
    std::this_thread::sleep_until(due);
  };
  const auto play_for = [&](std::chrono::milliseconds length) {
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) play_block();
  };
  // Blocks until the Sound's Recording has loaded, and how long that took.
  const auto load = [&](const nlohmann::json& sound) -> std::optional<std::chrono::steady_clock::duration> {
    const auto loaded = [&] { return engine::materials_status(sound)[0]["state"] == "loaded"; };
    EXPECT_FALSE(loaded());
    const auto start = std::chrono::steady_clock::now();
    busy[kLoading].audio->take_sound_document(std::make_shared<const nlohmann::json>(sound));
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
      play_block();
      if (loaded()) return std::chrono::steady_clock::now() - start;
    }
    return std::nullopt;
  };

  // The process's first load starts the loader too, which takes longer
  // than a load: that one is made while the project sits idle.
  play_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(load(sound_of_new_file("Idle")).has_value());

  moving = true;
  play_for(std::chrono::milliseconds(300));
  busy[kStalled].watch->stall = true;
  play_for(std::chrono::milliseconds(50));
  const auto asked_at = std::chrono::steady_clock::now();
  ++busy[kBuilding].watch->tables_asked;
  const auto busy_load = load(sound_of_new_file("Busy"));
  ASSERT_TRUE(busy_load.has_value());
  const EngineWatch& building = *busy[kBuilding].watch;
  while (building.tables_built.load() < building.tables_asked.load() &&
         std::chrono::steady_clock::now() - asked_at < std::chrono::seconds(5)) {
    play_block();
  }
  const auto tables_took = std::chrono::steady_clock::now() - asked_at;
  EXPECT_LT(*busy_load, kBound);
  EXPECT_GE(building.tables_built.load(), building.tables_asked.load());
  EXPECT_LT(tables_took, kBound);
  busy[kStalled].watch->stall = false;
}

TEST(PluginAudioSound, ADocumentArrivesAsARecordAndTheAudioSideOnlySwaps) {
  std::unique_ptr<EngineAdapter> adapter = sound_on_engine();
  engine::Engine& engine = adapter->engine();
  const auto held = [&]() -> const engine::PreparedSoundRef& {
    return dynamic_cast<engine::Norb44Model&>(engine::EngineTestAccess::model(engine)).state.sound_record;
  };
  PluginAudio audio(std::move(adapter), 48000.0);
  // A host playing live: an applied Sound calls the full path in, whose
  // building and compiling then happen beside the audio thread.
  audio.set_offline(false);
  std::vector<float> left(64), right(64);
  host::AudioBlock block;
  block.output_left = left;
  block.output_right = right;
  block.frames = 64;
  host::AudioContext quiet;
  for (int i = 0; i < 4; ++i) audio.process(quiet, block);  // warmed up

  std::size_t heap_calls = 0;
  std::size_t lock_calls = 0;
  const std::uint64_t locks = common::audio_thread_blocking_locks();
  // Blocks as the audio thread runs them, until the record of `document`
  // has reached the voice; the first block brings the document.
  const auto play_until_held = [&](const nlohmann::json& document) {
    host::AudioContext bringing;
    bringing.new_document = std::make_shared<const nlohmann::json>(document);
    const engine::PreparedSoundRef before = held();
    for (int i = 0; i < 5000 && held() == before; ++i) {
      {
        const common::AudioThreadScope on_audio;
        const engine::test::CountedHeapCalls heap;
        const engine::test::CountedLockCalls waits;
        audio.process(i == 0 ? bringing : quiet, block);
        heap_calls += heap.calls();
        lock_calls += waits.calls();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return held() != before;
  };

  ASSERT_TRUE(play_until_held({{"steps", {{"a.pat", {{"slots", {{{"ratchet", {4, 2}}}}}}}}}, {"scale", {11}}}));
  const std::weak_ptr<const engine::PreparedSound> first = held();
  EXPECT_EQ(held()->patterns.patterns_a[0].ratchet[0], 4);
  EXPECT_EQ(held()->patterns.scale_mask, 1u << 11);

  // The next Sound replaces it; the one let go of is freed off the audio
  // thread.
  ASSERT_TRUE(play_until_held({{"scale", {0}}}));
  EXPECT_EQ(held()->patterns.scale_mask, 1u);

  // A document a Sound command made takes the same road to the voice.
  const auto commanded = engine::apply_sound_command({}, nlohmann::json(nullptr), "doc.step",
                                                     {{"lane", "ratchet"}, {"x", 0.0}, {"y", 1.0}});
  ASSERT_TRUE(commanded.has_value()) << commanded.error();
  ASSERT_TRUE(commanded->doc.has_value());
  ASSERT_TRUE(play_until_held(*commanded->doc));
  EXPECT_EQ(held()->patterns.patterns_a[0].ratchet[0], 4);
  EXPECT_EQ(held()->patterns.patterns_a[0].ratchet[1], 1);
  for (int i = 0; i < 500 && !first.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(first.expired());

  EXPECT_EQ(heap_calls, 0u);
  EXPECT_EQ(lock_calls, 0u);
  EXPECT_EQ(common::audio_thread_blocking_locks(), locks);
}

TEST(PluginAudioBuiltIn, TheModuleEngineBuildsAndRendersABlock) {
  PluginAudio audio(48000.0);
  std::vector<float> left(64, 1.0f), right(64, 1.0f);
  host::AudioBlock block;
  block.output_left = left;
  block.output_right = right;
  block.frames = 64;
  audio.process(host::AudioContext{}, block);
  for (float v : left) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace norb44
