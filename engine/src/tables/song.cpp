#include "engine/src/tables/song.h"

#include <string>
#include <utility>

#include "engine/src/controls/control_edits.h"
#include "engine/src/controls/control_rows.h"
#include "engine/src/tables/static_rows.h"

namespace engine {
namespace {

// The notes print no span for any control: every range and starting value
// here is the engine's.
constexpr std::string_view kSongLeadIn =
    "the engine's own: the service notes print no range for this control, so its range and starting value are "
    "modelled";

constexpr auto kSongSingleRows = std::to_array<ControlRow>({
    {"tempo", "TEMPO", "BPM", 40, 240, 120, "the song's tempo in beats a minute; a step is an eighth note"},
    {"swing", "SWING", "0 to 1", 0, 0.7, 0,
     "how far every second step is delayed, up to a third of a step at the greatest"},
    {"mix_drum", "DRUM LEVEL", "0 to 1", 0, 1, 1, "the level of the drum part's hits and of the pads and keys"},
    {"mix_bass", "BASS LEVEL", "0 to 1", 0, 1, 0.8, "the level of the bass line"},
    {"mix_chord", "CHORD LEVEL", "0 to 1", 0, 1, 0.7, "the level of the chord stabs"},
    {"mix_acc", "ACCENT LEVEL", "0 to 1", 0, 1, 0.5, "the level of the accent part's clap and cowbell"},
    {"rhythm", "RHYTHM", "positions", 0, 10, 0,
     "positions (0, rock 1; 1, rock 2; 2, funk; 3, soul; 4, disco; 5, bossa; 6, samba; 7, reggae; 8, swing; 9, "
     "march; 10, pop): the rhythm the clock plays"},
    {"sound", "SOUND", "positions", 0, 7, 1,
     "positions (0, bass drum; 1, snare; 2, clap; 3, hi hat; 4, low tom; 5, mid tom; 6, hi tom; 7, cowbell): the "
     "sound the keyboard plays"},
    {"root", "ROOT", "semitones", 0, 11, 0,
     "the key the bass and the chord play in, C at nothing; a key struck on the keyboard sets it too"},
    {"run", "PLAY", "positions", 0, 1, 0,
     "the song runs on its own clock (1) when no host is keeping time; a host's transport runs it either way"},
});
static_assert(kSongSingleRows.size() == 10);
static_assert(rows_in_order(kSongSingleRows));

constexpr auto kSongSingleRowNames = row_names(kSongSingleRows);

constexpr bool song_arrangement_is_switches() {
  for (const SongPart& part : kSongParts) {
    for (const unsigned char figure : part.sections) {
      if (figure > 1) return false;
    }
  }
  return true;
}
static_assert(song_arrangement_is_switches());

Control song_part_row(const SongPart& part) {
  const std::string key(part.key);
  return Control::make(kSongLeadIn, std::string(kSongPartHead) + key, std::string(part.label) + " PART", 0, 1, 1,
                       "positions", "the " + key + " part plays (1) or is muted (0), whatever the arrangement says");
}

Control song_arrangement_row(const SongPart& part, std::size_t section) {
  const std::string key(part.key);
  const std::string n = std::to_string(section);
  return Control::make(kSongLeadIn, std::string(kSongArrangementHead) + key + "_" + n,
                       std::string(part.label) + " PART SECTION " + n, 0, 1, part.sections[section - 1],
                       "positions",
                       "the " + key + " part plays (1) or rests (0) in section " + n + " of the song's eleven");
}

}  // namespace

std::span<const std::string_view> song_single_row_names() { return kSongSingleRowNames; }

void song_controls(std::vector<Control>& controls) {
  std::vector<Control> rows = controls_from_rows(kSongSingleRows, kSongLeadIn, RowsVariant::Plain);
  rows.reserve(rows.size() + kSongParts.size() * (1 + kSongSections));
  for (const SongPart& part : kSongParts) rows.push_back(song_part_row(part));
  for (const SongPart& part : kSongParts) {
    for (std::size_t section = 1; section <= kSongSections; ++section) {
      rows.push_back(song_arrangement_row(part, section));
    }
  }
  place_table(controls, std::move(rows));
}

}  // namespace engine
