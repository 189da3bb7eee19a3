#include "engine/src/tables/strain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/src/controls/control_edits.h"
#include "engine/src/controls/manual_text.h"

namespace engine {
namespace {

// The manual gives each parameter and its MIDI span, never the law from
// MIDI to sound, so every range below is the engine's reading.
constexpr std::string_view kStrainLeadIn =
    "the engine's own: the manual states the parameter and its MIDI span, not its law, so the range and "
    "starting value are modelled";

// How a row uses the figure its key names: it cites the figure, or reads
// its span from the figure's text by one of four rules.
enum class StrainReading : std::uint8_t {
  None,   // the row takes nothing from the manual
  Cited,  // pages and source only; the range stays the row's
  Max,    // the first number is the top, the row's own minimum the bottom
  Abs,    // the first number's size is the span either side of nothing
  MaxMs,  // as Max, the number read as milliseconds
  Range,  // "a to b" and the like, ends in either order
};

struct StrainManual {
  StrainReading reading = StrainReading::None;
  std::string_view key;   // the stated figure's name, compared in slug form
  std::string_view what;  // the rules' phrase for the figure
};

constexpr StrainManual strain_cited(std::string_view key) { return {StrainReading::Cited, key, {}}; }
constexpr StrainManual strain_rule(StrainReading reading, std::string_view key, std::string_view what) {
  return {reading, key, what};
}

struct StrainRow {
  ControlRow row;
  StrainManual manual{};
};

constexpr auto kStrainRows = std::to_array<StrainRow>({
    {{"volume", "PATCH VOLUME", "0 to 1", 0, 1, 0.8, "the patch's level at the output"},
     strain_cited("patch volume range")},
    {{"pan", "PANORAMA", "-1 to 1", -1, 1, 0,
      "where the patch sits between the left and right outputs, the centre at nothing"},
     strain_cited("panorama range")},
    {{"tuning", "MASTER TUNE", "cents", -50, 50, 0, "the whole instrument's tune, half a semitone either way"}},
    {{"transpose", "TRANSPOSE", "semitones", -24, 24, 0,
      "moves every key by whole semitones, two octaves either way"},
     strain_cited("transpose range")},
    {{"bend", "PITCH BENDER", "-1 to 1", -1, 1, 0,
      "the pitch bender's position, the centre at nothing; it moves the pitch by the bend range either way"}},
    {{"bend_range", "BEND RANGE", "semitones", 0, 24, 2, "how far the pitch bender at its end moves the pitch"},
     strain_cited("pitch bend control range")},
    {{"glide", "PORTAMENTO", "s", 0, 2, 0,
      "the time a key's pitch takes to glide from the previous key's, no glide at nothing"},
     strain_cited("portamento time range")},
    {{"key_mode", "KEY MODE", "positions", 0, 2, 0,
      "positions (0, POLY; 1, MONO; 2, MONO LEGATO): twelve voices with the oldest stolen; one voice, the "
      "envelopes starting again at every key; one voice, the envelopes running on while a key is held. The "
      "manual's five key modes (POLY, MONO 1 to 4) are realised as these three"},
     strain_cited("key modes")},
    {{"twin_mode", "TWIN MODE", "positions", 0, 1, 0,
      "positions (0, Off; 1, On): each key plays one voice, or two voices detuned and spread apart by the twin "
      "controls"}},
    {{"twin_detune", "TWIN DETUNE", "cents", 0, 50, 10, "how far apart the two voices of a twin key are tuned"},
     strain_cited("twin detune range")},
    {{"twin_spread", "TWIN SPREAD", "0 to 1", 0, 1, 0.5,
      "how far apart the two voices of a twin key sit between the left and right outputs"},
     strain_cited("panorama spread range")},
    {{"hold", "HOLD", "positions", 0, 1, 0,
      "positions (0, Off; 1, On): released keys sound on until the hold is let go"},
     strain_cited("midi hold-pedal range")},
    {{"voices", "VOICES", "voices", 1, 12, 12,
      "how many keys sound at once in POLY; the oldest gives way to the next"},
     strain_rule(StrainReading::Max, "maximum polyphony", "the maximum polyphony")},
    {{"punch", "PUNCH", "0 to 1", 0, 1, 0, "how much the punch sharpens the start of the amplifier envelope"},
     strain_cited("punch intensity range")},
    {{"osc1_shape", "OSC 1 SHAPE", "-1 to 1", -1, 1, 0,
      "oscillator 1's shape, from the selected wave on the left through a saw at the centre to a pulse on the "
      "right"},
     strain_cited("midi oscillator 1 shape range")},
    {{"osc1_wave", "OSC 1 WAVE SELECT", "wave", 1, 64, 1,
      "which of the 64 waves the shape morphs toward on its left: 1 a sine, 2 a triangle, 3 to 64 spectra of "
      "the engine's own"},
     strain_cited("selectable oscillator waveshapes")},
    {{"osc1_pw", "OSC 1 PULSE WIDTH", "0 to 1", 0, 1, 0,
      "oscillator 1's pulse width, a square at nothing and ever narrower toward one"},
     strain_cited("pulse width at far-left")},
    {{"osc1_semitone", "OSC 1 SEMITONE", "semitones", -48, 48, 0,
      "oscillator 1's tune in semitones, four octaves either way"},
     strain_cited("oscillator 1 semitone parameter range")},
    {{"osc1_keyfollow", "OSC 1 KEYFOLLOW", "ratio", 0, 2, 1,
      "how far oscillator 1's pitch follows the key, an octave for an octave at one"},
     strain_cited("standard oscillator key-follow value")},
    {{"osc2_shape", "OSC 2 SHAPE", "-1 to 1", -1, 1, 0,
      "oscillator 2's shape, from the selected wave on the left through a saw at the centre to a pulse on the "
      "right"},
     strain_cited("midi oscillator 2 shape range")},
    {{"osc2_wave", "OSC 2 WAVE SELECT", "wave", 1, 64, 1,
      "which of the 64 waves oscillator 2's shape morphs toward on its left"},
     strain_cited("oscillator 2 wave-select parameter range")},
    {{"osc2_pw", "OSC 2 PULSE WIDTH", "0 to 1", 0, 1, 0,
      "oscillator 2's pulse width, a square at nothing and ever narrower toward one"},
     strain_cited("oscillator 2 pulse-width parameter range")},
    {{"osc2_semitone", "OSC 2 SEMITONE", "semitones", -48, 48, 0,
      "oscillator 2's interval from oscillator 1 in semitones"},
     strain_rule(StrainReading::Abs, "oscillator 2 interval", "oscillator 2's interval")},
    {{"osc2_detune", "OSC 2 DETUNE", "cents", 0, 50, 0, "how far oscillator 2 is tuned above its interval"}},
    {{"osc2_fm", "OSC 2 FM AMOUNT", "0 to 1", 0, 1, 0, "how far oscillator 1 moves oscillator 2's frequency"}},
    {{"osc2_sync", "OSC 2 SYNC", "positions", 0, 1, 0,
      "positions (0, Off; 1, On): oscillator 2 runs free, or restarts its cycle each time oscillator 1 does"}},
    {{"osc2_env", "OSC 2 FILTER ENV AMOUNT", "-1 to 1", -1, 1, 0,
      "how far the filter envelope moves oscillator 2's pitch, either way"},
     strain_cited("oscillator 2 filter-envelope amount range")},
    {{"osc2_fm_env", "FM FILTER ENV AMOUNT", "-1 to 1", -1, 1, 0,
      "how far the filter envelope moves the FM amount, either way"},
     strain_cited("fm filter-envelope amount range")},
    {{"osc2_keyfollow", "OSC 2 KEYFOLLOW", "ratio", 0, 2, 1,
      "how far oscillator 2's pitch follows the key, an octave for an octave at one"},
     strain_cited("oscillator 2 key-follow parameter range")},
    {{"osc_sub_shape", "SUB OSC SHAPE", "positions", 0, 1, 0,
      "positions (0, square; 1, triangle): the wave of the sub oscillator, an octave below oscillator 1"}},
    {{"osc_sub_level", "SUB OSC VOLUME", "0 to 1", 0, 1, 0, "the sub oscillator's share of the mix"},
     strain_cited("midi suboscillator volume range")},
    {{"noise_level", "NOISE VOLUME", "0 to 1", 0, 1, 0, "the noise's share of the mix"},
     strain_cited("noise volume range")},
    {{"osc_balance", "OSC BALANCE", "-1 to 1", -1, 1, 0,
      "the balance of the two oscillators, oscillator 1 alone at minus one and oscillator 2 alone at one"},
     strain_cited("midi oscillator balance range")},
    {{"osc_volume", "OSC VOLUME", "0 to 1", 0, 1, 0.6, "the level of the mixed sources into the filters"},
     strain_cited("midi oscillator main-volume range")},
    {{"filter_cutoff", "FILTER 1 CUTOFF", "0 to 1", 0, 1, 0.7,
      "filter 1's cutoff before the envelope, the key and the modulation move it"},
     strain_cited("filter 1 cutoff range")},
    {{"filter_res_1", "FILTER 1 RESONANCE", "0 to 1", 0, 1, 0.1, "filter 1's resonance, a peak at its cutoff"},
     strain_cited("filter 1 resonance range")},
    {{"filter_env_1", "FILTER 1 ENV AMOUNT", "0 to 1", 0, 1, 0.35,
      "how far the filter envelope opens filter 1's cutoff"},
     strain_cited("filter 1 envelope-amount range")},
    {{"filter_key_1", "FILTER 1 KEYFOLLOW", "-1 to 1", -1, 1, 0.3,
      "how far filter 1's cutoff follows the key, either way"},
     strain_cited("filter 1 key-follow range")},
    {{"filter_mode_1", "FILTER 1 MODE", "positions", 0, 3, 0,
      "positions (0, LP; 1, HP; 2, BP; 3, BS): filter 1's response, low-pass, high-pass, band-pass or band-stop"},
     strain_cited("filter operating modes")},
    {{"filter_cutoff_2", "FILTER 2 CUTOFF OFFSET", "-1 to 1", -1, 1, 0,
      "filter 2's cutoff against filter 1's, below it or above it"},
     strain_cited("filter 2 cutoff offset range")},
    {{"filter_res_2", "FILTER 2 RESONANCE", "0 to 1", 0, 1, 0, "filter 2's resonance, a peak at its cutoff"},
     strain_cited("filter 2 resonance range")},
    {{"filter_env_2", "FILTER 2 ENV AMOUNT", "0 to 1", 0, 1, 0.35,
      "how far the filter envelope opens filter 2's cutoff"},
     strain_cited("filter 2 envelope-amount range")},
    {{"filter_key_2", "FILTER 2 KEYFOLLOW", "-1 to 1", -1, 1, 0.3,
      "how far filter 2's cutoff follows the key, either way"},
     strain_cited("filter 2 key-follow range")},
    {{"filter_mode_2", "FILTER 2 MODE", "positions", 0, 3, 0,
      "positions (0, LP; 1, HP; 2, BP; 3, BS): filter 2's response, low-pass, high-pass, band-pass or band-stop"},
     strain_cited("filter operating modes")},
    {{"filter_balance", "FILTER BALANCE", "-1 to 1", -1, 1, 0,
      "the balance of the two filters' outputs, filter 1 alone at minus one and filter 2 alone at one"},
     strain_cited("filter balance range")},
    {{"filter_routing", "FILTER ROUTING", "positions", 0, 3, 0,
      "positions (0, SER 4; 1, SER 6; 2, PAR 4; 3, SPLIT): the manual's four routings; SER 6 makes filter 1 four "
      "poles; SPLIT sends oscillator 1 and the sub to filter 1 and oscillator 2 and the noise to filter 2"},
     strain_cited("filter routing options")},
    {{"filter_saturation", "SATURATION", "positions", 0, 5, 0,
      "positions (0, off; 1, light; 2, soft; 3, middle; 4, hard; 5, digital): the curve that saturates filter "
      "1's output, from none to the harshest"}},
    {{"env1_attack", "FILTER ENV ATTACK", "s", 0.001, 10, 0.005, "the filter envelope's attack, the time to full"},
     strain_cited("filter envelope attack range")},
    {{"env1_decay", "FILTER ENV DECAY", "s", 0.005, 10, 0.6,
      "the filter envelope's decay, the time to fall from full to the sustain"},
     strain_cited("filter envelope decay range")},
    {{"env1_sustain", "FILTER ENV SUSTAIN", "0 to 1", 0, 1, 0.3,
      "the level the filter envelope settles at while the key is held"},
     strain_cited("filter envelope sustain range")},
    {{"env1_time", "FILTER ENV SUSTAIN TIME", "-1 to 1", -1, 1, 0,
      "the manual's sustain time: at the centre the sustain holds; to the left it falls to nothing and to the "
      "right it rises to the peak, over 20 s near the centre and 50 ms at the ends"},
     strain_cited("filter envelope sustain-time positions")},
    {{"env1_release", "FILTER ENV RELEASE", "s", 0.005, 10, 0.4,
      "the filter envelope's release, the time to fall to nothing after the key goes up"},
     strain_cited("filter envelope release range")},
    {{"env2_attack", "AMP ENV ATTACK", "s", 0.001, 10, 0.003, "the amplifier envelope's attack, the time to full"},
     strain_cited("amplifier envelope attack range")},
    {{"env2_decay", "AMP ENV DECAY", "s", 0.005, 10, 0.5,
      "the amplifier envelope's decay, the time to fall from full to the sustain"},
     strain_cited("amplifier envelope decay range")},
    {{"env2_sustain", "AMP ENV SUSTAIN", "0 to 1", 0, 1, 0.8,
      "the level the amplifier envelope settles at while the key is held"},
     strain_cited("amplifier envelope sustain range")},
    {{"env2_time", "AMP ENV SUSTAIN TIME", "-1 to 1", -1, 1, 0,
      "the amplifier envelope's sustain time, held at the centre, falling to the left and rising to the right"},
     strain_cited("amplifier envelope sustain-time positions")},
    {{"env2_release", "AMP ENV RELEASE", "s", 0.005, 10, 0.3,
      "the amplifier envelope's release, the time to fall to nothing after the key goes up"},
     strain_cited("amplifier envelope release range")},
    {{"lfo1_rate", "LFO 1 RATE", "Hz", 0.05, 30, 3, "LFO 1's rate in cycles a second"},
     strain_cited("lfo 1 rate range")},
    {{"lfo1_shape", "LFO 1 SHAPE", "positions", 0, 5, 0,
      "positions (0, sine; 1, triangle; 2, sawtooth; 3, pulse; 4, S&H; 5, S&G): LFO 1's wave; S&H holds a "
      "random level for each cycle and S&G glides from one to the next"},
     strain_cited("lfo 1 shape selections")},
    {{"lfo1_pitch1", "LFO 1 TO OSC 1", "-1 to 1", -1, 1, 0, "how far LFO 1 moves oscillator 1's pitch, either way"}},
    {{"lfo1_pitch2", "LFO 1 TO OSC 2", "-1 to 1", -1, 1, 0, "how far LFO 1 moves oscillator 2's pitch, either way"}},
    {{"lfo1_pw", "LFO 1 TO PULSE WIDTH", "-1 to 1", -1, 1, 0,
      "how far LFO 1 moves the oscillators' pulse width, either way"}},
    {{"lfo1_reso", "LFO 1 TO RESONANCE", "-1 to 1", -1, 1, 0,
      "how far LFO 1 moves the filters' resonance, either way"}},
    {{"lfo2_rate", "LFO 2 RATE", "Hz", 0.05, 30, 3, "LFO 2's rate in cycles a second"}},
    {{"lfo2_shape", "LFO 2 SHAPE", "positions", 0, 5, 0,
      "positions (0, sine; 1, triangle; 2, sawtooth; 3, pulse; 4, S&H; 5, S&G): LFO 2's wave, as LFO 1's"}},
    {{"lfo2_shape_amt", "LFO 2 TO SHAPE", "-1 to 1", -1, 1, 0,
      "how far LFO 2 moves the oscillators' shape, either way"}},
    {{"lfo2_fm", "LFO 2 TO FM", "-1 to 1", -1, 1, 0, "how far LFO 2 moves the FM amount, either way"}},
    {{"lfo2_cutoff1", "LFO 2 TO CUTOFF 1", "-1 to 1", -1, 1, 0, "how far LFO 2 moves filter 1's cutoff, either way"}},
    {{"lfo2_cutoff2", "LFO 2 TO CUTOFF 2", "-1 to 1", -1, 1, 0, "how far LFO 2 moves filter 2's cutoff, either way"}},
    {{"lfo2_pan", "LFO 2 TO PANORAMA", "-1 to 1", -1, 1, 0,
      "how far LFO 2 moves the patch between the left and right outputs, either way"}},
    {{"lfo3_rate", "LFO 3 RATE", "Hz", 0.05, 30, 5, "LFO 3's rate in cycles a second"},
     strain_cited("lfo 3 rate range")},
    {{"lfo3_shape", "LFO 3 SHAPE", "positions", 0, 5, 0,
      "positions (0, sine; 1, triangle; 2, sawtooth; 3, pulse; 4, S&H; 5, S&G): LFO 3's wave, as LFO 1's"},
     strain_cited("lfo 3 shape selections")},
    {{"mod1_amt", "MATRIX 1: LFO 1 TO CUTOFF 1", "-1 to 1", -1, 1, 0,
      "matrix slot 1: how far LFO 1 moves filter 1's cutoff, either way"}},
    {{"mod2_amt", "MATRIX 2: LFO 2 TO SHAPE 2", "-1 to 1", -1, 1, 0,
      "matrix slot 2: how far LFO 2 moves oscillator 2's shape, either way"}},
    {{"mod3_amt", "MATRIX 3: ENV 2 TO SHAPE 1", "-1 to 1", -1, 1, 0,
      "matrix slot 3: how far the amplifier envelope moves oscillator 1's shape, either way"}},
    {{"mod4_amt", "MATRIX 4: MOD WHEEL TO FM", "-1 to 1", -1, 1, 0,
      "matrix slot 4: how far the mod wheel moves the FM amount, either way"}},
    {{"mod5_amt", "MATRIX 5: VELOCITY TO RESONANCE 1", "-1 to 1", -1, 1, 0,
      "matrix slot 5: how far the key's velocity moves filter 1's resonance, either way"}},
    {{"lfo3_amount", "LFO 3 OSC AMOUNT", "0 to 1", 0, 1, 0, "how far LFO 3 moves what its destination names"},
     strain_cited("lfo 3 oscillator modulation amount range")},
    {{"lfo3_dest", "LFO 3 DESTINATION", "positions", 0, 5, 1,
      "positions (0, OSC 1; 1, OSC 1+2; 2, OSC 2; 3, PW 1; 4, PW 1+2; 5, PW 2): what LFO 3 moves, the pitch of "
      "one oscillator or both, or the pulse width of one or both"},
     strain_cited("lfo 3 destinations")},
    {{"chorus_mix", "CHORUS DIRECT/EFFECT", "0 to 1", 0, 1, 0,
      "the chorus's share of the output against the direct sound"}},
    {{"chorus_rate", "CHORUS RATE", "Hz", 0.05, 10, 1, "the rate of the chorus's LFO in cycles a second"},
     strain_cited("chorus lfo waveshapes")},
    {{"chorus_depth", "CHORUS DEPTH", "0 to 1", 0, 1, 0.5, "how far the chorus's LFO sweeps its delay"}},
    {{"chorus_feedback", "CHORUS FEEDBACK", "0 to 0.9", 0, 0.9, 0,
      "how much of the chorus's output is fed back to its input, toward a flanger at the top"},
     strain_cited("chorus versus flanging delay threshold")},
    {{"delay_send", "DELAY SEND", "0 to 1", 0, 1, 0, "how much of the patch is sent to the delay"},
     strain_cited("effect send range")},
    {{"delay_time", "DELAY TIME", "s", 0.001, 0.693, 0.3,
      "the time between a sound and its repeat, up to the manual's 693 ms"},
     strain_rule(StrainReading::MaxMs, "maximum delay time", "the delay's longest time")},
    {{"delay_feedback", "DELAY FEEDBACK", "0 to 0.9", 0, 0.9, 0.3,
      "how much of each repeat is fed back for the next"},
     strain_cited("delay feedback range")},
    {{"delay_rate", "DELAY LFO RATE", "Hz", 0.05, 10, 0.5,
      "the rate of the LFO that moves the delay's time, in cycles a second"},
     strain_cited("delay rate range")},
    {{"delay_depth", "DELAY LFO DEPTH", "0 to 1", 0, 1, 0, "how far the delay's LFO moves its time"},
     strain_cited("delay depth range")},
    {{"arp_mode", "ARP MODE", "positions", 0, 4, 0,
      "positions (0, off; 1, up; 2, down; 3, up/down; 4, as played): no arpeggio, or the order the arpeggiator "
      "plays the held keys in"},
     strain_cited("arpeggiator modes")},
    {{"arp_octaves", "ARP OCTAVES", "octaves", 1, 4, 1,
      "how many octaves the arpeggiator repeats the held keys over"},
     strain_rule(StrainReading::Range, "arpeggiator octave range", "the arpeggiator's octave range")},
    {{"arp_clock", "ARP CLOCK", "positions", 0, 3, 2,
      "positions (0, 1/4; 1, 1/8; 2, 1/16; 3, 1/32): the arpeggiator's step against the beat"}},
    {{"clock_tempo", "CLOCK TEMPO", "BPM", 62, 190, 120,
      "the clock's tempo in beats a minute, which the arpeggiator steps by"},
     strain_rule(StrainReading::Range, "clock tempo range", "the clock's tempo range")},
    {{"osc1_fm", "OSC 1 FM AMOUNT", "0 to 1", 0, 1, 0, "how far oscillator 2 moves oscillator 1's frequency"}},
});
static_assert(kStrainRows.size() == 93);

constexpr std::size_t strain_rows_reading(bool cited) {
  std::size_t n = 0;
  for (const StrainRow& r : kStrainRows) {
    const StrainReading reading = r.manual.reading;
    if (reading == StrainReading::None) continue;
    if ((reading == StrainReading::Cited) == cited) ++n;
  }
  return n;
}
static_assert(strain_rows_reading(false) == 5);
static_assert(strain_rows_reading(true) == 60);

// Control::make stores the figures as typed, and control_value would clamp
// a mistyped row silently: a row out of order fails the build here.
constexpr bool strain_rows_in_order() {
  return std::ranges::all_of(kStrainRows, [](const StrainRow& r) {
    return r.row.min <= r.row.default_value && r.row.default_value <= r.row.max;
  });
}
static_assert(strain_rows_in_order());

// The span a rule reads from a figure's text. A span that is empty,
// inverted or not finite says nothing usable: the readers answer an
// infinity for a number too long for a double, and a negative top falls
// below the row's bottom.
std::optional<std::pair<double, double>> strain_read_span(const StrainRow& r, std::string_view text) {
  std::optional<std::pair<double, double>> span;
  if (r.manual.reading == StrainReading::Range) {
    span = parse_range(text);
  } else if (const std::optional<double> x = first_number(text)) {
    switch (r.manual.reading) {
      case StrainReading::Abs: span = std::pair{-std::fabs(*x), std::fabs(*x)}; break;
      case StrainReading::MaxMs: span = std::pair{r.row.min, *x / 1000.0}; break;
      default: span = std::pair{r.row.min, *x}; break;
    }
  }
  if (!span || !std::isfinite(span->first) || !std::isfinite(span->second)) return std::nullopt;
  if (!(span->second > span->first)) return std::nullopt;
  return span;
}

std::string strain_pages(const StatedFigure& p) { return " (page(s) " + join_range_data(p.pages) + ")"; }

// A rule row whose figure the manual does not state keeps the engine's
// range and says so.
void strain_not_stated(Control& c, const StrainRow& r) {
  c.source = "the manual model states no " + std::string(r.manual.key) + " among its values, so the span of " +
             std::string(r.row.label) + " is the engine's own";
}

// A figure the manual states is cited even where no span can be read from
// it (a "0.5 s" longest delay reads as 0.5 ms, below the row's bottom): the
// row keeps its own range then, but the figure is still the manual's.
void strain_apply_rule(Control& c, const StrainRow& r, const StatedFigure* p) {
  if (!p) {
    strain_not_stated(c, r);
    return;
  }
  if (const std::optional<std::pair<double, double>> span = strain_read_span(r, p->value)) {
    c.min = span->first;
    c.max = span->second;
    c.default_value = std::min(std::max(span->first, r.row.default_value), span->second);
    c.range_from_manual = true;
  }
  const std::string what(r.manual.what);
  c.pages = p->pages;
  const std::string unit = p->unit ? " " + *p->unit : std::string();
  c.source = "the manual model states " + what + ": " + p->name + " = " + p->value + unit + strain_pages(*p);
  c.note = "the manual's: the model states " + what + " (" + p->name + " " + p->value +
           "), so the span of this control is read from it; everything the model does not state about it is the "
           "engine's own; " +
           std::string(r.row.help);
}

void strain_apply_citation(Control& c, const StatedFigure* p) {
  if (!p) return;
  c.pages = p->pages;
  c.source = "the engine's own range; the manual model states " + p->name + " = " + p->value + strain_pages(*p) +
             ", which this control is made with";
}

}  // namespace

void strain_controls(std::vector<Control>& controls, std::span<const StatedFigure> figures) {
  std::vector<Control> rows;
  rows.reserve(kStrainRows.size());
  for (const StrainRow& r : kStrainRows) {
    const ControlRow& row = r.row;
    Control c = Control::make(kStrainLeadIn, row.name, row.label, row.min, row.max, row.default_value, row.unit,
                              row.help);
    const StatedFigure* p = r.manual.key.empty() ? nullptr : stated_span_text(figures, r.manual.key);
    switch (r.manual.reading) {
      case StrainReading::None: break;
      case StrainReading::Cited: strain_apply_citation(c, p); break;
      default: strain_apply_rule(c, r, p); break;
    }
    rows.push_back(std::move(c));
  }
  place_table(controls, std::move(rows));
}

}  // namespace engine
