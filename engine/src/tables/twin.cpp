#include "engine/src/tables/twin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/controls/control_edits.h"
#include "engine/src/controls/manual_text.h"
#include "engine/src/controls/stated_figures.h"
#include "engine/src/documents/name_helpers.h"
#include "engine/src/tables/static_rows.h"

namespace engine {
namespace {

// The service manual leaves the span of every front-panel control open.
constexpr std::string_view kTwinLeadIn =
    "the engine's own: the manual model lists the span of this front-panel control among its unknowns (pages 13, "
    "17, 18, 21, 29), so its range and starting value are modelled";
// The panel draws a few functions the service manual has no stage for.
constexpr std::string_view kTwinDesignLeadIn =
    "the design's own: the service manual states no such stage (p.18 names a chorus and no other effect or "
    "performance function), the Twin's panel draws it and the engine realises it, so its range and starting "
    "value are modelled";
constexpr auto kTwinDesignsOwn = std::to_array<std::string_view>(
    {"fx_mix", "delay_on", "reverb_on", "glide_time", "delay_time", "split_point", "delay_level", "reverb_level",
     "delay_feedback"});

constexpr auto kTwinPanelRows = std::to_array<ControlRow>({
    {"volume", "MASTER VOLUME", "0 to 1", 0, 1, 0.8,
     "the whole instrument's level after the digital section; the model lists the master-volume and "
     "line-output levels among its unknowns (p.5)"},
    {"tuning", "MASTER TUNE", "cents", -70, 70, 0,
     "the whole instrument's tune: the manual's service check (p.20) confirms +40 to +70 cents with the tune "
     "knob at its top and -40 to -70 at its foot, so the engine takes 70 cents either way; the model holds no "
     "such value"},
    {"key_mode", "KEY MODE", "positions", 0, 2, 1,
     "positions (0, whole; 1, split; 2, double): each key takes the next of eight voices, the two groups of "
     "four alternately; a key below the split point plays the lower group and at or above it the upper, four "
     "voices each; each key takes a voice of both groups, four keys at most. The tone generator's two groups "
     "of four (p.29) are the manual's; the three ways to play them are the engine's own"},
    {"split_point", "SPLIT POINT", "note", 36, 96, 60,
     "the key at and above which the upper group plays in the split mode (a note number, 36 to 96, the "
     "sixty-one keys the drawing's bed carries); the split is the design's own, the two groups it divides the "
     "keys between are the manual's (p.29)"},
    {"glide_time", "GLIDE TIME", "s", 0, 2, 0,
     "the time a key's pitch takes to arrive from the key before it, evenly in pitch; nothing is no glide"},
    {"bend", "BENDER", "position", -1, 1, 0,
     "the joystick's X axis, centre at nothing (the manual reads 1.986 V at the centre, 3.929 V pushed up and "
     "0.076 V pushed down, p.20); it bends the pitch of every voice by the bend range and springs back to the "
     "centre"},
    {"bend_range", "BEND RANGE", "semitones", 0, 12, 2,
     "how far the bender at its end moves the pitch: the manual's service check reads +7 semitones and 35 "
     "cents up and -10 semitones and 35 cents down at the maximum bend intensity (p.20); the model holds no "
     "such value, so the engine's span is up to an octave and a default of two semitones"},
    {"kb_octave", "KEYBOARD OCTAVE", "positions", 0, 2, 1,
     "positions (0, -1; 1, 0; 2, +1): the keys sound an octave lower, as struck, or an octave higher; a key "
     "out of the instrument's range is folded into it first (the pitch range 24H to 54H, notes 36 to 84, and "
     "other values are transposed to the nearest octave, pp.14, 15)"},
    {"hold", "HOLD", "positions", 0, 1, 0,
     "the keys stay down when they are let go (1) until the hold is let go itself (HOLD key, pp.20, 21)"},
    {"width", "STEREO WIDTH", "0 to 1", 0, 1, 0.5,
     "how far apart the chorus's two sides are: nothing is one side twice (mono), one half leaves them as the "
     "chorus makes them, one doubles the difference; the manual's L and R headphone outputs (p.5) are the two "
     "sides, the width law is the engine's own"},
    {"detune", "DETUNE", "positions", 0, 3, 0,
     "positions (0, off; 1, light; 2, medium; 3, wide): the detune circuit lowers the upper group's clock by "
     "thinning out its pulses (two control bits, p.18), 0, 7, 14 or 28 cents; the manual states the circuit "
     "and its two bits and not the amount of a step, which is the engine's own"},
    {"mg_rate", "MODULATION RATE", "Hz", 0.1, 20, 5,
     "the modulation generator's rate, 0.1 to 20 Hz; the model lists its frequency range among its unknowns "
     "(pp.13, 17)"},
    {"mg_dco", "MODULATION TO PITCH", "steps", 0, 15, 0,
     "the modulation generator's intensity to the oscillators, a four-bit step 0 to 15 (the joystick's +Y, "
     "pp.14, 15): at fifteen the pitch swings a semitone either way, the size of a step the engine's own"},
    {"mg_vcf", "MODULATION TO FILTER", "steps", 0, 15, 0,
     "the modulation generator's intensity to the filter, a four-bit step 0 to 15 (the joystick's -Y, pp.14, "
     "15, 18): at fifteen the cutoff swings two octaves either way, the size of a step the engine's own"},
    {"chorus_on", "CHORUS ON", "positions", 0, 1, 1,
     "the chorus is in the signal path (1) or out of it (0): the bit of the second control latch that "
     "switches the chorus on and off (p.18)"},
    {"chorus_rate", "CHORUS RATE", "Hz", 0.1, 5, 0.8,
     "the rate of the sweep of the chorus's clock, which the manual builds from a triangle wave turned into a "
     "sawtooth for a more natural chorus (p.18); the rate is among the unknowns (pp.5, 13, 18), so it is the "
     "engine's own"},
    {"chorus_depth", "CHORUS DEPTH", "0 to 1", 0, 1, 0.5,
     "how far the sweep moves the chorus's delay: the depth is among the unknowns (pp.5, 13, 18), so it is "
     "the engine's own"},
    {"noise_level", "NOISE LEVEL", "0 to 1", 0, 1, 0,
     "the noise generator's level through its own VCA (p.18, controlled at the VCA LIN IN pin): the manual's "
     "service setting is a noise level of 20 percent, 0.3 V peak to peak (program 11, p.20); the range is the "
     "engine's own"},
    {"dco1_octave", "DCO 1 OCTAVE", "positions", 0, 3, 1,
     "positions (0, an octave below the key as struck; 1, as struck; 2, an octave above; 3, two octaves "
     "above): the switch transposes the lower group, its four feet together, by octaves. The manual names the "
     "tone generator's four feet, 16', 8', 4' and 2' (p.29), and lists the DCO octave range among its "
     "unknowns (pp.13, 29): it states no octave switch, so the positions, their reach and the drawing's "
     "labels (-1, 0, +1, +2) are the engine's own. The four feet an octave apart are the manual's; which foot "
     "takes which weight is not stated, and the engine gives the weight of one to the group's lowest foot, "
     "which sounds the key's own pitch at position 1"},
    {"dco1_wave", "DCO 1 WAVE", "positions", 0, 1, 0,
     "positions (0, addition; 1, division): the lower group's waveform, the sum of the feet in the ratio "
     "1=1=1=1, or in the ratio 1=1/2=1/4=1/8, whose partials fall as 1/n (p.18)"},
    {"dco1_level", "DCO 1 LEVEL", "0 to 1", 0, 1, 0.8,
     "the lower group's level through the first of the VCA's three amplifiers (LEVEL1, p.18)"},
    {"dco2_octave", "DCO 2 OCTAVE", "positions", 0, 3, 1,
     "positions (0, an octave below the key as struck; 1, as struck; 2, an octave above; 3, two octaves "
     "above): the switch transposes the upper group, its four feet together, by octaves. The manual names the "
     "tone generator's four feet, 16', 8', 4' and 2' (p.29), and lists the DCO octave range among its "
     "unknowns (pp.13, 29): it states no octave switch, so the positions, their reach and the drawing's "
     "labels (-1, 0, +1, +2) are the engine's own. The four feet an octave apart are the manual's; which foot "
     "takes which weight is not stated, and the engine gives the weight of one to the group's lowest foot, "
     "which sounds the key's own pitch at position 1"},
    {"dco2_wave", "DCO 2 WAVE", "positions", 0, 1, 0,
     "positions (0, addition; 1, division): the upper group's waveform, the sum of the feet in the ratio "
     "1=1=1=1, or in the ratio 1=1/2=1/4=1/8, whose partials fall as 1/n (p.18)"},
    {"dco2_level", "DCO 2 LEVEL", "0 to 1", 0, 1, 0.8,
     "the upper group's level through the second of the VCA's three amplifiers (LEVEL2, p.18)"},
});
static_assert(kTwinPanelRows.size() == kTwinPanelRowCount);

// One generator's rows; the generator's head goes before each name and label.
constexpr auto kTwinEnvelopeRows = std::to_array<ControlRow>({
    {"attack", "ATTACK", "s", 0.001, 10, 0.01,
     "the time to rise from nothing to the peak, in a straight line"},
    {"decay", "DECAY", "s", 0.001, 10, 0.4,
     "the time to fall from the peak to the breakpoint, in a straight line"},
    {"break", "BREAKPOINT", "0 to 1", 0, 1, 0,
     "the level the decay falls to, as a fraction of the way from the sustain up to the peak: at nothing it "
     "is the sustain, so the envelope is an ADSR"},
    {"slope", "SLOPE", "s", 0.001, 10, 0.3,
     "the time to fall from the breakpoint on to the sustain, in a straight line"},
    {"sustain", "SUSTAIN", "0 to 1", 0, 1, 0.7, "the level the envelope settles at while the key is held"},
    {"release", "RELEASE", "s", 0.001, 10, 0.3,
     "the time to fall from the level it had when the key went up to nothing, in a straight line: the same "
     "time whether the key went up at the peak or at the sustain"},
});
static_assert(kTwinEnvelopeRows.size() == kTwinEnvelopeRowCount);

constexpr std::array<RowInstance, kTwinGeneratorCount> kTwinGenerators{{
    {"deg1_", "DEG1 ",
     "the lower group's amplitude (the engine's reading: the model says the three envelopes serve the "
     "oscillators, the filter and the noise, and the IR joins only an input to DEG1)"},
    {"deg2_", "DEG2 ",
     "the upper group's amplitude (the engine's reading: the model says the three envelopes serve the "
     "oscillators, the filter and the noise, and the IR joins only an input to DEG2)"},
    {"deg3_", "DEG3 ",
     "the filter's cutoff, by the EG intensity (the net the IR draws from DEG3 to the CV circuit and the "
     "filter's log input, p.18)"},
}};

constexpr std::string_view kTwinEnvelopeTail =
    "; the model names the stage (attack, decay, breakpoint, slope, sustain, release: pp.13, 29) and lists the "
    "time and level ranges among its unknowns";

constexpr auto kTwinFilterRows = std::to_array<ControlRow>({
    {"cutoff", "FILTER CUTOFF", "Hz", 20, 20000, 20000,
     "the cutoff of the one 24 dB per octave low-pass in the VCA and VCF chip (IC1, p.18): 20 Hz to 20 kHz, "
     "the span the drawing prints; the model lists the range in hertz among its unknowns (pp.13, 18, 21)"},
    {"resonance", "FILTER RESONANCE", "0 to 1", 0, 1, 0,
     "how much of the filter's output is fed back to its input; it does not oscillate at the top, the "
     "manual's service check being to confirm no oscillation at the resonance program (p.21)"},
    {"eg_int", "EG INTENSITY", "0 to 1", 0, 1, 0,
     "how far the third envelope moves the cutoff, the EG INT input of the filter's log control (p.18): five "
     "octaves up at one"},
    {"kbd_track", "KEYBOARD TRACK", "0 to 1", 0, 1, 0.5,
     "how far the cutoff follows the key struck last, the KBD TRACK input of the filter's log control (p.18): "
     "at one an octave of cutoff for each octave of pitch above or below middle C"},
    {"vcf_slope", "FILTER SLOPE", "positions", 0, 1, 1,
     "positions (0, -12 dB/oct; 1, -24 dB/oct): the two outputs of the filter chip (the NJM2069, p.30), taken "
     "after two poles or four"},
});
static_assert(kTwinFilterRows.size() == kTwinFilterRowCount);

constexpr auto kTwinEffectRows = std::to_array<ControlRow>({
    {"reverb_on", "REVERB ON", "positions", 0, 1, 1,
     "the reverb is in the digital section (1) or out of it (0)"},
    {"reverb_level", "REVERB LEVEL", "0 to 1", 0, 1, 0,
     "how much of the reverb's tail is in the digital section"},
    {"delay_on", "DELAY ON", "positions", 0, 1, 1, "the delay is in the digital section (1) or out of it (0)"},
    {"delay_level", "DELAY LEVEL", "0 to 1", 0, 1, 0,
     "how much of the delay's repeats are in the digital section"},
    {"delay_time", "DELAY TIME", "s", 0.01, 1, 0.24,
     "the time between a sound and its repeat; the panel's digital display reads it in milliseconds"},
    {"delay_feedback", "DELAY FEEDBACK", "0 to 0.95", 0, 0.95, 0.25,
     "how much of each repeat comes round again"},
    {"fx_mix", "EFFECT MIX", "0 to 1", 0, 1, 0.5,
     "how much of the digital section is in the output: nothing is the sound as the chorus makes it, one half "
     "adds the digital section as it stands, one adds it twice over"},
});
static_assert(kTwinEffectRows.size() == kTwinEffectRowCount);

static_assert(rows_in_order(kTwinPanelRows) && rows_in_order(kTwinEnvelopeRows) &&
              rows_in_order(kTwinFilterRows) && rows_in_order(kTwinEffectRows));

constexpr auto kTwinPanelNames = row_names(kTwinPanelRows);
constexpr auto kTwinEnvelopeFields = row_names(kTwinEnvelopeRows);
constexpr auto kTwinFilterNames = row_names(kTwinFilterRows);
constexpr auto kTwinEffectNames = row_names(kTwinEffectRows);

// A control whose span rests on a function the manual states: both of its
// keys must find figures, or the span is the engine's.
struct TwinStatedFunction {
  std::string_view name;
  std::span<const std::string_view> keys;
  std::string_view description;
  bool reads_resolution = false;  // the figure's bit count sets the top step
};

constexpr auto kTwinWaveKeys = std::to_array<std::string_view>({"addition waveform ratio", "division waveform ratio"});
constexpr auto kTwinSlopeKeys = std::to_array<std::string_view>({"selectable output slope"});
constexpr auto kTwinResolutionKeys = std::to_array<std::string_view>({"modulation resolution"});
constexpr std::string_view kTwinWaveDescription = "the two waveforms the waveform synthesis circuit makes";
constexpr std::string_view kTwinResolutionDescription = "the joystick's modulation resolution";

constexpr auto kTwinStatedFunctions = std::to_array<TwinStatedFunction>({
    {"dco1_wave", kTwinWaveKeys, kTwinWaveDescription},
    {"dco2_wave", kTwinWaveKeys, kTwinWaveDescription},
    {"vcf_slope", kTwinSlopeKeys, "the two outputs of the VCA and VCF chip"},
    {"mg_dco", kTwinResolutionKeys, kTwinResolutionDescription, true},
    {"mg_vcf", kTwinResolutionKeys, kTwinResolutionDescription, true},
});

// A control the engine spans on its own but builds with a figure the manual
// states.
struct TwinMadeWith {
  std::string_view name;
  std::string_view key;
};

constexpr auto kTwinMadeWith = std::to_array<TwinMadeWith>({
    {"noise_level", "noise level"},
    {"dco1_octave", "foot outputs"},
    {"dco2_octave", "foot outputs"},
    {"kb_octave", "midi pitch range"},
    {"split_point", "keyboard key count"},
    {"key_mode", "polyphonic organization"},
});

// A resolution of 1 to 8 bits, rounded to whole bits, sets the top step.
constexpr double kTwinFewestBits = 1;
constexpr double kTwinMostBits = 8;

// Every page the figures cite, once each, ascending.
PageList twin_pages(std::span<const StatedFigure* const> found) {
  PageList pages;
  for (const StatedFigure* figure : found) pages.insert(pages.end(), figure->pages.begin(), figure->pages.end());
  std::ranges::sort(pages);
  pages.erase(std::ranges::unique(pages).begin(), pages.end());
  return pages;
}

std::string twin_figures_text(std::span<const StatedFigure* const> found, std::string_view between) {
  std::string text;
  for (const StatedFigure* figure : found) {
    if (!text.empty()) text += "; ";
    text += figure->name + std::string(between) + figure->value;
  }
  return text;
}

std::string twin_joined_keys(std::span<const std::string_view> keys) {
  std::string text;
  for (const std::string_view key : keys) {
    if (!text.empty()) text += " or ";
    text += key;
  }
  return text;
}

// The first found figure that holds a finite number decides; a count of
// bits outside 1 to 8 leaves the row's top step.
std::optional<double> twin_top_step(std::span<const StatedFigure* const> found) {
  for (const StatedFigure* figure : found) {
    const std::optional<double> bits = first_number(figure->value);
    if (!bits || !std::isfinite(*bits)) continue;
    if (*bits < kTwinFewestBits || *bits > kTwinMostBits) return std::nullopt;
    return std::exp2(std::round(*bits)) - 1;
  }
  return std::nullopt;
}

void twin_read_function(std::span<const StatedFigure> figures, const TwinStatedFunction& rule, const ControlRow& row,
                        Control& c) {
  const std::vector<const StatedFigure*> found = figures_for_all(figures, rule.keys);
  if (found.empty()) {
    c.source = "the manual model states no " + twin_joined_keys(rule.keys) +
               " among its values or behaviours, so the span of " + std::string(row.label) + " is the engine's own";
    return;
  }
  if (rule.reads_resolution) {
    if (const std::optional<double> top = twin_top_step(found)) c.max = *top;
  }
  c.pages = twin_pages(found);
  c.source = "the manual model states " + std::string(rule.description) + ": " + twin_figures_text(found, " = ") +
             " (page(s) " + join_range_data(c.pages) + ")";
  c.note = "the manual's: the model states " + std::string(rule.description) + " (" + twin_figures_text(found, " ") +
           "), so the span of this control is read from it; everything the model does not state about it is the "
           "engine's own; " +
           std::string(row.help);
  c.range_from_manual = true;
}

void twin_cite_made_with(std::span<const StatedFigure> figures, const TwinMadeWith& rule, Control& c) {
  const std::array<std::string_view, 1> keys{rule.key};
  const std::vector<const StatedFigure*> found = figures_for_all(figures, keys);
  if (found.empty()) return;
  const StatedFigure& figure = *found.front();
  c.pages = twin_pages(std::span<const StatedFigure* const>(found).first(1));
  c.source = "the engine's own range; the manual model states " + figure.name + " = " + figure.value +
             " (page(s) " + join_range_data(c.pages) + "), which this control is made with";
}

void twin_control(std::span<const StatedFigure> figures, std::vector<Control>& out, const ControlRow& row) {
  const bool designs_own = std::ranges::find(kTwinDesignsOwn, row.name) != kTwinDesignsOwn.end();
  Control c = Control::make(designs_own ? kTwinDesignLeadIn : kTwinLeadIn, row.name, row.label, row.min, row.max,
                            row.default_value, row.unit, row.help);
  if (const auto rule = std::ranges::find(kTwinStatedFunctions, row.name, &TwinStatedFunction::name);
      rule != kTwinStatedFunctions.end()) {
    twin_read_function(figures, *rule, row, c);
  }
  if (const auto rule = std::ranges::find(kTwinMadeWith, row.name, &TwinMadeWith::name);
      rule != kTwinMadeWith.end()) {
    twin_cite_made_with(figures, *rule, c);
  }
  out.push_back(std::move(c));
}

// The generator's rows: its head before each name and label, and a help
// that says what the generator serves and which stage the row sets.
void twin_envelope_controls(std::span<const StatedFigure> figures, std::vector<Control>& out,
                            const RowInstance& generator) {
  const std::string_view generator_label = generator.label_head.substr(0, generator.label_head.size() - 1);
  for (const ControlRow& field : kTwinEnvelopeRows) {
    const std::string name = std::string(generator.name_head) + std::string(field.name);
    const std::string label = std::string(generator.label_head) + std::string(field.label);
    const std::string help = std::string(generator_label) + " serves " + std::string(generator.phrase) + ": the " +
                             ascii_lower(field.label) + " stage, " + std::string(field.help) +
                             std::string(kTwinEnvelopeTail);
    twin_control(figures, out, {name, label, field.unit, field.min, field.max, field.default_value, help});
  }
}

}  // namespace

std::span<const std::string_view, kTwinPanelRowCount> twin_panel_names() { return kTwinPanelNames; }
std::span<const std::string_view, kTwinFilterRowCount> twin_filter_names() { return kTwinFilterNames; }
std::span<const std::string_view, kTwinEffectRowCount> twin_effect_names() { return kTwinEffectNames; }
std::span<const std::string_view, kTwinEnvelopeRowCount> twin_envelope_fields() { return kTwinEnvelopeFields; }
std::span<const RowInstance, kTwinGeneratorCount> twin_generators() { return kTwinGenerators; }

void twin_controls(std::vector<Control>& controls, std::span<const StatedFigure> figures) {
  // Read from a copy: the figures may belong to the design whose list is edited.
  const std::vector<StatedFigure> stated(figures.begin(), figures.end());
  std::vector<Control> rows;
  rows.reserve(kTwinTableSize);
  for (const ControlRow& row : kTwinPanelRows) twin_control(stated, rows, row);
  for (const RowInstance& generator : kTwinGenerators) twin_envelope_controls(stated, rows, generator);
  for (const ControlRow& row : kTwinFilterRows) twin_control(stated, rows, row);
  for (const ControlRow& row : kTwinEffectRows) twin_control(stated, rows, row);
  place_table(controls, std::move(rows));
}

}  // namespace engine
