/*
 * Owns one inner EnginePort and passes the calls it overrides straight to it, arguments and
 * results unchanged. A test engine derives from it, overrides the calls it wants to change and
 * inherits the rest; the state stays in the inner engine.
 */
#pragma once
// An engine port that hands every call on to another, for the tests that
// change one or two calls of the shipped engine (its drain, its features)
// and leave the rest as the plug-in has them.

#include <memory>
#include <utility>

#include "plugins/plinthwork-norb44/engine_port.h"

namespace norb44::test {

// An override in a derived class affects only calls made through the wrapper. When the inner
// engine calls one of its own methods, it does not come back here.
class ForwardingEngine : public EnginePort {
 public:
  // Takes over ownership of the inner engine, which must not be null: the methods use it without a
  // check.
  explicit ForwardingEngine(std::unique_ptr<EnginePort> inner) : inner_(std::move(inner)) {}

  bool feature_enabled(std::string_view name) const override { return inner_->feature_enabled(name); }
  engine::PreparedSoundRef take_sound_record(engine::PreparedSoundRef record) override {
    // The record arrives by value and is moved on, so the wrapper keeps no reference to it.
    return inner_->take_sound_record(std::move(record));
  }
  void apply_command(const engine::DocumentCommand& command, std::string_view participant) override {
    inner_->apply_command(command, participant);
  }
  std::optional<std::size_t> bind_value(std::string_view key) override { return inner_->bind_value(key); }
  void set_value(std::size_t bound, double value, std::string_view participant) override {
    inner_->set_value(bound, value, participant);
  }
  // Gives the inner engine's function itself; a derived class can wrap it to add work around a
  // drain.
  std::function<void()> journal_drain() const override { return inner_->journal_drain(); }
  void prepare(double rate) override { inner_->prepare(rate); }
  void set_offline(bool offline) override { inner_->set_offline(offline); }
  void set_velocity(double velocity) override { inner_->set_velocity(velocity); }
  void note_on(double note, double rate, bool accent) override { inner_->note_on(note, rate, accent); }
  void note_off(double note) override { inner_->note_off(note); }
  void all_notes_off() override { inner_->all_notes_off(); }
  bool has_sequencer() const override { return inner_->has_sequencer(); }
  double reference_note() const override { return inner_->reference_note(); }
  void start_sequencer(double rate) override { inner_->start_sequencer(rate); }
  void stop_sequencer() override { inner_->stop_sequencer(); }
  void rewind_sequencer() override { inner_->rewind_sequencer(); }
  void set_host_clock(std::optional<engine::HostClock> clock) override { inner_->set_host_clock(clock); }
  void render(std::span<float> left, std::span<float> right) override { inner_->render(left, right); }
  std::uint64_t active_voices() const override { return inner_->active_voices(); }
  bool waves_wanted() const override { return inner_->waves_wanted(); }
  std::string status_json() override { return inner_->status_json(); }
  std::optional<std::int64_t> sequencer_step() const override { return inner_->sequencer_step(); }

 protected:
  // Const access for derived classes, enough for queries such as active_voices(). To pass on a
  // changing call, an override calls the base version, for example ForwardingEngine::render(left,
  // right).
  const EnginePort& inner() const { return *inner_; }

 private:
  std::unique_ptr<EnginePort> inner_;
};

}  // namespace norb44::test
