#include "engine/pellam/pellam-play/pattern_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/pellam/pellam-core/stream_constants.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

constexpr double kPlayerTestRate = 48000.0;
// 120 beats per minute at 48 kHz.
constexpr double kPlayerTestSpb = 24000.0;

struct PlayerHit {
  std::int64_t time = 0;  // absolute sample
  std::uint8_t kind = 0;
  std::uint8_t note = 0;
  std::int32_t id = 0;
  float velocity = 0.0f;
  float fine = 0.0f;
  std::uint32_t offset = 0;
};

// A player fed block after block, its events gathered with absolute times.
// The transport, when playing, moves on with the samples.
struct PlayerRig {
  std::unique_ptr<PatternPlayer> player;
  PatternSettings settings;
  TransportSnapshot transport;
  double start_beats = 0.0;
  std::vector<std::uint8_t> held;
  std::uint64_t sample = 0;
  BlockEventList list;
  std::vector<PlayerHit> hits;
  // Entries already in the list when a call starts (the list is never
  // cleared while this is set: a voice that stopped reading it).
  bool keep_list = false;

  explicit PlayerRig(std::uint32_t seed = kPatternSeedLayerA, std::uint8_t layer = 0)
      : player(std::make_unique<PatternPlayer>(layer, seed)) {
    settings.on = true;
    transport.sample_rate = kPlayerTestRate;
    transport.tempo = 120.0;
  }

  void play_transport(double beats) {
    transport.valid = 1;
    transport.playing = 1;
    start_beats = beats;
  }

  void load(const StepPattern& pattern) {
    StepPatternSet set{};
    set.fill(pattern);
    player->load_patterns(set);
  }

  void call(std::uint32_t length) {
    player->apply_settings(settings);
    transport.position = start_beats + static_cast<double>(sample) / kPlayerTestSpb;
    if (!keep_list) list.clear();
    const std::size_t before = list.count;
    player->process(sample, length, transport, held, list);
    for (std::size_t i = before; i < list.count; ++i) {
      const BlockEvent& e = list.entries[i];
      EXPECT_EQ(e.layers, 1u << player->layer());
      EXPECT_LT(e.offset, std::max<std::uint32_t>(length, 1));
      hits.push_back({static_cast<std::int64_t>(sample + e.offset), e.event.kind, e.event.note, e.event.id,
                      e.event.velocity, e.event.fine, e.offset});
    }
    sample += length;
  }

  void run(std::uint64_t samples, std::uint32_t per_call) {
    while (samples > 0) {
      const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(samples, per_call));
      call(length);
      samples -= length;
    }
  }

  // Switches the player off and runs on, so that every sounding note ends.
  void finish() {
    settings.on = false;
    run(4096, 256);
  }

  std::vector<PlayerHit> of_kind(std::uint8_t kind) const {
    std::vector<PlayerHit> out;
    for (const PlayerHit& h : hits) {
      if (h.kind == kind) out.push_back(h);
    }
    return out;
  }
};

// Every note-on has exactly one note-off, after it, with the same note.
void expect_paired(const std::vector<PlayerHit>& hits) {
  std::map<std::int32_t, std::size_t> open;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const PlayerHit& h = hits[i];
    if (h.kind == kPatternNoteOn) {
      EXPECT_TRUE(open.emplace(h.id, i).second) << "id " << h.id << " started twice";
    } else {
      const auto it = open.find(h.id);
      ASSERT_NE(it, open.end()) << "note-off without its note-on, id " << h.id;
      EXPECT_EQ(hits[it->second].note, h.note);
      EXPECT_LE(hits[it->second].time, h.time);
      open.erase(it);
    }
  }
  EXPECT_TRUE(open.empty()) << open.size() << " notes never ended";
}

StepPattern player_pattern(std::uint8_t length) {
  StepPattern p;
  p.lengths.fill(length);
  return p;
}

TEST(PatternPlayerTiming, ArpUpClimbsTwoOctavesOnSixteenths) {
  PlayerRig rig;
  rig.settings.octaves = 2;
  rig.held = {60, 64, 67};
  rig.play_transport(0.0);
  rig.run(12 * 6000, 256);
  const auto ons = rig.of_kind(kPatternNoteOn);
  const auto offs = rig.of_kind(kPatternNoteOff);
  ASSERT_EQ(ons.size(), 12u);
  const std::uint8_t expected[] = {60, 64, 67, 72, 76, 79};
  for (std::size_t i = 0; i < ons.size(); ++i) {
    EXPECT_EQ(ons[i].time, static_cast<std::int64_t>(i) * 6000) << i;
    EXPECT_EQ(ons[i].note, expected[i % 6]) << i;
    EXPECT_FLOAT_EQ(ons[i].velocity, 100.0f / 127.0f);
    EXPECT_EQ(ons[i].fine, 0.0f);
    // The on and off of a note share an id: pattern ids are negative and
    // two apart on one layer.
    EXPECT_EQ(ons[i].id, -268435456 - 2 * static_cast<std::int32_t>(i));
    EXPECT_EQ(offs[i].id, ons[i].id);
    EXPECT_EQ(offs[i].time, ons[i].time + 3000);  // dur 0.5
  }
}

// The grid follows the host's position when it plays, else its own clock
// from the moment notes arrive.
TEST(PatternPlayerTiming, OwnClockAndTransportGrid) {
  struct Case {
    bool playing;
    double position;  // beats at sample 0
    double bar_start;
    std::int64_t first_on;
  };
  const Case cases[] = {
      {false, 7.3, 0.0, 0},        // own clock: beat 0 where the notes start
      {true, 0.0, 0.0, 0},
      {true, 1.3, 0.0, 4800},      // next sixteenth at 1.5 beats
      {true, 2.0, 1.9, 3600},      // the bar line at 1.9 shifts the grid
      {true, -0.1, 0.0, 2400},     // pre-roll
  };
  for (const Case& c : cases) {
    PlayerRig rig;
    rig.held = {60};
    if (c.playing) rig.play_transport(c.position);
    rig.transport.bar_start = c.bar_start;
    rig.run(24000, 512);
    const auto ons = rig.of_kind(kPatternNoteOn);
    ASSERT_FALSE(ons.empty());
    EXPECT_EQ(ons[0].time, c.first_on) << c.position;
    EXPECT_EQ(ons[1].time - ons[0].time, 6000) << c.position;
  }
}

// The own clock starts at beat 0 when notes arrive after silence (a new
// latched list counts), and runs on while notes are held.
TEST(PatternPlayerTiming, OwnClockRestartsAfterSilence) {
  struct Change {
    std::uint64_t at;
    std::vector<std::uint8_t> held;
  };
  struct Case {
    const char* name;
    bool latch;
    std::vector<Change> changes;
    std::vector<std::pair<std::int64_t, std::uint8_t>> ons;
  };
  const Case cases[] = {
      {"released and pressed again", false, {{0, {60}}, {4000, {}}, {5000, {62}}}, {{0, 60}, {5000, 62}, {11000, 62}}},
      {"a note added", false, {{0, {60}}, {3000, {60, 64}}}, {{0, 60}, {6000, 64}, {12000, 60}}},
      {"latched, new press", true, {{0, {60}}, {4000, {}}, {7000, {62}}}, {{0, 60}, {6000, 60}, {7000, 62}, {13000, 62}}},
  };
  for (const Case& c : cases) {
    PlayerRig rig;
    rig.settings.latch = c.latch;
    for (std::size_t i = 0; i < c.changes.size(); ++i) {
      rig.held = c.changes[i].held;
      const std::uint64_t until = i + 1 < c.changes.size() ? c.changes[i + 1].at : 14000;
      rig.run(until - rig.sample, 500);
    }
    std::vector<std::pair<std::int64_t, std::uint8_t>> ons;
    for (const PlayerHit& h : rig.of_kind(kPatternNoteOn)) ons.emplace_back(h.time, h.note);
    EXPECT_EQ(ons, c.ons) << c.name;
  }
}

// The note tables behind the orders: ascending or as pressed, octave pass
// after octave pass, and a pair left out whole when either note would pass
// 127.
TEST(PatternPlayerShape, NoteTablesAcrossOctaves) {
  struct Case {
    ArpOrder order;
    std::uint8_t octaves;
    std::vector<std::uint8_t> held;
    std::vector<std::uint8_t> notes;  // the first note-on of each step
  };
  const Case cases[] = {
      {ArpOrder::Up, 2, {64, 60}, {60, 64, 72, 76, 60}},
      {ArpOrder::Down, 2, {64, 60}, {76, 72, 64, 60, 76}},
      {ArpOrder::AsPlayed, 2, {64, 60}, {64, 60, 76, 72, 64}},
      {ArpOrder::Up, 3, {110, 120}, {110, 120, 122, 110, 120}},
      {ArpOrder::Up, 2, {125, 110}, {110, 125, 110, 125, 110}},  // 137 drops 122 too
      {ArpOrder::Chord, 2, {64, 60}, {60, 72, 60, 72, 60}},      // a pass per step
  };
  for (const Case& c : cases) {
    PlayerRig rig;
    rig.settings.order = static_cast<std::uint8_t>(c.order);
    rig.settings.octaves = c.octaves;
    rig.held = c.held;
    rig.play_transport(0.0);
    rig.run(c.notes.size() * 6000, 256);
    std::vector<std::uint8_t> firsts;
    std::int64_t last = -1;
    for (const PlayerHit& h : rig.of_kind(kPatternNoteOn)) {
      if (h.time != last) firsts.push_back(h.note);
      last = h.time;
    }
    EXPECT_EQ(firsts, c.notes) << static_cast<int>(c.order) << " " << int{c.octaves};
  }
}

TEST(PatternPlayerTiming, LanesOfDifferentLengthsDrift) {
  struct Case {
    std::uint8_t pitch_length;
    std::vector<std::uint8_t> notes;
  };
  // Gate 1 0 1 0 over four steps: every odd step rests. With a pitch lane
  // of two steps the sounding steps all read its first entry; with three
  // they walk through it.
  const Case cases[] = {
      {2, {60, 60, 60, 60}},
      {3, {60, 72, 60, 60}},
  };
  for (const Case& c : cases) {
    PlayerRig rig;
    rig.settings.mode = PatternMode::Sequence;
    StepPattern p = player_pattern(16);
    p.lengths[static_cast<std::size_t>(StepLane::Gate)] = 4;
    p.gate[1] = kGateRest;
    p.gate[3] = kGateRest;
    p.lengths[static_cast<std::size_t>(StepLane::Pitch)] = c.pitch_length;
    p.pitch[1] = 12.0f;
    p.pitch[2] = 12.0f;
    if (c.pitch_length == 3) p.pitch[1] = 0.0f;
    rig.load(p);
    rig.held = {60};
    rig.play_transport(0.0);
    rig.run(8 * 6000, 256);
    const auto ons = rig.of_kind(kPatternNoteOn);
    ASSERT_EQ(ons.size(), c.notes.size());
    for (std::size_t i = 0; i < ons.size(); ++i) {
      EXPECT_EQ(ons[i].time, static_cast<std::int64_t>(i) * 12000);
      EXPECT_EQ(ons[i].note, c.notes[i]) << "pitch length " << int{c.pitch_length} << " step " << i;
    }
  }
}

TEST(PatternPlayerShape, ChordStrumSpreadsLowNoteFirst) {
  PlayerRig rig;
  rig.settings.order = static_cast<std::uint8_t>(ArpOrder::Chord);
  rig.settings.strum = 0.1f;
  rig.held = {67, 60, 64};
  rig.play_transport(0.0);
  rig.run(6000, 256);
  const auto ons = rig.of_kind(kPatternNoteOn);
  ASSERT_EQ(ons.size(), 3u);
  const std::int64_t times[] = {0, 2400, 4800};
  const std::uint8_t notes[] = {60, 64, 67};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ons[i].time, times[i]);
    EXPECT_EQ(ons[i].note, notes[i]);
  }
}

TEST(PatternPlayerShape, RatchetSplitsTheStep) {
  PlayerRig rig;
  rig.settings.rate = 6;  // "1/8", 12000 samples
  StepPattern p = player_pattern(16);
  p.ratchet.fill(4);
  rig.load(p);
  rig.held = {60};
  rig.play_transport(0.0);
  rig.run(12000, 256);
  const auto ons = rig.of_kind(kPatternNoteOn);
  const auto offs = rig.of_kind(kPatternNoteOff);
  ASSERT_EQ(ons.size(), 4u);
  ASSERT_EQ(offs.size(), 4u);
  for (std::size_t h = 0; h < 4; ++h) {
    EXPECT_EQ(ons[h].time, static_cast<std::int64_t>(h) * 3000);
    EXPECT_EQ(offs[h].time - ons[h].time, 1500);
  }
}

// Step 0 plays, steps 1 and 2 tie, step 3 plays (slid into or not).
TEST(PatternPlayerShape, TieAndSlideEndings) {
  struct Case {
    std::uint8_t second_tie_gate;
    bool slide;
    std::int64_t first_off;
  };
  const Case cases[] = {
      {kGateTie, false, 12000 + 3000},   // the second tie's dur 0.5
      {kGateTie, true, 18000 + 1},       // one sample into the slid note
      {kGateRest, false, 6000 + 3000},   // one tie only
      {kGateRest, true, 6000 + 3000},    // a slide flag after a rest does nothing
  };
  for (const Case& c : cases) {
    PlayerRig rig;
    rig.settings.mode = PatternMode::Sequence;
    StepPattern p = player_pattern(4);
    p.gate = {};
    p.gate[0] = kGatePlay;
    p.gate[1] = kGateTie;
    p.gate[2] = c.second_tie_gate;
    p.gate[3] = kGatePlay;
    p.pitch[3] = 2.0f;
    p.slide[3] = c.slide ? 1 : 0;
    rig.load(p);
    rig.held = {60};
    rig.play_transport(0.0);
    rig.run(24000, 256);
    const auto ons = rig.of_kind(kPatternNoteOn);
    const auto offs = rig.of_kind(kPatternNoteOff);
    ASSERT_EQ(ons.size(), 2u);
    ASSERT_EQ(offs.size(), 2u);
    EXPECT_EQ(ons[1].time, 18000);
    EXPECT_EQ(ons[1].note, 62);
    EXPECT_EQ(offs[0].id, ons[0].id);
    EXPECT_EQ(offs[0].time, c.first_off) << int{c.second_tie_gate} << " " << c.slide;
  }
}

TEST(PatternPlayerShape, AccentsAndVelocities) {
  struct Case {
    std::uint8_t gate;
    std::uint8_t vel;
    int expected;
  };
  const Case cases[] = {
      {kGateAccent, 110, 127},  // 135 clamped
      {kGatePlay, 0, 100},      // the key's velocity
      {kGateAccent, 0, 125},
      {kGatePlay, 64, 64},
  };
  for (const Case& c : cases) {
    PlayerRig rig;
    StepPattern p = player_pattern(16);
    p.gate.fill(c.gate);
    p.vel.fill(c.vel);
    rig.load(p);
    rig.held = {60};
    rig.play_transport(0.0);
    rig.run(6000, 256);
    const auto ons = rig.of_kind(kPatternNoteOn);
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_FLOAT_EQ(ons[0].velocity, static_cast<float>(c.expected) / 127.0f) << int{c.gate} << " " << int{c.vel};
  }
}

TEST(PatternPlayerShape, SequenceTransposesToTheLowestNote) {
  PlayerRig rig;
  rig.settings.mode = PatternMode::Sequence;
  StepPattern p = player_pattern(3);
  p.pitch[0] = 0.0f;
  p.pitch[1] = 7.0f;
  p.pitch[2] = -5.0f;
  p.octave[2] = 1;
  rig.load(p);
  rig.held = {55, 48};  // G3 pressed before C3
  rig.play_transport(0.0);
  rig.run(3 * 6000, 256);
  const auto ons = rig.of_kind(kPatternNoteOn);
  ASSERT_EQ(ons.size(), 3u);
  EXPECT_EQ(ons[0].note, 48);
  EXPECT_EQ(ons[1].note, 55);
  EXPECT_EQ(ons[2].note, 55);  // -5 and an octave up
}

TEST(PatternPlayerShape, StepNoteSnapsOnlyOffsetSteps) {
  struct Case {
    bool in_key;  // C major quantiser on
    float pitch;
    std::int8_t octave;
    std::int32_t base;
    std::uint8_t note;
    float fine;
  };
  const Case cases[] = {
      {true, 0.0f, 0, 61, 61, 0.0f},      // no offset: the key as it is
      {true, 2.0f, 0, 61, 62, 0.0f},      // 63 snaps down to D
      {false, 2.0f, 0, 61, 63, 0.0f},
      {false, 0.25f, 0, 60, 60, 0.25f},   // fractions stay as fine
      {false, 0.75f, 0, 60, 61, -0.25f},
      {false, 0.0f, 2, 120, 127, 0.0f},   // above the range
      {false, -12.0f, -2, 10, 0, 0.0f},   // below it
      {true, 1.0f, -1, 64, 53, 0.0f},     // 65 is F, in key, then down
  };
  for (const Case& c : cases) {
    PatternPlayer player(0, kPatternSeedLayerA);
    StepPattern p = player_pattern(1);
    p.pitch[0] = c.pitch;
    p.octave[0] = c.octave;
    StepPatternSet set{};
    set.fill(p);
    player.load_patterns(set);
    if (c.in_key) player.set_quantiser(scale_pitch_mask(0, 1, 0));
    const StepNote n = player.step_note(c.base, 7, 5);
    EXPECT_EQ(n.note, c.note) << c.base << " + " << c.pitch;
    EXPECT_FLOAT_EQ(n.fine, c.fine) << c.base << " + " << c.pitch;
    EXPECT_EQ(n.source, 7);
  }
}

TEST(PatternPlayerShape, EmptyLatchMovesOnlyTheModLane) {
  PlayerRig rig;
  StepPattern p = player_pattern(4);
  p.mod = {};
  p.mod[0] = 0.25f;
  p.mod[1] = -0.5f;
  p.mod[2] = 1.0f;
  p.mod[3] = -1.0f;
  rig.load(p);
  rig.play_transport(0.0);
  const float expected[] = {0.25f, -0.5f, 1.0f, -1.0f, 0.25f};
  for (std::size_t step = 0; step < 5; ++step) {
    rig.run(6000, 256);
    // Within each step, the value of the step that began last.
    EXPECT_EQ(rig.player->mod_value(), expected[step]) << step;
  }
  EXPECT_TRUE(rig.hits.empty());

  // Without a playing transport nothing steps and the lane rests at 0.
  rig.transport.playing = 0;
  rig.run(6000, 256);
  EXPECT_EQ(rig.player->mod_value(), 0.0f);
  EXPECT_TRUE(rig.hits.empty());
}

TEST(PatternPlayerFlush, OffMidNoteEndsItAtOnce) {
  PlayerRig rig;
  rig.settings.rate = 9;  // "1/4": 24000 samples, a note of 12000
  rig.held = {60};
  rig.play_transport(0.0);
  rig.run(4096, 256);
  ASSERT_EQ(rig.of_kind(kPatternNoteOn).size(), 1u);
  rig.settings.on = false;
  rig.call(256);
  ASSERT_EQ(rig.hits.size(), 2u);
  EXPECT_EQ(rig.hits[1].kind, kPatternNoteOff);
  EXPECT_EQ(rig.hits[1].offset, 0u);
  EXPECT_EQ(rig.hits[1].time, 4096);
  rig.run(48000, 256);
  EXPECT_EQ(rig.hits.size(), 2u);
  EXPECT_EQ(rig.player->mod_value(), 0.0f);
}

// Notes that never sounded go with their note-offs when the keys lift or
// the player stops; sounding ones end at offset 0.
TEST(PatternPlayerFlush, UnsoundedNotesAreDropped) {
  struct Case {
    bool switch_off;  // else the keys lift
  };
  for (const Case c : {Case{true}, Case{false}}) {
    PlayerRig rig;
    rig.settings.order = static_cast<std::uint8_t>(ArpOrder::Chord);
    rig.settings.strum = 0.1f;  // note-ons at 0, 2400, 4800
    rig.held = {60, 64, 67};
    rig.play_transport(0.0);
    rig.run(3000, 1000);
    if (c.switch_off) {
      rig.settings.on = false;
    } else {
      rig.held.clear();
    }
    rig.call(1000);
    rig.run(48000, 1000);
    const auto ons = rig.of_kind(kPatternNoteOn);
    ASSERT_EQ(ons.size(), 2u);
    expect_paired(rig.hits);
    for (const PlayerHit& h : rig.of_kind(kPatternNoteOff)) EXPECT_EQ(h.time, 3000);
    EXPECT_EQ(rig.player->queued(), 0u);
  }
}

TEST(PatternPlayerRandom, SameSeedPlaysTheSameWay) {
  const auto play = [](std::uint32_t seed) {
    PlayerRig rig(seed, 1);
    rig.settings.order = static_cast<std::uint8_t>(ArpOrder::Random);
    rig.settings.octaves = 3;
    StepPattern p = player_pattern(16);
    p.chance.fill(0.5f);
    rig.load(p);
    rig.held = {60, 62, 65, 69};
    rig.play_transport(0.0);
    rig.run(64 * 6000, 512);
    std::vector<std::pair<std::int64_t, std::uint8_t>> out;
    for (const PlayerHit& h : rig.of_kind(kPatternNoteOn)) out.emplace_back(h.time, h.note);
    return out;
  };
  const auto first = play(kPatternSeedLayerB);
  EXPECT_EQ(first, play(kPatternSeedLayerB));
  // About half the steps play, and the order really is random.
  EXPECT_GT(first.size(), 16u);
  EXPECT_LT(first.size(), 48u);
  std::vector<std::uint8_t> notes;
  for (const auto& [t, n] : first) notes.push_back(n);
  EXPECT_FALSE(std::is_sorted(notes.begin(), notes.end()));
  EXPECT_NE(first, play(kPatternSeedLayerA));
}

// One block or many small calls with the transport moved on: the same
// events, within a sample.
TEST(PatternPlayerTiming, BlockSizeDoesNotChangeTheEvents) {
  struct Case {
    bool playing;
    std::uint32_t block;
  };
  const Case cases[] = {{true, 256}, {true, 4096}, {true, 1000}, {false, 256}, {false, 4096}};
  const auto play = [](bool playing, std::uint32_t block) {
    PlayerRig rig;
    rig.settings.rate = 5;  // "1/16T": steps of 4000 samples
    rig.settings.swing = 0.62f;
    rig.settings.octaves = 2;
    rig.settings.order = static_cast<std::uint8_t>(ArpOrder::UpDown);
    StepPattern p = player_pattern(16);
    for (std::size_t i = 0; i < 16; ++i) {
      p.ratchet[i] = static_cast<std::uint8_t>(1 + i % 4);
      p.dur[i] = 0.3f + 0.17f * static_cast<float>(i % 5);
      p.gate[i] = i % 7 == 3 ? kGateTie : kGatePlay;
      p.slide[i] = i % 5 == 2 ? 1 : 0;
    }
    rig.load(p);
    rig.held = {48, 55, 63};
    if (playing) rig.play_transport(0.37);
    rig.run(4 * 48000, block);
    rig.finish();
    return rig.hits;
  };
  for (const bool playing : {true, false}) {
    const auto reference = play(playing, 16);
    ASSERT_GT(reference.size(), 100u);
    expect_paired(reference);
    for (const Case& c : cases) {
      if (c.playing != playing) continue;
      const auto hits = play(c.playing, c.block);
      ASSERT_EQ(hits.size(), reference.size()) << c.block;
      for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].kind, reference[i].kind);
        EXPECT_EQ(hits[i].note, reference[i].note);
        EXPECT_EQ(hits[i].id, reference[i].id);
        EXPECT_LE(std::abs(hits[i].time - reference[i].time), 1) << "block " << c.block << " event " << i;
      }
    }
  }
}

// The lost note-off fault: a list that fills must hold back what does not
// fit, never drop it.
TEST(PatternPlayerOverflow, FullListKeepsEveryEvent) {
  PlayerRig rig;
  rig.settings.order = static_cast<std::uint8_t>(ArpOrder::Chord);
  rig.settings.strum = 0.01f;
  StepPattern p = player_pattern(16);
  p.ratchet.fill(4);
  rig.load(p);
  for (std::uint8_t n = 0; n < 32; ++n) rig.held.push_back(static_cast<std::uint8_t>(40 + n));
  rig.play_transport(0.0);
  // One long block: 8 steps of 32 notes and 4 hits, 2048 events.
  rig.call(48000);
  EXPECT_EQ(rig.hits.size(), BlockEventList::kCapacity);
  const std::size_t first_block = rig.hits.size();
  rig.run(96000, 256);
  // The held back events leave first, at offset 0, in the next call.
  ASSERT_GT(rig.hits.size(), first_block);
  EXPECT_EQ(rig.hits[first_block].offset, 0u);
  EXPECT_EQ(rig.hits[first_block].time, 48000);
  expect_paired(rig.hits);

  // Stopping mid-note with a full list: the notes already sent still end.
  rig.call(48000);
  rig.settings.on = false;
  rig.call(256);
  EXPECT_TRUE(rig.list.full());
  rig.run(4 * 48000, 256);
  expect_paired(rig.hits);
  EXPECT_EQ(rig.player->queued(), 0u);
}

// Stopped, started and stopped again while the first stop is still handing
// out what was due before it: note-ons due after the first stop never
// sounded, so they stay dropped however late they have become.
TEST(PatternPlayerOverflow, RepeatedStopKeepsTheFirstMark) {
  PlayerRig rig;
  rig.settings.order = static_cast<std::uint8_t>(ArpOrder::Chord);
  rig.settings.strum = 0.01f;  // the 32 notes spread over 480 samples
  StepPattern p = player_pattern(16);
  p.ratchet.fill(4);  // hits every 1500 samples
  rig.load(p);
  for (std::uint8_t n = 0; n < 32; ++n) rig.held.push_back(static_cast<std::uint8_t>(40 + n));
  rig.play_transport(0.0);
  // Eight steps scheduled; the seventh step's last two hits lie ahead.
  rig.call(44000);
  rig.settings.on = false;
  rig.call(1000);
  // Back on for a call in which the voice reads nothing.
  rig.settings.on = true;
  rig.keep_list = true;
  rig.list.count = BlockEventList::kCapacity;
  rig.call(1000);
  rig.keep_list = false;
  rig.settings.on = false;
  rig.call(1000);
  rig.run(48000, 1000);
  expect_paired(rig.hits);
  // Seven whole steps and the first two hits of the eighth.
  EXPECT_EQ(rig.of_kind(kPatternNoteOn).size(), 7u * 128u + 2u * 32u);
  EXPECT_EQ(rig.player->queued(), 0u);
}

// A voice that stops reading the list: the queue fills, and each step goes
// in whole or not at all.
TEST(PatternPlayerOverflow, StepSkippedWhenTheQueueLacksRoom) {
  PlayerRig rig;
  rig.settings.order = static_cast<std::uint8_t>(ArpOrder::Chord);
  StepPattern p = player_pattern(16);
  p.ratchet.fill(4);
  rig.load(p);
  rig.held = {60, 64, 67};  // 24 records a step
  rig.play_transport(0.0);
  rig.keep_list = true;
  rig.list.count = BlockEventList::kCapacity;
  rig.run(100 * 6000, 512);
  EXPECT_TRUE(rig.hits.empty());
  // 85 steps fill 2040 records; the 86th would need 24 of the 8 left.
  EXPECT_EQ(rig.player->queued(), 85u * 24u);
  rig.keep_list = false;
  rig.list.clear();
  rig.settings.on = false;
  rig.run(48000, 512);
  // Switched off, the sounded notes end, the rest never start.
  expect_paired(rig.hits);
  EXPECT_EQ(rig.of_kind(kPatternNoteOn).size() % 12, 0u);
  EXPECT_EQ(rig.player->queued(), 0u);
}

TEST(PatternPlayerSettings, ApplyClamps) {
  PatternPlayer player(0, kPatternSeedLayerA);
  PatternSettings s;
  s.swing = std::nanf("");
  s.strum = 3.0f;
  s.rate = 40;
  s.octaves = 0;
  s.slot = 9;
  s.order = 200;
  s.mode = static_cast<PatternMode>(7);
  player.apply_settings(s);
  EXPECT_EQ(player.settings().swing, 0.5f);
  EXPECT_EQ(player.settings().strum, 0.1f);
  EXPECT_EQ(player.settings().rate, 17);
  EXPECT_EQ(player.settings().octaves, 1);
  EXPECT_EQ(player.settings().slot, 7);
  EXPECT_EQ(player.settings().order, 8);
  EXPECT_EQ(player.settings().mode, PatternMode::Sequence);
  s.swing = 0.9f;
  s.strum = -1.0f;
  s.octaves = 9;
  player.apply_settings(s);
  EXPECT_EQ(player.settings().swing, 0.75f);
  EXPECT_EQ(player.settings().strum, 0.0f);
  EXPECT_EQ(player.settings().octaves, 4);
}

TEST(PatternPlayerRealTime, ProcessAllocatesNothing) {
  PlayerRig rig;
  rig.settings.order = static_cast<std::uint8_t>(ArpOrder::Random);
  rig.settings.octaves = 4;
  rig.settings.strum = 0.02f;
  rig.settings.rate = 2;
  StepPattern p = player_pattern(7);
  p.ratchet.fill(3);
  p.slide[2] = 1;
  p.gate[4] = kGateTie;
  rig.load(p);
  rig.play_transport(0.0);
  rig.hits.reserve(1 << 20);
  rig.held.reserve(PatternPlayer::kMaxHeld);
  std::size_t calls = 0;
  {
    engine::test::CountedHeapCalls heap;
    for (std::size_t i = 0; i < 10000; ++i) {
      // Keys come and go, the chord mode and the switch change now and then.
      rig.held.clear();
      if (i % 300 < 200) {
        for (std::uint8_t n = 0; n < 1 + i % 5; ++n) rig.held.push_back(static_cast<std::uint8_t>(50 + 3 * n));
      }
      rig.settings.order = static_cast<std::uint8_t>(i % 2000 < 1000 ? ArpOrder::Random : ArpOrder::Chord);
      rig.settings.on = i % 1700 < 1600;
      rig.settings.latch = i % 5000 < 2500;
      rig.call(i % 3 == 0 ? 256 : 16);
    }
    calls = heap.calls();
  }
  EXPECT_EQ(calls, 0u);
  EXPECT_GT(rig.of_kind(kPatternNoteOn).size(), 100u);
  rig.finish();
  expect_paired(rig.hits);
}

}  // namespace
}  // namespace pellam
