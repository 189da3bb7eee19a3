#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/controls/norb44_rows.h"

namespace engine::norb44 {
namespace {

// Pellam ported the layers' sound rows first, then the modulation and voice
// rows, then the racks; each row's help names the step it came in.
constexpr std::string_view kPhaseSound = "1";
constexpr std::string_view kPhaseModulation = "2";
constexpr std::string_view kPhaseRacks = "3";

constexpr std::string_view kRoute = "0, Filters; 1, Direct";
constexpr std::string_view kShapeTypes =
    "0, Off; 1, Sync; 2, Bend; 3, Pulse width; 4, Mirror; 5, Phase distortion; 6, FM; 7, Fold; "
    "8, Drive; 9, Ring; 10, Crush; 11, Filter; 12, Remap";
constexpr std::string_view kShapeSources = "0, S1; 1, S2; 2, S3; 3, Sub; 4, Noise";
// The combiners' first input can also follow a whole layer or the side
// chain; the routes and the second input stop at "Note random".
constexpr std::string_view kModSources =
    "0, None; 1, Amp A; 2, Amp B; 3, Mod 1; 4, Mod 2; 5, Mod 3; 6, Mod 4; 7, LFO 1; 8, LFO 2; "
    "9, LFO 3; 10, LFO 4; 11, LFO 5; 12, LFO 6; 13, LFO 7; 14, LFO 8; 15, Random 1; 16, Random 2; "
    "17, Random 3; 18, Random 4; 19, Combiner 1; 20, Combiner 2; 21, Combiner 3; 22, Combiner 4; "
    "23, Mod lane A; 24, Mod lane B; 25, Macro 1; 26, Macro 2; 27, Macro 3; 28, Macro 4; "
    "29, Macro 5; 30, Macro 6; 31, Macro 7; 32, Macro 8; 33, XY X; 34, XY Y; 35, Velocity; "
    "36, Release velocity; 37, Key; 38, Mod wheel; 39, Pitch bend; 40, Pressure; "
    "41, Poly pressure; 42, MPE Pitch; 43, MPE Slide; 44, MPE Press; 45, Sustain; 46, Expression; "
    "47, Breath; 48, CC A; 49, CC B; 50, CC C; 51, CC D; 52, Voice; 53, Alternate; 54, Unison; "
    "55, Note random";
constexpr std::string_view kCombinerInputA =
    "0, None; 1, Amp A; 2, Amp B; 3, Mod 1; 4, Mod 2; 5, Mod 3; 6, Mod 4; 7, LFO 1; 8, LFO 2; "
    "9, LFO 3; 10, LFO 4; 11, LFO 5; 12, LFO 6; 13, LFO 7; 14, LFO 8; 15, Random 1; 16, Random 2; "
    "17, Random 3; 18, Random 4; 19, Combiner 1; 20, Combiner 2; 21, Combiner 3; 22, Combiner 4; "
    "23, Mod lane A; 24, Mod lane B; 25, Macro 1; 26, Macro 2; 27, Macro 3; 28, Macro 4; "
    "29, Macro 5; 30, Macro 6; 31, Macro 7; 32, Macro 8; 33, XY X; 34, XY Y; 35, Velocity; "
    "36, Release velocity; 37, Key; 38, Mod wheel; 39, Pitch bend; 40, Pressure; "
    "41, Poly pressure; 42, MPE Pitch; 43, MPE Slide; 44, MPE Press; 45, Sustain; 46, Expression; "
    "47, Breath; 48, CC A; 49, CC B; 50, CC C; 51, CC D; 52, Voice; 53, Alternate; 54, Unison; "
    "55, Note random; 56, Layer A; 57, Layer B; 58, Sidechain";
constexpr std::string_view kSlotUnits =
    "0, Empty; 1, EQ 1; 2, EQ 2; 3, Compressor 1; 4, Compressor 2; 5, Multiband 1; 6, Limiter 1; "
    "7, Saturation 1; 8, Saturation 2; 9, Reverb 1; 10, Reverb 2; 11, Delay 1; 12, Delay 2; "
    "13, Distortion 1; 14, Distortion 2; 15, Lo-fi 1; 16, Chorus 1; 17, Ensemble 1; 18, Phaser 1; "
    "19, Flanger 1; 20, Frequency shifter 1; 21, Filter 1; 22, Filter 2; 23, Convolve 1; "
    "24, Utility 1; 25, Utility 2";

// Names without the part's "a_"; '#' is the source's number.
constexpr std::array<PellamRowSpec, 38> kSourceRows{{
    {"s#_engine", "positions", 0, 5, 0, "0, Off; 1, Analogue; 2, Wavetable; 3, Harmonic; 4, Modal; 5, Sample"},
    {"s#_lvl", "%", 0, 1, 0.75, ""},
    {"s#_pan", "%", -1, 1, 0, ""},
    {"s#_oct", "oct", -4, 4, 0, ""},
    {"s#_semi", "st", -12, 12, 0, ""},
    {"s#_fine", "ct", -100, 100, 0, ""},
    {"s#_route", "positions", 0, 1, 0, kRoute},
    {"s#_bal", "%", 0, 1, 0, ""},
    {"s#_uni", "voices", 1, 8, 1, ""},
    {"s#_unimode", "positions", 0, 2, 0, "0, Detune; 1, Chord; 2, Octave"},
    {"s#_detune", "ct", 0, 100, 20, ""},
    {"s#_spread", "%", 0, 1, 0.5, ""},
    {"s#_width", "%", 0, 1, 0, ""},
    {"s#_chord", "positions", 0, 11, 1,
     "0, Fifth; 1, Major; 2, Minor; 3, Sus2; 4, Sus4; 5, Major 7; 6, Minor 7; 7, Dominant 7; "
     "8, Add 9; 9, Minor 9; 10, Diminished; 11, Augmented"},
    {"s#_sh1type", "positions", 0, 12, 0, kShapeTypes},
    {"s#_sh2type", "positions", 0, 12, 0, kShapeTypes},
    {"s#_sh1amt", "%", 0, 1, 0, ""},
    {"s#_sh2amt", "%", 0, 1, 0, ""},
    {"s#_sh1src", "positions", 0, 4, 1, kShapeSources},
    {"s#_sh2src", "positions", 0, 4, 1, kShapeSources},
    {"an#_model", "positions", 0, 2, 0, "0, Single; 1, DCO; 2, Multisaw"},
    {"an#_wave", "%", 0, 1, 0.3333333333333333, ""},
    {"an#_pw", "%", 0.05, 0.5, 0.5, ""},
    {"an#_sublvl", "%", 0, 1, 0, ""},
    {"an#_subshape", "positions", 0, 5, 0,
     "0, Square -1; 1, Pulse -1; 2, Narrow -1; 3, Mixed -1; 4, Square -2; 5, Pulse -2"},
    {"an#_mdetune", "ct", 0, 50, 15, ""},
    {"wt#_pos", "frame", 1, 256, 1, ""},
    {"wt#_interp", "positions", 0, 1, 0, "0, Smooth; 1, Stepped"},
    {"hm#_limit", "partials", 8, 512, 64, ""},
    {"hm#_tilt", "dB/oct", -12, 12, 0, ""},
    {"hm#_morph", "%", 0, 1, 0, ""},
    {"hm#_parity", "%", -1, 1, 0, ""},
    {"md#_type", "positions", 0, 3, 0, "0, String; 1, Beam; 2, Plate; 3, Tube"},
    {"md#_modes", "modes", 8, 128, 32, ""},
    {"md#_decay", "s", 0.01, 20, 1.2, ""},
    {"md#_exc", "positions", 0, 6, 0, "0, Strike; 1, Bow; 2, S1; 3, S2; 4, S3; 5, Sub; 6, Noise"},
    {"md#_bright", "%", 0, 1, 0.5, ""},
    {"md#_damp", "%", 0, 1, 0.3, ""},
}};

// Names without the part's "a_".
constexpr std::array<PellamRowSpec, 30> kPartPellamRows{{
    {"sub_on", "positions", 0, 1, 0, kOffOn},
    {"sub_wave", "positions", 0, 3, 0, "0, Sine; 1, Triangle; 2, Saw; 3, Square"},
    {"sub_oct", "positions", 0, 1, 1, "0, -2; 1, -1"},
    {"sub_lvl", "%", 0, 1, 0.5, ""},
    {"sub_route", "positions", 0, 1, 0, kRoute},
    {"noi_on", "positions", 0, 1, 0, kOffOn},
    {"noi_type", "positions", 0, 4, 0, "0, White; 1, Pink; 2, Brown; 3, Crackle; 4, Recorded"},
    {"noi_lvl", "%", 0, 1, 0.25, ""},
    {"noi_route", "positions", 0, 1, 0, kRoute},
    {"drv_amt", "dB", 0, 24, 0, ""},
    {"hp_cut", "Hz", 0, 2000, 0, ""},
    {"fb_amt", "%", 0, 1, 0, ""},
    {"fb_tone", "%", -1, 1, 0, ""},
    {"ana_amt", "%", 0, 1, 0.2, ""},
    {"ana_drift", "ct", 0, 30, 3, ""},
    {"ana_onset", "positions", 0, 3, 0, "0, Free; 1, Reset osc; 2, Reset filter; 3, Reset all"},
    {"flt_blend", "%", 0, 1, 0, ""},
    {"f2_on", "positions", 0, 1, 0, kOffOn},
    {"f2_type", "positions", 0, 17, 0, kFilterModels},
    {"f2_cut", "Hz", 20, 20000, 20000, ""},
    {"f2_res", "%", 0, 1, 0, ""},
    {"f2_drive", "%", 0, 1, 0, ""},
    {"f2_var", "%", 0, 1, 0, ""},
    {"f2_key", "%", 0, 2, 0.5, ""},
    {"f2_fm", "%", -1, 1, 0, ""},
    {"f2_pan", "%", -1, 1, 0, ""},
    {"f2_lvl", "dB", -144, 6, 0, ""},
    {"f1_drive", "%", 0, 1, 0, ""},
    {"f1_var", "%", 0, 1, 0, ""},
    {"f1_fm", "%", -1, 1, 0, ""},
}};

constexpr std::array<PellamRowSpec, 5> kEnvelopeRows{{
    {"env_#_a", "s", 0, 20, 0.01, ""},
    {"env_#_d", "s", 0, 20, 0.5, ""},
    {"env_#_s", "%", 0, 1, 0, ""},
    {"env_#_r", "s", 0, 20, 0.3, ""},
    {"env_#_curve", "%", -1, 1, 0, ""},
}};

constexpr std::array<PellamRowSpec, 10> kLfoRows{{
    {"lfo_#_rate", "Hz", 0.01, 100, 2, ""},
    {"lfo_#_sync", "positions", 0, 1, 0, kOffOn},
    {"lfo_#_div", "positions", 0, 11, 4,
     "0, 1/64; 1, 1/32; 2, 1/16; 3, 1/8; 4, 1/4; 5, 1/2; 6, 1 bar; 7, 2 bars; 8, 4 bars; "
     "9, 8 bars; 10, 16 bars; 11, 32 bars"},
    {"lfo_#_shape", "positions", 0, 7, 0,
     "0, Sine; 1, Triangle; 2, Saw; 3, Ramp; 4, Square; 5, Sample and hold; 6, Smooth random; "
     "7, Drawn"},
    {"lfo_#_mode", "positions", 0, 3, 0, "0, Loop; 1, One-shot; 2, Envelope; 3, Envelope loop"},
    {"lfo_#_poly", "positions", 0, 1, 0, "0, Per voice; 1, Global"},
    {"lfo_#_trig", "positions", 0, 2, 1, "0, Free; 1, Note; 2, Bar"},
    {"lfo_#_phase", "°", 0, 360, 0, ""},
    {"lfo_#_fade", "s", 0, 20, 0, ""},
    {"lfo_#_smooth", "s", 0, 1, 0, ""},
}};

constexpr std::array<PellamRowSpec, 5> kRandomRows{{
    {"rnd_#_type", "positions", 0, 5, 0, "@"},
    {"rnd_#_rate", "Hz", 0.01, 100, 4, ""},
    {"rnd_#_steps", "steps", 1, 64, 8, ""},
    {"rnd_#_chance", "%", 0, 1, 0.5, ""},
    {"rnd_#_smooth", "%", 0, 1, 0, ""},
}};

constexpr std::array<PellamRowSpec, 4> kCombinerRows{{
    {"cmb_#_op", "positions", 0, 9, 1,
     "0, Add; 1, Multiply; 2, Invert; 3, Rectify; 4, Quantise; 5, Lag; 6, Remap; 7, Crossfade; "
     "8, Threshold; 9, Follower"},
    {"cmb_#_amt", "%", 0, 1, 0.5, ""},
    {"cmb_#_srca", "positions", 0, 58, 0, kCombinerInputA},
    {"cmb_#_srcb", "positions", 0, 55, 0, kModSources},
}};

constexpr PellamRowSpec kRouteDepth{"mod_#_amount", "%", -1, 1, 0, ""};
constexpr PellamRowSpec kMacro{"mac_m#", "%", 0, 1, 0.5, ""};

// Quick controls, XY pad, voices, tuning, key and scale.
constexpr std::array<PellamRowSpec, 21> kGlobalRows{{
    {"qc_tone", "%", -1, 1, 0, ""},
    {"qc_length", "x", 0.25, 4, 1, ""},
    {"qc_motion", "%", -1, 1, 0, ""},
    {"qc_space", "%", 0, 2, 1, ""},
    {"xy_x", "%", 0, 1, 0.5, ""},
    {"xy_y", "%", 0, 1, 0.5, ""},
    {"xy_mode", "positions", 0, 1, 0, "0, Control; 1, Morph"},
    {"vox_mode", "positions", 0, 2, 0, "0, Poly; 1, Mono; 2, Legato"},
    {"vox_count", "notes", 1, 32, 16, ""},
    {"vox_steal", "positions", 0, 3, 0, "0, Oldest; 1, Quietest; 2, Lowest; 3, Highest"},
    {"vox_prio", "positions", 0, 2, 0, "0, Last; 1, Lowest; 2, Highest"},
    {"vox_glide", "s", 0, 10, 0, ""},
    {"vox_gcurve", "positions", 0, 2, 1, "0, Linear; 1, Exponential; 2, Glissando"},
    {"vox_gmode", "positions", 0, 1, 0, "0, Always; 1, Legato only"},
    {"vox_bend", "st", 0, 24, 2, ""},
    {"vox_mpe", "positions", 0, 1, 0, kOffOn},
    {"vox_mpebend", "st", 0, 96, 48, ""},
    {"tun_a4", "Hz", 415, 466, 440, ""},
    {"key_root", "positions", 0, 11, 0,
     "0, C; 1, C#; 2, D; 3, D#; 4, E; 5, F; 6, F#; 7, G; 8, G#; 9, A; 10, A#; 11, B"},
    {"key_scale", "positions", 0, 17, 0,
     "0, Off; 1, Major; 2, Dorian; 3, Phrygian; 4, Lydian; 5, Mixolydian; 6, Minor (Aeolian); "
     "7, Locrian; 8, Harmonic minor; 9, Melodic minor; 10, Major pentatonic; 11, Minor pentatonic; "
     "12, Blues; 13, Whole tone; 14, Diminished; 15, Phrygian dominant; 16, Hungarian minor; "
     "17, Custom"},
    {"key_snap", "positions", 0, 1, 0, kOffOn},
}};

// The plug-in host hands the engine notes and nothing else, so these rows are
// kept for documents but act on nothing.
constexpr std::string_view kVoiceCountWording =
    "Voices polyphony; How many notes can sound at once, 1 to 32; unison voices and grains never "
    "count; the Norb44 pool holds sixteen voices, so a count above sixteen plays sixteen";
constexpr std::string_view kHostPassesNotesOnly =
    "the plug-in host passes notes only (no pitch bend and no per-note expression reach the "
    "engine), so this row is kept and acts on nothing in the plug-in";

// Names without the part's "a_".
constexpr PellamRowSpec kAmpMode{"amp_mode", "positions", 0, 1, 0, "0, Envelope; 1, Gate"};
constexpr PellamRowSpec kAmpVelocity{"amp_vel", "%", 0, 1, 0.6, ""};
constexpr PellamRowSpec kAmpCurve{"aenv_curve", "%", -1, 1, 0, ""};
constexpr std::string_view kAmpVelocityEnding =
    "it starts at 60%, the Norb44's own velocity law before the port, where Pellam's starts at 50%";
constexpr std::string_view kAmpCurveEnding =
    "at 0% the amplifier keeps the Norb44's own envelope law, and any bend hands it to Pellam's own "
    "amp envelope on the same times, bent as Pellam bends it";

// The voice controls a route can reach, in table order: the part's
// continuous rows (its switches and wave selectors are left out).
constexpr std::array<std::string_view, 31> kVoiceDestinations{
    "Osc1 Coarse",         "Osc1 Fine",          "Osc1 Pulse Width",     "Supersaw Detune",
    "Supersaw Spread",     "Osc2 Coarse",        "Osc2 Fine",            "Osc2 Link Depth",
    "Osc1 Level",          "Osc2 Level",         "Noise Level",          "Cutoff",
    "Resonance",           "Filter Env Amount",  "Filter Key Track",     "Left Cutoff Offset",
    "Right Cutoff Offset", "Left Resonance Offset", "Right Resonance Offset", "Filter Env Attack",
    "Filter Env Decay",    "Filter Env Sustain", "Filter Env Release",   "Amp Env Attack",
    "Amp Env Decay",       "Amp Env Sustain",    "Amp Env Release",      "Lfo Rate",
    "Lfo To Pitch",        "Lfo To Filter",      "Lfo To Amp"};
constexpr double kRouteDestinationMax = 746;

struct ViewRow {
  std::string_view name;
  std::string_view label;
  double max;
  std::string_view positions;
  std::string_view help;
};

constexpr std::string_view kViewEnding = "; the panel's own view, it moves no sound";

constexpr std::array<ViewRow, 10> kViewRows{{
    {"ui_view", "PANEL VIEW", 3, "0, PLAY; 1, MOD; 2, FX; 3, SOUND",
     "the panel's view: PLAY (the parts and the console), MOD (Pellam's modulators, the matrix, "
     "macros, quick controls, XY pad and voices) or FX (Pellam's four effect racks and the two Arps) "
     "or SOUND (the document: Sequence steps, Variations and Morph, Randomise, Dice, Locks, Compare, "
     "History, the Custom scale)"},
    {"mod_lfo_sel", "MOD VIEW LFO", 7,
     "0, LFO 1; 1, LFO 2; 2, LFO 3; 3, LFO 4; 4, LFO 5; 5, LFO 6; 6, LFO 7; 7, LFO 8",
     "which of the eight LFOs the MOD view shows"},
    {"mod_rnd_sel", "MOD VIEW RANDOM", 3, "0, RND 1; 1, RND 2; 2, RND 3; 3, RND 4",
     "which of the four random sources the MOD view shows"},
    {"mod_cmb_sel", "MOD VIEW COMBINER", 3, "0, CMB 1; 1, CMB 2; 2, CMB 3; 3, CMB 4",
     "which of the four combiners the MOD view shows"},
    {"mod_page", "MOD VIEW MATRIX PAGE", 3, "0, 1-16; 1, 17-32; 2, 33-48; 3, 49-64",
     "which sixteen of the 64 routes the MOD view's matrix shows"},
    {"fx_edit", "FX VIEW EDITED SLOT", 11,
     "0, A 1; 1, A 2; 2, A 3; 3, B 1; 4, B 2; 5, B 3; 6, AUX 1; 7, AUX 2; 8, AUX 3; 9, MST 1; "
     "10, MST 2; 11, MST 3",
     "which rack slot the FX view edits: the three slots of layer A, layer B, the aux rack and the "
     "master rack"},
    {"fx_band", "FX VIEW EQ BAND", 7,
     "0, BAND 1; 1, BAND 2; 2, BAND 3; 3, BAND 4; 4, BAND 5; 5, BAND 6; 6, BAND 7; 7, BAND 8",
     "which of the eight bands the FX view shows of an EQ"},
    {"snd_part", "SOUND VIEW PART", 1, "0, PART A; 1, PART B", "which part the SOUND view edits"},
    {"snd_lane", "SOUND VIEW LANE", 7,
     "0, GATE; 1, CHANCE; 2, PITCH; 3, OCTAVE; 4, VELOCITY; 5, LENGTH; 6, RATCHET; 7, MOD",
     "which lane of the Sequence steps the SOUND view shows"},
    {"snd_route", "SOUND VIEW ROUTE", 63, "", "which of the 64 routes the SOUND view's drawn curve edits"},
}};

constexpr std::string_view kPagePositions = "0, VOICE; 1, S1; 2, S2; 3, S3; 4, CORE";

void append_pellam(std::vector<Norb44Row>& rows, PellamRowSpec spec, std::string_view phase,
                   std::string_view name) {
  spec.name = name;
  rows.push_back(pellam_row(spec, phase));
}

template <std::size_t N>
void append_instances(std::vector<Norb44Row>& rows, const std::array<PellamRowSpec, N>& specs,
                      int count, std::string_view phase) {
  for (int instance = 1; instance <= count; ++instance) {
    for (const PellamRowSpec& spec : specs) {
      append_pellam(rows, spec, phase, instance_name(spec.name, instance));
    }
  }
}

void append_layer(std::vector<Norb44Row>& rows, std::string_view part) {
  for (int source = 1; source <= 3; ++source) {
    for (const PellamRowSpec& spec : kSourceRows) {
      append_pellam(rows, spec, kPhaseSound, std::string(part) + instance_name(spec.name, source));
    }
  }
  for (const PellamRowSpec& spec : kPartPellamRows) {
    append_pellam(rows, spec, kPhaseSound, std::string(part) + std::string(spec.name));
  }
}

void append_page_row(std::vector<Norb44Row>& rows, char part) {
  const std::string letter(1, part == 'a' ? 'A' : 'B');
  rows.push_back(Norb44Row{
      std::string(1, part) + "_page", "PART " + letter + " PANEL PAGE", "positions", 0, 4, 0,
      positions_prefix(kPagePositions) + "the panel page part " + letter +
          "'s column shows (VOICE, S1, S2, S3, CORE): the panel's own view, it moves no sound"});
}

void append_amp_rows(std::vector<Norb44Row>& rows, std::string_view part) {
  PellamRowSpec spec = kAmpMode;
  const std::string mode = std::string(part) + std::string(kAmpMode.name);
  spec.name = mode;
  rows.push_back(pellam_row(spec, kPhaseModulation));
  spec = kAmpVelocity;
  const std::string velocity = std::string(part) + std::string(kAmpVelocity.name);
  spec.name = velocity;
  rows.push_back(pellam_row(spec, kPhaseModulation, kAmpVelocityEnding));
  spec = kAmpCurve;
  const std::string curve = std::string(part) + std::string(kAmpCurve.name);
  spec.name = curve;
  rows.push_back(pellam_row(spec, kPhaseModulation, kAmpCurveEnding));
}

std::string route_destination_positions() {
  std::string list = "0, None";
  int position = 1;
  for (const char part : {'A', 'B'}) {
    for (const std::string_view destination : kVoiceDestinations) {
      list += "; " + std::to_string(position++) + ", " + part + " " + std::string(destination);
    }
  }
  return list;
}

void append_route_rows(std::vector<Norb44Row>& rows) {
  const std::string destinations = route_destination_positions();
  for (int route = 1; route <= kRouteCount; ++route) {
    const std::string number = std::to_string(route);
    rows.push_back(Norb44Row{
        "route_" + number + "_src", "ROUTE " + number + " SOURCE", "positions", 0, 55, 0,
        positions_prefix(kModSources) + "route " + number +
            "'s source (Phase 2 of the Pellam port): None or one of Pellam's 55 modulation "
            "sources in Pellam's order; Pellam keeps it in its Sound document, the Norb44 "
            "publishes it as a host control. Mod lane A and B follow the parts' Sequence patterns "
            "(Phase 4a), and the wheel, bend, pressure, MPE, sustain, expression, breath, CC and "
            "release-velocity sources are never fed by the plug-in host (it passes notes only), so "
            "a route from them moves nothing"});
    rows.push_back(Norb44Row{
        "route_" + number + "_dst", "ROUTE " + number + " DESTINATION", "positions", 0,
        kRouteDestinationMax, 0,
        positions_prefix(destinations) + "route " + number +
            "'s destination (Phase 2 of the Pellam port): None, a Norb44 voice control of either "
            "part, or a continuous Pellam row; the amount is Pellam's own row mod." + number +
            ".amount (a share of the destination's whole travel)"});
  }
}

std::string snd_route_positions() {
  std::string list;
  for (int route = 0; route < kRouteCount; ++route) {
    if (route > 0) list += "; ";
    list += std::to_string(route) + ", ROUTE " + std::to_string(route + 1);
  }
  return list;
}

void append_view_rows(std::vector<Norb44Row>& rows) {
  for (const ViewRow& view : kViewRows) {
    const std::string positions =
        view.positions.empty() ? snd_route_positions() : std::string(view.positions);
    rows.push_back(Norb44Row{std::string(view.name), std::string(view.label), "positions", 0,
                             view.max, 0,
                             positions_prefix(positions) + std::string(view.help) +
                                 std::string(kViewEnding)});
  }
}

void append_rack(std::vector<Norb44Row>& rows, std::string_view rack, bool has_return) {
  const std::string prefix(rack);
  append_pellam(rows, {"", "positions", 0, 1, 1, kOffOn}, kPhaseRacks, prefix + "_on");
  if (has_return) append_pellam(rows, {"", "dB", -144, 6, 0, ""}, kPhaseRacks, prefix + "_ret");
  for (int slot = 1; slot <= 3; ++slot) {
    append_pellam(rows, {"", "positions", 0, 25, 0, kSlotUnits}, kPhaseRacks,
                  prefix + "_slot" + std::to_string(slot));
  }
}

}  // namespace

void append_layer_rows(std::vector<Norb44Row>& rows) {
  append_layer(rows, "a_");
  append_layer(rows, "b_");
  append_page_row(rows, 'a');
  append_page_row(rows, 'b');
  append_instances(rows, kEnvelopeRows, 4, kPhaseModulation);
  append_instances(rows, kLfoRows, 8, kPhaseModulation);
  append_instances(rows, kRandomRows, 4, kPhaseModulation);
  append_instances(rows, kCombinerRows, 4, kPhaseModulation);
  for (int route = 1; route <= kRouteCount; ++route) {
    append_pellam(rows, kRouteDepth, kPhaseModulation, instance_name(kRouteDepth.name, route));
  }
  for (int macro = 1; macro <= 8; ++macro) {
    append_pellam(rows, kMacro, kPhaseModulation, instance_name(kMacro.name, macro));
  }
  for (const PellamRowSpec& spec : kGlobalRows) {
    if (spec.name == "vox_count") {
      rows.push_back(pellam_row_worded(spec, kPhaseModulation, kVoiceCountWording));
    } else if (spec.name == "vox_bend" || spec.name == "vox_mpe" || spec.name == "vox_mpebend") {
      rows.push_back(pellam_row(spec, kPhaseModulation, kHostPassesNotesOnly));
    } else {
      rows.push_back(pellam_row(spec, kPhaseModulation));
    }
  }
  append_amp_rows(rows, "a_");
  append_amp_rows(rows, "b_");
  append_route_rows(rows);
  append_view_rows(rows);
  append_rack(rows, "fxa", false);
  append_rack(rows, "fxb", false);
  append_rack(rows, "fxx", true);
  append_rack(rows, "fxm", false);
}

}  // namespace engine::norb44
