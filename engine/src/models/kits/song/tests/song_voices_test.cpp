/*
 * Pins the Song kit's voice rows, its rhythm strings and the behaviour of its two pitched voices.
 * The table tests compare each entry with a literal copy and print the row index on failure. The
 * sound tests strike a row in a fresh pool through the kit runtime, step it frame by frame at 48
 * kHz, and then look either at the voice's internal state or at its output peaks.
 */
#include "engine/src/models/kits/song/song_voices.h"

#include <cmath>
#include <cstddef>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/src/models/kits/click/click_voices.h"
#include "engine/src/models/kits/runtime/kit_catalogue.h"
#include "engine/src/models/kits/runtime/kit_runtime.h"

namespace engine {
namespace {

TEST(SongVoices, TableRows) {
  struct Row {
    std::string_view id, code, name, label;
    double base_hz, gain, attack, decay;
    std::uint8_t note;
    KitVoiceRender render;
  };
  // Rows are paired with the table by index, so their order here must follow it. The drum rows
  // borrow the click kit's renderers; only bass and chord have their own, and both carry note 0.
  const Row rows[] = {
      {"bd", "BD", "BASS DRUM", "Bass", 52, 0.9, 0.4, 0.5, 36, click_bd_render},
      {"sd", "SD", "SNARE", "Snare", 185, 0.8, 0.5, 0.22, 38, click_sd_render},
      {"cp", "CP", "CLAP", "Clap", 1000, 0.75, 0.5, 0.25, 39, click_clap_render},
      {"hh", "HH", "HI HAT", "Hat", 1, 0.6, 0.3, 0.12, 42, click_ch_render},
      {"lt", "LT", "LOW TOM", "Tom", 98, 0.75, 0.3, 0.5, 41, click_tom_render},
      {"mt", "MT", "MID TOM", "Tom", 130, 0.75, 0.3, 0.45, 43, click_tom_render},
      {"ht", "HT", "HI TOM", "Tom", 165, 0.75, 0.3, 0.4, 45, click_tom_render},
      {"cb", "CB", "COWBELL", "Cowbell", 587, 0.6, 0.3, 0.3, 47, click_cb_render},
      {"bass", "BS", "BASS", "Bass line", 32.7, 0.9, 0.5, 0.4, 0, song_bass_render},
      {"chord", "CH", "CHORD", "Chord", 130.8, 0.7, 0.5, 0.45, 0, song_chord_render},
  };
  // A fatal assertion, because with unequal lengths the loop below could index past the end of
  // `rows`.
  ASSERT_EQ(std::size(rows), kSongVoiceTable.size());
  for (std::size_t r = 0; r < kSongVoiceTable.size(); ++r) {
    const KitVoiceSpec& spec = kSongVoiceTable[r];
    const Row& want = rows[r];
    EXPECT_EQ(spec.id, want.id) << r;
    EXPECT_EQ(spec.code, want.code) << r;
    EXPECT_EQ(spec.name, want.name) << r;
    EXPECT_EQ(spec.label, want.label) << r;
    EXPECT_EQ(spec.base_hz, want.base_hz) << r;
    EXPECT_EQ(spec.gain, want.gain) << r;
    EXPECT_EQ(spec.attack_default, want.attack) << r;
    EXPECT_EQ(spec.decay_default, want.decay) << r;
    EXPECT_EQ(spec.note, want.note) << r;
    EXPECT_EQ(spec.render, want.render) << r;
    EXPECT_TRUE(spec.aliases.empty()) << r;
    // Fatal for the same reason: controls[0] is read next and needs the list to hold an entry.
    ASSERT_EQ(spec.controls.size(), 1U) << r;
    EXPECT_EQ(spec.controls[0], "level") << r;
    EXPECT_EQ(spec.tune_default, 0.0) << r;
    EXPECT_EQ(spec.decay_min, 0.02) << r;
    EXPECT_EQ(spec.decay_max, 2.0) << r;
    EXPECT_EQ(spec.noise_default, 0.0) << r;
    EXPECT_EQ(spec.finished, kit_done_decay) << r;
    EXPECT_FALSE(spec.second_tune) << r;
  }
}

TEST(SongVoices, RhythmTable) {
  // Each string has eleven characters, one per step, with '1' where the part strikes. The number
  // of rhythms is eleven too, but the two counts are separate things.
  const SongRhythm want[] = {
      {"ROCK 1", "10001001001", "10010010010", "10001000100"},
      {"ROCK 2", "10010010010", "10100100100", "10001000001"},
      {"FUNK", "10010100101", "10101001010", "10001010000"},
      {"SOUL", "10000100100", "10010010001", "10000010010"},
      {"DISCO", "10101010100", "10010010010", "10001000101"},
      {"BOSSA", "10010010010", "10100101001", "10001000100"},
      {"SAMBA", "10110100110", "11011010110", "10010010010"},
      {"REGGAE", "10001000100", "10010001000", "00010000001"},
      {"SWING", "10010010010", "10101010101", "10001000100"},
      {"MARCH", "10101010101", "10101010101", "10010010010"},
      {"POP", "10001000100", "10010010010", "10001000100"},
  };
  ASSERT_EQ(std::size(want), kSongRhythms.size());
  for (std::size_t r = 0; r < kSongRhythms.size(); ++r) {
    EXPECT_EQ(kSongRhythms[r].name, want[r].name) << r;
    EXPECT_EQ(kSongRhythms[r].bass, want[r].bass) << r;
    EXPECT_EQ(kSongRhythms[r].drum, want[r].drum) << r;
    EXPECT_EQ(kSongRhythms[r].chord, want[r].chord) << r;
  }
  // A '1' strikes, a '0' rests, and a position past the end of the string counts as a rest.
  EXPECT_TRUE(song_plays("10", 0));
  EXPECT_FALSE(song_plays("10", 1));
  EXPECT_FALSE(song_plays("10", 2));
}

// A voice of `row` struck at tune 12 (the octave up), rendered for
// `frames` frames at 48 kHz.
KitVoice song_struck(std::size_t row, std::size_t frames) {
  // In a new pool the strike takes the first voice, which is why voices[0] is the one stepped and
  // returned. It is returned as a copy, since the pool ends with this function.
  KitVoicePool pool = make_kit_voice_pool(kSongVoiceCount);
  KitVoiceParams params;
  params.level = 1.0;
  params.velocity = 1.0;
  params.tune = 12.0;
  params.attack = kSongVoiceTable[row].attack_default;
  params.decay = kSongVoiceTable[row].decay_default;
  kit_voice_trigger(pool, row, kSongVoiceTable[row], params, 48000.0);
  // The samples are dropped; the calls matter only because each one moves the voice's state on by
  // a frame.
  for (std::size_t f = 0; f < frames; ++f) (void)kit_voice_frame(pool.voices[0]);
  return pool.voices[0];
}

TEST(SongVoices, BassPitchesItsSawAndItsSquareAnOctaveDown) {
  // The 32.7 Hz row an octave up is 65.4 Hz.
  const KitVoice voice = song_struck(kSongBass, 1);
  // After a single frame each phase holds exactly one increment, in cycles per sample: 65.4 /
  // 48000 = 0.0013625 for the saw and half of that for the square. This also shows that both
  // phases start from zero.
  EXPECT_NEAR(voice.state[0], 65.4 / 48000.0, 1e-15);
  EXPECT_NEAR(voice.state[1], 0.5 * 65.4 / 48000.0, 1e-15);
}

TEST(SongVoices, ChordDetunesItsTriad) {
  const KitVoice voice = song_struck(kSongChord, 1);
  // The row's 130.8 Hz an octave up is 261.6 Hz. The ratios 1.2599 and 1.4983 are four and seven
  // equal-tempered semitones, a major triad, and the factors 0.998, 1.002 and 0.999 are the slight
  // detuning of each note.
  const double f0 = 2.0 * 130.8;
  EXPECT_NEAR(voice.state[0], 0.998 * f0 / 48000.0, 1e-15);
  EXPECT_NEAR(voice.state[1], 1.2599 * 1.002 * f0 / 48000.0, 1e-15);
  EXPECT_NEAR(voice.state[2], 1.4983 * 0.999 * f0 / 48000.0, 1e-15);
}

TEST(SongVoices, BassAndChordFallByTheirDecay) {
  for (const std::size_t row : {kSongBass, kSongChord}) {
    const double decay = kSongVoiceTable[row].decay_default;
    // The largest value over 40 ms windows (longer than the bass's period)
    // at the start and one decay later: the decay takes the voice down by
    // about a thousandth. The chord's recipe can pass full scale; the
    // kit's mix holds it.
    const auto peak_after = [&](double seconds) {
      // Every measurement strikes a new pool, so the later reading is not disturbed by what the
      // earlier one rendered.
      KitVoicePool pool = make_kit_voice_pool(kSongVoiceCount);
      KitVoiceParams params;
      params.level = 1.0;
      params.velocity = 1.0;
      params.attack = 0.5;
      params.decay = decay;
      kit_voice_trigger(pool, row, kSongVoiceTable[row], params, 48000.0);
      // For the bass, a decay of 0.4 s skips 19200 frames. The window of 1920 frames is 40 ms,
      // while one period at 32.7 Hz takes about 1468 frames, so a full cycle always falls inside
      // it.
      const auto skip = static_cast<std::size_t>(seconds * 48000.0);
      double peak = 0.0;
      // The skipped frames are rendered as well, since a voice advances only by being stepped; the
      // finite and 1.2 limit checks therefore cover the whole fall, not just the window.
      for (std::size_t f = 0; f < skip + 1920; ++f) {
        const double y = kit_voice_frame(pool.voices[0]);
        EXPECT_TRUE(std::isfinite(y));
        EXPECT_LE(std::abs(y), 1.2);
        if (f >= skip) peak = std::max(peak, std::abs(y));
      }
      return peak;
    };
    const double start = peak_after(0.0);
    const double later = peak_after(decay);
    // The floor shows that the voice sounds at all before the ratios are judged. With a start of
    // 0.5, the later peak must lie between 0.00005 and 0.0015, so both a decay that is too slow
    // and one that cuts off early fail.
    EXPECT_GT(start, 0.05) << row;
    EXPECT_LT(later, start * 0.003) << row;
    EXPECT_GT(later, start * 0.0001) << row;
  }
}

}  // namespace
}  // namespace engine
