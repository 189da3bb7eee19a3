#pragma once
// The Stack: Poly, Mono and Unison voice modes with glide, hold and a key
// latch, a sixteen-step pattern that chops the sound (Gate) or plays the
// held keys one to a step (Arp) on its own tempo or the transport, then
// chorus, ping-pong delay, reverb and the soft clip. The render is stereo
// and the engine hears the mean of the two channels.
//
// The voice list, the key lists and the effect lines are reserved when the
// model is made and at `prepare`, so notes and blocks on the audio thread
// allocate nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/src/models/core/model.h"
#include "engine/src/models/stack/stack_fx.h"
#include "engine/src/models/stack/stack_settings.h"
#include "engine/src/models/stack/stack_voice.h"

namespace engine {

// The most voices after any note start, and the room a Unison start needs
// beside them before the oldest go.
inline constexpr std::size_t kStackMaxVoices = 16;
inline constexpr std::size_t kStackUnisonVoices = 8;
inline constexpr std::size_t kStackPolyVoices = 8;
inline constexpr std::size_t kStackKeyRoom = 128;

struct StackTransport {
  bool running = false;
  double position = 0.0;  // beats at the start of the block
  double tempo = 0.0;     // beats a minute
};

struct StackGate {
  bool note_valid = false;  // the Arp's note that has not yet ended
  double note = 0.0;
  std::size_t step = 0;
  double position = 0.0;  // samples into the step
  std::uint64_t counter = 0;
  double level = 1.0;  // the Gate mode's gain now
  bool started = false;
  bool closed = false;  // the step's open part has ended
};

struct StackState {
  std::vector<StackVoice> voices;
  std::vector<double> held_keys;
  std::vector<double> latched;
  std::vector<double> scratch;  // a list being walked or the Arp's sorted keys
  std::uint64_t serial = 0;
  bool has_played = false;
  double last_pitch = 0.0;
  double sample_rate = 0.0;  // 0 until a note brings a usable rate; reads as 44,100
  std::optional<StackTransport> transport;
  StackGate gate;
  StackFx fx;
};

// The gate's step and the samples into it for a transport at `position`
// beats: a step of `base` beats, in pairs split by the swing.
struct StackGateLock {
  std::size_t step = 0;
  double samples = 0.0;
};
StackGateLock stack_gate_lock(double position, double base, double swing, double tempo, double rate);
// A step's length in samples.
double stack_gate_step_samples(const StackSettings& settings, std::size_t step, double tempo, double rate);
// The tempo the gate, the synced LFOs and the delay follow.
double stack_gate_tempo(const StackSettings& settings, const std::optional<StackTransport>& transport);

class StackModel final : public Model {
 public:
  explicit StackModel(const TrimmedSlots& values);

  void prepare(double sample_rate) override;
  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void note_off(ModelContext& context, double note) override;
  void all_notes_off(ModelContext& context) override;
  std::uint64_t active_voices(const EngineCore& core) const override;
  bool reads_slots_only() const override { return true; }
  void render(ModelContext& context, const RenderPass& pass) override;

  StackState state;

 private:
  StackSettings settings(const ModelContext& context) const;
  double rate() const;
  double key_hz(const ModelContext& context, const StackSettings& s, double note) const;
  void start_note(const ModelContext& context, const StackSettings& s, double note, double velocity);
  void start_voice(const ModelContext& context, const StackSettings& s, double note, double velocity, double detune,
                   double pitch, bool glide, double glide_samples);
  void make_room(std::size_t limit);
  void drop_one();
  void release_voices_of(double note);
  void release_note(double note, std::uint64_t voice_mode);
  void gate_step(const ModelContext& context, const StackSettings& s);
  void end_gate_note();
  void reset_gate();
  void render_voices(const ModelContext& context, const StackSettings& s, std::span<float> left,
                     std::span<float> right);

  StackSettingsBinding binding_;
};

}  // namespace engine
