// The filter-bank and the two-section filter.
#include <algorithm>
#include <cmath>

#include "common/saturating.h"
#include "engine/src/models/modular/generic/generic_ticks.h"

namespace engine {
namespace {

// The lowest cutoff the filter's controls can reach.
constexpr double kGenericMinCutoffHz = 10.0;

}  // namespace

void generic_filter_bank_tick(FilterBankState& s, const ModuleIo& io) {
  const double x = io.in_at(filter_bank_port::in::kIn);
  double sum = 0.0;
  for (std::size_t band = 0; band < kFilterBankBands; ++band) {
    sum += biquad_section_tick(s.bands[band], x) * io.param_at(filter_bank_port::param::kB0 + band);
  }
  io.out[filter_bank_port::out::kOut] = sum;
}

void generic_filter_tick(FilterState& s, const ModuleIo& io, const SampleContext& c) {
  namespace in = filter_port::in;
  namespace param = filter_port::param;

  const double x = io.in_at(in::kIn1) + io.in_at(in::kIn2);
  const double octaves = io.param_at(param::kRange) + io.param_at(param::kEnv) * 4.0 * io.in_at(in::kCv1) +
                         io.param_at(param::kCv) * 4.0 * io.in_at(in::kCv2) +
                         io.in_at(in::kKey) * io.param_at(param::kKey);
  // Lower bound first, then the cap: at rates below about 22 Hz the cap
  // falls under the floor, and the cap must win.
  if (!(octaves == s.octaves)) {
    s.octaves = octaves;
    s.octave_ratio = std::exp2(octaves);
  }
  const double cutoff =
      std::min(std::max(io.param_at(param::kCut) * s.octave_ratio, kGenericMinCutoffHz), c.nyquist_cap);
  const double r = io.param_at(param::kEmph) * (1.0 - c.resonance_loss);
  // Negative modes play as low-pass.
  const double mode_setting = io.param_at(param::kMode);
  if (!(mode_setting == s.mode_setting)) {
    s.mode_setting = mode_setting;
    s.mode = common::saturating_nearest<std::uint64_t>(mode_setting) % 3;
  }
  const std::uint64_t mode = s.mode;
  if (cutoff == s.designed_cutoff && r == s.designed_resonance && c.sample_rate == s.designed_rate &&
      mode == s.designed_mode) {
    io.out[filter_port::out::kOut] = biquad_section_tick(s.pair.second, biquad_section_tick(s.pair.first, x));
    return;
  }
  s.pair.mode = mode;
  s.designed_cutoff = cutoff;
  s.designed_resonance = r;
  s.designed_rate = c.sample_rate;
  s.designed_mode = mode;
  io.out[filter_port::out::kOut] = biquad_pair_tick(s.pair, x, cutoff, r, c.sample_rate).four_pole;
}

}  // namespace engine
