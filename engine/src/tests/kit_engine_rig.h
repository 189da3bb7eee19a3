#pragma once
// An engine of a kit design for the kits' tests: notes struck at the host's
// rate, blocks rendered and checked finite and within full scale, the
// block's channel of each row, and the onsets found in the channels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "engine/src/engine.h"
#include "engine/src/models/kits/runtime/kit_runtime.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

template <class KitModel>
struct KitEngineRig {
  KitEngineRig(const EngineDesign& design, double sample_rate) : engine(design), rate(sample_rate) {
    engine.prepare(rate);
  }
  auto& state() { return EngineTestAccess::state<KitModel>(engine); }
  KitVoicePool& pool() { return state().pool; }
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
    return std::span<const float>(pool().planar).subspan(row * left.size(), left.size());
  }
  std::vector<std::size_t> rows() {
    std::vector<std::size_t> out;
    for (const KitVoice& voice : pool().voices) out.push_back(voice.row);
    return out;
  }
  bool silent() const {
    return std::ranges::all_of(left, [](float y) { return y == 0.0F; });
  }
  // Renders blocks until no voice sounds (or `limit` frames): the frames
  // rendered and whether any was not silent.
  std::pair<std::size_t, bool> render_until_quiet(std::size_t limit) {
    std::size_t frames = 0;
    bool sounded = false;
    while (engine.active_voices() > 0 && frames < limit) {
      render();
      frames += left.size();
      sounded = sounded || !silent();
    }
    return {frames, sounded};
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

// The onsets of a run of blocks: a row's first sounding frame after a
// silent one, as (frame from the first block, row), by block and row.
struct KitOnsets {
  explicit KitOnsets(std::size_t rows) : was_active(rows, false) {}
  // Reads one block's channels and gives the onsets found in it.
  template <class Rig>
  std::size_t read(Rig& rig) {
    std::size_t found = 0;
    for (std::size_t r = 0; r < was_active.size(); ++r) {
      const std::span<const float> ch = rig.channel(r);
      for (std::size_t f = 0; f < ch.size(); ++f) {
        const bool now = ch[f] != 0.0F;
        const bool prev = f > 0 ? ch[f - 1] != 0.0F : static_cast<bool>(was_active[r]);
        if (now && !prev) {
          onsets.emplace_back(frame + f, r);
          ++found;
        }
      }
      was_active[r] = !ch.empty() && ch.back() != 0.0F;
    }
    frame += rig.left.size();
    return found;
  }
  std::vector<bool> was_active;
  std::vector<std::pair<std::size_t, std::size_t>> onsets;
  std::size_t frame = 0;
};

}  // namespace engine::test
