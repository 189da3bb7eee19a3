#pragma once
// The Clav's recording sequencer: eight tracks, each recorded as layers
// ("takes") of notes in beats, played back on a clock of its own, looped
// over whole bars, with a click on every beat, overdub, undo of the last
// take, merge of a track's takes and return to the start.
//
// Everything it keeps is reserved when it is built: one arena of notes
// holds every take, take after take in the order the takes were made, so a
// take is a range of the arena and a track's takes are its ranges in arena
// order. The takes that play back are indexed by start and by end, so a
// block looks only at the notes that start or end inside it; the take being
// recorded joins the indexes when its recording ends. Past the room a note
// is not recorded and is counted instead.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine {

struct ClavNote {
  double start = 0.0;  // beats
  double end = 0.0;    // beats
  std::uint8_t note = 0;
  friend bool operator==(const ClavNote&, const ClavNote&) = default;
};

// A note being recorded whose key is still down.
struct ClavHeld {
  std::uint64_t track = 0;
  std::uint64_t take = 0;   // within its track
  std::uint8_t note = 0;
  std::uint64_t index = 0;  // within its take
};

inline constexpr std::uint8_t kClavSeqNoteOn = 0;
inline constexpr std::uint8_t kClavSeqNoteOff = 1;
inline constexpr std::uint8_t kClavSeqClick = 2;

struct ClavSeqEvent {
  std::uint64_t offset = 0;  // frame within the block
  std::uint8_t kind = 0;
  // The note for a note-on or note-off; for a click 1 on the first beat of
  // a bar, else 0.
  std::uint8_t data = 0;
  friend bool operator==(const ClavSeqEvent&, const ClavSeqEvent&) = default;
};

struct ClavSeqControls {
  double tempo = 0.0;  // beats a minute
  double click = 0.0;  // level, 0 is off
  std::uint64_t track = 0;
  // Each of these acts when its value changes from one call to the next.
  double return_value = 0.0;
  double undo_value = 0.0;
  double merge_value = 0.0;
  bool play = false;
  bool rec = false;
  bool dub = false;
  bool loop = false;
};

inline constexpr std::uint64_t kClavSeqTracks = 8;
inline constexpr std::size_t kClavSeqNoteRoom = 65536;
inline constexpr std::size_t kClavSeqTakeRoom = 256;
// A note number is held at most once, and sounds at most once.
inline constexpr std::size_t kClavSeqKeyRoom = 128;
// Each played note starts once and ends once in a block (the two parts of
// a looping block cover different beats), then the note-offs at the end of
// the length and the clicks.
inline constexpr std::size_t kClavSeqEventRoom = 2 * kClavSeqNoteRoom + kClavSeqKeyRoom + 1024;

// One take: `count` notes of the arena from `first`.
struct ClavTake {
  std::uint64_t track = 0;
  std::size_t first = 0;
  std::size_t count = 0;
};

struct ClavRecordingTake {
  std::uint64_t track = 0;
  std::uint64_t take = 0;  // within its track
};

// An event of the block before the sort, with its place in the order the
// events arise.
struct ClavSeqRanked {
  std::uint64_t rank = 0;
  ClavSeqEvent event;
};

struct ClavSeq {
  ClavSeq();

  std::optional<ClavRecordingTake> recording;
  std::optional<double> last_return;
  std::optional<double> last_undo;
  std::optional<double> last_merge;
  std::vector<ClavNote> notes;  // every take's notes, take after take
  std::vector<ClavTake> takes;  // in the order they were made
  std::vector<ClavHeld> held;
  std::vector<std::uint8_t> sounding;
  double position = 0.0;  // beats
  bool was_playing = false;
  bool ended = false;

  // The largest end of all notes, kept as notes are added and closed.
  double largest_end = 0.0;
  // Arena indices of the notes that play back (every take but the one being
  // recorded), in order of start and of end.
  std::vector<std::uint32_t> by_start;
  std::vector<std::uint32_t> by_end;
  // Notes that found no room; events of one block past its room.
  std::uint64_t notes_dropped = 0;
  std::uint64_t events_dropped = 0;
  // Index entries the last run looked at.
  std::uint64_t visited = 0;

  // Working room of the edits and of one block.
  std::vector<std::uint32_t> scratch;
  std::vector<std::uint32_t> remap;
  std::vector<ClavNote> merging;
  std::vector<ClavSeqRanked> ranked;
  std::vector<ClavSeqEvent> events;
};

// The bytes a sequencer holds for its room.
std::size_t clav_seq_reserved_bytes(const ClavSeq& seq);

// The takes of track `track`, and the notes of its take `take`.
std::size_t clavseq_take_count(const ClavSeq& seq, std::uint64_t track);
std::span<const ClavNote> clavseq_take_notes(const ClavSeq& seq, std::uint64_t track,
                                             std::uint64_t take);

// The length played, in beats: whole bars of four, at least four bars.
double clavseq_length(const ClavSeq& seq);

void clavseq_apply_controls(ClavSeq& seq, const ClavSeqControls& controls);
// A note played in, 0..127.
void clavseq_record_note(ClavSeq& seq, std::uint8_t note, const ClavSeqControls& controls);
// The key of a note played in went up.
void clavseq_release(ClavSeq& seq, std::uint8_t note);
void clavseq_close_held(ClavSeq& seq);
// The held entries' notes, in order, into `out` (room for every note
// number); returns how many.
std::size_t clavseq_event_notes(std::span<const ClavHeld> held, std::span<std::uint8_t> out);
// The block's events, sorted by offset, equal offsets in the order they
// arose; the span lives until the next run.
std::span<const ClavSeqEvent> clavseq_run(ClavSeq& seq, std::size_t frames, double sample_rate,
                                          const ClavSeqControls& controls);

}  // namespace engine
