/*
 * Records played notes as takes on tracks and plays them back, in beats, as events placed by frame
 * within a block. The notes of all takes lie in one arena in take order; by_start and by_end list
 * the finished takes' notes for searching by time. A run applies the controls, scans one stretch
 * of beats, or two where the loop wraps, then ranks the events, updates the sounding notes and
 * sorts by frame. A recording take joins the indexes when it is finished and is not played back
 * before. The events returned stay valid until the next run.
 */
#include "engine/src/models/clav/clav_sequencer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include "common/saturating.h"

namespace engine {
namespace {

constexpr double kClavMinimumLength = 0.02;  // beats, a note released at once
constexpr double kClavChange = 1e-9;
constexpr std::uint32_t kClavGone = std::numeric_limits<std::uint32_t>::max();
// The order of a block's events: part of the block, then track, then note
// and on before off.
constexpr unsigned kClavGroupShift = 48;
// Bits 1 to 39 hold the arena index and bit 0 the off flag, as clav_note_rank packs them.
constexpr unsigned kClavTrackShift = 40;

std::uint64_t clav_track_index(std::uint64_t track) {
  return std::min<std::uint64_t>(track, kClavSeqTracks - 1);
}

// The first value seen counts as no change, so a control's initial setting triggers nothing.
bool clav_changed(const std::optional<double>& last, double value) {
  return last.has_value() && std::fabs(value - *last) > kClavChange;
}

// The take `take` of track `track`, as its place among all takes.
std::optional<std::size_t> clav_take_slot(const ClavSeq& seq, std::uint64_t track,
                                          std::uint64_t take) {
  // Takes of all tracks share one list, so a track's own are counted through: with takes on tracks
  // 0, 1, 0, take 1 of track 0 is at place 2.
  std::uint64_t seen = 0;
  for (std::size_t g = 0; g < seq.takes.size(); ++g) {
    if (seq.takes[g].track != track) continue;
    if (seen == take) return g;
    ++seen;
  }
  return std::nullopt;
}

// The track whose take holds arena note `index`.
std::uint64_t clav_track_of(const ClavSeq& seq, std::size_t index) {
  // Takes lie by ascending first, so the holder is the last take that starts at or before the
  // index. An empty take shares its first with the take after it and, being earlier, is passed
  // over.
  const auto after = std::upper_bound(
      seq.takes.begin(), seq.takes.end(), index,
      [](std::size_t i, const ClavTake& take) { return i < take.first; });
  return after == seq.takes.begin() ? 0 : std::prev(after)->track;
}

// Needed once notes are removed, since the other updates can only raise largest_end and the loop
// would keep its old length.
void clav_recompute_largest_end(ClavSeq& seq) {
  double largest = 0.0;
  for (const ClavNote& note : seq.notes) largest = std::max(largest, note.end);
  seq.largest_end = largest;
}

void clav_close_note(ClavSeq& seq, const ClavHeld& held) {
  const auto slot = clav_take_slot(seq, held.track, held.take);
  if (!slot) return;
  const ClavTake& take = seq.takes[*slot];
  if (held.index >= take.count) return;
  ClavNote& note = seq.notes[take.first + held.index];
  // After a return to beat 0 the position may lie before the start; the note then gets the
  // shortest length. One begun at beat 2 and released at 2.005 ends at 2.02, one released at 3
  // ends at 3.
  const double earliest = note.start + kClavMinimumLength;
  note.end = seq.position > earliest ? seq.position : earliest;
  seq.largest_end = std::max(seq.largest_end, note.end);
}

// Adds arena notes [first, first + count) to an index ordered by `key`.
template <class Key>
void clav_index_add(ClavSeq& seq, std::vector<std::uint32_t>& index, std::size_t first,
                    std::size_t count, Key key) {
  const auto before = [&](std::uint32_t a, std::uint32_t b) {
    const double ka = key(seq.notes[a]);
    const double kb = key(seq.notes[b]);
    return ka < kb || (ka == kb && a < b);
  };
  seq.scratch.resize(count);
  std::iota(seq.scratch.begin(), seq.scratch.end(), static_cast<std::uint32_t>(first));
  std::sort(seq.scratch.begin(), seq.scratch.end(), before);
  // The merge needs a separate target; remap is borrowed for it, so its contents do not survive
  // this call.
  seq.remap.resize(index.size() + count);
  std::merge(index.begin(), index.end(), seq.scratch.begin(), seq.scratch.end(),
             seq.remap.begin(), before);
  index.resize(seq.remap.size());
  std::copy(seq.remap.begin(), seq.remap.end(), index.begin());
}

void clav_index_take(ClavSeq& seq, const ClavTake& take) {
  if (take.count == 0) return;
  clav_index_add(seq, seq.by_start, take.first, take.count,
                 [](const ClavNote& note) { return note.start; });
  clav_index_add(seq, seq.by_end, take.first, take.count,
                 [](const ClavNote& note) { return note.end; });
}

// The recording take becomes one that plays back.
void clav_finish_recording(ClavSeq& seq) {
  if (!seq.recording) return;
  const auto slot = clav_take_slot(seq, seq.recording->track, seq.recording->take);
  seq.recording.reset();
  if (slot) clav_index_take(seq, seq.takes[*slot]);
}

void clav_stop_recording(ClavSeq& seq) {
  // Held notes get their final ends first: by_end is ordered by them, and an end changed after
  // indexing would break its searches.
  clavseq_close_held(seq);
  clav_finish_recording(seq);
}

// Kept entries stay in order because compaction moves notes down without swapping any, so no new
// sort is needed.
void clav_filter_index(const std::vector<std::uint32_t>& remap, std::vector<std::uint32_t>& index) {
  std::size_t write = 0;
  for (const std::uint32_t entry : index) {
    if (remap[entry] != kClavGone) index[write++] = remap[entry];
  }
  index.resize(write);
}

// Removes the takes `drop` names in one pass, closing the gaps they leave in
// the arena and in the indexes. Nothing may be held or recording.
template <class Drop>
void clav_remove_takes(ClavSeq& seq, Drop drop) {
  seq.remap.resize(seq.notes.size());
  std::size_t write = 0;
  std::size_t kept = 0;
  for (std::size_t g = 0; g < seq.takes.size(); ++g) {
    const ClavTake take = seq.takes[g];
    if (drop(take, g)) {
      std::fill_n(seq.remap.begin() + static_cast<std::ptrdiff_t>(take.first), take.count,
                  kClavGone);
      continue;
    }
    // The write place never passes the note being read, so the arena closes up in place. With
    // takes of 2, 3 and 1 notes and the middle one dropped, note 5 moves to 2 and the last take
    // gets first 2.
    const std::size_t first = write;
    for (std::size_t i = take.first; i < take.first + take.count; ++i) {
      seq.remap[i] = static_cast<std::uint32_t>(write);
      seq.notes[write++] = seq.notes[i];
    }
    seq.takes[kept++] = ClavTake{take.track, first, take.count};
  }
  seq.notes.resize(write);
  seq.takes.resize(kept);
  clav_filter_index(seq.remap, seq.by_start);
  clav_filter_index(seq.remap, seq.by_end);
  clav_recompute_largest_end(seq);
}

void clav_undo(ClavSeq& seq, std::uint64_t track) {
  // An open recording is ended first, since clav_remove_takes must not run with notes held. If it
  // is on this track it is the newest take and so the one removed; on another track it stays.
  clav_stop_recording(seq);
  std::optional<std::size_t> last;
  for (std::size_t g = 0; g < seq.takes.size(); ++g) {
    if (seq.takes[g].track == track) last = g;
  }
  if (!last) return;
  clav_remove_takes(seq, [&](const ClavTake&, std::size_t g) { return g == *last; });
}

void clav_merge(ClavSeq& seq, std::uint64_t track) {
  clav_stop_recording(seq);
  seq.merging.clear();
  // The track's notes are copied out before its takes are removed, because the removal moves the
  // arena under them. They come back as one take at the arena's end.
  for (const ClavTake& take : seq.takes) {
    if (take.track != track) continue;
    const auto begin = seq.notes.begin() + static_cast<std::ptrdiff_t>(take.first);
    seq.merging.insert(seq.merging.end(), begin, begin + static_cast<std::ptrdiff_t>(take.count));
  }
  const auto on_track = [&](const ClavTake& take, std::size_t) { return take.track == track; };
  clav_remove_takes(seq, on_track);
  const std::size_t count = seq.merging.size();
  if (count == 0) return;
  // Sorted by start, equal starts in the joined order.
  seq.scratch.resize(count);
  std::iota(seq.scratch.begin(), seq.scratch.end(), 0U);
  std::sort(seq.scratch.begin(), seq.scratch.end(), [&](std::uint32_t a, std::uint32_t b) {
    const double sa = seq.merging[a].start;
    const double sb = seq.merging[b].start;
    return sa < sb || (sa == sb && a < b);
  });
  const ClavTake merged{track, seq.notes.size(), count};
  for (const std::uint32_t i : seq.scratch) seq.notes.push_back(seq.merging[i]);
  seq.takes.push_back(merged);
  // This reuses scratch, so the sorted order must be used up before the call.
  clav_index_take(seq, merged);
  clav_recompute_largest_end(seq);
}

// Appends a note to the recording take and holds it; false when the room
// is full.
bool clav_record(ClavSeq& seq, const ClavNote& note) {
  if (!seq.recording || seq.takes.empty() || seq.notes.size() >= kClavSeqNoteRoom ||
      seq.held.size() >= kClavSeqKeyRoom) {
    return false;
  }
  // The recording take is always the newest, so it ends the arena.
  ClavTake& take = seq.takes.back();
  seq.notes.push_back(note);
  ++take.count;
  seq.largest_end = std::max(seq.largest_end, note.end);
  seq.held.push_back(ClavHeld{seq.recording->track, seq.recording->take, note.note, take.count - 1});
  return true;
}

struct ClavSegment {
  double from = 0.0;  // beats
  double to = 0.0;
  std::uint64_t first_frame = 0;
};

struct ClavBlock {
  double length = 0.0;
  double per_frame = 0.0;  // beats
  std::uint64_t last = 0;
};

// At 120 beats a minute and 48000 Hz a frame is 1/24000 beat, so a beat 0.01 past the segment's
// start falls about 240 frames after first_frame. The cap keeps the event inside the block.
std::uint64_t clav_offset(const ClavBlock& block, const ClavSegment& segment, double beat) {
  const std::uint64_t into = common::saturating_u64((beat - segment.from) / block.per_frame);
  return std::min(block.last, common::saturating_add_u64(segment.first_frame, into));
}

void clav_emit(ClavSeq& seq, std::uint64_t rank, std::uint64_t offset, std::uint8_t kind,
               std::uint8_t data) {
  if (seq.ranked.size() >= kClavSeqEventRoom) {
    ++seq.events_dropped;
    return;
  }
  seq.ranked.push_back(ClavSeqRanked{rank, ClavSeqEvent{offset, kind, data}});
}

std::uint64_t clav_note_rank(const ClavSeq& seq, std::uint64_t group, std::uint32_t index,
                             std::uint64_t off) {
  // A note's on is even and its off the next odd number: arena note 5 ends in 10 for on and 11 for
  // off. Within a track, an earlier note's off therefore comes before a later note's on when both
  // fall on one frame.
  return group << kClavGroupShift | clav_track_of(seq, index) << kClavTrackShift |
         static_cast<std::uint64_t>(index) << 1 | off;
}

void clav_scan_notes(ClavSeq& seq, const ClavBlock& block, const ClavSegment& segment,
                     std::uint64_t group) {
  const double from = segment.from;
  const double to = segment.to;
  // Each part takes starts from `from` up to but not including `to`, so a note on the border of
  // two blocks is played once.
  auto start = std::lower_bound(seq.by_start.begin(), seq.by_start.end(), from,
                                [&](std::uint32_t i, double beat) { return seq.notes[i].start < beat; });
  for (; start != seq.by_start.end(); ++start) {
    ++seq.visited;
    const ClavNote& note = seq.notes[*start];
    if (!(note.start < to)) break;
    clav_emit(seq, clav_note_rank(seq, group, *start, 0), clav_offset(block, segment, note.start),
              kClavSeqNoteOn, note.note);
  }
  // A note that ends at the length ends in the part of the block that
  // reaches the length; no part of a block includes the length itself.
  const double length = block.length;
  // A block that ends exactly on the length gives those offs; the next begins there, and from <
  // length keeps it from giving them again.
  const bool reaches = to == length && from < length;
  const auto end_of = [&](std::uint32_t i) { return std::min(seq.notes[i].end, length); };
  auto end = std::lower_bound(seq.by_end.begin(), seq.by_end.end(), from,
                              [&](std::uint32_t i, double beat) { return end_of(i) < beat; });
  for (; end != seq.by_end.end(); ++end) {
    ++seq.visited;
    const double e = end_of(*end);
    if (!(e < to || (reaches && e <= to))) break;
    clav_emit(seq, clav_note_rank(seq, group, *end, 1), clav_offset(block, segment, e),
              kClavSeqNoteOff, seq.notes[*end].note);
  }
}

void clav_clicks(ClavSeq& seq, const ClavBlock& block, const ClavSegment& segment,
                 std::uint64_t group) {
  std::uint64_t count = 0;
  // Clicks fall on whole beats from `from` up to but not including `to`: a part from 3.9 to 5
  // clicks at 4 alone, leaving 5 to the next.
  for (double beat = std::ceil(segment.from); beat < segment.to; beat += 1.0) {
    if (seq.ranked.size() >= kClavSeqEventRoom) {
      ++seq.events_dropped;
      return;
    }
    const std::uint64_t offset = clav_offset(block, segment, beat);
    const std::uint8_t first_of_bar = std::fmod(beat, 4.0) == 0.0 ? 1 : 0;
    clav_emit(seq, group << kClavGroupShift | count++, offset, kClavSeqClick, first_of_bar);
  }
}

// Keeps each pitch once, however many notes of it overlap, and its first off removes it;
// clav_silence then ends what is left.
void clav_sound(ClavSeq& seq, const ClavSeqEvent& event) {
  const auto found = std::find(seq.sounding.begin(), seq.sounding.end(), event.data);
  if (event.kind == kClavSeqNoteOn) {
    if (found == seq.sounding.end() && seq.sounding.size() < kClavSeqKeyRoom) {
      seq.sounding.push_back(event.data);
    }
  } else if (event.kind == kClavSeqNoteOff && found != seq.sounding.end()) {
    seq.sounding.erase(found);
  }
}

// Every sounding note stops at `offset`.
void clav_silence(ClavSeq& seq, std::uint64_t group, std::uint64_t offset) {
  std::uint64_t count = 0;
  for (const std::uint8_t note : seq.sounding) {
    clav_emit(seq, group << kClavGroupShift | count++, offset, kClavSeqNoteOff, note);
  }
  seq.sounding.clear();
}

// A held note goes on from the start of the loop.
void clav_carry_held(ClavSeq& seq, double length, double wrapped) {
  std::array<std::uint8_t, kClavSeqKeyRoom> carried{};
  const std::size_t count = clavseq_event_notes(seq.held, carried);
  // The notes are closed as if at the length, then go on from beat 0: a key pressed at 15 in a
  // 16-beat loop and let go at 1.5 leaves one note from 15 to 16 and one from 0 to 1.5.
  seq.position = length;
  clavseq_close_held(seq);
  seq.position = wrapped;
  for (std::size_t i = 0; i < count; ++i) {
    if (!clav_record(seq, ClavNote{0.0, kClavMinimumLength, carried[i]})) ++seq.notes_dropped;
  }
}

std::span<const ClavSeqEvent> clav_sorted_events(ClavSeq& seq) {
  std::sort(seq.ranked.begin(), seq.ranked.end(),
            [](const ClavSeqRanked& a, const ClavSeqRanked& b) {
              return a.event.offset < b.event.offset ||
                     (a.event.offset == b.event.offset && a.rank < b.rank);
            });
  seq.events.resize(seq.ranked.size());
  for (std::size_t i = 0; i < seq.ranked.size(); ++i) seq.events[i] = seq.ranked[i].event;
  return seq.events;
}

}  // namespace

// Every vector gets its full room at once and the later code stays within it, so recording and
// running a block need no allocation.
ClavSeq::ClavSeq() {
  notes.reserve(kClavSeqNoteRoom);
  takes.reserve(kClavSeqTakeRoom);
  held.reserve(kClavSeqKeyRoom);
  sounding.reserve(kClavSeqKeyRoom);
  by_start.reserve(kClavSeqNoteRoom);
  by_end.reserve(kClavSeqNoteRoom);
  scratch.reserve(kClavSeqNoteRoom);
  remap.reserve(kClavSeqNoteRoom);
  merging.reserve(kClavSeqNoteRoom);
  ranked.reserve(kClavSeqEventRoom);
  events.reserve(kClavSeqEventRoom);
}

std::size_t clav_seq_reserved_bytes(const ClavSeq& seq) {
  return seq.notes.capacity() * sizeof(ClavNote) + seq.takes.capacity() * sizeof(ClavTake) +
         seq.held.capacity() * sizeof(ClavHeld) + seq.sounding.capacity() +
         (seq.by_start.capacity() + seq.by_end.capacity() + seq.scratch.capacity() +
          seq.remap.capacity()) *
             sizeof(std::uint32_t) +
         seq.merging.capacity() * sizeof(ClavNote) +
         seq.ranked.capacity() * sizeof(ClavSeqRanked) +
         seq.events.capacity() * sizeof(ClavSeqEvent);
}

std::size_t clavseq_take_count(const ClavSeq& seq, std::uint64_t track) {
  return static_cast<std::size_t>(
      std::count_if(seq.takes.begin(), seq.takes.end(),
                    [track](const ClavTake& take) { return take.track == track; }));
}

std::span<const ClavNote> clavseq_take_notes(const ClavSeq& seq, std::uint64_t track,
                                             std::uint64_t take) {
  const auto slot = clav_take_slot(seq, track, take);
  if (!slot) return {};
  return std::span<const ClavNote>(seq.notes).subspan(seq.takes[*slot].first,
                                                      seq.takes[*slot].count);
}

double clavseq_length(const ClavSeq& seq) {
  // Whole bars of 4 beats and at least 16: an end of 17.5 gives 20, an empty sequencer 16.
  return std::max(4.0 * std::ceil(seq.largest_end / 4.0), 16.0);
}

// Runs for each block and for each recorded note; storing the last values makes one change act
// once, whichever comes first. Return, undo and merge act on a change in either direction.
void clavseq_apply_controls(ClavSeq& seq, const ClavSeqControls& controls) {
  const std::uint64_t track = clav_track_index(controls.track);
  if (clav_changed(seq.last_return, controls.return_value)) {
    seq.position = 0.0;
    // A run that reached the end without loop stays silent until this; turning play off and on
    // does not restart it.
    seq.ended = false;
  }
  seq.last_return = controls.return_value;
  if (clav_changed(seq.last_undo, controls.undo_value)) clav_undo(seq, track);
  seq.last_undo = controls.undo_value;
  if (clav_changed(seq.last_merge, controls.merge_value)) clav_merge(seq, track);
  seq.last_merge = controls.merge_value;

  const bool recording = controls.play && controls.rec;
  // Turning play off ends a recording too. An open take keeps the track it began on even if the
  // track control moves.
  if (!recording && seq.recording) {
    clav_stop_recording(seq);
  } else if (recording && !seq.recording) {
    // Without dub a new recording replaces the track, so its takes go before the new one is added.
    if (!controls.dub) {
      clav_remove_takes(seq, [track](const ClavTake& take, std::size_t) { return take.track == track; });
    }
    if (seq.takes.size() < kClavSeqTakeRoom) {
      seq.takes.push_back(ClavTake{track, seq.notes.size(), 0});
      seq.recording = ClavRecordingTake{track, clavseq_take_count(seq, track) - 1};
    }
  }
}

void clavseq_record_note(ClavSeq& seq, std::uint8_t note, const ClavSeqControls& controls) {
  clavseq_apply_controls(seq, controls);
  // Past the room of takes no recording starts, and the notes played for it
  // are lost as those past the room of notes are.
  if (!seq.recording) {
    if (controls.play && controls.rec) ++seq.notes_dropped;
    return;
  }
  // A key struck again without a release starts a new hold; the earlier note keeps the shortest
  // length it was recorded with.
  std::erase_if(seq.held, [note](const ClavHeld& held) { return held.note == note; });
  if (!clav_record(seq, ClavNote{seq.position, seq.position + kClavMinimumLength, note})) {
    ++seq.notes_dropped;
  }
}

void clavseq_release(ClavSeq& seq, std::uint8_t note) {
  const auto found = std::find_if(seq.held.begin(), seq.held.end(),
                                  [note](const ClavHeld& held) { return held.note == note; });
  if (found == seq.held.end()) return;
  const ClavHeld held = *found;
  seq.held.erase(found);
  clav_close_note(seq, held);
}

void clavseq_close_held(ClavSeq& seq) {
  for (const ClavHeld& held : seq.held) clav_close_note(seq, held);
  seq.held.clear();
}

std::size_t clavseq_event_notes(std::span<const ClavHeld> held, std::span<std::uint8_t> out) {
  const std::size_t count = std::min(held.size(), out.size());
  for (std::size_t i = 0; i < count; ++i) out[i] = held[i].note;
  return count;
}

std::span<const ClavSeqEvent> clavseq_run(ClavSeq& seq, std::size_t frames, double sample_rate,
                                          const ClavSeqControls& controls) {
  seq.visited = 0;
  seq.ranked.clear();
  seq.events.clear();
  clavseq_apply_controls(seq, controls);
  if (!controls.play) {
    // The first block after play goes off sends the offs; later ones give nothing.
    if (!seq.was_playing) return {};
    seq.was_playing = false;
    clav_silence(seq, 0, 0);
    return clav_sorted_events(seq);
  }
  seq.was_playing = true;
  if (!(sample_rate > 0.0) || seq.ended || !(controls.tempo > 0.0)) return {};

  const double length = clavseq_length(seq);
  const ClavBlock block{length, controls.tempo / 60.0 / sample_rate,
                        frames == 0 ? 0 : static_cast<std::uint64_t>(frames) - 1};
  const double from = seq.position;
  const double to = from + static_cast<double>(frames) * block.per_frame;
  std::array<ClavSegment, 2> segments{};
  std::size_t parts = 1;
  if (to <= length) {
    segments[0] = ClavSegment{from, to, 0};
  } else {
    // At 120 beats a minute and 48000 Hz, 512 frames from beat 15.99 reach about 16.0113 in a
    // 16-beat loop: the first part is 15.99 to 16, the second 0 to 0.0113 from about frame 240.
    segments[0] = ClavSegment{from, length, 0};
    if (controls.loop) {
      segments[1] = ClavSegment{0.0, to - length,
                                common::saturating_ceil<std::uint64_t>((length - from) / block.per_frame)};
      parts = 2;
    }
  }
  // Groups 0 and 1 are the first part's notes and clicks, 2 and 3 the second's, so on one frame
  // the events after the wrap follow those before it.
  for (std::size_t i = 0; i < parts; ++i) {
    clav_scan_notes(seq, block, segments[i], 2 * i);
    if (controls.click > 0.0) clav_clicks(seq, block, segments[i], 2 * i + 1);
  }
  // Which notes sound follows the order the events arose in.
  std::sort(seq.ranked.begin(), seq.ranked.end(),
            [](const ClavSeqRanked& a, const ClavSeqRanked& b) { return a.rank < b.rank; });
  for (const ClavSeqRanked& ranked : seq.ranked) clav_sound(seq, ranked.event);

  if (to <= length) {
    seq.position = to;
  } else if (controls.loop) {
    seq.position = to - length;
    if (seq.recording && !seq.held.empty()) clav_carry_held(seq, length, to - length);
  } else {
    seq.position = length;
    seq.ended = true;
    // Group 4 puts these offs after everything else on the block's last frame.
    clav_silence(seq, 4, block.last);
  }
  return clav_sorted_events(seq);
}

}  // namespace engine
