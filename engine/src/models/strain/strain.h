#pragma once
// The Strain: up to twelve stereo voices (two per key in twin mode) with
// POLY, MONO and MONO LEGATO key modes, glide, hold and an arpeggiator on
// its own clock; each block runs the arpeggiator and the voices in chunks
// of at most 512 frames and passes their sum through the chorus, the
// ping-pong delay and the soft knee.
//
// The voice list is reserved for every voice a start can leave, the key
// lists for every MIDI key, the sums for the longest chunk and the effect
// lines at `prepare`; the waves are one process-wide table built when the
// model is made. Notes and blocks on the audio thread allocate nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/src/models/core/model.h"
#include "engine/src/models/strain/strain_effects.h"
#include "engine/src/models/strain/strain_settings.h"
#include "engine/src/models/strain/strain_voice.h"

namespace engine {

inline constexpr std::size_t kStrainMaxVoices = 12;
// The list's room: twelve, and the twin layer a start may add before a
// steal.
inline constexpr std::size_t kStrainVoiceRoom = kStrainMaxVoices + 2;
inline constexpr std::size_t kStrainKeyRoom = 128;
inline constexpr std::size_t kStrainChunk = 512;

struct StrainArpeggiator {
  std::optional<double> note;  // the note it sounds
  double step_countdown = 0.0;  // samples
  std::uint64_t step_index = 0;
  double gate_countdown = 0.0;  // samples
  bool active = false;
};

struct StrainState {
  std::optional<double> last_note;  // glides start from it
  StrainArpeggiator arp;
  std::vector<StrainVoice> voices;
  std::vector<double> held;  // keys down, oldest first
  std::vector<double> sustained;  // released while hold was on
  std::uint64_t voice_starts = 0;
  double sample_rate = 0.0;  // the last usable rate a note brought; 0 reads as 44,100
  double velocity = 1.0;
  StrainFx fx;
  // Room the arpeggiator lays its pattern out in at a step.
  std::vector<double> arp_pool;
  std::vector<double> arp_order;
  std::vector<double> arp_pattern;
};

// The arpeggio's notes for one step: `pool` ordered by `mode` (1 up, 2
// down, 3 up and down, 4 as played) over `octaves` octaves, into
// `pattern`; `order` is room for the ordered pool.
void strain_arp_pattern(const std::vector<double>& pool, std::uint64_t mode, std::uint64_t octaves,
                        std::vector<double>& order, std::vector<double>& pattern);

class StrainModel final : public Model {
 public:
  explicit StrainModel(const TrimmedSlots& values);

  void prepare(double sample_rate) override;
  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void note_off(ModelContext& context, double note) override;
  void all_notes_off(ModelContext& context) override;
  void set_velocity(double velocity) override;
  std::uint64_t active_voices(const EngineCore& core) const override;
  bool stereo() const override { return true; }
  bool reads_slots_only() const override { return true; }
  void render(ModelContext& context, const RenderPass& pass) override;

  StrainState state;

 private:
  double rate() const;
  StrainSettings settings(const ModelContext& context) const;
  void voice_start(double note, const StrainSettings& settings, bool retrigger);
  void release_note(double note);
  void release_all();
  void arp_step(const StrainSettings& settings, std::size_t frames);

  StrainSettingsBinding binding_;
  double prepared_rate_ = 0.0;
  double room_rate_ = 0.0;  // the highest rate `prepare` gave the lines room for
  std::array<double, kStrainChunk> sum_left_{};
  std::array<double, kStrainChunk> sum_right_{};
};

}  // namespace engine
