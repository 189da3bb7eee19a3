#pragma once
// The engine calls the audio object makes, behind one small interface: the
// plug-in's audio object drives the real engine through EngineAdapter, and
// its tests watch the calls and feed back rendered samples of their own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/src/commands/document_commands.h"
#include "engine/src/engine.h"

namespace norb44 {

class EnginePort {
 public:
  virtual ~EnginePort() = default;
  virtual bool feature_enabled(std::string_view name) const = 0;
  // On the audio thread: the voice takes a Sound prepared off it and gives
  // back the record it let go (or this one, when it takes none), for the
  // caller to free elsewhere.
  virtual engine::PreparedSoundRef take_sound_record(engine::PreparedSoundRef record) = 0;
  // A typed document command; the answer is not needed: a refused command
  // changes nothing.
  virtual void apply_command(const engine::DocumentCommand& command, std::string_view participant) = 0;
  // A control the host moves, bound once at setup: the handle `set_value`
  // takes, or none for a port that takes every value as a "panel.set".
  virtual std::optional<std::size_t> bind_value(std::string_view /*key*/) { return std::nullopt; }
  // The bound control's value, as a "panel.set" of it from `participant`.
  virtual void set_value(std::size_t /*bound*/, double /*value*/, std::string_view /*participant*/) {}
  // What the worker beside the audio thread calls to drain the engine's
  // journal; may be empty.
  virtual std::function<void()> journal_drain() const = 0;
  // Off the audio thread, where the owner sets up for a sample rate.
  virtual void prepare(double /*sample_rate*/) {}
  // Whether the host renders offline; off the audio thread.
  virtual void set_offline(bool /*offline*/) {}
  virtual void set_velocity(double velocity) = 0;
  virtual void note_on(double note, double sample_rate, bool accent) = 0;
  virtual void note_off(double note) = 0;
  virtual void all_notes_off() = 0;
  virtual bool has_sequencer() const = 0;
  virtual double reference_note() const = 0;
  // A design without a sequencer refuses; that is not an error here.
  virtual void start_sequencer(double sample_rate) = 0;
  virtual void stop_sequencer() = 0;
  virtual void rewind_sequencer() = 0;
  virtual void set_host_clock(std::optional<engine::HostClock> clock) = 0;
  // The next `left.size()` frames into both channels (of the same length);
  // a mono model's channel goes to both.
  virtual void render(std::span<float> left, std::span<float> right) = 0;
  virtual std::uint64_t active_voices() const = 0;
  // Whether a sounding voice asked the worker for tables; never blocks.
  virtual bool waves_wanted() const { return false; }
  // For the editor and the socket; the audio thread reads `sequencer_step`.
  virtual std::string status_json() = 0;
  // The status report's step when it is an integer that fits, else none.
  virtual std::optional<std::int64_t> sequencer_step() const = 0;
};

class EngineAdapter final : public EnginePort {
 public:
  explicit EngineAdapter(engine::Engine engine) : engine_(std::move(engine)) {}

  bool feature_enabled(std::string_view name) const override { return engine_.feature_enabled(name); }
  engine::PreparedSoundRef take_sound_record(engine::PreparedSoundRef record) override {
    return engine_.take_sound_record(std::move(record));
  }
  void apply_command(const engine::DocumentCommand& command, std::string_view participant) override {
    (void)engine_.apply_command(command, participant);
  }
  std::optional<std::size_t> bind_value(std::string_view key) override { return engine_.bind_value(key); }
  void set_value(std::size_t bound, double value, std::string_view participant) override {
    engine_.set_value(bound, value, participant);
  }
  std::function<void()> journal_drain() const override { return engine_.journal_drain(); }
  void prepare(double sample_rate) override { engine_.prepare(sample_rate); }
  void set_offline(bool offline) override { engine_.set_offline(offline); }
  void set_velocity(double velocity) override { engine_.set_velocity(velocity); }
  // A note that is not a finite number is refused; nothing to tell the host.
  void note_on(double note, double sample_rate, bool accent) override {
    (void)engine_.note_on(note, sample_rate, accent);
  }
  void note_off(double note) override { engine_.note_off(note); }
  void all_notes_off() override { engine_.all_notes_off(); }
  bool has_sequencer() const override { return engine_.has_sequencer(); }
  double reference_note() const override { return engine_.reference_note(); }
  void start_sequencer(double sample_rate) override { (void)engine_.start_sequencer(sample_rate); }
  void stop_sequencer() override { engine_.stop_sequencer(); }
  void rewind_sequencer() override { engine_.rewind_sequencer(); }
  void set_host_clock(std::optional<engine::HostClock> clock) override { engine_.host_clock = clock; }
  void render(std::span<float> left, std::span<float> right) override { engine_.render(left, right); }
  std::uint64_t active_voices() const override { return engine_.active_voices(); }
  bool waves_wanted() const override { return engine_.waves_wanted(); }
  std::string status_json() override { return engine_.status_json(); }
  std::optional<std::int64_t> sequencer_step() const override { return engine_.sequencer_step(); }

  engine::Engine& engine() { return engine_; }

 private:
  engine::Engine engine_;
};

}  // namespace norb44
