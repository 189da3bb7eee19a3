#include "engine/src/tables/octet.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/controls/control_edits.h"
#include "engine/src/controls/control_rows.h"
#include "engine/src/tables/instance_rows.h"

namespace engine {
namespace {

// The service notes leave every front-panel span open, so all of the
// Octet's ranges and starting values are the engine's.
constexpr std::string_view kOctetLeadIn =
    "the engine's own: the service notes list the span of this front-panel control among their "
    "unknowns, so its range and starting value are modelled";

// The one span the panel does print: the envelope times' scale.
constexpr std::string_view kOctetTimeText = "the time the stage takes (1 ms to 10 s, the span the panel prints)";

// Upper first: the voice binding reads the patches back by these heads.
constexpr std::array<RowInstance, 2> kOctetParts{{
    {"upper.", "UPPER ", "upper"},
    {"lower.", "LOWER ", "lower"},
}};

// Helps both oscillators or both envelopes share.
constexpr std::string_view kOctetRangeHelp =
    "positions (0, 16'; 1, 8'; 2, 4'; 3, 2'): 8' sounds the note, each step up doubles the pitch";
constexpr std::string_view kOctetWaveHelp =
    "positions (0, Triangle; 1, Saw; 2, Pulse; 3, Square): the pulse takes its width from the pulse-width "
    "controls and the square is high for half the cycle";
constexpr std::string_view kOctetKeyFollowHelp =
    "positions (0, Off; 1, Half; 2, Full): the times shorten with the key, half or all the way: a time "
    "halves for each octave above middle C at Full";

using OctetPartRow = InstanceRow<2>;

// One patch's rows, defaults {upper, lower}. The polarity positions are
// named with U+2212, the minus sign, not a hyphen.
constexpr auto kOctetPartRows = std::to_array<OctetPartRow>({
    {"lfo_rate", "LFO RATE", "Hz", 0.1, 40, {5, 5}, "the low-frequency oscillator's rate"},
    {"lfo_delay", "LFO DELAY", "s", 0, 2, {0, 0},
     "the time the LFO takes to fade in after a key while its trigger is on Key"},
    {"lfo_wave", "LFO WAVE", "positions", 0, 3, {0, 0},
     "positions (0, Triangle; 1, Saw; 2, Square; 3, Random): the random wave holds a new level each cycle"},
    {"lfo_trig", "LFO TRIGGER", "positions", 0, 1, {0, 0},
     "positions (0, Free; 1, Key): the LFO runs on its own, or each new voice starts it at the beginning of "
     "its cycle and fades it in over the delay"},
    {"mod_lfo", "MOD LFO", "0 to 1", 0, 1, {0, 0},
     "how far the LFO moves the oscillators' pitch: two semitones either way at one"},
    {"mod_env", "MOD ENVELOPE", "0 to 1", 0, 1, {0, 0},
     "how far the modulation envelope moves the oscillators' pitch: twelve semitones at one"},
    {"mod_v1", "MOD TO OSC 1", "positions", 0, 1, {1, 1}, "the pitch modulation reaches oscillator 1 (1)"},
    {"mod_v2", "MOD TO OSC 2", "positions", 0, 1, {1, 1}, "the pitch modulation reaches oscillator 2 (1)"},
    {"mod_src", "MOD ENVELOPE SOURCE", "positions", 0, 1, {0, 0},
     "positions (0, E1; 1, E2): the envelope the pitch modulation follows, which also swings a pulse width "
     "set to Env"},
    {"mod_pol", "MOD ENVELOPE POLARITY", "positions", 0, 1, {0, 0},
     "positions (0, +; 1, \u2212): the modulation envelope raises the pitch, or lowers it"},
    {"v1_pw", "OSC 1 PULSE WIDTH", "0 to 1", 0.05, 0.95, {0.5, 0.5},
     "oscillator 1's pulse width, the share of the cycle the pulse is high, 5 to 95 percent"},
    {"v1_pwm", "OSC 1 PWM", "0 to 1", 0, 1, {0, 0},
     "how far the pulse-width source swings oscillator 1's width: 0.45 of the cycle at one"},
    {"v1_xmod", "OSC 1 CROSS MOD", "0 to 1", 0, 1, {0, 0},
     "how far oscillator 2's wave moves oscillator 1's pitch: two octaves at one"},
    {"v1_range", "OSC 1 RANGE", "positions", 0, 3, {1, 0}, kOctetRangeHelp},
    {"v1_wave", "OSC 1 WAVE", "positions", 0, 3, {1, 1}, kOctetWaveHelp},
    {"v1_pwsrc", "OSC 1 PW SOURCE", "positions", 0, 2, {0, 0},
     "positions (0, Man; 1, LFO; 2, Env): the pulse width as set, or swung by the LFO or by the modulation "
     "envelope"},
    {"v2_pw", "OSC 2 PULSE WIDTH", "0 to 1", 0.05, 0.95, {0.5, 0.5},
     "oscillator 2's pulse width, the share of the cycle the pulse is high, 5 to 95 percent"},
    {"v2_pwm", "OSC 2 PWM", "0 to 1", 0, 1, {0, 0},
     "how far the pulse-width source swings oscillator 2's width: 0.45 of the cycle at one"},
    {"v2_fine", "OSC 2 FINE", "cents", -50, 50, {6, 0},
     "oscillator 2's tune against oscillator 1, half a semitone either way"},
    {"v2_range", "OSC 2 RANGE", "positions", 0, 3, {1, 0}, kOctetRangeHelp},
    {"v2_wave", "OSC 2 WAVE", "positions", 0, 3, {1, 3}, kOctetWaveHelp},
    {"v2_sync", "OSC 2 SYNC", "positions", 0, 1, {0, 0},
     "oscillator 2 restarts its cycle each time oscillator 1 does (1): a hard sync"},
    {"v2_key", "OSC 2 KEY", "positions", 0, 1, {1, 1},
     "oscillator 2 follows the key (1); off, it sounds as for middle C whatever the key"},
    {"v2_low", "OSC 2 LOW", "positions", 0, 1, {0, 0},
     "oscillator 2 drops six octaves, the engine's own, to serve as a low-frequency oscillator (1)"},
    {"mix_v1", "MIX OSC 1", "0 to 1", 0, 1, {0.8, 0.8}, "oscillator 1's share of the mix"},
    {"mix_v2", "MIX OSC 2", "0 to 1", 0, 1, {0.8, 0.6}, "oscillator 2's share of the mix"},
    {"mix_noise", "MIX NOISE", "0 to 1", 0, 1, {0, 0}, "the noise's share of the mix"},
    {"mix_color", "NOISE COLOUR", "positions", 0, 1, {0, 0},
     "positions (0, White; 1, Pink): the noise is flat, or falls 3 dB an octave"},
    {"mix_drive", "MIXER DRIVE", "positions", 0, 1, {0, 0},
     "positions (0, Clean; 1, Drive): the mix passes as it is, or is driven into a soft clip"},
    {"hpf_cut", "HIGH-PASS CUTOFF", "Hz", 20, 20000, {100, 100}, "the high-pass filter's corner"},
    {"hpf_slope", "HIGH-PASS SLOPE", "positions", 0, 1, {1, 1},
     "positions (0, 6 dB; 1, 12 dB): how steeply the high-pass falls below its corner, per octave"},
    {"hpf_on", "HIGH-PASS ON", "positions", 0, 1, {0, 0}, "the high-pass filter is in the signal path (1)"},
    {"vcf_cut", "LOW-PASS CUTOFF", "Hz", 20, 20000, {2500, 900}, "the low-pass filter's cutoff"},
    {"vcf_res", "RESONANCE", "0 to 1", 0, 1, {0.15, 0.3},
     "how much of the low-pass filter's output is fed back to its input"},
    {"vcf_env", "FILTER ENVELOPE", "0 to 1", 0, 1, {0.4, 0.5},
     "how far the filter envelope moves the cutoff: five octaves at one"},
    {"vcf_key", "FILTER KEY FOLLOW", "0 to 1", 0, 1, {0.5, 0.5},
     "how far the cutoff follows the key: at one, an octave of cutoff per octave of pitch above or below "
     "middle C"},
    {"vcf_lfo", "FILTER LFO", "0 to 1", 0, 1, {0, 0},
     "how far the LFO moves the cutoff: two octaves either way at one"},
    {"vcf_pole", "FILTER SLOPE", "positions", 0, 1, {1, 1},
     "positions (0, 12 dB; 1, 24 dB): the low-pass takes its output after two poles, or after four"},
    {"vcf_src", "FILTER ENVELOPE SOURCE", "positions", 0, 1, {1, 1},
     "positions (0, E1; 1, E2): the envelope that moves the cutoff"},
    {"vcf_pol", "FILTER ENVELOPE POLARITY", "positions", 0, 1, {0, 0},
     "positions (0, +; 1, \u2212): the filter envelope opens the cutoff, or closes it"},
    {"vcf_reso", "RESONANCE LIMIT", "positions", 0, 1, {0, 0},
     "positions (0, Limit; 1, Free): the resonance stops short of self-oscillation, or is free to "
     "self-oscillate"},
    {"vca_level", "AMPLIFIER LEVEL", "0 to 1", 0, 1, {1, 1}, "the amplifier's level"},
    {"vca_lfo", "AMPLIFIER LFO", "0 to 1", 0, 1, {0, 0},
     "how far the LFO dips the amplifier's level, a tremolo: down to nothing at one"},
    {"vca_mode", "AMPLIFIER MODE", "positions", 0, 1, {0, 0},
     "positions (0, Env; 1, Gate): the amplifier follows its envelope, or the key's gate alone"},
    {"vca_src", "AMPLIFIER ENVELOPE SOURCE", "positions", 0, 1, {0, 0},
     "positions (0, E1; 1, E2): the envelope the amplifier follows"},
    {"env1_a", "ENVELOPE 1 ATTACK", "s", 0.001, 10, {0.01, 0.005}, "envelope 1's attack: the time to full"},
    {"env1_d", "ENVELOPE 1 DECAY", "s", 0.001, 10, {0.4, 0.3},
     "envelope 1's decay: the time to fall from full to a tenth on its way to the sustain"},
    {"env1_s", "ENVELOPE 1 SUSTAIN", "0 to 1", 0, 1, {0.6, 0.5},
     "the level envelope 1 settles at while the key is held"},
    {"env1_r", "ENVELOPE 1 RELEASE", "s", 0.001, 10, {0.5, 0.2},
     "envelope 1's release: the time to fall to a tenth after the key goes up"},
    {"env1_pol", "ENVELOPE 1 POLARITY", "positions", 0, 1, {0, 0},
     "positions (0, +; 1, \u2212): envelope 1 swings up from nothing, or down"},
    {"env1_trig", "ENVELOPE 1 TRIGGER", "positions", 0, 1, {0, 0},
     "positions (0, Retrig; 1, Legato): a key struck over a held one in solo or unison strikes envelope 1 "
     "again, or moves the pitch alone"},
    {"env1_key", "ENVELOPE 1 KEY FOLLOW", "positions", 0, 2, {0, 0}, kOctetKeyFollowHelp},
    {"env2_a", "ENVELOPE 2 ATTACK", "s", 0.001, 10, {0.02, 0.005}, "envelope 2's attack: the time to full"},
    {"env2_d", "ENVELOPE 2 DECAY", "s", 0.001, 10, {0.6, 0.25},
     "envelope 2's decay: the time to fall from full to a tenth on its way to the sustain"},
    {"env2_s", "ENVELOPE 2 SUSTAIN", "0 to 1", 0, 1, {0.3, 0.2},
     "the level envelope 2 settles at while the key is held"},
    {"env2_r", "ENVELOPE 2 RELEASE", "s", 0.001, 10, {0.5, 0.2},
     "envelope 2's release: the time to fall to a tenth after the key goes up"},
    {"env2_pol", "ENVELOPE 2 POLARITY", "positions", 0, 1, {0, 0},
     "positions (0, +; 1, \u2212): envelope 2 swings up from nothing, or down"},
    {"env2_trig", "ENVELOPE 2 TRIGGER", "positions", 0, 1, {0, 0},
     "positions (0, Retrig; 1, Legato): a key struck over a held one in solo or unison strikes envelope 2 "
     "again, or moves the pitch alone"},
    {"env2_key", "ENVELOPE 2 KEY FOLLOW", "positions", 0, 2, {0, 0}, kOctetKeyFollowHelp},
});
static_assert(kOctetPartRows.size() == 59);

// The whole instrument's rows, after both patches.
constexpr auto kOctetGlobalRows = std::to_array<ControlRow>({
    {"key_mode", "KEY MODE", "positions", 0, 2, 0,
     "positions (0, Whole; 1, Split; 2, Dual): the upper patch on every voice; the lower patch below the "
     "split point and the upper at and above it, four voices each; or both patches on every key, four keys "
     "at most"},
    {"split_point", "SPLIT POINT", "note", 36, 96, 60,
     "the key at and above which the upper patch plays in the split mode, as a note number"},
    {"voice_assign", "VOICE ASSIGN", "positions", 0, 3, 0,
     "positions (0, Poly 1; 1, Poly 2; 2, Unison; 3, Solo): each key takes the next voice and a key struck "
     "again takes another; a key struck again takes its own voice back; every voice stacked on the last key; "
     "one voice for the key chosen by the priority"},
    {"assign_prio", "NOTE PRIORITY", "positions", 0, 2, 0,
     "positions (0, Last; 1, Low; 2, High): the key a solo or a unison plays among the keys held"},
    {"glide_time", "GLIDE TIME", "s", 0, 4, 0.3,
     "the time a key's pitch takes to arrive from the key before it while the glide is on"},
    {"glide_on", "GLIDE ON", "positions", 0, 1, 0, "the pitch glides from key to key (1)"},
    {"glide_legato", "GLIDE LEGATO", "positions", 0, 1, 0, "the pitch glides only between overlapping keys (1)"},
    {"hold", "KEY HOLD", "positions", 0, 1, 0,
     "the keys stay down when they are let go (1) until the hold is let go itself"},
    {"arp_on", "ARPEGGIATOR ON", "positions", 0, 1, 0, "the arpeggiator plays the held keys in turn (1)"},
    {"arp_latch", "ARPEGGIATOR LATCH", "positions", 0, 1, 0,
     "the arpeggiator goes on playing after the keys are let go (1)"},
    {"arp_tempo", "ARPEGGIATOR TEMPO", "BPM", 40, 240, 120, "the arpeggiator's tempo in beats a minute"},
    {"arp_mode", "ARPEGGIATOR DIRECTION", "positions", 0, 3, 0,
     "positions (0, Up; 1, Down; 2, Up and down; 3, Random): the order the arpeggiator plays the held keys in"},
    {"arp_rate", "ARPEGGIATOR STEP", "positions", 0, 2, 1,
     "positions (0, 1/8; 1, 1/16; 2, 1/32): the arpeggiator's step against the beat"},
    {"arp_range", "ARPEGGIATOR RANGE", "positions", 0, 2, 0,
     "positions (0, 1 octave; 1, 2 octaves; 2, 3 octaves): how many octaves the held keys are repeated over"},
    {"bend_pitch_depth", "BENDER TO PITCH", "semitones", 0, 12, 2,
     "how far the bender at its end moves the pitch of every voice"},
    {"bend_filter_depth", "BENDER TO CUTOFF", "0 to 1", 0, 1, 0,
     "how far the bender at its end moves the cutoff: two octaves at one"},
    {"bend", "BENDER", "position", -1, 1, 0,
     "the bender's position, centre at nothing; it moves the pitch and the cutoff by the bender's depths and "
     "springs back to the centre"},
    {"tuning", "MASTER TUNE", "cents", -100, 100, 0, "the whole instrument's tune, a semitone either way"},
    {"volume", "OUTPUT VOLUME", "0 to 1", 0, 1, 0.6,
     "the output volume: at one half the gain is unity, at one it doubles (+6 dB, the top of the panel's "
     "span) and at nothing the voices are silent"},
});
static_assert(kOctetGlobalRows.size() == 19);

// Control::make stores a row's figures as typed, and control_value would
// clamp a mistyped one silently: a row out of order fails the build here.
static_assert(instance_rows_in_order<2>(kOctetPartRows) && rows_in_order(kOctetGlobalRows));

std::string octet_note(const RowInstance& part, const OctetPartRow& row) {
  std::string note = std::string(kOctetLeadIn) + "; a control of the " + std::string(part.phrase) + " patch: " +
                     std::string(row.help);
  if (row.unit == "s" && row.name.starts_with("env")) note += "; " + std::string(kOctetTimeText);
  return note;
}

constexpr auto kOctetPartRowNames = instance_row_names(kOctetPartRows);
constexpr auto kOctetGlobalRowNames = row_names(kOctetGlobalRows);

}  // namespace

std::span<const RowInstance> octet_parts() { return kOctetParts; }
std::span<const std::string_view> octet_part_row_names() { return kOctetPartRowNames; }
std::span<const std::string_view> octet_global_row_names() { return kOctetGlobalRowNames; }

void octet_controls(std::vector<Control>& controls) {
  std::vector<Control> rows;
  rows.reserve(kOctetParts.size() * kOctetPartRows.size() + kOctetGlobalRows.size());
  append_instance_rows(rows, kOctetParts, std::span<const OctetPartRow>(kOctetPartRows), octet_note);
  for (Control& row : controls_from_rows(kOctetGlobalRows, kOctetLeadIn, RowsVariant::Plain)) {
    rows.push_back(std::move(row));
  }
  place_table(controls, std::move(rows));
}

}  // namespace engine
