#include "engine/src/controls/switched_off_controls.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {
namespace {

// Feature indexes: the switch bits first, in bit order, then the two
// features that own no bit.
enum Feature : std::uint8_t {
  kEars,
  kQuality,
  kSources,
  kCore,
  kFilterTypes,
  kModulation,
  kVoiceModes,
  kRacks,
  kArp,
  kArpTiming,
  kSound,
  kPages,
  kViews,
};

constexpr std::array<std::string_view, 13> kFeatureNames = {
    "ears",  "quality",   "sources", "core",  "filter_types", "modulation", "voice_modes",
    "racks", "arp",       "arp_timing", "sound", "pages",     "views",
};

struct Entry {
  std::string name;
  Feature feature = kEars;
};

using Names = std::initializer_list<std::string_view>;

// Builds the control-feature table in its order. The runs follow the control
// table's own layout, so a control added there is added here at the same
// place.
class TableBuilder {
 public:
  std::vector<Entry> take() { return std::move(entries_); }

  void add(Feature feature, std::string_view name) {
    entries_.push_back(Entry{std::string(name), feature});
  }

  void add_all(Feature feature, Names names) {
    for (auto name : names) add(feature, name);
  }

  // `prefix` followed by each of `members`.
  void add_prefixed(Feature feature, std::string_view prefix, Names members) {
    for (auto member : members) add(feature, std::string(prefix) + std::string(member));
  }

  // For n = first..last: `head` n `tail`.
  void add_numbered(Feature feature, std::string_view head, int first, int last,
                    std::string_view tail) {
    for (int n = first; n <= last; ++n) {
      add(feature, std::string(head) + std::to_string(n) + std::string(tail));
    }
  }

  // For n = first..last, each member in turn: `head` n `member`.
  void add_numbered_groups(Feature feature, std::string_view head, int first, int last,
                           Names members) {
    for (int n = first; n <= last; ++n) {
      add_prefixed(feature, std::string(head) + std::to_string(n), members);
    }
  }

 private:
  std::vector<Entry> entries_;
};

void add_layer_sources(TableBuilder& t, std::string_view layer) {
  const std::string p(layer);
  for (int n = 1; n <= 3; ++n) {
    const std::string num = std::to_string(n);
    t.add_prefixed(kSources, p + "s" + num + "_",
                   {"engine", "lvl", "pan", "oct", "semi", "fine", "route", "bal", "uni",
                    "unimode", "detune", "spread", "width", "chord", "sh1type", "sh2type",
                    "sh1amt", "sh2amt", "sh1src", "sh2src"});
    t.add_prefixed(kSources, p + "an" + num + "_",
                   {"model", "wave", "pw", "sublvl", "subshape", "mdetune"});
    t.add_prefixed(kSources, p + "wt" + num + "_", {"pos", "interp"});
    t.add_prefixed(kSources, p + "hm" + num + "_", {"limit", "tilt", "morph", "parity"});
    t.add_prefixed(kSources, p + "md" + num + "_",
                   {"type", "modes", "decay", "exc", "bright", "damp"});
  }
}

void add_layer_core(TableBuilder& t, std::string_view layer) {
  t.add_prefixed(kCore, layer,
                 {"sub_on",    "sub_wave",  "sub_oct",    "sub_lvl",   "sub_route", "noi_on",
                  "noi_type",  "noi_lvl",   "noi_route",  "drv_amt",   "hp_cut",    "fb_amt",
                  "fb_tone",   "ana_amt",   "ana_drift",  "ana_onset", "flt_blend", "f2_on",
                  "f2_type",   "f2_cut",    "f2_res",     "f2_drive",  "f2_var",    "f2_key",
                  "f2_fm",     "f2_pan",    "f2_lvl",     "f1_drive",  "f1_var",    "f1_fm"});
}

void add_modulation(TableBuilder& t) {
  t.add_numbered_groups(kModulation, "env_", 1, 4, {"_a", "_d", "_s", "_r", "_curve"});
  t.add_numbered_groups(kModulation, "lfo_", 1, 8,
                        {"_rate", "_sync", "_div", "_shape", "_mode", "_poly", "_trig",
                         "_phase", "_fade", "_smooth"});
  t.add_numbered_groups(kModulation, "rnd_", 1, 4,
                        {"_type", "_rate", "_steps", "_chance", "_smooth"});
  t.add_numbered_groups(kModulation, "cmb_", 1, 4, {"_op", "_amt", "_srca", "_srcb"});
  t.add_numbered(kModulation, "mod_", 1, 64, "_amount");
  t.add_numbered(kModulation, "mac_m", 1, 8, "");
  t.add_all(kModulation, {"qc_tone", "qc_length", "qc_motion", "qc_space", "xy_x", "xy_y"});
}

// The controls of one effect unit: its name ("eq1") and its kind's members.
void add_effect_unit(TableBuilder& t, std::string_view unit) {
  const std::string p = std::string(unit) + "_";
  const std::string_view kind = unit.substr(0, unit.find_first_of("0123456789"));
  if (kind == "eq") {
    t.add_prefixed(kRacks, p, {"on", "channel", "out_gain", "mix"});
    t.add_numbered_groups(kRacks, p + "band", 1, 8,
                          {"_type", "_chan", "_on", "_freq", "_gain", "_q", "_dyn",
                           "_threshold", "_attack", "_release"});
  } else if (kind == "comp") {
    t.add_prefixed(kRacks, p,
                   {"on", "style", "topology", "detect", "threshold", "ratio", "knee",
                    "attack", "release", "makeup", "mix"});
  } else if (kind == "mb") {
    t.add(kRacks, p + "on");
    t.add_numbered(kRacks, p + "xover", 1, 3, "_freq");
    t.add_numbered_groups(kRacks, p + "band", 1, 4,
                          {"_threshold", "_ratio", "_knee", "_attack", "_release", "_makeup"});
    t.add(kRacks, p + "mix");
  } else if (kind == "lim") {
    t.add_prefixed(kRacks, p,
                   {"on", "style", "target", "link", "gain", "ceiling", "release", "hold"});
  } else if (kind == "sat") {
    t.add_prefixed(kRacks, p,
                   {"on", "mode", "drive", "tone", "mix", "output", "band", "band_freq"});
    t.add_numbered_groups(kRacks, p + "band", 1, 3, {"_drive", "_mix", "_output"});
    t.add_prefixed(kRacks, p,
                   {"tape_speed", "tape_bias", "tape_hiss", "tape_wow", "tube_bias"});
  } else if (kind == "verb") {
    t.add_prefixed(kRacks, p,
                   {"on", "mode", "size", "decay", "predelay", "damp", "width", "mix", "duck",
                    "freeze"});
    t.add_numbered_groups(kRacks, p + "rate", 1, 6, {"_freq", "_gain"});
  } else if (kind == "delay") {
    t.add_prefixed(kRacks, p, {"on", "routing", "glide", "time", "sync", "fb", "mix", "spread"});
    t.add_numbered_groups(kRacks, p + "tap", 1, 6, {"_ratio", "_level"});
    t.add_prefixed(kRacks, p,
                   {"drive_amount", "tone_lp", "tone_hp", "mod_depth", "mod_rate", "duck",
                    "freeze"});
  } else if (kind == "dist") {
    t.add_prefixed(kRacks, p, {"on", "mode", "drive", "tone", "mix"});
  } else if (kind == "lofi") {
    t.add_prefixed(kRacks, p, {"on", "bits", "rate", "noise", "mix"});
  } else if (kind == "chor") {
    t.add_prefixed(kRacks, p, {"on", "voices", "rate", "depth", "mix"});
  } else if (kind == "ens") {
    t.add_prefixed(kRacks, p, {"on", "voices", "detune", "width", "mix"});
  } else if (kind == "phas") {
    t.add_prefixed(kRacks, p, {"on", "poles", "rate", "depth", "fb", "mix"});
  } else if (kind == "flng") {
    t.add_prefixed(kRacks, p, {"on", "rate", "depth", "fb", "mix"});
  } else if (kind == "shift") {
    t.add_prefixed(kRacks, p, {"on", "freq", "fb", "mix"});
  } else if (kind == "filt") {
    t.add_prefixed(kRacks, p, {"on", "type", "cut", "res", "drive", "mix"});
  } else if (kind == "conv") {
    t.add_prefixed(kRacks, p, {"on", "pre", "len", "tone", "mix"});
  } else if (kind == "util") {
    t.add_prefixed(kRacks, p, {"on", "gain", "width", "pan", "mono"});
  }
}

void add_racks(TableBuilder& t) {
  t.add_all(kRacks, {"fxa_on", "fxa_slot1", "fxa_slot2", "fxa_slot3", "fxb_on", "fxb_slot1",
                     "fxb_slot2", "fxb_slot3", "fxx_on", "fxx_ret", "fxx_slot1", "fxx_slot2",
                     "fxx_slot3", "fxm_on", "fxm_slot1", "fxm_slot2", "fxm_slot3"});
  for (auto unit : {"eq1", "eq2", "comp1", "comp2", "mb1", "lim1", "sat1", "sat2", "verb1",
                    "verb2", "delay1", "delay2", "dist1", "dist2", "lofi1", "chor1", "ens1",
                    "phas1", "flng1", "shift1", "filt1", "filt2", "conv1", "util1", "util2"}) {
    add_effect_unit(t, unit);
  }
  t.add(kRacks, "a_lay_send");
}

void add_layer_pattern(TableBuilder& t, std::string_view layer) {
  const std::string p = std::string(layer) + "pat_";
  t.add_prefixed(kArp, p, {"on", "rate", "order", "oct"});
  t.add_prefixed(kArpTiming, p, {"swing", "strum"});
  t.add(kArp, p + "latch");
  t.add_prefixed(kSound, p, {"mode", "slot"});
}

std::vector<Entry> build_table() {
  TableBuilder t;
  t.add_all(kEars, {"a_f_l_cut", "a_f_r_cut", "a_f_l_res", "a_f_r_res", "b_f_l_cut",
                    "b_f_r_cut", "b_f_l_res", "b_f_r_res"});
  t.add(kQuality, "out_quality");
  add_layer_sources(t, "a_");
  add_layer_core(t, "a_");
  add_layer_sources(t, "b_");
  add_layer_core(t, "b_");
  t.add_all(kPages, {"a_page", "b_page"});
  add_modulation(t);
  t.add(kSound, "xy_mode");
  t.add(kVoiceModes, "vox_mode");
  t.add_all(kModulation, {"vox_count", "vox_steal", "vox_prio"});
  t.add(kVoiceModes, "vox_glide");
  t.add_all(kModulation, {"vox_gcurve", "vox_gmode", "vox_bend", "vox_mpe", "vox_mpebend",
                          "tun_a4", "key_root", "key_scale", "key_snap"});
  t.add_all(kCore, {"a_amp_mode", "a_amp_vel", "a_aenv_curve", "b_amp_mode", "b_amp_vel",
                    "b_aenv_curve"});
  t.add_numbered_groups(kModulation, "route_", 1, 64, {"_src", "_dst"});
  t.add(kViews, "ui_view");
  t.add_all(kModulation, {"mod_lfo_sel", "mod_rnd_sel", "mod_cmb_sel", "mod_page"});
  t.add_all(kRacks, {"fx_edit", "fx_band"});
  t.add_all(kSound, {"snd_part", "snd_lane", "snd_route"});
  add_racks(t);
  add_layer_pattern(t, "a_");
  t.add(kRacks, "b_lay_send");
  add_layer_pattern(t, "b_");
  t.add_numbered(kSound, "route_", 1, 64, "_curve");
  for (auto layer : {"a_", "b_"}) {
    t.add_numbered_groups(kSources, std::string(layer) + "smp", 1, 3,
                          {"_mode", "_start", "_end", "_loop", "_pos", "_scan", "_gsize",
                           "_gdens", "_glimit", "_gwin", "_gspray", "_freeze", "_mask",
                           "_smorph"});
  }
  return t.take();
}

const std::vector<Entry>& control_feature_table() {
  static const std::vector<Entry> table = build_table();
  return table;
}

}  // namespace

std::vector<SwitchedOffControl> norb44_switched_off_controls(std::uint32_t flags) {
  // Decide each feature once rather than once per control.
  std::array<bool, kFeatureNames.size()> off{};
  for (std::size_t i = 0; i < kFeatureNames.size(); ++i) {
    off[i] = !build_feature_on(flags, kFeatureNames[i]);
  }
  std::vector<SwitchedOffControl> result;
  for (const auto& entry : control_feature_table()) {
    if (off[entry.feature]) {
      result.push_back(SwitchedOffControl{entry.name, kFeatureNames[entry.feature]});
    }
  }
  return result;
}

}  // namespace engine
