#include "engine/src/tables/wave.h"

#include <array>
#include <span>
#include <string_view>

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

// STUB: adds nothing until the table is built.
void wave_controls(std::vector<Control>&, const ManualModel&) {}

}  // namespace engine
