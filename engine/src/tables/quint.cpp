#include "engine/src/tables/quint.h"

#include <array>
#include <string_view>

#include "engine/src/controls/control_edits.h"
#include "engine/src/controls/control_rows.h"
#include "engine/src/tables/static_rows.h"

namespace engine {
namespace {

// The service manual names every front-panel control and leaves its span
// open, so all of the Quint's ranges and starting values are the engine's.
constexpr std::string_view kQuintLeadIn =
    "the engine's own: the service manual lists the span of this front-panel control among its unknowns, so "
    "its range and starting value are modelled";

// The drawing prints 1 ms to 20 s for every envelope time; its 0 ms would
// give a stage that never takes any time, so the least is the engine's.
constexpr std::string_view kQuintEnvelopeTime =
    "the time the stage takes (1 ms to 20 s, the span the drawing prints; the least is the engine's, the drawing "
    "printing 0 ms)";

constexpr auto kQuintRows = std::to_array<ControlRow>({
    {"a_freq", "OSC A FREQUENCY", "semitones", -24, 24, 0, "oscillator A's tune in semitones, two octaves either way"},
    {"a_pw", "OSC A PULSE WIDTH", "0 to 1", 0.05, 0.95, 0.42,
     "oscillator A's pulse width, the share of the cycle the pulse is high (5 to 95 percent)"},
    {"a_saw", "OSC A SAW", "positions", 0, 1, 1,
     "oscillator A's sawtooth is in (1) or out (0); the waves in sound together"},
    {"a_tri", "OSC A TRIANGLE", "positions", 0, 1, 0,
     "oscillator A's triangle is in (1) or out (0); the waves in sound together"},
    {"a_pulse", "OSC A PULSE", "positions", 0, 1, 1,
     "oscillator A's pulse is in (1) or out (0); the waves in sound together"},
    {"sync", "OSC B SYNC TO A", "positions", 0, 1, 0,
     "positions (0, Off; 1, On): oscillator B restarts its cycle each time oscillator A does, a hard sync"},
    {"b_freq", "OSC B FREQUENCY", "semitones", -24, 24, 0, "oscillator B's tune in semitones, two octaves either way"},
    {"b_fine", "OSC B FINE", "cents", -50, 50, 0, "oscillator B's fine tune, half a semitone either way"},
    {"b_pw", "OSC B PULSE WIDTH", "0 to 1", 0.05, 0.95, 0.5,
     "oscillator B's pulse width, the share of the cycle the pulse is high (5 to 95 percent)"},
    {"b_saw", "OSC B SAW", "positions", 0, 1, 1,
     "oscillator B's sawtooth is in (1) or out (0); the waves in sound together"},
    {"b_tri", "OSC B TRIANGLE", "positions", 0, 1, 0,
     "oscillator B's triangle is in (1) or out (0); the waves in sound together"},
    {"b_pulse", "OSC B PULSE", "positions", 0, 1, 0,
     "oscillator B's pulse is in (1) or out (0); the waves in sound together"},
    {"b_lo", "OSC B LOW FREQUENCY", "positions", 0, 1, 0,
     "positions (0, Off; 1, On): oscillator B drops to a low range to serve as a modulation source"},
    {"b_kbd", "OSC B KEYBOARD", "positions", 0, 1, 1,
     "positions (0, Off; 1, On): oscillator B follows the key, or holds the pitch its frequency sets whatever the "
     "key"},
    {"mix_a", "MIX OSC A", "0 to 1", 0, 1, 0.82, "oscillator A's share of the mix"},
    {"mix_b", "MIX OSC B", "0 to 1", 0, 1, 0.74, "oscillator B's share of the mix"},
    {"noise_level", "MIX NOISE", "0 to 1", 0, 1, 0, "the white noise's share of the mix"},
    {"kbd_half", "FILTER KEYBOARD HALF", "positions", 0, 1, 1,
     "positions (0, Off; 1, On): the cutoff follows the key at half, half an octave of cutoff per octave of pitch"},
    {"kbd_full", "FILTER KEYBOARD FULL", "positions", 0, 1, 0,
     "positions (0, Off; 1, On): the cutoff follows the key fully, an octave of cutoff per octave of pitch"},
    {"envelope2_attack", "FILTER ENVELOPE ATTACK", "s", 0.001, 20, 0.012, kQuintEnvelopeTime},
    {"envelope2_decay", "FILTER ENVELOPE DECAY", "s", 0.001, 20, 0.6, kQuintEnvelopeTime},
    {"envelope2_sustain", "FILTER ENVELOPE SUSTAIN", "0 to 1", 0, 1, 0.35,
     "the level the filter envelope settles at while the key is held"},
    {"envelope2_release", "FILTER ENVELOPE RELEASE", "s", 0.001, 20, 0.5, kQuintEnvelopeTime},
    {"attack", "AMPLIFIER ATTACK", "s", 0.001, 20, 0.02, kQuintEnvelopeTime},
    {"decay", "AMPLIFIER DECAY", "s", 0.001, 20, 0.9, kQuintEnvelopeTime},
    {"sustain", "AMPLIFIER SUSTAIN", "0 to 1", 0, 1, 0.72,
     "the level the amplifier envelope settles at while the key is held"},
    {"release", "AMPLIFIER RELEASE", "s", 0.001, 20, 0.45, kQuintEnvelopeTime},
    {"release_on", "AMPLIFIER RELEASE ON", "positions", 0, 1, 1,
     "the amplifier takes its release time after the key goes up (1), or cuts off in five milliseconds, the "
     "engine's own (0)"},
    {"lfo_rate", "LFO RATE", "Hz", 0.1, 50, 5.1, "the low-frequency oscillator's rate"},
    {"lfo_init", "LFO INITIAL AMOUNT", "0 to 1", 0, 1, 0,
     "how much of the wheel-mod bus reaches its destinations with the mod wheel at rest"},
    {"lfo_shape", "LFO SHAPE", "positions", 0, 2, 0,
     "positions (0, triangle; 1, sawtooth; 2, square): the low-frequency oscillator's wave"},
    {"pmod_fenv", "POLY-MOD FILTER ENVELOPE", "0 to 1", 0, 1, 0,
     "how much of the filter envelope the poly-mod sends to its destinations: up to twelve semitones of pitch, 0.45 "
     "of the cycle of pulse width or three octaves of cutoff at full"},
    {"pmod_oscb", "POLY-MOD OSC B", "0 to 1", 0, 1, 0,
     "how much of oscillator B's wave the poly-mod sends to its destinations"},
    {"pmod_freqa", "POLY-MOD TO FREQ A", "positions", 0, 1, 0,
     "the poly-mod reaches oscillator A's pitch (1) or not (0)"},
    {"pmod_freqb", "POLY-MOD TO FREQ B", "positions", 0, 1, 0,
     "the poly-mod reaches oscillator B's pitch (1) or not (0)"},
    {"pmod_pwa", "POLY-MOD TO PW A", "positions", 0, 1, 0,
     "the poly-mod reaches oscillator A's pulse width (1) or not (0)"},
    {"pmod_pwb", "POLY-MOD TO PW B", "positions", 0, 1, 0,
     "the poly-mod reaches oscillator B's pulse width (1) or not (0)"},
    {"pmod_filt", "POLY-MOD TO FILTER", "positions", 0, 1, 1,
     "the poly-mod reaches the filter's cutoff (1) or not (0)"},
    {"wmod_mix", "WHEEL-MOD SOURCE", "0 to 1", 0, 1, 0,
     "what the wheel-mod bus carries: the LFO at nothing, the white noise at one, the two mixed between"},
    {"wmod_freqa", "WHEEL-MOD TO FREQ A", "positions", 0, 1, 1,
     "the wheel-mod reaches oscillator A's pitch (1) or not (0)"},
    {"wmod_freqb", "WHEEL-MOD TO FREQ B", "positions", 0, 1, 1,
     "the wheel-mod reaches oscillator B's pitch (1) or not (0)"},
    {"wmod_pwa", "WHEEL-MOD TO PW A", "positions", 0, 1, 0,
     "the wheel-mod reaches oscillator A's pulse width (1) or not (0)"},
    {"wmod_pwb", "WHEEL-MOD TO PW B", "positions", 0, 1, 0,
     "the wheel-mod reaches oscillator B's pulse width (1) or not (0)"},
    {"wmod_filt", "WHEEL-MOD TO FILTER", "positions", 0, 1, 0,
     "the wheel-mod reaches the filter's cutoff (1) or not (0)"},
    {"mod_wheel", "MOD WHEEL", "position", 0, 1, 0,
     "the mod wheel's position: how much of the wheel-mod bus reaches its destinations above the initial amount"},
    {"bend", "PITCH WHEEL", "position", -1, 1, 0,
     "the pitch wheel's position, centre at nothing; it moves the pitch by the bend range and springs back to the "
     "centre"},
    {"bend_pitch_depth", "BEND RANGE", "semitones", 0, 12, 2,
     "how far the pitch wheel at its end moves the pitch of every voice, up to an octave"},
    {"glide", "GLIDE TIME", "s", 0.001, 5, 0.04,
     "the time a key's pitch takes to arrive from the key before it; at its least, a millisecond, there is no "
     "audible glide (the drawing prints 1 ms to 5 s)"},
    {"unison", "UNISON", "positions", 0, 1, 0,
     "positions (0, Off; 1, On): each key takes a voice of its own, or every voice is stacked on the key played"},
    {"tuning", "MASTER TUNE", "cents", -50, 50, 0, "the whole instrument's tune, half a semitone either way"},
});
static_assert(kQuintRows.size() == 50);

static_assert(rows_in_order(kQuintRows));
constexpr auto kQuintRowNames = row_names(kQuintRows);

}  // namespace

std::span<const std::string_view> quint_row_names() { return kQuintRowNames; }

void quint_controls(std::vector<Control>& controls) {
  place_table(controls, controls_from_rows(kQuintRows, kQuintLeadIn, RowsVariant::Plain));
}

}  // namespace engine
