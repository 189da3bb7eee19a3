/*
 * Gathers the kit's control values into one plain settings record and turns that record into the
 * params of a single strike. The record comes either from slots that the binding looked up
 * beforehand or from a design with overrides searched by name, and both routes build the same
 * control names. For a strike, the row's controls are clamped, the chosen program's changes are
 * applied in order, and the results are clamped again.
 */
#include "engine/src/models/kits/dust/dust_settings.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/saturating.h"

namespace engine {
namespace {

// Rows the programs change.
constexpr std::size_t kDustKick = 0;
constexpr std::size_t kDustSnare = 1;
constexpr std::size_t kDustClap = 2;
constexpr std::size_t kDustTom1 = 3;
constexpr std::size_t kDustTom2 = 4;
constexpr std::size_t kDustHat = 7;
constexpr std::size_t kDustHatop = 8;
constexpr std::size_t kDustCrash = 9;
constexpr std::size_t kDustRide = 10;
constexpr std::size_t kDustBell = 12;
constexpr std::size_t kDustSnar2 = 14;

constexpr std::array<DustProgramChange, 2> kDustPunch{{{kDustKick, 1.15, 0.0, 1.2}, {kDustSnare, 1.0, 0.0, 0.85}}};
constexpr std::array<DustProgramChange, 3> kDustMetal{
    {{kDustCrash, 1.1, 0.0, 1.25}, {kDustRide, 1.1, 0.0, 1.3}, {kDustBell, 1.05, 0.0, 1.2}}};
constexpr std::array<DustProgramChange, 3> kDustDeep{
    {{kDustKick, 1.1, -2.0, 1.3}, {kDustTom1, 1.0, -1.0, 1.2}, {kDustTom2, 1.0, -1.0, 1.2}}};
constexpr std::array<DustProgramChange, 3> kDustTight{
    {{kDustKick, 1.0, 0.0, 0.6}, {kDustSnare, 1.0, 0.0, 0.65}, {kDustHat, 1.0, 0.0, 0.5}}};
constexpr std::array<DustProgramChange, 3> kDustLoud{
    {{kDustKick, 1.1, 0.0, 1.0}, {kDustSnare, 1.1, 0.0, 1.0}, {kDustClap, 1.1, 0.0, 1.0}}};
constexpr std::array<DustProgramChange, 3> kDustSnareLead{
    {{kDustSnare, 1.35, 0.0, 1.0}, {kDustSnar2, 1.35, 0.0, 1.0}, {kDustKick, 0.85, 0.0, 1.0}}};
constexpr std::array<DustProgramChange, 3> kDustAccent{
    {{kDustHat, 1.3, 0.0, 1.0}, {kDustHatop, 1.25, 0.0, 1.1}, {kDustKick, 1.0, 0.0, 1.2}}};

// These limits hold both for the control's own value and for the value after a program's changes.
constexpr double kDustTuneLimit = 24.0;
constexpr double kDustDecayMin = 0.005;
constexpr double kDustDecayMax = 2.0;
constexpr double kDustStartMax = 4095.0;

// Joins a row's id and a suffix, so row 0 with "level" gives "kick_level". It builds a string, so
// the binding calls it in its constructor and keeps the slots, leaving read() without name
// building.
std::string dust_control_name(std::size_t row, std::string_view suffix) {
  std::string name(kDustVoiceTable[row].id);
  name += '_';
  name += suffix;
  return name;
}

}  // namespace

// BASIC has an empty list, so it leaves the controls as they are.
const std::array<DustProgram, 8> kDustPrograms{{
    {"BASIC", {}},
    {"PUNCH", kDustPunch},
    {"METAL", kDustMetal},
    {"DEEP", kDustDeep},
    {"TIGHT", kDustTight},
    {"LOUD", kDustLoud},
    {"SNARE LEAD", kDustSnareLead},
    {"ACCENT", kDustAccent},
}};

int dust_program(std::optional<double> held) {
  // A non-finite value has to be caught before rounding. Finite ones are rounded and then clamped:
  // 0.2 becomes 0 and then 1, and 99 becomes 8.
  if (!held || !std::isfinite(*held)) return kDustDefaultProgram;
  return std::clamp(common::saturating_nearest<int>(*held), 1, static_cast<int>(kDustPrograms.size()));
}

// Decibels become an amplitude factor: 0 dB gives 1, 6 dB about 2, and the floor of -60 dB gives
// 0.001, so the lowest setting is very quiet but not silent.
double dust_gain(double out_level_db) { return std::pow(10.0, std::clamp(out_level_db, -60.0, 6.0) / 20.0); }

DustBinding::DustBinding(const TrimmedSlots& values)
    : out_level_(values.slot("out_level")), program_(values.slot("program")) {
  for (std::size_t r = 0; r < kDustVoiceCount; ++r) {
    // The values fill the struct by position, so this order has to match the declaration: level,
    // tune, decay, start.
    rows_[r] = {values.slot(dust_control_name(r, "level")), values.slot(dust_control_name(r, "tune")),
                values.slot(dust_control_name(r, "decay")), values.slot(dust_control_name(r, "start"))};
  }
}

DustSettings DustBinding::read(const TrimmedSlots& values) const {
  DustSettings settings;
  for (std::size_t r = 0; r < kDustVoiceCount; ++r) {
    const Row& row = rows_[r];
    settings.rows[r] = {values.value(row.level), values.value(row.tune), values.value(row.decay),
                        values.value(row.start)};
  }
  settings.out_level = values.value(out_level_);
  // The program is read as an optional value, so that a missing slot or an unset value selects the
  // default and is not mistaken for a number.
  settings.program = dust_program(program_ ? values.held(*program_) : std::nullopt);
  return settings;
}

DustSettings dust_settings(const EngineDesign& design, const ControlValues& overrides) {
  const ControlValues values = overridden_control_values(design, overrides);
  DustSettings settings;
  for (std::size_t r = 0; r < kDustVoiceCount; ++r) {
    const auto read = [&](std::string_view suffix) {
      return control_value(design.controls, dust_control_name(r, suffix), values);
    };
    settings.rows[r] = {read("level"), read("tune"), read("decay"), read("start")};
  }
  settings.out_level = control_value(design.controls, "out_level", values);
  // The map is searched directly here, since an absent entry has to stay distinct from a value for
  // the default to apply.
  const auto program = values.find("program");
  settings.program = dust_program(program == values.end() ? std::nullopt : std::optional(program->second));
  return settings;
}

KitVoiceParams dust_voice_params(const DustSettings& settings, std::size_t row, double velocity) {
  const DustRowSettings& controls = settings.rows[row];
  // Clamping first means a program works from a value in range. A tune of 30 is held to 24, and
  // DEEP's -2 on the kick then gives 22, not 28.
  double tune = std::clamp(controls.tune, -kDustTuneLimit, kDustTuneLimit);
  double decay = std::clamp(controls.decay, kDustDecayMin, kDustDecayMax);
  double factor = 1.0;
  // A settings record can be filled by hand with a program outside 1 to 8, so it is clamped again
  // before it becomes an index.
  const int program = std::clamp(settings.program, 1, static_cast<int>(kDustPrograms.size()));
  for (const DustProgramChange& change : kDustPrograms[static_cast<std::size_t>(program - 1)].changes) {
    if (change.row != row) continue;
    // Changes accumulate, so two entries for one row would multiply their factors and add their
    // semitones.
    factor *= change.level;
    tune += change.tune;
    decay *= change.decay;
  }
  KitVoiceParams params;
  // The table's gain is part of the level. A snare at full level in SNARE LEAD gets 1.35 × 0.64 =
  // 0.864, and the outer clamp keeps any product within 1.
  params.level = std::clamp(factor * std::clamp(controls.level, 0.0, 1.0) * kDustVoiceTable[row].gain, 0.0, 1.0);
  params.tune = std::clamp(tune, -kDustTuneLimit, kDustTuneLimit);
  params.attack = 0.0;
  // The second clamp catches what a program pushes out of range: a kick decay of 2.0 in DEEP
  // becomes 2.6 and is held to 2.0.
  params.decay = std::clamp(decay, kDustDecayMin, kDustDecayMax);
  params.velocity = std::clamp(velocity, 0.0, 1.0);
  params.noise = 0.0;
  params.tone = 0.5;
  params.width = 0.5;
  params.start = std::clamp(controls.start, 0.0, kDustStartMax);
  return params;
}

KitVoiceParams dust_voice_params(const EngineDesign& design, std::size_t row, const ControlValues& overrides,
                                 double velocity) {
  return dust_voice_params(dust_settings(design, overrides), row, velocity);
}

}  // namespace engine
