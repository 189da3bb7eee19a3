/*
 * Runs the step clock by hand and checks when steps begin, when their gates close and which notes
 * they leave sounding. The rig stores sixteen rising notes and starts the sequencer. `run_until`
 * then alternates the two clock calls: the first says how many samples may pass, up to 64, and the
 * second advances by that number. Each run goes on from where the last one stopped, so its sample
 * count is relative to that point.
 */
#include "engine/src/models/station/station_sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/src/models/station/tests/station_rig.h"

namespace engine {
namespace {

struct StationClockRig : test::StationStateRig {
  StationClockRig() {
    settings.mode = 1;
    settings.tempo = 120;
    settings.steps_per_measure = 16;
    settings.velocity = 1;
    parts[0].level = 1;
    parts[0].sustain = 1;
    parts[0].release = 0.1;
    for (int k = 0; k < 16; ++k) sequence.push_back(StoredStep{60.0 + k});
    station_start_sequencer(state, 44100.0);
  }
  // Runs the clock until `done` holds; the samples it took.
  template <class Done>
  std::uint64_t run_until(Done done) {
    std::uint64_t total = 0;
    // The limit ends a run whose condition never comes true, so that the test fails on its
    // expectations and does not loop on as the clock advances.
    while (!done() && total < 1000000) {
      const std::size_t m = station_clock_before(state, call(), sequence, 64);
      station_clock_after(state, call(), sequence, m);
      total += m;
    }
    return total;
  }
  bool sounding(double note) const {
    // A released voice may still be in the list while it dies away, so only held ones count.
    return std::any_of(state.voices.begin(), state.voices.end(),
                       [note](const StationVoice& v) { return v.held && v.note == note; });
  }
  std::vector<StoredStep> sequence;
};

TEST(StationSequencer, StepsAtWholeSamplesWhileTheBeatsKeepExactTime) {
  StationClockRig rig;
  // At tempo 120 a beat is 22050 samples, and sixteen steps over four beats make each a quarter of
  // that.
  EXPECT_EQ(station_step_samples(rig.state, rig.settings), 5512.5);
  // The gate closes after 0.8 of the step: 0.8 * 5512.5 = 4410.
  EXPECT_EQ(rig.run_until([&] { return rig.state.gate_released; }), 4410U);
  EXPECT_FALSE(rig.sounding(60));
  EXPECT_EQ(rig.state.current_note, 60.0);
  EXPECT_EQ(rig.run_until([&] { return rig.state.step == 1; }), 5513U - 4410U);
  // The step begins at sample 5513, the first whole one after 5512.5. The beats read 5513 / 22050,
  // not 0.25, so the half sample is carried on and does not build up as drift.
  EXPECT_NEAR(rig.state.beats, 0.2500227, 5e-8);
  EXPECT_TRUE(rig.sounding(61));
  EXPECT_EQ(rig.state.sequencer_notes, (std::vector<double>{61}));
}

TEST(StationSequencer, RestsShortSequencesAndHeldKeys) {
  StationClockRig rig;
  rig.sequence.resize(8);
  // A stored value of 0 is a rest. The measure still has sixteen steps, so steps 8 to 15 have
  // nothing stored.
  rig.sequence[1].value = 0;
  rig.run_until([&] { return rig.state.step == 1; });
  EXPECT_FALSE(rig.state.current_note.has_value());  // a rest
  EXPECT_TRUE(rig.state.sequencer_notes.empty());
  rig.run_until([&] { return rig.state.step == 8; });
  EXPECT_FALSE(rig.state.current_note.has_value());  // past the stored steps
  rig.run_until([&] { return rig.state.step == 0; });
  EXPECT_EQ(rig.state.current_note, 60.0);  // wrapped

  // A sequencer note that is also a held key is not released at its gate.
  rig.state.held_keys.push_back(60);
  rig.run_until([&] { return rig.state.gate_released; });
  EXPECT_TRUE(rig.sounding(60));
  rig.state.held_keys.clear();

  // The rewind releases a sounding step at once and stands still at 0.
  rig.run_until([&] { return rig.state.step == 2; });
  EXPECT_TRUE(rig.sounding(62));
  station_release_keys(rig.state);
  EXPECT_FALSE(rig.sounding(62));
  EXPECT_FALSE(rig.state.running);
  EXPECT_EQ(rig.state.step, 0U);
  // A stopped clock has no event to cut the block short, so the whole 64 samples are granted.
  EXPECT_EQ(station_clock_before(rig.state, rig.call(), rig.sequence, 64), 64U);
}

TEST(StationSequencer, StatusObjects) {
  StationClockRig rig;
  station_release_keys(rig.state);
  EXPECT_EQ(station_sequencer_status(rig.state, rig.settings).dump(), R"({"running":false,"step":0})");
  station_start_sequencer(rig.state, 44100.0);
  rig.settings.tempo = 60;
  rig.settings.steps_per_measure = 4;
  rig.run_until([&] { return rig.state.step == 1; });
  nlohmann::json status = station_sequencer_status(rig.state, rig.settings);
  EXPECT_NEAR(status["beats"].get<double>(), 1.0, 1e-12);
  // The beat count is a sum of fractions and may be off in its last digits, so it is compared with
  // a tolerance and removed before the exact text comparison.
  status.erase("beats");
  EXPECT_EQ(status.dump(), R"({"current":{"note":61.0},"length":4,"running":true,"step":1,"stepSeconds":1.0,"tempo":60.0})");
}

}  // namespace
}  // namespace engine
