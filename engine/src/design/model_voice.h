#pragma once
// A model's own part of a generic voice, defined by the model's library
// and held here without its type: what the model's render reads of the
// design, bound once per design, and the state it keeps in each voice,
// built for the pool's rate at setup and put back to its note-on values in
// place at every note, so the audio thread never builds one.

#include <cstdint>
#include <memory>
#include <utility>

#include "engine/src/design/design_kinds.h"
#include "engine/src/design/trimmed_values.h"

namespace engine {

struct GenericVoice;
struct GenericVoiceBinding;
struct VoiceBinding;

// What one model's render reads of its design: slots, tapers and tables
// found once per design. Binding allocates; reading does not.
class ModelVoiceBinding {
 public:
  explicit ModelVoiceBinding(VoiceModel model) : model_(model) {}
  virtual ~ModelVoiceBinding() = default;
  ModelVoiceBinding(const ModelVoiceBinding&) = default;
  ModelVoiceBinding& operator=(const ModelVoiceBinding&) = default;

  VoiceModel model() const { return model_; }

 private:
  VoiceModel model_;
};

// What a state's note-on reads besides the voice, whose common fields are
// already at their note-on values.
struct ModelVoiceStart {
  const GenericVoiceBinding& binding;
  const TrimmedSlots& values;
  double note = 0.0;
  std::uint32_t index = 0;  // the note rounded and held to 32 bits (voice_note_index)
};

// One model's state in one voice.
class ModelVoiceState {
 public:
  explicit ModelVoiceState(VoiceModel model) : model_(model) {}
  virtual ~ModelVoiceState() = default;

  VoiceModel model() const { return model_; }

  // A copy; allocates (setup and tests).
  virtual std::unique_ptr<ModelVoiceState> clone() const = 0;
  // Note-on: every field back to its start value for the note, in place;
  // allocates nothing.
  virtual void start(GenericVoice& voice, const ModelVoiceStart& start) = 0;
  // A sequencer step struck the voice again.
  virtual void restart() {}
  // Note-off: true when the state keeps the voice sounding instead of
  // letting it release.
  virtual bool hold_on_release(const VoiceBinding& /*bound*/, const TrimmedSlots& /*values*/) {
    return false;
  }

 protected:
  ModelVoiceState(const ModelVoiceState&) = default;
  ModelVoiceState& operator=(const ModelVoiceState&) = default;

 private:
  VoiceModel model_;
};

// The base of a model's state record: `Derived` copies itself and answers
// for `kModel`.
template <class Derived, VoiceModel kTag>
class ModelVoiceStateOf : public ModelVoiceState {
 public:
  static constexpr VoiceModel kModel = kTag;
  ModelVoiceStateOf() : ModelVoiceState(kTag) {}
  std::unique_ptr<ModelVoiceState> clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

// The state a voice owns; a copy of the voice copies it.
class ModelStateBox {
 public:
  ModelStateBox() = default;
  ~ModelStateBox() = default;
  ModelStateBox(const ModelStateBox& other) : state_(other.state_ ? other.state_->clone() : nullptr) {}
  ModelStateBox(ModelStateBox&& other) noexcept = default;
  ModelStateBox& operator=(const ModelStateBox& other) {
    if (this != &other) state_ = other.state_ ? other.state_->clone() : nullptr;
    return *this;
  }
  ModelStateBox& operator=(ModelStateBox&& other) noexcept = default;

  explicit operator bool() const { return state_ != nullptr; }
  ModelVoiceState* get() const { return state_.get(); }
  void reset(std::unique_ptr<ModelVoiceState> state = nullptr) { state_ = std::move(state); }

  // The state as its model's record; null when the voice holds none or
  // another model's.
  template <class State>
  State* as() const {
    return state_ != nullptr && state_->model() == State::kModel ? static_cast<State*>(state_.get())
                                                                 : nullptr;
  }

 private:
  std::unique_ptr<ModelVoiceState> state_;
};

// Builds a model's state at rest for a voice at `rate` (a positive finite
// number); allocates, so setup only.
using ModelStateFactory = std::unique_ptr<ModelVoiceState> (*)(const GenericVoiceBinding& binding,
                                                                double rate);

}  // namespace engine
