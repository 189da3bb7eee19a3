/*
 * Pins the kit's voice table, its note and id lookups, and the exact samples its renders give.
 * StepsFresh strikes one voice and keeps it unrendered along with the noise values it will draw,
 * so a test can work out a frame by hand and compare. steps_reference writes the band voices out
 * again with the shared blocks, and the frame-by-frame test runs it beside the real render from an
 * identical voice. Both sides advance phase, noise and filter state, so they must make the same
 * draws in each frame.
 */
#include "engine/src/models/kits/steps/steps_voices.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/src/models/kits/runtime/kit_blocks.h"
#include "engine/src/models/kits/runtime/kit_catalogue.h"
#include "engine/src/models/kits/runtime/kit_runtime.h"
#include "engine/src/tables/steps_voices.h"

namespace engine {
namespace {

constexpr double kStepsTestRate = 48000.0;

// Turns a word list into one space-separated string, so that a whole list compares in a single
// check. An empty list gives an empty string, which is what rows without aliases are compared
// with.
std::string steps_joined(std::span<const std::string_view> words) {
  std::string out;
  for (const std::string_view w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

TEST(StepsVoices, TheTableHoldsTheKitsSixteenRows) {
  struct Row {
    std::string_view id, code, name, label;
    int note;
    std::string_view controls;
    double base_hz, gain, tune, decay, decay_min, decay_max;
    KitVoiceRender render;
    KitVoiceFinished finished;
  };
  // Row order is part of the contract: the position here is the row number that the note and id
  // lookups return and that StepsFresh takes.
  const Row rows[] = {
      {"bd", "BD", "BASS DRUM", "BassDrum", 36, "level tune decay", 52, 0.62, -0.72, 0.58, 0.05, 1,
       steps_bd_render, kit_done_decay},
      {"sd", "SD", "SNARE", "Snare", 38, "level tune snap", 190, 0.71, 0, 0.13, 0.01, 0.3, steps_sd_render,
       kit_done_decay_min014},
      {"lt", "LT", "LOW TOM", "Tom", 45, "level tune decay", 90, 0.55, 0.72, 0.51, 0.05, 1, steps_drum_render,
       kit_done_decay},
      {"mt", "MT", "MID TOM", "Tom", 48, "level tune decay", 140, 0.5, 1.92, 0.55, 0.05, 1, steps_drum_render,
       kit_done_decay},
      {"cp", "CP", "HAND CLAP", "HandClap", 39, "level decay", 1050, 0.66, 0, 0.37, 0.02, 0.6, steps_cp_render,
       kit_done_decay},
      {"ch", "CH", "CLOSED HAT", "ClosedHat", 42, "level", 1, 0.44, 0, 0.05, 0.02, 0.2, steps_hat_render,
       kit_done_decay},
      {"oh", "OH", "OPEN HAT", "OpenHat", 46, "level decay", 1, 0.5, 0, 0.55, 0.02, 0.8, steps_hat_render,
       kit_done_decay},
      {"lc", "LC", "LOW CONGA", "Conga", 64, "level tune decay", 180, 0.52, -0.96, 0.53, 0.05, 1,
       steps_drum_render, kit_done_decay},
      {"hc", "HC", "HIGH CONGA", "Conga", 63, "level tune decay", 250, 0.48, 0.96, 0.62, 0.05, 1,
       steps_drum_render, kit_done_decay},
      {"rs", "RS", "RIM SHOT", "RimShot", 37, "level tune", 400, 0.4, -1.44, 0.06, 0.01, 0.3, steps_rs_render,
       kit_done_decay},
      {"cb", "CB", "COWBELL", "CowBell", 56, "level tune decay", 540, 0.55, 0, 0.23, 0.05, 0.6, steps_cb_render,
       kit_done_decay},
      {"cl", "CL", "CLAVE", "Clave", 75, "level", 1200, 0.42, 0, 0.12, 0.02, 0.4, steps_cl_render,
       kit_done_decay},
      {"ep", "EP", "ELECTRIC PIANO", "ElectricPiano", 12, "level tune decay", 220, 0.61, 0, 1.44, 0.05, 2,
       steps_ep_render, kit_done_decay_min077},
      {"lb", "LB", "LOW BONGO", "Bongo", 61, "level tune decay", 160, 0.5, -0.96, 0.53, 0.05, 1,
       steps_drum_render, kit_done_decay},
      {"mb", "MB", "HIGH BONGO", "Bongo", 60, "level tune decay", 280, 0.52, 0.96, 0.49, 0.05, 1,
       steps_drum_render, kit_done_decay},
      {"ma", "MA", "MARACAS", "Maracas", 69, "level decay", 1, 0.64, 0, 0.08, 0.01, 0.2, steps_ma_render,
       kit_done_decay},
  };
  const auto table = steps_table();
  // Stops the test on a size mismatch, since the loop below indexes both tables by the same r.
  ASSERT_EQ(table.size(), std::size(rows));
  for (std::size_t r = 0; r < table.size(); ++r) {
    const KitVoiceSpec& s = table[r];
    const Row& e = rows[r];
    EXPECT_EQ(s.id, e.id) << r;
    EXPECT_EQ(s.code, e.code) << r;
    EXPECT_EQ(s.name, e.name) << r;
    EXPECT_EQ(s.label, e.label) << r;
    EXPECT_EQ(s.note, e.note) << r;
    EXPECT_EQ(steps_joined(s.controls), e.controls) << r;
    EXPECT_EQ(s.base_hz, e.base_hz) << r;
    EXPECT_EQ(s.gain, e.gain) << r;
    EXPECT_EQ(s.tune_default, e.tune) << r;
    EXPECT_EQ(s.decay_default, e.decay) << r;
    EXPECT_EQ(s.decay_min, e.decay_min) << r;
    EXPECT_EQ(s.decay_max, e.decay_max) << r;
    // These two compare function pointers, so a row must use the very function named here and not
    // one that merely sounds alike.
    EXPECT_EQ(s.render, e.render) << r;
    EXPECT_EQ(s.finished, e.finished) << r;
    EXPECT_EQ(s.attack_default, 0.0) << r;
    EXPECT_EQ(s.noise_default, 0.0) << r;
    EXPECT_FALSE(s.second_tune) << r;
    // The two hats name each other as aliases; the other rows must have none.
    const std::string_view alias = e.id == "ch" ? "oh" : (e.id == "oh" ? "ch" : "");
    EXPECT_EQ(steps_joined(s.aliases), alias) << r;
  }
}

TEST(StepsVoices, TheTableAgreesWithTheControlTable) {
  const auto table = steps_table();
  for (std::size_t r = 0; r < table.size(); ++r) {
    // The voice table and the control table are read by the same index, so a row moved in one of
    // them alone fails here on its id.
    const StepsVoice& v = kStepsVoiceTable[r];
    EXPECT_EQ(table[r].id, v.entry.id) << r;
    EXPECT_EQ(table[r].name, v.entry.label) << r;
    EXPECT_EQ(steps_joined(table[r].controls), v.panel) << r;
    EXPECT_EQ(table[r].tune_default, v.tune) << r;
    EXPECT_EQ(table[r].decay_default, v.decay) << r;
    EXPECT_EQ(table[r].decay_min, v.decay_min) << r;
    EXPECT_EQ(table[r].decay_max, v.decay_max) << r;
  }
}

TEST(StepsVoices, NotesAndIdsMapToRows) {
  // Halves round up: 35.5 strikes row 0 as 36, and 36.5 strikes row 9 as 37, while 36.49 stays on
  // row 0. A whole note that belongs to no row, such as 40, gives no row, and -36 does not fold
  // onto 36.
  const std::pair<double, std::optional<std::size_t>> notes[] = {
      {36, 0},  {38, 1},  {45, 2},  {48, 3},  {39, 4},  {42, 5},  {46, 6},  {64, 7},
      {63, 8},  {37, 9},  {56, 10}, {75, 11}, {12, 12}, {61, 13}, {60, 14}, {69, 15},
      {36.5, 9}, {35.5, 0}, {36.49, 0}, {11.5, 12}, {40, std::nullopt}, {0, std::nullopt},
      {127, std::nullopt}, {-36, std::nullopt},
  };
  for (const auto& [note, row] : notes) EXPECT_EQ(steps_row_for_note(note), row) << note;
  // Ids match whole and with their case: neither a prefix, a longer word nor capitals find a row.
  const std::pair<std::string_view, std::optional<std::size_t>> ids[] = {
      {"bd", 0}, {"lc", 7}, {"ep", 12}, {"ma", 15}, {"BD", std::nullopt}, {"b", std::nullopt},
      {"bdx", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [id, row] : ids) EXPECT_EQ(steps_row_for_id(id), row) << id;
}

// A voice of `row` as a strike makes it, with the first noise value it
// will draw.
struct StepsFresh {
  // Strikes through the real trigger, so the voice carries the ratio and starting state a played
  // note would have. The noise is drawn from a copy, because drawing advances the generator; the
  // kept voice will still produce n0 and n1 as its first two values.
  StepsFresh(std::size_t row, double decay, double tune = 0.0) {
    KitVoicePool pool = make_kit_voice_pool(16);
    KitVoiceParams params;
    params.level = 1.0;
    params.velocity = 1.0;
    params.decay = decay;
    params.tune = tune;
    kit_voice_trigger(pool, row, steps_table()[row], params, kStepsTestRate);
    voice = pool.voices.front();
    KitVoice copy = voice;
    n0 = kit_noise(copy);
    n1 = kit_noise(copy);
  }
  // Renders a copy, so each call starts from the untouched strike. Any t can therefore be asked
  // for in any order, and only the time-dependent envelopes differ between calls.
  double render(double t) {
    KitVoice v = voice;
    return v.spec->render(v, v.params, t);
  }
  KitVoice voice;
  double n0 = 0.0;
  double n1 = 0.0;
};

// The band-pass's first output from rest for input x.
double steps_first_band(double x, double fc, double k) {
  // With the filter's memory at zero, only the newest input counts, and the output reduces to x
  // times alpha / (1 + alpha). It therefore holds for the first non-zero input only; later frames
  // also need the earlier inputs and outputs.
  const double w = 2.0 * std::numbers::pi * (fc / kStepsTestRate);
  const double alpha = std::sin(w) / k;
  return alpha * x / (1.0 + alpha);
}

TEST(StepsVoices, FirstFramesFollowTheRecipes) {
  const double rate = kStepsTestRate;
  {  // bass drum: the square from rest, the 320 Hz body and the 1800 Hz click
    StepsFresh bd(0, 0.58, 2.0);
    // Two semitones up take 52 Hz to about 58.4 Hz.
    const double f = 52.0 * std::exp2(2.0 / 12.0);
    // At t = 0 both pitch sweeps stand at their full height, so the oscillator starts at 3.75
    // times the note, about 219 Hz.
    const double inc = f * (1.0 + 2.4 + 0.35) / rate;
    // From rest a one-pole low-pass gives its input times 1 - pole. The click's high-pass below
    // gives its input times the pole instead.
    const double m = kit_square(0.0, inc) * (1.0 - std::exp(-2010.6192982974676 / rate));
    const double click = std::exp(-11309.733552923255 / rate) * bd.n0;
    EXPECT_DOUBLE_EQ(bd.render(0.0), (std::tanh(1.5 * m) + click * 0.3 * 0.4) * 1.15);
    KitVoice v = bd.voice;
    EXPECT_NEAR(kit_pole(v, 320.0), std::exp(-2010.6192982974676 / rate), 1e-15);
    EXPECT_NEAR(kit_pole(v, 1800.0), std::exp(-11309.733552923255 / rate), 1e-15);
  }
  {  // low tom, two frames: the 3 kHz noise low-pass and the falling sweep
    StepsFresh lt(2, 0.51);
    KitVoice v = lt.voice;
    const double k = std::exp(-18849.55592153876 / rate);
    const double l0 = lt.n0 * (1.0 - k);
    // The sine's phase is 0 on the first frame, so the tone is silent and only the filtered noise
    // remains. The same v goes on to the second frame and must keep its phase and filter memory.
    EXPECT_DOUBLE_EQ(steps_drum_render(v, v.params, 0.0), l0 * 0.25 * 0.95);
    const double t1 = 1.0 / rate;
    const double l1 = l0 + (lt.n1 - l0) * (1.0 - k);
    // The phase advances after it is read, so the second frame sees the first frame's step, taken
    // at the sweep's peak of 1.9 × 90 = 171 Hz.
    const double s = std::tanh(1.25 * std::sin(2.0 * std::numbers::pi * (90.0 * 1.9 / rate)));
    EXPECT_DOUBLE_EQ(steps_drum_render(v, v.params, t1),
                     (kit_decay(t1, 0.51) * s + std::exp(-300.0 * t1) * l1 * 0.25) * 0.95);
  }
  {  // hats: the metallic bank plus a little noise through two 7 kHz high-passes
    StepsFresh ch(5, 0.05);
    // The bank is ticked on a copy, since ticking advances its oscillators and the voice must
    // still start from rest in ch.render.
    KitVoice bank = ch.voice;
    const double x = metallic_bank_tick(bank, 1.0) + ch.n0 * 0.05 * 0.4;
    const double e = std::exp(-43982.2971502571 / rate);
    EXPECT_DOUBLE_EQ(ch.render(0.0), e * (e * x) * 4.5);
  }
  {  // maracas: the 6.2 kHz band times the ratio
    StepsFresh ma(15, 0.08, 12.0);
    // Twelve semitones double the ratio, which moves the band from 6,200 to 12,400 Hz. The shake's
    // sine is 0 at phase 0, so it leaves the level unchanged here.
    EXPECT_DOUBLE_EQ(ma.render(0.0), std::tanh(steps_first_band(ma.n0, 6200.0 * 2.0, 1.8) * 3.0));
  }
  {  // electric piano's second frame: three partials and the band at 4 f
    StepsFresh ep(12, 1.44);
    KitVoice v = ep.voice;
    // Three sines at phase 0 sum to 0, so the band-pass is fed nothing and stays at rest. That is
    // why steps_first_band still applies to the second frame.
    EXPECT_DOUBLE_EQ(steps_ep_render(v, v.params, 0.0), 0.0);
    const double a = 220.0 / rate;
    const double two_pi = 2.0 * std::numbers::pi;
    const double tone =
        0.7 * std::sin(two_pi * a) + 0.22 * std::sin(two_pi * (2.0 * 220.0 / rate)) +
        0.1 * std::sin(two_pi * (3.01 * 220.0 / rate));
    const double t1 = 1.0 / rate;
    EXPECT_DOUBLE_EQ(steps_ep_render(v, v.params, t1),
                     (kit_decay(t1, 1.44) * tone +
                      std::exp(-9.0 * t1) * steps_first_band(tone, 4.0 * 220.0, 3.2) * 0.35) *
                         0.9);
  }
}

// The band voices as the shared blocks write them, frame by frame: the
// renders keep the band's coefficients for the voice and must give the
// same values.
double steps_reference(KitVoice& v, double t) {
  const KitVoiceParams& p = v.params;
  const double rate = v.sample_rate;
  const double f = v.base_hz * v.ratio;
  switch (v.row) {
    case 1: {
      // The pitch falls from 1.35 times the note: an untuned snare starts at 256.5 Hz and settles
      // towards 190 Hz.
      const double g = f * (1.0 + 0.35 * std::exp(-120.0 * t));
      const double p1 = kit_phase(v, 0, g / rate);
      const double p2 = kit_phase(v, 1, 1.61 * g / rate);
      const double body = 0.7 * kit_triangle(p1) + 0.32 * kit_triangle(p2);
      const double y = kit_bandpass(v, kit_noise(v), 2400.0, 1.8);
      return std::tanh(1.1 * kit_decay(t, 0.14) * body + 1.3 * kit_decay(t, p.decay) * y);
    }
    case 4: {
      const double y = kit_bandpass(v, kit_noise(v), 1050.0 * v.ratio, 3.0);
      // The fmod restarts the burst every 9 ms, at 0, 9 and 18 ms. The odd limit is 3.0 * 0.009 as
      // a double, a hair under 0.027, and must match the render's to the last bit.
      const double bursts = t < 0.026999999999999996 ? std::exp(-500.0 * std::fmod(t, 0.009)) : 0.0;
      // The tail starts with the third burst, so the two overlap from 18 to 27 ms.
      const double tail = t >= 0.018 ? 0.7 * kit_decay(t - 0.018, p.decay) : 0.0;
      return std::tanh(y * (bursts + tail) * 2.4);
    }
    case 9: {
      const double y = kit_bandpass(v, kit_noise(v), 1700.0, 3.2);
      const double tr = kit_triangle(kit_phase(v, 0, 1.4 * f / rate));
      // The triangle falls under both decays while the noise band follows p.decay alone, so the
      // tone dies away before the noise.
      return std::tanh(kit_decay(t, p.decay) * (kit_decay(t, 0.05) * tr * 0.35 + y * 1.2) * 2.2);
    }
    case 10: {
      const double a = f / rate;
      const double b = 1.48 * f / rate;
      const double sa = kit_square(kit_phase(v, 0, a), a);
      const double mix = (sa + kit_square(kit_phase(v, 1, b), b)) / 2.0;
      // The band sits between the two squares: for a 540 Hz cowbell it is centred on 675 Hz, with
      // the second square at 799.2 Hz.
      const double y = kit_bandpass(v, mix, 1.25 * f, 4.8);
      return (std::exp(-600.0 * t) * mix * 0.08 * p.attack + kit_decay(t, p.decay) * std::tanh(0.25 * mix + 1.4 * y)) *
             1.1;
    }
    case 11: {
      const double inc = f / rate;
      // A narrow band centred on the square's own frequency keeps mostly its fundamental, so the
      // clave rings close to a sine.
      const double y = kit_bandpass(v, kit_square(kit_phase(v, 0, inc), inc), f, 12.0);
      return std::tanh(kit_decay(t, p.decay) * y * 2.6);
    }
    case 12: {
      const double p1 = kit_phase(v, 0, f / rate);
      const double p2 = kit_phase(v, 1, 2.0 * f / rate);
      const double p3 = kit_phase(v, 2, 3.01 * f / rate);
      const double tone = 0.7 * kit_sine(p1) + 0.22 * kit_sine(p2) + 0.1 * kit_sine(p3);
      const double y = kit_bandpass(v, tone, 4.0 * f, 3.2);
      return (kit_decay(t, p.decay) * tone + std::exp(-9.0 * t) * y * 0.35) * 0.9;
    }
    // Stands for row 15, the maracas; another row without a case would be rendered as maracas too.
    // The shake runs at a fixed 38 Hz whatever the tune and swings the level between 0.5 and 1.5
    // times.
    default: {
      const double y = kit_bandpass(v, kit_noise(v), 6200.0 * v.ratio, 1.8);
      const double shake = kit_sine(kit_phase(v, 0, 38.0 / rate));
      return std::tanh(kit_decay(t, p.decay) * (1.0 + 0.5 * shake) * y * 3.0);
    }
  }
}

TEST(StepsVoices, BandVoicesMatchTheSharedBlocksFrameByFrame) {
  // Each row here needs its own branch in steps_reference.
  const std::pair<std::size_t, double> rows[] = {{1, 0.13}, {4, 0.37}, {9, 0.06}, {10, 0.23},
                                                 {11, 0.12}, {12, 1.44}, {15, 0.08}};
  for (const auto& [row, decay] : rows) {
    for (const double tune : {0.0, 7.5, -24.0}) {
      StepsFresh fresh(row, decay, tune);
      KitVoice a = fresh.voice;
      KitVoice b = fresh.voice;
      // 4,000 frames are about 83 ms, enough to pass the clap's three bursts and run well into its
      // tail.
      for (int n = 0; n < 4000; ++n) {
        const double t = n / kStepsTestRate;
        // Equality is exact, so even a regrouped multiplication in a render can fail. Both voices
        // carry their filter memory onward, and the assertion stops at the first frame that
        // differs, since later ones would mostly repeat it.
        ASSERT_EQ(a.spec->render(a, a.params, t), steps_reference(b, t)) << row << " " << tune << " " << n;
      }
    }
  }
}

TEST(StepsVoices, SnareNoiseFollowsItsSnapAndTheBodyDecaysIn014) {
  for (const double snap : {0.02, 0.3}) {
    StepsFresh sd(1, snap);
    // One value serves every t below, because each render starts again from the resting filter and
    // the same first noise value.
    const double y = steps_first_band(sd.n0, 2400.0, 1.8);
    for (const double t : {0.0, 0.05, 0.14}) {
      // Both phases start at 0, where the triangles read -1.
      EXPECT_DOUBLE_EQ(sd.render(t), std::tanh(1.1 * kit_decay(t, 0.14) * -1.02 + 1.3 * kit_decay(t, snap) * y))
          << snap << " " << t;
    }
  }
}

TEST(StepsVoices, ClapBurstsAt0And9And18MsThenOnlyTheTail) {
  const double decay = 0.37;
  StepsFresh cp(4, decay, 12.0);
  // The band's centre is a fixed 1050 Hz times the ratio.
  const double y = steps_first_band(cp.n0, 1050.0 * 2.0, 3.0);
  const double end = 0.026999999999999996;
  // Ties the long literal to the product it comes from, so the cases on either side of the limit
  // really sit on it.
  ASSERT_EQ(3.0 * 0.009, end);
  struct Case {
    double t, bursts, tail;
  };
  // The instants fall on and just beside each switch. At 0.018 the third burst and the tail both
  // start, giving 1 + 0.7; the last double before the end still has a burst, and the end itself
  // has only the tail.
  const Case cases[] = {
      {0.0, 1.0, 0.0},
      {0.004, std::exp(-500.0 * 0.004), 0.0},
      {0.009, 1.0, 0.0},
      {0.0179, std::exp(-500.0 * std::fmod(0.0179, 0.009)), 0.0},
      {0.018, 1.0, 0.7},
      {std::nextafter(end, 0.0), std::exp(-500.0 * std::fmod(std::nextafter(end, 0.0), 0.009)),
       0.7 * kit_decay(std::nextafter(end, 0.0) - 0.018, decay)},
      {end, 0.0, 0.7 * kit_decay(end - 0.018, decay)},
      {0.2, 0.0, 0.7 * kit_decay(0.2 - 0.018, decay)},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(cp.render(c.t), std::tanh(y * (c.bursts + c.tail) * 2.4)) << c.t;
  }
}

}  // namespace
}  // namespace engine
