/*
 * Checks the bank of 8 tables of 64 waves and the function that turns a table, a wave position and
 * a harmonic limit into one cycle of samples. The bank holds harmonic amplitudes and phases as two
 * parts plus a harmonic count per wave, and the tests read it to work out what a cycle should
 * contain. Positions between two waves mix them, and inputs out of range are held to the nearest
 * end.
 */
#include "engine/src/models/table/table_wave.h"

#include <array>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "engine/src/design/engine_tables.h"

namespace engine {
namespace {

TEST(TableWaveData, HarmonicCountsOfTheTellingWaves) {
  struct Row {
    std::size_t table;
    std::array<int, 5> counts;  // waves 0, 16, 31, 32, 63
  };
  const Row rows[] = {
      {0, {1, 9, 16, 17, 32}},  {1, {1, 9, 16, 17, 32}},  {2, {1, 5, 8, 8, 15}},     {3, {1, 4, 6, 6, 11}},
      {4, {12, 12, 12, 12, 12}}, {5, {1, 8, 15, 15, 29}}, {6, {1, 7, 12, 13, 24}}, {7, {1, 9, 16, 17, 32}},
  };
  const TableWaveBank& bank = table_wave_bank();
  constexpr std::array<std::size_t, 5> kWaves{0, 16, 31, 32, 63};
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < kWaves.size(); ++i) {
      // The counts lie table by table, 64 to a table, so wave 16 of table 2 is entry 2 x 64 + 16 =
      // 144.
      EXPECT_EQ(bank.counts[row.table * 64 + kWaves[i]], row.counts[i]) << row.table << " wave " << kWaves[i];
    }
  }
}

TEST(TableWaveSpectrum, SweepWaveZeroIsTheSine) {
  TableCycle out{};
  table_wave_spectrum(out, 0, 0.0, 32);
  // A quarter and three quarters of the way through 256 samples are the sine's extremes, and there
  // the values must be exact.
  EXPECT_EQ(out[64], 1.0F);
  EXPECT_EQ(out[192], -1.0F);
  for (std::size_t j = 0; j < 256; ++j) {
    EXPECT_NEAR(out[j], std::sin(2.0 * std::numbers::pi * static_cast<double>(j) / 256.0), 1e-6) << j;
  }
  // The cycle has a 257th entry that repeats the first, so interpolating after entry 255 needs no
  // wrap.
  EXPECT_EQ(out[256], out[0]);
}

TEST(TableWaveSpectrum, PositionsAndTablesAreHeldToTheirRanges) {
  TableCycle a{};
  TableCycle b{};
  struct Row {
    std::uint64_t table;
    double position;
    std::uint64_t same_table;
    double same_position;
  };
  // Table 9 is held to 7, and positions 70 and -5 to 63 and 0. A NaN position passes no ordinary
  // comparison and must still end up at 0.
  for (const Row& row : {Row{9, 40.0, 7, 40.0}, Row{2, 70.0, 2, 63.0}, Row{3, -5.0, 3, 0.0},
                         Row{5, std::nan(""), 5, 0.0}}) {
    table_wave_spectrum(a, row.table, row.position, 32);
    table_wave_spectrum(b, row.same_table, row.same_position, 32);
    EXPECT_EQ(a, b) << row.table << " " << row.position;
  }
}

TEST(TableWaveSpectrum, HalfwayMixesTheNeighboursHalfAndHalf) {
  TableCycle two{};
  TableCycle three{};
  TableCycle half{};
  table_wave_spectrum(two, 0, 2.0, 32);
  table_wave_spectrum(three, 0, 3.0, 32);
  table_wave_spectrum(half, 0, 2.5, 32);
  // The mix is a plain average and is not scaled back to a peak of 1, which would break this
  // equality.
  for (std::size_t j = 0; j < 257; ++j) EXPECT_NEAR(half[j], 0.5F * (two[j] + three[j]), 1e-6F) << j;
}

TEST(TableWaveSpectrum, HarmonicLimit) {
  TableCycle out{};
  // A filler that is not zero proves that a limit of 0 writes silence rather than leaving the
  // cycle as it was.
  out.fill(7.0F);
  table_wave_spectrum(out, 1, 63.0, 0);
  for (const float x : out) EXPECT_EQ(x, 0.0F);

  // Limit 1: the first harmonic alone, at the amplitude and phase of the
  // wave's first harmonic.
  const TableWaveBank& bank = table_wave_bank();
  // Each table takes 64 x 32 = 2,048 entries, 32 harmonics to a wave, so this wave starts at
  // 12,288 + 1,280 = 13,568 with its first harmonic.
  const std::size_t base = 6 * 2048 + 40 * 32;  // Bell, wave 40
  table_wave_spectrum(out, 6, 40.0, 1);
  for (std::size_t j = 0; j < 256; ++j) {
    const double theta = 2.0 * std::numbers::pi * static_cast<double>(j) / 256.0;
    // This is sin(theta + phase) written out, which is why the cosine part goes with the sine and
    // the sine part with the cosine.
    EXPECT_NEAR(out[j], bank.cos_part[base] * std::sin(theta) + bank.sin_part[base] * std::cos(theta), 1e-6) << j;
  }

  // A limit above the wave's own count changes nothing.
  TableCycle own{};
  table_wave_spectrum(out, 2, 10.0, 32);
  // The limit is the count of wave 11, the upper neighbour of position 10, so any harmonics above
  // it must contribute nothing here.
  table_wave_spectrum(own, 2, 10.0, bank.counts[2 * 64 + 11]);
  EXPECT_EQ(out, own);
}

TEST(TableWaveSpectrum, EveryWavePeaksAtOne) {
  TableCycle out{};
  for (std::uint64_t t = 0; t < 8; ++t) {
    // Steps of seven reach both ends, 0 and 63, with eight waves between them.
    for (int w = 0; w < 64; w += 7) {
      table_wave_spectrum(out, t, w, 32);
      float peak = 0.0F;
      for (std::size_t j = 0; j < 256; ++j) peak = std::max(peak, std::abs(out[j]));
      EXPECT_NEAR(peak, 1.0F, 2e-5F) << t << " " << w;
    }
  }
}

}  // namespace
}  // namespace engine
