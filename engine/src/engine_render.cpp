// Block render: each model family gets the clock and control values it
// expects; the Clav sequencer and the generic step pattern play notes inside
// the block; the Pocket tape and the A440 reference tone come on top.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/trig.h"
#include "engine/src/engine.h"
#include "engine/src/numeric_conversions.h"

namespace engine {
namespace {

std::vector<float> stereo_to_mono(const std::pair<std::vector<float>, std::vector<float>>& lr) {
  const auto& [left, right] = lr;
  std::vector<float> out(std::min(left.size(), right.size()));
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = (left[k] + right[k]) * 0.5F;
  return out;
}

float clamp_unit(double sum) { return static_cast<float>(std::clamp(sum, -1.0, 1.0)); }

}  // namespace

double Engine::clock_rate() const {
  return clock_.sample_rate > 0.0 ? clock_.sample_rate : 44100.0;
}

void Engine::advance(std::size_t frames, double beats_per_sample) {
  if (!clock_.running) return;
  clock_.samples += frames;
  clock_.beat += static_cast<double>(frames) * beats_per_sample;
}

std::vector<float> Engine::render_voices_chunk(std::size_t frames) {
  const ControlValues none;
  std::vector<float> chunk =
      voice_ ? render_design_placeholder(design_, *voice_, frames, none)
             : std::vector<float>(frames, 0.0F);
  for (GenericVoice& voice : voices_) {
    mix_into(chunk, render_design_placeholder(design_, voice, frames, none));
  }
  generic_voices_prune(voices_);
  return chunk;
}

std::vector<float> Engine::render(std::size_t frames) {
  if (has_feature(design_, "clav")) return render_clav(frames);

  const double rate = clock_rate();
  const double beats_per_sample =
      clock_.running ? std::max(effective_tempo().tempo, 0.0) / 60.0 / rate : 0.0;
  const double beat_before = clock_.beat;
  const bool pocket = is_pocket_design(design_);
  if (pocket) {
    const bool hold = hold_engaged();
    if (!hold && hold_was_on_) {
      if (voice_) voice_release(design_, *voice_);
      for (GenericVoice& voice : voices_) voice_release(design_, voice);
    }
    hold_was_on_ = hold;
  }

  const ControlValues none;
  std::optional<placeholder::BlockClock> host_block;
  if (host_clock && host_clock->position_valid) {
    host_block = placeholder::BlockClock{
        true, host_clock->position,
        host_clock->position + host_clock->tempo / 60.0 / rate * static_cast<double>(frames)};
  }
  // The kits advance first and then see the clock's beats before and after.
  const auto kit = [&](auto& state, bool host_first, bool own_clock) {
    advance(frames, beats_per_sample);
    placeholder::BlockClock window;
    if (host_first && host_block) {
      window = *host_block;
    } else if (own_clock && clock_.running) {
      window = placeholder::BlockClock{true, beat_before, clock_.beat};
    }
    return placeholder::kit_render_placeholder(state, frames, window);
  };

  std::vector<float> block;
  switch (engine_model(design_)) {
    case EngineModel::Click:
      block = kit(click_kit_, click_kit_.running, true);
      break;
    case EngineModel::Song:
      block = kit(song_kit_, true, true);
      break;
    case EngineModel::Steps:
      block = kit(steps_kit_, false, false);
      break;
    case EngineModel::Grid:
      block = kit(grid_kit_, false, false);
      break;
    case EngineModel::Console:
      block = kit(console_kit_, true, true);
      break;
    case EngineModel::Pads:
      block = kit(pads_kit_, false, true);
      break;
    case EngineModel::Dust:
      block = kit(dust_kit_, false, true);
      break;
    case EngineModel::Spark:
      block = kit(spark_kit_, false, true);
      break;
    case EngineModel::Touch:
      block = kit(touch_kit_, false, true);
      break;
    case EngineModel::Operator:
    case EngineModel::Table:
    case EngineModel::Octet:
      advance(frames, beats_per_sample);
      block = placeholder::mono_render_placeholder(frames);
      break;
    case EngineModel::Vector:
    case EngineModel::Station:
      advance(frames, beats_per_sample);
      block = stereo_to_mono(placeholder::stereo_render_placeholder(frames));
      break;
    case EngineModel::Copy:
      block = placeholder::mono_render_placeholder(frames);
      break;
    case EngineModel::Stack:
      advance(frames, beats_per_sample);
      if (host_clock) {
        stack_.transport = placeholder::StackTransport{host_clock->position_valid,
                                                       host_clock->position, host_clock->tempo};
      } else if (clock_.running) {
        stack_.transport = placeholder::StackTransport{true, clock_.beat, effective_tempo().tempo};
      } else {
        stack_.transport.reset();
      }
      block = stereo_to_mono(placeholder::stereo_render_placeholder(frames));
      break;
    case EngineModel::Twin: {
      advance(frames, beats_per_sample);
      auto [left, right] = placeholder::stereo_render_placeholder(frames);
      twin_.right = std::move(right);
      block = std::move(left);
      break;
    }
    case EngineModel::Strap:
      advance(frames, beats_per_sample);
      if (!strap_.voice) strap_.sample_rate = rate;
      block = placeholder::mono_render_placeholder(frames);
      break;
    case EngineModel::Strain: {
      advance(frames, beats_per_sample);
      auto [left, right] = placeholder::stereo_render_placeholder(frames);
      strain_.right = std::move(right);
      block = std::move(left);
      break;
    }
    case EngineModel::Norb44: {
      constexpr double kNoPosition = std::numeric_limits<double>::quiet_NaN();
      if (host_clock) {
        norb44_.tempo = host_clock->tempo;
        norb44_.position = host_clock->position_valid ? host_clock->position : kNoPosition;
        norb44_.playing = host_clock->position_valid;
      } else {
        norb44_.tempo = effective_tempo().tempo;
        norb44_.position = clock_.running ? beat_before : kNoPosition;
        norb44_.playing = clock_.running;
      }
      advance(frames, beats_per_sample);
      auto [left, right] = placeholder::stereo_render_placeholder(frames);
      norb44_.right = std::move(right);
      block = std::move(left);
      break;
    }
    case EngineModel::Modular: {
      const DesignModules& modules = *design_.modules;
      block.assign(frames, 0.0F);
      for (ModularVoice& voice : modular_voices_) {
        if (!voice.bound || voice.bound_journal_length != design_.document.journal_length) {
          modular_voice_bind_placeholder(design_, voice, none);
        }
        voice.beat = clock_.beat;
        voice.beats_per_sample = beats_per_sample;
        voice.running = clock_.running;
        mix_into(block, modular_voice_render_placeholder(voice, frames, modules));
      }
      modular_voices_prune(modular_voices_);
      advance(frames, beats_per_sample);
      break;
    }
    case EngineModel::Generic:
      block = render_generic(frames, beats_per_sample);
      break;
  }

  // A Pocket design's tape looper works on the block here, in place, once
  // the Pocket model brings it.
  if (is_a440_design(design_)) play_a440(block);
  return block;
}

std::vector<float> Engine::render_generic(std::size_t frames, double beats_per_sample) {
  if (pattern_) {
    PatternReading reading = read_pattern();
    pattern_->steps = std::move(reading.steps);
    if (reading.tempo != pattern_->tempo || reading.length != pattern_->length) {
      pattern_->samples_per_step = samples_per_step(reading.tempo, pattern_->sample_rate);
    }
    pattern_->tempo = reading.tempo;
    pattern_->length = reading.length;
  }

  std::vector<float> block;
  block.reserve(frames);
  std::size_t position = 0;
  while (position < frames) {
    const std::size_t rest = frames - position;
    std::size_t chunk = rest;
    std::optional<StoredStep> changed;
    if (!pattern_ || pattern_->steps.empty()) {
      advance(rest, beats_per_sample);
    } else {
      const double steps_per_beat =
          static_cast<double>(std::max<std::uint64_t>(pattern_->length, 1)) / 4.0;
      const std::uint64_t count = pattern_->steps.size();
      const auto step_at = [&](double beat) {
        return saturating_u64(std::floor(steps_per_beat * beat)) % count;
      };
      std::uint64_t step = pattern_->step;
      if (clock_.running) {
        for (std::size_t k = 1; k <= rest; ++k) {
          clock_.samples += 1;
          clock_.beat += beats_per_sample;
          step = step_at(clock_.beat);
          if (step != pattern_->step) {
            chunk = k;
            break;
          }
        }
      } else {
        step = step_at(clock_.beat);
        if (step != pattern_->step) chunk = 1;
      }
      if (step != pattern_->step) {
        pattern_->step = step;
        changed = pattern_->steps[step];
      }
    }
    const std::vector<float> rendered = render_voices_chunk(chunk);
    block.insert(block.end(), rendered.begin(), rendered.end());
    position += chunk;
    if (changed) play_pattern_step(*changed);
  }
  return block;
}

std::vector<float> Engine::render_clav(std::size_t frames) {
  const placeholder::ClavSequencerSettings settings = clav_sequencer_settings();
  const std::vector<placeholder::ClavStepEvent> events =
      placeholder::clavseq_run_placeholder(clav_sequencer_, frames, clav_rate_, settings);
  const std::uint64_t click_length = saturating_u64(0.03 * clav_rate_);

  std::vector<float> block;
  block.reserve(frames);
  std::size_t position = 0;
  std::size_t next = 0;
  while (next < events.size() || position < frames) {
    if (next < events.size() && (events[next].offset <= position || position >= frames)) {
      const placeholder::ClavStepEvent& event = events[next++];
      in_clav_event_ = true;
      if (event.kind == 0) {
        note_on(event.note, clav_rate_, false);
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
    std::vector<float> chunk = render_voices_chunk(end - position);
    const std::uint64_t played = std::min<std::uint64_t>(chunk.size(), click_.remaining);
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    for (std::uint64_t k = 0; k < played; ++k) {
      const double t = static_cast<double>(click_.index + k) / clav_rate_;
      chunk[k] = clamp_unit(static_cast<double>(chunk[k]) +
                            common::sin(kTwoPi * click_.frequency * t) * std::exp(-90.0 * t) *
                                click_.amplitude);
    }
    click_.remaining -= played;
    click_.index += played;
    block.insert(block.end(), chunk.begin(), chunk.end());
    position = end;
  }
  return block;
}

void Engine::play_a440(std::vector<float>& block) {
  const ControlValues values = trimmed_values();
  const auto a440 = values.find(std::string_view("a440_on"));
  const auto main = values.find(std::string_view("main_on"));
  const bool on =
      a440 != values.end() && a440->second >= 0.5 && (main == values.end() || main->second >= 0.5);
  if (!on) {
    a440_phase_ = 0.0;
    return;
  }
  const double step =
      clock_.sample_rate > 0.0 ? 440.0 / std::max(clock_.sample_rate, 1.0) : 440.0 / 44100.0;
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  for (float& sample : block) {
    const float tone = static_cast<float>(common::sin(kTwoPi * a440_phase_));
    sample = std::clamp(sample + 0.25F * tone, -1.0F, 1.0F);
    a440_phase_ += step;
    a440_phase_ -= std::floor(a440_phase_);
  }
}

std::vector<float> Engine::output_buffer() const {
  if (has_feature(design_, "twin")) return twin_.right;
  if (has_feature(design_, "strain")) return strain_.right;
  if (has_feature(design_, "norb44")) return norb44_.right;
  return {};
}

}  // namespace engine
