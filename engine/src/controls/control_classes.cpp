#include "engine/src/controls/control_classes.h"

#include <algorithm>
#include <array>

namespace engine {
namespace {

// The Quint's 50 controls, then four names it also answers to.
constexpr std::array<std::string_view, 54> kCommonControls = {
    "a_freq",           "a_pw",
    "a_saw",            "a_tri",
    "a_pulse",          "sync",
    "b_freq",           "b_fine",
    "b_pw",             "b_saw",
    "b_tri",            "b_pulse",
    "b_lo",             "b_kbd",
    "mix_a",            "mix_b",
    "noise_level",      "kbd_half",
    "kbd_full",         "envelope2_attack",
    "envelope2_decay",  "envelope2_sustain",
    "envelope2_release", "attack",
    "decay",            "sustain",
    "release",          "release_on",
    "lfo_rate",         "lfo_init",
    "lfo_shape",        "pmod_fenv",
    "pmod_oscb",        "pmod_freqa",
    "pmod_freqb",       "pmod_pwa",
    "pmod_pwb",         "pmod_filt",
    "wmod_mix",         "wmod_freqa",
    "wmod_freqb",       "wmod_pwa",
    "wmod_pwb",         "wmod_filt",
    "mod_wheel",        "bend",
    "bend_pitch_depth", "glide",
    "unison",           "tuning",
    "resonance",        "env_mod",
    "cutoff",           "volume"};

// The Octet's performance controls, then its patch rows, one set per
// keyboard part.
constexpr auto kOctetControls = std::to_array<std::string_view>(
    {"hold", "bend", "arp_on", "tuning", "volume", "key_mode", "glide_on", "arp_mode", "arp_rate",
     "arp_latch", "arp_tempo", "arp_range", "glide_time", "split_point", "assign_prio",
     "voice_assign", "glide_legato", "bend_pitch_depth", "bend_filter_depth"});
constexpr auto kOctetPatchRows = std::to_array<std::string_view>(
    {"lfo_rate", "lfo_delay", "lfo_wave", "lfo_trig", "mod_lfo",   "mod_env",   "mod_v1",
     "mod_v2",   "mod_src",   "mod_pol",  "v1_pw",    "v1_pwm",    "v1_xmod",   "v1_range",
     "v1_wave",  "v1_pwsrc",  "v2_pw",    "v2_pwm",   "v2_fine",   "v2_range",  "v2_wave",
     "v2_sync",  "v2_key",    "v2_low",   "mix_v1",   "mix_v2",    "mix_noise", "mix_color",
     "mix_drive", "hpf_cut",  "hpf_slope", "hpf_on",  "vcf_cut",   "vcf_res",   "vcf_env",
     "vcf_key",  "vcf_lfo",   "vcf_pole", "vcf_src",  "vcf_pol",   "vcf_reso",  "vca_level",
     "vca_lfo",  "vca_mode",  "vca_src",  "env1_a",   "env1_d",    "env1_s",    "env1_r",
     "env1_pol", "env1_trig", "env1_key", "env2_a",   "env2_d",    "env2_s",    "env2_r",
     "env2_pol", "env2_trig", "env2_key"});
static_assert(kOctetPatchRows.size() == 59);

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool is_common_control(std::string_view name) { return listed(kCommonControls, name); }

bool is_octet_control(std::string_view name) {
  for (const std::string_view prefix : {std::string_view("upper."), std::string_view("lower.")}) {
    if (name.starts_with(prefix)) return listed(kOctetPatchRows, name.substr(prefix.size()));
  }
  return listed(kOctetControls, name);
}

}  // namespace engine
