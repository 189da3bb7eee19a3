#pragma once
// A decoded material: a recording, a single-cycle table or a zone set. A
// finished material never changes; the loader hands out shared references to
// voices, to zone sets and to its cache, so the audio thread reads it without
// locks. The last reference must not be dropped on the audio thread: sources
// that hold one leave through the retire path.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/pellam/pellam-analysis/sound_analysis.h"
#include "engine/pellam/pellam-material/material_hash.h"

namespace pellam {

struct Material;
using MaterialRef = std::shared_ptr<const Material>;

// One file's decoded samples, interleaved by frame.
struct Recording {
  std::optional<float> root;  // fractional MIDI note the file states
  std::vector<float> samples;
  bool loop_on = false;  // only when loop_start < loop_end
  std::uint32_t loop_start = 0;
  std::uint32_t loop_end = 0;  // exclusive
  float rate = 48000.0f;       // Hz, never above 48,000
  std::uint8_t channels = 1;   // 1 or 2

  std::size_t frame_count() const { return channels == 0 ? samples.size() : samples.size() / channels; }
};

// Band-limited single-cycle frames for the wavetable source: level j holds
// every frame's copy one after another, table_level_length(j) samples each.
inline constexpr std::size_t kTableLevels = 10;
inline constexpr std::size_t kTableMaxFrames = 256;

constexpr std::size_t table_level_length(std::size_t level) {
  if (level == 0) return 2048;
  const std::size_t length = std::size_t{8192} >> level;
  return length > 256 ? length : 256;
}

struct Table {
  std::array<std::vector<float>, kTableLevels> levels;
  std::uint32_t frames = 0;  // 1 to 256
};

// One zone of a zone set.
struct Zone {
  bool loop_on = false;
  std::uint32_t loop_start = 0;
  std::uint32_t loop_end = 0;
  std::uint32_t recording = 0;  // index into ZoneSet::recordings
  float root = 60.0f;           // fractional MIDI note
  std::uint32_t start = 0;      // first frame of the play region; every builder sets 0
  std::uint32_t end = 0;        // frame after the play region
  float tune = 0.0f;            // cents
  float volume = 0.0f;          // dB
  std::uint8_t lokey = 0;
  std::uint8_t hikey = 127;
  std::uint8_t lovel = 1;
  std::uint8_t hivel = 127;
};

struct ZoneSet {
  std::vector<Zone> zones;
  std::vector<MaterialRef> recordings;  // each a Recording material
};

enum class MaterialKind : std::uint8_t { Table = 0, Recording = 1, ZoneSet = 2 };

struct Material {
  // Declared in kind order, so the index is the kind code.
  std::variant<Table, Recording, ZoneSet> payload;
  std::string name;
  std::string description;
  MaterialHash content_hash;
  std::shared_ptr<const SoundAnalysis> analysis;  // empty until analysed

  MaterialKind kind() const { return static_cast<MaterialKind>(payload.index()); }
  const Recording* recording() const { return std::get_if<Recording>(&payload); }
  const Table* table() const { return std::get_if<Table>(&payload); }
  const ZoneSet* zone_set() const { return std::get_if<ZoneSet>(&payload); }
};

}  // namespace pellam
