/*
 * Tests control names against fixed compile-time lists, by exact and case-sensitive comparison.
 * Keyboard names come in two forms: one behind an "upper." or "lower." prefix, looked up in the
 * part list, and a bare one, looked up in the performance list. Common names have a single list
 * and no prefix. Nothing is kept between calls, so the answers depend on the name alone.
 */
#include "engine/src/control_classes.h"

#include <algorithm>
#include <array>

namespace engine {
namespace {

// Stored without the part prefix, so one entry serves both parts. The array size has to follow the
// number of names: a size too large still compiles and leaves empty entries at the end, which an
// empty name would then match.
constexpr std::array<std::string_view, 31> kKeyboardPartControls = {
    "o1_octave", "o1_pw",     "o1_saw",     "o1_pulse", "o1_lfo",   "o2_octave", "o2_detune",
    "o2_pw",     "o2_saw",    "o2_pulse",   "o2_sync",  "o2_lfo",   "lfo_rate",  "lfo_depth",
    "lfo_sine",  "lfo_square", "lfo_sh",    "vcf_cut",  "vcf_res",  "vcf_env",   "vcf_kbd",
    "vcf_poles", "vcf_lfo",   "fenv_a",     "fenv_d",   "fenv_s",   "fenv_r",    "aenv_a",
    "aenv_d",    "aenv_s",    "aenv_r"};

constexpr std::array<std::string_view, 11> kPerformanceControls = {
    "mod",    "hold",   "bend",     "porta",      "unison",     "tuning",
    "volume", "key_mode", "glide_time", "bend_range", "split_point"};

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

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool is_keyboard_control(std::string_view name) {
  // A part prefix decides alone: "upper.mod" is not a performance control.
  for (const std::string_view prefix : {std::string_view("upper."), std::string_view("lower.")}) {
    // "upper.vcf_cut" loses its six prefix characters and is found as "vcf_cut", while a bare
    // "vcf_cut" never gets here and is refused below.
    if (name.starts_with(prefix)) return listed(kKeyboardPartControls, name.substr(prefix.size()));
  }
  return listed(kPerformanceControls, name);
}

bool is_common_control(std::string_view name) { return listed(kCommonControls, name); }

}  // namespace engine
