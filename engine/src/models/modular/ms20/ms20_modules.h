#pragma once
// The pre-wired two-panel patch: its thirteen roles found by module id,
// the normalled connections between them (ordering edges and the values a
// module reads of the other roles), and the DSP of every unit.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/controls/control_names.h"
#include "engine/src/models/modular/module/module_io.h"
#include "engine/src/models/modular/module/module_kind.h"

namespace engine {

enum class Ms20Role : std::uint8_t { Kbd, Mg, Vco1, Vco2, Noise, Mix, Vcf, Eg1, Eg2, Sh, Vca, Esp, Out };
inline constexpr std::size_t kMs20RoleCount = 13;

// The module index of each role, in role order.
struct Ms20Roles {
  std::array<std::optional<std::uint32_t>, kMs20RoleCount> role;
  std::optional<std::uint32_t> at(Ms20Role r) const { return role[static_cast<std::size_t>(r)]; }
};

// Each role looked up by its id ("kbd", "mg", "vco1", ...); none unless
// vco1, vcf, vca and out are all there. At build time only.
std::optional<Ms20Roles> ms20_roles(
    const std::function<std::optional<std::uint32_t>(std::string_view id)>& module_of_id);

// The normalled signal flow as (from, to) module pairs, in the fixed order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> ms20_normal_edges(const Ms20Roles& roles);
// Whether every role that `role` reads of in the normalled flow is either
// placed or absent from `roles`.
bool ms20_role_ready(const Ms20Roles& roles, Ms20Role role, const std::array<bool, kMs20RoleCount>& placed);

// What an MS-20 unit reads of the other roles, as they stand when it runs.
struct Ms20Normals {
  double note_cv = 0.0;
  double voice_gate = 0.0;
  double kbd_cv = 0.0;
  double kbd_gate = 0.0;
  double mg_sel = 0.0;
  double mg_sqr = 0.0;
  double eg1_out = 0.0;
  double eg2_out = 0.0;
  double noise_out = 0.0;
  double vco1_wrap = 0.0;
  double vco1_out = 0.0;
  double vco1_feed = 0.0;
  double vco2_feed = 0.0;
  double last_sample = 0.0;
  double mix_out = 0.0;
  double vcf_out = 0.0;
  double vca_out = 0.0;
  double tune = 0.0;
};

// The normalled values from the voice's outputs: `outputs` holds every
// module's outputs one after another, module m's first at output_base[m].
// `tune` is the out module's "tune" slot as the block began.
Ms20Normals ms20_normals(const Ms20Roles& roles, std::span<const double> outputs,
                         std::span<const std::uint32_t> output_base, const SampleContext& context,
                         double last_sample, double tune);

// Where each normalled value is read in a voice's flat outputs, resolved
// once per patch (or block), so that a unit's read is one load: -1 for an
// absent role.
enum class Ms20Link : std::uint8_t {
  KbdCv, KbdGate, MgSel, MgSqr, Eg1Out, Eg2Out, NoiseOut, Vco1Wrap, Vco1Out, Vco1Feed, Vco2Feed, MixOut, VcfOut,
  VcaOut
};
inline constexpr std::size_t kMs20LinkCount = 14;
struct Ms20NormalLinks {
  std::array<std::int32_t, kMs20LinkCount> at{};
  bool has_kbd = false;  // the keyboard's values stand in for the note's
};
// The value each link fills, in the order of Ms20Link.
inline constexpr std::array<double Ms20Normals::*, kMs20LinkCount> kMs20LinkField{
    &Ms20Normals::kbd_cv,    &Ms20Normals::kbd_gate,  &Ms20Normals::mg_sel,    &Ms20Normals::mg_sqr,
    &Ms20Normals::eg1_out,   &Ms20Normals::eg2_out,   &Ms20Normals::noise_out, &Ms20Normals::vco1_wrap,
    &Ms20Normals::vco1_out,  &Ms20Normals::vco1_feed, &Ms20Normals::vco2_feed, &Ms20Normals::mix_out,
    &Ms20Normals::vcf_out,   &Ms20Normals::vca_out};
Ms20NormalLinks ms20_normal_links(const Ms20Roles& roles, std::span<const std::uint32_t> output_base,
                                  std::size_t output_count);
// Which role gives each link, at which of its output ports, in the order
// of Ms20Link.
struct Ms20LinkSource {
  Ms20Role role;
  std::uint8_t port;
};
inline constexpr std::array<Ms20LinkSource, kMs20LinkCount> kMs20LinkSources{{
    {Ms20Role::Kbd, ms20_keyboard_port::out::kCv},
    {Ms20Role::Kbd, ms20_keyboard_port::out::kGate},
    {Ms20Role::Mg, ms20_mg_port::out::kSel},
    {Ms20Role::Mg, ms20_mg_port::out::kSqr},
    {Ms20Role::Eg1, ms20_eg_port::out::kOut},
    {Ms20Role::Eg2, ms20_eg_port::out::kOut},
    {Ms20Role::Noise, ms20_noise_port::out::kOut},
    {Ms20Role::Vco1, ms20_vco_port::out::kWrap},
    {Ms20Role::Vco1, ms20_vco_port::out::kOut},
    {Ms20Role::Vco1, ms20_vco_port::out::kFeed},
    {Ms20Role::Vco2, ms20_vco_port::out::kFeed},
    {Ms20Role::Mix, ms20_mixer_port::out::kOut},
    {Ms20Role::Vcf, ms20_filters_port::out::kOut},
    {Ms20Role::Vca, ms20_vca_port::out::kOut},
}};

// The same values as above, read through the links.
Ms20Normals ms20_normals(const Ms20NormalLinks& links, std::span<const double> outputs,
                         const SampleContext& context, double last_sample, double tune);

// One step of a two-pole state-variable filter at `cutoff`. Beside its two
// states, the step's coefficients for the last g and damping k, kept while
// they stay the same (the same values as working them out again).
struct SvfState {
  double s1 = 0.0;
  double s2 = 0.0;
  double g = std::numeric_limits<double>::quiet_NaN();
  double k = std::numeric_limits<double>::quiet_NaN();
  double a1 = 0.0;
  double g_a1 = 0.0;
  double g_g_a1 = 0.0;
};
struct SvfBands {
  double low = 0.0;
  double band = 0.0;
  double high = 0.0;
};

// A unit's state: plain values only, so a pooled voice is reset by
// assignment. Each kind uses its own fields and leaves the rest at 0.
// A filter's base cutoff, octave offset and rate, and the prewarped
// frequency they gave; NaN until the first sample.
struct Ms20HeldTuning {
  double base = std::numeric_limits<double>::quiet_NaN();
  double octaves = 0.0;
  double rate = 0.0;
  double g = 0.0;
};

// A value worked out from one argument, kept while the argument stays the
// same: the same value as working it out again. NaN until the first.
struct Ms20Held {
  double arg = std::numeric_limits<double>::quiet_NaN();
  double value = 0.0;
};

// A filter pair's peak settings and the circuit's keep, and the two
// dampings they gave.
struct Ms20HeldDamping {
  double hp_peak = std::numeric_limits<double>::quiet_NaN();
  double lp_peak = std::numeric_limits<double>::quiet_NaN();
  double keep = std::numeric_limits<double>::quiet_NaN();
  double k_hp = 0.0;
  double k_lp = 0.0;
};

struct Ms20State {
  Ms20Kind kind = Ms20Kind::Unknown;  // Unknown: the unit does nothing
  bool is_vco2 = false;               // the vco reads its pitch, sync and ring
  std::uint32_t random = 0;           // the generator of mg, vco, noise and filters
  // keyboard
  std::uint32_t trigger_count = 0;
  double key_cv = 0.0;
  double previous_pedal = 0.0;
  // mg and vco
  double phase = 0.0;
  double random_value = 0.0;
  // filters: the high-pass, then the low-pass; the esp's band-pass
  SvfState hp;
  SvfState lp;
  // eg
  double level = 0.0;
  double timer = 0.0;
  double previous_trigger = 0.0;
  std::uint8_t stage = 0;  // 0 idle, 1 delay, 2 attack, 3 hold, 4 decay, 5 sustain, 6 release
  // sh
  double held = 0.0;
  double previous_clock = 0.0;
  // esp
  SvfState band;
  double env = 0.0;
  bool gate_open = false;
  double previous_band = 0.0;
  std::uint64_t sample_count = 0;
  double pitch = 0.0;
  bool esp_at_rest = false;  // its last sample, silent, left it as it stood
  // The per-sample fall of decay and release and the follower's two
  // speeds, kept while their arguments stay the same (the same values as
  // working them out again, without an exp each sample).
  double decay_arg = -1.0;
  double decay_coef = 0.0;
  double release_arg = -1.0;
  double release_coef = 0.0;
  double follower_rate = 0.0;
  double follower_rise = 0.0;
  double follower_fall = 0.0;
  // Each filter's cutoff inputs and the tuning they gave, kept the same way
  // while a filter's base and octaves stay put; the pair's dampings while
  // their peaks stay put.
  Ms20HeldTuning hp_tuning;
  Ms20HeldTuning lp_tuning;
  Ms20HeldDamping damping;
  // The vco's pitch in octaves and the power of two it gave, and vco 2's
  // pitch control and the base it gave, kept the same way.
  double vco_octaves = std::numeric_limits<double>::quiet_NaN();
  double vco_ratio = 0.0;
  double vco_pitch = std::numeric_limits<double>::quiet_NaN();
  double vco_base = 0.0;
  // The mg's and the vco's wave switch rounded, the mg's rate input's
  // power of two, the output's and the esp's dB levels as gains, and the
  // esp's band-pass frequency's g (at `esp_rate`), kept the same way.
  Ms20Held wave;
  Ms20Held mg_rate_scale;
  Ms20Held out_gain;
  Ms20Held esp_level_gain;
  Ms20Held esp_thresh_gain;
  Ms20Held esp_g;
  double esp_rate = 0.0;
  // The vco's tune in octaves, the envelope's sample period, and the mg's
  // step per sample for its rate and the render's, kept the same way: a
  // division each sample is the largest part of these units' arithmetic.
  Ms20Held tune_octaves;
  Ms20Held sample_period;
  double mg_rate = std::numeric_limits<double>::quiet_NaN();
  double mg_rate_of = std::numeric_limits<double>::quiet_NaN();
  double mg_step = 0.0;
};

// The state `ms20_module_kind` makes for the type, id and note.
Ms20State ms20_state_new(std::string_view type, std::string_view id, double note);

// One sample of an MS-20 unit; the output sample for "ms20-output", else 0.
double ms20_module_tick(ModuleKind kind, Ms20State& state, const ModuleIo& io,
                        const SampleContext& context, const Ms20Normals& normals);
// Whether `state` is one the module's kind runs (else the unit does nothing).
bool ms20_state_runs(ModuleKind kind, const Ms20State& state);
// ms20_module_tick for a state known to run.
double ms20_unit_tick(ModuleKind kind, Ms20State& state, const ModuleIo& io, const SampleContext& context,
                      const Ms20Normals& normals);

// The panel runs each unit over a run of this many frames before the next
// unit, each reading the others' outputs frame by frame.
inline constexpr std::size_t kMs20RunFrames = 32;

// A unit's outputs over a run: port p of frame i at lanes[p * kMs20RunFrames + i].
struct Ms20Lanes {
  double* lanes = nullptr;
  std::size_t frame = 0;
  double& operator[](std::size_t port) const { return lanes[port * kMs20RunFrames + frame]; }
};

// A unit's io for a block in which nothing is patched into it: its inputs,
// their flags and its parameters copied once, as they stand for the whole
// block, so that each read is one load. Every port and name of a unit's
// lists falls within these; those past the io's own read 0, as there.
inline constexpr std::size_t kMs20BlockParams = 9;
inline constexpr std::size_t kMs20BlockInputs = 3;
struct Ms20BlockIo {
  std::array<double, kMs20BlockInputs> in{};
  std::array<std::uint8_t, kMs20BlockInputs> connected{};
  std::array<double, kMs20BlockParams> param{};
  Ms20Lanes out;

  bool connected_at(std::size_t port) const { return connected[port] != 0; }
  double in_at(std::size_t port) const { return in[port]; }
  double param_at(std::size_t name) const { return param[name]; }
};
// The copy of `io` as it stands, writing to `lanes`.
Ms20BlockIo ms20_block_io(const ModuleIo& io, double* lanes);

// What a unit reads of the others over a run: each link's value frame by
// frame (for an absent role 0, or without a keyboard the note's own), the
// voice's last sample before each frame where the unit hears it, and the
// block's context with the two of its fields that move from frame to frame
// and that a unit reads.
struct Ms20Run {
  std::size_t frames = 0;
  const SampleContext* context = nullptr;
  const double* drift_ratio = nullptr;
  const bool* dropout = nullptr;
  std::array<const double*, kMs20LinkCount> link{};
  const double* heard = nullptr;  // none: the unit does not hear the voice
  double note_cv = 0.0;
  double voice_gate = 0.0;
  double tune = 0.0;
};

// ms20_unit_tick of one kind over every frame of a run, the unit's state
// held in place for the run; none for a kind of no unit.
using Ms20UnitRun = void (*)(Ms20State& state, const Ms20BlockIo& io, const Ms20Run& run);
Ms20UnitRun ms20_unit_run_of(ModuleKind kind);

// A new voice glides from the last one: the keyboard's cv and portamento
// state set to `cv`.
void ms20_set_key_cv(Ms20State& state, double cv);

// What the voice list's keep-rule reads of an envelope generator; none for
// any other unit.
struct Ms20EnvelopeView {
  std::uint8_t stage = 0;  // 0 idle, 6 release
  double last_trigger = 0.0;
};
std::optional<Ms20EnvelopeView> ms20_envelope_view(const Ms20State& state);

// One step of a two-pole state-variable filter at `cutoff`.
SvfBands svf_band_step(SvfState& state, double x, double cutoff, double sample_rate);

}  // namespace engine
