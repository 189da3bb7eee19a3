#include "engine/src/models/norb44/console/norb44_console.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/models/norb44/norb44_state.h"
#include "engine/src/models/norb44/rig/norb44_rig.h"
#include "engine/src/voices/voice_dsp.h"
#include "engine/src/voices/voice_lists.h"

namespace engine {
namespace {

constexpr double kNorb44ConsolePivotHz = 1000.0;
// Half a magnitude past which the soft clip bends, and the room it bends in.
constexpr double kNorb44ClipKnee = 0.6;
constexpr double kNorb44ClipRoom = 0.37;

// The effects stage's own rule: a rate that is not a positive finite number
// is 44,100. Comparing normalised rates keeps an endless rate from looking
// changed on every block.
// 10^(dB/20) in 32-bit floats; -144 dB or less, and NaN, give 0.
float norb44_console_db_gain(float db) {
  if (!(db > -144.0f)) return 0.0f;
  return std::exp2(db * (std::numbers::log2e_v<float> * std::numbers::ln10_v<float>) / 20.0f);
}

FxSettings norb44_console_fx_settings(const Norb44GlobalSettings& s, bool console_stage) {
  FxSettings fx;
  fx.envelope_attack = s.g_fenv_a;
  fx.envelope_decay = s.g_fenv_d;
  fx.envelope_sustain = s.g_fenv_s;
  fx.envelope_release = s.g_fenv_r;
  fx.filter_type = s.g_f_type;
  fx.cutoff = s.g_f_cutoff;
  fx.resonance = s.g_f_res;
  fx.spread = s.g_f_spread;
  fx.envelope_amount = s.g_fenv_amt;
  fx.lfo_rate = s.g_lfo_rate;
  fx.lfo_wave = s.g_lfo_wave;
  fx.lfo_amount = s.g_lfo_amt;
  fx.dist_drive = s.fx_dist_drive;
  fx.dist_tone = s.fx_dist_tone;
  fx.dist_mix = s.fx_dist_mix;
  fx.spring_mix = s.fx_spring_mix;
  fx.spring_drive = s.fx_spring_drive;
  fx.spring_pressure = s.fx_spring_pressure;
  fx.delay_mix = s.fx_delay_mix;
  fx.delay_time = s.fx_delay_time;
  fx.delay_feedback = s.fx_delay_feedback;
  if (!console_stage) {
    // Without its panel the master filter stands open and still.
    fx.filter_type = 0;
    fx.cutoff = 18000.0;
    fx.spread = 0.0;
    fx.envelope_amount = 0.0;
    fx.lfo_amount = 0.0;
  }
  return fx;
}

// Takes the prepared stage for this block: as just built, at the voice's
// rate.
void norb44_console_take_stage(Norb44Console& console, double rate) {
  if (console.fx_in_use && rate == console.fx_rate) return;
  if (rate == console.fx_rate && console.fx.built_units) {
    norb44_fx_reset(console.fx);
  } else {
    // Allocates. The rate changes only with a new processing setup, which
    // prepares the console again off the audio thread; this is the fallback
    // for a caller that did not, never the steady state.
    console.fx = norb44_fx_new(rate, console.max_block);
    console.fx_rate = rate;
  }
  console.fx_in_use = true;
}

// Left and right of one pair: the two parts' samples mixed with their gains
// into out's first n, silence past the shorter part buffer.
void norb44_console_mix_pair(const std::array<std::span<const float>, 4>& parts, float gain_a,
                             float gain_b, std::size_t n, std::span<float> left,
                             std::span<float> right) {
  for (std::size_t side = 0; side < 2; ++side) {
    const std::span<float> out = (side == 0 ? left : right).first(n);
    const std::size_t written = console_pair_mix(parts, side, gain_a, gain_b, 0, n, out);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(written), out.end(), 0.0f);
  }
}

// True when the shelf left the samples as they came; `silent` when the
// caller knows every one of them is +0.
bool norb44_console_tilt(Norb44TiltFilter& f, float tilt, double rate, std::span<float> left,
                         std::span<float> right, bool silent) {
  // A tilt that is not a number, or so deep that one shelf's gain is 0,
  // would fill the coefficients with NaN.
  if (!std::isfinite(tilt)) tilt = 0.0f;
  tilt = std::min(140.0f, std::max(-140.0f, tilt));
  if (tilt == 0.0f) {
    if (f.initialised && f.last_tilt != 0.0f) {
      f.state_left = 0.0f;
      f.state_right = 0.0f;
      f.last_tilt = 0.0f;
    }
    return true;
  }
  const double w = 2.0 * std::numbers::pi * kNorb44ConsolePivotHz;
  if (!f.initialised) {
    const auto rate32 = static_cast<double>(static_cast<float>(rate));
    // At 2 kHz or below the pivot is not under Nyquist and the prewarp would
    // give a constant of the wrong sign (an unstable filter): the plain
    // bilinear constant stands in there.
    f.prewarp = rate32 > 2.0 * kNorb44ConsolePivotHz
                    ? w / std::tan(std::numbers::pi * kNorb44ConsolePivotHz /
                                   std::max(rate32, kNorb44ConsolePivotHz))
                    : 2.0 * rate32;
    f.b0 = 1.0f;
    f.b1 = 0.0f;
    f.a1 = 0.0f;
    f.state_left = 0.0f;
    f.state_right = 0.0f;
    f.initialised = true;
  }
  if (tilt != f.last_tilt) {
    const double g = norb44_console_db_gain(-tilt);
    const double k = f.prewarp;
    const double denominator = g * (w / g + k);
    f.b0 = static_cast<float>((g * w + k) / denominator);
    f.b1 = static_cast<float>((g * w - k) / denominator);
    f.a1 = static_cast<float>((w / g - k) / (w / g + k));
    f.last_tilt = tilt;
  }
  const std::size_t n = std::min(left.size(), right.size());
  // At rest on +0 the shelf gives +0 and its states stay +0 (a state is
  // never -0: the flush below turns every zero into +0).
  if (f.state_left == 0.0f && f.state_right == 0.0f &&
      (silent || (all_positive_zero(left.first(n)) && all_positive_zero(right.first(n)))))
    return true;
  const float b0 = f.b0;
  const float b1 = f.b1;
  const float a1 = f.a1;
  for (auto [out, state] : {std::pair{left.data(), &f.state_left}, std::pair{right.data(), &f.state_right}}) {
    float s = *state;
    for (std::size_t i = 0; i < n; ++i) {
      const float x = out[i];
      const float y = b0 * x + s;
      s = b1 * x - a1 * y;
      if (!(std::abs(s) >= 1e-30f)) s = 0.0f;
      out[i] = y;
    }
    *state = s;
  }
  return false;
}

float norb44_console_clip(double master, float sample) {
  double y = static_cast<double>(sample) * master;
  if (std::abs(y) > kNorb44ClipKnee) {
    const double bent =
        kNorb44ClipKnee + kNorb44ClipRoom * std::tanh((std::abs(y) - kNorb44ClipKnee) / kNorb44ClipRoom);
    y = std::copysign(bent, y);
  }
  return static_cast<float>(y);
}

// Whether no sample's product with the master passes the knee. A product
// that is not a number may pass unseen: the clip leaves it as it is too.
bool norb44_console_under_knee(double master, std::span<const float> out) {
  constexpr std::size_t kLanes = 8;
  std::array<double, kLanes> peak{};
  std::size_t i = 0;
  for (; i + kLanes <= out.size(); i += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) {
      const double y = std::abs(static_cast<double>(out[i + j]) * master);
      peak[j] = y > peak[j] ? y : peak[j];
    }
  }
  for (; i < out.size(); ++i) {
    const double y = std::abs(static_cast<double>(out[i]) * master);
    peak[0] = y > peak[0] ? y : peak[0];
  }
  return std::ranges::all_of(peak, [](double p) { return p <= kNorb44ClipKnee; });
}

void norb44_console_master(double master, std::span<float> out, bool silent) {
  // Silence comes out as one value, whatever the master (+0 at any finite
  // level): worked out once instead of per sample.
  if (silent || all_positive_zero(out)) {
    const float clipped = norb44_console_clip(master, 0.0f);
    // Samples known to be +0 already hold a +0.
    if (silent && std::bit_cast<std::uint32_t>(clipped) == 0) return;
    std::fill(out.begin(), out.end(), clipped);
    return;
  }
  // Under the knee every sample only scales: one pass finds whether any
  // bends, and then the plain product runs side by side.
  if (norb44_console_under_knee(master, out)) {
    for (float& sample : out) sample = static_cast<float>(static_cast<double>(sample) * master);
    return;
  }
  for (float& sample : out) sample = norb44_console_clip(master, sample);
}

bool norb44_console_stage(Norb44Console& console, const EngineDesign& design) {
  // A design without an index that fits is asked every time, as it may
  // change between blocks.
  const bool indexed = design.names && design.names->component_count == design.components.size();
  if (indexed && design.names == console.stage_names) return console.console_stage;
  console.console_stage = has_model_component(design, "MODEL_NORB44_CONSOLE");
  if (indexed) {
    console.stage_names = design.names;
  } else {
    console.stage_names.reset();
  }
  return console.console_stage;
}

void norb44_console_newest_pitch(Norb44State& state, const Norb44GlobalSettings& settings) {
  Norb44Console& console = state.console;
  const PoolVoice* newest = nullptr;
  for (const PoolVoice& voice : state.voices)
    if (newest == nullptr || voice.serial >= newest->serial) newest = &voice;
  console.newest_present = newest != nullptr;
  if (newest == nullptr) return;
  const Norb44PartSettings& row = newest->part == 0 ? settings.a : settings.b;
  console.newest_frequency =
      440.0 * std::exp2((newest->pitch + row.osc1_coarse + row.osc1_fine / 100.0 - 69.0) / 12.0);
}

}  // namespace

Norb44Console norb44_console_unstaged(std::size_t max_block) {
  Norb44Console console;
  // No rate a voice plays at: the first block's take builds the stage.
  console.fx_rate = 0.0;
  console.max_block = max_block;
  for (std::vector<float>& buffer : console.main) buffer.assign(max_block, 0.0f);
  for (std::vector<float>& buffer : console.sends) buffer.assign(max_block, 0.0f);
  for (std::vector<float>& buffer : console.aux) buffer.assign(max_block, 0.0f);
  return console;
}

Norb44Console norb44_console_new(double sample_rate, std::size_t max_block) {
  Norb44Console console = norb44_console_unstaged(max_block);
  console.fx_rate = usable_sample_rate(sample_rate);
  console.fx = norb44_fx_new(console.fx_rate, max_block);
  return console;
}

void norb44_console_render(Norb44State& state, const EngineDesign& design,
                           const Norb44GlobalSettings& settings,
                           const std::array<std::span<const float>, 4>& parts, std::size_t frames,
                           float tilt, std::span<float> out_left, std::span<float> out_right) {
  norb44_console_render(state, design, settings, parts, frames, tilt, out_left, out_right, nullptr, nullptr);
}

void norb44_console_render(Norb44State& state, const EngineDesign& design,
                           const Norb44GlobalSettings& settings,
                           const std::array<std::span<const float>, 4>& parts, std::size_t frames,
                           float tilt, std::span<float> out_left, std::span<float> out_right,
                           const ConsoleFeed* feed, Norb44Rig* rig) {
  Norb44Console& console = state.console;
  assert(frames <= console.max_block);
  const std::size_t n = std::min({frames, console.max_block, out_left.size(), out_right.size()});
  // Whatever of the asked frames the console could not render is silence.
  for (const std::span<float> out : {out_left, out_right})
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n),
              out.begin() + static_cast<std::ptrdiff_t>(std::min(frames, out.size())), 0.0f);

  const double rate = norb44_rate(state);
  norb44_console_take_stage(console, rate);

  // Silent parts (every sample +0) mix to +0 at the unit gains of the main
  // pair; with the send effects asleep as well, silent sends would leave
  // them asleep and untouched, whatever the send levels.
  bool parts_silent = true;
  for (const std::span<const float> part : parts)
    parts_silent = parts_silent && all_positive_zero(part.first(std::min(n, part.size())));
  const bool sends_idle = parts_silent && norb44_fx_sends_asleep(console.fx);

  // Whether the main pair is still all +0 as written here.
  bool main_silent = parts_silent;
  const std::span<float> main_left = std::span(console.main[0]).first(n);
  const std::span<float> main_right = std::span(console.main[1]).first(n);
  if (parts_silent) {
    std::fill(main_left.begin(), main_left.end(), 0.0f);
    std::fill(main_right.begin(), main_right.end(), 0.0f);
  } else {
    norb44_console_mix_pair(parts, 1.0f, 1.0f, n, main_left, main_right);
  }

  // The aux chain hears the layers' sends and returns into the main pair,
  // so the console's own effects and filter take its output too.
  if (feed != nullptr && rig != nullptr && feed->aux_on) {
    const std::span<float> aux_left = std::span(console.aux[0]).first(n);
    const std::span<float> aux_right = std::span(console.aux[1]).first(n);
    norb44_console_mix_pair(parts, feed->send_a, feed->send_b, n, aux_left, aux_right);
    norb44_rig_prepare(*rig, feed->bank);
    const pellam::FxContext context = norb44_rack_context(*rig, feed->bank.bank, feed->tempo);
    rig->rack.run_aux(feed->bank, context, aux_left, aux_right, main_left, main_right);
    main_silent = false;
  }

  const bool console_stage = norb44_console_stage(console, design);
  const std::array<double, 3> send_a{settings.a.send_dist, settings.a.send_spring,
                                     settings.a.send_delay};
  const std::array<double, 3> send_b{settings.b.send_dist, settings.b.send_spring,
                                     settings.b.send_delay};
  std::array<std::span<float>, 6> sends;
  std::array<bool, 3> send_silent{};
  for (std::size_t k = 0; k < 3; ++k) {
    sends[2 * k] = std::span(console.sends[2 * k]).first(n);
    sends[2 * k + 1] = std::span(console.sends[2 * k + 1]).first(n);
    const auto gain_a = static_cast<float>(send_a[k]);
    const auto gain_b = static_cast<float>(send_b[k]);
    // Both levels at 0 send zeros (a non-finite part's too, which the
    // effect would count as 0): the effect hears +0 without the mix.
    send_silent[k] = !console_stage || sends_idle || (gain_a == 0.0f && gain_b == 0.0f);
    if (!send_silent[k]) {
      norb44_console_mix_pair(parts, gain_a, gain_b, n, sends[2 * k], sends[2 * k + 1]);
    } else {
      // Without the console's panel the send effects hear nothing; idle
      // ones hear silence as they would hear the silent parts.
      std::fill(sends[2 * k].begin(), sends[2 * k].end(), 0.0f);
      std::fill(sends[2 * k + 1].begin(), sends[2 * k + 1].end(), 0.0f);
    }
  }

  const FxSettings fx_settings = norb44_console_fx_settings(settings, console_stage);

  Norb44Fx& fx = console.fx;
  if (state.note_started) {
    state.note_started = false;
    fx.envelope_stage = FxEnvelopeStage::kAttack;
  }
  if (state.held_notes.empty() && fx.envelope_stage != FxEnvelopeStage::kIdle)
    fx.envelope_stage = FxEnvelopeStage::kRelease;

  const std::span<float> left = out_left.first(n);
  const std::span<float> right = out_right.first(n);
  const FxInputsKnown known{main_silent, !console_stage || sends_idle, send_silent};
  bool out_silent = norb44_fx_render(fx, fx_settings, main_left, main_right, sends[0], sends[1], sends[2],
                                     sends[3], sends[4], sends[5], left, right, known);

  if (feed != nullptr && rig != nullptr && feed->master_on) {
    norb44_rig_prepare(*rig, feed->bank);
    const pellam::FxContext context = norb44_rack_context(*rig, feed->bank.bank, feed->tempo);
    rig->rack.run_chain(3, feed->bank, context, left, right);
    out_silent = false;
  }

  out_silent = norb44_console_tilt(console.tilt, tilt, rate, left, right, out_silent) && out_silent;
  norb44_console_master(settings.master, left, out_silent);
  norb44_console_master(settings.master, right, out_silent);

  norb44_console_newest_pitch(state, settings);
  norb44_voices_prune(state.voices);
}

}  // namespace engine
