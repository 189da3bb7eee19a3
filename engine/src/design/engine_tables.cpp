/*
 * Builds the engine's shared lookup data: name indexes over the Pellam rows, a sine cycle, the
 * scaled spectra of eight wave tables and the Copy sampler's voice rows. The getters, apart from
 * copy_voice_rows, hand a builder to a function-local OnceCell and return a reference to what it
 * keeps; the Copy rows are constexpr and need no such step. The row indexes pass control names
 * through dotted_key and rows_of_keys to find their rows. The wave bank asks harmonic_count and
 * harmonic for the partials of a position, then sums one cycle to find the gain that scales them.
 */
#include "engine/src/design/engine_tables.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/once.h"
#include "common/saturating.h"
#include "common/trig.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/controls/norb44_controls.h"
#include "engine/src/design/norb44_sound_rows.h"
#include "engine/src/tables/copy.h"
#include "engine/src/tables/station.h"

namespace engine {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// A key without a Pellam row is dropped, so the result can be shorter than `keys` and a position
// in it is not a position in `keys`. The order of those kept is unchanged.
std::vector<KeyedRow> rows_of_keys(const std::vector<std::string_view>& keys) {
  const pellam::ParamTableView& table = pellam::param_table_view();
  std::vector<KeyedRow> index;
  for (const std::string_view key : keys) {
    if (const auto row = table.find(dotted_key(key))) index.push_back(KeyedRow{std::string(key), *row});
  }
  return index;
}

// ---- wave bank --------------------------------------------------------------

// Drawbars 1 to 7 sit on harmonics 2, 3, 4, 6, 8, 10 and 12.
struct Drawbar {
  int harmonic;
  double level;
};
constexpr std::array<Drawbar, 7> kDrawbars{
    {{2, 0.8}, {3, 0.6}, {4, 0.7}, {6, 0.4}, {8, 0.5}, {10, 0.3}, {12, 0.3}}};

std::size_t harmonic_count(std::size_t table, double x) {
  static constexpr std::array<double, kWaveTables> kSpan{31, 31, 14, 10, 0, 28, 23, 31};
  // The drawbars reach harmonic 12 at any x, so this count is fixed and the table's span of 0 is
  // not read.
  if (table == 4) return 12;
  // The count grows with x from the fundamental alone: table 3 has 1 harmonic at x = 0, 6 at x =
  // 0.5 and 11 at x = 1.
  const auto n = static_cast<std::size_t>(common::round_half_away(x * kSpan[table])) + 1;
  return std::min<std::size_t>(n, kWaveHarmonics);
}

// Amplitude and phase (radians) of harmonic k of table `table` at x.
std::pair<double, double> harmonic(std::size_t table, int k, double x) {
  const double kd = k;
  switch (table) {
    case 0:
      return {1.0 / kd, 0.0};
    case 1:
      return {k % 2 == 1 ? 1.0 / kd : 0.0, 0.0};
    case 2:
      return {std::pow(kd, -0.5), 0.0};
    case 3:
      return {std::pow(kd, -0.8) * (1.0 + 0.55 * common::sin(1.4 * kd + 6.5 * x)), 1.6 * kd * x};
    case 4: {
      if (k == 1) return {1.0, 0.0};
      for (std::size_t j = 0; j < kDrawbars.size(); ++j) {
        if (kDrawbars[j].harmonic != k) continue;
        // The drawbars enter one after another, each over a seventh of the range. At x = 0.5, 7x
        // is 3.5: the first three are fully in, the fourth has t = 0.5, which the smooth step
        // keeps at 0.5, so harmonic 6 gets 0.5 x 0.4 = 0.2, and the rest give 0.
        const double t = std::clamp(7.0 * x - static_cast<double>(j), 0.0, 1.0);
        return {(3.0 - 2.0 * t) * t * t * kDrawbars[j].level, 0.0};
      }
      return {0.0, 0.0};
    }
    case 5: {
      // Two bell curves move up the spectrum with x, over a floor of 0.05: at x = 1 they are
      // centred on harmonics 7 and 17.
      const double c1 = 5.0 * x + 2.0;
      const double c2 = 12.0 * x + 5.0;
      const double d2 = (kd - c2) * 0.5;
      const double d1 = (kd - c1) / 1.5;
      return {(0.7 * std::exp(-(d2 * d2)) + std::exp(-(d1 * d1)) + 0.05) / kd, 0.0};
    }
    case 6: {
      // Harmonics 1, 4, 7 and so on keep full weight; the others are cut to 0.3.
      const double w = k % 3 == 1 ? 1.0 : 0.3;
      return {std::pow(kd, -0.7) * w * (1.0 + 0.4 * common::sin(2.1 * kd + 3.0 * x)), 0.9 * kd * x};
    }
    default: {
      const bool power_of_two = (k & (k - 1)) == 0;
      const double a = std::pow(kd, -0.5) * (power_of_two ? 1.0 : 0.2);
      // The unsigned product wraps modulo 2^32, which scatters the harmonics over the range.
      // Scaled by 2^-32 it is a fraction of a turn below 1, the same on each run, and x fades it
      // in from zero phase.
      const std::uint32_t h = static_cast<std::uint32_t>(k) * 0x9E3779B1u;
      return {a, static_cast<double>(h) * 0x1p-32 * kTwoPi * x};
    }
  }
}

std::unique_ptr<const TableWaveBank> build_wave_bank() {
  // About 140 kB: built on the heap, never on the caller's stack.
  auto made = std::make_unique<TableWaveBank>();
  TableWaveBank& bank = *made;
  for (std::size_t i = 0; i < bank.sine.size(); ++i) {
    bank.sine[i] = static_cast<float>(common::sin(static_cast<double>(i) * kTwoPi * 0.00390625));
  }
  // Scratch for one position, not cleared between positions: entries past n may be left over from
  // an earlier one, so the loops below must stop at n.
  std::array<double, kWaveHarmonics> cos_part{};
  std::array<double, kWaveHarmonics> sin_part{};
  for (std::size_t s = 0; s < kWaveTables; ++s) {
    for (std::size_t p = 0; p < kWavePositions; ++p) {
      const double x = static_cast<double>(p) / 63.0;
      const std::size_t n = harmonic_count(s, x);
      for (std::size_t k = 1; k <= n; ++k) {
        const auto [a, phi] = harmonic(s, static_cast<int>(k), x);
        // Splits a x sin(wt + phi) into a x cos(phi) x sin(wt) + a x sin(phi) x cos(wt). The names
        // therefore follow the phase term: cos_part weighs the sine and sin_part the cosine.
        cos_part[k - 1] = common::cos(phi) * a;
        sin_part[k - 1] = common::sin(phi) * a;
      }
      double peak = 0.0;
      for (std::size_t t = 0; t < 256; ++t) {
        double v = 0.0;
        for (std::size_t k = 1; k <= n; ++k) {
          // Harmonic k steps through the one sine cycle k entries at a time, and an offset of 64
          // entries, a quarter cycle, turns the sine into a cosine.
          v += static_cast<double>(bank.sine[(k * t) % 256]) * cos_part[k - 1] +
               static_cast<double>(bank.sine[(k * t + 64) % 256]) * sin_part[k - 1];
        }
        if (std::fabs(v) > peak) peak = std::fabs(v);  // a NaN never wins
      }
      // A cycle with no positive peak keeps gain 1 instead of dividing by zero.
      const double g = peak > 0.0 ? 1.0 / peak : 1.0;
      // 2048 is 64 positions x 32 harmonics. Table 1, position 2 starts at 2048 + 64 = 2112; its
      // slots from n on keep the zeros the bank was made with.
      const std::size_t base = s * 2048 + p * 32;
      for (std::size_t k = 0; k < n; ++k) {
        bank.cos_part[base + k] = static_cast<float>(cos_part[k] * g);
        bank.sin_part[base + k] = static_cast<float>(sin_part[k] * g);
      }
      bank.counts[s * kWavePositions + p] = static_cast<std::uint8_t>(n);
    }
  }
  return made;
}

// ---- Copy sampler ------------------------------------------------------------

// A voice's sound, beside its pad in the Copy's control table
// (engine/src/tables/copy.h), which gives its id and name.
struct CopyVoiceSound {
  double length = 0.0;
  double freq1 = 0.0;
  double freq2 = 0.0;
  std::uint8_t note = 0;
  std::uint8_t kind = 0;
};

constexpr std::array<CopyVoiceRow, kCopyVoiceCount> kCopyVoiceRows = [] {
  // Checks the number of pads only. The sounds are matched to the pads by index, so a pad that
  // moves in kCopyPads needs its line below moved as well.
  static_assert(kCopyPads.size() == kCopyVoiceCount);
  constexpr std::array<CopyVoiceSound, kCopyVoiceCount> kSounds{{
      {0.5, 55, 0, 36, 0},
      {0.4, 190, 0, 38, 1},
      {0.6, 90, 110, 41, 5},
      {0.45, 180, 220, 48, 5},
      {0.15, 480, 0, 37, 7},
      {0.4, 1200, 0, 39, 4},
      {0.5, 587, 0, 56, 8},
      {0.15, 8000, 0, 42, 2},
      {0.6, 8000, 0, 46, 3},
      {0.35, 190, 235, 64, 6},
      {0.3, 260, 320, 63, 6},
      {0.3, 7000, 0, 70, 9},
  }};
  std::array<CopyVoiceRow, kCopyVoiceCount> rows{};
  for (std::size_t i = 0; i < kCopyVoiceCount; ++i) {
    const CopyVoiceSound& sound = kSounds[i];
    rows[i] = {kCopyPads[i].id, kCopyPads[i].label, sound.length, sound.freq1, sound.freq2, sound.note, sound.kind};
  }
  return rows;
}();

}  // namespace

std::string dotted_key(std::string_view key) {
  std::string out(key);
  int replaced = 0;
  for (char& c : out) {
    // Ends the scan after the second underscore; a key with fewer has just those replaced.
    if (replaced == 2) break;
    if (c == '_') {
      c = '.';
      ++replaced;
    }
  }
  return out;
}

const StationPartNames& station_part_name_table() {
  static common::OnceCell<StationPartNames> cell;
  return cell.get_or_init(station_part_names);
}

const std::vector<KeyedRow>& sound_row_index() {
  static common::OnceCell<std::vector<KeyedRow>> cell;
  return cell.get_or_init([] {
    std::vector<std::string_view> keys;
    for (const Norb44Row& row : norb44_rows()) {
      // The views borrow the row names until rows_of_keys copies each kept key into a string of
      // its own.
      if (is_unbound_sound_key(row.name)) keys.push_back(row.name);
    }
    return rows_of_keys(keys);
  });
}

const std::vector<KeyedRow>& amp_env_row_index() {
  static common::OnceCell<std::vector<KeyedRow>> cell;
  return cell.get_or_init([] {
    return rows_of_keys({"a_aenv_a", "a_aenv_d", "a_aenv_s", "a_aenv_r", "b_aenv_a", "b_aenv_d",
                         "b_aenv_s", "b_aenv_r"});
  });
}

const std::unordered_set<std::string>& sound_key_set() {
  static common::OnceCell<std::unordered_set<std::string>> cell;
  return cell.get_or_init([] {
    std::unordered_set<std::string> keys;
    for (const Norb44Row& row : norb44_rows()) {
      if (is_covered_sound_control(row.name)) keys.insert(row.name);
    }
    return keys;
  });
}

const std::vector<pellam::ParamRow>& extended_param_table() {
  static common::OnceCell<std::vector<pellam::ParamRow>> cell;
  return cell.get_or_init([] {
    // Works on a copy of the Pellam table and appends to it, so a Pellam row keeps its index and
    // the engine's own rows start at that table's size.
    std::vector<pellam::ParamRow> rows = pellam::param_table();
    const std::vector<pellam::ParamRow>& own = norb44_sound_rows();
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
  });
}

const std::array<double, kSineTableSize>& sine_table() {
  static common::OnceCell<std::array<double, kSineTableSize>> cell;
  return cell.get_or_init([] {
    std::array<double, kSineTableSize> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
      // The factor is 1/4096, a power of two, so the scaling adds no rounding of its own. With
      // 4097 entries, entry i + 1 exists for any i up to 4095.
      table[i] = common::sin((static_cast<double>(i) * kTwoPi) * 0.000244140625);
    }
    return table;
  });
}

const TableWaveBank& table_wave_bank() {
  static common::OnceCell<std::unique_ptr<const TableWaveBank>> cell;
  // The cell holds the pointer, not the bank, so the large object stays on the heap and the
  // dereference gives callers the bank itself.
  return *cell.get_or_init(build_wave_bank);
}

std::span<const CopyVoiceRow, kCopyVoiceCount> copy_voice_rows() { return kCopyVoiceRows; }

}  // namespace engine
