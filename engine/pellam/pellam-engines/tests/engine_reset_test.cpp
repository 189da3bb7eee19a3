// A layer reuses its engines, noise and sub for a new note by resetting them
// in place on the audio thread. That is only sound if a reset object plays a
// note exactly as a newly built one would, and allocates nothing doing so.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/pellam/pellam-engines/analogue_engine.h"
#include "engine/pellam/pellam-engines/blep_oscillator.h"
#include "engine/pellam/pellam-engines/granular_engine.h"
#include "engine/pellam/pellam-engines/harmonic_engine.h"
#include "engine/pellam/pellam-engines/modal_engine.h"
#include "engine/pellam/pellam-engines/noise_source.h"
#include "engine/pellam/pellam-engines/sample_engine.h"
#include "engine/pellam/pellam-engines/silent_engine.h"
#include "engine/pellam/pellam-engines/spectral_engine.h"
#include "engine/pellam/pellam-engines/tests/analysed_recording.h"
#include "engine/pellam/pellam-engines/tests/bits_hash.h"
#include "engine/pellam/pellam-engines/warm_tables.h"
#include "engine/pellam/pellam-engines/wavetable_engine.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

constexpr float kResetRate = 48000.0f;
constexpr unsigned kResetVoices = 3;

ShapeLane reset_lane(std::uint8_t kind, float amount) {
  ShapeLane lane;
  lane.kind = kind;
  lane.off = 0;
  lane.values.fill(amount);
  return lane;
}

// The Sound's drawn data the table-reading kinds see: a spectrum A for the
// harmonic source and a mask for the spectral one.
const CurveSet& reset_tables() {
  static const CurveSet tables = [] {
    CurveSet t;
    t.spectra["a.hm1"] = {1.0f, 0.2f, 0.7f, 0.1f, 0.5f};
    t.points["a.smp1.mask"] = {{0.0f, 0.3f, 0.0f}, {1.0f, 0.9f, 0.0f}};
    return t;
  }();
  return tables;
}

struct ResetEngineCase {
  const char* name;
  std::function<std::unique_ptr<SoundEngine>()> build;
  // The note after the reset plays `first`; the note before it plays
  // `first` and then `second`, so the reset has more than one note's state
  // to undo.
  SourceParams first;
  SourceParams second;
};

std::vector<ResetEngineCase> reset_engine_cases() {
  AnalogueParams single;
  single.shape1 = reset_lane(1, 0.4f);
  single.shape2 = reset_lane(6, 0.3f);
  single.wave = 0.4f;
  single.ana_amt = 0.6f;
  single.unison = 3;
  AnalogueParams multisaw;
  multisaw.wave = 0.8f;
  multisaw.mdetune = 40.0f;
  multisaw.spread1 = 0.5f;
  multisaw.model = 2;
  multisaw.quality = 2;
  multisaw.unison = 3;
  AnalogueParams dco;
  dco.pw = 0.3f;
  dco.sublvl = 0.6f;
  dco.model = 1;
  dco.subshape = 3;
  dco.unison = 3;
  WavetableParams table;
  table.shape1 = reset_lane(5, 0.35f);
  table.pos = 30.0f;
  table.quality = 1;
  table.unison = 3;
  WavetableParams table_moved;
  table_moved.shape2 = reset_lane(6, 0.5f);
  table_moved.pos = 200.0f;
  table_moved.smooth_len = 64;
  table_moved.unison = 3;
  SampleExtras play{.pos = 0.2f, .unison = 3, .loop = 2, .mode = 0, .quality = 2};
  SampleExtras play_moved{.start = 0.3f, .pos = 0.5f, .unison = 3, .loop = 1, .mode = 0};
  SampleExtras grains{.pos = 0.4f, .scan = -0.7f, .gsize = 0.05f, .gdens = 200.0f, .gspray = 0.01f, .glimit = 8,
                      .unison = 3, .gwin = 1, .mode = 1};
  SampleExtras grains_moved{.pos = 0.1f, .gsize = 0.02f, .gdens = 90.0f, .glimit = 32, .unison = 3, .gwin = 4,
                            .mode = 1, .quality = 2};
  SampleExtras spectral{.pos = 0.1f, .scan = 2.0f, .mask = 0.5f, .unison = 3, .mode = 2, .quality = 2};
  SampleExtras spectral_moved{.pos = 0.7f, .mask = 1.0f, .unison = 3, .mode = 2, .freeze = true};
  HarmonicExtras harmonic{.tilt = -3.0f, .morph = 0.5f, .limit = 64, .unison = 3, .quality = 1};
  HarmonicExtras harmonic_moved{.tilt = 4.0f, .morph = 0.9f, .parity = 0.6f, .limit = 300, .unison = 3,
                                .quality = 2};
  ModalExtras strike{.decay = 0.8f, .bright = 0.7f, .modes = 48, .unison = 3, .exciter = 0, .body = 2};
  ModalExtras bow{.decay = 3.0f, .damp = 0.4f, .modes = 100, .unison = 3, .exciter = 1, .body = 1};
  const MaterialRef material = test::analysed_recording();
  const CurveSet& tables = reset_tables();
  return {
      {"analogue", [] { return std::make_unique<AnalogueEngine>(kResetRate, 1, 0, 1); }, single, multisaw},
      {"analogue_dco", [] { return std::make_unique<AnalogueEngine>(kResetRate, 1, 1, 2); }, dco, single},
      {"wavetable", [] { return make_wavetable_engine(kResetRate, 1, nullptr, 0, 0); }, table, table_moved},
      {"sample_play", [=] { return std::make_unique<SamplePlayEngine>(kResetRate, 1, material, 0, 0); }, play,
       play_moved},
      // A pool of one grain per rendered member: a grain the reset failed to
      // return would starve a member.
      {"granular",
       [=] { return std::make_unique<GranularEngine>(kResetRate, 1, EngineCaps{.grains = 3}, material, 0, 0); },
       grains, grains_moved},
      {"spectral", [=, &tables] { return std::make_unique<SpectralEngine>(kResetRate, 1, material, tables, 0, 0); },
       spectral, spectral_moved},
      {"harmonic",
       [=, &tables] { return make_harmonic_engine(kResetRate, 1, EngineCaps{}, material, tables, 0, 0); }, harmonic,
       harmonic_moved},
      {"modal", [=, &tables] { return std::make_unique<ModalEngine>(kResetRate, 1, EngineCaps{}, nullptr, tables, 0, 0); },
       strike, bow},
      {"silent", [] { return std::make_unique<SilentEngine>(7); }, single, single},
  };
}

// A few sub-blocks of the rendered members with a gliding pitch and a side
// input, their output appended; a given note first starts on every engine
// voice.
void reset_play(SoundEngine& engine, std::optional<SourceNote> note, const SourceParams& params, unsigned blocks,
                std::vector<float>& out) {
  const float note_pitch = note ? note->pitch : 60.0f;
  if (note) {
    for (unsigned v = 0; v < kEngineVoices; ++v) engine.note_on(v, *note);
  }
  std::array<float, 16> input{};
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = 0.06f * static_cast<float>(i) - 0.45f;
  std::array<float, 16> block{};
  for (unsigned b = 0; b < blocks; ++b) {
    const float pitch = note_pitch - 69.0f + 0.05f * static_cast<float>(b);
    for (unsigned v = 0; v < kResetVoices; ++v) {
      engine.render(v, params, PitchLane{.start = pitch, .end = pitch + 0.05f}, std::span<const float>(input), block);
      out.insert(out.end(), block.begin(), block.end());
    }
  }
}

TEST(EngineReset, EveryKindPlaysANoteAfterResetAsANewEngineDoes) {
  warm_pellam_tables();
  const SourceNote before{.pitch = 57.0f, .velocity = 0.9f, .serial = 4, .id = 0x51ed2701u, .group = 1};
  // Onset Free: a voice that has sounded would run on, so anything the
  // reset leaves of the earlier note shows.
  const SourceNote after{.pitch = 64.0f, .velocity = 0.7f, .serial = 5, .id = 0x9e3779b1u, .onset = 0};
  for (const ResetEngineCase& c : reset_engine_cases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<SoundEngine> reused = c.build();
    std::vector<float> scratch;
    reset_play(*reused, before, c.first, 12, scratch);
    reset_play(*reused, before, c.second, 12, scratch);
    for (unsigned v = 0; v < kEngineVoices; ++v) reused->note_off(v);
    // Back to the settings the new note plays: what an engine remembers of
    // them must not outlive the reset either.
    reset_play(*reused, std::nullopt, c.first, 4, scratch);
    {
      engine::test::CountedHeapCalls heap;
      reused->reset();
      EXPECT_EQ(heap.calls(), 0u);
    }

    std::unique_ptr<SoundEngine> fresh = c.build();
    std::vector<float> expected;
    std::vector<float> got;
    // Blocks before the note: a voice still sounding the earlier note shows.
    for (SoundEngine* e : {reused.get(), fresh.get()}) {
      std::vector<float>& out = e == fresh.get() ? expected : got;
      reset_play(*e, std::nullopt, c.first, 2, out);
      reset_play(*e, after, c.first, 40, out);
    }
    EXPECT_EQ(test::bits_hash(got), test::bits_hash(expected));
    EXPECT_EQ(reused->kind(), fresh->kind());
    EXPECT_EQ(reused->build_arg(), fresh->build_arg());
    const bool sounds = std::ranges::any_of(expected, [](float s) { return s != 0.0f; });
    EXPECT_EQ(sounds, reused->kind() != 7) << "a kind that plays must play here, or the comparison proves nothing";
  }
}

TEST(EngineReset, NoiseOfEveryTypeRestartsAsNew) {
  const MaterialRef recording = test::analysed_recording();
  const SourceNote note{.pitch = 60.0f, .velocity = 1.0f, .id = 0x2468ace1u, .part = 1};
  const SourceNote next{.pitch = 62.0f, .velocity = 1.0f, .id = 0x13579bdfu, .group = 2};
  for (std::uint8_t type = 0; type <= static_cast<std::uint8_t>(NoiseType::Recorded); ++type) {
    SCOPED_TRACE(static_cast<int>(type));
    const NoiseParams loud{.level = 0.8f, .type = type, .on = 1};
    const NoiseParams quiet{.level = 0.2f, .type = type, .on = 1};
    // The recording is kept only by the recorded type's source; the others
    // are built without one, as the layer builds them.
    const MaterialRef material = type == static_cast<std::uint8_t>(NoiseType::Recorded) ? recording : nullptr;
    NoiseSource reused(kResetRate, material);
    std::array<float, 16> block{};
    reused.retrigger(note);
    for (int b = 0; b < 6; ++b) reused.render(b < 3 ? loud : quiet, std::nullopt, block);
    {
      engine::test::CountedHeapCalls heap;
      reused.reset();
      EXPECT_EQ(heap.calls(), 0u);
    }
    NoiseSource fresh(kResetRate, material);
    // Blocks before a note show the generator's built state; after it, the
    // note's seed and the level glide.
    std::vector<float> got;
    std::vector<float> expected;
    for (NoiseSource* n : {&reused, &fresh}) {
      std::vector<float>& out = n == &reused ? got : expected;
      // Long enough for a few crackle impulses.
      for (int b = 0; b < 400; ++b) {
        if (b == 200) n->retrigger(next);
        n->render(b % 2 == 0 ? loud : quiet, std::nullopt, block);
        out.insert(out.end(), block.begin(), block.end());
      }
    }
    EXPECT_EQ(test::bits_hash(got), test::bits_hash(expected));
    EXPECT_TRUE(std::ranges::any_of(expected, [](float s) { return s != 0.0f; }));
    EXPECT_EQ(reused.has_recording(), material != nullptr);
  }
}

std::vector<float> reset_render_sub(BlepOscillator& osc, const SubSettings& settings, int blocks) {
  std::vector<float> out;
  std::array<float, 16> block{};
  for (int b = 0; b < blocks; ++b) {
    // High enough that corrections are always pending at a block's end.
    osc.render(settings, PitchLane{.start = 31.0f, .end = 31.0f}, block);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

TEST(EngineReset, SubResetsAsNewWithoutAllocating) {
  warm_pellam_tables();
  for (std::uint8_t wave = 0; wave < 4; ++wave) {
    SCOPED_TRACE(static_cast<int>(wave));
    const SubSettings settings{.level = 0.7f, .wave = wave, .enabled = 1};
    BlepOscillator reused(kResetRate);
    reset_render_sub(reused, SubSettings{.level = 0.2f, .octave = -2, .wave = wave, .enabled = 1}, 7);
    {
      engine::test::CountedHeapCalls heap;
      reused.reset();
      EXPECT_EQ(heap.calls(), 0u);
    }
    BlepOscillator fresh(kResetRate);
    EXPECT_EQ(test::bits_hash(reset_render_sub(reused, settings, 8)), test::bits_hash(reset_render_sub(fresh, settings, 8)));
  }
}

TEST(EngineReset, SubNoteStartRestartsThePhaseOnlyForAFirstNoteOrARestartingOnset) {
  warm_pellam_tables();
  struct Case {
    bool sounded;
    std::uint8_t onset;
    bool phase_zero;
  };
  const Case cases[] = {
      {false, 0, true}, {false, 2, true}, {true, 0, false}, {true, 1, true}, {true, 2, false}, {true, 3, true},
  };
  const SubSettings settings{.level = 0.5f, .wave = 2, .enabled = 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sounded " << c.sounded << " onset " << int(c.onset));
    BlepOscillator osc(kResetRate);
    reset_render_sub(osc, settings, 5);
    const double running = osc.phase();
    ASSERT_NE(running, 0.0);
    osc.note_start(c.sounded, c.onset);
    EXPECT_EQ(osc.phase(), c.phase_zero ? 0.0 : running);
  }

  // Whatever ran before, a first note plays the same wave: corrections
  // still pending from the last note are dropped, and the wave continues
  // from phase 0 instead of starting over as a newly built oscillator does.
  BlepOscillator played(kResetRate);
  reset_render_sub(played, settings, 5);
  played.note_start(false, 0);
  BlepOscillator started(kResetRate);
  started.note_start(false, 0);
  BlepOscillator built(kResetRate);
  const std::uint64_t started_bits = test::bits_hash(reset_render_sub(started, settings, 4));
  EXPECT_EQ(test::bits_hash(reset_render_sub(played, settings, 4)), started_bits);
  EXPECT_NE(test::bits_hash(reset_render_sub(built, settings, 4)), started_bits);
}

}  // namespace
}  // namespace pellam
