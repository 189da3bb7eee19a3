#include "engine/src/controls/norb44_route_destinations.h"

#include <array>
#include <initializer_list>
#include <span>
#include <string_view>

namespace engine {
namespace {

constexpr std::array<std::string_view, 31> kVoiceDestinations{
    "osc1_coarse", "osc1_fine", "osc1_pw",  "osc1_ss_detune", "osc1_ss_spread", "osc2_coarse", "osc2_fine",
    "osc2_depth",  "mix_osc1",  "mix_osc2", "mix_noise",      "f_cutoff",       "f_res",       "f_env",
    "f_key",       "f_l_cut",   "f_r_cut",  "f_l_res",        "f_r_res",        "fenv_a",      "fenv_d",
    "fenv_s",      "fenv_r",    "aenv_a",   "aenv_d",         "aenv_s",         "aenv_r",      "lfo_rate",
    "lfo_pitch",   "lfo_filter", "lfo_amp"};

using Names = std::initializer_list<std::string_view>;

void add(std::vector<std::string>& out, std::string_view prefix, std::span<const std::string_view> suffixes) {
  for (std::string_view suffix : suffixes) {
    std::string name(prefix);
    name += suffix;
    out.push_back(std::move(name));
  }
}

void add(std::vector<std::string>& out, std::string_view prefix, Names suffixes) {
  add(out, prefix, std::span<const std::string_view>(suffixes.begin(), suffixes.size()));
}

std::string numbered(std::string_view stem, int n, std::string_view tail = "_") {
  std::string out(stem);
  out += std::to_string(n);
  out += tail;
  return out;
}

void add_layer(std::vector<std::string>& out, char layer) {
  const std::string p = std::string(1, layer) + "_";
  for (int n = 1; n <= 3; ++n) {
    add(out, p + numbered("s", n),
        {"lvl", "pan", "oct", "semi", "fine", "bal", "uni", "detune", "spread", "width", "sh1amt", "sh2amt"});
    add(out, p + numbered("an", n), {"wave", "pw", "sublvl", "mdetune"});
    add(out, p + numbered("wt", n), {"pos"});
    add(out, p + numbered("hm", n), {"limit", "tilt", "morph", "parity"});
    add(out, p + numbered("md", n), {"modes", "decay", "bright", "damp"});
  }
  add(out, p, {"sub_lvl", "noi_lvl", "drv_amt", "hp_cut", "fb_amt", "fb_tone", "ana_amt", "ana_drift",
               "flt_blend", "f2_cut", "f2_res", "f2_drive", "f2_var", "f2_key", "f2_fm", "f2_pan", "f2_lvl",
               "f1_drive", "f1_var", "f1_fm"});
}

void add_units(std::vector<std::string>& out) {
  for (std::string_view eq : {"eq1_", "eq2_"}) {
    add(out, eq, {"out_gain", "mix"});
    for (int k = 1; k <= 8; ++k) {
      add(out, std::string(eq) + numbered("band", k),
          {"freq", "gain", "q", "dyn", "threshold", "attack", "release"});
    }
  }
  for (std::string_view comp : {"comp1_", "comp2_"}) {
    add(out, comp, {"threshold", "ratio", "knee", "attack", "release", "makeup", "mix"});
  }
  add(out, "mb1_", {"xover1_freq", "xover2_freq", "xover3_freq"});
  for (int k = 1; k <= 4; ++k) {
    add(out, "mb1_" + numbered("band", k), {"threshold", "ratio", "knee", "attack", "release", "makeup"});
  }
  add(out, "mb1_", {"mix"});
  add(out, "lim1_", {"gain", "ceiling", "release", "hold"});
  for (std::string_view sat : {"sat1_", "sat2_"}) {
    add(out, sat, {"drive", "tone", "mix", "output", "band_freq", "band1_drive", "band1_mix", "band1_output",
                   "band2_drive", "band2_mix", "band2_output", "band3_drive", "band3_mix", "band3_output",
                   "tape_speed", "tape_bias", "tape_hiss", "tape_wow", "tube_bias"});
  }
  for (std::string_view verb : {"verb1_", "verb2_"}) {
    add(out, verb, {"size", "decay", "predelay", "damp", "width", "mix", "duck"});
    for (int k = 1; k <= 6; ++k) add(out, std::string(verb) + numbered("rate", k), {"freq", "gain"});
  }
  for (std::string_view delay : {"delay1_", "delay2_"}) {
    add(out, delay, {"time", "fb", "mix", "spread"});
    for (int k = 1; k <= 6; ++k) add(out, std::string(delay) + numbered("tap", k), {"ratio", "level"});
    add(out, delay, {"drive_amount", "tone_lp", "tone_hp", "mod_depth", "mod_rate", "duck"});
  }
  for (std::string_view dist : {"dist1_", "dist2_"}) add(out, dist, {"drive", "tone", "mix"});
  add(out, "lofi1_", {"bits", "rate", "noise", "mix"});
  add(out, "chor1_", {"voices", "rate", "depth", "mix"});
  add(out, "ens1_", {"voices", "detune", "width", "mix"});
  add(out, "phas1_", {"poles", "rate", "depth", "fb", "mix"});
  add(out, "flng1_", {"rate", "depth", "fb", "mix"});
  add(out, "shift1_", {"freq", "fb", "mix"});
  for (std::string_view filt : {"filt1_", "filt2_"}) add(out, filt, {"cut", "res", "drive", "mix"});
  add(out, "conv1_", {"pre", "len", "tone", "mix"});
  for (std::string_view util : {"util1_", "util2_"}) add(out, util, {"gain", "width", "pan", "mono"});
}

std::vector<std::string> build() {
  std::vector<std::string> out;
  out.reserve(kRouteDestinationCount);
  out.emplace_back("none");
  for (std::string_view part : {"a_", "b_"}) add(out, part, std::span<const std::string_view>(kVoiceDestinations));
  add_layer(out, 'a');
  add_layer(out, 'b');
  for (int n = 1; n <= 4; ++n) add(out, numbered("env_", n), {"a", "d", "s", "r", "curve"});
  for (int n = 1; n <= 8; ++n) add(out, numbered("lfo_", n), {"rate", "phase", "fade", "smooth"});
  for (int n = 1; n <= 4; ++n) add(out, numbered("rnd_", n), {"rate", "steps", "chance", "smooth"});
  for (int n = 1; n <= 4; ++n) out.push_back(numbered("cmb_", n, "_amt"));
  for (int n = 1; n <= 8; ++n) out.push_back(numbered("mac_m", n, ""));
  add(out, "", {"qc_tone", "qc_length", "qc_motion", "qc_space", "xy_x", "xy_y", "vox_glide", "a_amp_vel",
                "a_aenv_curve", "b_amp_vel", "b_aenv_curve", "fxx_ret"});
  add_units(out);
  for (std::string_view part : {"a_", "b_"}) add(out, part, {"lay_send", "pat_oct", "pat_swing", "pat_strum", "pat_slot"});
  for (std::string_view part : {"a_", "b_"}) {
    for (int n = 1; n <= 3; ++n) {
      add(out, std::string(part) + numbered("smp", n),
          {"start", "end", "pos", "scan", "gsize", "gdens", "glimit", "gspray", "mask", "smorph"});
    }
  }
  return out;
}

}  // namespace

const std::vector<std::string>& norb44_route_destinations() {
  static const std::vector<std::string> kNames = build();
  return kNames;
}

}  // namespace engine
