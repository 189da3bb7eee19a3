// Block render, in passes of at most kMaxRenderFrames: the design's model
// renders with the clock it expects, and a mono model's channel is copied
// into the second.

#include <algorithm>
#include <optional>
#include <utility>

#include "engine/src/engine.h"

namespace engine {

void Engine::render(std::span<float> left, std::span<float> right) {
  // Between blocks: the newest character the drain published.
  core_.set_character(&character_board_->take());
  const std::size_t frames = std::min(left.size(), right.size());
  // The owner gives the host's beat at the block's first frame: a later
  // pass starts that many frames on, and the owner's record stands after.
  const std::optional<HostClock> given = host_clock;
  for (std::size_t at = 0; at < frames; at += kMaxRenderFrames) {
    const std::size_t n = std::min(kMaxRenderFrames, frames - at);
    if (given && given->position_valid) {
      host_clock->position = given->position + static_cast<double>(at) * given->tempo / 60.0 / core_.clock_rate();
    }
    render_pass(left.subspan(at, n), right.subspan(at, n));
  }
  host_clock = given;
}

void Engine::render_pass(std::span<float> left, std::span<float> right) {
  const double rate = core_.clock_rate();
  const double beats_per_sample =
      core_.clock.running ? std::max(core_.effective_tempo().tempo, 0.0) / 60.0 / rate : 0.0;
  const RenderPass pass{left, right, rate, beats_per_sample, core_.clock.beat};
  ModelContext model_context = context();
  model_->render(model_context, pass);
  if (!model_->stereo()) std::copy(left.begin(), left.end(), right.begin());
}

std::vector<float> Engine::render(std::size_t frames) {
  std::vector<float> left(frames, 0.0F);
  std::vector<float> right(frames, 0.0F);
  render(left, right);
  if (stereo()) {
    kept_right_ = std::move(right);
  } else {
    kept_right_.clear();
  }
  return left;
}

std::vector<float> Engine::output_buffer() const { return kept_right_; }

}  // namespace engine
