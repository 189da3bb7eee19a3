// The per-voice half of the Norb44 modulation: a voice's routes moving its
// copy of the part's settings, the snapping of routed oscillator pitch to
// the key's scale, the Motion vibrato, and the three layer sources' pitch
// offsets. All of it runs on the audio thread at every control period of
// every voice, so nothing here allocates, locks or looks anything up but
// the one drawn curve a route may name.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/param_law.h"
#include "engine/pellam/pellam-dsp/sincos.h"
#include "engine/pellam/pellam-mod/curve_eval.h"
#include "engine/pellam/pellam-params/param_bank.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/models/norb44/mod/norb44_mod.h"
#include "engine/src/models/norb44/pool/norb44_pool.h"

namespace engine {
namespace {

// Motion's vibrato: turns per control period times the sample rate, which
// makes 5.5 Hz at one step every 16 samples, and its swing in cents at full
// Motion.
constexpr double kModaVibratoTurnsRate = 88.0;
constexpr double kModaVibratoCents = 50.0;

// The drawn curve "mod.<slot>" a route of curve 7 reads, or none. The name
// is built in a fixed buffer: the maps compare by string_view, so the look-up
// allocates nothing.
const std::vector<pellam::CurvePoint>* moda_route_points(const pellam::CurveSet* curves, std::uint8_t slot) {
  if (curves == nullptr) return nullptr;
  std::array<char, 8> name{'m', 'o', 'd', '.'};
  const auto [end, error] = std::to_chars(name.data() + 4, name.data() + name.size(), static_cast<unsigned>(slot) + 1u);
  if (error != std::errc{}) return nullptr;
  const auto found = curves->points.find(std::string_view(name.data(), static_cast<std::size_t>(end - name.data())));
  return found == curves->points.end() ? nullptr : &found->second;
}

// A route's source value through its curve: the shapes work on |e| held to
// 0..1 (NaN as 0) and give the sign of e back.
float moda_shaped(float e, std::uint8_t curve, const pellam::CurveSet* curves, std::uint8_t slot) {
  if (curve == 0) return e;
  if (curve == 7) {
    const std::vector<pellam::CurvePoint>* points = moda_route_points(curves, slot);
    if (points == nullptr) return e;
    const float g = pellam::curve_points_eval(*points, std::fabs(e));
    return e < 0.0f ? -g : g;
  }
  const float f = std::isnan(e) ? 0.0f : std::clamp(std::fabs(e), 0.0f, 1.0f);
  float g = f;
  switch (curve) {
    case 1:
      g = f * f;
      break;
    case 2:
      g = 1.0f - (1.0f - f) * (1.0f - f);
      break;
    case 3:
      g = (3.0f - 2.0f * f) * f * f;
      break;
    case 4:
      g = 2.0f * f - (3.0f - 2.0f * f) * f * f;
      break;
    case 5:
      g = std::min(std::floor(4.0f * f), 3.0f) / 3.0f;
      break;
    case 6:
    default:
      g = std::min(std::floor(8.0f * f), 7.0f) / 7.0f;
      break;
  }
  return e < 0.0f ? -g : g;
}

// The source value a route reads, brought to the route's polarity.
float moda_source_value(const Norb44ModState& state, const VoiceModRecord& record, const Norb44Route& route) {
  const std::size_t source = route.source;
  float e = state.plan.per_voice[source] ? record.context.sources[source] : state.plan.source_values[source];
  const bool source_bipolar = state.plan.bipolar[source];
  if (source_bipolar && !route.bipolar) e = (e + 1.0f) * 0.5f;
  if (!source_bipolar && route.bipolar) e = 2.0f * e - 1.0f;
  return e;
}

// A routed change of one oscillator's tune moved onto the nearest pitch the
// scale allows; its fine tune stays the Sound's.
void moda_snap_oscillator(double& coarse_out, double& fine_out, double coarse_in, double fine_in,
                          const pellam::ScaleQuantiser& scale, double pitch) {
  const double d = (coarse_out - coarse_in) + (fine_out - fine_in) / 100.0;
  if (d == 0.0) return;
  const float base = static_cast<float>(pitch + coarse_in + fine_in / 100.0);
  coarse_out = coarse_in + static_cast<double>(scale.snap_offset(base, static_cast<float>(d)));
  fine_out = fine_in;
}

float moda_round(float x) { return static_cast<float>(common::round_half_away(static_cast<double>(x))); }

}  // namespace

float offset_in_control_space(float value, float offset, std::uint8_t law, float min, float max) {
  const pellam::ParamLaw form = law == 1 ? pellam::ParamLaw::Log : pellam::ParamLaw::Linear;
  const double lo = static_cast<double>(min);
  const double hi = static_cast<double>(max);
  const double u = pellam::plain_to_unit(form, static_cast<double>(value), lo, hi);
  const double moved = std::fmin(1.0, std::fmax(0.0, u + static_cast<double>(offset)));
  return static_cast<float>(pellam::unit_to_plain(form, moved, lo, hi));
}

Norb44PartSettings apply_voice_routes(Norb44ModState& state, VoiceModRecord& record, std::uint8_t part,
                                      const Norb44PartSettings& settings, const Norb44VoiceSettings& voice,
                                      double pitch) {
  Norb44PartSettings out = settings;
  const double motion = std::fmin(1.0, std::fmax(-1.0, voice.quick_motion));
  const pellam::CurveSet* curves = state.curves.get();
  const std::size_t count = std::min(state.voice_route_count, state.voice_routes.size());

  for (std::size_t i = 0; i < count; ++i) {
    const Norb44Route& route = state.voice_routes[i];
    if (route.part != part) continue;
    const Norb44PartField field = norb44_route_field(route.kind, route.stage);
    if (field == nullptr) continue;
    const float e = moda_shaped(moda_source_value(state, record, route), route.curve, curves, route.slot);
    if (e == 0.0f) continue;
    double a = state.amounts[route.slot];
    if (route.motion) a *= 1.0 + motion;
    a = std::fmin(1.0, std::fmax(-1.0, a));
    if (a == 0.0) continue;
    const std::uint8_t law = route.log && route.min > 0.0 ? 1 : 0;
    out.*field = static_cast<double>(offset_in_control_space(static_cast<float>(out.*field),
                                                             static_cast<float>(a * static_cast<double>(e)), law,
                                                             static_cast<float>(route.min),
                                                             static_cast<float>(route.max)));
  }

  if (voice.pitch_snap) {
    moda_snap_oscillator(out.osc1_coarse, out.osc1_fine, settings.osc1_coarse, settings.osc1_fine, voice.scale, pitch);
    moda_snap_oscillator(out.osc2_coarse, out.osc2_fine, settings.osc2_coarse, settings.osc2_fine, voice.scale, pitch);
  }

  if (motion > 0.0) {
    const double depth = kModaVibratoCents * std::fmin(motion, 1.0);
    const double moved = record.vibrato_phase + kModaVibratoTurnsRate / static_cast<double>(state.sample_rate);
    record.vibrato_phase = moved - std::floor(moved);
    const double swing = pellam::sincos_turns(record.vibrato_phase).sin * depth;
    out.osc1_fine += swing;
    out.osc2_fine += swing;
  }
  return out;
}

std::array<float, 3> source_pitch_offsets(const Norb44ModState& state, std::uint8_t part,
                                          std::span<const float> base, std::span<const float> overrides,
                                          const Norb44VoiceSettings& voice, double pitch) {
  std::array<float, 3> offsets{};
  const pellam::BankView layered{base, overrides};
  const auto& rows = state.pitch_rows[part == 0 ? 0 : 1];
  for (std::size_t n = 0; n < offsets.size(); ++n) {
    const auto oct_row = static_cast<std::uint16_t>(rows[n].oct);
    const auto semi_row = static_cast<std::uint16_t>(rows[n].semi);
    const auto fine_row = static_cast<std::uint16_t>(rows[n].fine);
    const float l_oct = pellam::bank_read(layered, oct_row);
    const float l_semi = pellam::bank_read(layered, semi_row);
    const float l_fine = pellam::bank_read(layered, fine_row);
    const float b_semi = pellam::layer_value(base, semi_row);
    const float b_fine = pellam::layer_value(base, fine_row);

    const float t = (l_fine - b_fine) * 0.01f + (l_semi - b_semi);
    const float octaves = 12.0f * moda_round(l_oct);
    if (t == 0.0f || !voice.pitch_snap) {
      offsets[n] = octaves + moda_round(l_semi) + 0.01f * l_fine;
      continue;
    }
    const double at = pitch + static_cast<double>(octaves) + static_cast<double>(moda_round(b_semi)) +
                      static_cast<double>(0.01f * b_fine);
    offsets[n] = 0.01f * b_fine + moda_round(b_semi) + octaves + voice.scale.snap_offset(static_cast<float>(at), t);
  }
  return offsets;
}

}  // namespace engine
