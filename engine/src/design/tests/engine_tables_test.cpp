/*
 * Checks the lookup tables and names the engine builds once and then shares: sine and wave tables,
 * interned control names, generated pin and station names, and the indexes that tie control keys
 * to parameter rows. Spot values and rebuilt waves show what the numbers mean, while the pinned
 * hashes catch a change in any single entry. Floating-point values are mostly compared exactly,
 * because the tables must be the same bit for bit. The test of concurrent first use has to run
 * before the others touch the tables.
 */
#include "common/trig.h"
#include "engine/src/design/engine_tables.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <string>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/controls/control.h"
#include "engine/src/design/norb44_sound_rows.h"
#include "engine/src/tables/pin.h"

namespace engine {
namespace {

// First in the file: under one process it still finds the tables unbuilt.
TEST(EngineTables, ConcurrentFirstUseBuildsOnce) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<const void*> banks(kThreads);
  std::vector<std::string_view> ids(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      // Each thread counts itself in and spins until all eight have arrived, so the first calls
      // below fall as close together as possible. Each then writes its own element of vectors
      // sized beforehand, so the results need no lock.
      while (ready.load() < kThreads) {
      }
      banks[i] = &table_wave_bank();
      ids[i] = intern_control_name("grid.concurrent");
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 1; i < kThreads; ++i) {
    EXPECT_EQ(banks[i], banks[0]);
    // The addresses are compared, not the text: two separate copies would have equal text and
    // still be a failure.
    EXPECT_EQ(ids[i].data(), ids[0].data());
  }
}

TEST(SineTable, MatchesTheDoubleFormulaBitForBit) {
  const auto& sine = sine_table();
  // A full turn is 4096 steps and one closing entry is added, hence 4097. Entry i is the sine of i
  // * 2pi / 4096, so 1024 is a quarter turn, 2048 a half turn and 512 an eighth; 0.000244140625 is
  // 1 / 4096.
  ASSERT_EQ(sine.size(), 4097u);
  EXPECT_EQ(sine[0], 0.0);
  EXPECT_EQ(sine[1024], 1.0);
  EXPECT_EQ(sine[2048], 1.2246467991473532e-16);
  // sin(2*pi) in doubles, not 0: the oscillators wrap on this entry.
  EXPECT_EQ(sine[4096], -2.4492935982947064e-16);
  EXPECT_EQ(sine[512], common::sin((512.0 * 6.283185307179586) * 0.000244140625));
}

TEST(TableWaveBank, SpotValues) {
  const TableWaveBank& bank = table_wave_bank();
  EXPECT_EQ(bank.sine[0], 0.0f);
  EXPECT_EQ(bank.sine[64], 1.0f);
  EXPECT_EQ(bank.sine[1], static_cast<float>(common::sin(1.0 * 6.283185307179586 * 0.00390625)));

  // Sweep at position 0: one harmonic, a pure sine scaled to peak 1.
  EXPECT_EQ(bank.counts[0], 1);
  EXPECT_EQ(bank.cos_part[0], 1.0f);
  EXPECT_EQ(bank.sin_part[0], 0.0f);
  EXPECT_EQ(bank.cos_part[1], 0.0f);

  // Organ at position 0: twelve harmonics, only the fundamental sounds.
  const std::size_t organ = 4 * 2048;
  // Each table has 64 positions with 32 harmonics each, so table 4 starts at 4 * 64 = 256 in
  // counts and at 4 * 2048 = 8192 in the harmonic arrays. Harmonic k sits at offset k - 1.
  EXPECT_EQ(bank.counts[4 * 64], 12);
  EXPECT_EQ(bank.cos_part[organ], 1.0f);
  for (std::size_t k = 1; k < 32; ++k) EXPECT_EQ(bank.cos_part[organ + k], 0.0f) << k;

  // Pulse at the last position: 32 harmonics, the even ones silent.
  const std::size_t pulse = 1 * 2048 + 63 * 32;
  EXPECT_EQ(bank.counts[1 * 64 + 63], 32);
  for (std::size_t k = 1; k <= 32; ++k) {
    if (k % 2 == 0) {
      EXPECT_EQ(bank.cos_part[pulse + k - 1], 0.0f) << k;
    } else {
      EXPECT_GT(bank.cos_part[pulse + k - 1], 0.0f) << k;
    }
  }

  // Saw: 1 to 15 harmonics over the positions.
  EXPECT_EQ(bank.counts[2 * 64], 1);
  EXPECT_EQ(bank.counts[2 * 64 + 63], 15);
  for (std::size_t p = 1; p < 64; ++p) EXPECT_GE(bank.counts[2 * 64 + p], bank.counts[2 * 64 + p - 1]);
}

TEST(TableWaveBank, EveryWaveIsScaledToPeakOne) {
  const TableWaveBank& bank = table_wave_bank();
  for (std::size_t s = 0; s < kWaveTables; ++s) {
    // Steps of 9 sample positions 0, 9, 18 and so on up to 63, so both ends of the table are
    // included.
    for (std::size_t p = 0; p < kWavePositions; p += 9) {
      const std::size_t base = s * 2048 + p * 32;
      const std::size_t n = bank.counts[s * 64 + p];
      double peak = 0.0;
      for (std::size_t t = 0; t < 256; ++t) {
        double v = 0.0;
        for (std::size_t k = 1; k <= n; ++k) {
          // Rebuilds one sample from the bank's own sine. Harmonic k at step t has phase k * t,
          // wrapped at 256, and 64 steps more is a quarter turn, which turns the sine into a
          // cosine. For k = 3 and t = 100 the entries read are 300 % 256 = 44 and 364 % 256 = 108.
          v += static_cast<double>(bank.sine[(k * t) % 256]) * bank.cos_part[base + k - 1] +
               static_cast<double>(bank.sine[(k * t + 64) % 256]) * bank.sin_part[base + k - 1];
        }
        peak = std::max(peak, std::fabs(v));
      }
      EXPECT_NEAR(peak, 1.0, 1e-5) << s << " " << p;
      for (std::size_t k = n; k < 32; ++k) EXPECT_EQ(bank.cos_part[base + k], 0.0f);
    }
  }
}

// FNV-1a over the bytes of the values: the tables must come out bit for bit
// the same on every build, so a pinned hash catches any change in any entry.
template <class T>
std::uint64_t fnv1a(std::span<const T> values, std::uint64_t hash = 0xcbf29ce484222325ull) {
  static_assert(std::is_trivially_copyable_v<T>);
  for (const T& value : values) {
    std::array<unsigned char, sizeof(T)> bytes{};
    std::memcpy(bytes.data(), &value, sizeof(T));
    for (const unsigned char byte : bytes) {
      hash ^= byte;
      hash *= 0x100000001b3ull;
    }
  }
  return hash;
}

TEST(EngineTables, EveryTableMatchesItsPinnedHash) {
  const TableWaveBank& bank = table_wave_bank();
  const std::span<const float> cos_part(bank.cos_part);
  const std::span<const float> sin_part(bank.sin_part);
  const std::span<const std::uint8_t> counts(bank.counts);
  constexpr std::size_t kPerTable = kWavePositions * kWaveHarmonics;
  // Sweep, Pulse, Saw, Glass, Organ, Voice, Bell, Digital.
  constexpr std::uint64_t kWaveHashes[kWaveTables] = {
      0xc131d84f415db86dull,
      0x61398738af15699dull,
      0x56e73aa8170129dfull,
      0x819b4b84b2d02c9eull,
      0x3e5ae13529c96418ull,
      0xaa2dd0684d9b80c4ull,
      0x969df23a07dac4dbull,
      0xcc677fc509c9a489ull,
  };
  for (std::size_t t = 0; t < kWaveTables; ++t) {
    std::uint64_t hash = fnv1a(cos_part.subspan(t * kPerTable, kPerTable));
    hash = fnv1a(sin_part.subspan(t * kPerTable, kPerTable), hash);
    hash = fnv1a(counts.subspan(t * kWavePositions, kWavePositions), hash);
    EXPECT_EQ(hash, kWaveHashes[t]) << "wave table " << t << std::hex << " hash 0x" << hash;
  }
  const std::uint64_t bank_sine = fnv1a(std::span<const float>(bank.sine));
  EXPECT_EQ(bank_sine, 0x7135d161e29c31feull) << std::hex << "0x" << bank_sine;
  const std::uint64_t sine = fnv1a(std::span<const double>(sine_table()));
  EXPECT_EQ(sine, 0x9e093c26b08256a7ull) << std::hex << "0x" << sine;
}

TEST(ControlNameInterning, EqualTextsShareOneStoredCopy) {
  // The temporary string dies at the end of this statement, so the later comparison needs the view
  // to point at the stored copy.
  const std::string_view a = intern_control_name(std::string("bd_level"));
  const std::string_view b = intern_control_name("bd_level");
  const std::string_view other = intern_control_name("bd_tune");
  EXPECT_EQ(a, "bd_level");
  EXPECT_EQ(a.data(), b.data());
  EXPECT_EQ(other, "bd_tune");
}

TEST(GeneratedNames, PinAndStationNames) {
  EXPECT_EQ(pin_name(0, 0), "pm0000");
  EXPECT_EQ(pin_name(1, 1), "pm0101");
  EXPECT_EQ(pin_name(15, 15), "pm1515");
  EXPECT_EQ(pin_name(0, 15), "pm0015");
  const StationPartNames& parts = station_part_name_table();
  EXPECT_EQ(parts[0][0], "t1.wave1");
  // The indexes count from 0 but the names from 1, so row 2 is t3.
  EXPECT_EQ(parts[2][19], "t3.solo");
  EXPECT_EQ(parts[7][19], "t8.solo");
  EXPECT_EQ(&parts, &station_part_name_table());
}

TEST(DottedKey, ReplacesTheFirstTwoUnderscores) {
  EXPECT_EQ(dotted_key("a_s1_engine"), "a.s1.engine");
  EXPECT_EQ(dotted_key("b_smp3_smorph"), "b.smp3.smorph");
  EXPECT_EQ(dotted_key("out_quality"), "out.quality");
  // The third underscore stays, since the replacement stops after two.
  EXPECT_EQ(dotted_key("sat1_tape_speed_x"), "sat1.tape.speed_x");
  EXPECT_EQ(dotted_key("plain"), "plain");
}

TEST(RowIndexes, PointAtTheDottedPellamRows) {
  const auto& table = pellam::param_table();
  const auto& amp = amp_env_row_index();
  ASSERT_FALSE(amp.empty());
  for (const KeyedRow& entry : amp) EXPECT_EQ(table[entry.row].key, dotted_key(entry.key));
  EXPECT_EQ(amp.front().key, "a_aenv_a");

  const auto& sound = sound_row_index();
  ASSERT_FALSE(sound.empty());
  // 1081 is the number of unbound keys among the Norb44 rows. The index may hold fewer, as an
  // entry needs a Pellam row to point at.
  EXPECT_LE(sound.size(), 1081u);
  for (const KeyedRow& entry : sound) {
    EXPECT_TRUE(is_unbound_sound_key(entry.key)) << entry.key;
    EXPECT_EQ(table[entry.row].key, dotted_key(entry.key));
  }
}

TEST(SoundKeys, SetAndExtendedTableAgree) {
  const auto& keys = sound_key_set();
  EXPECT_TRUE(keys.contains("b_smp3_smorph"));
  EXPECT_FALSE(keys.contains("voices_active"));
  const auto& extended = extended_param_table();
  const auto& pellam_rows = pellam::param_table();
  // The extended table is the Pellam rows followed by the Norb44 sound rows. The loop below starts
  // where the second group begins and checks that none of its keys is also a sound key.
  ASSERT_EQ(extended.size(), pellam_rows.size() + norb44_sound_rows().size());
  EXPECT_EQ(extended.front().key, pellam_rows.front().key);
  for (std::size_t i = pellam_rows.size(); i < extended.size(); ++i) {
    EXPECT_FALSE(keys.contains(extended[i].key)) << extended[i].key;
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

}  // namespace
}  // namespace engine
