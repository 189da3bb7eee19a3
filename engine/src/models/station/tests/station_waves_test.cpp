#include "engine/src/models/station/station_waves.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

// The figures of a row as the instrument's wave table states them, column by
// column, for pinning the bank's table.
struct StationWavesTestRow {
  std::uint32_t row;
  double figures[18];
  bool noise;
};

TEST(StationWaves, TableRowsHoldTheirStatedFigures) {
  const StationWavesTestRow cases[] = {
      {0, {60, 24, 1.3, 0, 0.00003, 4, 25, 0.25, 15, 0, 2, 0, 350, 70, 0, 100, 4000, 0}, false},
      {2, {60, 6, 1, 0, 0, 2, 20, 0.4, 8, 4, 0.6, 2.5, 300, 40, 0, 100, 4000, 0}, false},
      {6, {79, 8, 1, 0.5, 0.04, 1.5, 30, 0, 20, 0, 2, 0, 450, 50, 0, 100, 4000, 0}, false},
      {10, {57, 20, 1, 0, 0, 0, 40, 0, 20, 4, 1.5, 3, 650, 60, 0, 100, 4000, 0}, false},
      {12, {58, 22, 0.8, 0, 0, 1.5, 80, 0, 20, 5, 3, 1.5, 500, 90, 0, 100, 4000, 0}, false},
      {20, {48, 40, 0.6, 0, 0, 0, 40, 0, 20, 6, 2, 5, 500, 40, 0, 100, 4000, 0}, false},
      {24, {36, 2, 1, 0, 0, 0, 40, 0.3, 8, 0, 2, 0, 300, 120, 6, 100, 4000, 0}, false},
      {25, {55, 12, 1, 0, 0, 0, 40, 1.5, 60, 0, 2, 0, 400, 90, 0, 180, 9000, 0.6}, true},
      {27, {45, 3, 1, 0, 0, 0, 40, 0.15, 8, 0, 2, 0, 300, 110, 2.5, 100, 4000, 0}, false},
      {29, {60, 12, 1, 0, 0, 0, 40, 3, 4, 0, 2, 0, 120, 8, 0, 1500, 12000, 0}, true},
      {30, {60, 14, 0.3, 0, 0.15, 0, 40, 0, 20, 0, 2, 0, 800, 60, 0, 100, 4000, 0}, false},
      {31, {36, 12, 1, 0, 0, 0, 40, 1, 50, 0, 2, 0, 400, 100, 0, 40, 1500, 0.8}, true},
  };
  const auto rows = station_wave_rows();
  for (const StationWavesTestRow& c : cases) {
    SCOPED_TRACE(c.row);
    const StationWaveRow& r = rows[c.row];
    const double got[18] = {r.root_note,      static_cast<double>(r.harmonics),
                            r.slope,          r.even_cut,
                            r.stretch,        r.attack_brightness,
                            r.brightness_ms,  r.burst_level,
                            r.burst_ms,       r.formant_centre,
                            r.formant_width,  r.formant_gain,
                            r.loop_ms,        r.attack_ms,
                            r.sweep_ratio,    r.noise_low_hz,
                            r.noise_high_hz,  r.tone_level};
    for (int column = 0; column < 18; ++column) EXPECT_EQ(got[column], c.figures[column]) << column;
    EXPECT_EQ(r.noise, c.noise);
  }
  // The noise rows are exactly these five.
  std::vector<std::uint32_t> noise_rows;
  for (std::uint32_t row = 0; row < kStationWaveCount; ++row) {
    if (rows[row].noise) noise_rows.push_back(row);
  }
  EXPECT_EQ(noise_rows, (std::vector<std::uint32_t>{25, 26, 28, 29, 31}));
}

TEST(StationWaves, LoopsHoldWholePeriodsAtTheirStatedSizes) {
  const auto bank = station_waveform_bank();
  const StationWaveform& row0 = bank[0];
  EXPECT_TRUE(row0.pitched);
  EXPECT_EQ(row0.loop_len, 11253u);
  EXPECT_EQ(row0.attack_len, 2240u);
  EXPECT_EQ(row0.samples.size(), 13493u);
  EXPECT_NEAR(row0.base_hz, 261.619, 0.0005);
  EXPECT_DOUBLE_EQ(row0.base_hz * row0.loop_len / kStationWaveRate, 92.0);

  // Root note 57 is 220 Hz, whose period fits the 650 ms loop exactly.
  const StationWaveform& row10 = bank[10];
  EXPECT_EQ(row10.loop_len, 20800u);
  EXPECT_EQ(row10.attack_len, 1920u);
  EXPECT_EQ(row10.base_hz, 220.0);
  EXPECT_EQ(row10.base_hz * row10.loop_len / kStationWaveRate, 143.0);

  const StationWaveform& row29 = bank[29];
  EXPECT_FALSE(row29.pitched);
  EXPECT_EQ(row29.loop_len, 3840u);
  EXPECT_EQ(row29.attack_len, 256u);
  EXPECT_NEAR(row29.base_hz, 261.6256, 0.0001);
  EXPECT_EQ(bank[26].loop_len, 9600u);

  // A noise loop's join crossfades a quarter of the loop, at most 384.
  struct Fade { std::uint32_t loop_len, fade; };
  for (const Fade f : {Fade{3840, 384}, Fade{9600, 384}, Fade{1000, 250}, Fade{1536, 384},
                       Fade{1535, 383}, Fade{3, 0}}) {
    EXPECT_EQ(station_noise_crossfade_len(f.loop_len), f.fade) << f.loop_len;
  }
}

TEST(StationWaves, RowsAreHeldAndSharedNotCopied) {
  const auto bank = station_waveform_bank();
  EXPECT_EQ(&station_waveform(40), &bank[31]);
  EXPECT_EQ(&station_waveform(31), &bank[31]);
  EXPECT_EQ(&station_waveform(-3), &bank[0]);
  EXPECT_EQ(&station_waveform(7), &station_waveform(7));
  EXPECT_EQ(&station_waveform(7), &bank[7]);
  EXPECT_EQ(station_waveform_bank().data(), bank.data());
}

TEST(StationWaves, EveryWaveformStartsSilentStaysBelowThePeakAndJoinsSeamlessly) {
  const auto bank = station_waveform_bank();
  // The peak limit is 0.97 of full scale before the words are rounded, so a
  // limited peak may land on the nearest word above it.
  const int peak_word = static_cast<int>(std::lround(0.97 * 32767.0));
  for (std::uint32_t row = 0; row < kStationWaveCount; ++row) {
    SCOPED_TRACE(row);
    const StationWaveform& w = bank[row];
    ASSERT_GT(w.loop_len, 1u);
    ASSERT_EQ(w.samples.size(), static_cast<std::size_t>(w.attack_len) + w.loop_len);
    EXPECT_EQ(w.pitched, !station_wave_rows()[row].noise);
    EXPECT_EQ(w.samples[0], 0);

    int peak = 0;
    for (const std::int16_t s : w.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_LE(peak, peak_word);

    // The loop sits at 0.2 RMS unless its peak is the limit.
    double energy = 0.0;
    for (std::size_t j = w.attack_len; j < w.samples.size(); ++j) {
      energy += static_cast<double>(w.samples[j]) * w.samples[j];
    }
    const double rms = std::sqrt(energy / w.loop_len) / 32767.0;
    if (peak < peak_word - 1) {
      EXPECT_NEAR(rms, 0.2, 0.0005);
    } else {
      EXPECT_LE(rms, 0.2 + 0.0005);
    }

    // Wrapping from the last word to the loop's first is no larger a step
    // than the loop takes anywhere inside.
    int largest_step = 0;
    for (std::size_t j = w.attack_len + 1; j < w.samples.size(); ++j) {
      largest_step = std::max(largest_step, std::abs(w.samples[j] - w.samples[j - 1]));
    }
    const int wrap_step = std::abs(w.samples[w.attack_len] - w.samples.back());
    EXPECT_LE(wrap_step, largest_step);
    EXPECT_GT(largest_step, 0);
  }
}

// The strength of one whole-cycle frequency within a waveform's loop.
double station_waves_test_bin(const StationWaveform& w, double cycles) {
  double re = 0.0;
  double im = 0.0;
  for (std::uint32_t j = 0; j < w.loop_len; ++j) {
    const double a = 2.0 * std::numbers::pi * cycles * j / w.loop_len;
    re += w.samples[w.attack_len + j] * std::cos(a);
    im += w.samples[w.attack_len + j] * std::sin(a);
  }
  return std::hypot(re, im) / w.loop_len;
}

TEST(StationWaves, PitchedLoopsSoundTheirBasePitch) {
  const auto bank = station_waveform_bank();
  for (std::uint32_t row = 0; row < kStationWaveCount; ++row) {
    const StationWaveform& w = bank[row];
    if (!w.pitched) continue;
    SCOPED_TRACE(row);
    const double cycles = std::round(w.base_hz * w.loop_len / kStationWaveRate);
    const double root = station_wave_rows()[row].root_note;
    // The retuned pitch stays within a few cents of the root note's.
    const double root_hz = 440.0 * std::pow(2.0, (root - 69.0) / 12.0);
    EXPECT_LT(std::fabs(1200.0 * std::log2(w.base_hz / root_hz)), 3.0);
    // Every partial fills whole cycles of the loop: the fundamental sounds,
    // the frequencies beside it do not.
    const double fundamental = station_waves_test_bin(w, cycles);
    EXPECT_GT(fundamental, 100.0);
    EXPECT_LT(station_waves_test_bin(w, cycles - 1.0), fundamental * 1e-3);
    EXPECT_LT(station_waves_test_bin(w, cycles + 1.0), fundamental * 1e-3);
  }
}

TEST(StationWaves, SynthesisIsTheSameOnAnyThreadAndSkipsTheFadeWithoutAnAttack) {
  const auto bank = station_waveform_bank();
  std::vector<std::int16_t> pitched;
  std::vector<std::int16_t> noisy;
  std::thread other([&] {
    pitched = station_build_waveform(station_wave_rows()[7], 7).samples;
    noisy = station_build_waveform(station_wave_rows()[29], 29).samples;
  });
  other.join();
  EXPECT_EQ(pitched, bank[7].samples);
  EXPECT_EQ(noisy, bank[29].samples);

  // The same figures under another row number draw other noise.
  EXPECT_NE(station_build_waveform(station_wave_rows()[29], 30).samples, bank[29].samples);

  for (std::uint32_t row : {8u, 28u}) {
    StationWaveRow figures = station_wave_rows()[row];
    figures.attack_ms = 0.0;
    const StationWaveform w = station_build_waveform(figures, row);
    EXPECT_EQ(w.attack_len, 0u) << row;
    EXPECT_EQ(w.samples.size(), w.loop_len) << row;
    EXPECT_NE(w.samples[0], 0) << row;
  }
}

}  // namespace
}  // namespace engine
