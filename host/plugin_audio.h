#pragma once
// The audio object's operations as the shell sees them. The shell builds
// one per processing setup through the definition's processor operation,
// keeps it under its audio lock and calls it on the host's audio thread.

#include <cstdint>
#include <memory>
#include <span>

#include <nlohmann/json.hpp>

#include "host/block_records.h"
#include "host/host_engine.h"
#include "host/patch_matrix.h"

namespace host {

class PluginAudio {
 public:
  virtual ~PluginAudio() = default;
  // Ignored unless the rate is positive and differs from the current one.
  virtual void set_sample_rate(double rate) = 0;
  // Silences the instrument: the host deactivated the component.
  virtual void reset() = 0;
  // The host's process mode: offline rendering may wait for work done
  // beside the audio thread. Called on every new object before it is used.
  virtual void set_offline(bool /*offline*/) {}
  // Called once on every new object, before it is used, with the host
  // side's current cables.
  virtual void apply_patch_matrix(const PatchMatrix& matrix) = 0;
  // Called on every new object, before it is used, when the host side has
  // a Sound document: the document channel delivers each document once, so
  // a new object would otherwise play without it until the next change.
  virtual void take_sound_document(std::shared_ptr<const nlohmann::json> document) = 0;
  virtual void process(const AudioContext& context, const AudioBlock& block) = 0;
  // Bit i: auxiliary output bus i has a left and a right buffer.
  virtual void set_aux_output_mask(std::uint32_t mask) = 0;
  virtual void render_aux_outputs(std::span<float* const> buffers) = 0;
};

}  // namespace host
