#include "engine/src/models/norb44/norb44_chunk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/controls/norb44_route_destinations.h"
#include "engine/src/engine.h"
#include "engine/src/models/norb44/mod/norb44_mod.h"
#include "engine/src/models/norb44/norb44.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"

namespace engine {
namespace {

constexpr std::uint32_t kChunkEveryFeature = 0xFFFFFFFFu;
constexpr double kChunkRate = 48000.0;

using ChunkControls = std::vector<std::pair<std::string, double>>;

Engine chunk_engine(double rate = kChunkRate) {
  auto built = Engine::from_documents(builtin_netlist_text(), builtin_manual_model_text(), std::nullopt,
                                      kChunkEveryFeature);
  if (!built) {
    ADD_FAILURE() << built.error();
    std::abort();
  }
  built->prepare(rate);
  return std::move(*built);
}

// Through the editor's way in, off the audio thread.
void chunk_set(Engine& engine, std::string_view key, double value) {
  const auto answer = engine.run_command_json(
      nlohmann::json{{"type", "panel.set"}, {"payload", {{"key", key}, {"value", value}}}}.dump());
  ASSERT_TRUE(answer) << key;
  ASSERT_EQ(nlohmann::json::parse(*answer).at("result"), "applied") << key;
}

void chunk_set_all(Engine& engine, const ChunkControls& controls) {
  for (const auto& [key, value] : controls) chunk_set(engine, key, value);
}

// The value of a route's destination control that names `key`.
double chunk_destination(std::string_view key) {
  const std::vector<std::string>& names = norb44_route_destinations();
  const auto at = std::ranges::find(names, key);
  EXPECT_NE(at, names.end()) << key;
  return static_cast<double>(at - names.begin());
}

std::pair<std::vector<float>, std::vector<float>> chunk_render(Engine& engine, std::size_t frames) {
  std::vector<float> left(frames), right(frames);
  engine.render(left, right);
  return {std::move(left), std::move(right)};
}

double chunk_peak(const std::vector<float>& x) {
  double p = 0.0;
  for (float v : x) p = std::max(p, static_cast<double>(std::fabs(v)));
  return p;
}

// Fewer than sixteen voices call the full path in on their own.
const ChunkControls kChunkPolyphony8 = {{"vox_count", 8}};

TEST(Norb44Chunk, SubBlocksKeepToTheControlPeriod) {
  Engine engine = chunk_engine();
  chunk_set_all(engine, kChunkPolyphony8);
  ASSERT_TRUE(engine.note_on(60.0, kChunkRate, false));
  const Norb44State& state = EngineTestAccess::norb44(engine);
  // Each block in turn: the clock after it and the start of the last
  // control period the modulation ran for. A block that starts at 13 runs
  // 3 samples without a step, then steps at 16, 32 ...
  const struct {
    std::size_t frames;
    std::uint64_t clock;
    std::uint64_t last_step;
  } blocks[] = {
      {13, 13, 0}, {3, 16, 0}, {16, 32, 16}, {35, 67, 64}, {1, 68, 64}, {12, 80, 64}, {1, 81, 80},
  };
  for (const auto& b : blocks) {
    SCOPED_TRACE(b.clock);
    (void)chunk_render(engine, b.frames);
    ASSERT_TRUE(state.mod);
    EXPECT_EQ(state.mod->sample_clock, b.clock);
    EXPECT_TRUE(state.mod->plan.has_position);
    EXPECT_EQ(state.mod->plan.last_position, b.last_step);
  }
}

TEST(Norb44Chunk, AVoiceMeetsItsFirstModulationStepAtTheNextPeriod) {
  Engine engine = chunk_engine();
  chunk_set_all(engine, kChunkPolyphony8);
  (void)chunk_render(engine, 13);
  Norb44State& state = EngineTestAccess::norb44(engine);
  ASSERT_TRUE(state.mod);
  // A voice the note path started without a record (as one from before the
  // modulation state) gets its record at the first step that meets it.
  ASSERT_TRUE(engine.note_on(64.0, kChunkRate, false));
  for (PoolVoice& voice : state.voices) voice.mod_record = kNoModRecord;
  (void)chunk_render(engine, 3);
  for (const PoolVoice& voice : state.voices) EXPECT_EQ(voice.mod_record, kNoModRecord);
  (void)chunk_render(engine, 1);
  for (const PoolVoice& voice : state.voices) {
    EXPECT_NE(voice.mod_record, kNoModRecord);
    EXPECT_TRUE(voice.settings_copy);
  }
}

TEST(Norb44Chunk, ALongBlockWithRacksPlaysAsItsPieces) {
  // With the racks in use a block is cut into pieces of at most 512: one
  // block of 1,200 sounds as blocks of 512, 512 and 176.
  const ChunkControls racks = {{"fxa_slot1", 1}, {"fxm_slot1", 2}, {"a_pat_on", 1}};
  Engine whole = chunk_engine();
  Engine pieces = chunk_engine();
  for (Engine* engine : {&whole, &pieces}) {
    chunk_set_all(*engine, racks);
    ASSERT_TRUE(engine->note_on(57.0, kChunkRate, false));
    ASSERT_TRUE(engine->note_on(64.0, kChunkRate, false));
  }
  const auto [left, right] = chunk_render(whole, 1200);
  std::vector<float> left_pieces, right_pieces;
  for (std::size_t frames : {512u, 512u, 176u}) {
    const auto [l, r] = chunk_render(pieces, frames);
    left_pieces.insert(left_pieces.end(), l.begin(), l.end());
    right_pieces.insert(right_pieces.end(), r.begin(), r.end());
  }
  ASSERT_TRUE(EngineTestAccess::norb44(whole).rig);
  EXPECT_EQ(EngineTestAccess::norb44(whole).mod->sample_clock, 1200u);
  EXPECT_GT(chunk_peak(left), 1e-4);
  EXPECT_EQ(left, left_pieces);
  EXPECT_EQ(right, right_pieces);
}

// Where a clocked render takes its beats from.
enum class ChunkClock { Host, Own };

// A second and a half of a held triad in blocks of `block` frames, both
// channels one after the other. The host's clock is set before each block
// as a host sets it: its beat at the block's first frame.
std::vector<float> chunk_clocked_render(const ChunkControls& controls, ChunkClock clock, double rate,
                                        std::size_t block) {
  Engine engine = chunk_engine(rate);
  chunk_set_all(engine, controls);
  if (clock == ChunkClock::Own) engine.restart_clock(rate);
  for (double key : {48.0, 55.0, 60.0}) EXPECT_TRUE(engine.note_on(key, rate, false));
  const auto total = static_cast<std::size_t>(1.5 * rate);
  std::vector<float> left(total), right(total);
  constexpr double kTempo = 120.0;
  for (std::size_t at = 0; at < total; at += block) {
    const std::size_t n = std::min(block, total - at);
    if (clock == ChunkClock::Host) {
      engine.host_clock = HostClock{kTempo, true, static_cast<double>(at) * kTempo / 60.0 / rate};
    }
    engine.render(std::span(left).subspan(at, n), std::span(right).subspan(at, n));
  }
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

TEST(Norb44Chunk, ClockedPartsSoundTheSameAtEveryBlockSize) {
  // A block past the racks' 512-frame pieces once replayed its first
  // piece's beats in every later piece, and a block that is no multiple of
  // the 16-sample control period moved the players' notes to where it
  // ended. Every block size must sound as 256-frame blocks do: the players
  // place their steps on whole samples with a millionth of a sample's
  // slack, far wider than the rounding between a host's beat and one
  // counted on from a block's start, so no note moves by a sample. What a
  // call's length may still change is the last bit of a float: the voices
  // and the console round a little differently over a shorter call
  // (1.1e-8 measured, with or without a clock); a note a sample early or
  // late differs by far more than the bound.
  constexpr double kRounding = 1e-6;
  const struct {
    const char* what;
    ChunkClock clock;
    ChunkControls controls;
  } parts[] = {
      {"part A's pattern on the host's clock", ChunkClock::Host, {{"a_pat_on", 1}}},
      {"part A's pattern on the design's own clock", ChunkClock::Own, {{"a_pat_on", 1}}},
      {"both patterns through the racks on the host's clock", ChunkClock::Host,
       {{"a_pat_on", 1}, {"b_pat_on", 1}, {"fxa_slot1", 1}, {"fxm_slot1", 2}}},
      // Delay 1 in the master rack, its loop a sixteenth at the clock's tempo.
      {"part A's pattern into a synced delay on the host's clock", ChunkClock::Host,
       {{"a_pat_on", 1}, {"fxm_slot1", 11}, {"delay1_sync", 4}, {"delay1_mix", 0.6}}},
      {"part A's pattern into a synced delay on the design's own clock", ChunkClock::Own,
       {{"a_pat_on", 1}, {"fxm_slot1", 11}, {"delay1_sync", 4}, {"delay1_mix", 0.6}}},
  };
  for (const auto& part : parts) {
    for (const double rate : {44100.0, 48000.0}) {
      SCOPED_TRACE(testing::Message() << part.what << " at " << rate);
      const std::vector<float> reference = chunk_clocked_render(part.controls, part.clock, rate, 256);
      ASSERT_GT(chunk_peak(reference), 1e-3);
      for (const std::size_t block : {32u, 100u, 513u, 1024u, 2048u, 4096u}) {
        const std::vector<float> out = chunk_clocked_render(part.controls, part.clock, rate, block);
        ASSERT_EQ(out.size(), reference.size());
        std::size_t differs = 0;
        while (differs < out.size() &&
               std::fabs(static_cast<double>(out[differs]) - static_cast<double>(reference[differs])) <= kRounding) {
          ++differs;
        }
        EXPECT_EQ(differs, out.size()) << block << "-frame blocks differ from frame " << differs % (out.size() / 2);
      }
    }
  }
}

TEST(Norb44Chunk, ARouteCallsTheFullPathInAndItsRemovalTearsItDown) {
  Engine engine = chunk_engine();
  ASSERT_TRUE(engine.note_on(60.0, kChunkRate, false));
  Norb44State& state = EngineTestAccess::norb44(engine);
  (void)chunk_render(engine, 64);
  EXPECT_FALSE(state.mod);
  EXPECT_FALSE(state.rig);

  // An LFO onto part A's cutoff and a unit in part A's rack.
  chunk_set(engine, "route_1_src", 1);
  chunk_set(engine, "route_1_dst", chunk_destination("a_f_cutoff"));
  chunk_set(engine, "mod_1_amount", 0.5);
  chunk_set(engine, "fxa_slot1", 1);
  (void)chunk_render(engine, 64);
  ASSERT_TRUE(state.mod);
  EXPECT_TRUE(state.rig);
  for (const PoolVoice& voice : state.voices) {
    EXPECT_NE(voice.mod_record, kNoModRecord);
    EXPECT_TRUE(voice.settings_copy);
  }

  chunk_set(engine, "mod_1_amount", 0.0);
  chunk_set(engine, "fxa_slot1", 0);
  const auto [left, right] = chunk_render(engine, 256);
  EXPECT_FALSE(state.mod);
  EXPECT_FALSE(state.rig);
  ASSERT_FALSE(state.voices.empty());
  for (const PoolVoice& voice : state.voices) {
    EXPECT_EQ(voice.mod_record, kNoModRecord);
    EXPECT_FALSE(voice.settings_copy);
    EXPECT_FALSE(voice.amp_override);
    EXPECT_EQ(voice.pitch, voice.key);
  }
  // The voices sound on.
  EXPECT_GT(chunk_peak(left), 1e-4);
}

TEST(Norb44Chunk, APartWithItsRackTakesItsGainsAfterTheRack) {
  // A muted part's voices still render; with its rack on they mix at gain
  // 1 (their peaks count), the part's gain of 0 coming after the rack.
  const struct {
    const char* what;
    double rack_slot;
    bool voice_peaks;
  } cases[] = {
      {"no rack: the part's gains in the voice render", 0, false},
      {"rack: gain 1 in the voice render", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Engine engine = chunk_engine();
    chunk_set_all(engine, {{"a_mute", 1}, {"fxa_slot1", c.rack_slot}, {"mode", 0}, {"vox_count", 8}});
    ASSERT_TRUE(engine.note_on(60.0, kChunkRate, false));
    const auto [left, right] = chunk_render(engine, 512);
    const Norb44State& state = EngineTestAccess::norb44(engine);
    ASSERT_TRUE(state.mod);
    ASSERT_FALSE(state.voices.empty());
    EXPECT_EQ(state.voices[0].peak > 0.0, c.voice_peaks);
    EXPECT_EQ(chunk_peak(left), 0.0);
    EXPECT_EQ(chunk_peak(right), 0.0);
  }
}

pellam::BlockEvent chunk_event(std::uint8_t kind, std::uint8_t note) {
  pellam::BlockEvent e;
  e.event.kind = kind;
  e.event.note = note;
  e.event.velocity = kind == pellam::kPatternNoteOn ? 0.8f : 0.0f;
  return e;
}

TEST(Norb44Chunk, EveryPatternNoteOffOfASubBlockIsApplied) {
  const struct {
    const char* what;
    int ons;
    int offs;
    std::uint64_t started;
    std::size_t gated;
  } cases[] = {
      // 20 keys down and up again: the last eight note-offs lie past the
      // 32nd event and must still release their keys.
      {"20 on, 20 off", 20, 20, 20, 0},
      // 36 note-ons, of which 32 start (the pool keeps the last 16), then
      // the last four started let go.
      {"36 on, 4 off", 36, 4, 32, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Engine engine = chunk_engine();
    chunk_set_all(engine, {{"a_pat_on", 1}, {"vox_count", 16}});
    (void)chunk_render(engine, 16);
    Norb44State& state = EngineTestAccess::norb44(engine);
    ASSERT_TRUE(state.mod);
    std::vector<pellam::BlockEvent> events;
    for (int k = 0; k < c.ons; ++k) {
      events.push_back(chunk_event(pellam::kPatternNoteOn, static_cast<std::uint8_t>(40 + k)));
    }
    const int last_started = std::min(c.ons, 32) - 1;
    for (int k = 0; k < c.offs; ++k) {
      events.push_back(chunk_event(pellam::kPatternNoteOff, static_cast<std::uint8_t>(40 + last_started - k)));
    }
    ASSERT_EQ(events.size(), 40u);
    const Norb44GlobalSettings settings = norb44_global_settings(engine.design(), {});
    const Norb44VoiceSettings voice = read_voice_settings(engine.design(), {});
    const std::vector<float> base = pellam_base_values(engine.design(), {});
    const std::uint64_t serial = state.serial;
    norb44_apply_pattern_events(state, 0, events, settings, voice, base);
    EXPECT_EQ(state.serial - serial, c.started);
    EXPECT_EQ(static_cast<std::size_t>(std::ranges::count_if(state.voices, [](const PoolVoice& v) { return v.gate; })),
              c.gated);
  }
}

// Both layers with three sources, two routes, part A's pattern and a unit
// in every chain, the aux fed by a layer send.
const ChunkControls& chunk_full_patch() {
  static const ChunkControls controls = {
      {"a_s1_engine", 1}, {"a_s2_engine", 2}, {"a_s3_engine", 1}, {"b_s1_engine", 1}, {"b_s2_engine", 1},
      {"b_s3_engine", 2}, {"route_1_src", 1}, {"mod_1_amount", 0.4}, {"route_2_src", 3},
      {"mod_2_amount", 0.3}, {"a_pat_on", 1}, {"fxa_slot1", 1}, {"fxb_slot1", 1}, {"fxx_slot1", 2},
      {"fxm_slot1", 1}, {"a_lay_send", 0.4}, {"vox_count", 8},
  };
  return controls;
}

void chunk_full_routes(Engine& engine) {
  chunk_set(engine, "route_1_dst", chunk_destination("a_s1_lvl"));
  chunk_set(engine, "route_2_dst", chunk_destination("b_f_cutoff"));
}

TEST(Norb44Chunk, OfflineTheSameRenderTwiceIsBitIdentical) {
  std::vector<std::vector<float>> takes;
  for (int take = 0; take < 2; ++take) {
    Engine engine = chunk_engine();
    chunk_set_all(engine, chunk_full_patch());
    chunk_full_routes(engine);
    for (double note : {48.0, 55.0, 60.0}) ASSERT_TRUE(engine.note_on(note, kChunkRate, false));
    std::vector<float> out;
    for (int block = 0; block < 12; ++block) {
      if (block == 6) chunk_set(engine, "route_2_dst", chunk_destination("a_f_res"));
      const auto [l, r] = chunk_render(engine, 300);
      out.insert(out.end(), l.begin(), l.end());
      out.insert(out.end(), r.begin(), r.end());
    }
    ASSERT_TRUE(std::ranges::all_of(out, [](float v) { return std::isfinite(v); }));
    takes.push_back(std::move(out));
  }
  EXPECT_GT(chunk_peak(takes[0]), 1e-4);
  EXPECT_EQ(takes[0], takes[1]);
}

TEST(Norb44Chunk, RealTimeBlocksNeitherAllocateNorLock) {
  Engine engine = chunk_engine();
  engine.set_offline(false);
  const std::function<void()> drain = engine.journal_drain();
  chunk_set_all(engine, chunk_full_patch());
  chunk_full_routes(engine);
  for (double note : {48.0, 55.0, 60.0, 64.0}) ASSERT_TRUE(engine.note_on(note, kChunkRate, false));
  std::vector<float> left(256), right(256);
  // The first blocks take the spares and build what the layers ask for.
  for (int block = 0; block < 4; ++block) {
    engine.render(left, right);
    drain();
  }
  const std::vector<double> cutoffs = {chunk_destination("a_f_res"), chunk_destination("b_f_cutoff"),
                                       chunk_destination("a_s2_lvl")};
  for (int block = 0; block < 24; ++block) {
    if (block % 6 == 0) chunk_set(engine, "route_2_dst", cutoffs[(block / 6) % cutoffs.size()]);
    std::size_t heap = 0;
    std::size_t locks = 0;
    {
      const test::CountedHeapCalls heap_calls;
      const test::CountedLockCalls lock_calls;
      engine.render(left, right);
      heap = heap_calls.calls();
      locks = lock_calls.calls();
    }
    EXPECT_EQ(heap, 0u) << "block " << block;
    if (test::CountedLockCalls::available()) {
      EXPECT_EQ(locks, 0u) << "block " << block;
    }
    // The worker beside the audio thread: compiles, frees, builds spares.
    drain();
  }
  EXPECT_GT(chunk_peak(left), 0.0);
  // Everything ran: both layers, the routes the worker compiled (the last
  // destination among them), part A's pattern and the racks.
  const Norb44State& state = EngineTestAccess::norb44(engine);
  ASSERT_TRUE(state.mod);
  ASSERT_TRUE(state.rig);
  EXPECT_TRUE(state.layer_on[0] && state.layer_on[1]);
  EXPECT_EQ(state.mod->signature[1].destination, static_cast<std::uint64_t>(cutoffs[3 % cutoffs.size()]));
  EXPECT_GT(state.mod->pellam_route_count, 0u);
}

// The full path switched on and off by the host on every block, through
// Voice Mode (Mono), part A's Pattern On or both, with notes starting and
// ending; the worker runs every `drain_every` blocks (0: never, a host
// faster than it).
struct ChunkToggleRun {
  std::vector<float> out;
  std::size_t heap = 0;
  std::size_t locks = 0;
  // Modulation states and rigs the full path played with, counted once.
  std::size_t states = 0;
  std::size_t rigs = 0;
};

ChunkToggleRun chunk_toggle_run(bool offline, std::span<const std::string_view> keys, int drain_every) {
  constexpr int kBlocks = 96;
  Engine engine = chunk_engine();
  engine.set_offline(offline);
  const std::function<void()> drain = engine.journal_drain();
  // Stored once before, as the module stores every control when it starts.
  for (const std::string_view key : keys) {
    EXPECT_EQ(engine.apply_command(PanelSet{key, 0.0}, kHostParticipant), CommandAnswer::Applied) << key;
  }
  for (double note : {48.0, 55.0, 60.0}) EXPECT_TRUE(engine.note_on(note, kChunkRate, false));
  const Norb44State& state = EngineTestAccess::norb44(engine);
  std::vector<const void*> states, rigs;
  ChunkToggleRun run;
  std::vector<float> left(256), right(256);
  for (int block = 0; block < kBlocks; ++block) {
    {
      const test::CountedHeapCalls heap_calls;
      const test::CountedLockCalls lock_calls;
      const double on = block % 2 == 0 ? 1.0 : 0.0;
      for (const std::string_view key : keys) {
        EXPECT_EQ(engine.apply_command(PanelSet{key, on}, kHostParticipant), CommandAnswer::Applied) << key;
      }
      const double note = 62.0 + (block / 4) % 5;
      if (block % 4 == 1) (void)engine.note_on(note, kChunkRate, false);
      if (block % 4 == 3) engine.note_off(note);
      engine.render(left, right);
      run.heap += heap_calls.calls();
      run.locks += lock_calls.calls();
    }
    if (state.mod && std::ranges::find(states, state.mod.get()) == states.end()) states.push_back(state.mod.get());
    if (state.rig && std::ranges::find(rigs, state.rig.get()) == rigs.end()) rigs.push_back(state.rig.get());
    run.out.insert(run.out.end(), left.begin(), left.end());
    run.out.insert(run.out.end(), right.begin(), right.end());
    if (drain_every > 0 && block % drain_every == 0) drain();
  }
  run.states = states.size();
  run.rigs = rigs.size();
  return run;
}

TEST(Norb44Chunk, ThePathSwitchedEveryBlockNeitherAllocatesNorLocksAndPlaysAsOffline) {
  struct Case {
    const char* name;
    std::vector<std::string_view> keys;
    bool rig;
  };
  const std::vector<Case> cases = {
      {"voice mode", {"vox_mode"}, false},
      {"pattern on", {"a_pat_on"}, true},
      {"both", {"vox_mode", "a_pat_on"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Offline every switch builds a new state and rig in place: the
    // reference a state or rig set back must match.
    const ChunkToggleRun offline = chunk_toggle_run(true, c.keys, 0);
    EXPECT_GT(chunk_peak(offline.out), 1e-3);
    for (const int drain_every : {0, 3}) {
      SCOPED_TRACE(drain_every);
      const ChunkToggleRun real_time = chunk_toggle_run(false, c.keys, drain_every);
      EXPECT_EQ(real_time.heap, 0u);
      if (test::CountedLockCalls::available()) {
        EXPECT_EQ(real_time.locks, 0u);
      }
      // One state (and rig) taken back every time, never a second one.
      EXPECT_EQ(real_time.states, 1u);
      EXPECT_EQ(real_time.rigs, c.rig ? 1u : 0u);
      EXPECT_TRUE(real_time.out == offline.out);
    }
  }
}

// A modulation state that played an alternating, an LFO and a random
// source onto part A's filter, notes and its clock, set back in
// place, renders as a state never played, offline and in real time: two
// engines given one or the other before their first note play the same.
TEST(Norb44Chunk, AStateSetBackPlaysAsANewOne) {
  // The alternate source flips with every note the plan starts, the
  // sound-wide LFO runs on, the random source draws from its stream.
  const ChunkControls patch = {{"route_1_src", 53}, {"mod_1_amount", 0.4}, {"route_2_src", 11},
                               {"mod_2_amount", 0.3}, {"route_3_src", 15},  {"mod_3_amount", 0.3},
                               {"vox_mode", 1},       {"vox_glide", 0.05}};
  const auto play = [&](Engine& engine, double first_note) {
    chunk_set_all(engine, patch);
    chunk_set(engine, "route_1_dst", chunk_destination("a_f_cutoff"));
    chunk_set(engine, "route_2_dst", chunk_destination("a_f_res"));
    chunk_set(engine, "route_3_dst", chunk_destination("a_f_cutoff"));
    const std::function<void()> drain = engine.journal_drain();
    std::vector<float> out;
    for (int block = 0; block < 24; ++block) {
      if (block % 6 == 0) {
        EXPECT_TRUE(engine.note_on(first_note + block / 6 * 5, kChunkRate, false));
      }
      if (block % 6 == 4) engine.note_off(first_note + block / 6 * 5);
      const auto [l, r] = chunk_render(engine, 256);
      out.insert(out.end(), l.begin(), l.end());
      out.insert(out.end(), r.begin(), r.end());
      drain();
    }
    return out;
  };
  for (const bool offline : {true, false}) {
    SCOPED_TRACE(offline ? "offline" : "real time");
    Engine used_engine = chunk_engine();
    (void)play(used_engine, 50.0);
    std::unique_ptr<Norb44ModState> used = std::move(EngineTestAccess::norb44(used_engine).mod);
    ASSERT_TRUE(used);
    ASSERT_GT(used->sample_clock, 0u);
    ASSERT_GT(used->plan.clock_seconds, 0.0);
    ASSERT_GT(used->plan.alternate_counter, 0u);
    ASSERT_TRUE(used->signature_valid || !offline);
    const Norb44ModState fresh(kChunkRate, kNorb44ModSeed);
    ASSERT_TRUE(mod_state_resettable(*used, fresh));
    {
      const test::CountedHeapCalls heap_calls;
      reset_mod_state(*used, fresh);
      EXPECT_EQ(heap_calls.calls(), 0u);
    }
    // Not everything of the plan is heard in a short render: its clock and
    // note counts start over too.
    EXPECT_EQ(used->plan.clock_seconds, fresh.plan.clock_seconds);
    EXPECT_EQ(used->plan.alternate_counter, fresh.plan.alternate_counter);
    EXPECT_EQ(used->plan.held_notes, fresh.plan.held_notes);
    EXPECT_EQ(used->plan.compiled->route_count, fresh.plan.compiled->route_count);

    std::array<std::vector<float>, 2> takes;
    for (std::size_t k = 0; k < takes.size(); ++k) {
      Engine engine = chunk_engine();
      engine.set_offline(offline);
      EngineTestAccess::norb44(engine).mod =
          k == 0 ? std::move(used) : std::make_unique<Norb44ModState>(kChunkRate, kNorb44ModSeed);
      takes[k] = play(engine, 57.0);
    }
    EXPECT_GT(chunk_peak(takes[1]), 1e-3);
    EXPECT_TRUE(takes[0] == takes[1]);
  }
}

}  // namespace
}  // namespace engine
