#include "engine/src/controls/norb44_controls.h"
#include "engine/src/controls/norb44_route_destinations.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/controls/norb44_rows.h"
#include "engine/src/controls/switched_off_controls.h"

namespace engine {
namespace norb44 {
namespace {

constexpr std::string_view kProvenance =
    "the engine's own: the Norb44 is an original design with no service manual, so this "
    "control's range and starting value are modelled";

struct VoiceRow {
  std::string_view name;   // without the part's "a_"/"b_"
  std::string_view label;  // without "PART A "
  std::string_view unit;
  double min;
  double max;
  double default_value;
  std::string_view help;
};

// Part A's starting wave is SUPERSAW; part B's, set apart from it, is SAW.
constexpr double kPartAOsc1Wave = 6.0;
constexpr double kPartBOsc1Wave = 0.0;

constexpr std::array<VoiceRow, 44> kPartRows{{
    {"osc1_wave", "OSC1 WAVE", "positions", 0, 6, kPartAOsc1Wave,
     "positions (0, SAW; 1, PULSE; 2, SQUARE; 3, TRIANGLE; 4, SINE; 5, NOISE; 6, SUPERSAW); "
     "oscillator 1 of the part, seven waves in order"},
    {"osc1_coarse", "OSC1 COARSE", "st", -24, 24, 0, "oscillator 1 transposed in semitones, a whole number"},
    {"osc1_fine", "OSC1 FINE", "ct", -50, 50, 0, "oscillator 1 detuned in cents"},
    {"osc1_pw", "OSC1 PULSE WIDTH", "", 0.05, 0.95, 0.5, "the pulse width of the PULSE wave (0.05 to 0.95 of the cycle)"},
    {"osc1_ss_detune", "SUPERSAW DETUNE", "", 0, 1, 0.4,
     "how far apart the twelve saws of SUPERSAW are tuned: at nothing they are one saw, at one the "
     "outermost are 45 cents away"},
    {"osc1_ss_spread", "SUPERSAW SPREAD", "", 0, 1, 0.7,
     "how far the twelve saws of SUPERSAW are spread across the stereo field: nothing is centre, one "
     "is the outermost saws hard left and right"},
    {"osc2_wave", "OSC2 WAVE", "positions", 0, 4, 0,
     "positions (0, SAW; 1, SQUARE; 2, TRIANGLE; 3, SINE; 4, NOISE); oscillator 2 of the part, five "
     "waves in order"},
    {"osc2_coarse", "OSC2 COARSE", "st", -24, 24, 0, "oscillator 2 transposed in semitones, a whole number"},
    {"osc2_fine", "OSC2 FINE", "ct", -50, 50, 6, "oscillator 2 detuned in cents"},
    {"osc2_link", "OSC2 LINK", "positions", 0, 3, 0,
     "positions (0, OFF; 1, SYNC; 2, RING; 3, FM); how oscillator 2 meets oscillator 1: OFF, SYNC "
     "(oscillator 2 restarts with oscillator 1), RING (the two multiplied) or FM (oscillator 2 bends "
     "oscillator 1)"},
    {"osc2_depth", "OSC2 LINK DEPTH", "", 0, 1, 0.3,
     "how much of the link: the ring modulator blend or the FM depth (it does nothing for OFF and SYNC)"},
    {"mix_osc1", "OSC1 LEVEL", "", 0, 1, 0.8, "oscillator 1's level into the mixer"},
    {"mix_osc2", "OSC2 LEVEL", "", 0, 1, 0.5, "oscillator 2's level into the mixer"},
    {"mix_noise", "NOISE LEVEL", "", 0, 1, 0, "the noise's level into the mixer"},
    {"f_type", "FILTER TYPE", "positions", 0, 20, 0,
     "positions (0, LP; 1, BP; 2, HP; 3, Ladder; 4, Cascade; 5, Diode; 6, Sallen-Key; 7, Morph SVF; "
     "8, OTA; 9, Low-pass; 10, High-pass; 11, Band-pass; 12, Notch; 13, Peak; 14, All-pass; 15, Comb; "
     "16, Formant; 17, Phaser; 18, Flanger; 19, Drawn; 20, Resonator); the filter sections' response: "
     "low-pass (0), band-pass (1) or high-pass (2)"},
    {"f_slope", "FILTER SLOPE", "positions", 0, 1, 1,
     "positions (0, 2 POLE; 1, 4 POLE); two poles (0) or four poles (1): the filter is one "
     "state-variable stage or two in series"},
    {"f_cutoff", "CUTOFF", "Hz", 20, 20000, 2400,
     "the cutoff of both filter sections before the offsets, in hertz, 20 to 20000"},
    {"f_res", "RESONANCE", "", 0, 1, 0.2, "the resonance of both filter sections before the offsets"},
    {"f_env", "FILTER ENV AMOUNT", "", -1, 1, 0.4,
     "how far the filter envelope moves the cutoff, up to five octaves at one (below nothing it closes "
     "the filter)"},
    {"f_key", "FILTER KEY TRACK", "", 0, 1, 0.5,
     "how much of the key follows the cutoff: nothing leaves it where the knob says, one moves it an "
     "octave an octave"},
    {"f_l_cut", "LEFT CUTOFF OFFSET", "oct", -2, 2, 0,
     "the LEFT filter section's cutoff offset in octaves from the knob: the binaural spread"},
    {"f_r_cut", "RIGHT CUTOFF OFFSET", "oct", -2, 2, 0,
     "the RIGHT filter section's cutoff offset in octaves from the knob: the binaural spread"},
    {"f_l_res", "LEFT RESONANCE OFFSET", "", -0.5, 0.5, 0, "the LEFT filter section's resonance offset from the knob"},
    {"f_r_res", "RIGHT RESONANCE OFFSET", "", -0.5, 0.5, 0, "the RIGHT filter section's resonance offset from the knob"},
    {"fenv_a", "FILTER ENV ATTACK", "s", 0.001, 10, 0.01, "the filter envelope's attack time in seconds, 1 ms to 10 s"},
    {"fenv_d", "FILTER ENV DECAY", "s", 0.001, 10, 0.4, "the filter envelope's decay time in seconds, 1 ms to 10 s"},
    {"fenv_s", "FILTER ENV SUSTAIN", "", 0, 1, 0.3, "the filter envelope's sustain level"},
    {"fenv_r", "FILTER ENV RELEASE", "s", 0.001, 10, 0.3, "the filter envelope's release time in seconds, 1 ms to 10 s"},
    {"aenv_a", "AMP ENV ATTACK", "s", 0.001, 10, 0.01, "the amplifier envelope's attack time in seconds, 1 ms to 10 s"},
    {"aenv_d", "AMP ENV DECAY", "s", 0.001, 10, 0.4, "the amplifier envelope's decay time in seconds, 1 ms to 10 s"},
    {"aenv_s", "AMP ENV SUSTAIN", "", 0, 1, 0.6, "the amplifier envelope's sustain level"},
    {"aenv_r", "AMP ENV RELEASE", "s", 0.001, 10, 0.3, "the amplifier envelope's release time in seconds, 1 ms to 10 s"},
    {"lfo_rate", "LFO RATE", "Hz", 0.05, 30, 5, "the part's LFO rate in hertz"},
    {"lfo_wave", "LFO WAVE", "positions", 0, 4, 0,
     "positions (0, SINE; 1, TRIANGLE; 2, SAW; 3, SQUARE; 4, S&H); the part's LFO wave: sine, "
     "triangle, sawtooth, square or sample and hold"},
    {"lfo_pitch", "LFO TO PITCH", "", 0, 1, 0, "how far the LFO moves the pitch: up to two semitones either way at one"},
    {"lfo_filter", "LFO TO FILTER", "", 0, 1, 0, "how far the LFO moves the cutoff: up to two octaves either way at one"},
    {"lfo_amp", "LFO TO AMP", "", 0, 1, 0, "how far the LFO swells and dips the level: up to a half at one"},
    {"level", "PART LEVEL", "", 0, 1, 0.8, "the part's level into the output"},
    {"pan", "PART PAN", "", -1, 1, 0, "the part's place in the stereo field, centre at nothing"},
    {"mute", "MUTE", "positions", 0, 1, 0,
     "positions (0, OFF; 1, ON); the console strip's MUTE key: the part and its three sends fall silent"},
    {"solo", "SOLO", "positions", 0, 1, 0,
     "positions (0, OFF; 1, ON); the console strip's SOLO key: while any part is soloed, only the "
     "soloed parts sound (their sends with them)"},
    {"send_dist", "SEND DISTORTION", "", 0, 1, 0,
     "the console strip's send to the distortion, taken after the part's level, pan and balance "
     "(post-fader)"},
    {"send_spring", "SEND SPRING", "", 0, 1, 0, "the console strip's send to the spring tank, post-fader"},
    {"send_delay", "SEND DELAY", "", 0, 1, 0, "the console strip's send to the delay, post-fader"},
}};

constexpr std::array<VoiceRow, 27> kSharedRows{{
    {"mode", "MODE", "positions", 0, 2, 1,
     "positions (0, SINGLE; 1, DUAL; 2, SPLIT); the keyboard routing: SINGLE (part A on every key), "
     "DUAL (part A and part B on every key, two voices of the sixteen) or SPLIT (keys below the split "
     "point play part B, from it up part A)"},
    {"split", "SPLIT POINT", "note", 36, 96, 60,
     "the MIDI note SPLIT mode divides the keyboard at: keys below it play part B"},
    {"balance", "PART A/B BALANCE", "", -1, 1, 0,
     "the balance of part A (negative) against part B (positive): at the middle both are at full"},
    {"part_detune", "DUAL PART DETUNE", "ct", 0, 50, 8,
     "DUAL mode: how far part B's voice is detuned from part A's, in cents"},
    {"master", "MASTER", "", 0, 1, 0.8, "the output level of the whole instrument"},
    {"g_f_type", "MASTER FILTER TYPE", "positions", 0, 2, 0,
     "positions (0, LP; 1, BP; 2, HP); the master filter's response: low-pass (0), band-pass (1) or "
     "high-pass (2); a state-variable section a side"},
    {"g_f_cutoff", "MASTER FILTER CUTOFF", "Hz", 60, 18000, 18000,
     "the master filter's cutoff in hertz, 60 to 18000; a low-pass fades in over the top octave (at "
     "18000 it passes the mix straight, at 9000 it is all filter), so the top of the travel never jumps"},
    {"g_f_res", "MASTER FILTER RESONANCE", "", 0, 1, 0,
     "the master filter's resonance: Q 0.707 at nothing to 4 at one (calmer than the parts' 10: it "
     "filters the whole mix)"},
    {"g_f_spread", "MASTER FILTER SPREAD", "oct", 0, 1, 0,
     "the master filter's binaural spread, 0 to 1 octave: the left ear's cutoff rises by it and the "
     "right ear's falls by it"},
    {"g_fenv_a", "MASTER FILTER ENV ATTACK", "s", 0.001, 10, 0.01,
     "the master filter envelope's attack in seconds, 1 ms to 10 s: it starts on every new key, from "
     "where it stands"},
    {"g_fenv_d", "MASTER FILTER ENV DECAY", "s", 0.001, 10, 0.5,
     "the master filter envelope's decay in seconds, 1 ms to 10 s"},
    {"g_fenv_s", "MASTER FILTER ENV SUSTAIN", "", 0, 1, 0.5,
     "the master filter envelope's sustain level, held while any key is down"},
    {"g_fenv_r", "MASTER FILTER ENV RELEASE", "s", 0.001, 10, 0.5,
     "the master filter envelope's release in seconds, 1 ms to 10 s, once the last key lifts"},
    {"g_fenv_amt", "MASTER FILTER ENV AMOUNT", "oct", -4, 4, 0,
     "how far the master filter envelope moves the cutoff, -4 to +4 octaves at its peak (below nothing "
     "it closes the filter)"},
    {"g_lfo_rate", "MASTER FILTER LFO RATE", "Hz", 0.05, 30, 2,
     "the master filter LFO's rate in hertz, free-running"},
    {"g_lfo_wave", "MASTER FILTER LFO WAVE", "positions", 0, 4, 0,
     "positions (0, SINE; 1, TRIANGLE; 2, SAW; 3, SQUARE; 4, S&H); the master filter LFO's wave: sine, "
     "triangle, sawtooth, square or sample and hold"},
    {"g_lfo_amt", "MASTER FILTER LFO AMOUNT", "oct", 0, 2, 0,
     "how far the master filter LFO swings the cutoff either way, 0 to 2 octaves"},
    {"fx_dist_drive", "DISTORTION DRIVE", "", 0, 10, 5,
     "the distortion's drive, 0 to 10 on the pedal's dial (the bench's own pedal circuit, "
     "src/fx/jobs/distortion_1)"},
    {"fx_dist_tone", "DISTORTION TONE", "", 0, 10, 5,
     "a tilt across the distortion's two colour controls, 0 to 10: the high one is set to it and the "
     "low one to ten less it, so at five both sit at noon"},
    {"fx_dist_mix", "DISTORTION MIX", "", 0, 1, 0.5,
     "the distortion's return into the master, 0 to 1 (the send effect is all wet)"},
    {"fx_spring_mix", "SPRING MIX", "", 0, 1, 0.5, "the spring tank's return into the master, 0 to 1"},
    {"fx_spring_drive", "SPRING DRIVE", "dB", -6, 24, 6,
     "the spring tank's drive transducer gain in dB, -6 to 24, before its soft saturation"},
    {"fx_spring_pressure", "SPRING PRESSURE", "", 0, 1, 0,
     "the felt damper's pressure on the three springs, 0 to 1: more shortens the tail"},
    {"fx_delay_mix", "DELAY MIX", "", 0, 1, 0.5,
     "the delay's level, 0 to 1 of the dial (its return: the send effect is all echo)"},
    {"fx_delay_time", "DELAY TIME", "", 0, 10, 5,
     "the delay's time, 0 to 10: turning up slows the tape and lengthens the echo (playback head 3)"},
    {"fx_delay_feedback", "DELAY FEEDBACK", "", 0, 10, 3,
     "the delay's feedback, 0 to 10: the repeats grow, and past 8.5 they build into self-oscillation "
     "that the tape saturation holds"},
    {"out_quality", "OUTPUT QUALITY", "positions", 0, 2, 1,
     "positions (0, Draft; 1, Standard; 2, Render); Velmor Pellam's own row out.quality (ported in "
     "Phase 1 of the Pellam port, decoded by Pellam's own decoder): Output quality; Draft is light, "
     "Standard is the default, Render is for bounces; it stays with your project, not the Sound"},
}};

constexpr VoiceRow kVoicesActive{
    "voices_active", "VOICES ACTIVE", "voices", 0, 16, 0,
    "read-only report: how many of the sixteen voices sound now (a key down or a release still "
    "ringing), written by the board each block and laid over the vrel's state when it is read, so a "
    "value set into it is overwritten; it lights the panel's sixteen voice lamps"};

Norb44Row voice_row(const VoiceRow& row) {
  return Norb44Row{std::string(row.name), std::string(row.label), std::string(row.unit),
                   row.min,               row.max,                row.default_value,
                   std::string(row.help)};
}

void append_part_rows(std::vector<Norb44Row>& rows, char part) {
  const std::string name_prefix{part, '_'};
  const std::string label_prefix = std::string("PART ") + static_cast<char>(std::toupper(part)) + " ";
  for (const VoiceRow& row : kPartRows) {
    Norb44Row out = voice_row(row);
    out.name = name_prefix + out.name;
    out.label = label_prefix + out.label;
    if (row.name == "osc1_wave") out.default_value = part == 'a' ? kPartAOsc1Wave : kPartBOsc1Wave;
    rows.push_back(std::move(out));
  }
}

const std::unordered_map<std::string, const pellam::ParamRow*>& pellam_rows_by_name();

// The route rows are built naming the voice destinations only; the Pellam
// destinations, under their Pellam labels, follow once the table stands.
void complete_route_destinations(std::vector<Norb44Row>& rows) {
  std::string pellam;
  const auto& destinations = norb44_route_destinations();
  const auto& by_name = pellam_rows_by_name();
  // Positions 1 to 62 are the two parts' voice controls.
  for (std::size_t position = 63; position < destinations.size(); ++position) {
    const auto found = by_name.find(destinations[position]);
    std::string label = destinations[position];
    if (found != by_name.end()) {
      const pellam::ParamRow& row = *found->second;
      label = row.group.empty() ? row.label : row.group + " " + row.label;
    }
    pellam += "; " + std::to_string(position) + ", " + label;
  }
  for (Norb44Row& row : rows) {
    if (!row.name.starts_with("route_") || !row.name.ends_with("_dst")) continue;
    const std::size_t end = row.help.find("); ");
    if (end == std::string::npos) continue;
    row.help.insert(end, pellam);
  }
}

std::vector<Norb44Row> build_rows() {
  std::vector<Norb44Row> rows;
  rows.reserve(kNorb44RowCount);
  append_part_rows(rows, 'a');
  append_part_rows(rows, 'b');
  for (const VoiceRow& row : kSharedRows) rows.push_back(voice_row(row));
  append_layer_rows(rows);
  append_effect_rows(rows);
  rows.push_back(voice_row(kVoicesActive));
  complete_route_destinations(rows);
  return rows;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Pellam rows by control name ("a.s1.lvl" is found as "a_s1_lvl").
const std::unordered_map<std::string, const pellam::ParamRow*>& pellam_rows_by_name() {
  static const std::unordered_map<std::string, const pellam::ParamRow*> kByName = [] {
    std::unordered_map<std::string, const pellam::ParamRow*> map;
    for (const pellam::ParamRow& row : pellam::param_table()) {
      std::string name = row.key;
      std::replace(name.begin(), name.end(), '.', '_');
      map.emplace(std::move(name), &row);
    }
    return map;
  }();
  return kByName;
}

const pellam::ParamRow* find_pellam_row(std::string_view name) {
  const auto& map = pellam_rows_by_name();
  const auto it = map.find(std::string(name));
  return it == map.end() ? nullptr : it->second;
}

std::string_view without_full_stop(std::string_view text) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

std::string part_label_prefix(std::string_view name) {
  if (name.starts_with("a_")) return "PART A ";
  if (name.starts_with("b_")) return "PART B ";
  return {};
}

std::string pellam_positions(const PellamRowSpec& spec, const pellam::ParamRow* pellam) {
  if (spec.positions != "@") return std::string(spec.positions);
  std::string list;
  if (pellam == nullptr) return list;
  for (std::size_t i = 0; i < pellam->choices.size(); ++i) {
    if (i > 0) list += "; ";
    list += std::to_string(i) + ", " + std::string(pellam->choices[i]);
  }
  return list;
}

Norb44Row pellam_row_with(const PellamRowSpec& spec, std::string_view phase,
                          std::string_view wording, std::string_view ending) {
  const pellam::ParamRow* pellam = find_pellam_row(spec.name);
  // A Pellam label reads "<section> <label>", such as "A Source 1 level".
  std::string pellam_label;
  std::string key;
  if (pellam != nullptr) {
    pellam_label = pellam->group.empty() ? pellam->label : pellam->group + " " + pellam->label;
    key = pellam->key;
  } else {
    key = std::string(spec.name);
    std::replace(key.begin(), key.end(), '_', '.');
  }
  Norb44Row row;
  row.name = std::string(spec.name);
  row.label = part_label_prefix(spec.name) + upper(pellam_label.empty() ? spec.name : pellam_label);
  row.unit = std::string(spec.unit);
  row.min = spec.min;
  row.max = spec.max;
  row.default_value = spec.default_value;
  row.help = positions_prefix(pellam_positions(spec, pellam));
  row.help += "Velmor Pellam's own row " + key + " (ported in Phase " + std::string(phase) +
              " of the Pellam port, decoded by Pellam's own decoder): ";
  if (!wording.empty()) {
    row.help += wording;
  } else {
    row.help += pellam_label;
    if (pellam != nullptr && !pellam->help.empty()) {
      row.help += "; ";
      row.help += without_full_stop(pellam->help);
    }
    if (!ending.empty()) {
      row.help += "; ";
      row.help += ending;
    }
  }
  return row;
}

}  // namespace

std::string instance_name(std::string_view pattern, int instance) {
  std::string out;
  out.reserve(pattern.size() + 2);
  for (char c : pattern) {
    if (c == '#') {
      out += std::to_string(instance);
    } else {
      out += c;
    }
  }
  return out;
}

std::string positions_prefix(std::string_view positions) {
  if (positions.empty()) return {};
  return "positions (" + std::string(positions) + "); ";
}

Norb44Row pellam_row(const PellamRowSpec& spec, std::string_view phase, std::string_view ending) {
  return pellam_row_with(spec, phase, {}, ending);
}

Norb44Row pellam_row_worded(const PellamRowSpec& spec, std::string_view phase,
                            std::string_view wording) {
  return pellam_row_with(spec, phase, wording, {});
}

}  // namespace norb44

std::span<const Norb44Row> norb44_rows() {
  // Built on first use by whichever thread comes first; every design of the
  // process converts the same rows.
  static const std::vector<Norb44Row> kRows = norb44::build_rows();
  return kRows;
}

namespace {

std::vector<Control> convert_norb44_rows(std::uint32_t features) {
  const bool all_filter_types = build_feature_on(features, "filter_types");
  std::vector<Control> controls;
  controls.reserve(kNorb44RowCount);
  for (const Norb44Row& row : norb44_rows()) {
    double max = row.max;
    std::string_view help = row.help;
    if (!all_filter_types && (row.name == "a_f_type" || row.name == "b_f_type")) {
      max = kThreeFilterTypesMax;
      help = kThreeFilterTypesHelp;
    }
    Control control = Control::make(norb44::kProvenance, row.name, row.label, row.min, max,
                                    row.default_value, row.unit, help);
    control.source = "no " + row.label + " found in a manual: the Norb44 has none";
    controls.push_back(std::move(control));
  }
  return controls;
}

}  // namespace

const std::vector<Control>& norb44_row_controls(std::uint32_t features) {
  // The parameter document and every design of the process read the same
  // table. Never freed: a design may still be building on its own thread
  // while the process's statics go.
  struct Converted {
    std::mutex lock;
    std::map<std::uint32_t, std::unique_ptr<const std::vector<Control>>> tables;
  };
  static auto* converted = new Converted;
  const std::lock_guard held(converted->lock);
  auto& table = converted->tables[features];
  if (!table) table = std::make_unique<const std::vector<Control>>(convert_norb44_rows(features));
  return *table;
}

void norb44_controls(std::vector<Control>& controls, std::uint32_t features) {
  const std::vector<Control>& table = norb44_row_controls(features);
  std::unordered_set<std::string_view> names;
  names.reserve(table.size());
  for (const Control& control : table) names.insert(control.name);
  std::erase_if(controls, [&](const Control& control) { return names.contains(control.name); });
  controls.insert(controls.end(), table.begin(), table.end());
}

}  // namespace engine
