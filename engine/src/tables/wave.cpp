#include "engine/src/tables/wave.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/src/controls/control_edits.h"
#include "engine/src/controls/manual_text.h"
#include "engine/src/controls/stated_figures.h"
#include "engine/src/documents/name_helpers.h"
#include "engine/src/tables/static_rows.h"

namespace engine {
namespace {

constexpr auto kWaveOscillatorNotes = std::to_array<std::string_view>({
    "the manual's model names three digitally controlled oscillator channels and three waveform generators "
    "chosen by a select line (pages 4 and 7), lists the wave shapes and the tuning range among its unknowns "
    "and states no wave level and no wavetable; the engine's oscillators read one wave of a table of 64 waves "
    "in each of 32 tables whose content the engine makes up, so the waves are the engine's own",
    "the oscillators are band-limited: a wave is a sum of at most 11 + 5r harmonics, r from 0 to 7 for the "
    "table, cut to 64 >> mip harmonics in seven levels, and a note reads the first level whose harmonics stay "
    "below 0.45 of the sample rate at its pitch; a cycle is 2048 samples read by linear interpolation, two "
    "neighbouring waves are blended linearly, and that interpolation is not filtered",
    "the arrangement of the three oscillators (the first on the key, the second detuned by the detune "
    "control, the third an octave below, the stereo spread) and the pitch the LFO and glide move are the "
    "engine's own; the manual states no tuning range, detune or glide",
});

constexpr auto kWaveFilterNotes = std::to_array<std::string_view>({
    "the manual's model names a 24 dB/oct ladder-type low-pass (page 4, with a disputed reading of 4 dB/oct "
    "on the same page) with temperature compensation, a logarithmic converter and a resonance control (pages "
    "4, 6 and 8) but no transfer function; the engine's filter is two biquad low-pass sections in series on "
    "each of left and right (four poles), the first alone a 12 dB/oct tap of the engine's own",
    "cutoff and resonance ranges are among the manual's unknowns; the cutoff span of 20 Hz to 16 kHz, the "
    "resonance law (a quality from 0.707 to 4, short of self-oscillation), the filter envelope's reach of "
    "five octaves, the key follow and the drive (a soft clip ahead of the filter) are the engine's own; "
    "temperature compensation and the logarithmic converter are not modelled",
});

constexpr auto kWaveEnvelopeNotes = std::to_array<std::string_view>({
    "the manual's model names no envelope, only control voltages from the processor's 12-bit converter and "
    "sample-and-hold (pages 3 and 6); the engine's three envelopes (amplifier, filter, and a wave envelope "
    "that moves the position in the table) are its own ADSRs: linear attack, exponential decay (the distance "
    "above the sustain falls to a tenth) and exponential release (to a tenth of where it let go), each 1 ms "
    "to 20 s, sustain 0 to 1",
    "the envelopes do not model the 12-bit quantisation, the sample-and-hold or the converter, and a note "
    "released during its attack lets go from the level it had reached",
});

constexpr auto kWaveLfoNotes = std::to_array<std::string_view>({
    "the manual's model names no LFO; the engine's has four shapes (sine, triangle, saw, sample and hold), a "
    "rate of 0.05 to 40 Hz, a depth of a hundred cents either way at full and an amount that moves the wave "
    "position up to half the table either way",
    "the LFO is held at nothing for the LFO delay (0 to 5 s) after a key and then faded in over the same "
    "time again, can be restarted by the key or left to run, and moves the pitch and the wave position, not "
    "the filter",
});

// The mixer's amplifiers and the output amplifier share one note.
constexpr auto kWaveAmplifierNotes = std::to_array<std::string_view>({
    "the manual's model names four control-voltage amplifiers in the mixer (pages 4 and 7) and a two-channel "
    "voltage-controlled amplifier, L and R (pages 4 and 8), with gain range and output level among its "
    "unknowns; the engine's mixer levels and amplifier are linear gains (amplifier envelope, volume and an "
    "equal-power pan) and the amplifiers' transfer curves are not modelled",
});

constexpr auto kWaveMixerNotes = std::to_array<std::string_view>({
    "the manual's model names an analog mixer of four control-voltage amplifiers (pages 4 and 7) and lists "
    "the input levels and the mixing ratios among its unknowns; the engine mixes the three oscillators and a "
    "white noise at a level each, scaled by the sum of the four levels (never less than one), and does not "
    "simulate the mixer's internals",
});

constexpr auto kWaveClockNotes = std::to_array<std::string_view>({
    "the design draws X1000 as a crystal clock (stereotypes Crystal and Clock) of the digital control "
    "section; the engine has no processor, the voice runs from the sample clock, and the crystal is "
    "instantiated as a structural element of the netlist: its frequency changes no sample the engine renders",
});

// The manual's model lists every panel control's span and function among
// its unknowns, so each range is modelled; the starting values are the
// patch the panel drawing shows.
constexpr std::string_view kWaveLeadIn =
    "the engine's own: the manual model lists the span and the function of this panel control among its "
    "unknowns, so its range and starting value are modelled (the starting value is the patch the drawing is "
    "drawn at)";

// The rows that read the wave tables carry the law the engine makes them by.
constexpr std::string_view kWaveTableLaw =
    "the table law (the engine's own, the manual's model listing the waveform shapes among its unknowns): a "
    "table is a family (table mod 4: glassy, hollow, bright, warped) and a reach (table div 4, 0 to 7) of 11 + "
    "5 x reach harmonics, a formant centred at 1 + m x harmonics / 2 as m runs 0 to 1 along the 64 waves; table "
    "1 is the law synth-ui/microwave draws";
constexpr auto kWaveTableRows = std::to_array<std::string_view>({"table", "wave_pos", "wave_env", "wave_lfo"});

constexpr std::string_view kWaveStageTimeText = "the time the stage takes (1 ms to 20 s, the engine's own span)";
constexpr auto kWaveStageTimeHeads = std::to_array<std::string_view>({"envelope2_", "wenv_"});
constexpr auto kWaveAmpTimeRows = std::to_array<std::string_view>({"attack", "decay", "release"});

constexpr auto kWaveRows = std::to_array<ControlRow>({
    {"wave_pos", "WAVE", "positions", 0, 63, 22,
     "the position in the table, wave 1 to 64 (0 to 63 here, the panel printing the wave number); a fraction "
     "between two waves reads the two and blends them"},
    {"table", "TABLE", "positions", 0, 31, 5,
     "the wave table the oscillators read, table 1 to 32 (0 to 31 here, the panel printing the table number)"},
    {"wave_env", "WAVE ENVELOPE AMOUNT", "-1 to 1", -1, 1, 0.45,
     "how far the wave envelope moves the wave position: the whole table (63 waves) at one, the other way at "
     "minus one, on top of the wave control"},
    {"wave_lfo", "WAVE LFO AMOUNT", "0 to 1", 0, 1, 0.22,
     "how far the LFO swings the wave position: half the table (31.5 waves) either way at one, after the LFO's "
     "delay"},
    {"detune", "DETUNE", "cents", -100, 100, 12,
     "the second oscillator's tune against the first, a semitone either way (the panel prints 100 cents)"},
    {"spread", "SPREAD", "0 to 1", 0, 1, 0.5,
     "how far apart the oscillators stand in the stereo field: at nothing all three are in the middle; at one "
     "the second is hard right and the third hard left, the first staying in the middle"},
    {"mix_dco1", "MIX DCO 1", "0 to 1", 0, 1, 0.8, "the first oscillator's share of the mix, on the key"},
    {"mix_dco2", "MIX DCO 2", "0 to 1", 0, 1, 0.6,
     "the second oscillator's share of the mix, detuned by the detune control"},
    {"mix_dco3", "MIX DCO 3 (SUB)", "0 to 1", 0, 1, 0.38,
     "the third oscillator's share of the mix, sounding one octave below the key (the sub the panel draws)"},
    {"noise_level", "MIX NOISE", "0 to 1", 0, 1, 0.06,
     "the white noise's share of the mix (the mixer's fourth amplifier)"},
    {"glide", "GLIDE TIME", "s", 0, 5, 0.07,
     "the time a key's pitch takes to arrive from the key before it, sliding linearly in hertz, up to five "
     "seconds (the panel prints 5 s)"},
    {"tuning", "MASTER TUNE", "cents", -100, 100, 0, "the whole instrument's tune, up to a semitone either way"},
    {"cutoff", "CUTOFF", "0 to 1", 0, 1, 0.6732,
     "the low-pass's cutoff as a position along an exponential span of 20 Hz to 16 kHz (the engine's span, the "
     "manual stating none); 0.6732 is 1.8 kHz, the cutoff the panel is drawn at"},
    {"resonance", "RESONANCE", "0 to 1", 0, 1, 0.34,
     "the filter's resonance, from none to a peak well short of self-oscillation (the manual states no range or "
     "scaling for the resonance control)"},
    {"filter_env", "FILTER ENVELOPE AMOUNT", "-1 to 1", -1, 1, 0.5,
     "how far the filter envelope moves the cutoff: five octaves up at one, five down at minus one"},
    {"filter_key", "KEY FOLLOW", "0 to 1", 0, 1, 0.5,
     "how far the cutoff follows the key: at one an octave of cutoff per octave of pitch above or below middle "
     "C"},
    {"filter_drive", "DRIVE", "0 to 1", 0, 1, 0.18,
     "how hard the mix is driven into a soft clip ahead of the filter, adding harmonics: none at nothing"},
    {"filter_slope", "SLOPE", "positions", 0, 1, 1,
     "positions (0, 12 dB; 1, 24 dB): the low-pass after two poles or after four"},
    {"envelope2_attack", "FILTER ENVELOPE ATTACK", "s", 0.001, 20, 0.05, "the filter envelope's time to full"},
    {"envelope2_decay", "FILTER ENVELOPE DECAY", "s", 0.001, 20, 0.7,
     "the time the filter envelope takes to fall from full to a tenth on its way to the sustain"},
    {"envelope2_sustain", "FILTER ENVELOPE SUSTAIN", "0 to 1", 0, 1, 0.35,
     "the level the filter envelope settles at while the key is held"},
    {"envelope2_release", "FILTER ENVELOPE RELEASE", "s", 0.001, 20, 0.9,
     "the time the filter envelope takes to fall to a tenth after the key goes up"},
    {"attack", "AMP ENVELOPE ATTACK", "s", 0.001, 20, 0.12, "the amplifier envelope's time to full"},
    {"decay", "AMP ENVELOPE DECAY", "s", 0.001, 20, 0.5,
     "the time the amplifier envelope takes to fall from full to a tenth on its way to the sustain"},
    {"sustain", "AMP ENVELOPE SUSTAIN", "0 to 1", 0, 1, 0.7,
     "the level the amplifier envelope settles at while the key is held"},
    {"release", "AMP ENVELOPE RELEASE", "s", 0.001, 20, 0.9,
     "the time the amplifier envelope takes to fall to a tenth after the key goes up (the panel's Release "
     "macro, turned by the cube law the drawing prints: seconds = 20 x position^3)"},
    {"wenv_attack", "WAVE ENVELOPE ATTACK", "s", 0.001, 20, 0.35, "the wave envelope's time to full"},
    {"wenv_decay", "WAVE ENVELOPE DECAY", "s", 0.001, 20, 0.8,
     "the time the wave envelope takes to fall from full to a tenth on its way to the sustain"},
    {"wenv_sustain", "WAVE ENVELOPE SUSTAIN", "0 to 1", 0, 1, 0.45,
     "the level the wave envelope settles at while the key is held"},
    {"wenv_release", "WAVE ENVELOPE RELEASE", "s", 0.001, 20, 1.2,
     "the time the wave envelope takes to fall to a tenth after the key goes up"},
    {"lfo_rate", "LFO RATE", "Hz", 0.05, 40, 4.1, "the LFO's rate, 0.05 Hz to 40 Hz, the span the panel prints"},
    {"lfo_depth", "LFO DEPTH", "0 to 1", 0, 1, 0.3,
     "how far the LFO moves the pitch: a hundred cents either way at one, after the LFO's delay"},
    {"lfo_delay", "LFO DELAY", "s", 0, 5, 0.18,
     "the time the LFO is held at nothing after a key, then it fades in over the same time again"},
    {"lfo_wave", "LFO SHAPE", "positions", 0, 3, 1,
     "positions (0, sine; 1, triangle; 2, saw; 3, sample and hold): sample and hold takes a new random level at "
     "each cycle"},
    {"lfo_key", "LFO KEY RESTART", "positions", 0, 1, 1,
     "the LFO restarts at each key from one phase (1) or runs on from a fixed starting phase of its own (0), so "
     "a render is the same each time"},
    {"volume", "VOLUME", "0 to 1", 0, 1, 0.74, "the whole voice's level, after the amplifier"},
    {"pan", "PAN", "position", -1, 1, 0,
     "the stereo amplifier's balance between its left and right channels: the whole sound left at minus one, "
     "right at one, equal at nothing"},
});
static_assert(kWaveRows.size() == kWaveRowCount);
static_assert(rows_in_order(kWaveRows));

constexpr auto kWaveNames = row_names(kWaveRows);

// The rows that cite the manual when it states their figure.
constexpr auto kWaveOscillatorMixRows = std::to_array<std::string_view>({"mix_dco1", "mix_dco2", "mix_dco3"});
constexpr std::string_view kWaveNoiseRow = "noise_level";
constexpr std::string_view kWaveSlopeRow = "filter_slope";

// The filter's four poles are the engine's starting slope; a stated figure
// this close to 24 dB is the same slope.
constexpr double kWaveFourPoleSlope = 24.0;
constexpr double kWaveSlopeTolerance = 0.5;

bool wave_listed(std::span<const std::string_view> names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

std::string wave_help(const ControlRow& row) {
  std::string help(row.help);
  if (wave_listed(kWaveTableRows, row.name)) help = fmt::format("{}; {}", help, kWaveTableLaw);
  const bool stage_time =
      row.unit == "s" && (wave_listed(kWaveAmpTimeRows, row.name) ||
                          std::ranges::any_of(kWaveStageTimeHeads, [&](std::string_view head) {
                            return row.name.starts_with(head);
                          }));
  if (stage_time) help = fmt::format("{}; {}", help, kWaveStageTimeText);
  return help;
}

// The manual states the slope the starting position stands for: a figure
// without a number, or one of about 24 dB. A number that is not finite is
// no figure at all.
bool wave_slope_is_four_poles(std::string_view value) {
  const std::optional<double> number = first_number(value);
  if (!number || !std::isfinite(*number)) return true;
  return std::fabs(*number - kWaveFourPoleSlope) <= kWaveSlopeTolerance;
}

void wave_cite_mix(Control& c, const FoundFigure& generators) {
  c.pages = generators.pages;
  c.source = fmt::format("the manual model names {} {} ({}), page(s) {}; the level is the engine's own",
                         generators.value, generators.name, generators.applies_to.value_or(""),
                         page_list_text(generators.pages));
}

void wave_cite_noise(Control& c, const FoundFigure& amplifiers) {
  c.pages = amplifiers.pages;
  c.source = fmt::format("the manual model names {} {} in the mixer, page(s) {}; the noise level is the engine's own",
                         amplifiers.value, amplifiers.name, page_list_text(amplifiers.pages));
}

void wave_cite_slope(Control& c, const FoundFigure& slope) {
  const std::string unit = slope.unit.value_or("");
  const std::string pages = page_list_text(slope.pages);
  c.pages = slope.pages;
  c.source = fmt::format("the manual model: {} {} {}, page(s) {}", slope.name, slope.value, unit, pages);
  c.default_from_manual = wave_slope_is_four_poles(slope.value);
  if (c.default_from_manual) {
    c.note = fmt::format(
        "{}; the starting position 1 (24 dB) is the manual's figure, {} {} on page(s) {}; the 12 dB position is "
        "the engine's own tap after the first two poles",
        c.note, slope.value, unit, pages);
  } else {
    // The manual states another slope: the start is still four poles, and
    // that choice is the engine's, not the manual's.
    c.note = fmt::format(
        "{}; the manual's figure is {} {} on page(s) {}, so the starting position 1 (24 dB) is the engine's own, "
        "as is the 12 dB position, its tap after the first two poles",
        c.note, slope.value, unit, pages);
  }
}

std::span<const std::string_view> wave_notes_of(StageKind kind) {
  switch (kind) {
    case StageKind::Oscillator: return kWaveOscillatorNotes;
    case StageKind::Filter: return kWaveFilterNotes;
    case StageKind::Envelope: return kWaveEnvelopeNotes;
    case StageKind::Lfo: return kWaveLfoNotes;
    case StageKind::Amplifier:
    case StageKind::Vca: return kWaveAmplifierNotes;
    case StageKind::Mixer: return kWaveMixerNotes;
    case StageKind::Clock: return kWaveClockNotes;
    default: return {};
  }
}

}  // namespace

std::optional<std::vector<std::string>> mixer_stage_note(StageKind kind) {
  const auto notes = wave_notes_of(kind);
  if (notes.empty()) return std::nullopt;
  return std::vector<std::string>(notes.begin(), notes.end());
}

std::span<const std::string_view, kWaveRowCount> wave_control_names() { return kWaveNames; }

void wave_controls(std::vector<Control>& controls, const ManualModel& manual) {
  const std::optional<FoundFigure> slope = find_stated_figure(manual, "filter slope");
  const std::optional<FoundFigure> generators = find_stated_figure(manual, "waveform generator count");
  const std::optional<FoundFigure> amplifiers = find_stated_figure(manual, "CV amplifier count");

  std::vector<Control> rows;
  rows.reserve(kWaveRows.size());
  for (const ControlRow& row : kWaveRows) {
    Control c = Control::make(kWaveLeadIn, row.name, row.label, row.min, row.max, row.default_value, row.unit,
                              wave_help(row));
    if (generators && wave_listed(kWaveOscillatorMixRows, row.name)) wave_cite_mix(c, *generators);
    if (amplifiers && row.name == kWaveNoiseRow) wave_cite_noise(c, *amplifiers);
    if (slope && row.name == kWaveSlopeRow) wave_cite_slope(c, *slope);
    rows.push_back(std::move(c));
  }
  place_table(controls, std::move(rows));
}

}  // namespace engine
