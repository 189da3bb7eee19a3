#pragma once
// An engine playing one kit, as the kits' engine tests drive it: notes at
// the host's rate, blocks checked finite and within full scale as they are
// rendered, and the kit's last block read back channel by channel.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "engine/src/engine.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

template <class KitModel>
struct KitEngineRig {
  KitEngineRig(const EngineDesign& design, double host_rate) : engine(design), rate(host_rate) {
    engine.prepare(rate);
  }
  auto& state() { return EngineTestAccess::state<KitModel>(engine); }
  void on(double note) { (void)engine.note_on(note, rate, false); }
  void render(std::size_t frames = 256) {
    left.assign(frames, 0.0F);
    right.assign(frames, 0.0F);
    engine.render(left, right);
    for (const float y : left) {
      ASSERT_TRUE(std::isfinite(y));
      ASSERT_LE(std::abs(y), 1.0F);
    }
  }
  // The last block's channel of `row`.
  std::span<const float> channel(std::size_t row) {
    return std::span<const float>(state().pool.planar).subspan(row * left.size(), left.size());
  }
  // The rows of the pool's voices, in strike order.
  std::vector<std::size_t> rows() {
    std::vector<std::size_t> out;
    for (const auto& voice : state().pool.voices) out.push_back(static_cast<std::size_t>(voice.row));
    return out;
  }
  // Renders blocks until no voice sounds (at most `limit` frames) and gives
  // the seconds rendered.
  double seconds_until_silent(std::size_t limit = 200000) {
    std::size_t frames = 0;
    while (engine.active_voices() > 0 && frames < limit) {
      render();
      frames += left.size();
    }
    return static_cast<double>(frames) / rate;
  }

  Engine engine;
  double rate;
  std::vector<float> left;
  std::vector<float> right;
};

}  // namespace engine::test
