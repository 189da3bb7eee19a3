#pragma once
// The end of the Norb44 block render: the two parts mixed, the three sends
// fed into the console's effects stage, the tone tilt, the master level with
// its soft clip, the newest voice's pitch and the prune of finished voices.
//
// The stage and every buffer are made off the audio thread for one rate and
// one largest block; the render writes into its caller's spans and
// allocates nothing while the rate stays the one it was prepared for.

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "engine/pellam/pellam-params/param_bank.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/fx/norb44_fx.h"
#include "engine/src/models/norb44/voice/norb44_settings.h"

namespace engine {

struct Norb44State;
struct Norb44Rig;

// What the full path hands the console for the aux and master chains: the
// block's bank (base values and the modulation's global layer), the host
// tempo, the layers' aux sends, and whether chain fxx (a send above 0 and
// a unit in the chain) and chain fxm (a unit in the chain) play.
struct ConsoleFeed {
  pellam::BankView bank;
  double tempo = 120.0;
  float send_a = 0.0f;
  float send_b = 0.0f;
  bool aux_on = false;
  bool master_on = false;
};

// A first-order shelving pair pivoting at 1 kHz.
struct Norb44TiltFilter {
  bool initialised = false;
  float state_left = 0.0f;
  float state_right = 0.0f;
  double prewarp = 0.0;  // K, computed once
  float b0 = 1.0f;
  float b1 = 0.0f;
  float a1 = 0.0f;
  float last_tilt = 0.0f;
};

struct Norb44Console {
  // Prepared for `fx_rate`; `fx_in_use` tells whether a block has taken it
  // yet. Until then it is the stage as just built, so taking it sounds as a
  // new stage would.
  Norb44Fx fx;
  double fx_rate = 44100.0;
  bool fx_in_use = false;
  Norb44TiltFilter tilt;
  bool newest_present = false;
  double newest_frequency = 0.0;  // Hz
  // One block's main pair and three send pairs (distortion, spring, delay).
  std::size_t max_block = 0;
  std::array<std::vector<float>, 2> main;
  std::array<std::vector<float>, 6> sends;
  // The aux chain's pair, fed by the layers' sends.
  std::array<std::vector<float>, 2> aux;
  // Whether the design of `stage_names` has the console's panel: asked once
  // per design rather than by name every block. Held, the index cannot be
  // freed and another design's take its place unnoticed.
  std::shared_ptr<const DesignNames> stage_names;
  bool console_stage = false;
};

// Allocates: off the audio thread. A rate that is not a positive finite
// number is taken as 44,100.
Norb44Console norb44_console_new(double sample_rate, std::size_t max_block);
// The console's buffers without its effects stage, for a model that is
// prepared at the host's rate before it plays: building the stage for a
// rate nobody asked for would cost every instance's start a second build.
// A first block before any prepare builds the stage at the voice's rate.
Norb44Console norb44_console_unstaged(std::size_t max_block);

// The console render of one block of `frames` samples (at most the
// console's max block): the four part buffers are A left, A right, B left,
// B right; `tilt` is in dB. Writes `frames` samples into each output.
void norb44_console_render(Norb44State& state, const EngineDesign& design,
                           const Norb44GlobalSettings& settings,
                           const std::array<std::span<const float>, 4>& parts, std::size_t frames,
                           float tilt, std::span<float> out_left, std::span<float> out_right);

// The same with the full path's racks: with a feed and a rig, the aux chain
// runs on the layers' sends and returns into the mix before the console's
// effects, and the master chain runs on their output before the tilt. No
// feed or no rig renders as the call above.
void norb44_console_render(Norb44State& state, const EngineDesign& design,
                           const Norb44GlobalSettings& settings,
                           const std::array<std::span<const float>, 4>& parts, std::size_t frames,
                           float tilt, std::span<float> out_left, std::span<float> out_right,
                           const ConsoleFeed* feed, Norb44Rig* rig);

}  // namespace engine
