/*
 * Turns the Song's control values into one SongSettings record, and derives from that record the
 * bounded numbers that need rounding or clamping. SongBinding looks each name up once and
 * afterwards reads by slot, while song_settings reads by name on each call. Both paths must fill
 * the same fields and fall back to the same volume, or their records would differ. The record
 * keeps the values as they were read, so a caller needs the helper functions to get a valid index,
 * gain or delay.
 */
#include "engine/src/models/kits/song/song_settings.h"

#include <algorithm>
#include <string>

#include "common/saturating.h"

namespace engine {
namespace {

std::string song_part_name(std::size_t part) {
  return "part_" + std::string(kSongPartKeys[part]);
}

// Sections count from 0 in code but from 1 in control names: part 0 with section 0 gives
// "arr_drum_1", and with section 10 "arr_drum_11".
std::string song_section_name(std::size_t part, std::size_t section) {
  return "arr_" + std::string(kSongPartKeys[part]) + "_" + std::to_string(section + 1);
}

// Rounds first and clamps after, so a rhythm of 10.6 becomes 11 and is then held to 10. The lower
// bound of 0 is what lets callers cast the result to an unsigned index.
std::int64_t song_position(double value, std::int64_t last) {
  return std::clamp<std::int64_t>(common::saturating_nearest<std::int64_t>(value), 0, last);
}

}  // namespace

std::size_t song_rhythm(const SongSettings& settings) {
  return static_cast<std::size_t>(song_position(settings.rhythm, kSongRhythmCount - 1));
}

std::int64_t song_root(const SongSettings& settings) { return song_position(settings.root, 11); }

std::size_t song_sound(const SongSettings& settings) {
  return static_cast<std::size_t>(song_position(settings.sound, 7));
}

double song_gain(const SongSettings& settings) { return std::clamp(settings.volume, 0.0, 1.0); }

// A swing of 0.2 gives 0.1 of a step. A swing of 1.0 is held to 0.7 and gives 0.35, so a late
// eighth still falls before the next one.
double song_swing_late(const SongSettings& settings) { return 0.5 * std::clamp(settings.swing, 0.0, 0.7); }

bool song_part_on(const SongSettings& settings, SongPartKind part, std::size_t section) {
  const auto p = static_cast<std::size_t>(part);
  // The section is tested first, so 11 or more returns false without indexing the arrays. `part`
  // has no such test and must be a named SongPartKind. A switch is on from 0.5 upwards.
  return section < kSongSectionCount && settings.parts[p] >= 0.5 && settings.sections[p][section] >= 0.5;
}

SongBinding::SongBinding(const TrimmedSlots& values)
    : volume_(values.slot("volume")),
      swing_(values.slot("swing")),
      run_(values.slot("run")),
      tempo_(values.slot("tempo")),
      rhythm_(values.slot("rhythm")),
      root_(values.slot("root")),
      sound_(values.slot("sound")),
      mix_drum_(values.slot("mix_drum")),
      mix_bass_(values.slot("mix_bass")),
      mix_chord_(values.slot("mix_chord")),
      mix_acc_(values.slot("mix_acc")) {
  // The name strings are built here, so that `read` needs only the stored slots.
  for (std::size_t p = 0; p < kSongPartCount; ++p) {
    parts_[p] = values.slot(song_part_name(p));
    for (std::size_t s = 0; s < kSongSectionCount; ++s) sections_[p][s] = values.slot(song_section_name(p, s));
  }
}

SongSettings SongBinding::read(const TrimmedSlots& values) const {
  SongSettings settings;
  settings.volume = volume_ ? values.value(*volume_) : 1.0;
  settings.swing = values.value(swing_);
  settings.run = values.value(run_);
  settings.tempo = values.value(tempo_);
  settings.rhythm = values.value(rhythm_);
  settings.root = values.value(root_);
  settings.sound = values.value(sound_);
  settings.mix_drum = values.value(mix_drum_);
  settings.mix_bass = values.value(mix_bass_);
  settings.mix_chord = values.value(mix_chord_);
  settings.mix_acc = values.value(mix_acc_);
  for (std::size_t p = 0; p < kSongPartCount; ++p) {
    settings.parts[p] = values.value(parts_[p]);
    for (std::size_t s = 0; s < kSongSectionCount; ++s) settings.sections[p][s] = values.value(sections_[p][s]);
  }
  return settings;
}

SongSettings song_settings(const EngineDesign& design, const ControlValues& overrides) {
  const ControlValues values = overridden_control_values(design, overrides);
  const auto read = [&](std::string_view name) { return control_value(design.controls, name, values); };
  const bool has_volume =
      std::ranges::any_of(design.controls, [](const Control& control) { return control.name == "volume"; });
  SongSettings settings;
  settings.volume = has_volume ? read("volume") : 1.0;
  settings.swing = read("swing");
  settings.run = read("run");
  settings.tempo = read("tempo");
  settings.rhythm = read("rhythm");
  settings.root = read("root");
  settings.sound = read("sound");
  settings.mix_drum = read("mix_drum");
  settings.mix_bass = read("mix_bass");
  settings.mix_chord = read("mix_chord");
  settings.mix_acc = read("mix_acc");
  for (std::size_t p = 0; p < kSongPartCount; ++p) {
    settings.parts[p] = read(song_part_name(p));
    for (std::size_t s = 0; s < kSongSectionCount; ++s) settings.sections[p][s] = read(song_section_name(p, s));
  }
  return settings;
}

}  // namespace engine
