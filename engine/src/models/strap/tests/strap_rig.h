#pragma once
// A Strap engine prepared for a rate, rendered in blocks, with its state,
// its voice and its control values within reach.

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/src/engine.h"
#include "engine/src/models/strap/strap.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

struct StrapRig {
  explicit StrapRig(EngineDesign design, double sample_rate = 48000.0)
      : engine(std::move(design)), rate(sample_rate) {
    engine.prepare(rate);
  }

  void note_on(double note) { (void)engine.note_on(note, rate, false); }
  void note_off(double note) { engine.note_off(note); }
  // `frames` more samples, in blocks of at most 256; the last block's
  // samples stay in `left`.
  std::span<const float> render(std::size_t frames) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < frames; at += n) {
      n = std::min<std::size_t>(256, frames - at);
      engine.render(std::span<float>(left).first(n), std::span<float>(right).first(n));
      for (std::size_t k = 0; k < n; ++k) heard.push_back(left[k]);
    }
    return std::span<const float>(left).first(n);
  }
  // A control's stored value changed between blocks, as a command does.
  void set(const std::string& name, double value) {
    EngineTestAccess::design(engine).document.controls[name] = value;
    EngineTestAccess::document_changed(engine);
  }
  StrapState& state() { return EngineTestAccess::strap(engine); }
  GenericVoice& voice() { return *state().voice; }

  Engine engine;
  double rate;
  std::vector<float> left = std::vector<float>(256, 0.0F);
  std::vector<float> right = std::vector<float>(256, 0.0F);
  std::vector<float> heard;  // every sample rendered so far
};

}  // namespace engine::test
