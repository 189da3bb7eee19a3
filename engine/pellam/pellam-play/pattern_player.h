#pragma once
// A layer's pattern player: turns the notes it holds into timed note-ons
// and note-offs, as an Arp over the held notes or a Sequence of its own
// steps, on the host's grid or its own clock, shaped by the step lanes of
// the chosen pattern. Everything it needs is reserved when it is built, so
// a block allocates, locks and frees nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/pellam/pellam-play/arp_order.h"
#include "engine/pellam/pellam-play/latch.h"
#include "engine/pellam/pellam-play/pending_queue.h"
#include "engine/pellam/pellam-play/scale_quantiser.h"
#include "engine/pellam/pellam-play/step_grid.h"
#include "engine/pellam/pellam-play/step_pattern.h"

namespace pellam {

enum class PatternMode : std::uint8_t { Arp = 0, Sequence = 1 };

// The layer's pattern rows as the voice reads them each block.
struct PatternSettings {
  float swing = 0.5f;
  float strum = 0.0f;  // seconds
  std::uint8_t rate = 3;  // "1/16"
  std::uint8_t octaves = 1;
  std::uint8_t slot = 0;
  std::uint8_t order = 0;  // ArpOrder, "Up"
  bool on = false;
  PatternMode mode = PatternMode::Arp;
  bool latch = false;
  bool operator==(const PatternSettings&) const = default;
};

// The host transport of the block being rendered.
struct TransportSnapshot {
  double tempo = 120.0;  // beats per minute
  double position = 0.0;  // quarter notes
  double sample_rate = 48000.0;
  double bar_start = 0.0;  // quarter notes
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;
  std::uint8_t valid = 0;
  std::uint8_t playing = 0;
};

// An event of a block with its sample offset in the block and the layer it
// belongs to (bit 1 for A, 2 for B).
struct BlockEvent {
  PatternEvent event;
  std::uint32_t offset = 0;
  std::uint8_t layers = 0;
};

// The voice's event list for one block, shared by both players: fixed
// room, filled from the front.
struct BlockEventList {
  static constexpr std::size_t kCapacity = 512;
  std::array<BlockEvent, kCapacity> entries{};
  std::size_t count = 0;

  bool full() const { return count >= kCapacity; }
  void clear() { count = 0; }
  std::span<const BlockEvent> events() const { return {entries.data(), count}; }
};

// A step's note after the pitch and octave lanes.
struct StepNote {
  std::uint8_t note = 0;
  float fine = 0.0f;  // semitones, -0.5..0.5
  std::uint8_t source = 0;  // the held note it came from
};

class PatternPlayer {
 public:
  static constexpr std::size_t kPatternCount = 8;
  static constexpr std::size_t kMaxHeld = 64;
  static constexpr std::size_t kMaxTable = 128;
  static constexpr std::uint8_t kDefaultKeyVelocity = 100;

  // layer 0 for A, 1 for B. Reserves the queue: build off the audio thread.
  PatternPlayer(std::uint8_t layer, std::uint32_t seed);

  void apply_settings(const PatternSettings& settings);
  void load_patterns(std::span<const StepPattern, kPatternCount> patterns);
  void set_quantiser(const ScaleQuantiser& quantiser) { quantiser_ = quantiser; }

  // The mod lane's current value, the layer's pattern modulation source.
  float mod_value() const;

  // One block of `length` samples starting at sample `block_start`; `held`
  // are the notes held for the layer (the first 64 count). Events due in the
  // block are appended to `list`; what does not fit stays queued and leaves
  // first, at offset 0, in the next call, also once the player is off.
  void process(std::uint64_t block_start, std::uint32_t length, const TransportSnapshot& transport,
               std::span<const std::uint8_t> held, BlockEventList& list);

  StepNote step_note(std::int32_t base, std::uint8_t source, std::int64_t n) const;
  bool step_chance(std::int64_t n) const;

  const PatternSettings& settings() const { return settings_; }
  std::uint8_t layer() const { return layer_; }
  // Records scheduled and not yet handed out.
  std::size_t queued() const;

 private:
  struct NotePair {
    std::uint8_t note = 0;
    std::uint8_t source = 0;
  };

  const StepPattern& pattern() const { return patterns_[settings_.slot & 7u]; }
  void rebuild_tables();
  void flush(std::int64_t block_start);
  void hand_out_leftovers(BlockEventList& list);
  void emit(std::int64_t block_start, std::uint32_t length, BlockEventList& list);
  void run_steps(std::int64_t block_start, std::uint32_t length, double beats, double origin, double bar,
                 double samples_per_beat, double sample_rate, std::size_t count);
  void schedule_step(std::int64_t block_start, const StepGrid& grid, std::int64_t n, double start, double length,
                     double beats, double samples_per_beat, double sample_rate, std::uint8_t gate);

  PatternSettings settings_;
  ScaleQuantiser quantiser_;
  std::array<StepPattern, kPatternCount> patterns_;
  std::uint8_t layer_;
  std::uint32_t seed_;
  LatchState latch_;
  std::array<std::uint8_t, 32> sorted_{};
  std::size_t sorted_count_ = 0;
  std::array<NotePair, kMaxTable> arp_table_{};
  std::array<NotePair, kMaxTable> played_table_{};
  std::size_t table_count_ = 0;
  std::uint8_t table_octaves_ = 0;
  std::array<std::uint8_t, 128> key_velocity_;
  PendingQueue queue_;
  double free_beats_ = 0.0;
  bool free_running_ = false;
  float mod_value_ = 0.0f;
  std::uint32_t note_counter_ = 0;
  bool was_on_ = false;
  bool had_notes_ = false;
  // A flush asked for at flush_mark_ and not yet applied: the list filled
  // before the records due ahead of it were handed out.
  bool flush_pending_ = false;
  std::int64_t flush_mark_ = 0;
  // The first urgent_ queued records are note-offs a flush kept: they leave
  // at offset 0, before anything else, and no step is queued until they
  // have, so they stay at the front.
  std::size_t urgent_ = 0;
};

}  // namespace pellam
