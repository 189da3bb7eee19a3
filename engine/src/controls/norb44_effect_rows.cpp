/*
 * Builds the effect, pattern, route curve and sample engine stretch of the control table by
 * appending finished rows to the caller's vector. Compact spec lists hold each unit's ranges,
 * defaults and position texts; small helpers walk a list, fill in the instance numbers and pass
 * each spec through pellam_row. Only the route curve rows are written out directly. A row's index
 * is simply the vector's size when it is pushed, so the order of the lists, the loops and the
 * calls in append_effect_rows is the table order. Nothing is kept between calls, and a second call
 * on the same vector would append every row again.
 */
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/controls/norb44_rows.h"

namespace engine::norb44 {
namespace {

// Phase tags handed to pellam_row with each spec. The sample engine rows carry this one; the
// effect, send and pattern rows carry the other.
constexpr std::string_view kPhaseSamples = "2";
constexpr std::string_view kPhaseEffects = "3";

// Shared by the whole EQ and by its bands, so both channel controls must keep a range of 0 to 2 to
// match these three entries.
constexpr std::string_view kChannels = "0, Stereo; 1, Mid; 2, Side";

using Specs = std::span<const PellamRowSpec>;

// Unit and instance numbers are written '#' and '%' (unit, then band or
// tap), so one list serves every instance.
constexpr std::array<PellamRowSpec, 4> kEqHead{{
    {"eq#_on", "positions", 0, 1, 1, kOffOn},
    {"eq#_channel", "positions", 0, 2, 0, kChannels},
    {"eq#_out_gain", "", -18, 18, 0, ""},
    {"eq#_mix", "", 0, 1, 1, ""},
}};
// One list serves all eight bands, so every band starts with the same defaults: off, Bell, 1000.
// The array size is explicit here and in the other lists: a surplus entry fails to compile, but a
// missing one leaves a blank spec that would still be appended as a row and push every later index
// down by one.
constexpr std::array<PellamRowSpec, 10> kEqBand{{
    {"eq#_band%_type", "positions", 0, 7, 0,
     "0, Bell; 1, Low Cut; 2, High Cut; 3, Low Shelf; 4, High Shelf; 5, Notch; 6, Band Pass; "
     "7, All Pass"},
    {"eq#_band%_chan", "positions", 0, 2, 0, kChannels},
    {"eq#_band%_on", "positions", 0, 1, 0, kOffOn},
    {"eq#_band%_freq", "", 20, 20000, 1000, ""},
    {"eq#_band%_gain", "", -18, 18, 0, ""},
    {"eq#_band%_q", "", 0.1, 18, 1, ""},
    {"eq#_band%_dyn", "", 0, 1, 0, ""},
    {"eq#_band%_threshold", "", -60, 0, -24, ""},
    {"eq#_band%_attack", "", 0.0001, 1, 0.01, ""},
    {"eq#_band%_release", "", 0.01, 3, 0.25, ""},
}};
// The mix runs to 2 with a default of 1, as mb1_mix does; the other effects' mixes stop at 1.
constexpr std::array<PellamRowSpec, 11> kCompressor{{
    {"comp#_on", "positions", 0, 1, 1, kOffOn},
    {"comp#_style", "positions", 0, 5, 0, "0, Clean; 1, Punch; 2, Glue; 3, Vocal; 4, Drum; 5, Bus"},
    {"comp#_topology", "positions", 0, 1, 0, "0, Fwd; 1, Fbk"},
    {"comp#_detect", "positions", 0, 1, 0, "0, Peak; 1, RMS"},
    {"comp#_threshold", "", -60, 0, -18, ""},
    {"comp#_ratio", ":1", 1, 20, 2, ""},
    {"comp#_knee", "", 0, 36, 6, ""},
    {"comp#_attack", "", 0.0001, 0.25, 0.01, ""},
    {"comp#_release", "", 0.01, 2.5, 0.12, ""},
    {"comp#_makeup", "", -12, 24, 0, ""},
    {"comp#_mix", "", 0, 2, 1, ""},
}};
// Ranges and defaults equal those of the compressor rows with the same endings. Nothing ties the
// two lists together, so a change meant for both has to be made twice.
constexpr std::array<PellamRowSpec, 6> kMultibandBand{{
    {"mb#_band%_threshold", "", -60, 0, -18, ""},
    {"mb#_band%_ratio", ":1", 1, 20, 2, ""},
    {"mb#_band%_knee", "", 0, 36, 6, ""},
    {"mb#_band%_attack", "", 0.0001, 0.25, 0.01, ""},
    {"mb#_band%_release", "", 0.01, 2.5, 0.12, ""},
    {"mb#_band%_makeup", "", -12, 24, 0, ""},
}};
// The crossovers split the spectrum into low, low-mid, high-mid and high.
constexpr std::array<double, 3> kCrossovers{120, 1200, 6000};
// On a positions row the default is an index into the text, not the value it names: lim#_target's
// default of 1 selects -14 LUFS.
constexpr std::array<PellamRowSpec, 8> kLimiter{{
    {"lim#_on", "positions", 0, 1, 1, kOffOn},
    {"lim#_style", "positions", 0, 2, 0, "0, CLEAN; 1, DENSE; 2, PUNCH"},
    {"lim#_target", "positions", 0, 2, 1, "0, -9 LUFS; 1, -14 LUFS; 2, -23 LUFS"},
    {"lim#_link", "positions", 0, 2, 0, "0, LINK; 1, L; 2, R"},
    {"lim#_gain", "", -12, 24, 0, ""},
    {"lim#_ceiling", "dBTP", -30, 0, -1, ""},
    {"lim#_release", "", 0.001, 1, 0.08, ""},
    {"lim#_hold", "", 0, 0.05, 0.005, ""},
}};
// In sat#_band the label's own number is one ahead of the stored position: the default 1 reads "2
// Mid", which corresponds to the row names sat#_band2_..., since those count from 1.
constexpr std::array<PellamRowSpec, 8> kSaturationHead{{
    {"sat#_on", "positions", 0, 1, 1, kOffOn},
    {"sat#_mode", "positions", 0, 2, 1, "0, Tape; 1, Console; 2, Tube"},
    {"sat#_drive", "", 0, 36, 6, ""},
    {"sat#_tone", "", -1, 1, 0, ""},
    {"sat#_mix", "", 0, 1, 1, ""},
    {"sat#_output", "", -18, 18, 0, ""},
    {"sat#_band", "positions", 0, 2, 1, "0, 1 Low; 1, 2 Mid; 2, 3 High"},
    {"sat#_band_freq", "", 400, 12000, 6000, ""},
}};
// Repeated for bands 1 to 3 and placed between the head and tail lists, so the band rows sit in
// the middle of each unit's block.
constexpr std::array<PellamRowSpec, 3> kSaturationBand{{
    {"sat#_band%_drive", "", 0, 36, 6, ""},
    {"sat#_band%_mix", "", 0, 1, 1, ""},
    {"sat#_band%_output", "", -18, 18, 0, ""},
}};
constexpr std::array<PellamRowSpec, 5> kSaturationTail{{
    {"sat#_tape_speed", "ips", 15, 30, 22.5, ""},
    {"sat#_tape_bias", "", -1, 1, 0, ""},
    {"sat#_tape_hiss", "", 0, 1, 0, ""},
    {"sat#_tape_wow", "", 0, 1, 0, ""},
    {"sat#_tube_bias", "", -1, 1, 0.3, ""},
}};
// The decay band rows are not listed here because their defaults differ from band to band;
// append_reverbs adds them after these ten.
constexpr std::array<PellamRowSpec, 10> kReverbHead{{
    {"verb#_on", "positions", 0, 1, 1, kOffOn},
    {"verb#_mode", "positions", 0, 2, 2, "0, Plate; 1, Room; 2, Hall"},
    {"verb#_size", "", 0, 1, 0.45, ""},
    {"verb#_decay", "", 0.2, 12, 2.2, ""},
    {"verb#_predelay", "", 0, 0.25, 0.024, ""},
    {"verb#_damp", "", 0, 1, 0.55, ""},
    {"verb#_width", "", 0, 1.5, 1, ""},
    {"verb#_mix", "", 0, 1, 0.3, ""},
    {"verb#_duck", "", 0, 1, 0, ""},
    {"verb#_freeze", "positions", 0, 1, 0, kOffOn},
}};
// Six decay bands from the lows up: the lows ring a little longer and the
// highs die sooner, as in a real room.
constexpr std::array<double, 6> kDecayBandFreq{100, 250, 630, 1600, 4000, 10000};
// Paired by index with kDecayBandFreq, whose size bounds the loop that reads both: 100 goes with
// 1, 10000 with -4. The two arrays must stay the same length, and each gain must lie within the
// row's -6 to 6.
constexpr std::array<double, 6> kDecayBandGain{1, 0.5, 0, -1, -2.5, -4};
// The default time of 0.375 agrees with the default sync position 3, 1/8D: at 120 beats per minute
// an eighth lasts 0.25 s, and its dotted form 0.375 s.
constexpr std::array<PellamRowSpec, 8> kDelayHead{{
    {"delay#_on", "positions", 0, 1, 1, kOffOn},
    {"delay#_routing", "positions", 0, 2, 0, "0, Stereo; 1, Ping-pong; 2, Spread"},
    {"delay#_glide", "positions", 0, 1, 1, "0, Tape; 1, Digi"},
    {"delay#_time", "", 0.001, 2, 0.375, ""},
    {"delay#_sync", "positions", 0, 6, 3, "0, Free; 1, 1/4; 2, 1/8; 3, 1/8D; 4, 1/16; 5, 1/16D; 6, 1/32"},
    {"delay#_fb", "", 0, 0.95, 0.5, ""},
    {"delay#_mix", "", 0, 1, 0.3, ""},
    {"delay#_spread", "", 0, 1, 0.7, ""},
}};
// Default ratio for taps 1 to 6, kept inside the row's range of 0.125 to 4. It must stay as long
// as kTapLevel, which is read with the same index.
constexpr std::array<double, 6> kTapRatio{0.25, 0.5, 1, 1.5, 2, 3};
constexpr std::array<double, 6> kTapLevel{0.6, 0.85, 0.7, 0.45, 0.3, 0.2};
// Kept apart from the head list because the twelve tap rows come between them in the table.
constexpr std::array<PellamRowSpec, 7> kDelayTail{{
    {"delay#_drive_amount", "", 0, 1, 0.2, ""},
    {"delay#_tone_lp", "", 200, 20000, 5200, ""},
    {"delay#_tone_hp", "", 20, 1000, 120, ""},
    {"delay#_mod_depth", "", 0, 1, 0.12, ""},
    {"delay#_mod_rate", "", 0.05, 10, 0.35, ""},
    {"delay#_duck", "", 0, 1, 0, ""},
    {"delay#_freeze", "positions", 0, 1, 0, kOffOn},
}};
constexpr std::array<PellamRowSpec, 5> kDistortion{{
    {"dist#_on", "positions", 0, 1, 1, kOffOn},
    {"dist#_mode", "positions", 0, 3, 0, "0, Soft; 1, Hard; 2, Fold; 3, Rectify"},
    {"dist#_drive", "", 0, 36, 12, ""},
    {"dist#_tone", "", -1, 1, 0, ""},
    {"dist#_mix", "", 0, 1, 1, ""},
}};
// These names carry a fixed 1 rather than '#', so the unit passed for this list changes nothing. A
// second instance would need '#' in the names, not just another loop pass.
constexpr std::array<PellamRowSpec, 30> kModulationEffects{{
    {"lofi1_on", "positions", 0, 1, 1, kOffOn},
    {"lofi1_bits", "bits", 1, 24, 12, ""},
    {"lofi1_rate", "", 200, 48000, 12000, ""},
    {"lofi1_noise", "", 0, 1, 0, ""},
    {"lofi1_mix", "", 0, 1, 1, ""},
    {"chor1_on", "positions", 0, 1, 1, kOffOn},
    {"chor1_voices", "voices", 1, 4, 2, ""},
    {"chor1_rate", "", 0.05, 10, 0.5, ""},
    {"chor1_depth", "", 0, 1, 0.4, ""},
    {"chor1_mix", "", 0, 1, 0.5, ""},
    {"ens1_on", "positions", 0, 1, 1, kOffOn},
    {"ens1_voices", "voices", 2, 6, 3, ""},
    {"ens1_detune", "", 0, 1, 0.35, ""},
    {"ens1_width", "", 0, 1, 1, ""},
    {"ens1_mix", "", 0, 1, 0.5, ""},
    {"phas1_on", "positions", 0, 1, 1, kOffOn},
    {"phas1_poles", "poles", 2, 12, 6, ""},
    {"phas1_rate", "", 0.05, 10, 0.3, ""},
    {"phas1_depth", "", 0, 1, 0.6, ""},
    {"phas1_fb", "", -0.95, 0.95, 0.3, ""},
    {"phas1_mix", "", 0, 1, 0.5, ""},
    {"flng1_on", "positions", 0, 1, 1, kOffOn},
    {"flng1_rate", "", 0.05, 10, 0.2, ""},
    {"flng1_depth", "", 0, 1, 0.5, ""},
    {"flng1_fb", "", -0.95, 0.95, 0.5, ""},
    {"flng1_mix", "", 0, 1, 0.5, ""},
    {"shift1_on", "positions", 0, 1, 1, kOffOn},
    {"shift1_freq", "", -2000, 2000, 5, ""},
    {"shift1_fb", "", 0, 0.95, 0, ""},
    {"shift1_mix", "", 0, 1, 0.5, ""},
}};
// The type range ends at 17, so kFilterModels has to list positions 0 to 17; changing that shared
// text means changing this maximum as well.
constexpr std::array<PellamRowSpec, 6> kFilter{{
    {"filt#_on", "positions", 0, 1, 1, kOffOn},
    {"filt#_type", "positions", 0, 17, 4, kFilterModels},
    {"filt#_cut", "", 20, 20000, 2000, ""},
    {"filt#_res", "", 0, 1, 0, ""},
    {"filt#_drive", "", 0, 1, 0, ""},
    {"filt#_mix", "", 0, 1, 1, ""},
}};
constexpr std::array<PellamRowSpec, 5> kConvolve{{
    {"conv1_on", "positions", 0, 1, 1, kOffOn},
    {"conv1_pre", "", 0, 0.25, 0, ""},
    {"conv1_len", "", 0.01, 2, 2, ""},
    {"conv1_tone", "", -1, 1, 0, ""},
    {"conv1_mix", "", 0, 1, 0.3, ""},
}};
constexpr std::array<PellamRowSpec, 5> kUtility{{
    {"util#_on", "positions", 0, 1, 1, kOffOn},
    {"util#_gain", "", -144, 12, 0, ""},
    {"util#_width", "", 0, 2, 1, ""},
    {"util#_pan", "", -1, 1, 0, ""},
    {"util#_mono", "", 0, 500, 0, ""},
}};
// Names without the part's "a_".
constexpr std::array<PellamRowSpec, 10> kLayerSendAndPattern{{
    {"lay_send", "%", 0, 1, 0, ""},
    {"pat_on", "positions", 0, 1, 0, kOffOn},
    {"pat_rate", "positions", 0, 17, 3,
     "0, 1/32; 1, 1/32D; 2, 1/32T; 3, 1/16; 4, 1/16D; 5, 1/16T; 6, 1/8; 7, 1/8D; 8, 1/8T; 9, 1/4; "
     "10, 1/4D; 11, 1/4T; 12, 1/2; 13, 1/2D; 14, 1/2T; 15, 1 bar; 16, 1 bar D; 17, 1 bar T"},
    {"pat_order", "positions", 0, 8, 0,
     "0, Up; 1, Down; 2, Up/Down; 3, Down/Up; 4, As played; 5, Random; 6, Converge; 7, Diverge; "
     "8, Chord"},
    {"pat_oct", "oct", 1, 4, 1, ""},
    {"pat_swing", "%", 0.5, 0.75, 0.5, ""},
    {"pat_strum", "s", 0, 0.1, 0, ""},
    {"pat_latch", "positions", 0, 1, 0, kOffOn},
    {"pat_mode", "positions", 0, 1, 0, "0, Arp; 1, Sequence"},
    {"pat_slot", "slot", 1, 8, 1, ""},
}};
// Eight entries, 0 to 7, matching the range written by hand in append_route_curves.
constexpr std::string_view kRouteCurves =
    "0, Linear; 1, Exponential; 2, Logarithmic; 3, S-curve; 4, Inverse S; 5, 4 steps; 6, 8 steps; "
    "7, Drawn";
// Names without the part's "a_"; '#' is the sample engine's number.
constexpr std::array<PellamRowSpec, 14> kSample{{
    {"smp#_mode", "positions", 0, 2, 0, "0, Play; 1, Granular; 2, Spectral"},
    {"smp#_start", "%", 0, 1, 0, ""},
    {"smp#_end", "%", 0, 1, 1, ""},
    {"smp#_loop", "positions", 0, 3, 0, "0, Off; 1, Forward; 2, Ping-pong; 3, Exit on release"},
    {"smp#_pos", "%", 0, 1, 0, ""},
    {"smp#_scan", "%", -4, 4, 1, ""},
    {"smp#_gsize", "s", 0.005, 1, 0.08, ""},
    {"smp#_gdens", "Hz", 1, 200, 20, ""},
    {"smp#_glimit", "grains", 1, 64, 16, ""},
    {"smp#_gwin", "positions", 0, 5, 0, "0, Hann; 1, Gauss; 2, Tukey; 3, Box; 4, Decay; 5, Swell"},
    {"smp#_gspray", "s", 0, 1, 0, ""},
    {"smp#_freeze", "positions", 0, 1, 0, kOffOn},
    {"smp#_mask", "%", 0, 1, 0, ""},
    {"smp#_smorph", "%", 0, 1, 0, ""},
}};

// Fills in a name pattern: the unit number goes in first through instance_name, then each '%'
// becomes the item number in decimal. For example, "eq#_band%_q" with unit 2 and item 5 gives
// "eq2_band5_q". A pattern without '%' ignores the item.
std::string numbered(std::string_view pattern, int unit, int item) {
  std::string out = instance_name(pattern, unit);
  std::string result;
  for (char c : out) {
    if (c == '%') {
      result += std::to_string(item);
    } else {
      result += c;
    }
  }
  return result;
}

// Takes the spec by value so that setting its name leaves the constant list untouched for the next
// instance.
void append(std::vector<Norb44Row>& rows, PellamRowSpec spec, std::string_view phase,
            const std::string& name) {
  // The spec refers to the caller's string rather than owning a copy, so that string has to
  // outlive the pellam_row call below; a temporary passed as the argument lives long enough.
  spec.name = name;
  rows.push_back(pellam_row(spec, phase));
}

// For lists without '%'. The item is passed as 0, so a '%' in such a list would turn into a
// literal 0 in the control's name.
void append_unit(std::vector<Norb44Row>& rows, Specs specs, int unit, std::string_view phase) {
  for (const PellamRowSpec& spec : specs) append(rows, spec, phase, numbered(spec.name, unit, 0));
}

// Appends the whole list for one band before the caller moves to the next, so the rows are grouped
// by band and not by parameter. The phase is fixed, since only effects have bands.
void append_band(std::vector<Norb44Row>& rows, Specs specs, int unit, int item) {
  for (const PellamRowSpec& spec : specs) append(rows, spec, kPhaseEffects, numbered(spec.name, unit, item));
}

// Each unit takes 4 + 8 × 10 = 84 rows, so eq2_on comes 84 rows after eq1_on and the two units
// fill 168.
void append_eqs(std::vector<Norb44Row>& rows) {
  for (int unit = 1; unit <= 2; ++unit) {
    append_unit(rows, kEqHead, unit, kPhaseEffects);
    for (int band = 1; band <= 8; ++band) append_band(rows, kEqBand, unit, band);
  }
}

void append_multiband(std::vector<Norb44Row>& rows) {
  // The spec's name can stay empty because append overwrites it with the last argument.
  append(rows, {"", "positions", 0, 1, 1, kOffOn}, kPhaseEffects, "mb1_on");
  for (std::size_t i = 0; i < kCrossovers.size(); ++i) {
    // Written out in a loop because each crossover has its own default. The index counts from 0
    // and the names from 1, so mb1_xover1_freq defaults to 120 and mb1_xover3_freq to 6000.
    append(rows, {"", "", 20, 20000, kCrossovers[i], ""}, kPhaseEffects,
           "mb1_xover" + std::to_string(i + 1) + "_freq");
  }
  // Three crossovers give four bands, so this count has to follow the size of kCrossovers.
  for (int band = 1; band <= 4; ++band) append_band(rows, kMultibandBand, 1, band);
  append(rows, {"", "", 0, 2, 1, ""}, kPhaseEffects, "mb1_mix");
}

void append_saturations(std::vector<Norb44Row>& rows) {
  for (int unit = 1; unit <= 2; ++unit) {
    append_unit(rows, kSaturationHead, unit, kPhaseEffects);
    for (int band = 1; band <= 3; ++band) append_band(rows, kSaturationBand, unit, band);
    append_unit(rows, kSaturationTail, unit, kPhaseEffects);
  }
}

void append_reverbs(std::vector<Norb44Row>& rows) {
  for (int unit = 1; unit <= 2; ++unit) {
    append_unit(rows, kReverbHead, unit, kPhaseEffects);
    for (std::size_t i = 0; i < kDecayBandFreq.size(); ++i) {
      const std::string band = "verb" + std::to_string(unit) + "_rate" + std::to_string(i + 1);
      // Frequency and gain alternate band by band: verb1_rate1_freq, verb1_rate1_gain,
      // verb1_rate2_freq and so on. Two separate loops would yield the same names at different
      // indices.
      append(rows, {"", "", 40, 20000, kDecayBandFreq[i], ""}, kPhaseEffects, band + "_freq");
      append(rows, {"", "", -6, 6, kDecayBandGain[i], ""}, kPhaseEffects, band + "_gain");
    }
  }
}

void append_delays(std::vector<Norb44Row>& rows) {
  for (int unit = 1; unit <= 2; ++unit) {
    append_unit(rows, kDelayHead, unit, kPhaseEffects);
    for (std::size_t i = 0; i < kTapRatio.size(); ++i) {
      const std::string tap = "delay" + std::to_string(unit) + "_tap" + std::to_string(i + 1);
      // Ratio and level alternate for each tap; for tap 4 of unit 1 this gives delay1_tap4_ratio
      // at 1.5, then delay1_tap4_level at 0.45.
      append(rows, {"", "", 0.125, 4, kTapRatio[i], ""}, kPhaseEffects, tap + "_ratio");
      append(rows, {"", "", 0, 1, kTapLevel[i], ""}, kPhaseEffects, tap + "_level");
    }
    append_unit(rows, kDelayTail, unit, kPhaseEffects);
  }
}

// Adds one row per route, numbered from 1 to kRouteCount inclusive, so that constant directly sets
// how many rows this stretch holds and where the sample rows after it begin.
void append_route_curves(std::vector<Norb44Row>& rows) {
  for (int route = 1; route <= kRouteCount; ++route) {
    const std::string number = std::to_string(route);
    // Filled by position in Norb44Row's member order: name, label, unit, minimum, maximum,
    // default, help. Since neighbouring members share a type, reordering the struct would still
    // compile but swap the values.
    rows.push_back(Norb44Row{
        "route_" + number + "_curve", "ROUTE " + number + " CURVE", "positions", 0, 7, 0,
        positions_prefix(kRouteCurves) + "route " + number +
            "'s curve (Phase 4a of the Pellam port): how the source is shaped before the amount, "
            "Pellam's own curves; Drawn follows the points drawn in the document under mod." +
            number});
  }
}

// The part prefix is put in front after the numbers are filled in: "b_" with "smp#_pos" and unit 3
// becomes "b_smp3_pos". This lets both parts share one list.
void append_part_rows(std::vector<Norb44Row>& rows, Specs specs, std::string_view part, int unit,
                      std::string_view phase) {
  for (const PellamRowSpec& spec : specs) {
    append(rows, spec, phase, std::string(part) + numbered(spec.name, unit, 0));
  }
}

}  // namespace

// The calls below fix the table order, so none can be moved, and no row inserted, without shifting
// the index of everything after it. Apart from the route curves they append 540 rows: 436 for the
// effects, 20 for sends and patterns, and 84 for the sample engines.
void append_effect_rows(std::vector<Norb44Row>& rows) {
  append_eqs(rows);
  for (int unit = 1; unit <= 2; ++unit) append_unit(rows, kCompressor, unit, kPhaseEffects);
  append_multiband(rows);
  // The names use '#', yet only one limiter exists; the unit 1 makes them lim1_on and so on.
  append_unit(rows, kLimiter, 1, kPhaseEffects);
  append_saturations(rows);
  append_reverbs(rows);
  append_delays(rows);
  for (int unit = 1; unit <= 2; ++unit) append_unit(rows, kDistortion, unit, kPhaseEffects);
  append_unit(rows, kModulationEffects, 1, kPhaseEffects);
  for (int unit = 1; unit <= 2; ++unit) append_unit(rows, kFilter, unit, kPhaseEffects);
  append_unit(rows, kConvolve, 1, kPhaseEffects);
  for (int unit = 1; unit <= 2; ++unit) append_unit(rows, kUtility, unit, kPhaseEffects);
  // All ten rows of part a come before those of part b. The names hold no '#', so the unit of 1 is
  // only a filler.
  append_part_rows(rows, kLayerSendAndPattern, "a_", 1, kPhaseEffects);
  append_part_rows(rows, kLayerSendAndPattern, "b_", 1, kPhaseEffects);
  append_route_curves(rows);
  // The part is the outer loop: a_smp1 to a_smp3 come first, then b_smp1 to b_smp3, with 14 rows
  // each. Swapping the loops would keep the names but change their indices.
  for (const std::string_view part : {"a_", "b_"}) {
    for (int unit = 1; unit <= 3; ++unit) append_part_rows(rows, kSample, part, unit, kPhaseSamples);
  }
}

}  // namespace engine::norb44
