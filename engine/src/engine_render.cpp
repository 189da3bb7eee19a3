// Block render, in passes of at most kMaxRenderFrames: the design's model
// renders with the clock it expects; the Clav sequencer plays notes inside
// the block instead; the Pocket hold and the A440 reference tone come on
// top.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "common/trig.h"
#include "engine/src/engine.h"
#include "engine/src/numeric_conversions.h"

namespace engine {
namespace {

float clamp_unit(double sum) { return static_cast<float>(std::clamp(sum, -1.0, 1.0)); }

const std::string kA440Key = "a440_on";
const std::string kMainKey = "main_on";

// The trimmed value of `key` as the trimmed map holds it: a control's slot,
// else the stored value of a name no control has.
std::optional<double> held_value(const TrimmedSlots& values, std::optional<std::size_t> slot,
                                 const InstrumentDocument& document, const std::string& key) {
  if (slot) return values.held(*slot);
  const auto found = document.controls.find(key);
  if (found == document.controls.end()) return std::nullopt;
  return found->second;
}

}  // namespace

void Engine::render(std::span<float> left, std::span<float> right) {
  // Between blocks: the newest character the drain published.
  core_.set_character(&character_board_->take());
  const std::size_t frames = std::min(left.size(), right.size());
  for (std::size_t at = 0; at < frames; at += kMaxRenderFrames) {
    const std::size_t n = std::min(kMaxRenderFrames, frames - at);
    render_pass(left.subspan(at, n), right.subspan(at, n));
  }
}

void Engine::render_pass(std::span<float> left, std::span<float> right) {
  if (clav_) {
    render_clav(left);
    std::copy(left.begin(), left.end(), right.begin());
    return;
  }
  const double rate = core_.clock_rate();
  const double beats_per_sample =
      core_.clock.running ? std::max(core_.effective_tempo().tempo, 0.0) / 60.0 / rate : 0.0;
  if (pocket_) {
    const bool hold = core_.hold_engaged();
    if (!hold && hold_was_on_) {
      if (core_.voice) voice_release(core_.voice_binding, core_.values, *core_.voice);
      for (GenericVoice& voice : core_.voices) {
        voice_release(core_.voice_binding, core_.values, voice);
      }
    }
    hold_was_on_ = hold;
  }

  const RenderPass pass{left, right, rate, beats_per_sample, core_.clock.beat};
  ModelContext model_context = context();
  model_->render(model_context, pass);

  if (pocket_) pocket_tape(tape_, left, rate, core_.effective_tempo().tempo, pocket_keys());
  if (a440_) play_a440(left);
  if (!model_->stereo()) std::copy(left.begin(), left.end(), right.begin());
}

void Engine::render_clav(std::span<float> left) {
  const std::size_t frames = left.size();
  const family_state::ClavSequencerSettings settings = clav_sequencer_settings();
  family_state::clavseq_run(clav_sequencer_, frames, clav_rate_, settings,
                                       clav_events_);
  const std::vector<family_state::ClavStepEvent>& events = clav_events_;
  const std::uint64_t click_length = saturating_u64(0.03 * clav_rate_);

  std::size_t position = 0;
  std::size_t next = 0;
  while (next < events.size() || position < frames) {
    if (next < events.size() && (events[next].offset <= position || position >= frames)) {
      const family_state::ClavStepEvent event = events[next++];
      in_clav_event_ = true;
      if (event.kind == 0) {
        (void)note_on(event.note, clav_rate_, false);
      } else if (event.kind == 1) {
        note_off(event.note);
      } else {
        click_ = ClickTone{click_length, (event.note & 1U) != 0 ? 1500.0 : 1000.0,
                           settings.click * 0.35, 0};
      }
      in_clav_event_ = false;
      continue;
    }
    const std::size_t end =
        next < events.size() ? std::min<std::size_t>(events[next].offset, frames) : frames;
    const std::span<float> chunk = left.subspan(position, end - position);
    core_.render_voices_chunk(chunk);
    const std::uint64_t played = std::min<std::uint64_t>(chunk.size(), click_.remaining);
    using common::kTwoPi;
    for (std::uint64_t k = 0; k < played; ++k) {
      const double t = static_cast<double>(click_.index + k) / clav_rate_;
      chunk[k] = clamp_unit(static_cast<double>(chunk[k]) +
                            common::sin(kTwoPi * click_.frequency * t) * std::exp(-90.0 * t) *
                                click_.amplitude);
    }
    click_.remaining -= played;
    click_.index += played;
    position = end;
  }
}

void Engine::play_a440(std::span<float> block) {
  const std::optional<double> a440 =
      held_value(core_.values, a440_slot_, design_.document, kA440Key);
  const std::optional<double> main =
      held_value(core_.values, main_slot_, design_.document, kMainKey);
  const bool on = a440 && *a440 >= 0.5 && (!main || *main >= 0.5);
  if (!on) {
    a440_phase_ = 0.0;
    return;
  }
  const double step = core_.clock.sample_rate > 0.0
                          ? 440.0 / std::max(core_.clock.sample_rate, 1.0)
                          : 440.0 / 44100.0;
  using common::kTwoPi;
  for (float& sample : block) {
    const float tone = static_cast<float>(common::sin(kTwoPi * a440_phase_));
    sample = std::clamp(sample + 0.25F * tone, -1.0F, 1.0F);
    a440_phase_ += step;
    a440_phase_ -= std::floor(a440_phase_);
  }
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
