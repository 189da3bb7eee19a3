/*
 * Tests the voice pool and the settings around it. Key events change a shared state: a note on
 * starts or restarts voices for the parts its mode selects, a note off releases them, and a full
 * pool gives up a voice to the new key. Other tests read voice settings from control values, with
 * rounding and limits, and apply the quick controls to the global settings. The path tests decide
 * from the same control values whether the full path is needed, and check that the form bound to
 * stored slots agrees.
 */
#include "engine/src/models/norb44/pool/norb44_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/src/models/norb44/tests/norb44_fixture.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

// Starts from the built-in design's settings and replaces just the three values that the pool
// tests vary.
Norb44GlobalSettings settings_for(std::uint64_t mode, double split = 60.0, double detune = 8.0) {
  Norb44GlobalSettings g = norb44_global_settings(test::builtin_norb44_design(), {});
  g.mode = mode;
  g.split = split;
  g.part_detune = detune;
  return g;
}

// One key event: a note on (> 0), a note off (< 0, its key negated) or all
// notes off (0).
struct Key {
  double note;
};
constexpr Key kAllOff{0.0};

// The parts of a voice that show who owns it. The serial counts voice starts from 1, so a restart
// gets a new one and a DUAL key uses up two.
struct Expected {
  std::uint64_t part;
  double key;
  bool gate;
  std::uint64_t serial;
};

// Feeds the events in list order, with the sample rate fixed at 48000. Since the sign picks the
// event, key 0 and negative keys cannot be played this way.
void play(Norb44State& state, const Norb44GlobalSettings& g, std::initializer_list<Key> keys) {
  for (const Key& key : keys) {
    if (key.note > 0.0) {
      norb44_note_on(state, key.note, 48000.0, g, false);
    } else if (key.note < 0.0) {
      norb44_note_off(state, -key.note);
    } else {
      norb44_all_notes_off(state);
    }
  }
}

// Keeps the pool's own order, because the allocation table checks voices by index.
std::vector<Expected> pool_of(const Norb44State& state) {
  std::vector<Expected> out;
  for (const PoolVoice& v : state.voices) out.push_back({v.part, v.key, v.gate, v.serial});
  return out;
}

bool operator==(const Expected& a, const Expected& b) {
  return a.part == b.part && a.key == b.key && a.gate == b.gate && a.serial == b.serial;
}
// GoogleTest finds this function by the argument's type and uses it to show both sides of a failed
// comparison.
void PrintTo(const Expected& e, std::ostream* os) {
  *os << "{part " << e.part << ", key " << e.key << (e.gate ? ", held" : ", released") << ", serial "
      << e.serial << "}";
}

// Sixteen keys 40..55 on part A in SINGLE.
std::vector<Key> sixteen_keys() {
  std::vector<Key> keys;
  for (int k = 0; k < 16; ++k) keys.push_back({40.0 + k});
  return keys;
}

// Each case starts with an empty pool and plays its keys in order. A restart keeps the voice's
// index but takes the next serial: 60 played twice leaves one voice with serial 2.
TEST(Norb44Pool, AllocationAndStealTable) {
  struct Case {
    const char* what;
    std::uint64_t mode;
    std::vector<Key> keys;
    // Only the voices listed by index are checked, plus the pool's size.
    std::size_t size;
    std::vector<std::pair<std::size_t, Expected>> voices;
  };
  std::vector<Key> full = sixteen_keys();
  std::vector<Key> full_then_17th = full;
  full_then_17th.push_back({70});
  std::vector<Key> full_release_newer = full;
  // Key 50 sits at index 10, as the keys start at 40. Once released, it gives its voice to key 70
  // with serial 17, while the older but held key 40 stays at index 0.
  full_release_newer.push_back({-50});
  full_release_newer.push_back({70});
  const std::vector<Case> cases = {
      {"same key twice restarts its voice", 0, {{60}, {60}}, 1, {{0, {0, 60, true, 2}}}},
      {"a released key pressed again takes its own voice", 0, {{60}, {-60}, {62}, {60}}, 2,
       {{0, {0, 60, true, 3}}, {1, {0, 62, true, 2}}}},
      {"sixteen keys fill the pool", 0, full, 16, {{0, {0, 40, true, 1}}, {15, {0, 55, true, 16}}}},
      {"the 17th key takes the oldest", 0, full_then_17th, 16,
       {{0, {0, 70, true, 17}}, {1, {0, 41, true, 2}}}},
      {"a released voice goes before older held ones", 0, full_release_newer, 16,
       {{0, {0, 40, true, 1}}, {10, {0, 70, true, 17}}}},
      {"DUAL starts A then B", 1, {{60}}, 2, {{0, {0, 60, true, 1}}, {1, {1, 60, true, 2}}}},
      {"SPLIT below the point plays B, from it A", 2, {{59}, {60}}, 2,
       {{0, {1, 59, true, 1}}, {1, {0, 60, true, 2}}}},
      {"SPLIT note-off releases only its voice", 2, {{59}, {72}, {-59}}, 2,
       {{0, {1, 59, false, 1}}, {1, {0, 72, true, 2}}}},
      {"all notes off releases every voice", 1, {{60}, {64}, kAllOff}, 4,
       {{0, {0, 60, false, 1}}, {3, {1, 64, false, 4}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Norb44State state = norb44_state_new(48000.0, 64);
    const Norb44GlobalSettings g = settings_for(c.mode);
    for (const Key& key : c.keys) play(state, g, {key});
    // Stops the test on a wrong size, since the indices used below are valid only for a pool of
    // the expected length.
    ASSERT_EQ(state.voices.size(), c.size);
    const std::vector<Expected> pool = pool_of(state);
    for (const auto& [index, expected] : c.voices) EXPECT_EQ(pool[index], expected) << index;
  }
}

TEST(Norb44Pool, VoiceStartRecord) {
  Norb44State state = norb44_state_new(48000.0, 64);
  // Set before the key is played, because the voice takes its velocity from the state when it
  // starts.
  state.velocity = 0.25;
  const Norb44GlobalSettings g = settings_for(1, 60.0, 8.0);
  play(state, g, {{60}});
  ASSERT_EQ(state.voices.size(), 2u);
  const PoolVoice& a = state.voices[0];
  const PoolVoice& b = state.voices[1];
  EXPECT_EQ(a.detune, 0.0);
  EXPECT_EQ(b.detune, 8.0);  // the part detune on B in DUAL only
  EXPECT_EQ(a.velocity, 0.25);
  EXPECT_EQ(a.amp_env.stage, 1);
  EXPECT_EQ(a.filter_env.level, 0.0);
  // The seed is the serial times a constant, cut to 32 bits, with the lowest bit set so that it
  // can never be zero. For serial 1 the product is already odd; for serial 2 it is 4084769354 and
  // the set bit makes it 4084769355.
  EXPECT_EQ(a.noise_seed, (1u * 2042384677u) | 1u);
  EXPECT_EQ(b.noise_seed, static_cast<std::uint32_t>(2ull * 2042384677ull) | 1u);
  EXPECT_EQ(a.lfo_random, norb44_note_hash(1));
  // Maps the hash from its 32-bit range onto -1 to 1: a hash of 0 would give -1, and 4294967295
  // would give 1.
  EXPECT_EQ(a.lfo_held, norb44_note_hash(1) / 4294967295.0 * 2.0 - 1.0);
  EXPECT_TRUE(state.note_started);
  EXPECT_EQ(state.sample_rate, 48000.0);

  // A restart keeps the envelopes' levels; a rate that is not usable keeps
  // the stored one; SINGLE has no detune on part B's voices.
  state.voices[0].amp_env = {0.7, 3};
  state.voices[0].filter_env = {0.3, 3};
  // The same key in the same mode restarts both voices. The sample rate of 0 is the unusable one,
  // so 48000 has to stay.
  norb44_note_on(state, 60.0, 0.0, g, false);
  EXPECT_EQ(state.voices[0].amp_env.level, 0.7);
  EXPECT_EQ(state.voices[0].amp_env.stage, 1);
  EXPECT_EQ(state.voices[0].filter_env.level, 0.3);
  EXPECT_EQ(state.sample_rate, 48000.0);
  // Key 60 has been pressed twice without a release, yet it is listed once.
  EXPECT_EQ(state.held_notes, std::vector<double>{60.0});
}

// The envelope stages are plain numbers: 1 after a start, 3 after a release and 0 when idle. Key
// 62 was played second, so its voice is at index 1, and releasing it must leave the voice of key
// 60 alone.
TEST(Norb44Pool, ReleaseMovesEnvelopesToRelease) {
  Norb44State state = norb44_state_new(48000.0, 64);
  play(state, settings_for(0), {{60}, {62}});
  state.voices[1].filter_env.stage = 0;  // an idle envelope stays idle
  play(state, settings_for(0), {{-62}});
  EXPECT_EQ(state.voices[0].amp_env.stage, 1);
  EXPECT_FALSE(state.voices[1].gate);
  EXPECT_EQ(state.voices[1].amp_env.stage, 3);
  EXPECT_EQ(state.voices[1].filter_env.stage, 0);
  EXPECT_EQ(state.held_notes, std::vector<double>{60.0});
}

TEST(Norb44Pool, NotesAllocateNothing) {
  Norb44State state = norb44_state_new(48000.0, 64);
  const Norb44GlobalSettings g = settings_for(1);
  // Counting starts after the state has been built, so only the key events are measured.
  test::CountedHeapCalls heap;
  for (int round = 0; round < 3; ++round) {
    // Forty keys in DUAL ask for 80 voice starts a round from a pool of 16, so stealing is covered
    // too. The list of held keys also has to take all 40 without growing on the heap.
    for (int k = 0; k < 40; ++k) norb44_note_on(state, 30.0 + k, 48000.0, g, false);
    // Releases every second key; the other twenty are left for the all-notes-off call.
    for (int k = 0; k < 40; k += 2) norb44_note_off(state, 30.0 + k);
    norb44_all_notes_off(state);
  }
  EXPECT_EQ(heap.calls(), 0u);
  EXPECT_EQ(state.voices.size(), 16u);
}

TEST(Norb44Pool, PartsForNote) {
  // Mode 7 splits just as mode 2 does. With a split of NaN no comparison is true, so the note does
  // not count as below the split and goes to A.
  const struct {
    std::uint64_t mode;
    double note;
    double split;
    std::vector<std::uint64_t> parts;
  } cases[] = {
      {0, 10, 60, {0}},         {1, 10, 60, {0, 1}},     {2, 59, 60, {1}},
      {2, 60, 60, {0}},         {2, 61, 60, {0}},        {7, 59, 60, {1}},
      {2, 59, std::nan(""), {0}},
  };
  for (const auto& c : cases) {
    const Norb44Parts p = parts_for_note(c.mode, c.note, c.split);
    EXPECT_EQ(std::vector<std::uint64_t>(p.view().begin(), p.view().end()), c.parts)
        << "mode " << c.mode << " note " << c.note;
  }
}

TEST(Norb44Pool, HeldNotesForPartAndReleasedVoices) {
  Norb44State state = norb44_state_new(48000.0, 64);
  state.mode = 2;
  state.split = 60.0;
  // The order is mixed on purpose for the checks below: A gets 72 and 60, B gets 48 and 50, each
  // in the order held.
  state.held_notes = {72.0, 48.0, 60.0, 50.0};
  std::array<double, 8> out{};
  ASSERT_EQ(held_notes_for_part(state, 0, out), 2u);
  EXPECT_EQ(out[0], 72.0);
  EXPECT_EQ(out[1], 60.0);
  ASSERT_EQ(held_notes_for_part(state, 1, out), 2u);
  EXPECT_EQ(out[1], 50.0);
  EXPECT_TRUE(voice_matches_note(state, 1, 48.0));
  EXPECT_FALSE(voice_matches_note(state, 0, 48.0));

  std::vector<PoolVoice> voices(4);
  voices[0].gate = true;
  voices[2].gate = true;
  // The cursor carries the position from one call to the next, so each released voice is returned
  // once. It has to start at 0, and the loop ends when no index comes back.
  std::size_t cursor = 0;
  std::vector<std::size_t> seen;
  while (const auto index = next_released_voice(voices, cursor)) seen.push_back(*index);
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 3}));
}

TEST(Norb44Pool, VoiceSettingsRules) {
  const EngineDesign& design = test::norb44_design_all_features();
  // Choices are rounded to the nearest position: curve 1.4 becomes 1 and steal 2.6 becomes 3. A
  // glide time of 0.0005 is under a millisecond and reads as no glide at all.
  const Norb44VoiceSettings v = read_voice_settings(
      design, {{"vox_gcurve", 1.4}, {"vox_gmode", 0}, {"vox_glide", 0.0005}, {"vox_count", 40},
               {"vox_steal", 2.6}, {"key_scale", 17}});
  EXPECT_EQ(v.glide_curve, Norb44GlideCurve::kExponential);
  EXPECT_FALSE(v.glide_only_legato);
  EXPECT_EQ(v.glide_time, 0.0f);
  EXPECT_LE(v.polyphony, 32u);
  EXPECT_EQ(v.steal, 3u);
  EXPECT_EQ(v.scale, pellam::scale_pitch_mask(0, 16, 0));  // Custom reads as the last built-in scale
  EXPECT_EQ(read_voice_settings(design, {{"vox_gmode", 1}}).glide_only_legato, true);
  EXPECT_EQ(read_voice_settings(design, {{"vox_gcurve", 2}}).glide_curve, Norb44GlideCurve::kGlissando);
  EXPECT_EQ(read_voice_settings(design, {{"vox_glide", 0.5}}).glide_time, 0.5f);
}

TEST(Norb44Pool, VoiceSettingsScaleQuantiserFromTheKeyRows) {
  const EngineDesign& design = test::norb44_design_all_features();
  // Both key rows are rounded and then held to their range: key 14.6 becomes 15 and is held at 11,
  // and scales 17 and 40 both read as 16. The mask counts from the root, so C major and the B case
  // share 0x0AB5. Scale 0 allows every note, and the key then no longer matters: key 5 gives the
  // same result as key 0.
  const struct {
    const char* what;
    double key, scale;
    pellam::ScaleQuantiser want;
  } cases[] = {
      {"C major", 0, 1, {0x0AB5, 0, 1}},
      {"D minor", 2, 6, {0x05AD, 2, 1}},
      {"Off", 5, 0, pellam::kAllowAllQuantiser},
      {"Custom reads as scale 16", 0, 17, pellam::scale_pitch_mask(0, 16, 0)},
      {"scale past Custom", 0, 40, pellam::scale_pitch_mask(0, 16, 0)},
      {"key 14.6 clamps to B", 14.6, 1, {0x0AB5, 11, 1}},
      {"rounded half away", 1.5, 5.5, pellam::scale_pitch_mask(2, 6, 0)},
      {"negatives as 0", -3, -1, pellam::kAllowAllQuantiser},
      {"not a number as 0", std::nan(""), std::nan(""), pellam::kAllowAllQuantiser},
  };
  for (const auto& c : cases) {
    const Norb44VoiceSettings v = read_voice_settings(design, {{"key_root", c.key}, {"key_scale", c.scale}});
    EXPECT_EQ(v.scale, c.want) << c.what;
  }
  // The settings snap with it: D minor takes E flat down to D.
  EXPECT_EQ(read_voice_settings(design, {{"key_root", 2}, {"key_scale", 6}}).scale.snap(63.0f), 62.0f);
}

TEST(Norb44Pool, PathChoiceTable) {
  // Any use of modulation asks for the full path, but a rack slot or a layer send asks for it
  // without modulation. Values at their neutral setting change nothing: 20 voices is no limit on a
  // pool of 16, and a route with an amount of 0 does not count. A route's curve is enough by
  // itself, even with no source set.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, double>> values;
    bool modulation;
    bool full;
  } cases[] = {
      {"defaults", {}, false, false},
      {"polyphony 20 is not below 16", {{"vox_count", 20}}, false, false},
      {"polyphony 8", {{"vox_count", 8}}, true, true},
      {"Mono", {{"vox_mode", 1}}, true, true},
      {"glide below a millisecond", {{"vox_glide", 0.0005}}, false, false},
      {"glide", {{"vox_glide", 0.2}}, true, true},
      {"concert pitch 441", {{"tun_a4", 441}}, true, true},
      {"velocity amount at its neutral 0.6", {{"a_amp_vel", 0.6}}, false, false},
      {"velocity amount 0.5", {{"b_amp_vel", 0.5}}, true, true},
      {"amp gate", {{"a_amp_mode", 1}}, true, true},
      {"amp curve", {{"b_aenv_curve", 1}}, true, true},
      {"quick tone", {{"qc_tone", 0.5}}, true, true},
      {"quick length", {{"qc_length", 0.9}}, true, true},
      {"steal, priority and snap alone", {{"vox_steal", 2}, {"vox_prio", 1}, {"key_snap", 1}},
       false, false},
      {"a route without amount", {{"route_1_src", 1}, {"route_1_dst", 1}, {"mod_1_amount", 0}},
       false, false},
      {"a route", {{"route_64_src", 1}, {"route_64_dst", 2}, {"mod_64_amount", 0.5}}, true, true},
      {"a route curve", {{"route_7_curve", 1}}, true, true},
      {"the XY pad morphs", {{"xy_mode", 1}}, true, true},
      {"a rack slot", {{"fxm_slot2", 3}}, false, true},
      {"a layer send", {{"a_lay_send", 0.5}}, false, true},
  };
  const EngineDesign& design = test::norb44_design_all_features();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ControlValues values;
    for (const auto& [name, value] : c.values) {
      // A misspelt control name would otherwise go unnoticed and leave the case testing the
      // defaults.
      ASSERT_NE(find_control(design.controls, name), nullptr) << name;
      values[name] = value;
    }
    const ControlValues in_force = norb44_control_values(design, values);
    EXPECT_EQ(modulation_in_use(design, in_force), c.modulation);
    EXPECT_EQ(norb44_full_path_wanted(design, in_force), c.full);

    // The slot form agrees once the values are stored in the document.
    EngineDesign stored = design;
    // The values must be in the document before the slots and the binding are built from it.
    for (const auto& [name, value] : c.values) stored.document.controls[name] = value;
    const TrimmedSlots slots(stored);
    const Norb44PathSlots binding(stored, slots);
    // Starts after the binding is built, so that only the decision itself has to do without the
    // heap.
    test::CountedHeapCalls heap;
    EXPECT_EQ(binding.full_path_wanted(slots), c.full);
    EXPECT_EQ(heap.calls(), 0u);
  }
  // This build switches the modulation, voice and rack controls off: they
  // read their defaults, so the plain path plays whatever they hold.
  const EngineDesign& shipped = test::builtin_norb44_design();
  EXPECT_FALSE(norb44_full_path_wanted(
      shipped, norb44_control_values(shipped, {{"vox_count", 8}, {"fxm_slot2", 3}, {"tun_a4", 441}})));
}

TEST(Norb44Pool, PathChoiceNeedsItsStages) {
  EngineDesign design = test::norb44_design_all_features();
  // Works on a copy, so the shared design keeps its components for the other tests. Eight voices
  // asked for the full path in the table above; with both stages gone, neither that nor an effect
  // slot does.
  std::erase_if(design.components, [](const DesignComponent& c) {
    return c.id == "MODEL_NORB44_MODULATION" || c.id == "MODEL_NORB44_EFFECTS";
  });
  const ControlValues values = norb44_control_values(design, {{"vox_count", 8}, {"fxa_slot1", 2}});
  EXPECT_FALSE(modulation_in_use(design, values));
  EXPECT_FALSE(norb44_full_path_wanted(design, values));
}

TEST(Norb44Pool, QuickControlsToSettings) {
  // The numbers are chosen so that some results stay inside their limits and others run into them.
  const Norb44GlobalSettings base = [] {
    Norb44GlobalSettings g;
    g.a.f_cutoff = 8000.0;
    g.b.f_cutoff = 100.0;
    g.g_f_cutoff = 1000.0;
    g.a.aenv_a = 1.0;
    g.a.aenv_r = 10.0;
    g.b.aenv_d = 2.0;
    g.a.send_spring = 0.5;
    g.b.send_delay = 0.8;
    g.fx_spring_mix = 0.6;
    g.fx_delay_mix = 0.4;
    return g;
  }();
  // Length and space are neutral at 1. The tone keeps its default, which must be neutral too for
  // the first check to find the settings unchanged.
  Norb44VoiceSettings neutral;
  neutral.quick_length = 1.0;
  neutral.quick_space = 1.0;

  Norb44GlobalSettings g = base;
  quick_controls_to_settings(g, neutral);
  EXPECT_EQ(g, base);

  Norb44VoiceSettings v = neutral;
  // Full tone multiplies the cutoffs by 4, so 100 becomes 400 and 1000 becomes 4000.
  v.quick_tone = 1.0;
  // The call edits the settings in place, so every step starts again from the base; otherwise the
  // factors would add up.
  g = base;
  quick_controls_to_settings(g, v);
  EXPECT_EQ(g.a.f_cutoff, 20000.0);  // 32,000 held at the top
  EXPECT_EQ(g.b.f_cutoff, 400.0);
  EXPECT_EQ(g.g_f_cutoff, 4000.0);

  v = neutral;
  // The length factor is held between 0.25 and 2. With 0.1 asked for, a time of 1 becomes 0.25 and
  // not 0.1; with 4 asked for, 10 becomes 20 and not 40.
  v.quick_length = 0.1;
  g = base;
  quick_controls_to_settings(g, v);
  EXPECT_EQ(g.a.aenv_a, 0.25);
  EXPECT_EQ(g.b.aenv_d, 0.5);
  v.quick_length = 4.0;
  g = base;
  quick_controls_to_settings(g, v);
  EXPECT_EQ(g.a.aenv_r, 20.0);  // capped

  v = neutral;
  v.quick_space = 0.0;
  g = base;
  quick_controls_to_settings(g, v);
  EXPECT_EQ(g.a.send_spring, 0.0);
  EXPECT_EQ(g.b.send_delay, 0.0);
  EXPECT_EQ(g.fx_spring_mix, 0.0);
  EXPECT_EQ(g.fx_delay_mix, 0.0);
  // Doubling takes 0.8 to 1.6 and 0.6 to 1.2, both held at 1, while 0.5 reaches 1 exactly.
  v.quick_space = 2.0;
  g = base;
  quick_controls_to_settings(g, v);
  EXPECT_EQ(g.b.send_delay, 1.0);
  EXPECT_EQ(g.fx_spring_mix, 1.0);
  EXPECT_EQ(g.a.send_spring, 1.0);
}

}  // namespace
}  // namespace engine
