/*
 * Turns the Console's control values into the parameters of a single strike. Settings are gathered
 * by one of two routes: ConsoleBinding looks its slots up once and then reads by slot, while
 * console_settings looks controls up by name with overrides laid over the design. Both must fill
 * ConsoleSettings alike, so a control added to one belongs in the other. console_voice_params then
 * combines a pad's own values with the chosen program and the kit-wide hold, tune and snap.
 */
#include "engine/src/models/kits/console/console_settings.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/saturating.h"

namespace engine {
namespace {

// Rows the programs change.
constexpr std::uint64_t kConsoleBass = 0;
constexpr std::uint64_t kConsoleSnare = 1;
constexpr std::uint64_t kConsoleTom1 = 2;
constexpr std::uint64_t kConsoleTom2 = 3;
constexpr std::uint64_t kConsoleClap = 5;
constexpr std::uint64_t kConsoleHat = 6;
constexpr std::uint64_t kConsoleRide = 7;
constexpr std::uint64_t kConsoleCrash = 8;
constexpr std::uint64_t kConsoleCowbell = 9;
constexpr std::uint64_t kConsoleClave = 11;

// An entry names a row, then its level factor, pitch offset, decay factor and noise factor; 1, 0,
// 1, 1 would change nothing. Here the snare keeps its level and pitch, and has 0.9 of its decay
// and 0.55 of its noise.
constexpr std::array<ConsoleProgramChange, 3> kConsoleDry{
    {{kConsoleSnare, 1, 0, 0.9, 0.55}, {kConsoleClap, 1, 0, 1, 0.4}, {kConsoleRide, 1, 0, 1, 0.65}}};
constexpr std::array<ConsoleProgramChange, 3> kConsoleDeep{
    {{kConsoleBass, 1.15, -3, 1.3, 1}, {kConsoleTom1, 1, -2, 1.15, 1}, {kConsoleTom2, 1, -2, 1.15, 1}}};
constexpr std::array<ConsoleProgramChange, 3> kConsoleTight{
    {{kConsoleBass, 1, 0, 0.55, 1}, {kConsoleSnare, 1, 0, 0.6, 1}, {kConsoleHat, 1, 0, 0.5, 1}}};
constexpr std::array<ConsoleProgramChange, 3> kConsoleMetal{
    {{kConsoleHat, 1.15, 0, 1.2, 1.3}, {kConsoleRide, 1.1, 0, 1.25, 1.3}, {kConsoleCrash, 1.1, 0, 1.2, 1.3}}};
constexpr std::array<ConsoleProgramChange, 3> kConsoleLoud{
    {{kConsoleBass, 1.1, 0, 1, 1}, {kConsoleSnare, 1.1, 0, 1, 1.1}, {kConsoleClap, 1.1, 0, 1, 1}}};
constexpr std::array<ConsoleProgramChange, 3> kConsoleSnareLead{
    {{kConsoleSnare, 1.35, 0, 1, 1.2}, {kConsoleBass, 0.85, 0, 1, 1}, {kConsoleClap, 0.8, 0, 1, 1}}};
constexpr std::array<ConsoleProgramChange, 3> kConsoleAccent{
    {{kConsoleClave, 1.3, 0, 1, 1}, {kConsoleCowbell, 1.2, 0, 1.1, 1}, {kConsoleBass, 1, 0, 1.25, 1}}};

// Holds a pad's own pitch, while the limit of 48 below holds the sum of pad, program and kit tune.
// A pad at -24 under DEEP's -3 can therefore reach -27.
constexpr double kConsolePitchLimit = 24.0;
constexpr double kConsoleTuneLimit = 48.0;
constexpr double kConsoleDecayFloor = 0.005;
constexpr double kConsoleDecayCeiling = 4.0;
// Applies to twice the kit hold, so a hold below 0.01 acts like 0.01 and the decay is not
// multiplied by zero.
constexpr double kConsoleHoldFloor = 0.02;
constexpr double kConsoleVelocityFloor = 0.005;

std::string console_control_name(std::size_t row, std::string_view suffix) {
  std::string name(kConsoleVoiceTable[row].id);
  name += '_';
  name += suffix;
  return name;
}

// Steps count from 0 in the code and from 1 in control names: step 0 becomes the suffix step_1.
std::string console_step_name(std::size_t row, std::size_t step) {
  return console_control_name(row, "step_" + std::to_string(step + 1));
}

}  // namespace

// A program's number is its place in this list plus one, so reordering the list would change what
// a stored number selects. ROOM has no changes and leaves the pads at their own values.
const std::array<ConsoleProgram, 8> kConsolePrograms{{
    {"ROOM", {}},
    {"DRY", kConsoleDry},
    {"DEEP", kConsoleDeep},
    {"TIGHT", kConsoleTight},
    {"METAL", kConsoleMetal},
    {"LOUD", kConsoleLoud},
    {"SNARE LEAD", kConsoleSnareLead},
    {"ACCENT", kConsoleAccent},
}};

// A missing or non-finite value gives the default program. Other values are rounded and then held
// to the list: 2.6 gives 3, 0 gives 1 and 99 gives 8.
int console_program(std::optional<double> held) {
  if (!held || !std::isfinite(*held)) return kConsoleDefaultProgram;
  return std::clamp(common::saturating_nearest<int>(*held), 1, static_cast<int>(kConsolePrograms.size()));
}

// Converts decibels to a factor: 0 gives 1 and -20 gives 0.1. Values below -60 stay at 0.001, so
// the mix control alone never mutes the kit fully.
double console_gain(double out_mix_db) { return std::pow(10.0, std::clamp(out_mix_db, -60.0, 6.0) / 20.0); }

ConsoleBinding::ConsoleBinding(const TrimmedSlots& values)
    : out_mix_(values.slot("out_mix")),
      pattern_hold_(values.slot("pattern_hold")),
      pattern_fill_(values.slot("pattern_fill")),
      pad_strike_(values.slot("pad_strike")),
      kit_hold_(values.slot("kit_hold")),
      kit_tune_(values.slot("kit_tune")),
      kit_snap_(values.slot("kit_snap")),
      program_(values.slot("program")) {
  // The control names are built here, once. The model calls read for each render and each note,
  // and read then needs no strings.
  for (std::size_t r = 0; r < kConsoleVoiceCount; ++r) {
    Pad& pad = pads_[r];
    pad.level = values.slot(console_control_name(r, "level"));
    pad.pitch = values.slot(console_control_name(r, "pitch"));
    pad.decay = values.slot(console_control_name(r, "decay"));
    pad.noise = values.slot(console_control_name(r, "noise"));
    for (std::size_t n = 0; n < kConsoleGridSteps; ++n) pad.steps[n] = values.slot(console_step_name(r, n));
  }
}

ConsoleSettings ConsoleBinding::read(const TrimmedSlots& values) const {
  ConsoleSettings settings;
  for (std::size_t r = 0; r < kConsoleVoiceCount; ++r) {
    const Pad& pad = pads_[r];
    settings.pads[r] = {values.value(pad.level), values.value(pad.pitch), values.value(pad.decay),
                        values.value(pad.noise)};
    std::uint16_t mask = 0;
    for (std::size_t n = 0; n < kConsoleGridSteps; ++n) {
      // Step n sets bit n once its value reaches 0.5, so steps 1 and 5 alone give 0b10001, or 17.
      if (values.value(pad.steps[n]) >= 0.5) mask = static_cast<std::uint16_t>(mask | (1U << n));
    }
    settings.grid[r] = mask;
  }
  settings.out_mix = values.value(out_mix_);
  settings.pattern_hold = values.value(pattern_hold_);
  settings.pattern_fill = values.value(pattern_fill_);
  settings.pad_strike = values.value(pad_strike_);
  settings.kit_hold = values.value(kit_hold_);
  settings.kit_tune = values.value(kit_tune_);
  settings.kit_snap = values.value(kit_snap_);
  // The program goes through held, not value, so that an absent slot or a value not held reaches
  // console_program as none and gets the default there.
  settings.program = console_program(program_ ? values.held(*program_) : std::nullopt);
  return settings;
}

// The by-name counterpart of ConsoleBinding::read, with the same 0.5 threshold and bit order. It
// builds its value map and control names on each call, which the bound form avoids.
ConsoleSettings console_settings(const EngineDesign& design, const ControlValues& overrides) {
  const ControlValues values = overridden_control_values(design, overrides);
  const auto read = [&](const std::string& name) { return control_value(design.controls, name, values); };
  ConsoleSettings settings;
  for (std::size_t r = 0; r < kConsoleVoiceCount; ++r) {
    settings.pads[r] = {read(console_control_name(r, "level")), read(console_control_name(r, "pitch")),
                        read(console_control_name(r, "decay")), read(console_control_name(r, "noise"))};
    std::uint16_t mask = 0;
    for (std::size_t n = 0; n < kConsoleGridSteps; ++n) {
      if (read(console_step_name(r, n)) >= 0.5) mask = static_cast<std::uint16_t>(mask | (1U << n));
    }
    settings.grid[r] = mask;
  }
  settings.out_mix = read("out_mix");
  settings.pattern_hold = read("pattern_hold");
  settings.pattern_fill = read("pattern_fill");
  settings.pad_strike = read("pad_strike");
  settings.kit_hold = read("kit_hold");
  settings.kit_tune = read("kit_tune");
  settings.kit_snap = read("kit_snap");
  // Looked up in the map itself, because a missing program must stay missing for console_program
  // to choose the default.
  const auto program = values.find("program");
  settings.program = console_program(program == values.end() ? std::nullopt : std::optional(program->second));
  return settings;
}

// Factors multiply and pitches add before the results are clamped. Take DEEP's bass with a pad
// level of 0.8, pitch 0 and decay 0.4, a kit hold of 0.5 and a kit tune of 50: the level is 1.15 *
// 0.8 = 0.92, the tune -3 + 0 + 0.5 = -2.5 and the decay 1.0 * 1.3 * 0.4 = 0.52.
KitVoiceParams console_voice_params(const ConsoleSettings& settings, std::size_t row, double velocity) {
  double level_factor = 1.0;
  double pitch_sum = 0.0;
  double decay_factor = 1.0;
  double noise_factor = 1.0;
  // Clamped again because settings can be filled without console_program, and program - 1 is used
  // as an index just below.
  const int program = std::clamp(settings.program, 1, static_cast<int>(kConsolePrograms.size()));
  for (const ConsoleProgramChange& change : kConsolePrograms[static_cast<std::size_t>(program - 1)].changes) {
    // A program lists only the rows it changes; a row without an entry keeps the neutral factors.
    // Two entries for one row would build on each other.
    if (change.row != row) continue;
    level_factor *= change.level;
    pitch_sum += change.pitch;
    decay_factor *= change.decay;
    noise_factor *= change.noise;
  }
  const ConsolePadSettings& pad = settings.pads[row];
  KitVoiceParams params;
  // The pad level is clamped before and after the factor, so a boost cannot pass full level:
  // DEEP's bass at 1.0 gives 1.15, held to 1.
  params.level = std::clamp(level_factor * std::clamp(pad.level, 0.0, 1.0), 0.0, 1.0);
  params.tune = std::clamp(pitch_sum + std::clamp(pad.pitch, -kConsolePitchLimit, kConsolePitchLimit) +
                               settings.kit_tune / 100.0,
                           -kConsoleTuneLimit, kConsoleTuneLimit);
  params.attack = 0.0;
  // A hold of 0.5 s leaves every pad's own decay as it is.
  params.decay = std::clamp(std::max(2.0 * settings.kit_hold, kConsoleHoldFloor) * decay_factor *
                                std::max(pad.decay, kConsoleDecayFloor),
                            kConsoleDecayFloor, kConsoleDecayCeiling);
  // The snap scales every strike and never silences one.
  params.velocity =
      std::clamp(std::clamp(settings.kit_snap, 0.0, 1.0) * std::clamp(velocity, 0.0, 1.0), kConsoleVelocityFloor, 1.0);
  // Program noise factors may exceed 1, so the product needs its own clamp: METAL's hat at 0.9
  // gives 1.17, held to 1.
  params.noise = std::clamp(noise_factor * std::clamp(pad.noise, 0.0, 1.0), 0.0, 1.0);
  // Tone, width and start are the same for each pad and strike here, as neither the pad settings
  // nor the programs feed them.
  params.tone = 0.5;
  params.width = 0.5;
  params.start = 0.0;
  return params;
}

// Gathers the whole kit's settings for one row. A caller that needs several rows can call
// console_settings once and use the other overload.
KitVoiceParams console_voice_params(const EngineDesign& design, std::size_t row, const ControlValues& overrides,
                                    double velocity) {
  return console_voice_params(console_settings(design, overrides), row, velocity);
}

}  // namespace engine
