#pragma once
// The sample play engine: a Sample source in Play mode. Each of its eight
// voices (the members of the unison stack) plays the recording of the zone
// its note picks, from a start position inside a region, transposed from the
// zone's root to the played pitch, with one of four loop modes, read through
// the interpolator the layer's quality selects. The source's cost, shared
// with the granular and spectral engines, and the tag-3 record's fill from
// the rows live here too.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "engine/pellam/pellam-engines/sample_prep.h"
#include "engine/pellam/pellam-engines/sound_engine.h"
#include "engine/pellam/pellam-engines/unison_layout.h"
#include "engine/pellam/pellam-params/param_bank.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

enum class SampleLoopMode : std::uint8_t { Off = 0, Forward = 1, PingPong = 2, ExitOnRelease = 3 };

struct PlayVoice {
  double position = 0.0;   // frames of the recording
  double increment = 0.0;  // frames per output sample, never negative
  float note = 60.0f;
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // exclusive
  std::uint32_t loop_start = 0;
  std::uint32_t loop_end = 0;
  float root = 60.0f;
  float tune = 0.0f;  // cents
  float gain = 1.0f;  // linear
  float direction = 1.0f;
  std::uint16_t recording = 0;
  std::uint8_t velocity = 127;
  std::uint8_t loop_mode = 0;
  bool trigger = false;  // a note waits for the next render
  bool in_loop = false;  // ping-pong only: the position has entered the loop
  bool released = false;
  bool finished = true;
  // The last block's pitch sum and its ratio: a held pitch skips the series.
  float ratio_semitones = std::numeric_limits<float>::quiet_NaN();
  double ratio = 0.0;
};

// The start-position shift of unison member `voice`: the member's place in
// the stack times the two width amounts, a quarter of the span.
float sample_unison_offset(unsigned voice, unsigned count, float width1, float width2);

// A note's velocity (0..1) as the byte the zones are ranged in: nearest,
// 0..127, NaN 0.
std::uint8_t velocity_byte(float velocity);

// The key a note picks its zone with: nearest, 0..127, NaN 0.
std::uint8_t note_key(float note);

// The grains the Sample source may run: glimit capped at 16 in Draft and at
// 64 otherwise; 0 counts as 1.
unsigned grain_limit(std::uint16_t glimit, std::uint8_t quality);

// The Sample source's work estimate for any of its three modes; 0 for
// another family's record.
float sample_source_cost(const SourceParams& params, std::uint8_t quality);

class SamplePlayEngine final : public SoundEngine {
 public:
  // layer: 0 A, 1 B; slot: the source 0..2 in its layer.
  SamplePlayEngine(float sample_rate, std::uint32_t build_arg, MaterialRef material, std::uint8_t layer,
                   std::uint8_t slot);

  std::uint8_t kind() const override { return static_cast<std::uint8_t>(EngineKind::SamplePlay); }
  std::uint32_t build_arg() const override { return build_arg_; }
  void note_on(unsigned voice, const SourceNote& note) override;
  void note_off(unsigned voice) override;
  void render(unsigned voice, const SourceParams& params, const PitchLane& pitch,
              std::optional<std::span<const float>> input, std::span<float> output) override;
  float cost(const SourceParams& params, std::uint8_t quality) const override {
    return sample_source_cost(params, quality);
  }
  void reset() override;

  const PreparedSample& sample() const { return sample_; }
  const PlayVoice& voice(unsigned index) const { return voices_[engine_voice(index)]; }
  double rate() const { return rate_; }
  bool part_b() const { return part_b_; }
  std::uint8_t slot() const { return slot_; }

 private:
  void start_note(PlayVoice& v, unsigned index, const SampleExtras& params) const;

  PreparedSample sample_;
  std::array<PlayVoice, kEngineVoices> voices_{};
  double rate_;
  std::uint32_t build_arg_;
  bool part_b_;
  std::uint8_t slot_;
};

// The rows a Sample source's tag-3 record is filled from, with the number of
// choices of the mode, loop and grain-window rows.
struct SampleRows {
  std::uint32_t mode_choices = 0;
  std::uint32_t loop_choices = 0;
  std::uint32_t gwin_choices = 0;
  std::uint16_t mode = 0, loop = 0, gwin = 0, start = 0, end = 0, pos = 0, scan = 0, gsize = 0, gdens = 0,
                glimit = 0, gspray = 0, freeze = 0, mask = 0, smorph = 0;
  std::uint16_t a4 = 0;       // tun.a4
  std::uint16_t quality = 0;  // out.quality
};

// Source 1..3 of layer A or B; none when a row is missing or its slot is not
// below the table's row count.
std::optional<SampleRows> bind_sample_rows(const ParamTableView& table, std::uint8_t part, unsigned source);

// The block's record: each row read through the view and held to its range;
// a value that is not a number (a slot the bank does not hold) reads as the
// record's neutral setting. The unison count and the two width amounts are
// the source's own, resolved beforehand.
SampleExtras resolve_sample_extras(const SampleRows& rows, const BankView& view, std::uint8_t unison, float width,
                                   float width_offset);

}  // namespace pellam
