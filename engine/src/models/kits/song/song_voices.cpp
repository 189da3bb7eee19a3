/*
 * Holds the Song's fixed tables and the two voice recipes that are its own. A table row pairs a
 * sound's defaults with the function that renders it, and the header's row constants depend on the
 * row order. The bass and chord renderers take their pitch from the voice's base_hz and ratio and
 * keep oscillator and filter state in numbered slots of that voice. Each call moves the phases on
 * by one sample, so a voice's calls must follow one another in time.
 */
#include "engine/src/models/kits/song/song_voices.h"

#include <cmath>

#include "engine/src/models/kits/click/click_voices.h"
#include "engine/src/models/kits/runtime/kit_blocks.h"
#include "engine/src/models/kits/runtime/kit_catalogue.h"

namespace engine {
namespace {

constexpr std::array<std::string_view, 1> kSongRowControls{"level"};

constexpr KitVoiceSpec song_row(std::string_view id, std::string_view code, std::string_view name,
                                std::string_view label, double base_hz, double gain, double attack,
                                double decay, std::uint8_t note, KitVoiceRender render) {
  KitVoiceSpec spec;
  spec.id = id;
  spec.code = code;
  spec.name = name;
  spec.label = label;
  spec.controls = kSongRowControls;
  spec.base_hz = base_hz;
  spec.gain = gain;
  spec.tune_default = 0.0;
  spec.attack_default = attack;
  spec.decay_default = decay;
  // A row's default decay has to lie within these limits; the table's defaults run from 0.12 to
  // 0.5.
  spec.decay_min = 0.02;
  spec.decay_max = 2.0;
  spec.noise_default = 0.0;
  spec.render = render;
  spec.finished = kit_done_decay;
  spec.note = note;
  spec.second_tune = false;
  return spec;
}

// The bass's phases and filter, and the chord's.
constexpr std::size_t kSongSawSlot = 0;
// Slot numbers must differ only within one recipe. Bass and chord use 1 and 2 for different
// things, which works because a voice is rendered by its own row's function.
constexpr std::size_t kSongSquareSlot = 1;
constexpr std::size_t kSongBassFilterSlot = 2;
constexpr std::size_t kSongThirdSlot = 1;
constexpr std::size_t kSongFifthSlot = 2;
constexpr std::size_t kSongChordFilterSlot = 3;

}  // namespace

// The last number of a drum row is the key that strikes it, such as 36 for the bass drum; bass and
// chord carry 0. Inserting or moving a row means changing the row constants too.
const std::array<KitVoiceSpec, kSongVoiceCount> kSongVoiceTable{{
    song_row("bd", "BD", "BASS DRUM", "Bass", 52, 0.9, 0.4, 0.5, 36, click_bd_render),
    song_row("sd", "SD", "SNARE", "Snare", 185, 0.8, 0.5, 0.22, 38, click_sd_render),
    song_row("cp", "CP", "CLAP", "Clap", 1000, 0.75, 0.5, 0.25, 39, click_clap_render),
    song_row("hh", "HH", "HI HAT", "Hat", 1, 0.6, 0.3, 0.12, 42, click_ch_render),
    song_row("lt", "LT", "LOW TOM", "Tom", 98, 0.75, 0.3, 0.5, 41, click_tom_render),
    song_row("mt", "MT", "MID TOM", "Tom", 130, 0.75, 0.3, 0.45, 43, click_tom_render),
    song_row("ht", "HT", "HI TOM", "Tom", 165, 0.75, 0.3, 0.4, 45, click_tom_render),
    song_row("cb", "CB", "COWBELL", "Cowbell", 587, 0.6, 0.3, 0.3, 47, click_cb_render),
    song_row("bass", "BS", "BASS", "Bass line", 32.7, 0.9, 0.5, 0.4, 0, song_bass_render),
    song_row("chord", "CH", "CHORD", "Chord", 130.8, 0.7, 0.5, 0.45, 0, song_chord_render),
}};

// The strings stand in the order bass, drum, chord, whereas SongPartKind begins with the drum.
// Character i is eighth i, so ROCK 1's bass plays at 0, 4, 7 and 10.
const std::array<SongRhythm, kSongRhythmCount> kSongRhythms{{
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
}};

double song_bass_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double f0 = voice.base_hz * voice.ratio;
  const double saw = kit_saw(kit_phase(voice, kSongSawSlot, f0 / voice.sample_rate));
  // Half the saw's phase step puts the square an octave lower: 32.7 Hz under a saw at 65.4 Hz.
  const double dt = 0.5 * f0 / voice.sample_rate;
  const double square = kit_square(kit_phase(voice, kSongSquareSlot, dt), dt);
  const double x = 0.45 * square + 0.65 * saw;
  // `attack` sets how bright the onset is, not a fade-in. At 0.5 the cutoff starts at 260 + 2200 *
  // 0.7 = 1800 Hz and falls towards 260 Hz.
  const double l =
      kit_lowpass(voice, kSongBassFilterSlot, x, 260.0 + 2200.0 * std::exp(-9.0 * t) * (0.4 + 0.6 * params.attack));
  // tanh holds the filtered mix within -1 to 1, however strongly it is driven.
  return 0.95 * kit_decay(t, params.decay) * std::tanh(1.5 * l);
}

double song_chord_render(KitVoice& voice, const KitVoiceParams& params, double t) {
  const double f0 = voice.base_hz * voice.ratio;
  const double root = kit_saw(kit_phase(voice, kSongSawSlot, 0.998 * f0 / voice.sample_rate));
  // 1.2599 and 1.4983 are four and seven equal-tempered semitones. With the detuning, an f0 of
  // 130.8 Hz gives about 130.5, 165.1 and 195.8 Hz.
  const double third = kit_saw(kit_phase(voice, kSongThirdSlot, 1.2599 * 1.002 * f0 / voice.sample_rate));
  const double fifth = kit_saw(kit_phase(voice, kSongFifthSlot, 1.4983 * 0.999 * f0 / voice.sample_rate));
  const double x = (root + third + fifth) / 3.0;
  // The cutoff starts at 3700 Hz and is near 2590 Hz after 50 ms.
  const double l = kit_lowpass(voice, kSongChordFilterSlot, x, 1500.0 + 2200.0 * std::exp(-14.0 * t));
  return 1.1 * kit_decay(t, params.decay) * l;
}

}  // namespace engine
