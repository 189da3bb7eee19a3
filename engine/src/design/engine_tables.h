#pragma once
// Process-wide tables of the engine: built once, by the first caller (any
// thread; concurrent first callers wait for the one that builds), then kept
// unchanged for the life of the process and shared by every Engine, so the
// audio thread reads them without locks. Audio code must reach a table first
// on another thread (engine construction does), so that no build ever runs
// on the audio thread.
//
// A build that fails throws to its caller, and every later use of that table
// throws the same failure: a half-built table is never handed out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-params/param_row.h"
#include "engine/src/controls/control_rows.h"

namespace engine {

// "a_s1_engine" -> "a.s1.engine": the first two underscores become full
// stops, later ones stay.
std::string dotted_key(std::string_view key);

// ---- generated names ---------------------------------------------------------

const StationPartNames& station_part_name_table();

// ---- Pellam rows ------------------------------------------------------------------

// A Norb44 control name with the Pellam parameter row it stands for.
struct KeyedRow {
  std::string key;
  std::uint16_t row = 0;

  bool operator==(const KeyedRow&) const = default;
};

// The Sound keys (control table order) whose dotted form is a Pellam row.
const std::vector<KeyedRow>& sound_row_index();
// a_aenv_a ... b_aenv_r, the same way.
const std::vector<KeyedRow>& amp_env_row_index();

// Control names a Sound document holds: an unbound Sound key, or a control
// whose dotted form is a Pellam row.
const std::unordered_set<std::string>& sound_key_set();

// The Pellam table followed by a row for each of the engine's own controls.
const std::vector<pellam::ParamRow>& extended_param_table();

// ---- numbers ------------------------------------------------------------------------

// sin(2*pi*i/4096), i = 0..4096, entry 4096 being sin(2*pi) in doubles.
inline constexpr std::size_t kSineTableSize = 4097;
const std::array<double, kSineTableSize>& sine_table();

inline constexpr std::size_t kWaveTables = 8;  // Sweep, Pulse, Saw, Glass, Organ, Voice, Bell, Digital
inline constexpr std::size_t kWavePositions = 64;
inline constexpr std::size_t kWaveHarmonics = 32;

// Spectra of the Table model's waves, each scaled so its cycle peaks at 1.
struct TableWaveBank {
  std::array<float, 256> sine{};
  // table * 2048 + position * 32 + (harmonic - 1)
  std::array<float, kWaveTables * kWavePositions * kWaveHarmonics> cos_part{};
  std::array<float, kWaveTables * kWavePositions * kWaveHarmonics> sin_part{};
  // table * 64 + position: harmonics in use
  std::array<std::uint8_t, kWaveTables * kWavePositions> counts{};
};
const TableWaveBank& table_wave_bank();

// ---- Copy sampler -------------------------------------------------------------------

struct CopyVoiceRow {
  std::string_view id;
  std::string_view name;
  double length = 0.0;  // seconds
  double freq1 = 0.0;   // Hz
  double freq2 = 0.0;
  std::uint8_t note = 0;
  std::uint8_t kind = 0;
};
inline constexpr std::size_t kCopyVoiceCount = 12;
std::span<const CopyVoiceRow, kCopyVoiceCount> copy_voice_rows();

}  // namespace engine
