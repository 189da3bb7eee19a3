// The design's own time-keeping: which designs the host transport may start,
// the transport operations, the stored step pattern and the tempo.

#include <algorithm>
#include <cmath>

#include "engine/src/engine.h"
#include "engine/src/numeric_conversions.h"

namespace engine {
namespace {

constexpr std::string_view kStrapNotRunning =
    "the Strap's sequencer plays when its RUN key is on, and it keeps time by its own LFO/CLK "
    "rate: turn RUN on to play the stored steps";
constexpr std::string_view kNoSequencer =
    "the design has no sequencer block, so a pattern cannot be played";

void retrigger(GenericVoice& voice) {
  voice.gate = true;
  voice.amp_env.stage = 1;
  voice.amp_env.clock = 0;
  voice.env2.stage = 1;
  voice.env2.clock = 0;
  if (voice.unit) ++voice.unit->retriggers;
  if (voice.hold_unit) ++voice.hold_unit->retriggers;
}

// A step's note on a voice that already has the step's pitch as its target.
void sound_step(GenericVoice& voice, const StoredStep& step) {
  voice.note = step.note;
  voice.accent = step.accent;
  if (step.slide && voice.gate) {
    voice.gliding = true;
    voice.glide_step =
        (voice.target_hz - voice.current_hz) / std::max(1.0, 0.1 * voice.sample_rate);
    voice.glide_clock = 0;
    voice.glide_count = 0;
  } else {
    voice.gliding = false;
    retrigger(voice);
  }
}

}  // namespace

std::uint64_t samples_per_step(double tempo, double rate) {
  const double seconds =
      std::isfinite(tempo) && tempo > 0.0 ? 60.0 / tempo * 0.25 : 0.125;
  return saturating_u64(std::round(seconds * rate));
}

bool Engine::has_sequencer() const {
  if (is_click_design(design_) || is_console_design(design_) || is_song_design(design_)) {
    return false;
  }
  return is_modular_design(design_) || has_feature(design_, "sequencer");
}

void Engine::restart_clock(double sample_rate) {
  const double rate = usable_sample_rate(sample_rate);
  clock_ = EngineClock{0, 0.0, rate, true};
  if (is_song_design(design_)) {
    song_kit_.last_step = 0;
    song_kit_.window_end = 0.0;
    song_kit_.clock = 0;
    song_kit_.running = true;
  }
  if (is_modular_design(design_) &&
      std::none_of(modular_voices_.begin(), modular_voices_.end(),
                   [](const ModularVoice& voice) { return voice.held; })) {
    ModularVoice patch = modular_voice_new_placeholder(design_, 60.0, rate, ControlValues{});
    patch.gate = false;
    patch.held = true;
    modular_voices_.insert(modular_voices_.begin(), std::move(patch));
  }
}

std::expected<std::string, std::string> Engine::start_sequencer(double sample_rate) {
  restart_clock(sample_rate);
  if (is_click_design(design_)) {
    click_kit_.running = true;
  } else if (is_console_design(design_)) {
    console_kit_.running = true;
  } else if (is_song_design(design_)) {
    song_kit_.running = true;
  } else if (has_feature(design_, "strap")) {
    if (control_value(design_.controls, "seq_run", trimmed_values()) < 0.5) {
      return std::unexpected(std::string(kStrapNotRunning));
    }
  } else if (is_modular_design(design_)) {
    // The patch voice the restart ensured plays the design's sequencer.
  } else if (!has_feature(design_, "sequencer")) {
    return std::unexpected(std::string(kNoSequencer));
  } else if (has_feature(design_, "station")) {
    if (std::isfinite(sample_rate) && sample_rate > 0.0) station_.sample_rate = sample_rate;
    station_.sequencer = placeholder::StationSequencer{};
    station_.sequencer.running = true;
  } else {
    PatternReading reading = read_pattern();
    const double rate = usable_sample_rate(sample_rate);
    pattern_ = EnginePattern{std::move(reading.steps), reading.length, reading.tempo, 0,
                             samples_per_step(reading.tempo, rate), rate};
    const StoredStep first = pattern_->steps.front();
    play_pattern_step(first);
  }
  return status_json();
}

void Engine::stop_sequencer() {
  clock_.running = false;
  if (is_click_design(design_) || is_console_design(design_)) {
    placeholder::KitState& kit = is_click_design(design_) ? click_kit_ : console_kit_;
    kit.running = false;
    kit.last_step = 0;
    kit.window_end = 0.0;
    if (kit.hold_step) kit.hold_step = 0;
  } else if (is_song_design(design_)) {
    song_kit_.running = false;
    song_kit_.last_step = 0;
    song_kit_.window_end = 0.0;
    song_kit_.clock = 0;
  } else if (is_modular_design(design_) || has_feature(design_, "strap")) {
    // Their sequencers keep their own time.
  } else if (has_feature(design_, "station")) {
    placeholder::station_release_keys_placeholder(station_);
  } else {
    pattern_.reset();
    if (voice_) voice_release(design_, *voice_);
  }
}

void Engine::rewind_sequencer() {
  if (is_click_design(design_)) {
    click_kit_.running = false;
    click_kit_.last_step.reset();
    click_kit_.window_end.reset();
  } else if (is_song_design(design_)) {
    song_kit_.running = false;
    song_kit_.last_step.reset();
    song_kit_.window_end.reset();
    song_kit_.clock = 0;
  } else if (is_console_design(design_)) {
    console_kit_.running = false;
    console_kit_.last_step.reset();
    console_kit_.window_end.reset();
    console_kit_.hold_step.reset();
  } else if (has_feature(design_, "station")) {
    placeholder::station_release_keys_placeholder(station_);
  }
}

PatternReading Engine::read_pattern() const {
  const ControlValues none;
  PatternReading reading;
  reading.tempo = control_value(design_.controls, "tempo", none);
  const auto measure = [](double value) {
    return std::max<std::uint64_t>(saturating_u64(std::round(value)), 1);
  };
  reading.length = measure(control_value(design_.controls, "steps_per_measure", none));
  const auto& stored = design_.document.controls;
  if (const auto tempo = stored.find("tempo"); tempo != stored.end()) {
    reading.tempo = tempo->second;
  }
  if (const auto length = stored.find("steps_per_measure"); length != stored.end()) {
    reading.length = measure(length->second);
  }
  const auto& sequence = design_.document.sequence;
  const std::size_t taken =
      static_cast<std::size_t>(std::min<std::uint64_t>(reading.length, sequence.size()));
  reading.steps.assign(sequence.begin(), sequence.begin() + static_cast<std::ptrdiff_t>(taken));
  const double rest_note = reference_note();
  while (reading.steps.size() < reading.length) {
    reading.steps.push_back(StoredStep{rest_note, false, false, 0.0});
  }
  return reading;
}

void Engine::play_pattern_step(const StoredStep& step) {
  // A level that is not a number plays as a rest rather than as a NaN gain.
  const double level = std::isnan(step.value) ? 0.0 : std::clamp(step.value, 0.0, 1.0);
  if (!voice_) {
    const double rate = pattern_ ? pattern_->sample_rate : 44100.0;
    GenericVoice fresh = generic_voice_with(design_, step.note, rate, ControlValues{});
    fresh.level = level;
    if (level == 0.0) {
      voice_release(design_, fresh);
    } else {
      sound_step(fresh, step);
    }
    voice_ = std::move(fresh);
    return;
  }
  GenericVoice& voice = *voice_;
  voice.target_hz =
      generic_voice_with(design_, step.note, voice.sample_rate, ControlValues{}).target_hz;
  voice.level = level;
  if (level == 0.0) {
    voice_release(design_, voice);
  } else {
    sound_step(voice, step);
  }
}

TempoReading Engine::effective_tempo() {
  if (has_feature(design_, "stack")) {
    return {control_value(design_.controls, "host_tempo", trimmed_values()),
            "the Stack's host tempo control"};
  }
  if (!tempo_control_) {
    const std::vector<std::string_view> in_use = controls_in_use(design_);
    tempo_control_ = std::find(in_use.begin(), in_use.end(), "tempo") != in_use.end();
  }
  if (*tempo_control_) {
    return {control_value(design_.controls, "tempo", trimmed_values()), "the manual's tempo"};
  }
  for (const Control& control : design_.controls) {
    if (control.name.size() >= 10 && control.name.ends_with(".seq.tempo")) {
      return {control_value(design_.controls, control.name, trimmed_values()),
              "the design's sequencer tempo"};
    }
  }
  return {120.0, "120, the engine's own: nothing states a tempo"};
}

}  // namespace engine
