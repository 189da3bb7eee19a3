#include "engine/pellam/pellam-analysis/partial_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

#include "engine/pellam/pellam-analysis/spectral_analyser.h"

namespace pellam {
namespace partial_tracker_test {

constexpr double kPi = std::numbers::pi;

// The Hann window's response to a sine delta bins off a bin centre, from the
// platform's sine.
double hann_w(double delta) {
  if (std::fabs(delta) < 1e-9) return 1.0;
  return std::sin(kPi * delta) / (kPi * delta) / (1.0 - delta * delta);
}

double phase_error(double got, double want) { return std::fabs(std::remainder(got - want, 2.0 * kPi)); }

std::vector<float> cosines(std::size_t length, double rate, std::initializer_list<std::array<double, 3>> parts) {
  std::vector<float> out(length);
  for (std::size_t t = 0; t < length; ++t) {
    double x = 0.0;
    for (const auto& [hz, amp, phase] : parts) x += amp * std::cos(2.0 * kPi * hz * static_cast<double>(t) / rate + phase);
    out[t] = static_cast<float>(x);
  }
  return out;
}

struct Tracked {
  std::vector<Partial> tracked;   // as the tracker finished them
  std::vector<Partial> partials;  // refined
  std::size_t frames_seen = 0;
  std::size_t loudest_frame = 0;
};

// Drives the tracker over a mono clip as the analysis entry does, then
// refines at the loudest frame.
Tracked track_mono(const std::vector<float>& samples, double rate) {
  const InterleavedAudio audio{samples, 1};
  const std::size_t frames = audio.frames();
  PartialTracker tracker(rate, frames);
  SpectralAnalyser analyser;
  SpectralFrame frame;
  const std::size_t count = (frames + 255) / 256;
  for (std::size_t i = 0; i < count; ++i) {
    analyser.frame_interleaved(audio, static_cast<std::int64_t>(i), frame);
    tracker.step(i, frame);
  }
  Tracked out;
  out.tracked = tracker.finish();
  out.partials = out.tracked;
  out.frames_seen = tracker.frames_seen();
  out.loudest_frame = tracker.loudest_frame();
  if (tracker.loudest_energy() >= 0.0) {
    const std::vector<double> mid = mid_signal(audio, 0, frames);
    refine_partials(out.partials, mid, rate, 256 * static_cast<std::int64_t>(tracker.loudest_frame()));
  }
  return out;
}

// A hand-built frame a: each peak sits at a fractional bin with its
// amplitude, and its phase turns by exactly the advance a sine at that bin
// makes between frames, so the tracker reads the bin back.
struct SynthPeak {
  double bin = 0.0;
  double amp = 1.0;
  int at_bin = -1;  // the bin that holds the peak; the nearest when -1
};

void add_peak(SpectralFrame& frame, std::size_t a, SynthPeak p) {
  const auto k = static_cast<std::size_t>(p.at_bin >= 0 ? p.at_bin : std::lround(p.bin));
  const double delta = p.bin - static_cast<double>(k);
  frame.mag[k] = p.amp * std::fabs(hann_w(delta));
  if (delta == 0.0 && k % 2 == 0) {
    // Whole quarter turns, exact, so that ties stay ties.
    static constexpr double kQuarter[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const std::size_t q = (k / 2 * a) % 4;
    frame.re[k] = kQuarter[q][0];
    frame.im[k] = kQuarter[q][1];
  } else {
    const double angle = kPi / 4.0 * std::fmod(p.bin * static_cast<double>(a), 8.0);
    frame.re[k] = std::cos(angle);
    frame.im[k] = std::sin(angle);
  }
}

SpectralFrame synth_frame(std::size_t a, std::initializer_list<SynthPeak> peaks) {
  SpectralFrame frame;
  for (const SynthPeak& p : peaks) add_peak(frame, a, p);
  return frame;
}

void step_peaks(PartialTracker& tracker, std::size_t a, std::initializer_list<SynthPeak> peaks) {
  tracker.step(a, synth_frame(a, peaks));
}

const PartialTrack* track_near(const PartialTracker& tracker, double bin) {
  for (const PartialTrack& t : tracker.active()) {
    if (std::fabs(t.freq - bin) < 1e-9) return &t;
  }
  return nullptr;
}

// Steady cosines give one partial each, at their frequency, amplitude and
// phase at sample 0 (after refinement).
TEST(PartialTracker, SteadySinesGiveTheirPartials) {
  struct Part {
    double hz, amp, phase;
  };
  struct Case {
    double rate;
    double seconds;
    std::vector<Part> parts;
  };
  const Case cases[] = {
      {48000.0, 1.0, {{1000.0, 0.5, -kPi / 2.0}}},  // a sine
      {44100.0, 1.0, {{440.0, 0.25, 1.0}}},
      {48000.0, 0.5, {{5000.0, 0.1, 2.5}}},
      {96000.0, 0.3, {{220.0, 0.4, -3.0}}},
      {48000.0, 1.0, {{500.0, 0.3, 0.2}, {1500.0, 0.1, -1.2}}},
  };
  for (const Case& c : cases) {
    const auto length = static_cast<std::size_t>(c.rate * c.seconds);
    std::vector<float> samples(length, 0.0f);
    for (const Part& part : c.parts) {
      const std::vector<float> one = cosines(length, c.rate, {{part.hz, part.amp, part.phase}});
      for (std::size_t t = 0; t < length; ++t) samples[t] += one[t];
    }
    const Tracked got = track_mono(samples, c.rate);
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, first part " << c.parts[0].hz << " Hz");
    ASSERT_EQ(got.partials.size(), c.parts.size());
    ASSERT_EQ(got.tracked.size(), c.parts.size());
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_NEAR(got.tracked[i].freq, c.parts[i].hz, 0.1);
      EXPECT_NEAR(got.tracked[i].amp, c.parts[i].amp, 0.01 * c.parts[i].amp);
      EXPECT_LT(phase_error(got.tracked[i].phase, c.parts[i].phase), 0.01);
      EXPECT_NEAR(got.partials[i].freq, c.parts[i].hz, 0.1);
      EXPECT_NEAR(got.partials[i].amp, c.parts[i].amp, 0.01 * c.parts[i].amp);
      EXPECT_LT(phase_error(got.partials[i].phase, c.parts[i].phase), 2e-3);
    }
  }
}

// The loudest analysed frame is where refinement looks: a burst in the
// middle of a quiet tone is found there.
TEST(PartialTracker, LoudestFrameFollowsTheLoudPassage) {
  const double rate = 48000.0;
  std::vector<float> samples = cosines(48000, rate, {{700.0, 0.05, 0.0}});
  for (std::size_t t = 30000; t < 34000; ++t) samples[t] *= 10.0f;
  const Tracked got = track_mono(samples, rate);
  EXPECT_GE(got.loudest_frame * 256, 30000u);
  EXPECT_LE(got.loudest_frame * 256, 34000u);
}

// A peak goes to the nearer of the tracks around it, the lower one on a
// tie, and starts a track of its own when neither lies within a bin.
TEST(PartialTracker, PeakContinuesTheNearestTrack) {
  enum Taken { kLower, kUpper, kNew };
  struct Case {
    double lower, upper, peak;
    Taken taken;
  };
  const Case cases[] = {
      {100.0, 102.0, 101.0, kLower},  // halfway
      {100.0, 101.8, 101.0, kUpper},
      {100.4, 102.0, 101.0, kLower},
      {98.0, 104.0, 101.0, kNew},
      {100.0, 104.0, 101.0, kLower},  // nothing above within a bin
      {98.0, 102.0, 101.0, kUpper},   // nothing below within a bin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lower << " / " << c.upper << " <- " << c.peak);
    PartialTracker tracker(48000.0, 4000);
    step_peaks(tracker, 0, {});
    step_peaks(tracker, 1, {{c.lower}, {c.upper}});
    step_peaks(tracker, 2, {{c.lower}, {c.upper}});
    // The peak's bin held nothing a frame before, so it reads as its bin
    // centre exactly.
    step_peaks(tracker, 3, {{c.peak}});
    const PartialTrack* moved = track_near(tracker, c.peak);
    ASSERT_NE(moved, nullptr);
    const PartialTrack* lower = track_near(tracker, c.lower);
    const PartialTrack* upper = track_near(tracker, c.upper);
    if (c.taken == kNew) {
      EXPECT_EQ(moved->frame_count, 1u);
      EXPECT_EQ(tracker.active().size(), 3u);
      continue;
    }
    // The continued track moved to the peak; the other one missed.
    EXPECT_EQ(moved->frame_count, 3u);
    EXPECT_EQ(c.taken == kLower ? lower : upper, nullptr);
    const PartialTrack* other = c.taken == kLower ? upper : lower;
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->misses, 1);
  }
}

// A peak is a sine only when its phase advance agrees with its bin to
// within 0.65 bins; side lobes and noise do not.
TEST(PartialTracker, PeaksNeedTheirBinsPhaseAdvance) {
  struct Case {
    double offset;
    bool kept;
  };
  const Case cases[] = {{0.6, true}, {-0.64, true}, {0.66, false}, {-0.7, false}, {2.0, false}, {-3.5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    PartialTracker tracker(48000.0, 4000);
    step_peaks(tracker, 0, {});
    for (std::size_t a = 1; a <= 4; ++a) step_peaks(tracker, a, {{200.0 + c.offset, 1.0, 200}});
    ASSERT_EQ(tracker.active().size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_NEAR(tracker.active()[0].freq, 200.0 + c.offset, 1e-9);
      EXPECT_NEAR(tracker.active()[0].max_amp, 1.0, 1e-9);
    }
  }
}

// A track continues once per frame: a second peak that would also take it
// starts a new track, and the search places tracks by where they stood
// before the frame.
TEST(PartialTracker, TrackIsTakenOncePerFrame) {
  PartialTracker tracker(48000.0, 4000);
  step_peaks(tracker, 0, {});
  step_peaks(tracker, 1, {{100.0}});
  step_peaks(tracker, 2, {{99.0}, {101.0}});
  ASSERT_EQ(tracker.active().size(), 2u);
  EXPECT_DOUBLE_EQ(tracker.active()[0].freq, 99.0);
  EXPECT_EQ(tracker.active()[0].frame_count, 2u);
  EXPECT_DOUBLE_EQ(tracker.active()[1].freq, 101.0);
  EXPECT_EQ(tracker.active()[1].frame_count, 1u);
}

// Misses count analysed frames in a row without a match: the third ends
// the track, a match before it starts the count again.
TEST(PartialTracker, ThirdMissInARowEndsTheTrack) {
  struct Row {
    bool present;
    bool alive;
    int misses;
    std::uint32_t frame_count;
  };
  const Row rows[] = {
      {true, true, 0, 1},  {true, true, 0, 2},  {false, true, 1, 2}, {false, true, 2, 2},
      {true, true, 0, 3},  {false, true, 1, 3}, {false, true, 2, 3}, {false, false, 0, 0},
  };
  PartialTracker tracker(48000.0, 4000);
  step_peaks(tracker, 0, {});
  std::size_t a = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "frame " << a);
    if (row.present) {
      step_peaks(tracker, a, {{200.0, 0.5}});
    } else {
      step_peaks(tracker, a, {});
    }
    ++a;
    const PartialTrack* t = track_near(tracker, 200.0);
    ASSERT_EQ(t != nullptr, row.alive);
    if (t == nullptr) continue;
    EXPECT_EQ(t->misses, row.misses);
    EXPECT_EQ(t->frame_count, row.frame_count);
  }
  ASSERT_EQ(tracker.finished().size(), 1u);
  EXPECT_EQ(tracker.finished()[0].frame_count, 3u);
  EXPECT_DOUBLE_EQ(tracker.finished()[0].amp_sum, 1.5);
}

// Which tracks become partials: one-frame tracks vanish when they end,
// fewer than three matched frames are too few once four frames were
// analysed, and a track under a thousandth of the strongest mean is left
// out.
TEST(PartialTracker, FinishKeepsEstablishedTracks) {
  const double rate = 48000.0;
  PartialTracker tracker(rate, 4000);
  step_peaks(tracker, 0, {});
  // 100: six frames; 200: one; 300: two; 400: three; 500: six, but quiet.
  for (std::size_t a = 1; a <= 5; ++a) {
    if (a == 1) {
      step_peaks(tracker, a, {{100.0}, {200.0}, {300.0}, {400.0, 0.7}, {500.0, 5e-4}});
    } else if (a == 2) {
      step_peaks(tracker, a, {{100.0}, {300.0}, {400.0, 0.7}, {500.0, 5e-4}});
    } else if (a == 3) {
      step_peaks(tracker, a, {{100.0}, {400.0, 0.7}, {500.0, 5e-4}});
    } else {
      step_peaks(tracker, a, {{100.0}, {500.0, 5e-4}});
    }
  }
  // 200 ended at frame 4 and is gone; 300 ended at frame 5.
  ASSERT_EQ(tracker.finished().size(), 1u);
  EXPECT_DOUBLE_EQ(tracker.finished()[0].freq, 300.0);
  step_peaks(tracker, 6, {{100.0}, {500.0, 5e-4}});  // 400 ends
  // 600: two frames, still alive at the end.
  step_peaks(tracker, 7, {{600.0}});
  step_peaks(tracker, 8, {{600.0}});
  const std::vector<Partial> partials = tracker.finish();
  ASSERT_EQ(partials.size(), 2u);
  EXPECT_FLOAT_EQ(partials[0].freq, static_cast<float>(100.0 * rate / 2048.0));
  EXPECT_FLOAT_EQ(partials[0].amp, 1.0f);
  EXPECT_FLOAT_EQ(partials[1].freq, static_cast<float>(400.0 * rate / 2048.0));
  EXPECT_FLOAT_EQ(partials[1].amp, 0.7f);
}

// With fewer than four analysed frames every track counts, even one seen
// once.
TEST(PartialTracker, ShortSoundKeepsSingleFrameTracks) {
  PartialTracker tracker(48000.0, 1000);  // frames 0 to 3, three analysed
  step_peaks(tracker, 0, {});
  step_peaks(tracker, 1, {{100.0}});
  step_peaks(tracker, 2, {{100.0}});
  step_peaks(tracker, 3, {{300.0, 0.5}});
  EXPECT_EQ(tracker.frames_analysed(), 3u);
  const std::vector<Partial> partials = tracker.finish();
  ASSERT_EQ(partials.size(), 2u);
  EXPECT_FLOAT_EQ(partials[1].amp, 0.5f);
}

// Long sounds analyse only frames lying wholly inside them, after the
// first such frame; the loudest frame comes from those alone.
TEST(PartialTracker, AnalysedFramesDependOnLength) {
  struct Case {
    std::size_t length;
    std::size_t analysed;
  };
  const Case cases[] = {{257, 1}, {1000, 3}, {4095, 15}, {4096, 8}, {8192, 24}, {8447, 24}, {8448, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    PartialTracker tracker(48000.0, c.length);
    const std::size_t count = (c.length + 255) / 256;
    for (std::size_t a = 0; a < count; ++a) step_peaks(tracker, a, {});
    EXPECT_EQ(tracker.frames_analysed(), c.analysed);
    EXPECT_EQ(tracker.loudest_energy(), 0.0);
  }

  PartialTracker tracker(48000.0, 8192);  // analyses frames 5 to 28
  for (std::size_t a = 0; a < 32; ++a) {
    const double amp = a == 4 || a == 29 ? 9.0 : (a == 17 ? 2.0 : 1.0);
    step_peaks(tracker, a, {{300.0, amp}});
  }
  EXPECT_EQ(tracker.loudest_frame(), 17u);
  EXPECT_DOUBLE_EQ(tracker.loudest_energy(), 4.0);
}

// A sound of one frame is read from that frame alone: log-parabola peaks
// above a thousandth of the loudest bin.
TEST(PartialTracker, SingleFrameSoundUsesItsOneFrame) {
  const double rate = 48000.0;
  SpectralFrame frame;
  frame.mag[99] = 0.5;
  frame.mag[100] = 1.0;
  frame.mag[101] = 0.25;
  frame.re[100] = std::cos(0.3);
  frame.im[100] = std::sin(0.3);
  frame.mag[300] = 0.002;
  frame.re[300] = -1.0;
  frame.mag[500] = 0.0005;  // a tracked sound would keep this one
  frame.re[500] = 1.0;

  PartialTracker tracker(rate, 200);
  tracker.step(0, frame);
  EXPECT_EQ(tracker.loudest_energy(), -1.0);
  const std::vector<Partial> partials = tracker.finish();
  ASSERT_EQ(partials.size(), 2u);
  // ln 0.5 - ln 0.25 over ln 0.5 - 2 ln 1 + ln 0.25, halved.
  const double t = -1.0 / 6.0;
  EXPECT_NEAR(partials[0].freq, (100.0 + t) * rate / 2048.0, 1e-3);
  EXPECT_NEAR(partials[0].amp, 1.0 / hann_w(t), 1e-6);
  EXPECT_LT(phase_error(partials[0].phase, kPi * t / 2048.0 + 100.0 * kPi + 0.3), 1e-6);
  EXPECT_NEAR(partials[1].freq, 300.0 * rate / 2048.0, 1e-3);
  EXPECT_FLOAT_EQ(partials[1].amp, 0.002f);
  EXPECT_LT(phase_error(partials[1].phase, kPi), 1e-6);

  // The same rules on real audio: a 200-sample tone burst's strongest
  // partial is the tone.
  const Tracked burst = track_mono(cosines(200, rate, {{3100.0, 0.5, 0.0}}), rate);
  EXPECT_EQ(burst.frames_seen, 1u);
  ASSERT_FALSE(burst.partials.empty());
  const auto strongest = std::max_element(burst.partials.begin(), burst.partials.end(),
                                          [](const Partial& x, const Partial& y) { return x.amp < y.amp; });
  EXPECT_NEAR(strongest->freq, 3100.0, 0.25 * rate / 2048.0);
  EXPECT_TRUE(std::is_sorted(burst.partials.begin(), burst.partials.end(),
                             [](const Partial& x, const Partial& y) { return x.freq < y.freq; }));

  PartialTracker empty(rate, 0);
  EXPECT_TRUE(empty.finish().empty());
}

// Refinement re-measures a partial with the long transform only when the
// signal is long enough and the result agrees with the tracked frequency;
// the amplitude moves only within 1.5 dB.
TEST(PartialTracker, RefinementConfirmsOrLeavesPartials) {
  const double rate = 48000.0;
  const double bin = rate / 2048.0;
  struct Case {
    std::size_t length;
    float freq, amp;
    bool refined;
    bool amp_refined;
  };
  const Case cases[] = {
      {4607, 1000.3f, 0.45f, false, false},  // below 4096 + 512
      {4608, 1000.3f, 0.45f, true, true},
      {4608, 1000.3f, 0.3f, true, false},    // 4.4 dB away
      {4608, static_cast<float>(1000.0 + 0.8 * bin), 0.5f, false, false},
      {4608, static_cast<float>(1000.0 - 0.7 * bin), 0.5f, true, true},
      {4608, 5.0f, 0.5f, false, false},      // too low for the long frame
      {4608, 23990.0f, 0.5f, false, false},  // too high
      {12000, 1000.3f, 0.45f, true, true},
      {40000, 999.8f, 0.55f, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " samples, " << c.freq << " Hz");
    const std::vector<float> tone = cosines(c.length, rate, {{1000.0, 0.5, 0.7}});
    const std::vector<double> mid(tone.begin(), tone.end());
    std::vector<Partial> partials{{c.freq, c.amp, 0.0f}};
    refine_partials(partials, mid, rate, static_cast<std::int64_t>(c.length / 2));
    ASSERT_EQ(partials.size(), 1u);
    if (!c.refined) {
      EXPECT_EQ(partials[0].freq, c.freq);
      EXPECT_EQ(partials[0].amp, c.amp);
      EXPECT_EQ(partials[0].phase, 0.0f);
      continue;
    }
    EXPECT_NEAR(partials[0].freq, 1000.0, 0.01);
    EXPECT_LT(phase_error(partials[0].phase, 0.7), 1e-3);
    if (c.amp_refined) {
      EXPECT_NEAR(partials[0].amp, 0.5, 0.5e-3);
    } else {
      EXPECT_EQ(partials[0].amp, c.amp);
    }
  }

  // Order is kept and every partial is handled on its own.
  const std::vector<float> chord = cosines(20000, rate, {{1000.0, 0.5, 0.0}, {3000.0, 0.2, 1.0}});
  const std::vector<double> mid(chord.begin(), chord.end());
  std::vector<Partial> partials{{3000.2f, 0.2f, 0.0f}, {5.0f, 0.1f, 0.5f}, {1000.1f, 0.5f, 0.0f}};
  refine_partials(partials, mid, rate, 1'000'000);  // past the end: the last whole segment
  EXPECT_NEAR(partials[0].freq, 3000.0, 0.01);
  EXPECT_LT(phase_error(partials[0].phase, 1.0), 1e-3);
  EXPECT_EQ(partials[1].freq, 5.0f);
  EXPECT_NEAR(partials[2].freq, 1000.0, 0.01);

  // A partial whose long-frame bins only catch the slope of a louder
  // neighbour's peak is left alone, not pulled onto the neighbour.
  const double long_bin = rate / 16384.0;
  const std::vector<float> tone = cosines(40000, rate, {{341.4 * long_bin, 0.5, 0.0}});
  const std::vector<double> tone_mid(tone.begin(), tone.end());
  std::vector<Partial> beside{{static_cast<float>(344.0 * long_bin), 0.01f, 0.25f}};
  refine_partials(beside, tone_mid, rate, 20000);
  EXPECT_EQ(beside[0].freq, static_cast<float>(344.0 * long_bin));
  EXPECT_EQ(beside[0].phase, 0.25f);
}

// More qualifying tracks than the cap: the ones with the most energy win,
// returned in order of frequency.
TEST(PartialTracker, CapKeepsTheStrongestTracks) {
  const double rate = 48000.0;
  struct Expected {
    double bin, amp, energy;
  };
  std::vector<Expected> all;
  PartialTracker tracker(rate, 4000);
  step_peaks(tracker, 0, {});
  // Even bins in frames 1 to 4, odd bins in frames 8 to 10: the even
  // tracks end before the odd ones could continue them. The frame counts
  // differ so that energy, not mean amplitude, decides.
  for (const std::size_t first_bin : {std::size_t{4}, std::size_t{5}}) {
    std::vector<SynthPeak> list;
    for (std::size_t k = first_bin; k <= 1021; k += 2) {
      const double amp = 0.1 + 0.9 * static_cast<double>((k * 37) % 1018) / 1018.0;
      list.push_back({static_cast<double>(k), amp});
      all.push_back({static_cast<double>(k), amp, (first_bin == 4 ? 4.0 : 3.0) * amp * amp});
    }
    const std::size_t start = first_bin == 4 ? 1 : 8;
    const std::size_t count = first_bin == 4 ? 4 : 3;
    for (std::size_t a = start; a < start + count; ++a) {
      SpectralFrame frame;
      for (const SynthPeak& p : list) add_peak(frame, a, p);
      tracker.step(a, frame);
    }
    if (first_bin == 4) {
      for (std::size_t a = 5; a < 8; ++a) step_peaks(tracker, a, {});
    }
  }
  ASSERT_GT(all.size(), kMaxPartials);
  std::stable_sort(all.begin(), all.end(), [](const Expected& x, const Expected& y) { return x.energy > y.energy; });
  all.resize(kMaxPartials);
  std::stable_sort(all.begin(), all.end(), [](const Expected& x, const Expected& y) { return x.bin < y.bin; });

  const std::vector<Partial> partials = tracker.finish();
  ASSERT_EQ(partials.size(), kMaxPartials);
  for (std::size_t i = 0; i < kMaxPartials; ++i) {
    EXPECT_FLOAT_EQ(partials[i].freq, static_cast<float>(all[i].bin * rate / 2048.0)) << i;
    EXPECT_NEAR(partials[i].amp, all[i].amp, 1e-6) << i;
  }
}

// The list of ended tracks stays bounded: past 40000 it is cut to the 8192
// with the most energy.
TEST(PartialTracker, EndedTracksAreCutBackToTheStrongest) {
  PartialTracker tracker(48000.0, 4000);
  step_peaks(tracker, 0, {});
  // Three interleaved comb sets, two frames each in turn: every set's
  // tracks end (matched twice) before the set returns. Epoch 3 is loud,
  // the others grow slowly louder.
  constexpr std::size_t kLoudEpoch = 3;
  std::size_t largest = 0;
  std::size_t epochs = 0;
  std::size_t a = 1;
  bool cut = false;
  while (!cut) {
    const std::size_t offset = 2 * (epochs % 3) + 4;
    const double amp = epochs == kLoudEpoch ? 10.0 : 0.1 + 0.001 * static_cast<double>(epochs);
    for (int repeat = 0; repeat < 2 && !cut; ++repeat, ++a) {
      SpectralFrame frame;
      for (std::size_t k = offset; k <= 1020; k += 6) add_peak(frame, a, {static_cast<double>(k), amp});
      const std::size_t before = tracker.finished().size();
      tracker.step(a, frame);
      largest = std::max(largest, tracker.finished().size());
      cut = tracker.finished().size() < before;
    }
    ++epochs;
    ASSERT_LT(epochs, 1000u);
  }
  EXPECT_LE(largest, 40000u);
  const auto& kept = tracker.finished();
  ASSERT_EQ(kept.size(), 8192u);
  EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(), [](const PartialTrack& x, const PartialTrack& y) {
    return x.amp2_sum > y.amp2_sum || (x.amp2_sum == y.amp2_sum && x.freq < y.freq);
  }));
  EXPECT_DOUBLE_EQ(kept.front().amp2_sum, 200.0);
  // The quietest epochs went; none of them beat what stayed.
  const double quietest_epoch = 2.0 * 0.1 * 0.1;
  for (const PartialTrack& t : kept) EXPECT_GT(t.amp2_sum, quietest_epoch * 1.0001);
}

}  // namespace partial_tracker_test
}  // namespace pellam
