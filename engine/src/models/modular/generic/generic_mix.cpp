// The signal routing modules: mult, mixer, vca and output.
#include <algorithm>
#include <cmath>

#include "engine/src/models/modular/generic/generic_ticks.h"

namespace engine {
namespace {

// The quietest a level in dB goes; below it a gain is this floor.
constexpr double kGenericFloorDb = -60.0;
// The most a cord can open a vca.
constexpr double kGenericVcaMaxAmount = 4.0;

// A missing level parameter means unity gain, not the floor, so a module without the control
// passes its signal unchanged. With `held` given, the power is worked out only when the clamped
// level moves; with null it is worked out on each call. For example -20 dB gives 0.1, and -200 dB
// is raised to -60 dB first and gives 0.001.
double generic_db_gain(const ModuleIo& io, std::size_t name, GainState* held) {
  if (!io.has_at(name)) return 1.0;
  const double db = std::max(io.param_at(name), kGenericFloorDb);
  if (held == nullptr) return std::pow(10.0, db / 20.0);
  // The negated equality makes NaN count as changed, so the NaN that a new GainState starts with
  // forces the first calculation.
  if (!(db == held->db)) {
    held->db = db;
    held->gain = std::pow(10.0, db / 20.0);
  }
  return held->gain;
}

}  // namespace

void generic_mult_tick(const ModuleIo& io) {
  namespace in = mult_port::in;
  namespace out = mult_port::out;
  const double a = io.in_at(in::kA0);
  const double b = io.in_at(in::kB0);
  io.out[out::kA1] = a;
  io.out[out::kA2] = a;
  io.out[out::kA3] = a;
  io.out[out::kA4] = a;
  io.out[out::kB1] = b;
  io.out[out::kB2] = b;
  io.out[out::kB3] = b;
  io.out[out::kB4] = b;
}

void generic_mixer_tick(const ModuleIo& io) {
  namespace in = mixer_port::in;
  namespace param = mixer_port::param;
  const double sum = (io.in_at(in::kIn1) * io.param_at(param::kLvl1) + io.in_at(in::kIn2) * io.param_at(param::kLvl2) +
                      io.in_at(in::kIn3) * io.param_at(param::kLvl3) + io.in_at(in::kIn4) * io.param_at(param::kLvl4)) *
                     io.param_at(param::kMaster);
  io.out[mixer_port::out::kOut] = sum;
  io.out[mixer_port::out::kInv] = -sum;
}

void generic_vca_tick(const ModuleIo& io, const SampleContext& c, GainState* held) {
  namespace in = vca_port::in;
  namespace param = vca_port::param;
  // An unplugged cv leaves the vca fully open at 1, while a plugged cv of zero closes it. The
  // bleed is added after the clamp, so it leaks through a closed vca: an input of 0.5 with a bleed
  // of 0.01 still gives 0.005 at 0 dB.
  const double amount = io.connected_at(in::kCv)
                            ? std::clamp(io.in_at(in::kCv) * io.param_at(param::kCv1), 0.0, kGenericVcaMaxAmount)
                            : 1.0;
  io.out[vca_port::out::kOut] = generic_db_gain(io, param::kGain, held) * io.in_at(in::kIn) * (amount + c.amp_bleed);
}

void generic_output_tick(const ModuleIo& io, const SampleContext& c, GainState* held) {
  namespace in = output_port::in;
  namespace out = output_port::out;
  const double l = io.in_at(in::kL);
  const double r = io.connected_at(in::kR) ? io.in_at(in::kR) : l;
  const double g = generic_db_gain(io, output_port::param::kVol, held);
  const double ol = l * g;
  const double or_ = r * g;
  io.out[out::kOl] = ol;
  io.out[out::kOr] = or_;
  // The phones mix is taken from the inputs before the volume gain, so the volume setting does not
  // reach it.
  io.out[out::kPh] = (l + r) * 0.5 * io.param_at(output_port::param::kPhones);
  // During a dropout the voice sample is left as it was rather than zeroed, so the caller has to
  // clear it before the tick to get silence.
  if (!c.dropout && io.voice_out != nullptr) *io.voice_out = (ol + or_) / 2.0;
}

}  // namespace engine
