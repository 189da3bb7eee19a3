#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/src/models/norb44/pool/norb44_pool.h"
#include "engine/src/models/norb44/tests/norb44_fixture.h"
#include "engine/src/models/norb44/voice/norb44_voice.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
// Named for this file alone: test files are merged into one unit.
namespace full_notes_test {

// One step of a scenario: a key down ('+'), a key up ('-'), all notes off
// ('0'), every voice's amp envelope made audible as if rendered ('L': level
// 0.5, decay), the released voices' envelopes ended ('F'), or voice `a`'s
// peak set to `b` ('p').
struct Step {
  char op;
  double a = 0.0;
  double b = 0.0;
};
Step on(double k) { return {'+', k}; }
Step off(double k) { return {'-', k}; }
constexpr Step kAllOff{'0'};
constexpr Step kLoud{'L'};
constexpr Step kFaded{'F'};
Step peak(std::size_t voice, double value) { return {'p', static_cast<double>(voice), value}; }

struct Want {
  std::uint64_t part;
  double key;
  bool gate;
  std::uint64_t serial;
  bool operator==(const Want&) const = default;
};
void PrintTo(const Want& w, std::ostream* os) {
  *os << "{part " << w.part << ", key " << w.key << (w.gate ? ", held" : ", released") << ", serial " << w.serial
      << "}";
}

// Plays `steps` under `values`, in SINGLE unless they say otherwise.
void run(Norb44State& state, const EngineDesign& design, ControlValues values, const std::vector<Step>& steps) {
  values.try_emplace("mode", 0.0);
  for (const Step& s : steps) {
    switch (s.op) {
      case '+': norb44_note_on(state, design, s.a, 48000.0, values); break;
      case '-': norb44_note_off(state, design, s.a, values); break;
      case '0': norb44_all_notes_off(state); break;
      case 'L':
        for (PoolVoice& v : state.voices) v.amp_env = {0.5, 2};
        break;
      case 'F':
        for (PoolVoice& v : state.voices) {
          if (!v.gate) v.amp_env = {0.0, 0};
        }
        break;
      case 'p': state.voices[static_cast<std::size_t>(s.a)].peak = s.b; break;
      default: FAIL() << s.op;
    }
  }
}

// The records' bookkeeping: every voice holds its own record, and the plan
// counts exactly the gated voices as held.
void expect_records_consistent(const Norb44State& state) {
  ASSERT_TRUE(state.mod);
  std::vector<std::uint8_t> handles;
  int gated = 0;
  for (const PoolVoice& v : state.voices) {
    ASSERT_NE(v.mod_record, kNoModRecord);
    handles.push_back(v.mod_record);
    EXPECT_EQ(state.mod->records[v.mod_record].part_b, v.part == 1);
    EXPECT_EQ(state.mod->records[v.mod_record].released, !v.gate);
    gated += v.gate ? 1 : 0;
  }
  std::ranges::sort(handles);
  EXPECT_EQ(std::ranges::adjacent_find(handles), handles.end()) << "two voices share a record";
  EXPECT_EQ(state.mod->plan.held_notes, gated);
}

TEST(Norb44FullNotes, ScenarioTable) {
  struct Case {
    const char* what;
    ControlValues values;
    std::vector<Step> steps;
    std::vector<Want> pool;
    std::optional<std::uint8_t> amp_stage = std::nullopt;  // of voice 0
  };
  const ControlValues poly4{{"vox_count", 4}};
  const ControlValues poly3_quiet{{"vox_count", 3}, {"vox_steal", 1}};
  const auto mono = [](double prio) { return ControlValues{{"vox_mode", 1}, {"vox_prio", prio}}; };
  const auto legato = [](double prio) { return ControlValues{{"vox_mode", 2}, {"vox_prio", prio}}; };
  // Keys held in the order 60, 67, 62: Last is 62, Lowest 60, Highest 67.
  const std::vector<Step> back{on(60), on(67), on(62), on(64), kLoud, off(64)};
  const std::vector<Case> cases = {
      {"polyphony 4: the fifth key steals although the pool has room",
       poly4,
       {on(60), on(62), on(64), on(65), kLoud, on(67)},
       {{0, 67, true, 5}, {0, 62, true, 2}, {0, 64, true, 3}, {0, 65, true, 4}}},
      {"a released voice still sounding counts, and goes first",
       poly4,
       {on(60), on(62), on(64), on(65), kLoud, off(64), on(67)},
       {{0, 60, true, 1}, {0, 62, true, 2}, {0, 67, true, 5}, {0, 65, true, 4}}},
      {"a released voice whose envelope ended leaves room",
       poly4,
       {on(60), on(62), on(64), on(65), kLoud, off(62), kFaded, on(67)},
       {{0, 60, true, 1}, {0, 62, false, 2}, {0, 64, true, 3}, {0, 65, true, 4}, {0, 67, true, 5}}},
      {"Oldest takes the smallest serial",
       ControlValues{{"vox_count", 3}},
       {on(64), on(60), on(62), kLoud, on(67)},
       {{0, 67, true, 4}, {0, 60, true, 2}, {0, 62, true, 3}}},
      {"Quietest takes the smallest peak",
       poly3_quiet,
       {on(60), on(62), on(64), kLoud, peak(0, 0.5), peak(1, 0.3), peak(2, 0.2), on(67)},
       {{0, 60, true, 1}, {0, 62, true, 2}, {0, 67, true, 4}}},
      {"Quietest between released voices of equal peak takes the earlier",
       poly3_quiet,
       {on(60), on(62), on(64), kLoud, peak(0, 0.1), off(62), off(64), on(67)},
       {{0, 60, true, 1}, {0, 67, true, 4}, {0, 64, false, 3}}},
      {"Lowest takes the smallest key",
       ControlValues{{"vox_count", 3}, {"vox_steal", 2}},
       {on(64), on(60), on(62), kLoud, on(67)},
       {{0, 64, true, 1}, {0, 67, true, 4}, {0, 62, true, 3}}},
      // Part A's steal ties A60 and B60 and takes B's (the later); part B's
      // then takes the highest key, A's new 62.
      {"Highest between two voices on one key takes the later",
       ControlValues{{"vox_count", 2}, {"vox_steal", 3}, {"mode", 1}},
       {on(60), kLoud, on(62)},
       {{0, 60, true, 1}, {1, 62, true, 4}}},
      {"Mono: a second key retargets the voice and restarts its envelopes",
       mono(0),
       {on(60), kLoud, on(64)},
       {{0, 64, true, 2}},
       1},
      {"Legato: a second key retargets the voice, envelopes run on",
       legato(0),
       {on(60), kLoud, on(64)},
       {{0, 64, true, 2}},
       2},
      {"Mono, Last: back to the last held key", mono(0), back, {{0, 62, true, 5}}, 1},
      {"Mono, Lowest: back to the lowest held key", mono(1), back, {{0, 60, true, 5}}, 1},
      {"Mono, Highest: back to the highest held key", mono(2), back, {{0, 67, true, 5}}, 1},
      {"Legato, Last", legato(0), back, {{0, 62, true, 5}}, 2},
      {"Legato, Lowest", legato(1), back, {{0, 60, true, 5}}, 2},
      {"Legato, Highest", legato(2), back, {{0, 67, true, 5}}, 2},
      {"Mono: both keys up releases the voice", mono(0), {on(60), on(64), kLoud, off(64), off(60)},
       {{0, 60, false, 3}}, 3},
      {"Legato: both keys up releases the voice", legato(0), {on(60), on(64), kLoud, off(64), off(60)},
       {{0, 60, false, 3}}, 3},
      {"Mono: a key after the voice ended takes a new voice", mono(0), {on(60), off(60), kFaded, on(64)},
       {{0, 60, false, 1}, {0, 64, true, 2}}},
      {"DUAL: A then B with consecutive serials", ControlValues{{"vox_count", 8}, {"mode", 1}},
       {on(60), on(64)},
       {{0, 60, true, 1}, {1, 60, true, 2}, {0, 64, true, 3}, {1, 64, true, 4}}},
      {"Mono in SPLIT keeps one voice per part",
       ControlValues{{"vox_mode", 1}, {"mode", 2}, {"split", 60}},
       {on(48), on(72), on(50), on(74)},
       {{1, 50, true, 3}, {0, 74, true, 4}}},
      {"a pattern-on part starts nothing", ControlValues{{"vox_count", 8}, {"a_pat_on", 1}}, {on(60), on(62)}, {}},
      {"DUAL with part A's pattern on starts only B",
       ControlValues{{"vox_count", 8}, {"mode", 1}, {"a_pat_on", 1}},
       {on(60), off(60)},
       {{1, 60, false, 1}}},
      {"all notes off releases every voice", ControlValues{{"vox_count", 8}}, {on(60), on(62), kAllOff},
       {{0, 60, false, 1}, {0, 62, false, 2}}},
  };
  const EngineDesign& design = test::norb44_design_all_features();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, value] : c.values) ASSERT_NE(find_control(design.controls, name), nullptr) << name;
    Norb44State state = norb44_state_new(48000.0, 64);
    run(state, design, c.values, c.steps);
    std::vector<Want> got;
    for (const PoolVoice& v : state.voices) got.push_back({v.part, v.key, v.gate, v.serial});
    EXPECT_EQ(got, c.pool);
    if (c.amp_stage) {
      ASSERT_FALSE(state.voices.empty());
      EXPECT_EQ(state.voices[0].amp_env.stage, *c.amp_stage);
      EXPECT_EQ(state.voices[0].amp_env.level, 0.5);  // restarts and releases keep the level
    }
    expect_records_consistent(state);
  }
}

TEST(Norb44FullNotes, PickVoiceToSteal) {
  // key, serial, peak, gate
  const auto voice = [](double key, std::uint64_t serial, double peak_level, bool gate) {
    PoolVoice v;
    v.key = key;
    v.serial = serial;
    v.peak = peak_level;
    v.gate = gate;
    return v;
  };
  const std::vector<PoolVoice> pool = {
      voice(64, 5, 0.2, true), voice(60, 3, 0.4, false), voice(64, 2, 0.2, true),
      voice(60, 7, 0.4, false), voice(70, 9, 0.9, false)};
  const struct {
    std::uint64_t mode;
    Norb44StealCandidates from;
    std::optional<std::size_t> want;
  } cases[] = {
      {0, Norb44StealCandidates::kAll, 2},       {0, Norb44StealCandidates::kReleased, 1},
      {9, Norb44StealCandidates::kAll, 2},       {1, Norb44StealCandidates::kAll, 0},
      {1, Norb44StealCandidates::kReleased, 1},  {2, Norb44StealCandidates::kAll, 1},
      {3, Norb44StealCandidates::kAll, 4},       {3, Norb44StealCandidates::kReleased, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pick_voice_to_steal(c.mode, pool, c.from), c.want)
        << "mode " << c.mode << (c.from == Norb44StealCandidates::kAll ? " all" : " released");
  }
  // Highest keeps the later of two equal keys; nothing to pick gives none.
  const std::vector<PoolVoice> twins = {voice(64, 1, 0, true), voice(64, 2, 0, true)};
  EXPECT_EQ(pick_voice_to_steal(3, twins, Norb44StealCandidates::kAll), 1u);
  EXPECT_EQ(pick_voice_to_steal(2, twins, Norb44StealCandidates::kAll), 0u);
  EXPECT_EQ(pick_voice_to_steal(0, twins, Norb44StealCandidates::kReleased), std::nullopt);
  EXPECT_EQ(pick_voice_to_steal(0, {}, Norb44StealCandidates::kAll), std::nullopt);
}

TEST(Norb44FullNotes, LegatoGlidesAndMonoRestartsTheContext) {
  const EngineDesign& design = test::norb44_design_all_features();
  for (const double mode : {1.0, 2.0}) {
    SCOPED_TRACE(mode == 1.0 ? "Mono" : "Legato");
    const ControlValues values{{"vox_mode", mode}, {"vox_glide", 0.1}, {"vox_gmode", 1}};
    Norb44State state = norb44_state_new(48000.0, 64);
    run(state, design, values, {on(60), on(64)});
    ASSERT_EQ(state.voices.size(), 1u);
    const PoolVoice& v = state.voices[0];
    const VoiceModRecord& record = state.mod->records[v.mod_record];
    // The glide leaves the held key towards the new one over 0.1 s.
    EXPECT_EQ(record.glide.to, 64.0f);
    EXPECT_EQ(record.glide.length, 4800u);
    EXPECT_EQ(v.pitch, 60.0);
    EXPECT_EQ(v.key, 64.0);
    // Mono starts the context on the new note; Legato keeps the first.
    EXPECT_EQ(record.context.note, mode == 1.0 ? 64.0f : 60.0f);
    EXPECT_EQ(state.last_note[0], 64.0);

    // A new voice (released key, ended envelope) glides from the part's
    // last note only when the glide is not kept for legato.
    run(state, design, values, {off(64), off(60), kFaded});
    state.voices.clear();
    run(state, design, values, {on(67)});
    EXPECT_EQ(state.mod->records[state.voices[0].mod_record].glide.length, 0u);
    EXPECT_EQ(state.voices[0].pitch, 67.0);
  }
}

TEST(Norb44FullNotes, VelocityCurveAndDualRecord) {
  const EngineDesign& design = test::norb44_design_all_features();
  auto curves = std::make_shared<pellam::CurveSet>();
  curves->points["a.amp.vel"] = {{0.0f, 0.2f, 0.0f}, {1.0f, 0.2f, 0.0f}};
  auto sound = std::make_shared<PreparedSound>();
  sound->patterns.curves = curves;
  const ControlValues dual{{"mode", 1}, {"part_detune", 8}};
  ASSERT_NE(find_control(design.controls, "part_detune"), nullptr);

  // The Sound calls the full path in by itself; its curve maps part A's
  // velocity, part B has none.
  Norb44State state = norb44_state_new(48000.0, 64);
  state.sound = sound;
  state.velocity = 0.8;
  run(state, design, dual, {on(60)});
  ASSERT_TRUE(state.mod);
  ASSERT_EQ(state.voices.size(), 2u);
  EXPECT_FLOAT_EQ(state.voices[0].velocity, 0.2);
  EXPECT_EQ(state.voices[1].velocity, 0.8);
  EXPECT_EQ(state.voices[0].detune, 0.0);
  EXPECT_EQ(state.voices[1].detune, norb44_global_settings(design, norb44_control_values(design, dual)).part_detune);
  EXPECT_NE(state.voices[1].detune, 0.0);
  EXPECT_EQ(state.voices[0].serial + 1, state.voices[1].serial);
  EXPECT_EQ(state.voices[0].noise_seed, (1u * 2042384677u) | 1u);
  EXPECT_EQ(state.voices[1].lfo_random, norb44_note_hash(2));
  EXPECT_EQ(state.mod->records[state.voices[0].mod_record].context.velocity, 0.2f);

  // The plain path never applies the curve.
  Norb44State plain = norb44_state_new(48000.0, 64);
  plain.sound = sound;
  plain.velocity = 0.8;
  norb44_note_on(plain, 60.0, 48000.0, norb44_global_settings(design, {}), false);
  EXPECT_EQ(plain.voices[0].velocity, 0.8);
}

TEST(Norb44FullNotes, PatternPartsKeepTheirVoicesWithARig) {
  // The player starts part A's voice on the held key; while the rig plays,
  // the key's note-off leaves it to the player, which releases it by part.
  const EngineDesign& design = test::norb44_design_all_features();
  const ControlValues values{{"mode", 1}, {"vox_count", 8}, {"a_pat_on", 1}};
  Norb44State state = norb44_state_new(48000.0, 64);
  state.rig = std::make_unique<Norb44Rig>(48000.0);
  run(state, design, values, {on(60), on(62)});
  const Norb44VoiceSettings voice = read_voice_settings(design, norb44_control_values(design, values));
  const std::vector<float> base = norb44_full_base_values(design, norb44_control_values(design, values), state.mod.get());
  start_note_voices(state, 60.0, 1, 0.0, voice, Norb44Parts{{0, 0}, 1}, base, 1.0);
  ASSERT_EQ(state.voices.size(), 3u);  // B60, B62, A60
  ASSERT_EQ(state.voices[2].part, 0u);

  norb44_note_off_full(state, 60.0, &voice, {true, false}, base);
  EXPECT_TRUE(state.voices[2].gate);
  EXPECT_FALSE(state.voices[0].gate);

  // Without a rig the flags count for nothing.
  Norb44State other = norb44_state_new(48000.0, 64);
  run(other, design, values, {on(60)});
  start_note_voices(other, 60.0, 1, 0.0, voice, Norb44Parts{{0, 0}, 1}, base, 1.0);
  norb44_note_off_full(other, 60.0, &voice, {true, true}, base);
  for (const PoolVoice& v : other.voices) EXPECT_FALSE(v.gate);

  release_part_key(state, 1, 60.0);  // the wrong part releases nothing
  EXPECT_TRUE(state.voices[2].gate);
  release_part_key(state, 0, 60.0);
  EXPECT_FALSE(state.voices[2].gate);
  EXPECT_TRUE(state.mod->records[state.voices[2].mod_record].released);

  start_note_voices(state, 62.0, 1, 0.0, voice, Norb44Parts{{0, 0}, 1}, base, 1.0);
  norb44_all_notes_off(state);
  for (const PoolVoice& v : state.voices) EXPECT_FALSE(v.gate);
  EXPECT_TRUE(state.held_notes.empty());
  expect_records_consistent(state);
}

// The part detune (8 cents from the start) is DUAL's alone: there part B's
// voice plays its key 8 cents sharp, while in SPLIT part B plays its key's
// own pitch. Both note paths.
TEST(Norb44FullNotes, PartDetuneTunesPartBInDualOnly) {
  const EngineDesign& design = test::norb44_design_all_features();
  for (const std::uint64_t mode : {std::uint64_t{1}, std::uint64_t{2}}) {
    for (const bool full : {false, true}) {
      SCOPED_TRACE(testing::Message() << (mode == 1 ? "DUAL" : "SPLIT") << (full ? ", full path" : ", plain path"));
      const ControlValues values{{"mode", static_cast<double>(mode)}};
      Norb44GlobalSettings g = norb44_global_settings(design, norb44_control_values(design, values));
      ASSERT_EQ(g.mode, mode);
      EXPECT_EQ(g.part_detune, 8.0);
      Norb44State state = norb44_state_new(48000.0, 64);
      if (full) {
        // Eight voices of polyphony take the full path.
        ControlValues full_values = values;
        full_values.emplace("vox_count", 8.0);
        run(state, design, full_values, {on(59)});
        EXPECT_TRUE(state.mod) << "the full path builds the modulation state";
      } else {
        norb44_note_on(state, 59.0, 48000.0, g, false);
      }
      const auto b = std::ranges::find_if(state.voices, [](const PoolVoice& v) { return v.part == 1; });
      ASSERT_NE(b, state.voices.end());
      const double cents = mode == 1 ? 8.0 : 0.0;
      EXPECT_EQ(b->detune, cents);
      PoolVoice voice = *b;
      g.b.lfo_pitch = 0.0;
      g.b.tuning = 0.0;
      EXPECT_NEAR(classic_voice_tick(voice, g.b, 48000.0).pitch, 59.0 + cents / 100.0, 1e-12);
    }
  }
}

TEST(Norb44FullNotes, AmpEnvelopeRowsAndBaseValues) {
  const EngineDesign& design = test::norb44_design_all_features();
  const std::span<const Norb44AmpEnvRow> rows = norb44_amp_env_rows();
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0].control, "a_aenv_a");
  EXPECT_EQ(rows[7].control, "b_aenv_r");
  const ControlValues values = norb44_control_values(design, {{"a_aenv_r", 1.25}, {"b_aenv_s", 0.3}});
  const std::vector<float> base = norb44_full_base_values(design, values, nullptr);
  EXPECT_EQ(base[rows[3].row], 1.25f);
  EXPECT_EQ(base[rows[6].row], 0.3f);
}

TEST(Norb44FullNotes, NotesAllocateNothing) {
  const EngineDesign& design = test::norb44_design_all_features();
  Norb44State state = norb44_state_new(48000.0, 64);
  run(state, design, {{"vox_count", 8}}, {on(40)});  // builds the modulation state
  state.rig = std::make_unique<Norb44Rig>(48000.0);
  const struct {
    ControlValues values;
    std::array<bool, 2> pattern_on;
  } settings[] = {
      {{{"vox_count", 6}, {"mode", 1}, {"vox_steal", 1}}, {false, false}},
      {{{"vox_mode", 1}, {"vox_glide", 0.2}, {"mode", 2}}, {false, false}},
      {{{"vox_mode", 2}, {"vox_glide", 0.2}, {"vox_gcurve", 2}, {"key_scale", 3}}, {false, false}},
      {{{"mode", 1}, {"b_pat_on", 1}}, {false, true}},
  };
  auto sound = std::make_shared<PreparedSound>();
  auto curves = std::make_shared<pellam::CurveSet>();
  curves->points["b.amp.vel"] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.5f, 0.0f}};
  sound->patterns.curves = curves;
  state.sound = sound;
  for (const auto& s : settings) {
    const ControlValues c = norb44_control_values(design, s.values);
    const Norb44GlobalSettings g = norb44_global_settings(design, c);
    const Norb44VoiceSettings voice = read_voice_settings(design, c);
    const std::vector<float> base = norb44_full_base_values(design, c, state.mod.get());
    const Norb44FullNote full{voice, s.pattern_on, base};
    test::CountedHeapCalls heap;
    for (int round = 0; round < 3; ++round) {
      for (int k = 0; k < 40; ++k) norb44_note_on_full(state, 30.0 + k, 48000.0, g, full);
      for (int k = 0; k < 40; k += 2) norb44_note_off_full(state, 30.0 + k, &voice, s.pattern_on, base);
      start_note_voices(state, 80.0, g.mode, g.part_detune, voice, Norb44Parts{{1, 0}, 1}, base, 0.5);
      release_part_key(state, 1, 80.0);
      norb44_all_notes_off(state);
    }
    EXPECT_EQ(heap.calls(), 0u);
    EXPECT_LE(state.voices.size(), kNorb44PoolSize);
  }
}

}  // namespace full_notes_test
}  // namespace engine
