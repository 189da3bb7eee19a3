/*
 * Plays step patterns from the held keys, writing note events and a mod value block by block.
 * process updates the latched note list, chooses between the song position and a free-running
 * clock, and has run_steps find the steps that start in the block. schedule_step turns each into
 * note-on and note-off records in a queue, and emit moves the due ones into the block's list.
 * Records may lie many blocks ahead, so stopping goes through flush, and what a full list leaves
 * behind goes out before anything new.
 */
#include "engine/pellam/pellam-play/pattern_player.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/saturating.h"
#include "engine/pellam/pellam-core/stream_constants.h"

namespace pellam {

namespace {

constexpr std::size_t kPlayerMaxStepNotes = 32;
// Bounds the look-ahead in schedule_step, which would not end on a pattern made only of ties.
constexpr std::size_t kPlayerTieLimit = 32;
// Step numbers are kept this far inside the 64-bit range, so that the scan's
// end and the tie look-ahead cannot overflow however far the song position
// lies.
constexpr double kPlayerStepLimit = 4611686018427387904.0;  // 2^62

double player_clamp_nan(float value, double lo, double hi, double nan_value) {
  // NaN is the one value that differs from itself. It needs its own result, since the comparisons
  // below cannot place it in the range.
  if (!(value == value)) return nan_value;
  return std::min(hi, std::max(lo, static_cast<double>(value)));
}

// Rounded to a millionth, so that values read back from a document land on
// the same sample however the float came in.
double player_micro_round(double value) { return common::round_half_away(value * 1e6) * 1e-6; }

std::int64_t player_ceil_samples(double beats, double samples_per_beat) {
  // The small subtraction absorbs floating-point noise: 100.0000001 gives sample 100, not 101.
  return common::saturating_ceil<std::int64_t>(beats * samples_per_beat - 1e-6);
}

std::int64_t player_step_bound(double steps) {
  return common::saturate_whole<std::int64_t>(std::min(kPlayerStepLimit, std::max(-kPlayerStepLimit, steps)));
}

std::int64_t player_floor_mod(std::int64_t n, std::int64_t m) {
  // The remainder takes the sign of n, so -1 % 3 is -1 and is shifted to 2.
  const std::int64_t r = n % m;
  return r < 0 ? r + m : r;
}

}  // namespace

PatternPlayer::PatternPlayer(std::uint8_t layer, std::uint32_t seed) : layer_(layer), seed_(seed) {
  key_velocity_.fill(kDefaultKeyVelocity);
}

void PatternPlayer::apply_settings(const PatternSettings& settings) {
  // Works on a copy so that the fields not clamped here pass through as given. The clamped ones
  // are later used as indices, counts and divisors without further range checks.
  PatternSettings s = settings;
  s.swing = static_cast<float>(player_clamp_nan(settings.swing, 0.5, 0.75, 0.5));
  s.strum = static_cast<float>(player_clamp_nan(settings.strum, 0.0, 0.1, 0.0));
  s.rate = std::min<std::uint8_t>(settings.rate, kStepRateCount - 1);
  s.octaves = std::min<std::uint8_t>(std::max<std::uint8_t>(settings.octaves, 1), 4);
  s.slot = std::min<std::uint8_t>(settings.slot, kPatternCount - 1);
  s.order = std::min<std::uint8_t>(settings.order, kArpOrderCount - 1);
  s.mode = settings.mode == PatternMode::Arp ? PatternMode::Arp : PatternMode::Sequence;
  // A new octave count is picked up by the next block's table check.
  settings_ = s;
}

void PatternPlayer::load_patterns(std::span<const StepPattern, kPatternCount> patterns) {
  for (std::size_t i = 0; i < kPatternCount; ++i) {
    patterns_[i] = patterns[i];
    patterns_[i].clamp();
  }
}

float PatternPlayer::mod_value() const { return std::min(1.0f, std::max(-1.0f, mod_value_)); }

std::size_t PatternPlayer::queued() const { return queue_.size(); }

bool PatternPlayer::step_chance(std::int64_t n) const {
  const StepPattern& p = pattern();
  // Full chance and no chance are settled without the hash, and a NaN chance fails the second
  // test, so the step stays silent.
  const float c = p.chance[p.index(StepLane::Chance, n)];
  if (c >= 1.0f) return true;
  if (!(c > 0.0f)) return false;
  // The answer depends only on seed, layer and step, so the look-ahead for ties and slides gets
  // the same answer as the scan that later reaches that step.
  const std::uint64_t word =
      ((std::uint64_t{layer_} * 8u + 1u) << 32) | static_cast<std::uint32_t>(static_cast<std::uint64_t>(n));
  return static_cast<double>(c) > step_hash(seed_, kPatternChanceSalt, word);
}

StepNote PatternPlayer::step_note(std::int32_t base, std::uint8_t source, std::int64_t n) const {
  const StepPattern& p = pattern();
  const float offset = p.pitch[p.index(StepLane::Pitch, n)];
  double m = static_cast<double>(base) + static_cast<double>(offset);
  // A step without a pitch offset plays the key as it is, in the scale or not.
  if (offset != 0.0f && quantiser_.on != 0) m = quantiser_.snap(static_cast<float>(m));
  const int octave = std::min(2, std::max(-2, static_cast<int>(p.octave[p.index(StepLane::Octave, n)])));
  m += 12.0 * octave;
  // Splits the pitch into the nearest note and a remainder: 60.3 gives note 60 and a fine part of
  // about 0.3, while 60.5 gives 61 and -0.5. Pitches above the range are held at 127 with no
  // remainder.
  const double u = std::floor(m + 0.5);
  StepNote out;
  out.source = source;
  if (u < 0.0) return out;
  if (u > 127.0) {
    out.note = 127;
    return out;
  }
  out.note = static_cast<std::uint8_t>(u);
  out.fine = static_cast<float>(m - u);
  return out;
}

// Builds two tables of equal length, one in pitch order and one in pressed order, repeating the
// notes an octave higher per pass. Keys pressed as 64, 60 with two octaves give 60, 64, 72, 76 and
// 64, 60, 76, 72. Each entry keeps its original key, whose velocity is looked up later.
void PatternPlayer::rebuild_tables() {
  sorted_count_ = latch_.count;
  std::copy_n(latch_.notes.begin(), sorted_count_, sorted_.begin());
  std::sort(sorted_.begin(), sorted_.begin() + static_cast<std::ptrdiff_t>(sorted_count_));
  table_count_ = 0;
  const std::uint8_t octaves = settings_.octaves;
  for (std::uint8_t pass = 0; pass < octaves; ++pass) {
    for (std::size_t i = 0; i < sorted_count_; ++i) {
      const int up = sorted_[i] + 12 * pass;
      const int played = latch_.notes[i] + 12 * pass;
      // An entry is skipped in both tables together, so that one count serves both.
      if (up > 127 || played > 127) continue;
      arp_table_[table_count_] = {static_cast<std::uint8_t>(up), sorted_[i]};
      played_table_[table_count_] = {static_cast<std::uint8_t>(played), latch_.notes[i]};
      ++table_count_;
    }
  }
  table_octaves_ = octaves;
}

// Sounding notes end at once; notes that never sounded are dropped with
// their note-offs. Records already due are sounded (handed out, or waiting
// for room in the list), so they go out first with their note-offs.
void PatternPlayer::flush(std::int64_t block_start) {
  // A flush still waiting for room keeps its mark: the note-ons queued
  // behind it never sounded, however late they now are.
  if (flush_pending_) return;
  flush_pending_ = true;
  flush_mark_ = block_start;
}

void PatternPlayer::hand_out_leftovers(BlockEventList& list) {
  const auto append_front = [&] {
    QueuedEvent record;
    queue_.pop(record);
    // These records are late, so they go at the very start of the block.
    list.entries[list.count++] = BlockEvent{record.event, 0, static_cast<std::uint8_t>(1u << layer_)};
  };
  for (;;) {
    while (urgent_ > 0 && !list.full()) {
      append_front();
      --urgent_;
    }
    if (!flush_pending_ || urgent_ > 0) return;
    // Everything due before the flush was sounded: hand it out before the
    // remaining note-ons are taken for unsent ones.
    while (!list.full()) {
      const QueuedEvent* first = queue_.front();
      if (first == nullptr || first->time >= flush_mark_) break;
      append_front();
    }
    const QueuedEvent* first = queue_.front();
    // The list filled up before all sounded records were out. The flush stays pending and resumes
    // on the next call.
    if (first != nullptr && first->time < flush_mark_) return;
    queue_.drop_unsent_notes();
    // What is left after the drop belongs to notes that have sounded, so all of it must go out
    // now, whatever its time. The loop runs once more to do so.
    urgent_ = queue_.size();
    flush_pending_ = false;
  }
}

void PatternPlayer::emit(std::int64_t block_start, std::uint32_t length, BlockEventList& list) {
  hand_out_leftovers(list);
  // Leftovers still waiting must keep their place ahead of newer records.
  if (urgent_ > 0 || flush_pending_) return;
  const std::int64_t end = block_start + static_cast<std::int64_t>(length);
  while (!list.full()) {
    const QueuedEvent* first = queue_.front();
    if (first == nullptr || first->time >= end) break;
    // A record delayed by a full list may lie before this block and is then placed at offset 0.
    const auto offset = static_cast<std::uint32_t>(std::max<std::int64_t>(0, first->time - block_start));
    list.entries[list.count++] = BlockEvent{first->event, offset, static_cast<std::uint8_t>(1u << layer_)};
    queue_.pop();
  }
}

// Called once per block, in order: the free-running clock and the latch both carry over from the
// previous call. Blocks with the player switched off still update the latch and emit, so keys stay
// tracked and waiting note-offs get out.
void PatternPlayer::process(std::uint64_t block_start, std::uint32_t length, const TransportSnapshot& transport,
                            std::span<const std::uint8_t> held, BlockEventList& list) {
  // Capped so that adding block lengths and offsets cannot overflow the signed range.
  const auto a = static_cast<std::int64_t>(std::min<std::uint64_t>(block_start, std::uint64_t{1} << 62));
  // Records a full list left behind leave first, ahead of anything new.
  hand_out_leftovers(list);

  // NaN fails both comparisons and so also falls back to 120.
  const double tempo = (transport.tempo >= 1.0 && transport.tempo < std::numeric_limits<double>::infinity())
                           ? transport.tempo
                           : 120.0;
  const double rate = transport.sample_rate > 1000.0 ? transport.sample_rate : 48000.0;
  // Samples per beat: 120 beats a minute at 48000 Hz gives 24000.
  const double spb = 60.0 * rate / tempo;
  // Bar length in quarter-note beats, so 6/8 gives 3.
  const double bar = (transport.numerator != 0 && transport.denominator != 0)
                         ? transport.numerator * 4.0 / transport.denominator
                         : 4.0;
  const bool playing = transport.valid != 0 && transport.playing != 0 && std::isfinite(transport.position);

  const bool changed = latch_.update(held.first(std::min(held.size(), kMaxHeld)), settings_.latch);
  const bool restart = latch_.take_restart();
  if (changed || table_octaves_ != settings_.octaves) rebuild_tables();

  if (!settings_.on) {
    // Flushes only on the change from on to off, not in each silent block.
    if (was_on_) {
      flush(a);
      was_on_ = false;
      had_notes_ = false;
    }
    free_running_ = false;
    mod_value_ = 0.0f;
    emit(a, length, list);
    return;
  }
  was_on_ = true;

  const std::size_t count = latch_.count;
  bool steps = true;
  if (count > 0) {
    had_notes_ = true;
  } else {
    // The last key was lifted, so sounding notes end at once. With the transport running, steps
    // are still scanned to keep the mod value moving; when it is stopped, nothing is left to run.
    if (had_notes_) {
      flush(a);
      mod_value_ = 0.0f;
      had_notes_ = false;
    }
    if (!playing) {
      free_running_ = false;
      mod_value_ = 0.0f;
      steps = false;
    }
  }
  if (steps) {
    double beats = 0.0;
    double origin = 0.0;
    if (!playing) {
      // Without a running transport the pattern starts at step 0 when the first keys go down, and
      // again when the latch begins a new list.
      if (!free_running_ || restart) {
        free_running_ = true;
        free_beats_ = 0.0;
      }
      beats = free_beats_;
    } else {
      free_running_ = false;
      beats = transport.position;
      // Reduces the bar start to its offset within one bar: 13 with 4-beat bars gives 1. Step
      // numbers then count from a fixed grid, not from the current bar.
      if (std::isfinite(transport.bar_start)) origin = transport.bar_start - std::floor(transport.bar_start / bar) * bar;
    }
    run_steps(a, length, beats, origin, bar, spb, rate, count);
  }

  emit(a, length, list);
  // Advanced after the steps are scheduled, so this block was placed using its own start time.
  if (free_running_) free_beats_ += static_cast<double>(length) / spb;
}

void PatternPlayer::run_steps(std::int64_t block_start, std::uint32_t length, double beats, double origin,
                              double bar, double samples_per_beat, double sample_rate, std::size_t count) {
  // Rounding can leave an origin a hair below a full bar, which really means 0; left alone, it
  // would shift the step numbers by a whole bar.
  if (std::fabs(origin - bar) <= 1e-6) origin -= bar;
  const double swing = std::min(0.75, std::max(0.5, player_micro_round(settings_.swing)));
  const StepGrid grid = make_step_grid(origin, bar, step_rate_beats(settings_.rate, bar), swing);
  // The small addition puts a position that falls just short of the bar line through rounding into
  // the new bar.
  const double bar_index = std::floor((beats - origin) / bar + 1e-9);
  const double per_bar = static_cast<double>(grid.per_bar);
  std::int64_t n = player_step_bound(bar_index * per_bar);
  const std::int64_t n_end = player_step_bound((bar_index + 4.0) * per_bar + 8.0);

  // Steps that ended at least two samples before the block can neither
  // sound nor set the mod lane: start the scan past them, so that a long
  // bar of short steps costs no more per call than a short one. Step m of
  // a bar never ends after bar + (m + 2) * step, swing or not.
  const double bar_start = origin + bar_index * bar;
  const double skip = std::floor((beats - bar_start - 2.0 / samples_per_beat) / grid.step) - 1.0;
  if (skip > 0.0) n += static_cast<std::int64_t>(std::min(skip, per_bar - 1.0));

  const StepPattern& p = pattern();
  for (; n < n_end; ++n) {
    const StepTime t = grid.step_time(n);
    const std::int64_t k = player_ceil_samples(t.start - beats, samples_per_beat);
    // Steps are taken in time order, so the first one at or past the block's end stops the scan.
    // It falls to the next block, which keeps it from playing twice.
    if (k >= static_cast<std::int64_t>(length)) break;
    const float mod = p.mod[p.index(StepLane::Mod, n)];
    // The step began before this block. Its notes are not started late, but its mod value applies
    // if it is still running.
    if (k < 0) {
      if (t.start + t.length > beats) mod_value_ = mod;
      continue;
    }
    mod_value_ = mod;
    if (count == 0) continue;
    const std::uint8_t gate = std::min<std::uint8_t>(p.gate[p.index(StepLane::Gate, n)], kGateAccent);
    // Ties start nothing themselves; the note before them finds them by looking ahead.
    if (gate == kGateRest || gate == kGateTie) continue;
    if (!step_chance(n)) continue;
    schedule_step(block_start, grid, n, t.start, t.length, beats, samples_per_beat, sample_rate, gate);
  }
}

void PatternPlayer::schedule_step(std::int64_t block_start, const StepGrid& grid, std::int64_t n, double start,
                                  double length, double beats, double samples_per_beat, double sample_rate,
                                  std::uint8_t gate) {
  const StepPattern& p = pattern();
  std::array<StepNote, kPlayerMaxStepNotes> notes{};
  std::size_t note_count = 0;
  if (settings_.mode == PatternMode::Sequence) {
    // A sequence transposes the lowest key. The caller has checked that at least one key is
    // listed.
    notes[note_count++] = step_note(sorted_[0], sorted_[0], n);
  } else if (settings_.order == static_cast<std::uint8_t>(ArpOrder::Chord)) {
    // A chord moves up an octave per step and then starts over: with two octaves, even steps play
    // as held and odd steps 12 higher. Step numbers may be negative, hence the floored modulo.
    const std::int64_t pass = player_floor_mod(n, std::max<std::int64_t>(table_octaves_, 1));
    for (std::size_t i = 0; i < sorted_count_ && note_count < kPlayerMaxStepNotes; ++i) {
      const std::int64_t note = sorted_[i] + 12 * pass;
      if (note < 128) notes[note_count++] = step_note(static_cast<std::int32_t>(note), sorted_[i], n);
    }
  } else if (table_count_ > 0) {
    const auto i = static_cast<std::size_t>(
        arp_order_index(settings_.order, static_cast<std::int64_t>(table_count_), n, seed_, layer_));
    // Both tables have the same length, so the index fits either; only the pressed order reads the
    // second one.
    const NotePair pair = settings_.order == static_cast<std::uint8_t>(ArpOrder::AsPlayed) ? played_table_[i]
                                                                                          : arp_table_[i];
    notes[note_count++] = step_note(pair.note, pair.source, n);
  }
  if (note_count == 0) return;

  const std::uint8_t ratchet = std::min<std::uint8_t>(std::max<std::uint8_t>(p.ratchet[p.index(StepLane::Ratchet, n)], 1), 4);
  const auto dur_at = [&](std::int64_t step) {
    return player_micro_round(player_clamp_nan(p.dur[p.index(StepLane::Dur, step)], 0.05, 4.0, 0.5));
  };
  const double dur = dur_at(n);
  // A step goes out whole or not at all: half a step's note-ons without
  // their note-offs would hang. Records a flush still has to hand out keep
  // the queue too.
  if (urgent_ > 0 || flush_pending_ || queue_.free_room() < note_count * ratchet * 2) return;

  const auto gate_at = [&](std::int64_t step) {
    return std::min<std::uint8_t>(p.gate[p.index(StepLane::Gate, step)], kGateAccent);
  };
  bool tied = false;
  double tie_end = 0.0;
  std::int64_t j = n + 1;
  // Leaves j at the first step that does not extend the note. A tie that loses its chance ends the
  // run, and the last tie reached sets the end time with its own duration.
  for (std::size_t ties = 0; ties < kPlayerTieLimit && gate_at(j) == kGateTie && step_chance(j); ++ties, ++j) {
    const StepTime t = grid.step_time(j);
    tie_end = t.start + t.length * dur_at(j);
    tied = true;
  }
  const std::uint8_t next_gate = gate_at(j);
  const bool sliding = (next_gate == kGatePlay || next_gate == kGateAccent) && step_chance(j) &&
                       p.slide[p.index(StepLane::Pitch, j)] != 0;
  const std::int64_t tie_off = player_ceil_samples(tie_end - beats, samples_per_beat);
  // One sample past the next step's start, so the two notes overlap and the slide has no gap.
  const std::int64_t slide_off =
      sliding ? player_ceil_samples(grid.step_time(j).start - beats, samples_per_beat) + 1 : 0;

  // A ratchet divides the step evenly: a 0.25-beat step with a ratchet of 4 has a hit every 0.0625
  // beats, and the duration applies to each part.
  const double sub = length / ratchet;
  const double gate_length = dur * sub;
  const double strum_samples = player_micro_round(settings_.strum) * sample_rate;
  const std::uint8_t vel = std::min<std::uint8_t>(p.vel[p.index(StepLane::Vel, n)], 127);

  for (std::uint8_t h = 0; h < ratchet; ++h) {
    const double hit = start + h * sub;
    const std::int64_t on = std::max<std::int64_t>(0, player_ceil_samples(hit - beats, samples_per_beat));
    std::int64_t off = player_ceil_samples(hit + gate_length - beats, samples_per_beat);
    // Earlier hits keep their short gates; only the last can be carried into the following steps.
    if (h + 1 == ratchet) {
      if (sliding) {
        off = slide_off;
      } else if (tied) {
        off = tie_off;
      }
    }
    for (std::size_t i = 0; i < note_count; ++i) {
      // Spreads the chord evenly over the strum time: three notes at 0.02 s and 48000 Hz start 0,
      // 480 and 960 samples late. A single note avoids the division by zero.
      const std::int64_t spread =
          note_count == 1 ? 0
                          : std::max<std::int64_t>(
                                0, common::saturating_ceil<std::int64_t>(static_cast<double>(i) * strum_samples /
                                                                             static_cast<double>(note_count - 1) -
                                                                         1e-6));
      // A step velocity of 0 means the velocity of the key that was pressed. An accent adds 25,
      // and the clamp turns 110 + 25 into 127 and keeps a note-on from reaching 0.
      int v = vel == 0 ? key_velocity_[notes[i].source & 127u] : vel;
      if (gate == kGateAccent) v += 25;
      v = std::min(127, std::max(1, v));
      // Ids run downwards in steps of two, so layers 0 and 1 never share one: layer 0 starts at
      // -268435456 and -268435458, layer 1 at -268435457 and -268435459. The wrap keeps the result
      // within 32 bits.
      const auto id = static_cast<std::int32_t>(-268435456 - static_cast<std::int64_t>(layer_) -
                                                2 * static_cast<std::int64_t>(note_counter_ % 67108864u));
      ++note_counter_;
      const std::int64_t on_time = std::max<std::int64_t>(0, block_start + spread + on);
      // The note-off falls at least one sample after its note-on, however short the gate.
      const std::int64_t off_time =
          std::max<std::int64_t>(0, block_start + std::max(spread + off, spread + on + 1));
      queue_.push(on_time, on_time,
                  PatternEvent{kPatternNoteOn, notes[i].note, 0, id, static_cast<float>(v) / 127.0f, notes[i].fine});
      // Shares the id with its note-on so that the pair can be matched, and carries the note-on's
      // time beside its own.
      queue_.push(off_time, on_time, PatternEvent{kPatternNoteOff, notes[i].note, 0, id, 0.0f, notes[i].fine});
    }
  }
}

}  // namespace pellam
