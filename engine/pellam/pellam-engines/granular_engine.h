#pragma once
// The granular sample engine: each of the eight voices starts short windowed
// grains of its recording at a fixed rate, scattered around the source's
// position and transposed to the played pitch. The grains come from one pool
// per engine shared by the voices; when it is empty a voice takes the oldest
// grain of the voice that holds the fewest. Scatter comes from a per-note
// hash, so a note renders the same way every time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/pellam/pellam-engines/engine_setup.h"
#include "engine/pellam/pellam-engines/sample_prep.h"
#include "engine/pellam/pellam-engines/sound_engine.h"
#include "engine/pellam/pellam-material/material.h"

namespace pellam {

inline constexpr std::size_t kGrainPoolMax = 1024;
inline constexpr std::size_t kGrainsPerVoice = 64;
// Window values the engine remembers per grain age (64 KiB with the stamps).
inline constexpr std::size_t kWindowMemo = 8192;
// What take_grain answers when no grain can be had.
inline constexpr std::uint16_t kNoGrain = 0xFFFF;

// The pool size the layer's caps ask for: 0, and counts of 1024 and more,
// give 1024.
std::size_t grain_pool_size(const EngineCaps& caps);

enum class GrainWindow : std::uint8_t { Hann = 0, Gauss = 1, Tukey = 2, Box = 3, Decay = 4, Swell = 5 };

// The window of shape `shape` at phase x; x is held to [0, 1] and a
// non-finite phase reads as 0. Shapes past Swell read as Swell.
float grain_window(std::uint8_t shape, float x);

struct Grain {
  double position = 0.0;    // read position in frames
  float increment = 0.0f;   // frames per output sample; negative runs backwards
  float phase = 0.0f;       // window phase 0..1
  float phase_step = 1.0f;  // window advance per output sample
  float gain = 1.0f;
  std::uint8_t window = 0;
  // Samples since the grain started, held at kWindowMemo: where it stands in
  // the engine's window memo.
  std::uint32_t age = 0;
};

struct GrainVoice {
  std::array<std::uint16_t, kGrainsPerVoice> active{};  // pool indexes, oldest first
  std::uint16_t active_count = 0;
  std::uint64_t clock = 0;       // samples rendered since the note started
  std::uint64_t next_onset = 0;  // clock value of the next grain start
  float note = 60.0f;
  float root = 60.0f;
  float tune = 0.0f;  // cents
  float gain = 1.0f;  // linear
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t seed = 0;     // the note's id
  std::uint32_t counter = 0;  // grains started since the note started
  std::uint16_t recording = 0;
  std::uint8_t velocity = 127;
  std::uint8_t group = 0;
  bool trigger = false;
  bool released = false;
};

class GranularEngine final : public SoundEngine {
 public:
  GranularEngine(float sample_rate, std::uint32_t build_arg, const EngineCaps& caps, MaterialRef material,
                 std::uint8_t layer, std::uint8_t slot);

  std::uint8_t kind() const override { return static_cast<std::uint8_t>(EngineKind::Granular); }
  std::uint32_t build_arg() const override { return build_arg_; }
  void note_on(unsigned voice, const SourceNote& note) override;
  void note_off(unsigned voice) override;
  void render(unsigned voice, const SourceParams& params, const PitchLane& pitch,
              std::optional<std::span<const float>> input, std::span<float> output) override;
  float cost(const SourceParams& params, std::uint8_t quality) const override;
  void reset() override;

  // Read access for tests and the benchmark's memory figures.
  const GrainVoice& voice(unsigned index) const { return voices_[engine_voice(index)]; }
  std::span<const Grain> grains() const { return grains_; }
  std::size_t free_count() const { return free_count_; }
  bool part_b() const { return part_b_; }
  std::uint8_t slot() const { return slot_; }
  // Bytes the constructor allocated beside the object itself.
  std::size_t heap_bytes() const;

 private:
  std::uint16_t take_grain(unsigned voice);
  void release_grain(std::uint16_t index);
  void start_note(GrainVoice& v);
  float window_at(const Grain& g);

  PreparedSample sample_;
  std::array<GrainVoice, kEngineVoices> voices_{};
  std::vector<Grain> grains_;
  std::vector<std::uint16_t> free_;  // a stack: taken from and returned to its end
  std::size_t free_count_ = 0;
  // Every grain started with the same window and step runs through the same
  // phases, so a window value worked out for one age serves all the grains
  // of that shape and step. An entry holds while its stamp is the current
  // generation; a new shape or step starts a new generation.
  std::vector<float> memo_;
  std::vector<std::uint32_t> memo_stamps_;
  std::uint32_t memo_generation_ = 1;
  float memo_step_ = 0.0f;
  std::uint8_t memo_window_ = 0;
  double rate_ = 48000.0;
  std::uint32_t build_arg_ = 0;
  bool part_b_ = false;
  std::uint8_t slot_ = 0;
};

}  // namespace pellam
