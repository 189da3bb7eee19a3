/*
 * Turns keys and beat windows into strikes on one voice pool and sums the pool's channels into the
 * left output. For each block the render chooses a window, from the engine or from the kit's own
 * clock, schedules the steps inside it, turns those steps into strikes and then renders the
 * voices. Keys skip the queue and trigger the pool directly. Everything that lasts between blocks
 * sits in SongKit, and the steps must be scheduled before the strikes are built from them.
 */
#include "engine/src/models/kits/song/song.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"

namespace engine {
namespace {

// Stands in while the pool's rate is not above zero, so the kit's own clock never divides by zero.
constexpr double kSongFallbackRate = 44100.0;
// In semitones either way: key 100 is 40 above the centre and sounds at 36, the same pitch as key
// 96.
constexpr double kSongTuneLimit = 36.0;
// Keys from here up play the chosen drum, pitched.
constexpr double kSongKeyFloor = 48.0;
constexpr double kSongKeyCentre = 60.0;
constexpr double kSongStepsPerBeat = 2.0;  // eighths
constexpr std::string_view kSongLanes = "the Song's four lanes on the master clock";

struct SongMappedKey {
  std::int64_t note;
  std::size_t row;
};
// Pairs a key with a row of kSongVoiceTable. Keys must stay below kSongKeyFloor, since higher ones
// never reach this map; 37, 40, 44 and 46 have no entry and strike nothing.
constexpr std::array<SongMappedKey, 8> kSongKeyMap{
    {{36, 0}, {38, 1}, {39, 2}, {42, 3}, {41, 4}, {43, 5}, {45, 6}, {47, 7}}};

// A key strike's mix level: the bass's and the chord's own, the drums'
// for every drum (the accent's level is for the accent part alone).
double song_key_mix(const SongSettings& settings, std::size_t row) {
  if (row == kSongBass) return settings.mix_bass;
  if (row == kSongChord) return settings.mix_chord;
  return settings.mix_drum;
}

// Only sequenced claps and cowbells take the accent level; struck from a key they use the drum
// level.
double song_step_mix(const SongSettings& settings, std::size_t row) {
  if (row == kSongClap || row == kSongCowbell) return settings.mix_acc;
  return song_key_mix(settings, row);
}

double song_rate(const KitVoicePool& pool) { return pool.sample_rate > 0.0 ? pool.sample_rate : kSongFallbackRate; }

// Floor division, so a step before beat 0 still lands in a section.
std::int64_t song_floor_div(std::int64_t n, std::int64_t d) {
  // C++ division rounds towards zero, so -1 / 4 gives 0 and is moved down to -1, while -4 / 4 is
  // exact and stays -1. This holds for a positive d.
  const std::int64_t q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}

std::optional<std::int64_t> song_step(const SongKit& kit) {
  if (!kit.player.last_step) return std::nullopt;
  return kit_step_in(*kit.player.last_step, static_cast<std::int64_t>(kSongPatternLength));
}

}  // namespace

// Does not check `row`, so callers must pass one inside the table. Mix and tune are clamped here,
// velocity is passed on as given.
KitVoiceParams song_voice_params(std::size_t row, double mix, double tune, double velocity) {
  const KitVoiceSpec& spec = kSongVoiceTable[row];
  KitVoiceParams params;
  params.level = spec.gain * std::clamp(mix, 0.0, 1.0);
  params.tune = std::clamp(tune, -kSongTuneLimit, kSongTuneLimit);
  params.attack = spec.attack_default;
  params.decay = spec.decay_default;
  params.velocity = velocity;
  params.noise = 0.0;
  params.tone = 0.5;
  params.width = 0.5;
  params.start = 0.0;
  return params;
}

void song_strike(SongKit& kit, const SongSettings& settings, std::size_t row, double rate, double velocity,
                 double tune) {
  if (row >= kSongVoiceCount) return;
  kit_voice_trigger(kit.pool, row, kSongVoiceTable[row],
                    song_voice_params(row, song_key_mix(settings, row), tune, velocity), rate);
}

bool song_note_on(SongKit& kit, const SongSettings& settings, double note, double rate, double velocity) {
  if (!std::isfinite(note)) return false;
  // Must follow the finite check. The rounded key serves the root and the drum map, while the tune
  // keeps the fraction: note 61.25 sets root 1 and tunes by 1.25.
  const std::int64_t key = common::saturating_nearest<std::int64_t>(note);
  if (note >= kSongKeyFloor) {
    kit.key_root = static_cast<double>(kit_step_in(key, 12));
    song_strike(kit, settings, song_sound(settings), rate, velocity, note - kSongKeyCentre);
    return true;
  }
  const auto mapped = std::ranges::find(kSongKeyMap, key, &SongMappedKey::note);
  if (mapped == kSongKeyMap.end()) return false;
  song_strike(kit, settings, mapped->row, rate, velocity, 0.0);
  return true;
}

std::optional<KitWindow> song_play_window(SongKit& kit, const SongSettings& settings, const KitWindow& window,
                                          std::size_t frames) {
  const bool run = settings.run >= 0.5;
  // A running engine window takes priority, and the kit's own clock stands still under it. Either
  // the "run" control or a started sequencer lets it through; the own clock below heeds "run"
  // alone.
  if (window.running != 0) {
    if (run || kit.running) return window;
    return std::nullopt;
  }
  if (!run) return std::nullopt;
  // Beats are frames × tempo / 60 / rate: 22050 frames at 120 and 44100 Hz move the clock by one
  // beat. Storing the end as the next start keeps the windows contiguous, and the tempo floor of 1
  // keeps time moving forward.
  const double a = kit.clock;
  const double b = a + static_cast<double>(frames) * std::max(settings.tempo, 1.0) / 60.0 / song_rate(kit.pool);
  kit.clock = b;
  return KitWindow{1, a, b};
}

void song_step_events(SongKit& kit, const SongSettings& settings) {
  kit.events.clear();
  const SongRhythm& rhythm = kSongRhythms[song_rhythm(settings)];
  // Tests for presence, not value, because a played root of 0 is a real key.
  const double root = kit.key_root ? *kit.key_root : static_cast<double>(song_root(settings));
  constexpr auto kLength = static_cast<std::int64_t>(kSongPatternLength);
  for (const KitStep& step : kit.steps.view()) {
    const auto p = static_cast<std::size_t>(kit_step_in(step.step, kLength));
    // The section is the count of whole patterns passed, wrapped at the same length as the
    // position, so the form repeats after kLength × kLength steps.
    const auto s = static_cast<std::size_t>(kit_step_in(song_floor_div(step.step, kLength), kLength));
    const bool drum = song_plays(rhythm.drum, p);
    const bool bass = song_plays(rhythm.bass, p);
    const std::uint64_t o = step.offset;
    if (drum && song_part_on(settings, SongPartKind::Drum, s)) {
      // Odd positions play the hat; even ones alternate, with the bass drum on 0, 4, 8 and the
      // snare on 2, 6, 10.
      const std::size_t row = p % 2 != 0 ? kSongHat : (p % 4 == 0 ? kSongBassDrum : kSongSnare);
      kit.events.push({o, row, 0.0});
    }
    if (bass && song_part_on(settings, SongPartKind::Bass, s)) {
      // The fifth on the pattern's second, fifth and eighth eighths.
      const double fifth = (p == 2 || p == 5 || p == 8) ? 7.0 : 0.0;
      // The value is the strike's tune: with root 3, position 5 gives 3 + 12 + 7 = 22 semitones.
      kit.events.push({o, kSongBass, root + 12.0 + fifth});
    }
    if (song_plays(rhythm.chord, p) && song_part_on(settings, SongPartKind::Chord, s)) {
      kit.events.push({o, kSongChord, root});
    }
    // Looks at the rhythm's drum and bass patterns, not at whether those parts are on in this
    // section, so accents can sound while both are silent.
    if (drum && bass && song_part_on(settings, SongPartKind::Accent, s)) {
      kit.events.push({o, kSongClap, 0.0});
      kit.events.push({o, kSongCowbell, 0.0});
    }
  }
}

std::span<const float> song_render_voices(SongKit& kit, const SongSettings& settings, std::size_t frames,
                                          const KitWindow& window) {
  // Without this, a block that has no window would strike the previous block's steps again.
  kit.steps.clear();
  if (const std::optional<KitWindow> played = song_play_window(kit, settings, window, frames)) {
    // An empty or backward window schedules nothing and leaves the player's position alone; voices
    // already sounding are still rendered below.
    if (played->start_beat < played->end_beat) {
      kit_schedule_steps(kit.player, played->start_beat, played->end_beat, frames,
                         {kSongStepsPerBeat, song_swing_late(settings)}, kit.steps);
    }
  }
  song_step_events(kit, settings);
  const std::span<const float> planar =
      kit_render_voices(kit.pool, kSongVoiceTable, kSongVoiceCount, frames, song_gain(settings), kit.events.view(),
                        [&settings](std::size_t row, double tune) {
                          // The tune is the value queued with the strike. Sequenced strikes use
                          // the step mix at full velocity.
                          return song_voice_params(row, song_step_mix(settings, row), tune, 1.0);
                        });
  kit.pool.meter = kit.pool.peak;
  return planar;
}

SongModel::SongModel(const EngineDesign& /*design*/, const TrimmedSlots& values)
    : binding_(values), rules_(kit_rules(EngineModel::Song)) {}

void SongModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  (void)song_note_on(state, binding_.read(context.core.values), note, sample_rate, 1.0);
}

void SongModel::render(ModelContext& context, const RenderPass& pass) {
  const KitWindow window = kit_window(context, pass, rules_, state.running);
  // The capped count also drives the own clock, so it advances only by the frames rendered here.
  const std::size_t frames = std::min(pass.left.size(), kKitMaxFrames);
  const SongSettings settings = binding_.read(context.core.values);
  const std::span<const float> planar = song_render_voices(state, settings, frames, window);
  kit_sum_channels(planar, kSongVoiceCount, pass.left.first(frames));
}

// Restarting from beat 0 forgets the position, so the first block plays
// step 0 rather than resuming after it.
void SongModel::restart_clock(ModelContext& /*context*/, double /*sample_rate*/) {
  state.player = {};
  state.clock = 0.0;
  state.running = true;
}

// Unlike restart_clock, keeps the player's position and the own clock.
std::optional<std::string_view> SongModel::start_sequencer(ModelContext& /*context*/, double /*sample_rate*/) {
  state.running = true;
  return std::nullopt;
}

// Leaves the position at step 0 rather than forgetting it, so the reported step is 0 after a stop
// but absent after a rewind. The "run" control is not touched: while it is on, the own clock
// carries on from beat 0.
void SongModel::stop_sequencer(ModelContext& /*context*/) {
  state.running = false;
  state.player.last_step = 0;
  state.player.window_end = 0.0;
  state.clock = 0.0;
}

void SongModel::rewind_sequencer(ModelContext& /*context*/) {
  state.running = false;
  state.player = {};
  state.clock = 0.0;
}

void SongModel::write_status(ModelContext& context, nlohmann::json& report) {
  kit_pattern_report(context.core, report, kSongLanes, state.running, kSongPatternLength, song_step(state));
}

std::optional<std::int64_t> SongModel::sequencer_step(const EngineCore& /*core*/) const { return song_step(state); }

// Counts the strikes at their full room, however few are queued.
std::size_t song_state_bytes(const SongKit& state) {
  return sizeof(SongKit) + kit_pool_heap_bytes(state.pool) + kKitMaxEvents * sizeof(KitEvent);
}

}  // namespace engine
