#include "engine/src/catalogue/stage_kinds.h"

#include <algorithm>
#include <array>

#include "engine/src/documents/name_helpers.h"

namespace engine {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_alnum(char c) { return is_ascii_digit(c) || is_ascii_upper(c) || is_ascii_lower(c); }

struct KindTexts {
  std::string_view name;
  std::string_view description;
};

constexpr std::array<KindTexts, kStageKindCount> kKindTexts{{
    {"oscillator", "pitch oscillator"},
    {"filter", "four-pole resonant low-pass"},
    {"envelope", "decay envelope"},
    {"lfo", "low-frequency oscillator"},
    {"accent", "accent branch"},
    {"amplifier", "voltage-controlled amplifier"},
    {"vca", "voltage-controlled amplifier"},
    {"mixer", "mixer"},
    {"output", "output stage"},
    {"signal path", "signal path"},
    {"sequencer", "step sequencer"},
    {"clock", "clock divider"},
    {"tempo", "tempo clock"},
    {"tuning", "tuning control"},
    {"gate", "logic gate"},
    {"logic gate", "logic gate"},
    {"schmitt trigger", "schmitt trigger"},
    {"flip flop", "flip flop"},
    {"decoder", "decoder"},
    {"buffer", "buffer"},
    {"analog switch", "analog switch"},
    {"switch select", "switch selector"},
    {"switch scan", "switch scanner"},
    {"switch", "switch"},
    {"pulse timing", "pulse timing"},
    {"waveform", "waveform selector"},
    {"interrupt", "interrupt"},
    {"analogue", "analogue stage"},
    {"control voltage", "control voltage stage"},
    {"control", "control input"},
    {"power", "power supply"},
    {"passive", "passive part"},
    {"inert", "documentary block"},
}};

// The signal stages rank before the rest, in the order a voice passes them.
constexpr std::array<std::uint8_t, kStageKindCount> kStageRank{
    0, 1, 4, 5, 6, 2, 3, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

struct KindWord {
  std::string_view word;
  StageKind kind;
};

// Whole names in slug form.
constexpr std::array<KindWord, 52> kKindSlugs{{
    {"oscillator", StageKind::Oscillator},     {"vco", StageKind::Oscillator},
    {"dco", StageKind::Oscillator},            {"wavegenerator", StageKind::Oscillator},
    {"vcfvca", StageKind::Filter},             {"filter", StageKind::Filter},
    {"vcf", StageKind::Filter},                {"lpf", StageKind::Filter},
    {"envelope", StageKind::Envelope},         {"eg", StageKind::Envelope},
    {"articulator", StageKind::Envelope},      {"contour", StageKind::Envelope},
    {"lfo", StageKind::Lfo},                   {"modulator", StageKind::Lfo},
    {"modulation", StageKind::Lfo},            {"accent", StageKind::Accent},
    {"amplifier", StageKind::Amplifier},       {"vca", StageKind::Vca},
    {"mix", StageKind::Mixer},                 {"mixer", StageKind::Mixer},
    {"output", StageKind::Output},             {"outputmixer", StageKind::Output},
    {"stereooutputmixer", StageKind::Output},  {"signalpath", StageKind::SignalPath},
    {"sequencer", StageKind::Sequencer},       {"clock", StageKind::Clock},
    {"tempo", StageKind::Tempo},               {"tuning", StageKind::Tuning},
    {"gate", StageKind::Gate},                 {"logicgate", StageKind::LogicGate},
    {"schmitt", StageKind::SchmittTrigger},    {"schmitttrigger", StageKind::SchmittTrigger},
    {"flipflop", StageKind::FlipFlop},         {"decoder", StageKind::Decoder},
    {"buffer", StageKind::Buffer},             {"analogswitch", StageKind::AnalogSwitch},
    {"switchselect", StageKind::SwitchSelect}, {"switchscan", StageKind::SwitchScan},
    {"switch", StageKind::Switch},             {"pulsetiming", StageKind::PulseTiming},
    {"waveform", StageKind::Waveform},         {"interrupt", StageKind::Interrupt},
    {"analogue", StageKind::Analogue},         {"analog", StageKind::Analogue},
    {"controlvoltage", StageKind::ControlVoltage}, {"cv", StageKind::ControlVoltage},
    {"control", StageKind::Control},           {"power", StageKind::Power},
    {"resistor", StageKind::Passive},          {"capacitor", StageKind::Passive},
    {"diode", StageKind::Passive},             {"transistor", StageKind::Passive},
}};

// Upper-case words of a name, in priority order: "VCA" before "AMPLIFIER",
// so a name with both counts as a vca.
constexpr std::array<KindWord, 16> kStageWords{{
    {"OSCILLATOR", StageKind::Oscillator}, {"VCO", StageKind::Oscillator},
    {"OSC", StageKind::Oscillator},        {"FILTER", StageKind::Filter},
    {"VCF", StageKind::Filter},            {"VCA", StageKind::Vca},
    {"AMPLIFIER", StageKind::Amplifier},   {"ENVELOPE", StageKind::Envelope},
    {"ENV", StageKind::Envelope},          {"ARTICULATOR", StageKind::Envelope},
    {"CONTOUR", StageKind::Envelope},      {"LFO", StageKind::Lfo},
    {"MODULATION", StageKind::Lfo},        {"MODULATOR", StageKind::Lfo},
    {"MIXER", StageKind::Mixer},           {"OUTPUT", StageKind::Output},
}};

std::size_t stage_rank(StageKind kind) {
  const auto code = static_cast<std::size_t>(kind);
  return code < kStageRank.size() ? kStageRank[code] : code;
}

bool has_word(std::span<const std::string> words, std::string_view word) {
  return std::ranges::find(words, word) != words.end();
}

// ---- modelling notes --------------------------------------------------------

constexpr std::array<std::string_view, 3> kOscillatorNotes{
    "the manual draws the WAVE FORM selector's three glyphs and names none of them; the engine "
    "renders a ramp, a pulse and a triangle for the three positions and names them itself",
    "the manual states the VCO output as a ramp between 12 V and 5.5 V; the engine renders a "
    "unit-amplitude ramp and does not model the voltage levels",
    "the engine's oscillator is not band-limited; a rendered note carries harmonics up to the "
    "Nyquist frequency"};
constexpr std::array<std::string_view, 2> kFilterNotes{
    "the manual draws the VCF as a transistor ladder and an amplifier but does not give the "
    "ladder's transfer function, so the engine uses a four-pole state-variable low-pass, not the "
    "ladder",
    "the manual states no cutoff frequency range and no resonance law; the engine's cutoff range "
    "and its resonance depth are the engine's own and are labelled as modelled in the parameter "
    "surface"};
constexpr std::array<std::string_view, 2> kEnvelopeNotes{
    "the manual states the decay curve's end points (100% and 10%) and the two decay times but no "
    "attack time; the engine ramps the attack over the manual's stated 9 ms gate pulse width and "
    "says so",
    "the engine's envelope is a single decay stage; the manual's envelope circuit's transistor and "
    "diode network is not modelled"};
constexpr std::array<std::string_view, 2> kLfoNotes{
    "the manual states the modulation section's rate range and its sinusoidal waveshape and no "
    "depth; the engine renders a sine at the stated rate and moves the pitch by up to half a "
    "semitone at full depth, a depth that is the engine's own and is labelled as modelled",
    "the manual's modulation also reaches the filter and is delayed after a key; the engine moves "
    "the pitch only and does not model the delay"};
constexpr std::array<std::string_view, 1> kAccentNotes{
    "the manual states that an accent path exists and gives the accent control's resistance, but "
    "states no accent depth; the depth the engine applies is the engine's own and is labelled as "
    "modelled"};
constexpr std::array<std::string_view, 1> kAmplifierNotes{
    "the manual draws the VCA as a variable-gain amplifier controlled by the envelope generator; "
    "the engine uses a linear gain and does not model the amplifier's transfer curve"};
constexpr std::array<std::string_view, 2> kSequencerNotes{
    "the manual describes the sequencer as a microprocessor reading a pattern memory; the engine "
    "renders a step clock with the manual's step count, tempo range and per-step attributes and "
    "does not simulate the processor",
    "the manual states the number of steps per measure as a range; the engine renders the top of "
    "that range unless it is told otherwise"};
constexpr std::array<std::string_view, 1> kClockNotes{
    "the manual describes the clock as a divider chain driven by a panel oscillator; the engine "
    "renders a divider's output rate and does not model the oscillator or the dividers"};
constexpr std::array<std::string_view, 1> kPassiveNotes{
    "the manual prints the part and its value; the engine instantiates the part as a structural "
    "element of the netlist and does not simulate the surrounding analogue network, because the "
    "manual gives no transfer function for it"};
constexpr std::array<std::string_view, 1> kInertNotes{
    "the manual prints this as a drawing, a parts list, a diagnosis or a correction; it carries no "
    "signal and the engine instantiates it as a documentary block"};
constexpr std::array<std::string_view, 1> kStructuralNotes{
    "the manual draws this block; the engine instantiates it as a structural element of the "
    "netlist and does not simulate its internals"};

}  // namespace

std::string_view stage_kind_name(StageKind kind) {
  const auto code = static_cast<std::size_t>(kind);
  return code < kKindTexts.size() ? kKindTexts[code].name : std::string_view("none");
}

std::string_view stage_kind_description(StageKind kind) {
  const auto code = static_cast<std::size_t>(kind);
  return code < kKindTexts.size() ? kKindTexts[code].description : std::string_view("none");
}

bool stage_kind_before(StageKind a, StageKind b) { return stage_rank(a) < stage_rank(b); }

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  char previous = '\0';
  for (const char c : text) {
    if (!is_ascii_alnum(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      previous = c;
      continue;
    }
    if (is_ascii_upper(c) && (is_ascii_lower(previous) || is_ascii_digit(previous)) && !word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
    word.push_back(is_ascii_lower(c) ? static_cast<char>(c - 'a' + 'A') : c);
    previous = c;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::optional<StageKind> stage_word_kind(std::string_view text) {
  const std::vector<std::string> words = split_words(text);
  for (const KindWord& row : kStageWords) {
    if (has_word(words, row.word)) return row.kind;
  }
  return std::nullopt;
}

std::optional<StageKind> stage_kind_of(std::string_view name, std::span<const StageKind> allowed) {
  const std::vector<std::string> words = split_words(name);
  std::optional<StageKind> first;
  bool several = false;
  for (const KindWord& row : kStageWords) {
    if (!has_word(words, row.word)) continue;
    if (!first) {
      first = row.kind;
    } else if (row.kind != *first) {
      several = true;
    }
  }
  if (!first) return std::nullopt;
  if (std::ranges::find(allowed, *first) != allowed.end()) return first;
  return several ? std::nullopt : first;
}

std::vector<StageKind> stage_kinds(std::span<const std::string> names) {
  std::vector<StageKind> kinds;
  for (const std::string& name : names) {
    const std::string slug = slugify(name);
    for (const KindWord& row : kKindSlugs) {
      if (row.word != slug) continue;
      if (std::ranges::find(kinds, row.kind) == kinds.end()) kinds.push_back(row.kind);
      break;
    }
  }
  std::ranges::stable_sort(kinds, stage_kind_before);
  return kinds;
}

bool classify_helper_block(std::string_view slug) {
  static constexpr std::array<std::string_view, 21> kHelperWords{
      "mux",     "dmux",      "multiplexer", "sub",       "divider",  "resonator",
      "clock",   "timer",     "integrator",  "latch",     "memory",   "decoder",
      "converter", "dac",     "adc",         "cpu",       "trimmer",  "testpoint",
      "adjust",  "sampleandhold", "part"};
  return std::ranges::find(kHelperWords, slug) != kHelperWords.end();
}

std::span<const std::string_view> block_modelling_notes(StageKind kind) {
  switch (kind) {
    case StageKind::Oscillator: return kOscillatorNotes;
    case StageKind::Filter: return kFilterNotes;
    case StageKind::Envelope: return kEnvelopeNotes;
    case StageKind::Lfo: return kLfoNotes;
    case StageKind::Accent: return kAccentNotes;
    case StageKind::Amplifier:
    case StageKind::Vca: return kAmplifierNotes;
    case StageKind::Sequencer: return kSequencerNotes;
    case StageKind::Clock: return kClockNotes;
    case StageKind::Passive: return kPassiveNotes;
    case StageKind::Inert: return kInertNotes;
    default: return kStructuralNotes;
  }
}

}  // namespace engine
