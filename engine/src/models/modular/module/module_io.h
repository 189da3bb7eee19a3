#pragma once
// What a module's DSP sees for one sample: the context every module of the
// voice shares, and its own inputs, parameters and outputs. Built by the
// voice render for each module it runs; everything here points into the
// voice's own buffers, so running a module allocates nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace engine {

// Computed once per sample, before the modules run.
struct SampleContext {
  std::uint64_t n = 0;  // the voice's samples before this one
  double gate = 0.0;    // 1 while the key is held
  bool playing = false;  // the transport runs
  double drift_ratio = 1.0;
  bool dropout = false;
  double key_cv = 0.0;  // the "kb" module's first output, else (note - 60) / 12
  double half_beats = 0.0;
  std::int64_t half_beat_index = 0;
  double clock_high = 0.0;  // 1 in the first half of a half beat
  double nyquist_cap = 0.0;  // 0.45 x rate
  double sample_rate = 44100.0;
  double note = 60.0;
  double note_cv = 0.0;  // (note - 60) / 12, once a block
  // The circuit character, as the block read it.
  double resonance_loss = 0.0;
  double decay_scale = 1.0;
  double amp_bleed = 0.0;
  // The exact forms of the formulas that have faster ones (exact_formulas),
  // read once a block.
  bool exact_formulas = false;
};

struct ModuleIo {
  // Per input port: the sum of its sources, and whether it has any.
  std::span<const double> in;
  std::span<const std::uint8_t> connected;
  // Per name of the kind's parameter list (module_param_names): the value
  // for this sample (cords into it included), 0 for a name the module has
  // no slot of; `has` tells the two apart.
  std::span<const double> param;
  std::span<const std::uint8_t> has;
  std::size_t slot_count = 0;  // the module's parameter slots, whatever their names
  // The module's outputs, holding what it wrote last sample; an output it
  // does not write keeps that value.
  std::span<double> out;
  // Which outputs anything reads, a bit per output: a module may leave one
  // nobody reads unwritten, when working it out costs more than writing it.
  std::uint32_t out_read = ~std::uint32_t{0};
  // The voice's output sample (0 at the start of every sample); the output
  // modules write it.
  double* voice_out = nullptr;
  // The sequencer writes the step it stands on.
  std::optional<std::uint64_t>* sequencer_step = nullptr;

  bool connected_at(std::size_t port) const { return port < connected.size() && connected[port] != 0; }
  double in_at(std::size_t port) const { return port < in.size() ? in[port] : 0.0; }
  double param_at(std::size_t name) const { return name < param.size() ? param[name] : 0.0; }
  bool has_at(std::size_t name) const { return name < has.size() && has[name] != 0; }
};

}  // namespace engine
